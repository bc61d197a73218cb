#include "PolControllerFirmwareDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "PaintPump.h"
#include "PolControllerCypress.h"
#include "PromptHost.h"
#include "QtText.h"
#include "services/AppCounters.h"

using travo::ToQString;

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Progress ranges up to 2 x 65536 fit the bar's int.
int BarValue(int64_t value) { return static_cast<int>(std::min<int64_t>(value, 1 << 30)); }

}  // namespace

CPolControllerFirmwareDialog::CPolControllerFirmwareDialog(CDriverPolControllerCypress& driver, QWidget* parent)
    : QDialog(parent), m_blocks(driver), m_logic(std::make_unique<travo::PolControllerFirmwareLogic>(m_blocks)) {
  setWindowTitle("KX-11 Firmware Update");
  setObjectName("CPolControllerFirmwareDialog");
  auto* layout = new QVBoxLayout(this);

  auto* update = new QGroupBox("Update firmware", this);
  auto* grid = new QGridLayout(update);
  m_path = new QLineEdit(update);
  auto* browse = new QPushButton("...", update);
  grid->addWidget(new QLabel("Path :", update), 0, 0);
  grid->addWidget(m_path, 0, 1);
  grid->addWidget(browse, 0, 2);
  m_destination = new QLineEdit(update);
  m_destination->setMaxLength(4);
  grid->addWidget(new QLabel("Destination Address (HEX):", update), 1, 0);
  grid->addWidget(m_destination, 1, 1);
  auto* updateButton = new QPushButton("Update!", update);
  auto* compareButton = new QPushButton("Compare", update);
  grid->addWidget(updateButton, 2, 0);
  grid->addWidget(compareButton, 2, 1);
  m_status = new QLineEdit(update);
  m_status->setReadOnly(true);
  grid->addWidget(m_status, 3, 0, 1, 3);
  m_progress = new QProgressBar(update);
  m_progress->setTextVisible(false);
  m_percent = new QLabel(update);
  grid->addWidget(m_progress, 4, 0, 1, 2);
  grid->addWidget(m_percent, 4, 2);
  layout->addWidget(update);

  auto* download = new QGroupBox("Download EEPROM Data", this);
  auto* downloadGrid = new QGridLayout(download);
  m_source = new QLineEdit(download);
  m_length = new QLineEdit(download);
  auto* downloadButton = new QPushButton("Download!", download);
  downloadGrid->addWidget(new QLabel("Source Address (HEX):", download), 0, 0);
  downloadGrid->addWidget(m_source, 0, 1);
  downloadGrid->addWidget(new QLabel("Length (HEX):", download), 1, 0);
  downloadGrid->addWidget(m_length, 1, 1);
  downloadGrid->addWidget(downloadButton, 2, 1);
  layout->addWidget(download);

  auto* bottom = new QHBoxLayout;
  auto* writeProtect = new QPushButton("Write WP", this);  // no action
  auto* ok = new QPushButton("OK", this);
  bottom->addWidget(writeProtect);
  bottom->addStretch();
  bottom->addWidget(ok);
  layout->addLayout(bottom);

  connect(browse, &QPushButton::clicked, this, &CPolControllerFirmwareDialog::OnChooseImage);
  connect(updateButton, &QPushButton::clicked, this, &CPolControllerFirmwareDialog::OnUpdate);
  connect(compareButton, &QPushButton::clicked, this, &CPolControllerFirmwareDialog::OnCompare);
  connect(downloadButton, &QPushButton::clicked, this, &CPolControllerFirmwareDialog::OnDownload);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  m_logic->pump = [] { PumpPaintMessages(); };
  m_logic->refresh = [this] { ShowFields(); };
  ShowFields();
}

CPolControllerFirmwareDialog::~CPolControllerFirmwareDialog() = default;

void CPolControllerFirmwareDialog::PumpPaintMessages() { travo::PumpPaintMessages(true); }

void CPolControllerFirmwareDialog::TakeFields() {
  m_logic->imagePath = Text(m_path);
  m_logic->destination = Text(m_destination);
  m_logic->source = Text(m_source);
  m_logic->length = Text(m_length);
}

void CPolControllerFirmwareDialog::ShowFields() {
  m_path->setText(ToQString(m_logic->imagePath));
  m_destination->setText(ToQString(m_logic->destination));
  m_source->setText(ToQString(m_logic->source));
  m_length->setText(ToQString(m_logic->length));
  m_status->setText(ToQString(m_logic->status));
  m_percent->setText(ToQString(m_logic->percentText));
  m_progress->setRange(0, std::max(1, BarValue(m_logic->progressRange)));
  m_progress->setValue(BarValue(m_logic->progressPosition));
  if (isVisible()) repaint();
}

void CPolControllerFirmwareDialog::OnChooseImage() {
  TakeFields();
  travo::FileDialogRequest request;
  request.open = true;
  request.filter = "Firmware Images (*.b6)|*.b6||";
  request.defaultName = "*.b6";
  request.defaultExtension = "b6";
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return;
  m_logic->imagePath = request.paths.front();
  ShowFields();
}

void CPolControllerFirmwareDialog::OnUpdate() {
  TakeFields();
  travo::ScopedMessageBoxCount busy;
  m_logic->Update();
}

void CPolControllerFirmwareDialog::OnCompare() {
  TakeFields();
  travo::ScopedMessageBoxCount busy;
  m_logic->Compare();
}

void CPolControllerFirmwareDialog::OnDownload() {
  TakeFields();
  travo::FileDialogRequest request;
  request.open = false;
  request.filter = "Binary Files (*.bin)|*.bin||";
  request.defaultName = "*.bin;*.b6";
  request.defaultExtension = "bin";
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return;
  travo::ScopedMessageBoxCount busy;
  m_logic->Download(travo::WithDefaultExtension(request.paths.front(), "bin"));
}

#include "VelkDriverFirmwareDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "PaintPump.h"
#include "buttons/XButtonXP.h"

namespace {

QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The log's texts end lines with "\r\n" (and warnings split with "\r"); the
// edit takes '\n'.
QString LogText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return ToQt(out);
}

}  // namespace

CVelkDriverFirmwareDialog::CVelkDriverFirmwareDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Firmware Update"));
  setModal(true);

  auto button = [this](int id, const char* text) {
    auto* b = new CXButtonXP(QString::fromUtf8(text), this);
    m_buttons[id] = b;
    return b;
  };

  auto* pathBox = new QGroupBox(QStringLiteral("Firmware Path"), this);
  auto* pathRow = new QHBoxLayout(pathBox);
  m_path = new QLineEdit(pathBox);
  pathRow->addWidget(m_path, 1);
  pathRow->addWidget(button(kIdBrowse, "..."));

  auto* messagesBox = new QGroupBox(QStringLiteral("Messages"), this);
  auto* messagesColumn = new QVBoxLayout(messagesBox);
  m_messages = new QPlainTextEdit(messagesBox);
  m_messages->setReadOnly(true);
  m_messages->setMinimumSize(420, 220);
  messagesColumn->addWidget(m_messages);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(button(kIdTestConnection, "1. &Test Connection"));
  buttons->addWidget(button(kIdCheckVersions, "2. Check &Versions"));
  CXButtonXP* update = button(kIdUpdate, "3. &Update !");
  update->SetIcon(410, travo::kIconLeft, 16, 16);
  buttons->addWidget(update);
  buttons->addWidget(button(kIdCompare, "4. &Compare"));
  buttons->addStretch(1);
  buttons->addWidget(button(kIdCreateDsp, "Create .dsp-File"));
  buttons->addWidget(button(kIdClose, "Close"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(pathBox, 0, 0);
  grid->addWidget(messagesBox, 1, 0);
  grid->addLayout(buttons, 0, 1, 2, 1);

  connect(m_buttons[kIdBrowse], &QPushButton::clicked, this, &CVelkDriverFirmwareDialog::OnBrowse);
  connect(m_buttons[kIdTestConnection], &QPushButton::clicked, this, &CVelkDriverFirmwareDialog::OnTestConnection);
  connect(m_buttons[kIdCheckVersions], &QPushButton::clicked, this, &CVelkDriverFirmwareDialog::OnCheckVersions);
  connect(m_buttons[kIdUpdate], &QPushButton::clicked, this, &CVelkDriverFirmwareDialog::OnUpdate);
  connect(m_buttons[kIdCompare], &QPushButton::clicked, this, &CVelkDriverFirmwareDialog::OnCompare);
  connect(m_buttons[kIdCreateDsp], &QPushButton::clicked, this, &CVelkDriverFirmwareDialog::OnCreateDspFile);
  connect(m_buttons[kIdClose], &QPushButton::clicked, this, &CVelkDriverFirmwareDialog::reject);
}

CVelkDriverFirmwareDialog::~CVelkDriverFirmwareDialog() {
  if (m_timerId != 0) killTimer(m_timerId);
}

CXButtonXP* CVelkDriverFirmwareDialog::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

std::string CVelkDriverFirmwareDialog::Path() const { return m_path->text().toStdString(); }

void CVelkDriverFirmwareDialog::InitDialog() {
  if (m_initialised) return;
  m_initialised = true;
  const std::string path = m_engine.InitialPath(m_presetPath);
  m_path->setText(ToQt(path));
  // A start path that names no file (the program ships no firmware) is said
  // at once, not only when a step fails to load it.
  if (const std::string note = travo::FirmwareUpdateEngine::MissingFileNote(path); !note.empty() && !m_autoStart)
    m_engine.AppendMessage(note);
  if (m_autoStart) {
    for (int id : {kIdTestConnection, kIdCheckVersions, kIdCompare, kIdClose, kIdBrowse, kIdCreateDsp})
      m_buttons[id]->setEnabled(false);
    m_timerId = startTimer(kAutoStartDelayMs);
  }
}

void CVelkDriverFirmwareDialog::showEvent(QShowEvent* event) {
  InitDialog();
  QDialog::showEvent(event);
}

void CVelkDriverFirmwareDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId || m_timerId == 0) {
    QDialog::timerEvent(event);
    return;
  }
  // One shot: the update is posted like a click on its button.
  killTimer(m_timerId);
  m_timerId = 0;
  QMetaObject::invokeMethod(this, &CVelkDriverFirmwareDialog::OnUpdate, Qt::QueuedConnection);
}

void CVelkDriverFirmwareDialog::reject() {
  if (m_engine.IsBusy()) return;
  QDialog::reject();
}

void CVelkDriverFirmwareDialog::closeEvent(QCloseEvent* event) {
  if (m_engine.IsBusy()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CVelkDriverFirmwareDialog::OnBrowse() {
  std::string path = Path();
  if (m_engine.Browse(path)) m_path->setText(ToQt(path));
}

void CVelkDriverFirmwareDialog::OnTestConnection() { m_engine.OnTestConnection(); }
void CVelkDriverFirmwareDialog::OnCheckVersions() { m_engine.OnCheckVersions(Path()); }
void CVelkDriverFirmwareDialog::OnUpdate() { m_engine.OnUpdate(Path()); }
void CVelkDriverFirmwareDialog::OnCompare() { m_engine.OnCompare(Path()); }
void CVelkDriverFirmwareDialog::OnCreateDspFile() { m_engine.OnCreateDspFile(Path()); }

void CVelkDriverFirmwareDialog::ClearMessages() { m_messages->clear(); }

void CVelkDriverFirmwareDialog::AppendMessageText(const std::string& text) {
  m_messages->moveCursor(QTextCursor::End);
  m_messages->insertPlainText(LogText(text));
  m_messages->verticalScrollBar()->setValue(m_messages->verticalScrollBar()->maximum());
  if (isVisible()) repaint();
  PumpPaintMessages();
}

void CVelkDriverFirmwareDialog::EnableControls(bool enable) {
  for (auto& [id, button] : m_buttons) button->setEnabled(enable);
}

void CVelkDriverFirmwareDialog::PumpPaintMessages() { travo::PumpPaintMessages(); }

void CVelkDriverFirmwareDialog::ProcessMessages() { QCoreApplication::processEvents(); }

bool CVelkDriverFirmwareDialog::IsCtrlKeyDown() {
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

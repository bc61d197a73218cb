#include "DialogDSPSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <fstream>

#include "PromptHost.h"
#include "QtText.h"
#include "services/AppCounters.h"

IMPLEMENT_DYNCREATE(CDialogDSPSettings, CObject)

using namespace travo::dspsettings;

namespace {

constexpr const char* kSettingsFilter = "INI-Files|*.ini||";

// The slots from top to bottom on screen.
constexpr int kScreenOrder[kSlotCount] = {kBiosSlot, kConfigSlot, kCpldSlot, kDiagSlot, kMainSlot, kLogSlot};

}  // namespace

CDialogDSPSettings::CDialogDSPSettings(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("DSP Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int row = 0; row < kSlotCount; ++row) {
    const int slot = kScreenOrder[row];
    const Slot& s = Slots()[size_t(slot)];
    grid->addWidget(new QLabel(QString::fromLatin1(s.label), this), row, 0);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(s.editId));
    edit->setMinimumWidth(280);
    grid->addWidget(edit, row, 1);
    m_edits[size_t(slot)] = edit;
    connect(edit, &QLineEdit::editingFinished, this, [this, slot] { OnFieldEdited(slot); });
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QString::number(s.browseId));
    browse->setAutoDefault(false);
    browse->setMaximumWidth(30);
    grid->addWidget(browse, row, 2);
    m_controls[s.browseId] = browse;
    connect(browse, &QPushButton::clicked, this, [this, slot] { OnBrowse(slot); });
  }
  m_createLog = new QCheckBox(QStringLiteral("create Logfile?"), this);
  m_createLog->setObjectName(QString::number(kIdCreateLog));
  grid->addWidget(m_createLog, kSlotCount - 1, 3);
  m_controls[kIdCreateLog] = m_createLog;
  connect(m_createLog, &QCheckBox::clicked, this, [this](bool checked) { m_bCreateLog = checked; });
  layout->addLayout(grid);

  auto* files = new QHBoxLayout;
  auto* load = new QPushButton(QStringLiteral("Load Settings"), this);
  auto* save = new QPushButton(QStringLiteral("Save Settings"), this);
  for (auto [button, id] : {std::pair{load, kIdLoad}, std::pair{save, kIdSave}}) {
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    files->addWidget(button);
    m_controls[id] = button;
  }
  files->addStretch(1);
  layout->addLayout(files);
  connect(load, &QPushButton::clicked, this, &CDialogDSPSettings::OnLoadSettings);
  connect(save, &QPushButton::clicked, this, &CDialogDSPSettings::OnSaveSettings);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  m_controls[travo::IDOK] = ok;
  m_controls[travo::IDCANCEL] = cancel;
  connect(ok, &QPushButton::clicked, this, &CDialogDSPSettings::accept);
  connect(cancel, &QPushButton::clicked, this, &CDialogDSPSettings::reject);
}

CDialogDSPSettings::~CDialogDSPSettings() = default;

QLineEdit* CDialogDSPSettings::Edit(int slot) const {
  return slot >= 0 && slot < kSlotCount ? m_edits[size_t(slot)] : nullptr;
}

QWidget* CDialogDSPSettings::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

int CDialogDSPSettings::DoModal() {
  travo::ScopedMessageBoxCount modal;
  return exec() == QDialog::Accepted ? travo::IDOK : travo::IDCANCEL;
}

void CDialogDSPSettings::showEvent(QShowEvent* event) {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CDialogDSPSettings::OnInitDialog() {
  m_paths = ReadProfilePaths();
  m_bCreateLog = ReadProfileCreateLog();
  m_createLog->setChecked(m_bCreateLog);
  for (int slot = 0; slot < kSlotCount; ++slot) Show(slot, m_paths[size_t(slot)]);
}

// The caret goes to the end, so the file name of a long path shows.
void CDialogDSPSettings::Show(int slot, const std::string& text) {
  QLineEdit* edit = m_edits[size_t(slot)];
  const QSignalBlocker quiet(edit);
  edit->setText(travo::ToQString(text));
  edit->end(false);
}

void CDialogDSPSettings::OnFieldEdited(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  m_paths[size_t(slot)] = travo::FromQString(m_edits[size_t(slot)]->text());
}

void CDialogDSPSettings::OnBrowse(int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  const Slot& s = Slots()[size_t(slot)];
  const std::string extension = s.extension;
  travo::FileDialogRequest request;
  request.open = true;
  request.mustExist = false;
  request.filter = extension + " Files (*." + extension + ")|*." + extension + "||";
  request.defaultName = "*." + extension;
  request.defaultExtension = extension;
  request.folder = m_paths[size_t(slot)];
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return;
  const std::string path = request.paths.front();
  // A new log file is created at once (empty); other files are only named.
  if (!std::ifstream(path) && slot == kLogSlot) std::ofstream(path, std::ios::app);
  m_paths[size_t(slot)] = path;
  Show(slot, path);
}

void CDialogDSPSettings::OnSaveSettings() {
  travo::FileDialogRequest request;
  request.open = false;
  request.filter = kSettingsFilter;
  request.defaultExtension = "ini";
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return;
  travo::dspsettings::Paths fields;
  for (int slot = 0; slot < kSlotCount; ++slot)
    fields[size_t(slot)] = travo::FromQString(m_edits[size_t(slot)]->text());
  std::string error;
  if (!WriteSettingsFile(request.paths.front(), fields, &error))
    travo::AppCounters().AppMessageBox("Could not write the settings file\n" + request.paths.front() + "\n" + error,
                                       travo::MB_OK | travo::MB_ICONEXCLAMATION);
}

void CDialogDSPSettings::OnLoadSettings() {
  travo::FileDialogRequest request;
  request.open = true;
  request.filter = kSettingsFilter;
  request.defaultExtension = "ini";
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return;
  std::vector<std::string> lines;
  if (!ReadSettingsFile(request.paths.front(), lines)) return;
  for (size_t j = 0; j < lines.size() && j < size_t(kSlotCount); ++j) {
    m_paths[j] = lines[j];
    Show(int(j), lines[j]);
  }
}

void CDialogDSPSettings::accept() {
  WriteProfile(m_paths, m_bCreateLog);
  QDialog::accept();
}

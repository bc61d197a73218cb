#include "VelkDriverPropertiesDialogPage3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "FileUtils.h"
#include "FormattedEdits.h"
#include "MessageBoxes.h"
#include "ProgressDialogs.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "dialogs/DirDialog.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"

IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage3, CVelkPropertyPage)

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

CVelkDriverPropertiesDialogPage3::ModuleStringEditor& ModuleStringEditorHook() {
  static CVelkDriverPropertiesDialogPage3::ModuleStringEditor editor;
  return editor;
}

CVelkDriverPropertiesDialogPage3::FileOpener& FileOpenerHook() {
  static CVelkDriverPropertiesDialogPage3::FileOpener opener = ::ShellOpenFile;
  return opener;
}

QTreeWidget* MakeFileList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setColumnCount(1);
  list->setHeaderLabels({QStringLiteral("Filename")});
  list->header()->setStretchLastSection(true);
  return list;
}

void FillList(QTreeWidget* list, const std::vector<std::string>& names) {
  list->clear();
  for (const std::string& name : names) list->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(name)}));
}

std::vector<std::string> Selected(const QTreeWidget* list, const std::vector<std::string>& names) {
  std::vector<std::string> selected;
  for (int row = 0; row < list->topLevelItemCount() && row < static_cast<int>(names.size()); ++row)
    if (list->topLevelItem(row)->isSelected()) selected.push_back(names[static_cast<size_t>(row)]);
  return selected;
}

}  // namespace

void CVelkDriverPropertiesDialogPage3::SetModuleStringEditor(ModuleStringEditor editor) {
  ModuleStringEditorHook() = std::move(editor);
}

void CVelkDriverPropertiesDialogPage3::SetFileOpener(FileOpener opener) {
  FileOpenerHook() = opener ? std::move(opener) : FileOpener(::ShellOpenFile);
}

CVelkDriverPropertiesDialogPage3::CVelkDriverPropertiesDialogPage3()
    : CVelkPropertyPage(kDialogId, QStringLiteral("DSP FSbrowser")) {
  m_path = new QLineEdit(this);
  m_path->installEventFilter(this);
  m_pcList = MakeFileList(this);
  m_instrumentList = MakeFileList(this);
  m_volume = new QComboBox(this);
  m_compareEnable = new QCheckBox(QStringLiteral("Enable Filecompare"), this);
  m_crc = new CEditFormat("%04X", this);

  auto* layout = new QGridLayout(this);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(new QLabel(QStringLiteral("Path :"), this));
  pathRow->addWidget(m_path, 1);
  pathRow->addWidget(AddButton(kIdBrowse, QStringLiteral("browse")));
  layout->addLayout(pathRow, 0, 0, 1, 3);

  auto* pcSide = new QVBoxLayout;
  pcSide->addWidget(new QLabel(QStringLiteral("PC Files"), this));
  pcSide->addWidget(m_pcList, 1);
  auto* pcButtons = new QHBoxLayout;
  pcButtons->addWidget(AddButton(kIdPcRefresh, QStringLiteral("Refresh")));
  pcButtons->addWidget(AddButton(kIdEdit, QStringLiteral("edit")));
  pcSide->addLayout(pcButtons);
  layout->addLayout(pcSide, 1, 0);

  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(AddButton(kIdDownload, QStringLiteral("<<")));
  middle->addWidget(AddButton(kIdUpload, QStringLiteral(">>")));
  middle->addWidget(AddButton(kIdCompare, QStringLiteral("==")));
  middle->addStretch();
  layout->addLayout(middle, 1, 1);

  auto* flashSide = new QVBoxLayout;
  flashSide->addWidget(new QLabel(QStringLiteral("DSP File System"), this));
  auto* volumeRow = new QHBoxLayout;
  volumeRow->addWidget(new QLabel(QStringLiteral("DSP Volume:"), this));
  volumeRow->addWidget(m_volume, 1);
  flashSide->addLayout(volumeRow);
  flashSide->addWidget(m_instrumentList, 1);
  auto* flashButtons = new QHBoxLayout;
  flashButtons->addWidget(AddButton(kIdInstrumentRefresh, QStringLiteral("Refresh")));
  flashButtons->addWidget(AddButton(kIdDelete, QStringLiteral("Delete")));
  flashButtons->addWidget(AddButton(kIdFormat, QStringLiteral("Format")));
  flashSide->addLayout(flashButtons);
  layout->addLayout(flashSide, 1, 2);

  auto* numbers = new QGridLayout;
  const std::pair<int, const char*> fields[] = {{kIdVolumeSize, "VolumeSize"},
                                                {kIdAvailable, "Bytes Available "},
                                                {kIdAvailableSbsram, "Bytes Available (SBSRAM)"},
                                                {kIdAvailableSdram, "Bytes Available (SDRAM)"},
                                                {kIdFileSize, "Filesize"}};
  int row = 0;
  for (const auto& [id, label] : fields) {
    numbers->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    numbers->addWidget(AddNumberField(id), row++, 1);
  }
  numbers->addWidget(new QLabel(QStringLiteral("CRC16"), this), row, 0);
  numbers->addWidget(m_crc, row, 1);
  numbers->addWidget(AddButton(kIdChecksum, QStringLiteral("CRC")), row++, 2);
  layout->addLayout(numbers, 2, 0, 1, 2);

  auto* tools = new QVBoxLayout;
  tools->addWidget(m_compareEnable);
  tools->addWidget(AddButton(kIdModuleString, QStringLiteral("Edit ModString")));
  tools->addWidget(AddButton(kIdReboot, QStringLiteral("Reboot")));
  tools->addStretch();
  layout->addLayout(tools, 2, 2);
  layout->setRowStretch(1, 1);

  const std::pair<int, void (CVelkDriverPropertiesDialogPage3::*)()> handlers[] = {
      {kIdBrowse, &CVelkDriverPropertiesDialogPage3::OnBrowse},
      {kIdPcRefresh, &CVelkDriverPropertiesDialogPage3::OnPcRefresh},
      {kIdInstrumentRefresh, &CVelkDriverPropertiesDialogPage3::OnInstrumentRefresh},
      {kIdDownload, &CVelkDriverPropertiesDialogPage3::OnDownload},
      {kIdUpload, &CVelkDriverPropertiesDialogPage3::OnUpload},
      {kIdCompare, &CVelkDriverPropertiesDialogPage3::OnCompare},
      {kIdDelete, &CVelkDriverPropertiesDialogPage3::OnDelete},
      {kIdFormat, &CVelkDriverPropertiesDialogPage3::OnFormat},
      {kIdChecksum, &CVelkDriverPropertiesDialogPage3::OnChecksum},
      {kIdEdit, &CVelkDriverPropertiesDialogPage3::OnEdit},
      {kIdModuleString, &CVelkDriverPropertiesDialogPage3::OnEditModuleString},
      {kIdReboot, &CVelkDriverPropertiesDialogPage3::OnReboot},
  };
  for (const auto& [id, handler] : handlers)
    connect(Button(id), &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
  connect(m_pcList, &QTreeWidget::itemClicked, this, [this] { OnPcClicked(); });
  connect(m_instrumentList, &QTreeWidget::itemClicked, this, [this] { OnInstrumentClicked(); });
  connect(m_volume, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) OnVolumeChanged();
  });
}

CVelkDriverPropertiesDialogPage3::~CVelkDriverPropertiesDialogPage3() = default;

QPushButton* CVelkDriverPropertiesDialogPage3::AddButton(int id, const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setAutoDefault(false);
  m_buttons.emplace_back(id, button);
  return button;
}

QLineEdit* CVelkDriverPropertiesDialogPage3::AddNumberField(int id) {
  auto* field = new QLineEdit(this);
  field->setReadOnly(true);
  m_numbers.emplace_back(id, field);
  return field;
}

QPushButton* CVelkDriverPropertiesDialogPage3::Button(int id) const {
  for (const auto& [buttonId, button] : m_buttons)
    if (buttonId == id) return button;
  return nullptr;
}

QLineEdit* CVelkDriverPropertiesDialogPage3::NumberField(int id) const {
  for (const auto& [fieldId, field] : m_numbers)
    if (fieldId == id) return field;
  return nullptr;
}

void CVelkDriverPropertiesDialogPage3::SetDriver(CVelkDriverGeneric* driver) {
  CVelkPropertyPage::SetDriver(driver);
  m_fs.SetDriver(driver);
}

bool CVelkDriverPropertiesDialogPage3::OnSetActive() {
  InitPage();
  return CVelkPropertyPage::OnSetActive();
}

void CVelkDriverPropertiesDialogPage3::InitPage() {
  if (m_initialised) return;
  m_initialised = true;
  // The result is not needed: a closed link just shows no instrument files.
  if (CVelkDriverGeneric* driver = GetDriver()) driver->Connect();
  m_compareEnable->setChecked(true);
  std::string folder = travo::AppProfile().GetProfileString(kProfileSection, kProfileKey, "");
  if (folder.empty()) folder = QDir::homePath().toStdString();
  m_pc.SetFolder(folder);
  m_path->setText(Q(folder));
  ReadPcFolder();
  LoadVolumes();
}

void CVelkDriverPropertiesDialogPage3::OnOK() {
  travo::AppProfile().WriteProfileString(kProfileSection, kProfileKey, m_pc.Folder());
  CVelkPropertyPage::OnOK();
}

bool CVelkDriverPropertiesDialogPage3::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_path) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter takes the folder; it must not reach the sheet's OK button.
        m_pcList->setFocus();
        TakePathEdit();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      TakePathEdit();
    }
  }
  return CVelkPropertyPage::eventFilter(watched, event);
}

// ---- The PC side ------------------------------------------------------------------

void CVelkDriverPropertiesDialogPage3::TakePathEdit() {
  m_pc.SetFolder(m_path->text().toStdString());
  ReadPcFolder();
}

void CVelkDriverPropertiesDialogPage3::ReadPcFolder() {
  m_pcNames = m_pc.List();
  FillList(m_pcList, m_pcNames);
}

void CVelkDriverPropertiesDialogPage3::OnBrowse() {
  CDirDialog dialog(m_pc.Folder(), {}, this);
  travo::ScopedMessageBoxCount modal;
  if (dialog.exec() != travo::IDOK) return;
  m_path->setText(Q(dialog.GetPath()));
  m_pcList->clear();
  TakePathEdit();
}

void CVelkDriverPropertiesDialogPage3::OnPcRefresh() { TakePathEdit(); }

void CVelkDriverPropertiesDialogPage3::OnPcClicked() {
  const std::vector<std::string> selected = SelectedPcNames();
  if (selected.empty()) return;
  std::error_code error;
  const auto size = std::filesystem::file_size(m_pc.PathOf(selected.front()), error);
  NumberField(kIdFileSize)->setText(error ? QString() : QString::number(static_cast<qulonglong>(size)));
}

void CVelkDriverPropertiesDialogPage3::OnEdit() {
  const std::vector<std::string> selected = SelectedPcNames();
  if (selected.empty()) return;
  if (FileOpenerHook()(m_pc.PathOf(selected.front()), m_pc.Folder()) <= 32)
    Warning("Could not open " + m_pc.PathOf(selected.front()) + " with the desktop's program.");
}

// ---- The instrument side -------------------------------------------------------

void CVelkDriverPropertiesDialogPage3::LoadVolumes() {
  m_volumeResult = m_fs.ListVolumes(m_volumes);
  m_filling = true;
  m_volume->clear();
  if (m_volumeResult == 0)
    for (const std::string& volume : m_volumes) m_volume->addItem(Q(volume));
  else
    m_volumes.clear();
  m_volume->setCurrentIndex(m_volume->count() > 0 ? 0 : -1);
  m_filling = false;
  OnVolumeChanged();
}

void CVelkDriverPropertiesDialogPage3::OnVolumeChanged() {
  m_transfer.SetVolume(m_volume->currentIndex() >= 0 ? m_volume->currentText().toStdString() : std::string());
  LoadCurrentVolume();
}

void CVelkDriverPropertiesDialogPage3::LoadCurrentVolume() {
  if (!m_fs.IsConnected() || m_volume->count() == 0) return;
  m_transfer.SetVolume(m_volume->currentText().toStdString());
  const std::string& volume = m_transfer.Volume();
  m_fs.ListFiles(volume, m_instrumentNames);
  FillList(m_instrumentList, m_instrumentNames);
  std::array<int, 4> info{};
  m_fs.GetVolumeInfo(volume, info);
  NumberField(kIdVolumeSize)->setText(QString::number(info[0]));
  NumberField(kIdAvailable)->setText(QString::number(static_cast<int64_t>(info[0]) - info[1]));
  NumberField(kIdAvailableSbsram)->setText(QString::number(info[2]));
  NumberField(kIdAvailableSdram)->setText(QString::number(info[3]));
}

void CVelkDriverPropertiesDialogPage3::OnInstrumentRefresh() { LoadCurrentVolume(); }

void CVelkDriverPropertiesDialogPage3::OnInstrumentClicked() {
  const std::vector<std::string> selected = SelectedInstrumentNames();
  if (selected.empty() || m_transfer.Volume().empty()) return;
  int size = 0;
  m_fs.GetFileSize(m_transfer.Volume(), selected.front(), size);
  NumberField(kIdFileSize)->setText(QString::number(size));
  m_crc->SetInt(0);
}

std::vector<std::string> CVelkDriverPropertiesDialogPage3::SelectedPcNames() const {
  return Selected(m_pcList, m_pcNames);
}

std::vector<std::string> CVelkDriverPropertiesDialogPage3::SelectedInstrumentNames() const {
  return Selected(m_instrumentList, m_instrumentNames);
}

// ---- Transfers -------------------------------------------------------------------

void CVelkDriverPropertiesDialogPage3::OnDownload() {
  m_transfer.Download(SelectedInstrumentNames());
  ReadPcFolder();
}

void CVelkDriverPropertiesDialogPage3::OnUpload() {
  const std::vector<std::string> names = SelectedPcNames();
  if (names.empty()) return;
  // A failed write (the driver's error box) ends here; a run that stopped at
  // a name too long for the volume or an unreadable PC file still compares
  // and shows the files written before it.
  const int result = m_transfer.Upload(names, m_instrumentNames);
  if (result > 0 || result == -3) return;
  if (m_compareEnable->isChecked()) m_transfer.Compare(names, SelectedInstrumentNames());
  LoadCurrentVolume();
}

void CVelkDriverPropertiesDialogPage3::OnCompare() { m_transfer.Compare(SelectedPcNames(), SelectedInstrumentNames()); }

void CVelkDriverPropertiesDialogPage3::OnDelete() {
  const std::vector<std::string> names = SelectedInstrumentNames();
  if (names.empty()) return;
  m_transfer.Delete(names);
  LoadCurrentVolume();
}

void CVelkDriverPropertiesDialogPage3::OnFormat() {
  if (!GetDriver()) return;
  m_transfer.Format();
  LoadCurrentVolume();
}

void CVelkDriverPropertiesDialogPage3::OnChecksum() {
  const std::vector<std::string> selected = SelectedInstrumentNames();
  if (selected.empty() || !GetDriver()) return;
  m_crc->SetInt(0);
  uint16_t checksum = 0;
  if (m_transfer.Checksum(selected.front(), checksum) == 0) m_crc->SetInt(checksum);
}

void CVelkDriverPropertiesDialogPage3::OnReboot() {
  if (GetDriver()) m_fs.Reboot();
}

void CVelkDriverPropertiesDialogPage3::OnEditModuleString() {
  const ModuleStringEditor& editor = ModuleStringEditorHook();
  if (!editor) {
    Warning("The module-string dialog is not available in this build.");
    return;
  }
  travo::ScopedMessageBoxCount modal;
  editor(this, GetDriver());
}

// ---- What the transfers ask and tell ----------------------------------------------

int CVelkDriverPropertiesDialogPage3::Confirm(const std::string& text) {
  CMessageboxDialog dialog(this);
  dialog.m_text = text;
  travo::ScopedMessageBoxCount modal;
  return dialog.exec();
}

bool CVelkDriverPropertiesDialogPage3::AskYesNo(const std::string& text) {
  return travo::AppCounters().AppMessageBox(text, travo::MB_YESNO | travo::MB_ICONQUESTION) == travo::IDYES;
}

void CVelkDriverPropertiesDialogPage3::Warning(const std::string& text) {
  travo::AppCounters().AppMessageBox(text, travo::MB_OK | travo::MB_ICONEXCLAMATION);
}

void CVelkDriverPropertiesDialogPage3::Information(const std::string& text) {
  travo::AppCounters().AppMessageBox(text, travo::MB_OK | travo::MB_ICONINFORMATION);
}

void CVelkDriverPropertiesDialogPage3::DriverError(const std::string& title, int code) {
  VelkErrorMessageBox(title.c_str(), code);
}

void CVelkDriverPropertiesDialogPage3::ProgressOpen() {
  m_progress = std::make_unique<CProgress>(this);
  m_progress->Create(this);
}

void CVelkDriverPropertiesDialogPage3::ProgressText(const std::string& text) {
  if (m_progress) m_progress->SetText(text);
}

void CVelkDriverPropertiesDialogPage3::ProgressPercent(int percent) {
  if (m_progress) m_progress->SetPercent(percent);
}

void CVelkDriverPropertiesDialogPage3::ProgressClose() { m_progress.reset(); }

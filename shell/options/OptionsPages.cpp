#include "options/OptionsPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Format.h"
#include "FormattedEdits.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "QtText.h"
#include "StringUtil.h"
#include "TrevanorApp.h"
#include "options/OptionsLogic.h"
#include "options/ServerListPage.h"
#include "toolbars/ToolTipListCtrl.h"

namespace travo::options {
namespace {

QString IdName(int id) { return QString::number(id); }

QCheckBox* AddCheck(QVBoxLayout* layout, int id, const char* text) {
  auto* check = new QCheckBox(QString::fromUtf8(text));
  check->setObjectName(IdName(id));
  layout->addWidget(check);
  return check;
}

QPushButton* MakeButton(int id, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text));
  button->setObjectName(IdName(id));
  return button;
}

QLabel* MakeLabel(const char* text, bool wrap = false) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setWordWrap(wrap);
  return label;
}

template <typename Edit>
Edit* Named(Edit* edit, int id) {
  edit->setObjectName(IdName(id));
  return edit;
}

}  // namespace

// ---- Common to all pages.

OptionsPage::OptionsPage(int dialogId, const QString& caption, OptionsContext& context, QWidget* parent)
    : CPropertyPage(dialogId, caption, parent), m_context(context) {}

bool OptionsPage::OnSetActive() {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  // The sheet opens this page first next time.
  App().WriteSettingString("OptionsDialog", "Sheet", metaObject()->className());
  return CPropertyPage::OnSetActive();
}

void OptionsPage::OnOK() {
  if (m_initialised) ApplyPage();
  CPropertyPage::OnOK();
}

}  // namespace travo::options

using travo::EqualNoCase;
using travo::FromQString;
using travo::ProgramFolder;
using travo::StrFormat;
using travo::ToQString;
using namespace travo::options;

// ---- COptionsDialogPage1 "General".

COptionsDialogPage1::COptionsDialogPage1(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(210, QStringLiteral("General"), context, parent) {
  auto* layout = new QVBoxLayout(this);
  // `key` is the stored option a box writes at once when the page is
  // applied, so that readers of the stored options see it without a
  // restart. Null for the two that apply after a restart (stored at exit,
  // as running drivers read the emulation option) and the two never stored.
  const struct {
    int id;
    const char* text;
    int CTrevanorApp::*member;
    const char* key;
  } boxes[] = {
      {1047, "Show splash screen on startup", &CTrevanorApp::m_bShowSplash, "ShowSplashOnStartup"},
      {1051, "Prevent computer from entering standby mode", &CTrevanorApp::m_bPreventStandby, "PreventStandby"},
      {1052, "Display online help when opening applications", &CTrevanorApp::m_bShowHelp, "ShowHelp"},
      {1053, "Minimize to system-tray on startup", &CTrevanorApp::m_bMinimizeOnStartup, "MinimizeOnStartup"},
      {1054, "Automatically check for updates on startup", &CTrevanorApp::m_bAutoCheckForUpdates,
       "AutoCheckForUpdates"},
      {1055, "Play sounds", &CTrevanorApp::m_bPlaySounds, "PlaySounds"},
      {1056, "Autoselect first available device", &CTrevanorApp::m_bAutoSelectDevice, nullptr},
      {1048, "Emulation mode (changes apply after restart)", &CTrevanorApp::m_bEmulationMode, nullptr},
      {1046, "Kiosk mode", &CTrevanorApp::m_bKioskMode, nullptr},
      {1050, "Use RAVINE sweep", &CTrevanorApp::m_bUseRavineSweep, "UseRavineSweep"},
      {1057, "Viewer Mode (changes apply after restart)", &CTrevanorApp::m_bModeViewer, nullptr},
  };
  for (const auto& box : boxes) {
    QCheckBox* check = AddCheck(layout, box.id, box.text);
    m_boxes.push_back({box.id, box.member, box.key, check});
    connect(check, &QCheckBox::clicked, this, [this, id = box.id] {
      // These two take effect at the next start only; the sheet offers the
      // restart, even when the box was clicked back to its old value.
      if (id == 1048 || id == 1057) App().m_bRestartRequested = 1;
      SetModified();
    });
  }
  auto* buttons = new QHBoxLayout;
  QPushButton* viewLog = MakeButton(1117, "View Log File");
  QPushButton* copyLog = MakeButton(1115, "Copy Log File to Desktop");
  QPushButton* resetSkipped = MakeButton(1116, "Reset Skipped Dialogs");
  buttons->addWidget(viewLog);
  buttons->addWidget(copyLog);
  buttons->addWidget(resetSkipped);
  layout->addLayout(buttons);
  layout->addStretch();
  connect(viewLog, &QPushButton::clicked, this, [this] { App().m_Folders.OnShowLogFile(); });
  connect(copyLog, &QPushButton::clicked, this, [this] { App().m_Folders.OnCopyLogFileToDesktop(); });
  connect(resetSkipped, &QPushButton::clicked, this, [] { ResetDontAskAgainAnswers(); });
}

void COptionsDialogPage1::OnInitDialog() {
  for (const Box& box : m_boxes) box.check->setChecked(App().*box.member != 0);
  SetModified();
}

void COptionsDialogPage1::ApplyPage() {
  for (const Box& box : m_boxes) {
    App().*box.member = box.check->isChecked() ? 1 : 0;
    if (box.key) App().WriteSettingInt("Options", box.key, App().*box.member);
  }
}

// ---- COptionsDialogPage10 "General::Path Settings".

COptionsDialogPage10::COptionsDialogPage10(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(416, QStringLiteral("General::Path Settings"), context, parent) {
  auto* layout = new QGridLayout(this);
  m_docPath = Named(new CFilenameEdit, 1298);
  m_historyPath = Named(new CFilenameEdit, 1300);
  m_historySpace = Named(new CEditFormat("%d"), 40021);
  m_historySpace->SetKeepWhileFocused(false);
  QPushButton* chooseDoc = MakeButton(1299, "...");
  QPushButton* chooseHistory = MakeButton(1301, "...");
  layout->addWidget(MakeLabel("Document Path:"), 0, 0);
  layout->addWidget(m_docPath, 0, 1);
  layout->addWidget(chooseDoc, 0, 2);
  layout->addWidget(MakeLabel("History Path:"), 1, 0);
  layout->addWidget(m_historyPath, 1, 1);
  layout->addWidget(chooseHistory, 1, 2);
  layout->addWidget(MakeLabel("Number of History files stored:"), 2, 0);
  layout->addWidget(m_historySpace, 2, 1);
  layout->setRowStretch(3, 1);
  layout->setColumnStretch(1, 1);
  connect(chooseDoc, &QPushButton::clicked, this, [this] { ChooseFolder(m_docPath); });
  connect(chooseHistory, &QPushButton::clicked, this, [this] { ChooseFolder(m_historyPath); });
  m_historySpace->installEventFilter(this);
}

bool COptionsDialogPage10::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_historySpace && event->type() == QEvent::FocusOut) OnHistorySpaceKillFocus();
  return OptionsPage::eventFilter(watched, event);
}

void COptionsDialogPage10::ChooseFolder(CFilenameEdit* edit) {
  std::string folder = edit->GetFilename();
  if (!m_context.chooseFolder || !m_context.chooseFolder(folder, kFolderFilter, this)) return;
  edit->SetFilename(folder);
}

void COptionsDialogPage10::OnHistorySpaceKillFocus() {
  m_historySpace->SetText(StrFormat("%d", HistoryCountFromText(FromQString(m_historySpace->text()))));
  SetModified();
}

void COptionsDialogPage10::OnInitDialog() {
  m_docPath->SetFilename(App().m_Folders.DocPath());
  m_historyPath->SetFilename(App().m_Folders.HistoryPath());
  m_historySpace->SetText(App().m_Folders.HistorySpace());
  SetModified();
}

void COptionsDialogPage10::ApplyPage() {
  App().m_Folders.DocPath() = FolderWithSeparator(m_docPath->GetFilename());
  App().m_Folders.HistoryPath() = FolderWithSeparator(m_historyPath->GetFilename());
  App().m_Folders.HistorySpace() = FromQString(m_historySpace->text());
  App().m_Folders.CreateDocumentFolders();
}

// ---- COptionsDialogPage3 "Calibration".

COptionsDialogPage3::COptionsDialogPage3(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(202, QStringLiteral("Calibration"), context, parent) {
  auto* layout = new QGridLayout(this);
  m_port = Named(new CEditFormat("%d"), 1147);
  m_port->SetKeepWhileFocused(false);
  m_temperature = Named(new CEditFormat("%.2lf"), 1148);
  m_temperature->setReadOnly(true);
  QPushButton* get = MakeButton(1115, "Get");
  layout->addWidget(MakeLabel("DMM3850 ComPort (-1=not installed):"), 0, 0);
  layout->addWidget(m_port, 0, 1);
  layout->addWidget(MakeLabel("DMM3850 Temperature (\u00b0C):"), 1, 0);
  layout->addWidget(m_temperature, 1, 1);
  layout->addWidget(get, 1, 2);
  layout->setRowStretch(2, 1);
  connect(get, &QPushButton::clicked, this, &COptionsDialogPage3::OnGet);
  m_port->installEventFilter(this);
}

bool COptionsDialogPage3::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_port && event->type() == QEvent::FocusOut) SetModified();
  return OptionsPage::eventFilter(watched, event);
}

void COptionsDialogPage3::OnGet() {
  if (m_context.multimeter) m_temperature->SetDouble(m_context.multimeter->ReadValue());
}

void COptionsDialogPage3::OnInitDialog() { m_port->SetInt(App().GetSettingInt("DMM3850", "ComPortNo", -1)); }

void COptionsDialogPage3::ApplyPage() {
  const int port = m_port->GetInt();
  if (m_context.multimeter) {
    m_context.multimeter->SetPort(port);
    m_context.multimeter->Connect();
    m_context.multimeter->SavePort();
  } else {
    App().WriteSettingInt("DMM3850", "ComPortNo", port);
  }
}

// ---- COptionsDialogPage11 "Analysis".

COptionsDialogPage11::COptionsDialogPage11(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(444, QStringLiteral("Analysis"), context, parent) {
  auto* layout = new QGridLayout(this);
  m_chosen = Named(new CToolTipListCtrl, 1007);
  m_available = Named(new CToolTipListCtrl, 1008);
  for (CToolTipListCtrl* list : {m_chosen, m_available}) {
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral("Property")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setIconSize(QSize(16, 16));
  }
  QPushButton* add = MakeButton(1381, "<--");
  QPushButton* remove = MakeButton(1116, "-->");
  QPushButton* reset = MakeButton(1117, "Reset");
  QPushButton* addAll = MakeButton(1118, "Add All");
  QPushButton* removeAll = MakeButton(1119, "Remove All");
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {add, remove, reset, addAll, removeAll}) buttons->addWidget(button);
  buttons->addStretch();
  layout->addWidget(MakeLabel("Selected Analysis Items:"), 0, 0);
  layout->addWidget(MakeLabel("Available Analysis Items:"), 0, 2);
  layout->addWidget(m_chosen, 1, 0);
  layout->addLayout(buttons, 1, 1);
  layout->addWidget(m_available, 1, 2);
  connect(add, &QPushButton::clicked, this, &COptionsDialogPage11::OnAdd);
  connect(remove, &QPushButton::clicked, this, &COptionsDialogPage11::OnRemove);
  connect(reset, &QPushButton::clicked, this, &COptionsDialogPage11::OnReset);
  connect(addAll, &QPushButton::clicked, this, &COptionsDialogPage11::OnAddAll);
  connect(removeAll, &QPushButton::clicked, this, &COptionsDialogPage11::OnRemoveAll);
  connect(m_chosen, &QTreeWidget::itemDoubleClicked, this, &COptionsDialogPage11::OnRemove);
  connect(m_available, &QTreeWidget::itemDoubleClicked, this, &COptionsDialogPage11::OnAdd);
}

void COptionsDialogPage11::OnInitDialog() {
  m_list = App().GetDisplayPropertiesList();
  Refill(nullptr, -1);
}

int COptionsDialogPage11::SelectedRow(CToolTipListCtrl* list) {
  QTreeWidgetItem* item = list->currentItem();
  if (!item || !item->isSelected()) return -1;
  return list->indexOfTopLevelItem(item);
}

int COptionsDialogPage11::SelectedCatalogueRow(CToolTipListCtrl* list) {
  const int row = SelectedRow(list);
  return row < 0 ? -1 : list->topLevelItem(row)->data(0, Qt::UserRole).toInt();
}

void COptionsDialogPage11::OnAdd() {
  const int position = SelectedRow(m_available);
  if (position >= 0) AddAnalysisRow(m_list, SelectedCatalogueRow(m_available));
  Refill(m_available, position);
}

void COptionsDialogPage11::OnRemove() {
  const int position = SelectedRow(m_chosen);
  if (position >= 0) RemoveAnalysisRow(m_list, SelectedCatalogueRow(m_chosen));
  Refill(m_chosen, position);
}

void COptionsDialogPage11::OnReset() {
  const int position = SelectedRow(m_chosen);
  m_list = CTrevanorApp::DefaultDisplayPropertiesList();
  Refill(m_chosen, position);
}

void COptionsDialogPage11::OnAddAll() {
  const int position = SelectedRow(m_chosen);
  m_list = AllAnalysisRows(static_cast<int>(App().GetEvaluationNames().size()));
  Refill(m_chosen, position);
}

void COptionsDialogPage11::OnRemoveAll() {
  const int position = SelectedRow(m_chosen);
  m_list.clear();
  Refill(m_chosen, position);
}

void COptionsDialogPage11::Refill(CToolTipListCtrl* acted, int position) {
  const std::vector<std::string>& names = App().GetEvaluationNames();
  const std::vector<std::string>& icons = App().GetEvaluationIcons();
  const std::string folder = ProgramFolder() + "Devices/";
  // The catalogue has two icons; each row shows the one its entry names.
  const QIcon entryIcon(ToQString(folder + "EvalEntry.ico"));
  const QIcon graphIcon(ToQString(folder + "EvalGraph.ico"));
  const AnalysisLists lists = FillAnalysisLists(m_list, static_cast<int>(names.size()));
  auto fill = [&](CToolTipListCtrl* list, const std::vector<int>& rows) {
    list->DeleteAllItems();
    for (int row : rows) {
      auto* item = new QTreeWidgetItem(list, {ToQString(names[static_cast<size_t>(row)])});
      item->setData(0, Qt::UserRole, row);
      const bool graph =
          static_cast<size_t>(row) < icons.size() && EqualNoCase(icons[static_cast<size_t>(row)], "EvalGraph.ico");
      item->setIcon(0, graph ? graphIcon : entryIcon);
    }
  };
  fill(m_chosen, lists.chosen);
  fill(m_available, lists.available);
  if (!acted) return;
  const int row = RowAfterRefill(position, acted->topLevelItemCount());
  if (row >= 0) {
    QTreeWidgetItem* item = acted->topLevelItem(row);
    acted->setCurrentItem(item);
    item->setSelected(true);
  }
  acted->setFocus();
  SetModified();
}

void COptionsDialogPage11::ApplyPage() { App().SetDisplayPropertiesList(m_list); }

// ---- COptionsDialogPage4 "MATLAB".

COptionsDialogPage4::COptionsDialogPage4(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(231, QStringLiteral("MATLAB"), context, parent) {
  auto* layout = new QVBoxLayout(this);
  m_sop = Named(new QLineEdit, 1149);
  m_pmd = Named(new QLineEdit, 1150);
  layout->addWidget(MakeLabel("MATLAB Command String on SOP Data Export:"));
  layout->addWidget(m_sop);
  layout->addWidget(MakeLabel("MATLAB Command String on PMD/PDL Data Export:"));
  layout->addWidget(m_pmd);
  layout->addStretch();
}

void COptionsDialogPage4::OnInitDialog() {
  m_sop->setText(ToQString(App().m_strMatlabExportSOP));
  m_pmd->setText(ToQString(App().m_strMatlabExportPMD));
  // Connected after filling, so that only the user's changes count.
  for (QLineEdit* edit : {m_sop, m_pmd}) connect(edit, &QLineEdit::textChanged, this, [this] { SetModified(); });
}

void COptionsDialogPage4::ApplyPage() {
  App().m_strMatlabExportSOP = FromQString(m_sop->text());
  App().m_strMatlabExportPMD = FromQString(m_pmd->text());
}

// ---- COptionsDialogPage5 "Remote GPIB".

COptionsDialogPage5::COptionsDialogPage5(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(255, QStringLiteral("Remote GPIB"), context, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeLabel(
      "If you connect the Kestrelon instrument via USB you can use the instrument's GPIB port to communicate with "
      "other GPIB devices such as a tunable laser.",
      true));
  layout->addWidget(MakeLabel(
      "Choose the instrument from the list below to use this option. Otherwise select \"PC internal\" if you have "
      "an own GPIB interface in your computer.",
      true));
  auto* row = new QHBoxLayout;
  m_list = Named(new QComboBox, 1227);
  row->addWidget(MakeLabel("Use GPIB port of"));
  row->addWidget(m_list, 1);
  layout->addLayout(row);
  layout->addStretch();
}

void COptionsDialogPage5::OnInitDialog() {
  m_descriptors = {std::string()};
  m_list->addItem(QStringLiteral("PC internal (VISA)"));
  if (m_context.enumerateUsbSerials) {
    for (const std::string& serial : m_context.enumerateUsbSerials()) {
      m_descriptors.push_back(serial);
      m_list->addItem(ToQString(StrFormat("Instrument %s", serial.c_str())));
    }
  }
  m_list->setCurrentIndex(GpibRowFor(m_descriptors, App().GetGPIBMasterDescriptor()));
  connect(m_list, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
}

void COptionsDialogPage5::ApplyPage() {
  const int row = m_list->currentIndex();
  if (row < 0 || row >= static_cast<int>(m_descriptors.size())) return;
  const std::string& descriptor = m_descriptors[static_cast<size_t>(row)];
  if (EqualNoCase(descriptor, "default")) return;
  if (row == 0) App().WriteSettingInt("", "KeepGPIBMaster", 0);
  App().SetUsbGpibInterface(descriptor);
}

// ---- COptionsDialogPage6 "Save::Snapshot Info".

COptionsDialogPage6::COptionsDialogPage6(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(262, QStringLiteral("Save::Snapshot Info"), context, parent) {
  auto* layout = new QGridLayout(this);
  m_title = Named(new QLineEdit, 1149);
  m_operator = Named(new QLineEdit, 1151);
  m_comment = Named(new QLineEdit, 1150);
  layout->addWidget(MakeLabel("Title:"), 0, 0);
  layout->addWidget(m_title, 0, 1);
  layout->addWidget(MakeLabel("Operator:"), 1, 0);
  layout->addWidget(m_operator, 1, 1);
  layout->addWidget(MakeLabel("Comment:"), 2, 0);
  layout->addWidget(m_comment, 2, 1);
  layout->setRowStretch(3, 1);
  for (QLineEdit* edit : {m_title, m_operator, m_comment}) edit->installEventFilter(this);
}

bool COptionsDialogPage6::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == m_title || watched == m_operator || watched == m_comment))
    SetModified();
  return OptionsPage::eventFilter(watched, event);
}

void COptionsDialogPage6::OnInitDialog() {
  m_title->setText(ToQString(App().GetSettingString("", "SnpTitle", "")));
  m_operator->setText(ToQString(App().GetSettingString("", "SnpOperator", "Default")));
  m_comment->setText(ToQString(App().GetSettingString("", "SnpComment", "")));
}

void COptionsDialogPage6::ApplyPage() {
  App().WriteSettingString("", "SnpTitle", FromQString(m_title->text()));
  App().WriteSettingString("", "SnpOperator", FromQString(m_operator->text()));
  App().WriteSettingString("", "SnpComment", FromQString(m_comment->text()));
  App().SaveAllSettings();
}

// ---- COptionsDialogPage7 "Save".

COptionsDialogPage7::COptionsDialogPage7(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(328, QStringLiteral("Save"), context, parent) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Quick-Save Options"));
  auto* inner = new QGridLayout(group);
  m_template = Named(new QLineEdit, 1300);
  QPushButton* setDefault = MakeButton(1115, "Set to Default");
  inner->addWidget(MakeLabel("Filename Template:"), 0, 0);
  inner->addWidget(m_template, 0, 1);
  inner->addWidget(setDefault, 0, 2);
  inner->addWidget(MakeLabel("Macros: %D date, %T time, %C counter (mandatory), %S snapshot title, %O snapshot "
                             "operator.\nExamples: %D_%C, %D_%T_%C",
                             true),
                   1, 0, 1, 3);
  layout->addWidget(group);
  layout->addStretch();
  connect(setDefault, &QPushButton::clicked, this, &COptionsDialogPage7::OnSetDefault);
  m_template->installEventFilter(this);
}

bool COptionsDialogPage7::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_template && event->type() == QEvent::FocusOut) SetModified();
  return OptionsPage::eventFilter(watched, event);
}

void COptionsDialogPage7::OnSetDefault() {
  m_template->setText(QString::fromUtf8(kDefaultTemplate));
  SetModified();
}

void COptionsDialogPage7::OnInitDialog() {
  m_template->setText(ToQString(App().GetSettingString("Options", "QuickSaveTemplate", kDefaultTemplate)));
  connect(m_template, &QLineEdit::textChanged, this, [this] { SetModified(); });
}

void COptionsDialogPage7::ApplyPage() {
  App().WriteSettingString("Options", "QuickSaveTemplate", QuickSaveTemplateForStore(FromQString(m_template->text())));
  App().SaveAllSettings();
}

// ---- COptionsDialogPage9 "Remote Control::Server".

COptionsDialogPage9::COptionsDialogPage9(travo::options::OptionsContext& context, QWidget* parent)
    : OptionsPage(415, QStringLiteral("Remote Control::Server"), context, parent) {
  auto* layout = new QVBoxLayout(this);
  m_enable = Named(new QCheckBox(QStringLiteral("Enable Remote Server")), 1145);
  layout->addWidget(m_enable);
  auto* row = new QHBoxLayout;
  m_address = Named(new QLabel, 1375);
  m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(MakeLabel("Current IP-Address:"));
  row->addWidget(m_address, 1);
  layout->addLayout(row);
  layout->addWidget(
      MakeLabel("The server accepts connections on TCP port 20248. An instrument connected to this "
                "computer is reached with a descriptor of the form TCP::address::USB::serial.",
                true));
  layout->addWidget(
      MakeLabel("When Trevanor is automated from another program, the global target of this server "
                "is named address:Global.",
                true));
  layout->addStretch();
  connect(m_enable, &QCheckBox::clicked, this, [this] { SetModified(); });
}

void COptionsDialogPage9::OnInitDialog() {
  m_enable->setChecked(App().m_bModeRemoteActivated != 0);
  std::string address = m_context.ipAddressText ? m_context.ipAddressText() : std::string();
  if (address.empty()) address = "0.0.0.0";
  m_address->setText(ToQString(address));
}

void COptionsDialogPage9::ApplyPage() {
  const int enabled = m_enable->isChecked() ? 1 : 0;
  // The server starts or stops only with the program.
  if (enabled != App().m_bModeRemoteActivated) App().m_bRestartRequested = 1;
  App().m_bModeRemoteActivated = enabled;
}

// ---- The table of pages.

namespace travo::options {

void RegisterStandardPages(PageRegistry& registry) {
  registry.Register("COptionsDialogPage1", [](OptionsContext& c) { return new COptionsDialogPage1(c); });
  registry.Register("COptionsDialogPage10", [](OptionsContext& c) { return new COptionsDialogPage10(c); });
  registry.Register("COptionsDialogPage3", [](OptionsContext& c) { return new COptionsDialogPage3(c); });
  registry.Register("COptionsDialogPage11", [](OptionsContext& c) { return new COptionsDialogPage11(c); });
  registry.Register("COptionsDialogPage4", [](OptionsContext& c) { return new COptionsDialogPage4(c); });
  registry.Register("COptionsDialogPage5", [](OptionsContext& c) { return new COptionsDialogPage5(c); });
  registry.Register("COptionsDialogPage6", [](OptionsContext& c) { return new COptionsDialogPage6(c); });
  registry.Register("COptionsDialogPage7", [](OptionsContext& c) { return new COptionsDialogPage7(c); });
  registry.Register("COptionsDialogPage8", [](OptionsContext& c) { return new COptionsDialogPage8(c); });
  registry.Register("COptionsDialogPage9", [](OptionsContext& c) { return new COptionsDialogPage9(c); });
}

}  // namespace travo::options

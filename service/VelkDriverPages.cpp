#include "VelkDriverPages.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "FormattedEdits.h"
#include "ProgressDialogs.h"
#include "TroubleshootDialog.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "VelkDriverPolarimeter.h"
#include "layout/ControlId.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage2, CVelkPropertyPage)
IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage5, CVelkPropertyPage)
IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage7, CVelkPropertyPage)
IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage8, CVelkPropertyPage)

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

enum Column { kColName, kColIndex, kColType, kColAccess, kColValue };

}  // namespace

// ---- Pages that fill themselves once ------------------------------------------

void CVelkInitOncePage::InitPage() {
  if (m_initialised) return;
  m_initialised = true;
  OnInitPage();
}

bool CVelkInitOncePage::OnSetActive() {
  InitPage();
  return CVelkPropertyPage::OnSetActive();
}

// ---- Page 2: variables ---------------------------------------------------------

CVelkDriverPropertiesDialogPage2::CVelkDriverPropertiesDialogPage2()
    : CVelkInitOncePage(kDialogId, QStringLiteral("Variables")) {
  m_tree = new QComboBox(this);
  m_list = new QTreeWidget(this);
  m_list->setRootIsDecorated(false);
  m_list->setItemsExpandable(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setColumnCount(5);
  m_list->header()->setStretchLastSection(false);
  m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Index"), QStringLiteral("Type"),
                           QStringLiteral("Access"), QStringLiteral("Value")});
  m_value = new QLineEdit(this);
  m_index = new CEditFormat(this);
  m_index->SetKeepWhileFocused(false);
  m_spinUp = new QToolButton(this);
  m_spinUp->setArrowType(Qt::UpArrow);
  m_spinDown = new QToolButton(this);
  m_spinDown->setArrowType(Qt::DownArrow);
  m_get = new QPushButton(QStringLiteral("Get"), this);
  m_set = new QPushButton(QStringLiteral("Set"), this);
  m_flash = new QPushButton(QStringLiteral("Flash Config"), this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Tree:"), this), 0, 0);
  layout->addWidget(m_tree, 0, 1, 1, 3);
  layout->addWidget(new QLabel(QStringLiteral("Variables:"), this), 1, 0, 1, 4);
  layout->addWidget(m_list, 2, 0, 1, 6);
  layout->addWidget(new QLabel(QStringLiteral("Value:"), this), 3, 0);
  layout->addWidget(m_value, 3, 1);
  layout->addWidget(new QLabel(QStringLiteral("Index:"), this), 3, 2);
  auto* index = new QHBoxLayout;
  index->setSpacing(0);
  index->addWidget(m_index);
  auto* arrows = new QVBoxLayout;
  arrows->setSpacing(0);
  arrows->addWidget(m_spinUp);
  arrows->addWidget(m_spinDown);
  index->addLayout(arrows);
  layout->addLayout(index, 3, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_get);
  buttons->addWidget(m_set);
  buttons->addStretch();
  buttons->addWidget(m_flash);
  layout->addLayout(buttons, 4, 0, 1, 6);
  layout->setRowStretch(2, 1);

  connect(m_tree, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling && IsInitialised()) LoadTree();
  });
  connect(m_list, &QTreeWidget::itemClicked, this, [this] { OnGet(); });
  connect(m_get, &QPushButton::clicked, this, [this] { OnGet(); });
  connect(m_set, &QPushButton::clicked, this, [this] { OnSet(); });
  connect(m_flash, &QPushButton::clicked, this, [this] { OnFlashConfig(); });
  // The up-down control's convention: up is a negative delta.
  connect(m_spinUp, &QToolButton::clicked, this, [this] { OnIndexSpin(-1); });
  connect(m_spinDown, &QToolButton::clicked, this, [this] { OnIndexSpin(1); });
}

QPushButton* CVelkDriverPropertiesDialogPage2::Button(int id) const {
  switch (id) {
    case kIdGet:
      return m_get;
    case kIdSet:
      return m_set;
    case kIdFlashConfig:
      return m_flash;
    default:
      return nullptr;
  }
}

void CVelkDriverPropertiesDialogPage2::OnInitPage() {
  CVelkDriverGeneric* driver = GetDriver();
  // A link that stays closed just lists nothing; an open one is kept.
  if (driver && !driver->IsConnected()) driver->Connect();
  m_filling = true;
  m_tree->clear();
  for (const auto& [text, tree] : travo::VariableTrees(driver ? driver->GetModelCode() : std::string()))
    m_tree->addItem(Q(text), tree);
  const int position = travo::AppSettings().GetSettingInt(kTreeSection, kTreeKey, 0);
  m_tree->setCurrentIndex(position >= 0 && position < m_tree->count() ? position : -1);
  m_filling = false;
  SizeColumns();
  LoadTree();
  m_index->SetMin(0);
  m_index->SetInt(0);
}

void CVelkDriverPropertiesDialogPage2::SizeColumns() {
  const std::array<int, 5> widths = travo::VariableColumnWidths(m_list->viewport()->width());
  for (int column = 0; column < 5; ++column) m_list->setColumnWidth(column, widths[static_cast<size_t>(column)]);
}

void CVelkDriverPropertiesDialogPage2::showEvent(QShowEvent* event) {
  // The list has its real width only once the page is laid out for showing.
  if (!m_columnsSized) {
    m_columnsSized = true;
    SizeColumns();
  }
  CVelkInitOncePage::showEvent(event);
}

int CVelkDriverPropertiesDialogPage2::CurrentTree() const {
  const QVariant data = m_tree->currentData();
  const int tree = data.isValid() ? data.toInt() : -1;
  return tree < 0 ? 0 : tree;
}

void CVelkDriverPropertiesDialogPage2::LoadTree() {
  const int tree = CurrentTree();
  travo::AppSettings().WriteSettingInt(kTreeSection, kTreeKey, tree);
  m_list->clear();
  m_value->setText(QStringLiteral("0"));
  m_table.clear();
  if (CVelkDriverGeneric* driver = GetDriver()) m_table = travo::ReadVariableTree(*driver, tree);
  FillList();
}

void CVelkDriverPropertiesDialogPage2::FillList() {
  m_list->clear();
  CVelkDriverGeneric* driver = GetDriver();
  const int tree = CurrentTree();
  QList<QTreeWidgetItem*> rows;
  for (size_t id = 0; id < m_table.size(); ++id) {
    const travo::VariableInfo& info = m_table[id];
    const std::string value =
        driver ? travo::ReadVariableText(*driver, tree, static_cast<int>(id), 0, info.type) : std::string();
    rows.append(
        new QTreeWidgetItem(QStringList{Q(info.name), QString::number(id), Q(travo::VariableTypeText(info.type)),
                                        Q(travo::VariableAccessText(info.attributes)), Q(value)}));
  }
  m_list->addTopLevelItems(rows);
}

int CVelkDriverPropertiesDialogPage2::SelectedId() const {
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item->isSelected()) continue;
    bool ok = false;
    const int id = item->text(kColIndex).toInt(&ok);
    return ok && id >= 0 && id < static_cast<int>(m_table.size()) ? id : -1;
  }
  return -1;
}

void CVelkDriverPropertiesDialogPage2::OnGet() {
  const int id = SelectedId();
  if (id < 0) return;
  const uint32_t type = m_table[static_cast<size_t>(id)].type;
  if (travo::IsArrayVariableType(type)) {
    m_index->setReadOnly(false);
  } else {
    m_index->setReadOnly(true);
    m_index->SetInt(0);
  }
  const int index = m_index->GetInt();
  CVelkDriverGeneric* driver = GetDriver();
  m_value->setText(driver ? Q(travo::ReadVariableText(*driver, CurrentTree(), id, index, type)) : QString());
}

void CVelkDriverPropertiesDialogPage2::OnSet() {
  const int id = SelectedId();
  if (id < 0) return;
  const uint32_t type = m_table[static_cast<size_t>(id)].type;
  // Only array variables take an element other than 0.
  const int index = travo::IsArrayVariableType(type) ? m_index->GetInt() : 0;
  if (CVelkDriverGeneric* driver = GetDriver())
    travo::WriteVariableText(*driver, CurrentTree(), id, index, type, m_value->text().toStdString());
  FillList();
  if (QTreeWidgetItem* row = m_list->topLevelItem(id)) row->setSelected(true);
}

void CVelkDriverPropertiesDialogPage2::OnFlashConfig() {
  CVelkDriverGeneric* driver = GetDriver();
  if (!driver) return;
  int result = 0;
  {
    CProgress progress(this);
    progress.Create(this);
    progress.SetText(kFlashProgressText);
    progress.SetPercent(50);
    result = driver->WriteConfigToFlash(0, 0);
    progress.close();
  }
  // The error box raises the open message-box count while it is up.
  if (result != 0) VelkErrorMessageBox(kFlashFailedTitle, result);
}

void CVelkDriverPropertiesDialogPage2::OnIndexSpin(int delta) {
  m_index->OnSpinDeltaPos(delta);
  OnGet();
}

// ---- Page 5: instrument identity -----------------------------------------------

CVelkDriverPropertiesDialogPage5::CVelkDriverPropertiesDialogPage5()
    : CVelkInitOncePage(kDialogId, QStringLiteral("Instrument Info")) {
  m_edit = new QPlainTextEdit(this);
  m_edit->setReadOnly(true);
  m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A tab stop every 80 dialog units (a dialog unit is a quarter of the
  // average character width).
  m_edit->setTabStopDistance(20.0 * QFontMetrics(m_edit->font()).averageCharWidth());
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Instrument Info:"), this));
  layout->addWidget(m_edit, 1);
}

void CVelkDriverPropertiesDialogPage5::OnInitPage() {
  CVelkDriverGeneric* driver = GetDriver();
  if (!driver) return;
  m_text = travo::BuildInstrumentInfoText(travo::ReadInstrumentIdentity(*driver));
  QString shown = Q(m_text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  m_edit->setPlainText(shown);
}

// ---- Page 7: user calibration ----------------------------------------------------

CVelkDriverPropertiesDialogPage7::CVelkDriverPropertiesDialogPage7()
    : CVelkInitOncePage(kDialogId, QStringLiteral("Calibration")) {
  m_combo = new QComboBox(this);
  m_browse = new QPushButton(QStringLiteral("..."), this);
  m_clear = new QPushButton(QStringLiteral("Clear"), this);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Calibration File:"), this), 0, 0, 1, 3);
  layout->addWidget(m_combo, 1, 0);
  layout->addWidget(m_browse, 1, 1);
  layout->addWidget(m_clear, 1, 2);
  layout->setColumnStretch(0, 1);
  layout->setRowStretch(2, 1);
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling && IsInitialised()) SetModified(true);
  });
  connect(m_clear, &QPushButton::clicked, this, [this] { OnClear(); });
}

QPushButton* CVelkDriverPropertiesDialogPage7::Button(int id) const {
  return id == kIdBrowse ? m_browse : id == kIdClear ? m_clear : nullptr;
}

CVelkDriverPolarimeter* CVelkDriverPropertiesDialogPage7::Polarimeter() const {
  return DynamicDowncast<CVelkDriverPolarimeter>(GetDriver());
}

void CVelkDriverPropertiesDialogPage7::ReadList() {
  m_items = travo::ReadCalibrationList(travo::AppDevices().GetCommonDataFolder());
  m_filling = true;
  m_combo->clear();
  for (const travo::CalibrationItem& item : m_items) m_combo->addItem(Q(item.text));
  m_filling = false;
}

void CVelkDriverPropertiesDialogPage7::OnInitPage() {
  ReadList();
  CVelkDriverPolarimeter* driver = Polarimeter();
  if (!driver) return;
  int selection = 0;
  if (driver->IsUserCalActive()) {
    const std::string path = driver->GetUserCalFile();
    selection = travo::FindCalibrationItem(m_items, path);
    if (selection < 0) {
      // A file from elsewhere is offered as the last item.
      m_items.push_back(travo::ReadCalibrationItem(path));
      m_filling = true;
      m_combo->addItem(Q(m_items.back().text));
      m_filling = false;
      selection = static_cast<int>(m_items.size()) - 1;
    }
  }
  m_filling = true;
  m_combo->setCurrentIndex(selection);
  m_filling = false;
}

void CVelkDriverPropertiesDialogPage7::LoadSelected() {
  CVelkDriverPolarimeter* driver = Polarimeter();
  const int selection = m_combo->currentIndex();
  if (!driver || selection < 0 || selection >= static_cast<int>(m_items.size())) return;
  driver->LoadUserCalibration(m_items[static_cast<size_t>(selection)].path.c_str());
}

void CVelkDriverPropertiesDialogPage7::OnOK() {
  LoadSelected();
  CVelkInitOncePage::OnOK();
}

void CVelkDriverPropertiesDialogPage7::OnClear() {
  const int selection = m_combo->currentIndex();
  if (!Polarimeter() || selection < 1 || selection >= static_cast<int>(m_items.size())) return;
  std::remove(m_items[static_cast<size_t>(selection)].path.c_str());
  ReadList();
  m_filling = true;
  m_combo->setCurrentIndex(travo::CalibrationReselectIndex(selection, m_combo->count()));
  m_filling = false;
  LoadSelected();
}

// ---- Page 8: analog output -------------------------------------------------------

CVelkDriverPropertiesDialogPage8::CVelkDriverPropertiesDialogPage8()
    : CVelkInitOncePage(kDialogId, QStringLiteral("Analog Output")) {
  auto* layout = new QGridLayout(this);
  for (int port = 0; port < 4; ++port) {
    m_ports[static_cast<size_t>(port)] = new QLineEdit(this);
    m_ports[static_cast<size_t>(port)]->setReadOnly(true);
    layout->addWidget(new QLabel(QStringLiteral("Analog Port %1:").arg(port + 1), this), port, 0);
    layout->addWidget(m_ports[static_cast<size_t>(port)], port, 1);
  }
  m_combo = new QComboBox(this);
  m_test = new QPushButton(QStringLiteral("Test Analog Ports"), this);
  layout->addWidget(new QLabel(QStringLiteral("Analog Output Mode:"), this), 4, 0);
  layout->addWidget(m_combo, 4, 1);
  layout->addWidget(m_test, 5, 1);
  // The picture of the four ports the names above refer to.
  m_picture = new QLabel(this);
  travo::SetControlId(m_picture, kIdPicture);
  m_picture->setPixmap(QPixmap(QStringLiteral(":/bitmaps/%1").arg(kPictureBitmap)));
  layout->addWidget(m_picture, 6, 0, 1, 2, Qt::AlignHCenter);
  layout->setRowStretch(7, 1);
  connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { OnModeChosen(); });
  connect(m_combo, &QComboBox::activated, this, [this] { OnModeChosen(); });
  connect(m_test, &QPushButton::clicked, this, [this] { OnTestAnalogPorts(); });
}

CVelkDriverPolarimeter* CVelkDriverPropertiesDialogPage8::Polarimeter() const {
  return DynamicDowncast<CVelkDriverPolarimeter>(GetDriver());
}

void CVelkDriverPropertiesDialogPage8::OnInitPage() {
  m_filling = true;
  m_combo->clear();
  for (const std::string& text : travo::AnalogOutputModeTexts()) m_combo->addItem(Q(text));
  if (CVelkDriverPolarimeter* driver = Polarimeter()) {
    const int mode = driver->GetAnalogOutMode();
    m_combo->setCurrentIndex(mode >= 0 && mode < m_combo->count() ? mode : -1);
  }
  m_filling = false;
  ShowPortNames();
}

void CVelkDriverPropertiesDialogPage8::ShowPortNames() {
  const std::array<std::string, 4> names = travo::AnalogPortNames(m_combo->currentIndex());
  for (size_t port = 0; port < 4; ++port) m_ports[port]->setText(Q(names[port]));
}

void CVelkDriverPropertiesDialogPage8::OnModeChosen() {
  if (m_filling || !IsInitialised()) return;
  ShowPortNames();
  SetModified(true);
}

void CVelkDriverPropertiesDialogPage8::OnOK() {
  const int mode = m_combo->currentIndex();
  // Without a mode chosen there is nothing to put out.
  if (CVelkDriverPolarimeter* driver = Polarimeter(); driver && mode >= 0) driver->SetAnalogOutMode(mode);
  CVelkInitOncePage::OnOK();
}

void CVelkDriverPropertiesDialogPage8::OnTestAnalogPorts() {
  CTroubleshootDialogAnalog dialog;
  dialog.m_pDriver = GetDriver();
  dialog.exec();
}

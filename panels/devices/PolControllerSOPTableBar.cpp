#include "PolControllerSOPTableBar.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>

#include "BarControls.h"
#include "DevicePolControllerGeneric.h"
#include "FormattedEdits.h"
#include "MeasurementTable.h"
#include "PolControllerTableLogic.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNCREATE(CPolControllerSOPTableBar, CDeviceBarBase)

namespace {

using travo::PlaceControl;

QPushButton* Button(QWidget* parent, unsigned id, const char* text, const QRect& geometry) {
  return PlaceControl(new QPushButton(QString::fromUtf8(text), parent), id, geometry);
}

QCheckBox* Check(QWidget* parent, unsigned id, const char* text, const QRect& geometry) {
  return PlaceControl(new QCheckBox(QString::fromUtf8(text), parent), id, geometry);
}

CEditFormat* Edit(QWidget* parent, unsigned id, const char* format, const QRect& geometry) {
  return PlaceControl(new CEditFormat(format, parent), id, geometry);
}

// The table widget as the data layer's report list.
class TableWidgetList : public IReportListControl {
 public:
  explicit TableWidgetList(QTableWidget& table) : m_table(table) {}
  void DeleteAllItems() override { m_table.setRowCount(0); }
  bool DeleteColumn(int column) override {
    if (column < 0 || column >= m_table.columnCount()) return false;
    m_table.removeColumn(column);
    return true;
  }
  int GetColumnCount() const override { return m_table.columnCount(); }
  int InsertColumn(int column, const std::string& heading, int width) override {
    m_table.insertColumn(column);
    auto* header = new QTableWidgetItem(travo::ToQString(heading));
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table.setHorizontalHeaderItem(column, header);
    m_table.setColumnWidth(column, width);
    return column;
  }
  int InsertItem(int row, const std::string& text) override {
    m_table.insertRow(row);
    SetItemText(row, 0, text);
    return row;
  }
  void SetItemText(int row, int column, const std::string& text) override {
    auto* item = new QTableWidgetItem(travo::ToQString(text));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    m_table.setItem(row, column, item);
  }
  int GetClientWidth() const override { return m_table.viewport()->width(); }

 private:
  QTableWidget& m_table;
};

void Broadcast(uint32_t event, std::intptr_t argument = 0) {
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, event, argument);
}

// The stabilizer's wavelength: the controller's, in the lasers' range.
constexpr travo::bar::Binding kBindings[] = {
    {&travo::setting::kWavelength, CPolControllerSOPTableBar::kIdWavelength, "Wavelength", travo::bar::Field::kNumber,
     travo::bar::kLaserWavelengths},
};

}  // namespace

std::span<const travo::bar::Binding> CPolControllerSOPTableBar::Bindings() { return kBindings; }

void CPolControllerSOPTableBar::SetOwnerDevice(CDevicePolControllerGeneric* device) {
  m_pDevice = device;
  if (GetDevice() != device) SetDevice(device);
}

CPolControllerSOPTableBar::CPolControllerSOPTableBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  // The controller's bars dock left or right, starting at the right.
  m_nDockingSides = kAlignLeft | kAlignRight;
  m_nInitialDockBar = 0xE81D;
  resize(470, 400);

  m_pList = PlaceControl(new QTableWidget(this), kIdList, QRect(6, 6, 250, 350));
  m_pImport = Button(this, kIdImport, "Import", QRect(264, 6, 96, 24));
  m_pExport = Button(this, kIdExport, "Export", QRect(366, 6, 96, 24));
  m_pPrevious = Button(this, kIdPrevious, "<", QRect(264, 34, 96, 24));
  m_pNext = Button(this, kIdNext, ">", QRect(366, 34, 96, 24));
  m_pShowTargets = Check(this, kIdShowTargets, "Show Target SOPs", QRect(264, 64, 198, 20));
  m_pShowControl = Check(this, kIdShowControl, "Show Ctrl SOPs", QRect(264, 86, 198, 20));
  m_pAutoCycle = Check(this, kIdAutoCycle, "Auto Cycle (s):", QRect(264, 110, 120, 20));
  m_pCycleInterval = Edit(this, kIdCycleInterval, "%.2f", QRect(388, 108, 74, 22));
  m_pSetAndForget = Check(this, kIdSetAndForget, "Set-And-Forget", QRect(264, 134, 198, 20));
  PlaceControl(new QLabel(QStringLiteral("Wavelength (nm):"), this), kIdWavelengthLabel, QRect(264, 160, 120, 20));
  m_pWavelength = Edit(this, kIdWavelength, "%.3f", QRect(388, 158, 74, 22));
  PlaceControl(new QLabel(QStringLiteral("Rep. Rate (kHz):"), this), kIdRateLabel, QRect(264, 186, 120, 20));
  m_pRate = Edit(this, kIdRate, "%.3f", QRect(388, 184, 74, 22));
  m_pRate->SetMax(travo::kStabilizerRateLimitKHz);
  PlaceControl(new QLabel(QStringLiteral("Criterion:"), this), kIdCriterionLabel, QRect(264, 212, 120, 20));
  m_pCriterion = PlaceControl(new CEditFormat(this), kIdCriterion, QRect(388, 210, 74, 22));
  m_pCriterion->setReadOnly(true);
  m_pSettings = Button(this, kIdSettings, "Settings", QRect(264, 240, 96, 24));
  m_pStabilize = Check(this, kIdStabilize, "Stabilize", QRect(366, 242, 96, 20));
  m_pTrace = Button(this, kIdTrace, "Trace", QRect(264, 268, 96, 24));
  m_pOrthogonal = Button(this, kIdOrthogonal, "Orth. SOP", QRect(366, 268, 96, 24));
  m_pWaveplates = Check(this, kIdWaveplates, "WP", QRect(264, 298, 96, 20));
  // Three frames without text.
  for (unsigned id : {unsigned(kIdSpare1), unsigned(kIdSpare2), unsigned(kIdSpare3)})
    PlaceControl(new QLabel(this), id, QRect(366, 298, 0, 0));
  AddStandardButtons(kButtonApply | kButtonExit);

  for (unsigned id : {unsigned(kIdApply), unsigned(kIdImport), unsigned(kIdExport), unsigned(kIdPrevious),
                      unsigned(kIdNext), unsigned(kIdSettings), unsigned(kIdTrace), unsigned(kIdOrthogonal)})
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdApply, [this] {
    if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  });
  MapCommand(kIdImport, [this] { OnImport(); });
  MapCommand(kIdExport, [this] { OnExport(); });
  MapCommand(kIdPrevious, [this] { OnPrevious(); });
  MapCommand(kIdNext, [this] { OnNext(); });
  MapCommand(kIdShowTargets, [this] { OnShowTargets(); });
  MapCommand(kIdShowControl, [this] { OnShowControl(); });
  MapCommand(kIdAutoCycle, [this] { OnAutoCycle(); });
  MapNotification(kIdCycleInterval, kEditKillFocus, [this] { OnAutoCycle(); });
  MapCommand(kIdSetAndForget, [this] { OnSetAndForget(); });
  MapNotification(kIdWavelength, kEditKillFocus, [this] { OnWavelengthKillFocus(); });
  MapCommand(kIdSettings, [this] { OnSettings(); });
  MapCommand(kIdStabilize, [this] { OnStabilize(); });
  MapCommand(kIdTrace, [this] { OnTrace(); });
  MapNotification(kIdRate, kEditKillFocus, [this] { OnRateKillFocus(); });
  MapCommand(kIdOrthogonal, [this] { OnOrthogonalSOP(); });
  MapCommand(kIdWaveplates, [this] { OnWaveplates(); });
  Bind(kBindings);
  // A click on a row (not on the empty space below the rows).
  connect(m_pList, &QTableWidget::cellClicked, this, [this](int, int) { SelectTableEntry(); });
}

CPolControllerSOPTableBar::~CPolControllerSOPTableBar() = default;

bool CPolControllerSOPTableBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  EnableToolTips(true);
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pList->verticalHeader()->setVisible(false);
  m_pList->setMouseTracking(true);
  AddControlByMode(m_pList, ModeStretch, ModeStretch);
  for (QObject* child : children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (!control || control == m_pList || travo::ControlId(control) <= 0) continue;
    // The standard buttons are laid out by the base.
    if (travo::ControlId(control) >= static_cast<int>(kIdExit) &&
        travo::ControlId(control) <= static_cast<int>(kIdDataLog))
      continue;
    AddControlByMode(control, ModeMoveFar, ModeMoveFar);
  }
  return true;
}

bool CPolControllerSOPTableBar::Waveplates() const { return m_pWaveplates->isChecked(); }

// ---- The list.

void CPolControllerSOPTableBar::FillList(bool waveplates) {
  m_bListShowsWaveplates = waveplates;
  if (!m_pDevice) return;
  CMeasurementTable& table = waveplates ? m_pDevice->GetChannelTable() : m_pDevice->GetSOPTable();
  TableWidgetList list(*m_pList);
  // A table without columns leaves the list empty rather than showing the
  // other table's rows under it.
  if (table.FillListControl(list) != 0) {
    m_pList->setRowCount(0);
    m_pList->setColumnCount(0);
  }
}

void CPolControllerSOPTableBar::SelectListRow(int row) {
  QItemSelectionModel* selection = m_pList->selectionModel();
  if (row < 0 || row >= m_pList->rowCount() || m_pList->columnCount() == 0) {
    selection->clearSelection();
    return;
  }
  // Selected, but the keyboard focus stays where it is.
  selection->select(m_pList->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- Notifications.

void CPolControllerSOPTableBar::UpdateFromDevice(int, int hint, int third) {
  if (!m_pDevice) return;
  if (travo::SOPTableBarTakesPartA(hint, third)) UpdatePartA();
  if (travo::SOPTableBarTakesPartB(hint, third)) UpdatePartB();
}

void CPolControllerSOPTableBar::UpdatePartA() {
  CDevicePolControllerGeneric& device = *m_pDevice;
  m_pShowTargets->setChecked(device.GetHighlightTargets() != 0);
  m_pShowControl->setChecked(device.GetShowReachedSOPs() != 0);
  m_pAutoCycle->setChecked(device.GetStepping() != 0);
  ShowField(m_pCycleInterval, travo::CycleIntervalSeconds(device.GetStepInterval()));
  m_pSetAndForget->setChecked(device.GetSetAndForget() != 0);
  m_pStabilize->setChecked(device.GetStabilize(0) != 0);

  const int row = device.GetSOPTableIndex();
  if (row != m_nLastShownRow) {
    SelectListRow(row);
    m_nLastShownRow = row;
  }

  int index = 0;
  std::vector<std::string> names;
  travo::StabilizeCriterion(device, index, names);
  m_pCriterion->SetText(travo::CriterionText(index, names));

  const travo::SOPTableBarRules rules =
      travo::SOPTableBarRulesFor(travo::CanStabilizeSOP(device), travo::CanStabilizeDOP(device), index);
  m_pList->setEnabled(rules.tableMode);
  for (QWidget* control :
       {static_cast<QWidget*>(m_pImport), static_cast<QWidget*>(m_pExport), static_cast<QWidget*>(m_pPrevious),
        static_cast<QWidget*>(m_pNext), static_cast<QWidget*>(m_pOrthogonal)})
    control->setVisible(rules.tableMode);
  for (QWidget* control : {static_cast<QWidget*>(m_pShowTargets), static_cast<QWidget*>(m_pShowControl),
                           static_cast<QWidget*>(m_pAutoCycle), static_cast<QWidget*>(m_pCycleInterval),
                           static_cast<QWidget*>(m_pSetAndForget)})
    control->setEnabled(rules.tableMode);
  m_pWavelength->setEnabled(rules.wavelengthEnabled);
  m_pRate->setEnabled(rules.sopControls);
  m_pTrace->setVisible(rules.sopControls);

  ShowBound();
  ShowField(m_pRate, device.GetRepetitionRateKHz());
}

void CPolControllerSOPTableBar::UpdatePartB() {
  CDevicePolControllerGeneric& device = *m_pDevice;
  if (Waveplates()) {
    FillList(true);
    SelectListRow(device.GetSOPTableIndex());
  } else {
    int row = device.GetSOPTableIndex();
    if (row != m_nLastShownRow || m_bListShowsWaveplates) {
      FillList(false);
      if (row >= 0) {
        SelectListRow(row);
      } else if (row != -1) {
        row = -1;
        device.SetSOPTableIndex(row);
      }
    }
    m_nLastShownRow = row;
  }
  m_pStabilize->setChecked(device.GetStabilize(0) != 0);
}

void CPolControllerSOPTableBar::RefreshFromDevice() {
  UpdateFromDevice(0, 0, 0);
  if (m_pDevice) {
    m_pDevice->StopController();
    FillList(false);
    m_pDevice->SetSOPTableIndex(-1);
    travo::PrepareSOPTables(*m_pDevice);
    m_pDevice->UpdateSOPMarkers();
    m_pDevice->GetStabilize(1);
  }
  m_pWaveplates->setChecked(false);
  m_nLastShownRow = -1;
  // Others learn of the new settings; the device cannot tell this bar from
  // another object, so the bar takes the change itself.
  Broadcast(travo::kDeviceEventUpdated, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  UpdateFromDevice(0, 4, 0);
}

// ---- Choosing rows.

void CPolControllerSOPTableBar::SelectTableEntry() {
  if (!m_pDevice) return;
  const QModelIndexList rows = m_pList->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  int first = rows.front().row();
  for (const QModelIndex& index : rows)
    if (index.row() < first) first = index.row();
  travo::ChooseTableRow(*m_pDevice, first, Waveplates());
}

void CPolControllerSOPTableBar::Step(int direction) {
  if (!m_pDevice) return;
  const int row = travo::StepTableRow(m_pDevice->GetSOPTableIndex(), m_pDevice->GetSOPTableRowCount(), direction);
  if (row < 0) return;
  SelectListRow(row);
  SelectTableEntry();
}

void CPolControllerSOPTableBar::OnPrevious() { Step(-1); }

void CPolControllerSOPTableBar::OnNext() { Step(1); }

// ---- The other controls.

void CPolControllerSOPTableBar::OnImport() {
  if (!m_pDevice) return;
  m_pDevice->LoadSOPTable(std::string());
  RefreshFromDevice();
}

void CPolControllerSOPTableBar::OnExport() {
  if (m_pDevice) m_pDevice->GetSOPTable().ExportDialog(m_pDevice);
}

void CPolControllerSOPTableBar::OnShowTargets() {
  if (!m_pDevice) return;
  m_pDevice->SetHighlightTargets(m_pShowTargets->isChecked() ? 1 : 0);
  Broadcast(travo::kDeviceEventNewMeasurement);
}

void CPolControllerSOPTableBar::OnShowControl() {
  if (!m_pDevice) return;
  m_pDevice->SetShowReachedSOPs(m_pShowControl->isChecked() ? 1 : 0);
  Broadcast(travo::kDeviceEventNewMeasurement);
}

void CPolControllerSOPTableBar::OnAutoCycle() {
  if (!m_pDevice) return;
  travo::SetUpAutoCycle(*m_pDevice, m_pAutoCycle->isChecked(), m_pCycleInterval->GetDouble(), Waveplates());
  // Shown as the device keeps it: the text written is no typing left over
  // that would hold off the next change behind the bar.
  ShowField(m_pCycleInterval, travo::CycleIntervalSeconds(m_pDevice->GetStepInterval()));
}

void CPolControllerSOPTableBar::OnSetAndForget() {
  if (!m_pDevice) return;
  const int on = m_pSetAndForget->isChecked() ? 1 : 0;
  m_pDevice->SetSetAndForget(on);
  m_pDevice->SetStabilize(on);
  Broadcast(travo::kDeviceEventNewMeasurement);
  Broadcast(travo::kDeviceEventUpdated);
}

void CPolControllerSOPTableBar::OnWavelengthKillFocus() {
  if (m_pDevice) WriteBoundControl(kIdWavelength);
}

void CPolControllerSOPTableBar::OnSettings() {
  if (!m_pDevice) return;
  m_pDevice->ShowControllerProperties();
  Broadcast(travo::kDeviceEventUpdated);
}

void CPolControllerSOPTableBar::OnStabilize() {
  if (!m_pDevice) return;
  m_pDevice->SetStabilize(m_pStabilize->isChecked() ? 1 : 0);
  Broadcast(travo::kDeviceEventUpdated);
}

void CPolControllerSOPTableBar::OnTrace() {
  if (!m_pDevice) return;
  m_pDevice->AdjustSequence();
  Broadcast(travo::kDeviceEventUpdated);
}

void CPolControllerSOPTableBar::OnRateKillFocus() {
  if (!m_pDevice) return;
  const float kHz = m_pRate->GetFloat();
  m_pDevice->SetRepetitionRateKHz(kHz);
  // The time base stays as it is.
  m_pDevice->SetSequenceRate(kHz, -1);
  ShowField(m_pRate, m_pDevice->GetRepetitionRateKHz());
}

void CPolControllerSOPTableBar::OnOrthogonalSOP() {
  if (m_pDevice) travo::ApplyOrthogonalSOP(*m_pDevice);
}

void CPolControllerSOPTableBar::OnWaveplates() { Broadcast(travo::kDeviceEventNewMeasurement); }

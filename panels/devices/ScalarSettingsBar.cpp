/*
 * Lays out the bar, maps its controls to handlers and carries values between the fields and the
 * attached meter. Wavelength and averaging go through the binding table, so ShowBound and
 * WriteBound serve them, while range, unit and automatic ranging call the driver directly. Values
 * come in by two separate paths: UpdateFromDevice for settings and ShowReading for the measured
 * power. Both look the driver up anew on each call, so a meter attached or detached in between
 * needs no extra bookkeeping here. OnInitDialog has to come before settings events, because
 * UpdateFromDevice ignores them until the bar is initialised.
 */
#include "ScalarSettingsBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>

#include "BarControls.h"
#include "Clock.h"
#include "DeviceScalarMeter.h"
#include "DriverScalarGeneric.h"
#include "FormattedEdits.h"
#include "PanelBars.h"
#include "QtText.h"
#include "ScalarBarLogic.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"

// Adds run-time type information but no creation by class name; the factory registered in
// RegisterScalarSettingsBar makes the bar instead.
IMPLEMENT_DYNAMIC(CScalarSettingsBar, CDeviceBarBase)

namespace {

using travo::PlaceControl;

QLabel* Label(QWidget* parent, unsigned id, const char* text, const QRect& geometry) {
  return PlaceControl(new QLabel(QString::fromLatin1(text), parent), id, geometry);
}

CEditFormat* Edit(QWidget* parent, unsigned id, const QRect& geometry) {
  return PlaceControl(new CEditFormat("%.3f", parent), id, geometry);
}

using travo::bar::Binding;
using travo::bar::Field;
namespace setting = travo::setting;

// The fields take what the meter takes (its driver's limits).
constexpr Binding kBindings[] = {
    {&setting::kWavelength,
     CScalarSettingsBar::kIdWavelength,
     "Wavelength",
     Field::kNumber,
     {CDriverScalarGeneric::kMinWavelength, CDriverScalarGeneric::kMaxWavelength}},
    {&setting::kAveraging,
     CScalarSettingsBar::kIdAveraging,
     "Averaging",
     Field::kNumber,
     {CDriverScalarGeneric::kMinAveragingMs, CDriverScalarGeneric::kMaxAveragingMs}},
};

}  // namespace

std::span<const Binding> CScalarSettingsBar::Bindings() { return kBindings; }

CScalarSettingsBar::CScalarSettingsBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  // The three boxes stand 6 pixels apart and from the sides: 6 to 206, 212 to 412 and 418 to 620,
  // which gives the width of 626. They end at y = 124, which leaves 36 pixels below them.
  resize(626, 160);
  // The group boxes first, so that the controls drawn inside them lie above
  // them; every control stays a direct child of the bar, where its
  // notifications are routed.
  auto* measurementBox =
      PlaceControl(new QGroupBox(QStringLiteral("Measurement"), this), kIdMeasurementBox, QRect(6, 4, 200, 120));
  auto* settingsBox =
      PlaceControl(new QGroupBox(QStringLiteral("Settings"), this), kIdSettingsBox, QRect(212, 4, 200, 120));
  auto* rangingBox =
      PlaceControl(new QGroupBox(QStringLiteral("Ranging"), this), kIdRangingBox, QRect(418, 4, 202, 120));

  m_realTime = PlaceControl(new QCheckBox(QStringLiteral("RealTime"), this), kIdRealTime, QRect(14, 22, 110, 20));
  m_valueLabel = Label(this, kIdValueLabel, "Value:", QRect(14, 48, 82, 20));
  m_value = Edit(this, kIdValue, QRect(98, 46, 100, 22));
  m_graph = PlaceControl(new QProgressBar(this), kIdGraph, QRect(14, 78, 184, 16));

  auto* wavelengthLabel = Label(this, kIdWavelengthLabel, "Wavelength (nm):", QRect(220, 24, 110, 20));
  m_wavelength = Edit(this, kIdWavelength, QRect(332, 22, 74, 22));
  auto* averagingLabel = Label(this, kIdAveragingLabel, "Averaging (ms):", QRect(220, 50, 110, 20));
  m_averaging = Edit(this, kIdAveraging, QRect(332, 48, 74, 22));
  auto* minMaxLabel = Label(this, kIdMinMaxModeLabel, "MinMaxMode:", QRect(220, 76, 110, 20));
  m_minMaxMode = PlaceControl(new QComboBox(this), kIdMinMaxMode, QRect(332, 74, 74, 22));

  m_autoRanging =
      PlaceControl(new QCheckBox(QStringLiteral("AutoRanging"), this), kIdAutoRanging, QRect(426, 22, 110, 20));
  auto* unitLabel = Label(this, kIdUnitLabel, "Unit:", QRect(426, 48, 100, 20));
  m_unit = PlaceControl(new QComboBox(this), kIdUnit, QRect(530, 46, 82, 22));
  auto* rangeLabel = Label(this, kIdRangeLabel, "Range (dBm):", QRect(426, 74, 100, 20));
  m_range = Edit(this, kIdRange, QRect(530, 72, 82, 22));
  auto* referenceLabel = Label(this, kIdReferenceLabel, "Reference:", QRect(426, 100, 100, 20));
  m_reference = Edit(this, kIdReference, QRect(530, 98, 82, 22));

  // The groups hold the labels and the box as well as the inputs, so that showing or hiding a
  // group leaves no stray caption behind.
  m_settingsGroup = {settingsBox,     m_wavelength,   m_averaging, m_minMaxMode,
                     wavelengthLabel, averagingLabel, minMaxLabel};
  m_rangingGroup = {rangingBox, m_autoRanging, m_unit, m_range, m_reference, unitLabel, rangeLabel, referenceLabel};
  (void)measurementBox;
  // Has to follow the creation of the edits, since the table names its controls by the ids given
  // to them above.
  Bind(kBindings);

  AddStandardButtons(kButtonApply | kButtonExit);

  // The RealTime box has no handler: ShowReading looks at its state on every call. MinMaxMode and
  // Reference have none either, and both stay disabled.
  MapCommand(kIdApply, [this] { OnApply(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapNotification(kIdWavelength, kEditKillFocus, [this] { OnWavelengthKillFocus(); });
  MapNotification(kIdAveraging, kEditKillFocus, [this] { OnAveragingKillFocus(); });
  MapNotification(kIdRange, kEditKillFocus, [this] { OnRangeKillFocus(); });
  MapCommand(kIdAutoRanging, [this] { OnAutoRanging(); });
  MapNotification(kIdUnit, kSelChange, [this] { OnUnitChange(); });
}

CScalarSettingsBar::~CScalarSettingsBar() = default;

bool CScalarSettingsBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_realTime->setChecked(false);
  m_value->setReadOnly(true);
  // A display, not an input: the reading is shown even while the field has
  // the focus.
  m_value->SetKeepWhileFocused(false);
  // The same 0..100 scale as ScalarGraphPosition, so a position goes in without conversion: -40
  // dBm lies 50 dB above the floor of -90 and shows as 50.
  m_graph->setRange(0, 100);
  m_graph->setValue(0);
  m_graph->setTextVisible(false);
  m_wavelength->SetDouble(1550.0);
  m_wavelength->setEnabled(true);
  m_averaging->SetDouble(0.1);
  m_averaging->setEnabled(true);
  m_minMaxMode->clear();
  m_minMaxMode->addItem(QStringLiteral("Off"), 0);
  m_minMaxMode->setCurrentIndex(0);
  m_minMaxMode->setEnabled(false);
  m_autoRanging->setChecked(true);
  m_unit->clear();
  // The order of these two items matters: OnUnitChange hands the index itself to the driver, and
  // ShowReading compares it with kScalarUnitMilliwatt.
  m_unit->addItem(QStringLiteral("dBm"), 0);
  m_unit->addItem(QStringLiteral("mW"), 1);
  m_unit->setCurrentIndex(travo::kScalarUnitDbm);
  m_unit->setEnabled(true);
  m_range->SetDouble(0.0);
  // Locked because AutoRanging starts ticked; OnAutoRanging keeps the two opposite from then on.
  m_range->setEnabled(false);
  m_reference->SetDouble(0.0);
  m_reference->setEnabled(false);
  m_settingsGroup.Show(true);
  m_rangingGroup.Show(true);
  // Needs the unit combo filled and selected, as the label is built from its current text; here it
  // becomes "Value (dBm):".
  ShowValueLabel();
  return true;
}

CDeviceScalarMeter* CScalarSettingsBar::GetScalarDevice() const {
  return DynamicDowncast<CDeviceScalarMeter>(GetDevice());
}

// Null stands for no meter as well as for a meter without a driver, so callers need a single test.
CDriverScalarGeneric* CScalarSettingsBar::GetScalarDriver() const {
  CDeviceScalarMeter* meter = GetScalarDevice();
  return meter ? meter->GetScalarDriver() : nullptr;
}

void CScalarSettingsBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventUpdated || !IsInitialised()) return;
  CDriverScalarGeneric* driver = GetScalarDriver();
  // Until the driver's settings are valid the fields keep their present contents. Unit and
  // AutoRanging are not refreshed by this method at all.
  if (!driver || !driver->AreSettingsValid()) return;
  // A field being edited keeps what the user typed (CEditFormat,
  // ShowBound).
  ShowBound();
  ShowField(m_range, driver->Range());
}

void CScalarSettingsBar::RefreshFromDevice() { UpdateFromDevice(0, 4, 0); }

void CScalarSettingsBar::ShowReading() {
  // A bar with RealTime off leaves before it touches the shared throttle, so it never uses up the
  // turn of another bar.
  if (!m_realTime->isChecked()) return;
  travo::ScalarReadingThrottle& throttle = travo::SharedScalarReadingThrottle();
  // The interval must be exceeded: after a stamp at tick 1000, tick 1100 is still too early and
  // 1101 is due.
  if (!throttle.IsDue(travo::Clock().GetTickCount())) return;
  CDriverScalarGeneric* driver = GetScalarDriver();
  if (!driver) return;
  double value = 0.0;
  // Zero means success. A failed reading is still stamped below, so a failing meter is not asked
  // again on every tick.
  if (driver->GetPower(value) == 0) {
    const travo::ScalarReadingDisplay shown =
        travo::ShowScalarReading(value, m_unit->currentIndex() == travo::kScalarUnitMilliwatt);
    // In mW a reading of 0.001 W shows "1.000"; that is 0 dBm, so the graph goes to 90.
    m_value->SetText(shown.text);
    if (shown.graphPosition) m_graph->setValue(*shown.graphPosition);
  }
  // Stamped after the reading: a slow meter does not make the next bar read
  // at once.
  throttle.Stamp(travo::Clock().GetTickCount());
}

void CScalarSettingsBar::OnApply() {
  // Taking the focus away applies the field being edited through its
  // focus-loss handler. In a window that is not active no focus event
  // comes, so the handler runs here.
  QWidget* editing = focusWidget();
  // Has to be recorded before setFocus below moves the focus away from the field.
  const bool eventWillCome = editing && editing->hasFocus();
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus(Qt::OtherFocusReason);
  // Runs the handler by hand only if the focus really moved and no event reports it; otherwise the
  // value would be sent twice, or sent for a field still being edited.
  if (editing && !eventWillCome && focusWidget() != editing) {
    if (editing == m_wavelength)
      OnWavelengthKillFocus();
    else if (editing == m_averaging)
      OnAveragingKillFocus();
    else if (editing == m_range)
      OnRangeKillFocus();
  }
  // Picks up changed bound fields beyond the one that had the focus. The range is not among them
  // and reaches the driver through OnRangeKillFocus alone.
  if (GetScalarDevice()) WriteBound();
  m_range->GetDouble();
}

void CScalarSettingsBar::OnWavelengthKillFocus() {
  if (GetScalarDevice()) WriteBoundControl(kIdWavelength);
}

void CScalarSettingsBar::OnAveragingKillFocus() {
  if (GetScalarDevice()) WriteBoundControl(kIdAveraging);
}

std::string CScalarSettingsBar::KeptReason(const Binding&, const std::string& kept, const std::string& sent) {
  return "the meter keeps " + kept + " for " + sent;
}

void CScalarSettingsBar::OnRangeKillFocus() {
  CDriverScalarGeneric* driver = GetScalarDriver();
  if (!driver) return;
  driver->SetRange(m_range->GetDouble());
  // Shown as the meter keeps it: the text written is no typing left over
  // that would hold off the meter's next change.
  ShowField(m_range, driver->Range());
}

void CScalarSettingsBar::OnAutoRanging() {
  const bool on = m_autoRanging->isChecked();
  if (CDriverScalarGeneric* driver = GetScalarDriver()) driver->SetAutoRange(on ? 1 : 0);
  // Done with or without a driver, so the range field follows the box even on a bar that has no
  // meter.
  m_range->setEnabled(!on);
}

void CScalarSettingsBar::OnUnitChange() {
  const int unit = m_unit->currentIndex();
  // A combo without a selection, as after clear(), reports -1, which is no unit of the driver.
  if (unit < 0) return;
  if (CDriverScalarGeneric* driver = GetScalarDriver()) driver->SetUnit(unit);
  ShowValueLabel();
}

void CScalarSettingsBar::ShowValueLabel() {
  m_valueLabel->setText(travo::ToQString(travo::ScalarValueLabel(travo::FromQString(m_unit->currentText()))));
}

namespace travo {

void RegisterScalarSettingsBar() {
  // Attached as an instrument: stored, then refreshed. The meter reaches
  // ShowReading through BarInterface.
  RegisterDeviceBar<CScalarSettingsBar>(kScalarSettingsBarClass,
                                        [](CScalarSettingsBar& bar, CObject*) { bar.RefreshFromDevice(); });
}

}  // namespace travo

// CTLSSettingsBar: static settings, sweeps and the laser's state on one bar.
#include "TLSSettingsBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>

#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "FormattedEdits.h"
#include "LaserBarLogic.h"
#include "buttons/ImageToggleButton.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNCREATE(CTLSSettingsBar, CDeviceBarBase)

namespace {

// For control types that are built from the parent alone, such as the image buttons; edits, labels
// and boxes need more arguments and have their own helpers.
template <class T>
T* Control(QWidget* parent, unsigned id, const QRect& geometry) {
  auto* control = new T(parent);
  travo::SetControlId(control, static_cast<int>(id));
  control->setGeometry(geometry);
  return control;
}

// The format has to suit how the field is read: "%.3f" fields go through GetDouble, while the "%d"
// fields Cycles and Step Delay go through GetInt.
CEditFormat* Edit(QWidget* parent, unsigned id, const char* format, const QRect& geometry) {
  auto* edit = new CEditFormat(format, parent);
  travo::SetControlId(edit, static_cast<int>(id));
  edit->setGeometry(geometry);
  return edit;
}

// An id of 0 means that no control id is set, which suits captions that nothing looks up.
QLabel* Label(QWidget* parent, const char* text, const QRect& geometry, unsigned id = 0) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  if (id) travo::SetControlId(label, static_cast<int>(id));
  label->setGeometry(geometry);
  return label;
}

QGroupBox* Box(QWidget* parent, const char* title, const QRect& geometry, unsigned id = 0) {
  auto* box = new QGroupBox(QString::fromUtf8(title), parent);
  if (id) travo::SetControlId(box, static_cast<int>(id));
  box->setGeometry(geometry);
  // Puts the box beneath its siblings, so the controls drawn inside it stay visible and clickable
  // whatever the order of creation.
  box->lower();
  return box;
}

QCheckBox* Check(QWidget* parent, unsigned id, const char* text, const QRect& geometry) {
  auto* check = new QCheckBox(QString::fromUtf8(text), parent);
  travo::SetControlId(check, static_cast<int>(id));
  check->setGeometry(geometry);
  return check;
}

using travo::bar::Binding;
using travo::bar::Field;
namespace setting = travo::setting;

// The laser's own settings; the sweep and step fields are the device's.
constexpr Binding kBindings[] = {
    {&setting::kWavelength, CTLSSettingsBar::kIdWavelength, "Wavelength", Field::kNumber,
     travo::bar::kLaserWavelengths},
    {&setting::kLaserPower, CTLSSettingsBar::kIdPower, "Power", Field::kDbm, travo::bar::kLaserPowerDbm},
};

}  // namespace

std::span<const Binding> CTLSSettingsBar::Bindings() { return kBindings; }

CTLSSettingsBar::CTLSSettingsBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  // The stepped box ends at 450 + 184 = 634 and the sweep box at 4 + 166 = 170, so each leaves a
  // margin of 6.
  resize(640, 176);
  // Static mode.
  Box(this, "Static Mode", QRect(6, 4, 196, 128));
  Label(this, "Wavelength (nm):", QRect(14, 24, 100, 20));
  m_Wavelength = Edit(this, kIdWavelength, "%.3f", QRect(118, 24, 76, 20));
  Label(this, "Power (dBm):", QRect(14, 50, 100, 20));
  m_Power = Edit(this, kIdPower, "%.3f", QRect(118, 50, 76, 20));
  m_LaserOn = Check(this, kIdLaserOn, "Laser On", QRect(14, 78, 120, 20));

  // Sweep mode.
  Box(this, "Sweep Mode", QRect(208, 4, 236, 166));
  Label(this, "Start Wavelength (nm):", QRect(216, 24, 136, 20));
  m_StartWavelength = Edit(this, kIdStartWavelength, "%.3f", QRect(356, 24, 80, 20));
  Label(this, "Stop Wavelength (nm):", QRect(216, 48, 136, 20));
  m_StopWavelength = Edit(this, kIdStopWavelength, "%.3f", QRect(356, 48, 80, 20));
  Label(this, "Sweep Rate (nm/s):", QRect(216, 72, 136, 20));
  m_SweepRate = Edit(this, kIdSweepRate, "%.3f", QRect(356, 72, 80, 20));
  Label(this, "Cycles:", QRect(216, 96, 136, 20));
  m_Cycles = Edit(this, kIdCycles, "%d", QRect(356, 96, 80, 20));
  m_LambdaLogging = Check(this, kIdLambdaLogging, "Lambda Logging", QRect(216, 120, 130, 20));
  m_Start = Control<CImageToggleButton>(this, kIdStart, QRect(216, 142, 40, 24));
  m_Stop = Control<CImageToggleButton>(this, kIdStop, QRect(260, 142, 40, 24));
  m_Start->setToolTip(QStringLiteral("Start"));
  m_Stop->setToolTip(QStringLiteral("Stop"));

  // Stepped mode: kept for the device's stepping, never shown.
  m_SteppedBox = Box(this, "Stepped Mode", QRect(450, 4, 184, 100), kIdSteppedGroup);
  m_StepSizeLabel = Label(this, "Step Size (nm):", QRect(458, 24, 96, 20), kIdStepSizeLabel);
  m_StepSize = Edit(this, kIdStepSize, "%.3f", QRect(558, 24, 68, 20));
  m_StepDelayLabel = Label(this, "Step Delay (ms):", QRect(458, 48, 96, 20), kIdStepDelayLabel);
  m_StepDelay = Edit(this, kIdStepDelay, "%d", QRect(558, 48, 68, 20));
  m_AutoStep = Check(this, kIdAutoStep, "Auto Step", QRect(458, 74, 120, 20));

  AddStandardButtons(kButtonApply | kButtonExit);

  // Has to follow the creation of the wavelength and power edits that the table names by id.
  Bind(kBindings);
  // Start and Stop are left out on purpose of this group: their state comes from the update
  // handler below, not from Enable on the group.
  m_SweepGroup = {m_StartWavelength, m_StopWavelength, m_SweepRate, m_Cycles, m_LambdaLogging};
  m_SteppedGroup = {m_SteppedBox, m_StepSizeLabel, m_StepDelayLabel, m_AutoStep, m_StepSize, m_StepDelay};

  MapCommand(kIdApply, [this] { OnApply(); });
  // Leaving either static field runs the whole Apply, not just a write of that field. Apply itself
  // moves the focus, so OnApply must tolerate being entered again.
  MapNotification(kIdWavelength, kEditKillFocus, [this] { OnApply(); });
  MapNotification(kIdPower, kEditKillFocus, [this] { OnApply(); });
  MapCommand(kIdStart, [this] { OnStart(); });
  MapCommand(kIdStop, [this] { OnStop(); });
  MapCommand(kIdLaserOn, [this] { OnLaserOn(); });
  MapCommand(kIdAutoStep, [this] { OnAutoStep(); });
  MapCommand(kIdLambdaLogging, [this] { OnLambdaLogging(); });
  // Looks the driver up on each update, so both buttons follow a laser being attached, exchanged
  // or detached without further calls.
  auto sweepButtons = [this](CCmdUI* ui) {
    CDriverTLSGeneric* driver = GetDriver();
    ui->Enable(driver && driver->HasSweepTable());
  };
  MapUpdateCommandUI(kIdStart, sweepButtons);
  MapUpdateCommandUI(kIdStop, sweepButtons);
}

CTLSSettingsBar::~CTLSSettingsBar() = default;

CDeviceTLS* CTLSSettingsBar::GetTLSDevice() const { return DynamicDowncast<CDeviceTLS>(GetDevice()); }

CDriverTLSGeneric* CTLSSettingsBar::GetDriver() const {
  CDeviceTLS* device = GetTLSDevice();
  // Null covers a missing device, a device that is no CDeviceTLS and a laser without a driver.
  return device ? device->GetTLSDriver() : nullptr;
}

void CTLSSettingsBar::AttachInstrument(CDeviceGeneric* device) {
  // A laser source is a plain device: SetDevice only stores it.
  CDeviceBarBase::SetDevice(device);
  RefreshFromDevice();
}

bool CTLSSettingsBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_Start->SetImages(kImageStart, 0, 0);
  m_Start->m_stretch = true;
  m_Stop->SetImages(kImageStop, 0, 0);
  m_Stop->m_stretch = true;
  // Starting values for a bar without a laser. UpdateFromDevice later replaces wavelength and
  // power; the sweep values stay until the user edits them. As set here, one pass covers 47 nm at
  // 40 nm/s, about 1.2 s.
  m_Wavelength->SetDouble(1550.0);
  m_StartWavelength->SetDouble(1523.0);
  m_StopWavelength->SetDouble(1570.0);
  m_SweepRate->SetDouble(40.0);
  m_Cycles->SetInt(0);
  m_Power->SetDouble(0.0);
  m_StepSize->SetDouble(CDeviceTLS::kDefaultStepSize);
  m_StepDelay->SetInt(static_cast<int>(CDeviceTLS::kDefaultStepIntervalMs));
  return true;
}

// Gathers the state of device and driver, lets LaserControlRules decide and applies the answer to
// the widgets. The decision is returned because UpdateFromDevice also needs its showReadings part.
travo::laserbar::LaserControls CTLSSettingsBar::ApplyControlRules(CDeviceTLS& device, CDriverTLSGeneric& driver) {
  travo::laserbar::LaserState state;
  state.hasSweepTable = driver.HasSweepTable();
  // The device knows of its own sweep at once, the driver of any sweep once
  // it read the laser's state.
  state.sweepRunning = device.IsSweepRunning() != 0 || driver.GetSweepRunningState() != 0;
  state.autoStep = device.GetStepping() != 0;
  state.canLambdaLog = driver.CanLambdaLog() != 0;
  const travo::laserbar::LaserControls controls = travo::laserbar::LaserControlRules(state);
  if (state.hasSweepTable) {
    for (QWidget* field : {static_cast<QWidget*>(m_StartWavelength), static_cast<QWidget*>(m_StopWavelength),
                           static_cast<QWidget*>(m_SweepRate), static_cast<QWidget*>(m_Cycles)})
      field->setEnabled(controls.sweepFields);
    m_LambdaLogging->setEnabled(controls.lambdaLogging);
  } else {
    // Without a sweep table the whole group is locked, Lambda Logging included, whatever the rules
    // returned for it.
    m_SweepGroup.Enable(false);
  }
  // The step fields follow the static fields here, not the sweep fields.
  for (QWidget* field : {static_cast<QWidget*>(m_Wavelength), static_cast<QWidget*>(m_Power),
                         static_cast<QWidget*>(m_StepDelay), static_cast<QWidget*>(m_StepSize)})
    field->setEnabled(controls.staticFields);
  m_AutoStep->setEnabled(controls.autoStep);
  return controls;
}

void CTLSSettingsBar::UpdateFromDevice(int, int hint, int) {
  // Reacts to the settings event only. The sweep event that OnStart and OnStop broadcast as well
  // passes without effect on this bar.
  if (hint != CDeviceTLS::kEventSettings || !IsInitialised()) return;
  CDeviceTLS* device = GetTLSDevice();
  CDriverTLSGeneric* driver = GetDriver();
  if (!device || !driver || !driver->AreSettingsValid()) return;

  // Limits are taken from the driver on every update, as another laser may have been attached
  // since the last one.
  m_Wavelength->SetMin(driver->GetMinWavelength());
  m_Wavelength->SetMax(driver->GetMaxWavelength());
  const travo::laserbar::EditLimits power =
      travo::laserbar::PowerLimitsDbm(driver->GetMinPower(), driver->GetMaxPower());
  m_Power->SetMin(power.min);
  m_Power->SetMax(power.max);

  if (driver->HasSweepTable()) {
    // The wavelength limits of a sweep depend on its rate, taken from the field as it stands. A
    // newly typed rate therefore moves the limits of Start and Stop only when this method runs
    // again.
    const auto rate = static_cast<float>(m_SweepRate->GetDouble());
    const travo::laserbar::EditLimits sweep =
        travo::laserbar::SweepFieldLimits(driver->GetSweepMinWavelength(rate), driver->GetSweepMaxWavelength(rate));
    for (CEditFormat* field : {m_StartWavelength, m_StopWavelength}) {
      field->SetMin(sweep.min);
      field->SetMax(sweep.max);
    }
    m_LambdaLogging->setChecked(device->GetUseLambdaLog() != 0);
  }
  m_LaserOn->setChecked(driver->GetOutputState() != 0);
  // Comes before the readings are shown, since its result says whether they may be shown at all.
  const travo::laserbar::LaserControls controls = ApplyControlRules(*device, *driver);
  m_AutoStep->setChecked(device->GetStepping() != 0);
  // Readings are shown as the laser gives them, also beyond the fields'
  // limits: a laser without output shows -100 dBm even though the power
  // field takes no less than the laser's lowest power when it is applied.
  if (controls.showReadings) ShowBound();
}

void CTLSSettingsBar::RefreshFromDevice() {
  // May return early, for instance while the driver's settings are not valid yet. The locks are
  // therefore set again below, where valid settings are not required.
  UpdateFromDevice(0, CDeviceTLS::kEventSettings, 0);
  CDeviceTLS* device = GetTLSDevice();
  CDriverTLSGeneric* driver = GetDriver();
  // A running sweep keeps the sweep fields locked; a refresh while it runs
  // must not open them.
  if (device && driver && driver->HasSweepTable())
    ApplyControlRules(*device, *driver);
  else
    m_SweepGroup.Enable(false);
  // Repeated on every refresh, so the stepped controls stay hidden after a laser is attached.
  m_SteppedGroup.Show(false);
}

void CTLSSettingsBar::OnApply() {
  CDeviceTLS* device = GetTLSDevice();
  // Moving the focus to the Apply button can take it from the wavelength or power field, whose
  // focus-loss handler is this method again. The flag ends that inner call; without it the fields
  // would be written twice.
  if (!device || m_bApplying) return;
  m_bApplying = true;
  // Ends an edit in progress.
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus(Qt::OtherFocusReason);
  m_StartWavelength->GetDouble();
  m_StopWavelength->GetDouble();
  m_SweepRate->GetDouble();
  m_Cycles->GetInt();
  CDriverTLSGeneric* driver = device->GetTLSDriver();
  // Nothing is written while the device runs its own sweep, as that would interfere with the
  // wavelength the sweep is driving. The typed text stays in the fields.
  if (driver && !device->IsSweepRunning()) {
    // What the user changed, as a script's "Set" would: a field left as
    // it was shown sends nothing, and text that is no number is refused.
    WriteBound();
    // Comes after the write, because settings read before it may no longer describe the laser.
    driver->InvalidateSettings();
  }
  // Every path after the flag was set has to reach this line, or later calls of Apply would do
  // nothing.
  m_bApplying = false;
}

std::string CTLSSettingsBar::KeptReason(const Binding&, const std::string& kept, const std::string& sent) {
  return "the laser keeps " + kept + " for " + sent;
}

void CTLSSettingsBar::OnStart() {
  CDeviceTLS* device = GetTLSDevice();
  if (!device) return;
  CDriverTLSGeneric* driver = device->GetTLSDriver();
  const double start = m_StartWavelength->GetDouble();
  const double stop = m_StopWavelength->GetDouble();
  const double rate = m_SweepRate->GetDouble();
  const int cycles = m_Cycles->GetInt();
  // A missing driver counts as one that cannot log. The cycle count takes part in the choice too,
  // so the result can differ from the check box.
  const travo::laserbar::SweepLogging logging =
      travo::laserbar::SweepStartLogging(driver && driver->CanLambdaLog() != 0, m_LambdaLogging->isChecked(), cycles);
  device->SetUseLambdaLog(logging.lambdaLogging);
  // Sweep and logging mode are handed over before StartSweep, so the sweep starts with the values
  // now on the bar.
  device->SetSweep(start, stop, rate, cycles);
  device->m_bContinuousLogging = logging.continuousLogging;
  device->StartSweep();
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, CDeviceTLS::kEventSweepSettings, 0);
}

void CTLSSettingsBar::OnStop() {
  CDeviceTLS* device = GetTLSDevice();
  if (!device) return;
  // The sweep moved the laser since anything was typed into the static
  // fields and not applied: that typing goes, and the fields show the
  // laser's wavelength and power again.
  for (CEditFormat* field : {m_Wavelength, m_Power}) {
    // A field without pending typing already shows a laser value and is left alone.
    if (!field->IsEdited()) continue;
    // Lifts the protection of a focused field so that SetText takes effect, then restores it for
    // the next edit. With 1550.000 shown and 1560 typed, the field goes back to 1550.000 and no
    // longer counts as typing to be kept.
    field->SetKeepWhileFocused(false);
    field->SetText(field->ShownText());
    field->SetKeepWhileFocused(true);
  }
  device->StopSweep();
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, CDeviceTLS::kEventSweepSettings, 0);
  // This second event is the one UpdateFromDevice answers. It follows the reset of the fields
  // above, since ShowBound would otherwise hold on to the typed text.
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, CDeviceTLS::kEventSettings, 0);
}

void CTLSSettingsBar::OnLaserOn() {
  CDriverTLSGeneric* driver = GetDriver();
  if (!driver) return;
  driver->SetState(m_LaserOn->isChecked() ? 1 : 0);
  // Reads the output state back, so with valid settings the box shows what the driver reports and
  // not merely what was clicked.
  UpdateFromDevice(0, CDeviceTLS::kEventSettings, 0);
}

void CTLSSettingsBar::OnAutoStep() {
  CDeviceTLS* device = GetTLSDevice();
  if (!device) return;
  if (m_AutoStep->isChecked()) {
    // Negative input is raised to 0 before the cast: -5 would otherwise turn into 4294967291 ms.
    device->SetStepInterval(static_cast<uint32_t>(std::max(0, m_StepDelay->GetInt())));
    device->SetStepSize(m_StepSize->GetDouble());
    // Stepping passes a fixed cycle count of 1; the Cycles field counts only for OnStart.
    device->SetSweep(m_StartWavelength->GetDouble(), m_StopWavelength->GetDouble(), m_SweepRate->GetDouble(), 1);
    // Switched on last, when interval, step size and sweep range are already in place.
    device->SetStepping(1);
  } else {
    device->SetStepping(0);
  }
}

void CTLSSettingsBar::OnLambdaLogging() {
  // Takes effect on the device at once, but OnStart sets the value again from SweepStartLogging,
  // so the choice made there is the one a sweep starts with.
  if (CDeviceTLS* device = GetTLSDevice()) device->SetUseLambdaLog(m_LambdaLogging->isChecked() ? 1 : 0);
}

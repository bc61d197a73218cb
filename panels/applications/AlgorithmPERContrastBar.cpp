/*
 * Drives the control bar of the PER contrast application: it lays out the controls, shows the
 * application's settings in them and writes the user's changes back. A table of bindings ties
 * controls to settings, and ShowBound and WriteBound work from it. Edits, list picks and spin
 * steps end in OnDeviceAttached, which merges both sides and hands the result to the application,
 * while UpdateFromDevice carries values and enabled states the other way. Reference, preview and
 * measurement commands commit the bar first and start afterwards. SetMeasuringDevice has to supply
 * m_pApp before the application commands have anything to act on.
 */
#include "AlgorithmPERContrastBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "AlgorithmPERContrast.h"
#include "BarControls.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "FloatArray.h"
#include "FormattedEdits.h"
#include "PolarimeterSettingsBar.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppEnvironment.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPERContrastBar, CDeviceBarBase)

namespace {

using Bar = CAlgorithmPERContrastBar;
using travo::PlaceControl;

// The resolutions offered after "Highest" (0).
constexpr double kResolutions[] = {0.001, 0.002, 0.003, 0.005, 0.01, 0.02, 0.03, 0.05, 0.1, 0.2, 0.3, 0.5, 1.0, 2.0};

}  // namespace

namespace {

namespace declared = travo::setting;
using travo::bar::Binding;
using travo::bar::Field;
using PERBar = CAlgorithmPERContrastBar;
// Every control that shows a setting of the application, in the order the
// write-back writes them.
constexpr Binding kBindings[] = {
    {&declared::kResolution, PERBar::kIdResolution, "Resolution", Field::kChoice},
    {&declared::kPowerResolution, PERBar::kIdPowerResolution, "Pwr Resolution", Field::kChoice},
    {&declared::kUseExternalTrigger, PERBar::kIdExternalTrigger, "External Trigger", Field::kCheck},
    {&declared::kWavelengthStart, PERBar::kIdWavelengthStart, "Start Wavelength", Field::kNumber,
     travo::bar::kLaserWavelengths},
    {&declared::kWavelengthStep, PERBar::kIdStepSize, "Step Size", Field::kNumber, travo::bar::kPERContrastStepNm},
    {&declared::kWavelengthStop, PERBar::kIdWavelengthStop, "Stop Wavelength", Field::kNumber,
     travo::bar::kLaserWavelengths},
    {&declared::kSweepRate, PERBar::kIdSweepRate, "Sweep Rate", Field::kChoice},
    {&declared::kTLSPower, PERBar::kIdLaserPower, "Laser Power", Field::kDbm, travo::bar::kLaserPowerDbm},
    {&declared::kUseReference, PERBar::kIdReference, "Reference", Field::kChoice},
    {&declared::kPowerDynamic, PERBar::kIdDynamicRange, "Dynamic Range", Field::kChoice},
    {&declared::kSamplingPeriod, PERBar::kIdSamplingPeriod, "Sampling Period", Field::kNumber,
     travo::bar::kSamplingPeriodMs},
    {&declared::kSamplingTime, PERBar::kIdSamplingTime, "Sampling Time", Field::kNumber, travo::bar::kSamplingTimeMs},
    {&declared::kSamplingTimeRef, PERBar::kIdSamplingRef, "Sampling Ref", Field::kNumber, travo::bar::kSamplingTimeMs},
    {&declared::kExtHoldOff, PERBar::kIdExtHoldOff, "ExtHoldOff", Field::kNumber, travo::bar::kExtHoldOffUs},
    // Shown only: the application keeps no gain of its own ("Set
    // CurrentGain" refuses every value) and its measurement uses none, so a
    // gain typed could only ever be refused.
    {&declared::kCurrentGain, PERBar::kIdCurrentGain, "Current Gain", Field::kShowOnly},
    {&declared::kSamples, PERBar::kIdSamples, "Samples", Field::kShowOnly},
};

}  // namespace

// The span points at a constant table with static storage, so callers may keep it for as long as
// the program runs.
std::span<const travo::bar::Binding> CAlgorithmPERContrastBar::Bindings() { return kBindings; }

// The order matters: MapHandlers calls SetOnDelta through the spin button pointers, which stay
// unset until BuildControls has created them.
CAlgorithmPERContrastBar::CAlgorithmPERContrastBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  BuildControls();
  MapHandlers();
}

CAlgorithmPERContrastBar::~CAlgorithmPERContrastBar() = default;

// Creates the controls as Qt children of the bar, which therefore deletes them. Labels that
// SetMeasuringDevice shows or hides along with their field have an id of their own; the others
// pass 0 and stay visible. A new field that can be hidden needs an id for its label too, or the
// caption would remain without its field.
void CAlgorithmPERContrastBar::BuildControls() {
  resize(900, 250);
  // These helpers fix the parent and the UTF-8 conversion in one place and return the typed
  // control, so that a member can be set in the same statement that places it.
  auto label = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new QLabel(QString::fromUtf8(text), this), id, rect);
  };
  auto check = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new QCheckBox(QString::fromUtf8(text), this), id, rect);
  };
  auto edit = [this](const char* format, unsigned id, QRect rect) {
    return PlaceControl(new CEditFormat(format, this), id, rect);
  };
  auto combo = [this](const char* format, unsigned id, QRect rect) {
    return PlaceControl(new CFormatCombo(format, this), id, rect);
  };
  auto button = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new CXButtonXP(QString::fromUtf8(text), this), id, rect);
  };
  auto spin = [this](unsigned id, QRect rect) { return PlaceControl(new travo::UpDownControl(this), id, rect); };

  // Frames first, so that the controls inside lie above them.
  PlaceControl(new QGroupBox(QStringLiteral("PER Measurement Setup"), this), 0, QRect(6, 4, 520, 210));
  PlaceControl(new QGroupBox(QStringLiteral("Control"), this), 0, QRect(532, 4, 200, 210));
  PlaceControl(new QGroupBox(QStringLiteral("Post Processing"), this), 0, QRect(738, 4, 156, 210));

  // Left edges of the two label columns and the two field columns, then the width and height of a
  // field. A left field spans 150 to 230, which leaves 40 pixels before the right labels at 270.
  // Rows are 26 pixels apart, and a field starts 2 pixels above its label (22 against 24) to line
  // up with the text.
  constexpr int l1 = 14, e1 = 150, l2 = 270, e2 = 406, w = 80, h = 22;
  label("Start Wavelength (nm):", 0, QRect(l1, 24, 134, 20));
  m_editWavelengthStart = edit("%.3f", kIdWavelengthStart, QRect(e1, 22, w, h));
  label("Stop Wavelength (nm):", 0, QRect(l1, 50, 134, 20));
  m_editWavelengthStop = edit("%.3f", kIdWavelengthStop, QRect(e1, 48, w, h));
  label("Step Size (nm):", kIdStepSizeLabel, QRect(l1, 76, 134, 20));
  m_editStepSize = edit("%.3f", kIdStepSize, QRect(e1, 74, w, h));
  label("Sweep Rate (nm/s):", kIdSweepRateLabel, QRect(l1, 102, 134, 20));
  m_comboSweepRate = combo("%.1f", kIdSweepRate, QRect(e1, 100, w, h));
  label("Laser Power (dBm):", 0, QRect(l1, 128, 134, 20));
  m_editLaserPower = edit("%.2f", kIdLaserPower, QRect(e1, 126, w, h));
  label("Dynamic Range:", kIdDynamicRangeLabel, QRect(l1, 154, 134, 20));
  m_comboDynamicRange = combo("%.0f", kIdDynamicRange, QRect(e1, 152, w, h));
  m_checkUseLLog = check("Use LLOG", kIdUseLLog, QRect(l1, 180, 120, 20));
  m_checkExternalTrigger = check("External Trigger", kIdExternalTrigger, QRect(l1 + 124, 180, 120, 20));

  label("Current Gain:", 0, QRect(l2, 24, 134, 20));
  m_editCurrentGain = edit("%d", kIdCurrentGain, QRect(e2, 22, 60, h));
  // A spin button touches the right edge of its edit: 406 + 60 = 466, and 16 wide it ends at 482.
  // Auto Gain then starts at 486 and ends at 526, exactly the right edge of the setup frame (6 +
  // 520), so nothing here can be widened without moving the frame.
  m_spinGain = spin(kIdGainSpin, QRect(e2 + 60, 22, 16, h));
  m_checkAutoGain = check("Auto Gain", kIdAutoGain, QRect(e2 + 80, 24, 40, 20));
  label("Samples:", 0, QRect(l2, 50, 134, 20));
  m_editSamples = edit("%d", kIdSamples, QRect(e2, 48, 60, h));
  label("Sampling Period (ms):", kIdSamplingPeriodLabel, QRect(l2, 76, 134, 20));
  m_editSamplingPeriod = edit("%.2f", kIdSamplingPeriod, QRect(e2, 74, 60, h));
  label("Sampling Time (ms):", kIdSamplingTimeLabel, QRect(l2, 102, 134, 20));
  m_editSamplingTime = edit("%.2f", kIdSamplingTime, QRect(e2, 100, 60, h));
  m_spinSamplingTime = spin(kIdSamplingTimeSpin, QRect(e2 + 60, 100, 16, h));
  label("Sampling Ref (ms):", kIdSamplingRefLabel, QRect(l2, 128, 134, 20));
  m_editSamplingRef = edit("%.2f", kIdSamplingRef, QRect(e2, 126, 60, h));
  m_spinSamplingRef = spin(kIdSamplingRefSpin, QRect(e2 + 60, 126, 16, h));
  label("ExtHoldOff(us):", kIdExtHoldOffLabel, QRect(l2, 154, 134, 20));
  m_editExtHoldOff = edit("%d", kIdExtHoldOff, QRect(e2, 152, 60, h));
  m_checkDynamicInputSOP = check("Dynamic Input SOP", kIdDynamicInputSOP, QRect(l2, 180, 150, 20));

  button("1. Take Reference", kIdTakeReference, QRect(540, 22, 184, 26));
  button("2. Preview", kIdPreview, QRect(540, 52, 184, 26));
  button("3. Single Measurement", kIdSingle, QRect(540, 82, 184, 26));
  button("4. Repeat Measurement", kIdRepeat, QRect(540, 112, 184, 26));
  button("Stop Measurement", kIdStop, QRect(540, 142, 184, 26));
  label("Reference:", kIdReferenceLabel, QRect(540, 176, 64, 20));
  m_comboReference = combo("%d", kIdReference, QRect(606, 174, 70, h));
  PlaceControl(new QPushButton(QStringLiteral("Clear"), this), kIdClear, QRect(678, 174, 46, h));

  label("Resolution (nm):", kIdResolutionLabel, QRect(746, 24, 140, 20));
  m_comboResolution = combo("%.3f", kIdResolution, QRect(746, 44, 140, h));
  label("Pwr Resolution (nm):", kIdPowerResolutionLabel, QRect(746, 70, 140, 20));
  m_comboPowerResolution = combo("%.3f", kIdPowerResolution, QRect(746, 90, 140, h));

  PlaceControl(new QPushButton(QStringLiteral("Rx Test"), this), kIdRxTest, QRect(6, 220, 72, 24));
  PlaceControl(new QPushButton(QStringLiteral("Save Raw"), this), kIdSaveRaw, QRect(82, 220, 72, 24));
  PlaceControl(new QPushButton(QStringLiteral("Load Raw"), this), kIdLoadRaw, QRect(158, 220, 72, 24));
  PlaceControl(new QPushButton(QStringLiteral("Make CalFile"), this), kIdMakeCalFile, QRect(234, 220, 88, 24));

  // The table refers to controls by id, so it is bound only after the controls with those ids
  // exist.
  Bind(kBindings);
  // The points the last run measured: the application counts them, nobody
  // types them.
  m_editSamples->setReadOnly(true);
  // The gain is the application's to show, greyed whatever Auto Gain says:
  // nothing typed there would be taken.
  m_editCurrentGain->setReadOnly(true);
  m_editCurrentGain->setToolTip(
      QStringLiteral("PER Contrast keeps no gain of its own: this field shows the gain, it takes none typed."));
  // Only these two edits are stepped through OnSpinDeltaPos, so only they need a step: 0.1 ms,
  // which their two-decimal format can show.
  for (CEditFormat* time : {m_editSamplingTime, m_editSamplingRef}) time->SetStepDouble(0.1);

  AddStandardButtons(kButtonHelp | kButtonApply | kButtonExit);
}

// Connects control ids to the bar's methods. The handlers look the application up when they run
// rather than capturing it, so they stay valid when SetMeasuringDevice exchanges the device.
void CAlgorithmPERContrastBar::MapHandlers() {
  MapCommand(kIdApply, [this] { OnApply(); });
  // These buttons are available only while the application is idle and Stop only while it is busy,
  // so a second run cannot be started from the bar during a measurement.
  for (unsigned id :
       {unsigned(kIdApply), unsigned(kIdTakeReference), unsigned(kIdClear), unsigned(kIdPreview), unsigned(kIdSingle),
        unsigned(kIdRepeat), unsigned(kIdRxTest), unsigned(kIdSaveRaw), unsigned(kIdMakeCalFile), unsigned(kIdLoadRaw)})
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapUpdateCommandUI(kIdStop, [this](CCmdUI* ui) { OnUpdateBusy(ui); });
  // Stop does not commit the fields first: what was typed during a run remains in the bar until
  // the next write-back.
  MapCommand(kIdStop, [this] {
    if (CAlgorithmPERContrast* app = GetPERContrast()) app->MeasurementStop(1);
  });
  // ApplySettings comes first so that the reference is taken with the values on screen. Clear,
  // below, depends on no field and skips that step.
  MapCommand(kIdTakeReference, [this] {
    ApplySettings();
    if (CAlgorithmPERContrast* app = GetPERContrast()) app->TakeReference();
  });
  MapCommand(kIdClear, [this] {
    if (CAlgorithmPERContrast* app = GetPERContrast()) app->ClearReference();
  });
  // Commits the fields, starts the preview and only then opens the plot, all on the GUI thread in
  // this order.
  MapCommand(kIdPreview, [this] {
    ApplySettings();
    if (CAlgorithmPERContrast* app = GetPERContrast()) {
      app->StartPreview();
      app->OpenPlot(2, 0);
    }
  });
  MapCommand(kIdSingle, [this] { OnSingle(0); });
  MapCommand(kIdRepeat, [this] { OnSingle(1); });
  // Leaving one of these edits writes the bar back. Laser Power and External Trigger are bound but
  // have no handler of their own here, so a change in them goes in with the next write-back, for
  // example on Apply or when another field is left.
  for (unsigned id :
       {unsigned(kIdWavelengthStart), unsigned(kIdWavelengthStop), unsigned(kIdStepSize), unsigned(kIdSamplingPeriod),
        unsigned(kIdSamplingRef), unsigned(kIdSamplingTime), unsigned(kIdCurrentGain)})
    MapNotification(id, kEditKillFocus, [this] { OnEditLeft(); });
  // A pick in a list is complete at once, so it is written directly and needs none of the mouse
  // button check in OnEditLeft.
  for (unsigned id :
       {unsigned(kIdSweepRate), unsigned(kIdResolution), unsigned(kIdPowerResolution), unsigned(kIdReference)})
    MapNotification(id, kSelChange, [this] { OnDeviceAttached(); });
  for (unsigned id : {unsigned(kIdUseLLog), unsigned(kIdAutoGain), unsigned(kIdLoadRaw)})
    MapCommand(id, [this] { OnDeviceAttached(); });
  // The edit has to take the step before the write-back, since OnDeviceAttached reads the fields.
  // Writing here also means a step takes effect without waiting for the edit to lose the focus.
  m_spinSamplingTime->SetOnDelta([this](int delta) {
    m_editSamplingTime->OnSpinDeltaPos(delta);
    OnDeviceAttached();
  });
  m_spinSamplingRef->SetOnDelta([this](int delta) {
    m_editSamplingRef->OnSpinDeltaPos(delta);
    OnDeviceAttached();
  });
  // The gain field takes no input, so a step is deliberately ignored; UpdateFromDevice also keeps
  // this spin button disabled.
  m_spinGain->SetOnDelta([](int) {});
}

// Casts the current m_pApp on each call instead of caching the result, so it cannot go stale when
// the device changes. The result may be null, and callers test it before use.
CAlgorithmPERContrast* CAlgorithmPERContrastBar::GetPERContrast() const {
  return DynamicDowncast<CAlgorithmPERContrast>(m_pApp);
}

// ---- Window.

bool CAlgorithmPERContrastBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  for (unsigned id : {unsigned(kIdRxTest), unsigned(kIdSaveRaw), unsigned(kIdLoadRaw), unsigned(kIdMakeCalFile)})
    if (QWidget* control = travo::FindControl(this, static_cast<int>(id)))
      AddControlByMode(control, ModeMoveFar, ModeMoveFar);
  // Gives the list its one fixed entry before a device is set; UpdateFromDevice rebuilds it the
  // same way.
  m_comboReference->ResetItems();
  m_comboReference->AddValueText(0, "None");
  for (unsigned id : {unsigned(kIdWavelengthStart), unsigned(kIdWavelengthStop), unsigned(kIdSweepRate),
                      unsigned(kIdUseLLog), unsigned(kIdExtHoldOffLabel)})
    EnableControl(id, true);
  // The hold-off edit stays disabled although its label is enabled just above; OnDeviceAttached
  // disables it again after writing the settings.
  EnableControl(kIdExtHoldOff, false);
  // Auto Gain is not in kBindings, so no application setting fills it in and its starting state is
  // set here.
  m_checkAutoGain->setChecked(true);
  UpdateData(false);
  return true;
}

// Needs only m_pApp, not a PER contrast application: an attached device shows its own help, and
// without one the request goes to the application environment.
void CAlgorithmPERContrastBar::OnHelp() {
  if (m_pApp)
    m_pApp->ShowHelp();
  else
    travo::AppEnvironment().ShowContextHelp(-1);
}

// Switches the bar to another device: empties the lists, sets the visibility, loads the stored
// settings, shows them and applies them. With null the base keeps its device, but m_pApp is
// cleared, the lists are left empty and the method returns before any settings are loaded.
void CAlgorithmPERContrastBar::SetMeasuringDevice(CDeviceGeneric* device) {
  // The bar reads and writes the application's settings through their
  // accessors at the application (the base's road): it is the bar's device.
  if (device && GetDevice() != device) SetDevice(device);
  m_pApp = device;
  // Emptying the sweep rates does more than tidy up: UpdateFromDevice fills that list only when it
  // holds nothing, so rates left over from the previous device would otherwise stay.
  for (CFormatCombo* list : {m_comboSweepRate, m_comboDynamicRange, m_comboResolution, m_comboPowerResolution})
    list->ResetItems();
  // Sets a starting visibility for whatever device is attached; the PER contrast branch below then
  // changes parts of it. The later call wins, so the two must keep this order.
  ShowControls({kIdTakeReference, kIdResolution, kIdResolutionLabel, kIdDynamicInputSOP, kIdReference,
                kIdReferenceLabel, kIdClear, kIdRxTest, kIdPreview, kIdSaveRaw, kIdLoadRaw, kIdRepeat, kIdMakeCalFile},
               true);
  ShowControls({kIdStepSize, kIdStepSizeLabel, kIdExternalTrigger, kIdExtHoldOff, kIdExtHoldOffLabel, kIdSamplingPeriod,
                kIdSamplingPeriodLabel, kIdSamplingTime, kIdSamplingTimeLabel, kIdSamplingTimeSpin, kIdSamplingRef,
                kIdSamplingRefLabel, kIdSamplingRefSpin, kIdPowerResolution, kIdPowerResolutionLabel},
               false);
  // Step Size, hidden above, is shown again here, while Dynamic Input SOP, shown above, is hidden.
  // The hold-off and power resolution controls are not mentioned in this branch and therefore stay
  // hidden.
  if (GetPERContrast()) {
    ShowControls({kIdDynamicRangeLabel, kIdDynamicRange, kIdDynamicInputSOP, kIdRxTest, kIdMakeCalFile}, false);
    // Value 0 carries the caption "Highest"; the 14 numeric resolutions follow, from 0.001 to 2.0,
    // which makes 15 entries. The list's three decimals are just enough to show the smallest of
    // them.
    m_comboResolution->AddValueText(0, "Highest");
    for (double resolution : kResolutions) m_comboResolution->AddValue(resolution);
    ShowControls({kIdAutoGain}, true);
    ShowControls({kIdUseLLog, kIdSweepRate, kIdSweepRateLabel}, false);
    ShowControls({kIdStepSize, kIdStepSizeLabel}, true);
    ShowControls({kIdPreview}, false);
    ShowControls({kIdExternalTrigger, kIdSamplingPeriod, kIdSamplingPeriodLabel, kIdSamplingTime, kIdSamplingTimeLabel,
                  kIdSamplingRef, kIdSamplingRefLabel, kIdSamplingTimeSpin, kIdSamplingRefSpin},
                 true);
  }
  if (!m_pApp) return;
  // The stored settings are loaded before the refresh, so that the fields show them, and the final
  // OnDeviceAttached then applies them to the measurement.
  m_pApp->LoadSettings();
  UpdateFromDevice(0, 0, 0);
  UpdateData(false);
  OnDeviceAttached();
}

// Commits the bar and also saves the settings, which OnApply does not do. Moving the focus to
// Apply makes an edit still being typed in lose it, so its kill-focus handling is triggered here
// and not in the middle of the measurement start that may follow.
void CAlgorithmPERContrastBar::ApplySettings() {
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  // The fields go in first, so that what was just typed is stored.
  OnDeviceAttached();
  if (m_pApp) m_pApp->SaveSettings();
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0), 0, 0);
  UpdateData(false);
}

// Writes the fields to the application without calling SaveSettings; the commands that start
// something go through ApplySettings, which does.
void CAlgorithmPERContrastBar::OnApply() {
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  OnDeviceAttached();
}

// The repeat flag is 0 for a single measurement and 1 for repeated ones. It is set before
// ApplySettings so that the application already knows the mode when its settings are applied and
// saved, and the run starts last so that it uses the committed values. Without a PER contrast
// application only ApplySettings runs.
void CAlgorithmPERContrastBar::OnSingle(int repeat) {
  CAlgorithmPERContrast* app = GetPERContrast();
  if (app) app->SetRepeat(repeat);
  ApplySettings();
  if (app) app->RunControllerMeasurement();
}

// ---- Refresh and write-back.

void CAlgorithmPERContrastBar::UpdateFromDevice(int, int hint, int) {
  CAlgorithmPERContrast* app = GetPERContrast();
  // Other hints are ignored, so those events neither rebuild the reference list nor touch the
  // fields.
  if (!app || (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated)) return;
  // Comes before anything is read, so that the values and enable flags used below reflect the
  // application's current state.
  app->UpdateState();
  // The rates come from the laser's driver, and either may be absent. The list then stays empty,
  // and the next refresh tries again. Once filled it is left alone, so ordinary refreshes do not
  // disturb the selection.
  if (m_comboSweepRate->count() == 0)
    if (CDeviceTLS* laser = app->Laser())
      if (CDriverTLSGeneric* driver = laser->GetTLSDriver()) {
        const CFloatArray& speeds = driver->GetSweepSpeeds();
        for (int i = 0; i < speeds.GetSize(); ++i) m_comboSweepRate->AddValue(speeds.GetAt(i));
      }
  // The references offered are made anew at every refresh.
  m_comboReference->ResetItems();
  m_comboReference->AddValueText(0, "None");
  // Has to follow the filling of the lists: resetting the reference list drops its selection, and
  // a bound choice can only be shown once its entry is there.
  ShowApplicationValues(*app);

  const bool idle = !app->IsBusy();
  // Pairs the application's enable groups with controls. One group may govern several controls, as
  // kEnableResolution does for both resolution lists. Step Size and the sampling fields are
  // absent, so this table does not change their enabled state.
  const struct {
    int group;
    unsigned id;
  } groups[] = {{CAlgorithmPERContrast::kEnableStart, kIdWavelengthStart},
                {CAlgorithmPERContrast::kEnableStop, kIdWavelengthStop},
                {CAlgorithmPERContrast::kEnableSweepRate, kIdSweepRate},
                {CAlgorithmPERContrast::kEnableUseLLog, kIdUseLLog},
                {CAlgorithmPERContrast::kEnableDynamicRange, kIdDynamicRange},
                {CAlgorithmPERContrast::kEnableReference, kIdReference},
                {CAlgorithmPERContrast::kEnableResolution, kIdResolution},
                {CAlgorithmPERContrast::kEnableResolution, kIdPowerResolution},
                {CAlgorithmPERContrast::kEnableSamples, kIdSamples},
                {CAlgorithmPERContrast::kEnableClear, kIdClear},
                {CAlgorithmPERContrast::kEnableDynamicInputSOP, kIdDynamicInputSOP},
                {CAlgorithmPERContrast::kEnableLaserPower, kIdLaserPower}};
  // Both conditions must hold: a control whose group flag is 1 is still disabled while a
  // measurement runs, and one whose flag is 0 stays disabled when idle.
  for (const auto& g : groups) EnableControl(g.id, idle && app->GetEnable(g.group) != 0);
  EnableControl(kIdAutoGain, idle);
  EnableControl(kIdCurrentGain, false);
  EnableControl(kIdGainSpin, false);
  // Runs last, after the state of the application has been brought up to date, so that the command
  // buttons follow the same busy state as the fields.
  UpdateControlsFromTarget(this, true);
}

// The bar's common write-back, run not only when a device is attached but also after edits, list
// picks, spin steps, Apply and the start commands. If the application is missing or inactive it
// returns before touching anything, so typed text stays in the fields.
void CAlgorithmPERContrastBar::OnDeviceAttached() {
  CAlgorithmPERContrast* app = GetPERContrast();
  // A range correction's message box takes the focus from the edit that
  // held it: the edit's kill-focus would write the uncorrected fields in
  // again and ask a second time.
  if (!app || !app->IsActive() || m_bWritingBack) return;
  // The flag is cleared by the destructor of the local object below, on whichever path the method
  // is left. Were it to stay set, later write-backs would all return at once.
  m_bWritingBack = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{m_bWritingBack};
  UpdateData(true);
  // The later action wins: a value a script gave the application since the
  // fields last showed it replaces what was typed and not applied (the
  // refresh that shows it may not have come round yet when a script's start
  // commits the bar), and is told; then only what the user changed since
  // the fields showed the application's values goes in.
  ShowBound();
  WriteBound();
  EnableControl(kIdExtHoldOff, false);
  // Called after the single settings have been written, so that the measurement takes them over as
  // one consistent set. The values are then shown once more, because the application may hold
  // something other than what was typed.
  app->ApplyMeasurementSettings();
  ShowApplicationValues(*app);
}

// The values are read through the bindings, so the argument itself is not used; taking a reference
// obliges callers to have checked for an application first.
void CAlgorithmPERContrastBar::ShowApplicationValues(CAlgorithmPERContrast&) {
  // What the user changed and has not applied stays, unless the
  // application's value changed meanwhile (a script's "Set").
  ShowBound();
}

void CAlgorithmPERContrastBar::OnEditLeft() {
  // Left by pressing a mouse button (a start button, say): a range
  // correction's box opened now would take the press, and the button's
  // click with it. The fields go in once the button is released; a button
  // clicked commits them itself first.
  if (QApplication::mouseButtons() == Qt::NoButton) {
    // With no button held, for instance after the Tab key, the fields are written immediately.
    OnDeviceAttached();
    return;
  }
  // Checks again every 10 ms until the button is up. If it is held for 35 ms, the checks at about
  // 10, 20 and 30 ms only rearm the timer and the one at about 40 ms writes the fields. Passing
  // the bar as context makes Qt drop the pending call if the bar is destroyed in the meantime.
  QTimer::singleShot(10, this, [this] { OnEditLeft(); });
}

// ---- Command UI.

void CAlgorithmPERContrastBar::OnUpdateEnable(CCmdUI* cmdUI) { cmdUI->Enable(true); }

// Without a device the handler makes no decision and does not call Enable at all.
void CAlgorithmPERContrastBar::OnUpdateNotBusy(CCmdUI* cmdUI) {
  if (m_pApp) cmdUI->Enable(!m_pApp->IsBusy());
}

// The exact opposite of OnUpdateNotBusy, used for Stop; the two must test the same flag, or Stop
// and the start buttons could be enabled together.
void CAlgorithmPERContrastBar::OnUpdateBusy(CCmdUI* cmdUI) {
  if (m_pApp) cmdUI->Enable(m_pApp->IsBusy());
}

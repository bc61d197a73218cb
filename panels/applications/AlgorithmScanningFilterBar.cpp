/*
 * Builds the controls of the scanning filter bar and moves values between them and the attached
 * application. The binding table pairs each setting with its control, and the same table serves
 * both directions. User changes go through OnDeviceAttached, which writes them into an active
 * application, lets it apply them and shows the result. UpdateFromDevice goes the other way and
 * fetches the application's state before it shows values and enabling. Run and Take Reference
 * commit and save through ApplySettings first, then start; the handlers do nothing to an
 * application that is not there.
 */
#include "AlgorithmScanningFilterBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "AlgorithmScanningFilter.h"
#include "BarControls.h"
#include "EditFormatLogic.h"
#include "FormattedEdits.h"
#include "PolarimeterSettingsBar.h"
#include "StreamPrimitives.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "services/AppDeviceEvents.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmScanningFilterBar, CDeviceBarBase)

using travo::PlaceControl;

namespace {

namespace declared = travo::setting;
using travo::bar::Binding;
using travo::bar::Field;
using Bar = CAlgorithmScanningFilterBar;
// In the order the application takes them: auto gain before the gain it
// frees. Each through its accessor at the application; auto gain, the
// wavelength (the scan centre) and the gain are named properties too.
constexpr Binding kBindings[] = {
    {&declared::kAutoGain, Bar::kIdAutoGain, "Auto Gain", Field::kCheck},
    {&declared::kWavelength, Bar::kIdWavelength, "Wavel.", Field::kNumber, travo::bar::kLaserWavelengths},
    {&declared::kCenterIdx, Bar::kIdCenterIdx, "Center Idx", Field::kNumber,
     travo::bar::Declared(declared::kCenterIdx)},
    {&declared::kBandwidth, Bar::kIdBandwidth, "BW", Field::kNumber, travo::bar::Declared(declared::kBandwidth)},
    {&declared::kUseCenter, Bar::kIdUseCenter, "Use Center", Field::kCheck},
    {&declared::kSwitchInputSOP, Bar::kIdSwitchInputSOP, "Switch Inp. SOP", Field::kCheck},
    {&declared::kRampMin, Bar::kIdRampMin, "Ramp Min", Field::kNumber, travo::bar::Declared(declared::kRampMin)},
    {&declared::kRampMax, Bar::kIdRampMax, "Ramp Max", Field::kNumber, travo::bar::Declared(declared::kRampMax)},
    {&declared::kCurrentGain, Bar::kIdGain, "Current Gain", Field::kNumber,
     travo::bar::Declared(declared::kCurrentGain)},
};

}  // namespace

// The span points at a constexpr table of static duration, so it stays valid for the whole run and
// may be kept by the caller.
std::span<const travo::bar::Binding> CAlgorithmScanningFilterBar::Bindings() { return kBindings; }

CAlgorithmScanningFilterBar::CAlgorithmScanningFilterBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(560, 156);
  PlaceControl(new QGroupBox(QStringLiteral("Measurement Setup"), this), kIdSetupBox, QRect(6, 4, 220, 116));
  PlaceControl(new QGroupBox(QStringLiteral("Ramp Setup"), this), kIdRampBox, QRect(378, 4, 176, 116));

  m_wavelengthLabel = PlaceControl(new QLabel(QStringLiteral("Wavel.:"), this), kIdWavelengthLabel, 14, 22, 60, 20);
  m_fields.wavelength = PlaceControl(new CEditFormat("%.3f", this), kIdWavelength, 76, 20, 80, 22);
  m_fields.autoGain = PlaceControl(new QCheckBox(QStringLiteral("Auto Gain"), this), kIdAutoGain, 14, 44, 90, 20);
  PlaceControl(new QLabel(QStringLiteral("Current Gain:"), this), kIdGainLabel, 106, 44, 70, 20);
  m_fields.gain = PlaceControl(new CEditFormat("%d", this), kIdGain, 176, 44, 30, 22);
  m_fields.gain->SetStepInt(1);
  m_fields.gainSpin = PlaceControl(new travo::UpDownControl(this), kIdGainSpin, 206, 44, 14, 22);
  PlaceControl(new QLabel(QStringLiteral("Center Idx:"), this), kIdCenterIdxLabel, 14, 70, 60, 20);
  m_centerIdx = PlaceControl(new CEditFormat("%d", this), kIdCenterIdx, 76, 68, 60, 22);
  m_useCenter = PlaceControl(new QCheckBox(QStringLiteral("Use Center"), this), kIdUseCenter, 140, 70, 84, 20);
  PlaceControl(new QLabel(QStringLiteral("BW:"), this), kIdBandwidthLabel, 14, 94, 60, 20);
  m_bandwidth = PlaceControl(new CEditFormat("%d", this), kIdBandwidth, 76, 92, 60, 22);

  m_buttons.Create(*this);

  m_switchInputSOP =
      PlaceControl(new QCheckBox(QStringLiteral("Switch Inp. SOP"), this), kIdSwitchInputSOP, 386, 22, 160, 20);
  PlaceControl(new QLabel(QStringLiteral("Ramp Min:"), this), kIdRampMinLabel, 386, 48, 70, 20);
  m_rampMin = PlaceControl(new CEditFormat("%d", this), kIdRampMin, 460, 46, 60, 22);
  PlaceControl(new QLabel(QStringLiteral("Ramp Max:"), this), kIdRampMaxLabel, 386, 74, 70, 20);
  m_rampMax = PlaceControl(new CEditFormat("%d", this), kIdRampMax, 460, 72, 60, 22);
  // Binding comes after the nine controls named in the table have been placed, so each control id
  // in it already belongs to a widget. A new row needs its control created above this call.
  Bind(kBindings);
  m_matlab = PlaceControl(new CXButtonXP(QStringLiteral("MATLAB"), this), kIdMatlab, 378, 126, 80, 24);

  AddStandardButtons(kButtonApply | kButtonHelp | kButtonExit | kButtonDataLog);

  // Run and Take Reference share the not-busy rule and Stop has the opposite one, so a scan in
  // progress can be stopped but not started a second time from here.
  MapCommand(kIdRun, [this] { OnRun(); });
  MapUpdateCommandUI(kIdRun, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdTakeReference, [this] { OnTakeReference(); });
  MapUpdateCommandUI(kIdTakeReference, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdStop, [this] { OnStop(); });
  MapUpdateCommandUI(kIdStop, [this](CCmdUI* ui) { OnUpdateBusy(ui); });
  // Taking the focus first makes an edit that is being typed in lose it before the commit. This
  // button commits without saving; ApplySettings is the path that also calls SaveSettings.
  MapCommand(kIdApply, [this] {
    if (QWidget* apply = GetButton(kIdApply)) apply->setFocus();
    OnDeviceAttached();
  });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapUpdateCommandUI(kIdMatlab, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdAutoGain, [this] { OnDeviceAttached(); });
  // These five edits commit when they lose the focus, not at each keystroke, so half-typed numbers
  // do not reach the application. The gain is not in the list: its spin commits through
  // OnGainSpin.
  for (unsigned id : {kIdWavelength, kIdCenterIdx, kIdBandwidth, kIdRampMin, kIdRampMax})
    MapNotification(id, kEditKillFocus, [this] { OnFieldChanged(); });
  MapCommand(kIdUseCenter, [this] { OnFieldChanged(); });
  MapCommand(kIdMatlab, [this] { OnMatlab(); });
  MapCommand(kIdSwitchInputSOP, [this] { OnSwitchInputSOP(); });
  m_fields.gainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });
}

CAlgorithmScanningFilterBar::~CAlgorithmScanningFilterBar() = default;

// Gives null when the attached device is not a scanning filter, which is why callers test the
// result. It is looked up at each use and not stored, so a change of device needs no bookkeeping
// here.
CAlgorithmScanningFilter* CAlgorithmScanningFilterBar::Application() const {
  return DynamicDowncast<CAlgorithmScanningFilter>(GetDevice());
}

bool CAlgorithmScanningFilterBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_buttons.SetIcons();
  m_matlab->SetIcon(kIconMatlab);
  m_fields.autoGain->setChecked(true);
  UpdateData(false);
  // Ticked by the bar, not by the user: the application's value shows.
  ForgetShown(kIdAutoGain);
  // Hint 0 passes the filter in UpdateFromDevice. With an application attached its values replace
  // the starting tick; with none the call returns early and Auto Gain stays ticked.
  UpdateFromDevice(0, 0, 0);
  return true;
}

void CAlgorithmScanningFilterBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  CAlgorithmScanningFilter* application = Application();
  if (!application) return;
  // The state is brought up to date before anything is read: the bound values and the enabling
  // shown below both come from the application.
  application->UpdateState();
  ShowBound();
  m_fields.ShowEnabling(*application);
  UpdateControlsFromTarget(this, true);
}

void CAlgorithmScanningFilterBar::RefreshFromDevice() { UpdateFromDevice(0, 0, 0); }

// The common commit, called by Apply, the Auto Gain box, the gain spin, OnFieldChanged and
// ApplySettings, not just on attaching. An inactive application takes nothing, and the method then
// returns before it reads the controls.
void CAlgorithmScanningFilterBar::OnDeviceAttached() {
  CAlgorithmScanningFilter* application = Application();
  if (!application || !application->IsActive()) return;
  UpdateData(true);
  // Only what the user changed, each through its binding: a value a script
  // set meanwhile shows that and is not written back. The gain goes to the
  // polarimeter at once, also while the filter scans.
  WriteBound();
  // Runs once after all changed values are in, so the application handles them together and can
  // correct them before they are shown again below.
  application->ApplyChangedSettings();
  m_fields.ShowAutoGain(application->GetAutoGain() != 0);
  // The wavelength again, as the application corrected it.
  ShowBound();
}

void CAlgorithmScanningFilterBar::ApplySettings() {
  if (QWidget* apply = GetButton(kIdApply)) apply->setFocus();
  CAlgorithmScanningFilter* application = Application();
  if (!application) return;
  // The status line is cleared before the fields go in: a cut or refused
  // value is told there and stays.
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0));
  // The fields go in first, so that what was just typed is stored.
  OnDeviceAttached();
  // Saving does not depend on the commit: for an inactive application OnDeviceAttached writes
  // nothing, and what is saved are the values the application already holds.
  application->SaveSettings();
  UpdateData(false);
}

// This rule and OnUpdateBusy use one helper and differ only in the flag: false enables the control
// while the application is idle, true while it is busy.
void CAlgorithmScanningFilterBar::OnUpdateNotBusy(CCmdUI* cmdUI) {
  travo::EnableByPoincareBusy(cmdUI, Application(), false);
}

void CAlgorithmScanningFilterBar::OnUpdateBusy(CCmdUI* cmdUI) {
  travo::EnableByPoincareBusy(cmdUI, Application(), true);
}

void CAlgorithmScanningFilterBar::OnRun() {
  CAlgorithmScanningFilter* application = Application();
  if (!application) return;
  // Committing before the start lets the acquisition begin with what the fields show. In the other
  // order it would start on the previous settings.
  ApplySettings();
  application->StartAcquisition();
  // The wavelength is the user's only while no scan goes.
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmScanningFilterBar::OnTakeReference() {
  CAlgorithmScanningFilter* application = Application();
  if (!application) return;
  ApplySettings();
  // Same order as OnRun, but the scan is restarted instead of the acquisition being started.
  application->RestartScan();
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmScanningFilterBar::OnStop() {
  CAlgorithmScanningFilter* application = Application();
  if (!application) return;
  // Stopping neither commits nor saves the fields; the refresh after it shows the state the stop
  // left behind.
  application->StopAcquisition();
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmScanningFilterBar::OnMatlab() {
  // Nothing is committed first, so the call works on the settings the application already has.
  if (CAlgorithmScanningFilter* application = Application()) application->ResetDataSet();
}

void CAlgorithmScanningFilterBar::OnGainSpin(int delta) {
  // A step that was not made, as with Auto Gain on, gives false and so causes no commit.
  if (m_fields.StepGain(delta)) OnDeviceAttached();
}

// The refresh is not redundant: OnDeviceAttached shows the bound values but calls neither
// UpdateState nor ShowEnabling, which UpdateFromDevice does.
void CAlgorithmScanningFilterBar::OnFieldChanged() {
  OnDeviceAttached();
  UpdateFromDevice(0, 0, 0);
}

// Writes this one control instead of running the common commit, so changes waiting in other fields
// are left for their own commit.
void CAlgorithmScanningFilterBar::OnSwitchInputSOP() {
  UpdateData(true);
  CAlgorithmScanningFilter* application = Application();
  if (application && application->IsActive())
    WriteBoundControl(kIdSwitchInputSOP);
  else if (application)
    // An inactive application takes nothing: the box shows its value again.
    ShowChecked(m_switchInputSOP, application->GetSwitchInputSOP() != 0);
  UpdateFromDevice(0, 0, 0);
}

bool CAlgorithmScanningFilterBar::WritesBound(const travo::bar::Binding& binding) {
  // The gain is the user's only while Auto Gain is not ticked.
  if (binding.control == kIdGain) return m_fields.WritesGain();
  // The other eight bindings follow the base's rule. With Auto Gain ticked, a commit thus leaves
  // out the gain alone and still writes, for example, a changed bandwidth.
  return CDeviceBarBase::WritesBound(binding);
}

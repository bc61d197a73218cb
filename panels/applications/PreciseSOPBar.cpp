#include "PreciseSOPBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "AlgorithmPreciseSOP.h"
#include "BarControls.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PanelBars.h"
#include "PolarimeterSettingsBar.h"
#include "PreciseSOPWizard.h"
#include "QtText.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppLog.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPreciseSOPBar, CDeviceBarBase)

using travo::PlaceControl;

CAlgorithmPreciseSOPBar::CAlgorithmPreciseSOPBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(470, 156);
  PlaceControl(new QGroupBox(QStringLiteral("Measurement Setup"), this), kIdSetupBox, QRect(6, 4, 220, 116));

  m_wavelengthLabel = PlaceControl(new QLabel(QStringLiteral("Wavel.:"), this), kIdWavelengthLabel, 14, 24, 80, 20);
  m_fields.wavelength = PlaceControl(new CEditFormat("%.3f", this), kIdWavelength, 100, 22, 80, 22);
  PlaceControl(new QLabel(QStringLiteral("Reference:"), this), kIdReferenceLabel, 14, 24, 80, 20);
  m_referenceState = PlaceControl(new QLineEdit(this), kIdReferenceState, 100, 22, 80, 22);
  m_referenceState->setReadOnly(true);
  m_switch = PlaceControl(new QPushButton(QStringLiteral("on/off"), this), kIdCalibrationSwitch, 184, 22, 36, 22);
  m_fields.autoGain = PlaceControl(new QCheckBox(QStringLiteral("Auto Gain"), this), kIdAutoGain, 14, 48, 100, 20);
  PlaceControl(new QLabel(QStringLiteral("Current Gain:"), this), kIdGainLabel, 14, 72, 84, 20);
  m_fields.gain = PlaceControl(new CEditFormat("%d", this), kIdGain, 100, 70, 60, 22);
  m_fields.gain->SetStepInt(1);
  m_fields.gainSpin = PlaceControl(new travo::UpDownControl(this), kIdGainSpin, 162, 70, 14, 22);
  m_scramble = PlaceControl(new QCheckBox(QStringLiteral("Scramble"), this), kIdScramble, 14, 96, 100, 20);
  // Auto gain, the wavelength, the gains the polarimeter takes, scrambling.
  Bind(Bindings());

  m_buttons.Create(*this);

  AddStandardButtons(kButtonApply | kButtonHelp | kButtonExit);

  MapCommand(kIdRun, [this] { OnRun(); });
  MapUpdateCommandUI(kIdRun, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdStop, [this] { OnStop(); });
  MapUpdateCommandUI(kIdStop, [this](CCmdUI* ui) { OnUpdateBusy(ui); });
  MapCommand(kIdTakeReference, [this] { OnTakeReference(); });
  MapUpdateCommandUI(kIdTakeReference, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdApply, [this] { OnDeviceAttached(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdAutoGain, [this] { OnDeviceAttached(); });
  MapCommand(kIdScramble, [this] { OnDeviceAttached(); });
  MapNotification(kIdWavelength, kEditKillFocus, [this] {
    OnDeviceAttached();
    UpdateFromDevice(0, 0, 0);
  });
  MapCommand(kIdCalibrationSwitch, [this] { OnCalibrationSwitch(); });
  MapUpdateCommandUI(kIdCalibrationSwitch, [this](CCmdUI* ui) { OnUpdateCalibrationSwitch(ui); });
  m_fields.gainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });
}

CAlgorithmPreciseSOPBar::~CAlgorithmPreciseSOPBar() = default;

std::span<const travo::bar::Binding> CAlgorithmPreciseSOPBar::Bindings() { return travo::PoincareFixedBindings(); }

CAlgorithmPreciseSOP* CAlgorithmPreciseSOPBar::Application() const {
  return DynamicDowncast<CAlgorithmPreciseSOP>(GetDevice());
}

bool CAlgorithmPreciseSOPBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_buttons.SetIcons();
  m_fields.autoGain->setChecked(true);
  m_scramble->setChecked(false);
  // The wavelength is the application's, not set on this bar.
  m_fields.wavelength->hide();
  m_wavelengthLabel->hide();
  UpdateFromDevice(0, 0, 0);
  return true;
}

void CAlgorithmPreciseSOPBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  CAlgorithmPreciseSOP* application = Application();
  if (!application) return;
  application->UpdateState();
  ShowBound();
  m_fields.ShowEnabling(*application);
  GreyGainUnderAutoGain(application->GetAutoGain() != 0);
  m_scramble->setEnabled(!application->IsBusy());
  std::string text;
  application->GetCalibrationStateText(text);
  m_referenceState->setText(travo::ToQString(text));
}

void CAlgorithmPreciseSOPBar::RefreshFromDevice() { UpdateFromDevice(0, 0, 0); }

void CAlgorithmPreciseSOPBar::OnDeviceAttached() {
  CAlgorithmPreciseSOP* application = Application();
  if (!application || !application->IsActive()) return;
  UpdateData(true);
  DropGainTypedUnderAutoGain();
  // Only what the user changed, each through its binding.
  WriteBound();
  application->ApplyChangedSettings();
  m_fields.ShowAutoGain(application->GetAutoGain() != 0);
  GreyGainUnderAutoGain(application->GetAutoGain() != 0);
  // The wavelength again, as the application corrected it.
  ShowBound();
}

void CAlgorithmPreciseSOPBar::GreyGainUnderAutoGain(bool automatic) {
  // The polarimeter sets the gain itself: the field shows it and takes no
  // typing then.
  if (automatic) m_fields.gain->setEnabled(false);
}

void CAlgorithmPreciseSOPBar::DropGainTypedUnderAutoGain() {
  CEditFormat* gain = m_fields.gain;
  if (!m_fields.autoGain->isChecked() || !gain->IsEdited()) return;
  // Typed, then Auto Gain ticked: the gain is not the user's to set, and
  // the field goes back to the gain it showed rather than keep a value
  // nobody takes.
  const std::string typed = gain->GetText();
  const std::string kept = gain->ShownText();
  gain->SetKeepWhileFocused(false);
  gain->SetText(kept);
  gain->SetKeepWhileFocused(true);
  const std::string text = travo::StrFormat(
      "Current Gain was not changed to %s. Reason: Auto Gain is ticked, the polarimeter sets its gain itself; it "
      "keeps %s",
      typed.c_str(), kept.c_str());
  travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  travo::AppStatus().SetStatusMessage(text);
}

std::string CAlgorithmPreciseSOPBar::KeptReason(const travo::bar::Binding& binding, const std::string& kept,
                                                const std::string& sent) {
  // The polarimeter holds the gains it has (fewer steps than the field
  // takes on some models), which the application reads back.
  if (binding.control == kIdGain) return "the polarimeter holds gain " + kept + " for " + sent;
  return CDeviceBarBase::KeptReason(binding, kept, sent);
}

bool CAlgorithmPreciseSOPBar::WritesBound(const travo::bar::Binding& binding) {
  if (binding.control == kIdGain) return m_fields.WritesGain();
  return CDeviceBarBase::WritesBound(binding);
}

void CAlgorithmPreciseSOPBar::ApplySettings() { travo::ApplyPoincareBarSettings(*this, Application()); }

void CAlgorithmPreciseSOPBar::OnUpdateNotBusy(CCmdUI* cmdUI) {
  travo::EnableByPoincareBusy(cmdUI, Application(), false);
}

void CAlgorithmPreciseSOPBar::OnUpdateBusy(CCmdUI* cmdUI) { travo::EnableByPoincareBusy(cmdUI, Application(), true); }

void CAlgorithmPreciseSOPBar::OnUpdateCalibrationSwitch(CCmdUI* cmdUI) {
  CAlgorithmPreciseSOP* application = Application();
  if (cmdUI && application) cmdUI->Enable(!(application->IsBusy() && application->IsCalibrationLocked()));
}

void CAlgorithmPreciseSOPBar::OnRun() {
  CAlgorithmPreciseSOP* application = Application();
  if (!application) return;
  ApplySettings();
  application->StartAcquisition();
}

void CAlgorithmPreciseSOPBar::OnStop() {
  if (CAlgorithmPreciseSOP* application = Application()) application->StopAcquisition();
}

void CAlgorithmPreciseSOPBar::OnTakeReference() {
  CAlgorithmPreciseSOP* application = Application();
  if (!application) return;
  ApplySettings();
  application->StartCalibration();
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmPreciseSOPBar::OnGainSpin(int delta) {
  if (m_fields.StepGain(delta)) OnDeviceAttached();
}

void CAlgorithmPreciseSOPBar::OnCalibrationSwitch() {
  CAlgorithmPreciseSOP* application = Application();
  if (!application) return;
  application->InitCalibrationSet(1);
  CCalibrationSet& set = application->GetCalibrationSet();
  const int gain = application->GetGain();
  if (gain >= 0 && gain < set.GetCount()) {
    CCalibrationMatrix& entry = set.GetEntry(gain);
    entry.m_Value = std::trunc(entry.m_Value) == 0.0 ? 1.0 : 0.0;
    application->NoteCalibrationSetChanged();
  }
  application->ApplyGainCalibration();
  UpdateFromDevice(0, 0, 0);
}

namespace travo {

void RegisterPreciseSOPBar() {
  RegisterDeviceBar<CAlgorithmPreciseSOPBar>(CAlgorithmPreciseSOP::kBarClass);
  InstallPreciseSOPWizard();
}

}  // namespace travo

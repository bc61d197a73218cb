#include "PreciseSOPBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "AlgorithmPreciseSOP.h"
#include "BarControls.h"
#include "FormattedEdits.h"
#include "PanelBars.h"
#include "PolarimeterSettingsBar.h"
#include "PreciseSOPWizard.h"
#include "QtText.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPreciseSOPBar, CDeviceBarBase)

using travo::PlaceControl;

CAlgorithmPreciseSOPBar::CAlgorithmPreciseSOPBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(470, 156);
  PlaceControl(new QGroupBox(QStringLiteral("Measurement Setup"), this), kIdSetupBox, QRect(6, 4, 220, 116));
  PlaceControl(new QGroupBox(QStringLiteral("Control"), this), kIdControlBox, QRect(232, 4, 140, 116));

  m_wavelengthLabel = PlaceControl(new QLabel(QStringLiteral("Wavel.:"), this), kIdWavelengthLabel, 14, 24, 80, 20);
  m_wavelength = PlaceControl(new CEditFormat("%.3f", this), kIdWavelength, 100, 22, 80, 22);
  m_wavelength->SetMin(300.0);
  m_wavelength->SetMax(1700.0);
  PlaceControl(new QLabel(QStringLiteral("Reference:"), this), kIdReferenceLabel, 14, 24, 80, 20);
  m_referenceState = PlaceControl(new QLineEdit(this), kIdReferenceState, 100, 22, 80, 22);
  m_referenceState->setReadOnly(true);
  m_switch = PlaceControl(new QPushButton(QStringLiteral("on/off"), this), kIdCalibrationSwitch, 184, 22, 36, 22);
  m_gains.autoGain = PlaceControl(new QCheckBox(QStringLiteral("Auto Gain"), this), kIdAutoGain, 14, 48, 100, 20);
  PlaceControl(new QLabel(QStringLiteral("Current Gain:"), this), kIdGainLabel, 14, 72, 84, 20);
  m_gains.gain = PlaceControl(new CEditFormat("%d", this), kIdGain, 100, 70, 60, 22);
  m_gains.gain->SetStepInt(1);
  // The gains the calibration set has an entry for.
  m_gains.gain->SetMin(0);
  m_gains.gain->SetMax(CAlgorithmPreciseSOP::kGainEntries - 1);
  m_gains.gainSpin = PlaceControl(new travo::UpDownControl(this), kIdGainSpin, 162, 70, 14, 22);
  m_scramble = PlaceControl(new QCheckBox(QStringLiteral("Scramble"), this), kIdScramble, 14, 96, 100, 20);

  m_takeReference =
      PlaceControl(new CXButtonXP(QStringLiteral("Take Reference"), this), kIdTakeReference, 240, 20, 124, 28);
  m_run = PlaceControl(new CXButtonXP(QStringLiteral("Run"), this), kIdRun, 240, 52, 124, 28);
  m_stop = PlaceControl(new CXButtonXP(QStringLiteral("Stop Measurement"), this), kIdStop, 240, 84, 124, 28);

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
  m_gains.gainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });
}

CAlgorithmPreciseSOPBar::~CAlgorithmPreciseSOPBar() = default;

CAlgorithmPreciseSOP* CAlgorithmPreciseSOPBar::Application() const {
  return DynamicDowncast<CAlgorithmPreciseSOP>(GetDevice());
}

bool CAlgorithmPreciseSOPBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_takeReference->SetIcon(kIconTakeReference);
  m_run->SetIcon(kIconRun);
  m_stop->SetIcon(kIconStop);
  m_gains.autoGain->setChecked(true);
  m_scramble->setChecked(false);
  // The wavelength is the application's, not set on this bar.
  m_wavelength->hide();
  m_wavelengthLabel->hide();
  return true;
}

void CAlgorithmPreciseSOPBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  CAlgorithmPreciseSOP* application = Application();
  if (!application) return;
  application->UpdateState();
  const bool busy = application->IsBusy();
  const bool autoGain = application->GetAutoGain() != 0;
  m_gains.autoGain->setChecked(autoGain);
  m_wavelength->SetDouble(application->GetWavelength());
  m_gains.gain->SetInt(application->GetGain());
  m_scramble->setChecked(application->GetScrambling() != 0);
  m_wavelength->setEnabled(application->m_bEnableWavelength && !busy);
  m_gains.ShowState(*application, autoGain, true);
  m_scramble->setEnabled(!busy);
  std::string text;
  application->GetCalibrationStateText(text);
  m_referenceState->setText(travo::ToQString(text));
}

void CAlgorithmPreciseSOPBar::RefreshFromDevice() { UpdateFromDevice(0, 0, 0); }

void CAlgorithmPreciseSOPBar::OnDeviceAttached() {
  CAlgorithmPreciseSOP* application = Application();
  if (!application || !application->IsActive()) return;
  const bool autoGain = m_gains.autoGain->isChecked();
  application->SetAutoGain(autoGain ? 1 : 0);
  application->SetScrambling(m_scramble->isChecked() ? 1 : 0);
  application->SetWavelength(m_wavelength->GetDouble());
  if (!autoGain) application->SetGain(m_gains.gain->GetInt());
  application->ApplyChangedSettings();
  m_gains.ShowAutoGain(autoGain);
  m_wavelength->SetDouble(application->GetWavelength());
}

void CAlgorithmPreciseSOPBar::ApplySettings() {
  CAlgorithmPreciseSOP* application = Application();
  if (!application) return;
  application->SaveSettings();
  OnDeviceAttached();
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0));
  UpdateFromDevice(0, 0, 0);
}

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
  if (m_gains.StepGain(delta)) OnDeviceAttached();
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

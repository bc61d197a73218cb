#include "PoincareBarFields.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincareBase.h"
#include "BarControls.h"
#include "DeviceBarBase.h"
#include "FormattedEdits.h"
#include "LaserBarLogic.h"
#include "PolarimeterSettingsBar.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "services/AppStatus.h"

namespace travo {

namespace {

namespace declared = setting;
using bar::Binding;
using bar::Field;

// The sweeping bars' fields; the Poincaré bar adds its mode list, the last.
constexpr Binding kSweepBindings[] = {
    {&declared::kAutoGain, kPoincareAutoGainId, "Auto Gain", Field::kCheck},
    {&declared::kWavelength, kPoincareWavelengthId, "Wavelength", Field::kNumber, bar::kLaserWavelengths},
    {&declared::kSweepRange, kPoincareSweepRangeId, "Sweep Range", Field::kNumber, bar::kPoincareSweepRangeNm},
    {&declared::kTLSPower, kPoincarePowerId, "TLS Power", Field::kDbm, bar::kLaserPowerDbm},
    {&declared::kCurrentGain, kPoincareGainId, "Current Gain", Field::kNumber, bar::Declared(declared::kCurrentGain)},
    {&declared::kMeasurementType, kPoincareModeId, "Mode", Field::kChoice},
};
constexpr size_t kModeBindings = 1;
constexpr Binding kFixedBindings[] = {
    {&declared::kAutoGain, kPoincareAutoGainId, "Auto Gain", Field::kCheck},
    {&declared::kWavelength, kPoincareWavelengthId, "Wavel.", Field::kNumber, bar::kLaserWavelengths},
    {&declared::kCurrentGain, kPoincareGainId, "Current Gain", Field::kNumber, bar::Declared(declared::kCurrentGain)},
    {&declared::kScrambling, kPoincareScrambleId, "Scramble", Field::kCheck},
};

}  // namespace

std::span<const bar::Binding> PoincareSweepBindings() {
  return std::span<const bar::Binding>(kSweepBindings).first(std::size(kSweepBindings) - kModeBindings);
}
std::span<const bar::Binding> PoincareModeBindings() { return kSweepBindings; }
std::span<const bar::Binding> PoincareFixedBindings() { return kFixedBindings; }

void PoincareGainControls::ShowState(const CAlgorithmPoincareBase& application, bool automatic, bool enabled) {
  autoGain->setEnabled(enabled);
  settable = application.m_bEnableGain && enabled;
  // Greyed under auto gain: what is typed there would never be written.
  gain->setEnabled(settable && !automatic);
  gain->setReadOnly(automatic);
  gainSpin->setVisible(!(application.m_bEnableGain && automatic));
}

void PoincareGainControls::ShowAutoGain(bool automatic) {
  gain->setEnabled(settable && !automatic);
  gain->setReadOnly(automatic);
  gainSpin->setVisible(!automatic);
}

bool PoincareGainControls::StepGain(int delta) {
  if (autoGain->isChecked()) return false;
  gain->OnSpinDeltaPos(delta);
  return true;
}

bool PoincareGainControls::WritesGain() const { return !autoGain->isChecked(); }

void PoincareRunButtons::Create(CDeviceBarBase& bar) {
  PlaceControl(new QGroupBox(QStringLiteral("Control"), &bar), kIdControlBox, QRect(232, 4, 140, 116));
  takeReference =
      PlaceControl(new CXButtonXP(QStringLiteral("Take Reference"), &bar), kIdTakeReference, 240, 20, 124, 28);
  run = PlaceControl(new CXButtonXP(QStringLiteral("Run"), &bar), kIdRun, 240, 52, 124, 28);
  stop = PlaceControl(new CXButtonXP(QStringLiteral("Stop Measurement"), &bar), kIdStop, 240, 84, 124, 28);
}

void PoincareRunButtons::SetIcons() {
  takeReference->SetIcon(kIconTakeReference);
  run->SetIcon(kIconRun);
  stop->SetIcon(kIconStop);
}

void PoincareAcquisitionFields::ShowEnabling(CAlgorithmPoincareBase& application) {
  wavelength->setEnabled(application.m_bEnableWavelength && !application.IsBusy());
  ShowState(application, application.GetAutoGain() != 0, true);
}

void PoincareBarFields::Create(CDeviceBarBase& bar, const Ids& ids, int top, int autoGainWidth) {
  auto label = [&bar](const char* text, unsigned id, int y) {
    return PlaceControl(new QLabel(QString::fromLatin1(text), &bar), id, 14, y, 116, 20);
  };
  label("Wavelength (nm):", ids.wavelengthLabel, top + 2);
  wavelength = PlaceControl(new CEditFormat("%.3f", &bar), ids.wavelength, 134, top, 80, 22);
  sweepRangeLabel = label("Sweep Range (nm):", ids.sweepRangeLabel, top + 26);
  sweepRange = PlaceControl(new CEditFormat("%.3f", &bar), ids.sweepRange, 134, top + 24, 80, 22);
  tlsPowerLabel = label("TLS Power (dBm):", ids.tlsPowerLabel, top + 50);
  tlsPower = PlaceControl(new CEditFormat("%.2f", &bar), ids.tlsPower, 134, top + 48, 80, 22);
  label("Current Gain:", ids.gainLabel, top + 74);
  gain = PlaceControl(new CEditFormat("%d", &bar), ids.gain, 134, top + 72, 50, 22);
  gain->SetStepInt(1);
  gainSpin = PlaceControl(new UpDownControl(&bar), ids.gainSpin, 186, top + 72, 14, 22);
  autoGain =
      PlaceControl(new QCheckBox(QStringLiteral("Auto Gain"), &bar), ids.autoGain, 208, top + 74, autoGainWidth, 20);
}

void PoincareBarFields::ShowCommitted(CAlgorithmPoincareBase& application) {
  ShowAutoGain(application.GetAutoGain() != 0);
}

void ApplyPoincareBarSettings(CDeviceBarBase& bar, CAlgorithmPoincareBase* application) {
  if (!application) return;
  application->SaveSettings();
  bar.OnDeviceAttached();
  AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0));
  bar.UpdateFromDevice(0, 0, 0);
}

void CommitAndShowPoincareBar(CDeviceBarBase& bar) {
  bar.OnDeviceAttached();
  bar.UpdateFromDevice(0, 0, 0);
}

void EnableByPoincareBusy(CCmdUI* cmdUI, CAlgorithmPoincareBase* application, bool busy) {
  if (cmdUI && application) cmdUI->Enable(application->IsBusy() == busy);
}

}  // namespace travo

#include "AlgorithmPoincareBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <cmath>

#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "BarControls.h"
#include "FormattedEdits.h"
#include "LaserBarLogic.h"
#include "PanelBars.h"
#include "PolarimeterSettingsBar.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "services/AppDeviceEvents.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPoincareBar, CDeviceBarBase)

using travo::PlaceControl;

CAlgorithmPoincareBar::CAlgorithmPoincareBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(620, 186);
  PlaceControl(new QGroupBox(QStringLiteral("Measurement Setup"), this), kIdSetupBox, QRect(6, 4, 296, 146));
  PlaceControl(new QGroupBox(QStringLiteral("Display"), this), kIdDisplayBox, QRect(308, 4, 114, 56));
  PlaceControl(new QGroupBox(QStringLiteral("Control"), this), kIdControlBox, QRect(428, 4, 186, 146));

  auto label = [this](const char* text, unsigned id, int x, int y, int width) {
    return PlaceControl(new QLabel(QString::fromLatin1(text), this), id, x, y, width, 20);
  };
  m_modeLabel = label("Mode:", kIdModeLabel, 14, 24, 116);
  m_mode = PlaceControl(new CFormatCombo("%.0f", this), kIdMode, 134, 22, 160, 22);
  label("Wavelength (nm):", kIdWavelengthLabel, 14, 48, 116);
  m_wavelength = PlaceControl(new CEditFormat("%.3f", this), kIdWavelength, 134, 46, 80, 22);
  m_wavelength->SetLimits(300.0, 1700.0);
  m_sweepRangeLabel = label("Sweep Range (nm):", kIdSweepRangeLabel, 14, 72, 116);
  m_sweepRange = PlaceControl(new CEditFormat("%.3f", this), kIdSweepRange, 134, 70, 80, 22);
  m_sweepRange->SetLimits(0.2, 100.0);
  m_tlsPowerLabel = label("TLS Power (dBm):", kIdTLSPowerLabel, 14, 96, 116);
  m_tlsPower = PlaceControl(new CEditFormat("%.2f", this), kIdTLSPower, 134, 94, 80, 22);
  m_tlsPower->SetLimits(-100.0, 40.0);
  label("Current Gain:", kIdGainLabel, 14, 120, 116);
  m_gain = PlaceControl(new CEditFormat("%d", this), kIdGain, 134, 118, 50, 22);
  m_gain->SetMin(0);
  m_gain->SetStepInt(1);
  m_gainSpin = PlaceControl(new travo::UpDownControl(this), kIdGainSpin, 186, 118, 14, 22);
  m_autoGain = PlaceControl(new QCheckBox(QStringLiteral("Auto Gain"), this), kIdAutoGain, 208, 120, 88, 20);

  label("Zoom:", kIdZoomLabel, 316, 26, 44);
  m_zoom = PlaceControl(new CEditFormat("%.0f", this), kIdZoom, 362, 24, 38, 22);
  m_zoom->SetLimits(1.0, 10.0);
  m_zoom->SetStepDouble(1.0);
  m_zoomSpin = PlaceControl(new travo::UpDownControl(this), kIdZoomSpin, 402, 24, 14, 22);

  m_run = PlaceControl(new CXButtonXP(QStringLiteral("Run"), this), kIdRun, 436, 22, 170, 30);
  m_stop = PlaceControl(new CXButtonXP(QStringLiteral("Stop Measurement"), this), kIdStop, 436, 58, 170, 30);
  m_accept = PlaceControl(new CXButtonXP(QStringLiteral("Accept"), this), kIdAccept, 436, 94, 170, 30);

  AddStandardButtons(kButtonApply | kButtonHelp | kButtonExit);

  MapCommand(kIdRun, [this] { OnRun(); });
  MapUpdateCommandUI(kIdRun, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdStop, [this] { OnStop(); });
  MapUpdateCommandUI(kIdStop, [this](CCmdUI* ui) { OnUpdateBusy(ui); });
  MapCommand(kIdAccept, [this] { OnAccept(); });
  MapUpdateCommandUI(kIdAccept, [this](CCmdUI* ui) { OnUpdateBusy(ui); });
  MapCommand(kIdApply, [this] { OnDeviceAttached(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdAutoGain, [this] { OnDeviceAttached(); });
  MapNotification(kIdZoom, kEditKillFocus, [this] { OnZoomChanged(); });
  MapNotification(kIdMode, kSelChange, [this] { OnModeChosen(); });
  for (const unsigned id : {kIdWavelength, kIdSweepRange, kIdTLSPower})
    MapNotification(id, kEditKillFocus, [this] { CommitAndShow(); });
  m_gainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });
  m_zoomSpin->SetOnDelta([this](int delta) { OnZoomSpin(delta); });
}

CAlgorithmPoincareBar::~CAlgorithmPoincareBar() = default;

CAlgorithmPoincareBase* CAlgorithmPoincareBar::Application() const {
  return DynamicDowncast<CAlgorithmPoincareBase>(GetDevice());
}

bool CAlgorithmPoincareBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_run->SetIcon(kIconRun);
  m_stop->SetIcon(kIconStop);
  m_accept->SetIcon(kIconAccept);
  m_autoGain->setChecked(true);
  UpdateFromDevice(0, 0, 0);
  return true;
}

void CAlgorithmPoincareBar::SetDevice(CDeviceGeneric* device) {
  CAlgorithmPoincareBase* application = DynamicDowncast<CAlgorithmPoincareBase>(device);
  m_mode->ResetItems();
  if (application && DynamicDowncast<CAlgorithmPoincarePER>(application)) {
    if (!application->GetLaserDevice()) {
      m_tlsPower->hide();
      m_tlsPowerLabel->hide();
    }
    m_mode->AddValueText(0, "Fixed Wavelength");
    m_mode->AddValueText(1, "Swept Wavelength");
    m_mode->show();
    m_modeLabel->show();
  } else {
    // Only the PER application chooses a mode.
    m_mode->AddValueText(0, "Default");
    m_mode->hide();
    m_modeLabel->hide();
  }
  m_accept->setVisible(application != nullptr);
  CDeviceBarBase::SetDevice(device);
}

void CAlgorithmPoincareBar::UpdateFromDevice(int, int hint, int) {
  if (hint != 0 && hint != 4) return;
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  application->UpdateState();
  const bool autoGain = application->GetAutoGain() != 0;
  m_autoGain->setChecked(autoGain);
  m_wavelength->SetDouble(application->GetWavelength());
  m_tlsPower->SetDouble(travo::laserbar::MilliwattsToDbm(application->GetTLSPower()));
  m_gain->SetInt(application->GetGain());
  const double zoom = application->GetSphereOptions()->Scale;
  m_zoom->SetDouble(std::isfinite(zoom) ? std::trunc(zoom) : 1.0);
  m_sweepRange->SetDouble(application->GetSweepRange());
  if (!m_mode->hasFocus()) m_mode->SelectNearest(application->GetMode());

  const bool busy = application->IsBusy();
  const bool wavelengthEnabled = application->m_bEnableWavelength && !busy;
  m_sweepRange->setEnabled(wavelengthEnabled);
  m_wavelength->setEnabled(wavelengthEnabled);
  m_tlsPower->setEnabled(application->m_bEnableLaserPower && !busy);
  m_autoGain->setEnabled(!busy);
  m_gain->setEnabled(application->m_bEnableGain && !busy);
  m_mode->setEnabled(!busy);

  m_gain->setReadOnly(autoGain);
  m_gainSpin->setVisible(!(application->m_bEnableGain && autoGain));

  const bool laser = application->GetLaserDevice() != nullptr;
  m_tlsPower->setVisible(laser);
  m_tlsPowerLabel->setVisible(laser);
  const bool swept = application->GetMode() == 1;
  m_sweepRange->setVisible(swept);
  m_sweepRangeLabel->setVisible(swept);
}

void CAlgorithmPoincareBar::RefreshFromDevice() { UpdateFromDevice(0, 0, 0); }

void CAlgorithmPoincareBar::OnDeviceAttached() {
  CAlgorithmPoincareBase* application = Application();
  if (!application || !application->IsActive()) return;
  UpdateData(true);
  const bool autoGain = m_autoGain->isChecked();
  application->SetAutoGain(autoGain ? 1 : 0);
  application->SetWavelength(m_wavelength->GetDouble());
  application->SetSweepRange(m_sweepRange->GetDouble());
  application->SetTLSPower(travo::laserbar::DbmToMilliwatts(m_tlsPower->GetDouble()));
  application->GetSphereOptions()->Scale = m_zoom->GetDouble();
  application->SetMode(static_cast<int>(m_mode->GetValue()));
  if (!autoGain) application->SetGain(m_gain->GetInt());
  application->ApplyChangedSettings();

  m_gain->setReadOnly(autoGain);
  m_gainSpin->setVisible(!autoGain);
  m_wavelength->SetDouble(application->GetWavelength());
  m_sweepRange->SetDouble(application->GetSweepRange());
  m_mode->SelectNearest(application->GetMode());
}

void CAlgorithmPoincareBar::ApplySettings() {
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  application->SaveSettings();
  OnDeviceAttached();
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0));
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmPoincareBar::OnUpdateNotBusy(CCmdUI* cmdUI) {
  CAlgorithmPoincareBase* application = Application();
  if (cmdUI && application) cmdUI->Enable(!application->IsBusy());
}

void CAlgorithmPoincareBar::OnUpdateBusy(CCmdUI* cmdUI) {
  CAlgorithmPoincareBase* application = Application();
  if (cmdUI && application) cmdUI->Enable(application->IsBusy());
}

void CAlgorithmPoincareBar::OnRun() {
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  ApplySettings();
  application->StartAcquisition();
}

void CAlgorithmPoincareBar::OnStop() {
  if (CAlgorithmPoincareBase* application = Application()) application->StopAcquisition();
}

void CAlgorithmPoincareBar::OnAccept() {
  if (CAlgorithmPoincareBase* application = Application()) application->RequestStop();
}

void CAlgorithmPoincareBar::OnGainSpin(int delta) {
  // The spin's own position never changes; with auto gain it does nothing.
  if (!Application() || m_autoGain->isChecked()) return;
  m_gain->OnSpinDeltaPos(delta);
}

void CAlgorithmPoincareBar::OnZoomChanged() {
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  application->GetSphereOptions()->Scale = m_zoom->GetDouble();
  travo::AppDeviceEvents().BroadcastDeviceEvent(application, 0, 0);
}

void CAlgorithmPoincareBar::OnZoomSpin(int delta) {
  if (!Application()) return;
  m_zoom->OnSpinDeltaPos(delta);
  OnZoomChanged();
}

void CAlgorithmPoincareBar::OnModeChosen() { CommitAndShow(); }

void CAlgorithmPoincareBar::CommitAndShow() {
  OnDeviceAttached();
  UpdateFromDevice(0, 0, 0);
}

namespace travo {

void RegisterPoincareBar() { RegisterDeviceBar<CAlgorithmPoincareBar>(CAlgorithmPoincareBase::kBarClass); }

}  // namespace travo

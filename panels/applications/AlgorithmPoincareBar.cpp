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
  m_fields.Create(*this,
                  {kIdWavelength, kIdWavelengthLabel, kIdSweepRange, kIdSweepRangeLabel, kIdTLSPower, kIdTLSPowerLabel,
                   kIdGain, kIdGainLabel, kIdGainSpin, kIdAutoGain},
                  46, 88);
  // Auto gain, wavelength, sweep range, laser power, gain and the mode.
  Bind(Bindings());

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
    MapNotification(id, kEditKillFocus, [this] { travo::CommitAndShowPoincareBar(*this); });
  m_fields.gainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });
  m_zoomSpin->SetOnDelta([this](int delta) { OnZoomSpin(delta); });
}

CAlgorithmPoincareBar::~CAlgorithmPoincareBar() = default;

std::span<const travo::bar::Binding> CAlgorithmPoincareBar::Bindings() { return travo::PoincareModeBindings(); }

CAlgorithmPoincareBase* CAlgorithmPoincareBar::Application() const {
  return DynamicDowncast<CAlgorithmPoincareBase>(GetDevice());
}

bool CAlgorithmPoincareBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_run->SetIcon(kIconRun);
  m_stop->SetIcon(kIconStop);
  m_accept->SetIcon(kIconAccept);
  m_fields.autoGain->setChecked(true);
  // Ticked by the bar, not by the user: the application's value shows.
  ForgetShown(kIdAutoGain);
  UpdateFromDevice(0, 0, 0);
  return true;
}

void CAlgorithmPoincareBar::SetDevice(CDeviceGeneric* device) {
  CAlgorithmPoincareBase* application = DynamicDowncast<CAlgorithmPoincareBase>(device);
  m_mode->ResetItems();
  if (application && DynamicDowncast<CAlgorithmPoincarePER>(application)) {
    if (!application->GetLaserDevice()) {
      m_fields.tlsPower->hide();
      m_fields.tlsPowerLabel->hide();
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
  // The list was filled anew: it shows the application's mode next.
  ForgetShown(kIdMode);
  CDeviceBarBase::SetDevice(device);
}

void CAlgorithmPoincareBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  application->UpdateState();
  ShowBound();
  const bool autoGain = application->GetAutoGain() != 0;
  const double zoom = application->GetSphereOptions()->Scale;
  m_zoom->SetDouble(std::isfinite(zoom) ? std::trunc(zoom) : 1.0);

  const bool busy = application->IsBusy();
  const bool wavelengthEnabled = application->m_bEnableWavelength && !busy;
  m_fields.sweepRange->setEnabled(wavelengthEnabled);
  m_fields.wavelength->setEnabled(wavelengthEnabled);
  m_fields.tlsPower->setEnabled(application->m_bEnableLaserPower && !busy);
  m_mode->setEnabled(!busy);
  m_fields.ShowState(*application, autoGain, !busy);

  const bool laser = application->GetLaserDevice() != nullptr;
  m_fields.tlsPower->setVisible(laser);
  m_fields.tlsPowerLabel->setVisible(laser);
  const bool swept = application->GetMode() == 1;
  m_fields.sweepRange->setVisible(swept);
  m_fields.sweepRangeLabel->setVisible(swept);
}

void CAlgorithmPoincareBar::RefreshFromDevice() { UpdateFromDevice(0, 0, 0); }

void CAlgorithmPoincareBar::OnDeviceAttached() {
  CAlgorithmPoincareBase* application = Application();
  if (!application || !application->IsActive()) return;
  UpdateData(true);
  // What the user changed goes in, each through its binding; a value a
  // script set meanwhile shows already and is not written back.
  WriteBound();
  application->GetSphereOptions()->Scale = m_zoom->GetDouble();
  application->ApplyChangedSettings();
  m_fields.ShowCommitted(*application);
  // The values the application corrected are shown as it keeps them.
  ShowBound();
}

bool CAlgorithmPoincareBar::WritesBound(const travo::bar::Binding& binding) {
  if (binding.control == kIdGain) return m_fields.WritesGain();
  return CDeviceBarBase::WritesBound(binding);
}

void CAlgorithmPoincareBar::ApplySettings() { travo::ApplyPoincareBarSettings(*this, Application()); }

void CAlgorithmPoincareBar::OnUpdateNotBusy(CCmdUI* cmdUI) { travo::EnableByPoincareBusy(cmdUI, Application(), false); }

void CAlgorithmPoincareBar::OnUpdateBusy(CCmdUI* cmdUI) { travo::EnableByPoincareBusy(cmdUI, Application(), true); }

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
  if (Application()) m_fields.StepGain(delta);
}

void CAlgorithmPoincareBar::OnZoomChanged() {
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  application->GetSphereOptions()->Scale = m_zoom->GetDouble();
  travo::AppDeviceEvents().BroadcastDeviceEvent(application, travo::kDeviceEventRefresh, 0);
}

void CAlgorithmPoincareBar::OnZoomSpin(int delta) {
  if (!Application()) return;
  m_zoom->OnSpinDeltaPos(delta);
  OnZoomChanged();
}

void CAlgorithmPoincareBar::OnModeChosen() { travo::CommitAndShowPoincareBar(*this); }

namespace travo {

void RegisterPoincareBar() { RegisterDeviceBar<CAlgorithmPoincareBar>(CAlgorithmPoincareBase::kBarClass); }

}  // namespace travo

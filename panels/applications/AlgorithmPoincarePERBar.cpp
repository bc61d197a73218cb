#include "AlgorithmPoincarePERBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincarePER.h"
#include "BarControls.h"
#include "DeviceFujikuraSplicer.h"
#include "FormattedEdits.h"
#include "LaserBarLogic.h"
#include "PanelBars.h"
#include "Paths.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPoincarePERBar, CDeviceBarBase)

using travo::PlaceControl;

CAlgorithmPoincarePERBar::CAlgorithmPoincarePERBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(756, 186);
  PlaceControl(new QGroupBox(QStringLiteral("Measurement Setup"), this), kIdSetupBox, QRect(6, 4, 300, 146));
  PlaceControl(new QGroupBox(QStringLiteral("Control"), this), kIdControlBox, QRect(312, 4, 220, 146));
  PlaceControl(new QGroupBox(QStringLiteral("Fiber Heater Status"), this), kIdHeaterBox, QRect(538, 4, 212, 76));

  auto label = [this](const char* text, unsigned id, int x, int y, int width) {
    return PlaceControl(new QLabel(QString::fromLatin1(text), this), id, x, y, width, 20);
  };
  label("Wavelength (nm):", kIdWavelengthLabel, 14, 24, 116);
  m_wavelength = PlaceControl(new CEditFormat("%.3f", this), kIdWavelength, 134, 22, 80, 22);
  m_wavelength->SetMin(300.0);
  m_wavelength->SetMax(1700.0);
  m_sweepRangeLabel = label("Sweep Range (nm):", kIdSweepRangeLabel, 14, 48, 116);
  m_sweepRange = PlaceControl(new CEditFormat("%.3f", this), kIdSweepRange, 134, 46, 80, 22);
  m_sweepRange->SetMin(0.2);
  m_sweepRange->SetMax(100.0);
  m_tlsPowerLabel = label("TLS Power (dBm):", kIdTLSPowerLabel, 14, 72, 116);
  m_tlsPower = PlaceControl(new CEditFormat("%.2f", this), kIdTLSPower, 134, 70, 80, 22);
  m_tlsPower->SetMin(-100.0);
  m_tlsPower->SetMax(40.0);
  label("Current Gain:", kIdGainLabel, 14, 96, 116);
  m_gain = PlaceControl(new CEditFormat("%d", this), kIdGain, 134, 94, 50, 22);
  m_gain->SetMin(0);
  m_gain->SetStepInt(1);
  m_gainSpin = PlaceControl(new travo::UpDownControl(this), kIdGainSpin, 186, 94, 14, 22);
  m_autoGain = PlaceControl(new QCheckBox(QStringLiteral("Auto Gain"), this), kIdAutoGain, 208, 96, 94, 20);
  m_internalLaser = PlaceControl(new QCheckBox(QStringLiteral("Internal Laser Source Active"), this),
                                 kIdInternalLaser, 14, 122, 260, 20);

  auto button = [this](const char* caption, unsigned id, int x, int y) {
    return PlaceControl(new CXButtonXP(QString::fromLatin1(caption), this), id, x, y, 102, 38);
  };
  m_perManual = button("PER Manual", kIdPERManual, 320, 20);
  m_perLive = button("PER Live", kIdPERLive, 424, 20);
  m_perScan = button("PER WL Scan", kIdPERScan, 320, 62);
  m_perHeater = button("PER (Heater)", kIdPERHeater, 424, 62);
  m_spliceAlign = button("Splice Align", kIdSpliceAlign, 320, 104);
  m_splicer = button("Splicer", kIdSplicer, 424, 104);

  label("Heater #1:", kIdHeater1Label, 546, 24, 70);
  m_heater1Icon = PlaceControl(new QLabel(this), kIdHeater1Icon, 618, 26, 16, 16);
  m_heater1Text = label("not installed", kIdHeater1Text, 638, 24, 106);
  label("Heater #2:", kIdHeater2Label, 546, 50, 70);
  m_heater2Icon = PlaceControl(new QLabel(this), kIdHeater2Icon, 618, 52, 16, 16);
  m_heater2Text = label("not installed", kIdHeater2Text, 638, 50, 106);

  AddStandardButtons(kButtonProperties | kButtonApply | kButtonHelp | kButtonExit);

  MapCommand(kIdApply, [this] { OnDeviceAttached(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdAutoGain, [this] { OnAutoGain(); });
  for (const unsigned id : {kIdWavelength, kIdSweepRange, kIdTLSPower})
    MapNotification(id, kEditKillFocus, [this] { CommitAndShow(); });
  MapCommand(kIdPERHeater, [this] { OnPERHeater(); });
  MapUpdateCommandUI(kIdPERHeater, [this](CCmdUI* ui) { OnUpdatePERHeater(ui); });
  MapCommand(kIdSpliceAlign, [this] { OnSpliceAlign(); });
  MapUpdateCommandUI(kIdSpliceAlign, [this](CCmdUI* ui) { OnUpdateSpliceAlign(ui); });
  MapCommand(kIdPERManual, [this] { OnPERManual(); });
  MapUpdateCommandUI(kIdPERManual, [this](CCmdUI* ui) { OnUpdatePERManual(ui); });
  MapCommand(kIdPERLive, [this] { OnPERLive(); });
  MapUpdateCommandUI(kIdPERLive, [this](CCmdUI* ui) { OnUpdatePERManual(ui); });
  MapCommand(kIdPERScan, [this] { OnPERScan(); });
  MapUpdateCommandUI(kIdPERScan, [this](CCmdUI* ui) { OnUpdatePERScan(ui); });
  MapCommand(kIdSplicer, [this] { OnSplicer(); });
  MapUpdateCommandUI(kIdSplicer, [this](CCmdUI* ui) { OnUpdateSplicer(ui); });
  MapCommand(kIdInternalLaser, [this] { OnInternalLaser(); });
  m_gainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });
}

CAlgorithmPoincarePERBar::~CAlgorithmPoincarePERBar() = default;

CAlgorithmPoincareBase* CAlgorithmPoincarePERBar::Application() const {
  return DynamicDowncast<CAlgorithmPoincareBase>(GetDevice());
}

CAlgorithmPoincarePER* CAlgorithmPoincarePERBar::PERApplication() const {
  return DynamicDowncast<CAlgorithmPoincarePER>(GetDevice());
}

CAlgorithmPoincarePERBar::HeaterView CAlgorithmPoincarePERBar::HeaterStateView(int state) {
  switch (state) {
    case 0:
      return {"off", kIconHeaterOff};
    case 1:
      return {"cooling", kIconHeaterCooling};
    case 2:
      return {"heating", kIconHeaterHeating};
    default:
      return {"not connected", kIconHeaterNotConnected};
  }
}

bool CAlgorithmPoincarePERBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_perManual->SetIcon(kIconPERManual, travo::kIconLeft, 32, 32);
  m_perLive->SetIcon(kIconPERLive, travo::kIconLeft, 32, 32);
  m_perScan->SetIcon(kIconPERScan, travo::kIconLeft, 32, 32);
  m_perHeater->SetIcon(kIconPERHeater, travo::kIconLeft, 32, 32);
  m_spliceAlign->SetIcon(kIconSpliceAlign, travo::kIconLeft, 32, 32);
  m_splicer->hide();
  m_autoGain->setChecked(true);
  UpdateFromDevice(0, 0, 0);
  return true;
}

void CAlgorithmPoincarePERBar::SetDevice(CDeviceGeneric* device) {
  CAlgorithmPoincareBase* application = DynamicDowncast<CAlgorithmPoincareBase>(device);
  if (application && !application->GetLaserDevice()) {
    m_tlsPower->hide();
    m_tlsPowerLabel->hide();
  }
  CDeviceBarBase::SetDevice(device);
}

void CAlgorithmPoincarePERBar::UpdateFromDevice(int, int hint, int) {
  if (hint != 0 && hint != 4) return;
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  CAlgorithmPoincarePER* per = PERApplication();
  application->UpdateState();
  const bool autoGain = application->GetAutoGain() != 0;
  m_autoGain->setChecked(autoGain);
  m_wavelength->SetDouble(application->GetWavelength());
  m_tlsPower->SetDouble(travo::laserbar::MilliwattsToDbm(application->GetTLSPower()));
  m_gain->SetInt(application->GetGain());
  m_sweepRange->SetDouble(application->GetSweepRange());

  const bool swept = per ? per->IsWavelengthScanMode() : application->GetMode() == 1;
  const bool wavelengthEnabled = application->m_bEnableWavelength && !swept;
  m_sweepRange->setEnabled(wavelengthEnabled);
  m_wavelength->setEnabled(wavelengthEnabled);
  m_tlsPower->setEnabled(application->m_bEnableLaserPower && !swept);
  m_autoGain->setEnabled(!swept);
  m_gain->setEnabled(application->m_bEnableGain && !swept);
  m_gain->setReadOnly(autoGain);
  m_gainSpin->setVisible(!(application->m_bEnableGain && autoGain));

  const int laserState = per ? per->GetSweepCapability() : 0;
  m_tlsPower->setVisible(laserState >= 1);
  m_tlsPowerLabel->setVisible(laserState >= 1);
  m_sweepRange->setVisible(laserState >= 2);
  m_sweepRangeLabel->setVisible(laserState >= 2);
  if (!per) return;

  if (per->GetSplicer()) ShowSplicerIcon(*per);
  m_internalLaser->setVisible(per->HasLightSource());
  m_internalLaser->setChecked(per->GetLightSourceState() != 0);
  ShowHeater(0, m_heater1Text, m_heater1Icon);
  ShowHeater(1, m_heater2Text, m_heater2Icon);
}

void CAlgorithmPoincarePERBar::ShowSplicerIcon(CAlgorithmPoincarePER& application) {
  const std::string name = application.GetSplicer()->GetDriverIcon();
  m_splicerIcon = name.empty() ? QIcon() : QIcon(travo::ToQString(travo::ProgramFolder() + "Devices/" + name));
  m_splicer->SetIconHandle(m_splicerIcon);
}

void CAlgorithmPoincarePERBar::ShowHeater(int index, QLabel* text, QLabel* icon) {
  const HeaterView view = HeaterStateView(PERApplication()->GetHeaterState(index));
  icon->setPixmap(QIcon(QStringLiteral(":/icons/%1").arg(view.icon)).pixmap(16, 16));
  text->setText(QString::fromLatin1(view.text));
  icon->repaint();
  text->repaint();
}

void CAlgorithmPoincarePERBar::RefreshFromDevice() { UpdateFromDevice(0, 0, 0); }

void CAlgorithmPoincarePERBar::OnDeviceAttached() {
  CAlgorithmPoincareBase* application = Application();
  if (!application || !application->IsActive()) return;
  UpdateData(true);
  const bool autoGain = m_autoGain->isChecked();
  application->SetAutoGain(autoGain ? 1 : 0);
  application->SetWavelength(m_wavelength->GetDouble());
  application->SetSweepRange(m_sweepRange->GetDouble());
  application->SetTLSPower(travo::laserbar::DbmToMilliwatts(m_tlsPower->GetDouble()));
  if (!autoGain) application->SetGain(m_gain->GetInt());
  application->ApplyChangedSettings();

  m_gain->setReadOnly(autoGain);
  m_gainSpin->setVisible(!autoGain);
  m_wavelength->SetDouble(application->GetWavelength());
  m_sweepRange->SetDouble(application->GetSweepRange());
}

void CAlgorithmPoincarePERBar::ApplySettings() {
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  application->SaveSettings();
  OnDeviceAttached();
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0));
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmPoincarePERBar::CommitAndShow() {
  OnDeviceAttached();
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmPoincarePERBar::CommitAndRestart() {
  OnDeviceAttached();
  if (CAlgorithmPoincarePER* per = PERApplication()) per->RestartAcquisition();
}

void CAlgorithmPoincarePERBar::OnAutoGain() { CommitAndRestart(); }

void CAlgorithmPoincarePERBar::OnGainSpin(int delta) {
  // The spin's own position never changes; with auto gain it does nothing.
  if (!Application() || m_autoGain->isChecked()) return;
  m_gain->OnSpinDeltaPos(delta);
  CommitAndRestart();
}

void CAlgorithmPoincarePERBar::OnPERHeater() {
  if (CAlgorithmPoincarePER* per = PERApplication()) per->StartTemperatureCycle();
}

void CAlgorithmPoincarePERBar::OnSpliceAlign() {
  if (CAlgorithmPoincarePER* per = PERApplication()) per->StartSpliceAngleMeasurement();
}

void CAlgorithmPoincarePERBar::OnPERManual() {
  if (CAlgorithmPoincarePER* per = PERApplication()) per->SetManualMode();
}

void CAlgorithmPoincarePERBar::OnPERLive() {
  if (CAlgorithmPoincarePER* per = PERApplication()) per->SetLiveMode();
}

void CAlgorithmPoincarePERBar::OnPERScan() {
  if (CAlgorithmPoincarePER* per = PERApplication()) per->SetWavelengthScanMode();
}

void CAlgorithmPoincarePERBar::OnSplicer() {
  if (CAlgorithmPoincarePER* per = PERApplication()) per->ManualMotorAlign();
}

void CAlgorithmPoincarePERBar::OnInternalLaser() {
  CAlgorithmPoincarePER* per = PERApplication();
  if (!per) return;
  per->SetLightSource(m_internalLaser->isChecked() ? 1 : 0);
  UpdateFromDevice(0, 0, 0);
}

void CAlgorithmPoincarePERBar::OnUpdateNotBusy(CCmdUI* cmdUI) {
  CAlgorithmPoincareBase* application = Application();
  if (cmdUI && application) cmdUI->Enable(!application->IsBusy());
}

void CAlgorithmPoincarePERBar::OnUpdateBusy(CCmdUI* cmdUI) {
  CAlgorithmPoincareBase* application = Application();
  if (cmdUI && application) cmdUI->Enable(application->IsBusy());
}

void CAlgorithmPoincarePERBar::OnUpdatePERHeater(CCmdUI* cmdUI) {
  if (!cmdUI) return;
  CAlgorithmPoincarePER* per = PERApplication();
  cmdUI->Enable(per && (per->GetHeaterAvailable(0) || per->GetHeaterAvailable(1)) && !per->IsBusy() &&
                !per->IsSplicerDriven());
}

void CAlgorithmPoincarePERBar::OnUpdateSpliceAlign(CCmdUI* cmdUI) {
  if (!cmdUI) return;
  CAlgorithmPoincarePER* per = PERApplication();
  cmdUI->Enable(per && per->GetHeaterAvailable(0) && per->GetHeaterAvailable(1) && !per->IsBusy() &&
                !per->IsSplicerDriven());
}

void CAlgorithmPoincarePERBar::OnUpdatePERManual(CCmdUI* cmdUI) {
  if (!cmdUI) return;
  CAlgorithmPoincarePER* per = PERApplication();
  cmdUI->Enable(per && !per->IsBusy());
}

void CAlgorithmPoincarePERBar::OnUpdatePERScan(CCmdUI* cmdUI) {
  if (!cmdUI) return;
  CAlgorithmPoincarePER* per = PERApplication();
  cmdUI->Enable(per && !per->IsBusy() && per->GetSweepCapability() >= 1 && !per->IsSplicerDriven());
}

void CAlgorithmPoincarePERBar::OnUpdateSplicer(CCmdUI* cmdUI) {
  if (!cmdUI) return;
  CAlgorithmPoincarePER* per = PERApplication();
  cmdUI->Enable(per && !per->IsBusy() && per->HasSplicer());
}

namespace travo {

void RegisterPoincarePERBar() {
  RegisterDeviceBar<CAlgorithmPoincarePERBar>(CAlgorithmPoincarePER::kBarClass);
}

}  // namespace travo

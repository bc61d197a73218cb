#include "AlgorithmPoincarePERBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>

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
#include "services/AppDeviceEvents.h"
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
  m_fields.Create(*this,
                  {kIdWavelength, kIdWavelengthLabel, kIdSweepRange, kIdSweepRangeLabel, kIdTLSPower, kIdTLSPowerLabel,
                   kIdGain, kIdGainLabel, kIdGainSpin, kIdAutoGain},
                  22, 94);
  // Auto gain, wavelength, sweep range, laser power and gain.
  Bind(Bindings());
  m_internalLaser = PlaceControl(new QCheckBox(QStringLiteral("Internal Laser Source Active"), this), kIdInternalLaser,
                                 14, 122, 260, 20);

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

  m_resultText = PlaceControl(new QLabel(this), kIdResultText, 546, 86, 204, 54);
  m_resultText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  AddStandardButtons(kButtonProperties | kButtonApply | kButtonHelp | kButtonExit);

  MapCommand(kIdApply, [this] { OnDeviceAttached(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdAutoGain, [this] { OnAutoGain(); });
  for (const unsigned id : {kIdWavelength, kIdSweepRange, kIdTLSPower})
    MapNotification(id, kEditKillFocus, [this] { travo::CommitAndShowPoincareBar(*this); });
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
  m_fields.gainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });
}

CAlgorithmPoincarePERBar::~CAlgorithmPoincarePERBar() = default;

std::span<const travo::bar::Binding> CAlgorithmPoincarePERBar::Bindings() { return travo::PoincareSweepBindings(); }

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
  m_fields.autoGain->setChecked(true);
  // Ticked by the bar, not by the user: the application's value shows.
  ForgetShown(kIdAutoGain);
  UpdateFromDevice(0, 0, 0);
  return true;
}

void CAlgorithmPoincarePERBar::SetDevice(CDeviceGeneric* device) {
  CAlgorithmPoincareBase* application = DynamicDowncast<CAlgorithmPoincareBase>(device);
  if (application && !application->GetLaserDevice()) {
    m_fields.tlsPower->hide();
    m_fields.tlsPowerLabel->hide();
  }
  CDeviceBarBase::SetDevice(device);
}

std::string CAlgorithmPoincarePERBar::ResultTextOf(const std::string& line1, const std::string& line2) {
  // The first paragraph of line 1 (its result; the hints follow a blank
  // line), then line 2.
  const size_t start = std::min(line1.find_first_not_of('\n'), line1.size());
  const std::string first = line1.substr(start, line1.find("\n\n", start) - start);
  if (first.empty()) return line2;
  return line2.empty() ? first : first + "\n" + line2;
}

void CAlgorithmPoincarePERBar::ShowResult() {
  CAlgorithmPoincarePER* per = PERApplication();
  const std::string text = per ? ResultTextOf(per->GetDisplayLine(1), per->GetDisplayLine(2)) : std::string();
  m_resultText->setText(travo::ToQString(text));
}

void CAlgorithmPoincarePERBar::UpdateFromDevice(int, int hint, int) {
  // New data (event 2) bring new display lines.
  if (hint == travo::kDeviceEventNewMeasurement) {
    ShowResult();
    return;
  }
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  CAlgorithmPoincareBase* application = Application();
  if (!application) return;
  CAlgorithmPoincarePER* per = PERApplication();
  application->UpdateState();
  ShowBound();
  const bool autoGain = application->GetAutoGain() != 0;

  const bool swept = per ? per->IsWavelengthScanMode() : application->GetMode() == 1;
  const bool wavelengthEnabled = application->m_bEnableWavelength && !swept;
  m_fields.sweepRange->setEnabled(wavelengthEnabled);
  m_fields.wavelength->setEnabled(wavelengthEnabled);
  m_fields.tlsPower->setEnabled(application->m_bEnableLaserPower && !swept);
  m_fields.ShowState(*application, autoGain, !swept);

  const int laserState = per ? per->GetSweepCapability() : 0;
  m_fields.tlsPower->setVisible(laserState >= 1);
  m_fields.tlsPowerLabel->setVisible(laserState >= 1);
  m_fields.sweepRange->setVisible(laserState >= 2);
  m_fields.sweepRangeLabel->setVisible(laserState >= 2);
  if (!per) return;

  if (per->GetSplicer()) ShowSplicerIcon(*per);
  m_internalLaser->setVisible(per->HasLightSource());
  m_internalLaser->setChecked(per->GetLightSourceState() != 0);
  ShowHeater(0, m_heater1Text, m_heater1Icon);
  ShowHeater(1, m_heater2Text, m_heater2Icon);
  ShowResult();
}

void CAlgorithmPoincarePERBar::ShowSplicerIcon(CAlgorithmPoincarePER& application) {
  // Refreshed on every update: the file is read again only for a new name.
  const std::string name = application.GetSplicer()->GetDriverIcon();
  if (name == m_splicerIconName) return;
  m_splicerIconName = name;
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

void CAlgorithmPoincarePERBar::OnDeviceAttached() { Commit(); }

bool CAlgorithmPoincarePERBar::Commit() {
  CAlgorithmPoincareBase* application = Application();
  if (!application || !application->IsActive()) return false;
  UpdateData(true);
  // The gain goes to the analyzer at once, also while the acquisition goes.
  WriteBound();
  application->ApplyChangedSettings();
  m_fields.ShowCommitted(*application);
  // The values the application corrected are shown as it keeps them.
  ShowBound();
  return true;
}

bool CAlgorithmPoincarePERBar::WritesBound(const travo::bar::Binding& binding) {
  if (binding.control == kIdGain) return m_fields.WritesGain();
  return CDeviceBarBase::WritesBound(binding);
}

void CAlgorithmPoincarePERBar::ApplySettings() { travo::ApplyPoincareBarSettings(*this, Application()); }

void CAlgorithmPoincarePERBar::CommitAndRestart() {
  if (!Commit()) return;
  if (CAlgorithmPoincarePER* per = PERApplication()) per->RestartAcquisition();
}

void CAlgorithmPoincarePERBar::OnAutoGain() { CommitAndRestart(); }

void CAlgorithmPoincarePERBar::OnGainSpin(int delta) {
  if (!Application() || !m_fields.StepGain(delta)) return;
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
  travo::EnableByPoincareBusy(cmdUI, Application(), false);
}

void CAlgorithmPoincarePERBar::OnUpdateBusy(CCmdUI* cmdUI) { travo::EnableByPoincareBusy(cmdUI, Application(), true); }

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

void RegisterPoincarePERBar() { RegisterDeviceBar<CAlgorithmPoincarePERBar>(CAlgorithmPoincarePER::kBarClass); }

}  // namespace travo

#include "PolarimeterSettingsBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include "BarControls.h"
#include "Clock.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "FormattedEdits.h"
#include "PoincareSource.h"
#include "PolarimeterBarLogic.h"
#include "PromptHost.h"
#include "QtText.h"
#include "SettingBinding.h"
#include "VelkDriverPolarimeter.h"
#include "buttons/ImageToggleButton.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNCREATE(CPolarimeterSettingsBar, CDeviceBarBase)

namespace travo {

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
  m_up = new QToolButton(this);
  m_up->setArrowType(Qt::UpArrow);
  m_down = new QToolButton(this);
  m_down->setArrowType(Qt::DownArrow);
  m_up->setAutoRepeat(true);
  m_down->setAutoRepeat(true);
  QObject::connect(m_up, &QToolButton::clicked, this, [this] { Step(-1); });
  QObject::connect(m_down, &QToolButton::clicked, this, [this] { Step(1); });
}

void UpDownControl::Step(int delta) {
  if (m_onDelta) m_onDelta(delta);
}

void UpDownControl::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  m_up->setGeometry(0, 0, width(), half);
  m_down->setGeometry(0, half, width(), height() - half);
}

CDevicePolarimeter* PolarimeterBehind(CDeviceGeneric* device) {
  if (!device) return nullptr;
  if (auto* polarimeter = DynamicDowncast<CDevicePolarimeter>(device)) return polarimeter;
  // The polarimetry application hands out the polarimeter it uses.
  if (auto* source = dynamic_cast<IPoincareSource*>(device))
    return DynamicDowncast<CDevicePolarimeter>(source->GetPolarimeterDevice());
  return nullptr;
}

}  // namespace travo

namespace {

using travo::PlaceControl;

QLabel* Label(QWidget* parent, const char* text, int x, int y, int w) {
  return PlaceControl(new QLabel(QString::fromUtf8(text), parent), 0, x, y, w, 20);
}

CEditFormat* Edit(QWidget* parent, const char* format, int id, int x, int y, int w) {
  return PlaceControl(new CEditFormat(format, parent), id, x, y, w, 22);
}

// The polarimeter's declared settings, each within the range its device
// keeps it in; the rest of the bar goes to the driver.
using Bar = CPolarimeterSettingsBar;
using travo::bar::Field;
namespace declared = travo::setting;
constexpr travo::bar::Binding kBindings[] = {
    {&declared::kTraceSensitivity, Bar::kIdTraceSensitivity, "Trc-Sens.", Field::kNumber,
     travo::bar::kTraceSensitivity},
    {&declared::kGain, Bar::kIdGain, "Gain", Field::kNumber, travo::bar::kPolarimeterGainSteps},
    {&declared::kAutoGain, Bar::kIdAutoGain, "Auto", Field::kCheck},
    {&declared::kPolarimeterWavelength, Bar::kIdWavelength, "Wavelength", Field::kNumber,
     travo::bar::kPolarimeterWavelengths},
    {&declared::kSweepRate, Bar::kIdSweepRate, "Sweep rate", Field::kNumber, travo::bar::kPolarimeterSweepRates},
};

}  // namespace

std::span<const travo::bar::Binding> CPolarimeterSettingsBar::Bindings() { return kBindings; }

CPolarimeterSettingsBar::CPolarimeterSettingsBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(640, 176);
  PlaceControl(new QGroupBox(QStringLiteral("Sampling Settings"), this), 0, 4, 2, 300, 136);
  PlaceControl(new QGroupBox(QStringLiteral("Acquisition Mode"), this), 0, 310, 2, 180, 136);
  PlaceControl(new QGroupBox(QStringLiteral("Wavelength Settings"), this), 0, 496, 2, 140, 136);

  // Sampling settings.
  Label(this, "Samplingrate (kHz):", 10, 18, 130);
  m_pSamplingRate = Edit(this, "%.3f", kIdSamplingRate, 142, 18, 74);
  m_pSamplingRate->SetMax(travo::kPolSamplingRateLimit);
  m_pRateSpin = PlaceControl(new travo::UpDownControl(this), kIdRateSpin, 216, 18, 14, 22);
  Label(this, "Post-Trigger Samples:", 10, 42, 130);
  m_pSamples = Edit(this, "%d", kIdSamples, 142, 42, 74);
  m_pSamplesSpin = PlaceControl(new travo::UpDownControl(this), kIdSamplesSpin, 216, 42, 14, 22);
  Label(this, "Pre-Trigger Samples:", 10, 66, 130);
  m_pPreTrigger = Edit(this, "%d", kIdPreTrigger, 142, 66, 74);
  m_pPreTriggerSpin = PlaceControl(new travo::UpDownControl(this), kIdPreTriggerSpin, 216, 66, 14, 22);
  Label(this, "Gain:", 10, 90, 40);
  m_pGain = PlaceControl(new CEditFormat(this), kIdGain, 52, 90, 40, 22);
  m_pGainSpin = PlaceControl(new travo::UpDownControl(this), kIdGainSpin, 92, 90, 14, 22);
  m_pAutoGain = PlaceControl(new QCheckBox(QStringLiteral("Auto"), this), kIdAutoGain, 112, 90, 60, 22);
  Label(this, "Trigger:", 10, 114, 50);
  m_pTrigger = PlaceControl(new QComboBox(this), kIdTrigger, 62, 114, 130, 22);
  m_pSensitivity =
      PlaceControl(new QPushButton(QStringLiteral("Sensitivity"), this), kIdSensitivity, 198, 114, 100, 22);

  // Acquisition mode.
  m_pMode = PlaceControl(new QComboBox(this), kIdMode, 316, 18, 168, 22);
  for (const char* mode : {"Hold", "Oscilloscope (Continuous)", "Oscilloscope (Oneshot)", "Trace"})
    m_pMode->addItem(QString::fromUtf8(mode));
  m_pStart = PlaceControl(new CImageToggleButton(this), kIdStart, 316, 44, 60, 40);
  m_pStart->setText(QStringLiteral("Start"));
  m_pTraceLabel = PlaceControl(new QLabel(QStringLiteral("Trc-Sens.:"), this), kIdTraceLabel, 382, 50, 60, 20);
  m_pTraceSensitivity = Edit(this, "%.3f", kIdTraceSensitivity, 440, 50, 44);
  m_pZeroCal = PlaceControl(new QPushButton(QStringLiteral("Zero Cal."), this), kIdZeroCal, 316, 104, 80, 24);

  // Wavelength settings.
  Label(this, "Wavelength (nm):", 502, 18, 130);
  m_pWavelength = Edit(this, "%.3f", kIdWavelength, 502, 36, 80);
  Label(this, "Sweep rate (nm/s):", 502, 60, 130);
  m_pSweepRate = Edit(this, "%.3f", kIdSweepRate, 502, 78, 80);
  m_pLockToEdges =
      PlaceControl(new QCheckBox(QStringLiteral("Lock to Edges"), this), kIdLockToEdges, 502, 102, 130, 18);
  m_pTakeFromTLS =
      PlaceControl(new QCheckBox(QStringLiteral("Take From TLS"), this), kIdTakeFromTLS, 502, 120, 130, 18);

  AddStandardButtons(kButtonExit | kButtonApply | kButtonDataLog);

  m_pRateSpin->SetOnDelta([this](int delta) { OnSamplingRateSpin(delta); });
  m_pSamplesSpin->SetOnDelta([this](int delta) { OnSamplesSpin(delta); });
  m_pPreTriggerSpin->SetOnDelta([this](int delta) { OnPreTriggerSpin(delta); });
  m_pGainSpin->SetOnDelta([this](int delta) { OnGainSpin(delta); });

  MapCommand(kIdApply, [this] { OnApply(); });
  for (unsigned id : {unsigned(kIdApply), unsigned(kIdZeroCal), unsigned(kIdSensitivity)})
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapNotification(kIdSamplingRate, kEditKillFocus, [this] { OnSamplingRate(); });
  MapNotification(kIdSamples, kEditKillFocus, [this] { OnSamples(); });
  MapNotification(kIdGain, kEditKillFocus, [this] { OnGain(); });
  MapCommand(kIdAutoGain, [this] { OnAutoGain(); });
  MapNotification(kIdTrigger, kSelChange, [this] { OnTrigger(); });
  MapNotification(kIdWavelength, kEditKillFocus, [this] { OnWavelength(); });
  MapNotification(kIdSweepRate, kEditKillFocus, [this] { OnSweepRate(); });
  MapNotification(kIdMode, kSelChange, [this] { OnMode(); });
  MapCommand(kIdLockToEdges, [this] { OnLockToEdges(); });
  MapCommand(kIdTakeFromTLS, [this] { OnTakeFromTLS(); });
  MapCommand(kIdZeroCal, [this] { OnZeroCal(); });
  MapCommand(kIdStart, [this] { OnStart(); });
  MapUpdateCommandUI(kIdStart, [this](CCmdUI* ui) {
    CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
    ui->Enable(travo::PolStartEnabled(polarimeter != nullptr, polarimeter ? polarimeter->GetMode() : -1));
  });
  MapNotification(kIdPreTrigger, kEditKillFocus, [this] { OnPreTrigger(); });
  MapCommand(kIdSensitivity, [this] { OnSensitivity(); });
  MapNotification(kIdTraceSensitivity, kEditKillFocus, [this] { OnTraceSensitivity(); });
  Bind(kBindings);
}

CPolarimeterSettingsBar::~CPolarimeterSettingsBar() = default;

CDevicePolarimeter* CPolarimeterSettingsBar::GetPolarimeterDevice() const {
  return travo::PolarimeterBehind(GetDevice());
}

CVelkDriverPolarimeter* CPolarimeterSettingsBar::Driver() const {
  CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
  return polarimeter ? polarimeter->GetPolarimeterDriver() : nullptr;
}

void CPolarimeterSettingsBar::Broadcast(uint32_t mask) {
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, mask, 0);
}

bool CPolarimeterSettingsBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_pStart->SetImages(kStartImage, 0, 0);
  m_pStart->m_stretch = true;
  AddControlByMode(m_pZeroCal, ModeMoveFar, ModeMoveFar);
  m_pTakeFromTLS->setChecked(true);
  return true;
}

// ---- Reading the instrument.

void CPolarimeterSettingsBar::RefreshFromDevice() {
  if (CDevicePolarimeter* polarimeter = GetPolarimeterDevice()) {
    CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver();
    if (driver && Bar()) Bar()->setWindowTitle(travo::ToQString(travo::PolBarCaption(driver->GetSerialNumber())));
    m_nCachedTrigger = -1;
    m_nCachedMode = -1;
    m_pTrigger->clear();
    for (const travo::PolTriggerItem& item : travo::PolTriggerItems(driver && driver->IsModelKX9()))
      m_pTrigger->addItem(travo::ToQString(item.text), item.code);
  }
  UpdateFromDevice(0, 0, 0);
}

void CPolarimeterSettingsBar::UpdateFromDevice(int, int hint, int) {
  CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
  if (!polarimeter || !travo::PolBarTakesHint(hint) || !polarimeter->IsActive()) return;
  CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver();
  if (!driver) return;
  if (!driver->IsSettingsRead()) driver->ReadSettings();
  const int source = driver->GetTriggerSource();

  // A live acquisition refreshes the bar many times a second: the field the
  // user is in keeps its text and selection, and what changed meanwhile
  // shows once it is left.
  ShowField(m_pSamplingRate, driver->GetSamplingRate());
  ShowField(m_pSamples, ShownSamples(*driver));
  ShowField(m_pPreTrigger, driver->GetPreTriggerSamples());
  // The bound fields: what the polarimeter holds.
  ShowBound();
  m_pGain->setReadOnly(driver->GetAutoGain() != 0);

  m_pLockToEdges->setChecked(travo::PolEdgeLockChecked(driver->GetOversampling()));
  m_pTakeFromTLS->setChecked(polarimeter->GetFollowTLS() != 0);

  if (!m_pTrigger->hasFocus() && source != m_nCachedTrigger) {
    m_nCachedTrigger = source;
    for (int i = 0; i < m_pTrigger->count(); ++i)
      if (m_pTrigger->itemData(i).toInt() == source) m_pTrigger->setCurrentIndex(i);
  }
  m_pSamplingRate->SetMax(travo::PolSamplingRateLimit(source));

  const int mode = polarimeter->GetMode();
  if (!m_pMode->hasFocus() && mode != m_nCachedMode) {
    m_nCachedMode = mode;
    m_pMode->setCurrentIndex(mode >= 0 && mode < m_pMode->count() ? mode : -1);
  }

  const travo::PolBarVisibility visible = travo::PolVisibility(mode, source);
  m_pTraceSensitivity->setVisible(visible.traceSensitivity);
  m_pTraceLabel->setVisible(visible.traceSensitivity);
  m_pPreTrigger->setVisible(visible.preTrigger);
  m_pPreTriggerSpin->setVisible(visible.preTrigger);
  m_pSensitivity->setVisible(visible.sensitivityButton);
}

// ---- Handlers.

void CPolarimeterSettingsBar::OnApply() {
  // Taking the focus ends an edit in progress, whose focus loss applies it.
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  if (CVelkDriverPolarimeter* driver = Driver()) driver->StopAcquisition();
}

void CPolarimeterSettingsBar::ApplySamplingRate(double rate) {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver) return;
  // A rate the instrument refused leaves the one it has.
  float actual = driver->GetSamplingRate();
  driver->SetSamplingRate(static_cast<float>(rate), &actual);
  ShowNow(m_pSamplingRate, actual);
  Broadcast(kEventSamplingRate);
}

int CPolarimeterSettingsBar::ShownSamples(const CVelkDriverPolarimeter& driver) {
  return travo::PolShownSamples(driver.GetTriggerSource(), driver.GetSamples(), driver.GetPostTriggerSamples());
}

void CPolarimeterSettingsBar::OnSamplingRate() {
  // Reading an edit reformats it: nothing is read without a polarimeter.
  if (Driver()) ApplySamplingRate(m_pSamplingRate->GetDouble());
}

void CPolarimeterSettingsBar::OnSamplingRateSpin(int delta) {
  if (!Driver()) return;
  ApplySamplingRate(travo::PolSpinRate(m_pSamplingRate->GetDouble(), delta));
}

void CPolarimeterSettingsBar::ApplySamples(int samples) {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver) return;
  driver->ReadSettings();
  if (travo::PolIsPreTriggerSource(driver->GetTriggerSource()))
    driver->SetPostTriggerSamples(samples);
  else
    driver->SetSamples(samples);
  ShowNow(m_pSamples, ShownSamples(*driver));
  Broadcast(travo::kDeviceEventUpdated);
}

void CPolarimeterSettingsBar::OnSamples() {
  if (Driver()) ApplySamples(m_pSamples->GetInt());
}

void CPolarimeterSettingsBar::OnSamplesSpin(int delta) {
  if (Driver()) ApplySamples(travo::PolSpinCount(m_pSamples->GetInt(), delta));
}

void CPolarimeterSettingsBar::ApplyPreTrigger(int samples) {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver) return;
  driver->ReadSettings();
  driver->SetPreTriggerSamples(samples);
  ShowNow(m_pPreTrigger, driver->GetPreTriggerSamples());
  Broadcast(travo::kDeviceEventUpdated);
}

void CPolarimeterSettingsBar::OnPreTrigger() {
  if (Driver()) ApplyPreTrigger(m_pPreTrigger->GetInt());
}

void CPolarimeterSettingsBar::OnPreTriggerSpin(int delta) {
  if (Driver()) ApplyPreTrigger(travo::PolSpinCount(m_pPreTrigger->GetInt(), delta));
}

void CPolarimeterSettingsBar::ApplyGain() {
  if (WriteBoundControl(kIdGain)) Broadcast(travo::kDeviceEventUpdated);
}

void CPolarimeterSettingsBar::OnGain() {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver || driver->GetAutoGain()) return;
  ApplyGain();
}

void CPolarimeterSettingsBar::OnGainSpin(int delta) {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver || driver->GetAutoGain()) return;
  m_pGain->OnSpinDeltaPos(delta);
  ApplyGain();
}

void CPolarimeterSettingsBar::OnAutoGain() {
  if (!Driver()) return;
  if (WriteBoundControl(kIdAutoGain)) m_pGain->setReadOnly(m_pAutoGain->isChecked());
  Broadcast(travo::kDeviceEventUpdated);
}

void CPolarimeterSettingsBar::OnTrigger() {
  CVelkDriverPolarimeter* driver = Driver();
  const int index = m_pTrigger->currentIndex();
  if (!driver || index < 0) return;
  const int oldSource = driver->GetTriggerSource();
  driver->SetTriggerSource(m_pTrigger->itemData(index).toInt());
  // The instrument's own answer says which source is in force now.
  if (!driver->IsSettingsRead()) driver->ReadSettings();
  const travo::PolTriggerSwitch plan =
      travo::PolPlanTriggerSwitch(oldSource, driver->GetTriggerSource(), m_pSamplingRate->GetDouble());
  m_pSamplingRate->SetMax(plan.rateLimit);
  if (plan.capRate) {
    float actual = driver->GetSamplingRate();
    driver->SetSamplingRate(static_cast<float>(travo::kPolPreTriggerRateCap), &actual);
    ShowField(m_pSamplingRate, actual);
  }
  if (plan.intoPreTrigger) {
    driver->SetPostTriggerSamples(driver->GetSamples());
  } else if (plan.outOfPreTrigger) {
    driver->StopAcquisition();
    driver->ReadSettings();
    driver->SetSamples(driver->GetPostTriggerSamples());
  }
  m_nCachedTrigger = -1;
}

void CPolarimeterSettingsBar::OnWavelength() {
  if (!Driver() || !WriteBoundControl(kIdWavelength)) return;
  Broadcast(travo::kDeviceEventUpdated);
  if (!m_pTakeFromTLS->isChecked()) return;
  // The laser follows the wavelength the polarimeter took.
  if (CDeviceTLS* tls = CDeviceTLS::GetActiveTLS())
    if (CDriverTLSGeneric* laser = tls->GetTLSDriver()) laser->SetWavelength(m_pWavelength->GetDouble());
}

void CPolarimeterSettingsBar::OnSweepRate() {
  if (Driver() && WriteBoundControl(kIdSweepRate)) Broadcast(travo::kDeviceEventUpdated);
}

void CPolarimeterSettingsBar::OnMode() {
  CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
  const int index = m_pMode->currentIndex();
  if (!polarimeter || index < 0) return;
  polarimeter->SetMode(index);
}

void CPolarimeterSettingsBar::OnLockToEdges() {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver) return;
  const int value = travo::PolEdgeLockVariable(m_pLockToEdges->isChecked());
  driver->SetOversampling(value);
  if (driver->CommonVariableSetInt(3, 6, 0, value) == 0) Broadcast(travo::kDeviceEventUpdated);
}

void CPolarimeterSettingsBar::OnTakeFromTLS() {
  CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
  if (!polarimeter) return;
  CDeviceTLS* tls = m_pTakeFromTLS->isChecked() ? CDeviceTLS::GetActiveTLS() : nullptr;
  CDriverTLSGeneric* laser = tls ? tls->GetTLSDriver() : nullptr;
  if (laser) laser->RefreshSettings(1);
  polarimeter->SetFollowTLS(laser ? 1 : 0);
}

void CPolarimeterSettingsBar::OnZeroCal() {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver) return;
  // The detectors are zeroed in the dark: a laser that shines is switched
  // off for the time of the calibration.
  CDeviceTLS* tls = CDeviceTLS::GetActiveTLS();
  CDriverTLSGeneric* laser = tls ? tls->GetTLSDriver() : nullptr;
  bool switchedOff = false;
  int on = 0;
  if (laser && laser->GetState(on) == 0 && on) {
    laser->SetState(0);
    switchedOff = true;
  }
  travo::Clock().Sleep(100);
  driver->RunDarkOperation();
  if (switchedOff) laser->SetState(1);
}

void CPolarimeterSettingsBar::OnStart() {
  if (CDevicePolarimeter* polarimeter = GetPolarimeterDevice()) polarimeter->SetSoftTrigger(1);
}

void CPolarimeterSettingsBar::OnSensitivity() {
  CVelkDriverPolarimeter* driver = Driver();
  if (!driver) return;
  travo::ScopedMessageBoxCount modal;
  travo::InputFormRequest form;
  form.prompt = "Set \"Time Interval\" to 0 to disable edge detection";
  form.fields[0].label = "Angular Difference (deg):";
  form.fields[0].format = "%.1f";
  form.fields[0].SetDouble(driver->GetTrigSenseAngle());
  form.fields[1].label = "Time Interval (ms):";
  form.fields[1].format = "%.3f";
  form.fields[1].SetDouble(travo::PolIntervalToMs(driver->GetTrigSenseTime()));
  if (travo::PromptHost().InputForm(form) != travo::IDOK) return;
  driver->SetTrigSense(form.fields[0].GetDouble(), travo::PolIntervalToSeconds(form.fields[1].GetDouble()));
  driver->StopAcquisition();
}

void CPolarimeterSettingsBar::OnTraceSensitivity() {
  CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
  CVelkDriverPolarimeter* driver = Driver();
  if (!polarimeter || !driver) return;
  WriteBoundControl(kIdTraceSensitivity);
  driver->StopAcquisition();
}

#include "AlgorithmPMDAdvancedBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BarControls.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "DialogStepAuto.h"
#include "FormattedEdits.h"
#include "LaserBarLogic.h"
#include "PMDResolutions.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "StreamPrimitives.h"
#include "VelkDriverDll.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppEnvironment.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDAdvancedBar, CDeviceBarBase)

namespace {

using Bar = CAlgorithmPMDAdvancedBar;
using travo::PlaceControl;

// The application kinds, by the first prefix the addressed name begins with
// ("CompTestStepped" before "CompTest", which it also begins with).
enum class Kind { Stepped, Pdl, SopSweep, JarnSweep, Legacy, Other };

Kind KindOf(const std::string& name) {
  if (name.starts_with("CompTestStepped")) return Kind::Stepped;
  if (name.starts_with("CompTest")) return Kind::Pdl;
  if (name.starts_with("SOPSweep")) return Kind::SopSweep;
  if (name.starts_with("JarnSweep")) return Kind::JarnSweep;
  if (name.starts_with("CompTstLegacy")) return Kind::Legacy;
  return Kind::Other;
}

constexpr double kDynamicLow = 10.0;
constexpr double kDynamicMed = 36.0;
constexpr double kDynamicHigh = 50.0;

// The word written for a chosen dynamic range; none for a value that is no
// level.
const char* DynamicRangeWord(double value) {
  if (std::fabs(value - kDynamicHigh) < 0.5) return "high";
  if (std::fabs(value - kDynamicMed) < 0.5) return "med";
  if (std::fabs(value - kDynamicLow) < 0.5) return "low";
  return nullptr;
}

double DynamicRangeLevel(const std::string& text) {
  if (text == "High") return kDynamicHigh;
  if (text == "Med") return kDynamicMed;
  return kDynamicLow;
}

// The tokens of a ";"-separated list; empty tokens are left out.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> tokens;
  SplitString(text, tokens, ";");
  return tokens;
}

struct ValueText {
  double value;
  const char* text;
};
constexpr ValueText kPowerResolutions[] = {{0.0, "Default"}, {0.001, "0.001"}, {0.005, "0.005"}, {0.010, "0.010"},
                                           {0.050, "0.050"}, {0.100, "0.100"}, {0.500, "0.500"}, {1.000, "1.000"}};

// Every setting the bar shows and writes back, in the order they are
// written.
using travo::bar::Binding;
using travo::bar::Field;
namespace declared = travo::setting;
constexpr Binding kBindings[] = {
    {&declared::kResolution, Bar::kIdResolution, "Resolution", Field::kChoice, {}, "NRResolution"},
    {&declared::kAutoResolution, Bar::kIdAutoResolution, "Auto Resolution", Field::kCheck, {}, "NRAutoResolution"},
    {&declared::kPowerResolution, Bar::kIdPowerResolution, "Pwr Resolution", Field::kChoice},
    {&declared::kUseLambdaLog, Bar::kIdUseLambdaLog, "Use LLOG", Field::kCheck},
    {&declared::kUseExternalTrigger, Bar::kIdExternalTrigger, "External Trigger", Field::kCheck},
    {&declared::kAutoGain, Bar::kIdAutoGain, "Auto Gain", Field::kCheck},
    {&declared::kWavelengthStart, Bar::kIdWavelengthStart, "Start Wavelength", Field::kNumber,
     travo::bar::kLaserWavelengths},
    {&declared::kWavelengthStep, Bar::kIdWavelengthStep, "Step Size", Field::kNumber, travo::bar::kPMDStepNm},
    {&declared::kWavelengthStop, Bar::kIdWavelengthStop, "Stop Wavelength", Field::kNumber,
     travo::bar::kLaserWavelengths},
    {&declared::kSweepRate, Bar::kIdSweepRate, "Sweep Rate", Field::kChoice},
    {&declared::kTLSPower, Bar::kIdTLSPower, "Laser Power", Field::kDbm, travo::bar::kLaserPowerDbm},
    {&declared::kSamplingPeriod, Bar::kIdSamplingPeriod, "Sampling Period", Field::kNumber,
     travo::bar::kSamplingPeriodMs},
    {&declared::kSamplingTime, Bar::kIdSamplingTime, "Sampling Time", Field::kNumber, travo::bar::kSamplingTimeMs},
    {&declared::kSamplingTimeRef, Bar::kIdSamplingTimeRef, "Sampling Ref", Field::kNumber, travo::bar::kSamplingTimeMs},
    {&declared::kExtHoldOff, Bar::kIdExtHoldOff, "ExtHoldOff", Field::kNumber, travo::bar::kExtHoldOffUs},
    {&declared::kCurrentGain, Bar::kIdCurrentGain, "Current Gain", Field::kNumber,
     travo::bar::Declared(declared::kCurrentGain)},
    {&declared::kSamples, Bar::kIdSamples, "Samples", Field::kShowOnly},
    {&declared::kUseLivePower, Bar::kIdLivePowerEnable, "Live Power", Field::kCheck},
    {&declared::kLiveWavelength, Bar::kIdLiveWavelength, "Live Power Wavelength", Field::kNumber,
     travo::bar::kLaserWavelengths},
};

CEditFormat* MakeEdit(QWidget* parent, unsigned id, const char* format, QRect rect) {
  return PlaceControl(new CEditFormat(format, parent), id, rect);
}

}  // namespace

std::span<const travo::bar::Binding> CAlgorithmPMDAdvancedBar::Bindings() { return kBindings; }

CAlgorithmPMDAdvancedBar::CAlgorithmPMDAdvancedBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  BuildControls();
  MapHandlers();
}

CAlgorithmPMDAdvancedBar::~CAlgorithmPMDAdvancedBar() = default;

void CAlgorithmPMDAdvancedBar::BuildControls() {
  // Three groups side by side and a row below for live power and the
  // standard buttons: as wide as a main window on a 1066 pixel screen
  // leaves a docked bar, so it never scrolls sideways there.
  resize(1000, 262);
  auto label = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new QLabel(QString::fromUtf8(text), this), id, rect);
  };
  auto check = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new QCheckBox(QString::fromUtf8(text), this), id, rect);
  };
  auto xpButton = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new CXButtonXP(QString::fromUtf8(text), this), id, rect);
  };
  auto button = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new QPushButton(QString::fromUtf8(text), this), id, rect);
  };
  auto spin = [this](unsigned id, QRect rect, std::function<void(int)> onDelta) {
    auto* control = PlaceControl(new travo::UpDownControl(this), id, rect);
    control->SetOnDelta(std::move(onDelta));
    return control;
  };

  // Group frames first, so that the controls inside lie above them.
  PlaceControl(new QGroupBox(QStringLiteral("Measurement Setup"), this), 0, QRect(6, 4, 510, 196));
  PlaceControl(new QGroupBox(QStringLiteral("Control"), this), 0, QRect(522, 4, 290, 196));
  PlaceControl(new QGroupBox(QStringLiteral("Post Processing"), this), 0, QRect(818, 4, 176, 196));
  PlaceControl(new QGroupBox(QStringLiteral("Live Power"), this), kIdLivePowerFrame, QRect(6, 204, 332, 52));

  // Measurement setup, first column.
  constexpr int l1 = 14, e1 = 158, w = 80, h = 22;
  label("Start Wavelength (nm):", 0, QRect(l1, 24, 142, 20));
  m_editWavelengthStart = MakeEdit(this, kIdWavelengthStart, "%.3f", QRect(e1, 22, w, h));
  label("Stop Wavelength (nm):", 0, QRect(l1, 50, 142, 20));
  m_editWavelengthStop = MakeEdit(this, kIdWavelengthStop, "%.3f", QRect(e1, 48, w, h));
  label("Step Size (nm):", kIdWavelengthStepLabel, QRect(l1, 76, 142, 20));
  m_editWavelengthStep = MakeEdit(this, kIdWavelengthStep, "%.3f", QRect(e1, 74, w, h));
  button("Auto", kIdStepAuto, QRect(e1 + w + 4, 74, 44, h));
  label("Sweep Rate (nm/s):", kIdSweepRateLabel, QRect(l1, 102, 142, 20));
  m_comboSweepRate = PlaceControl(new CFormatCombo("%.1f", this), kIdSweepRate, QRect(e1, 100, w, h));
  label("Laser Power (dBm):", 0, QRect(l1, 128, 142, 20));
  m_editTLSPower = MakeEdit(this, kIdTLSPower, "%.2f", QRect(e1, 126, w, h));
  label("Dynamic Range:", kIdDynamicRangeLabel, QRect(l1, 154, 142, 20));
  m_comboDynamicRange = PlaceControl(new CFormatCombo("%.0f", this), kIdDynamicRange, QRect(e1, 152, w, h));
  m_checkUseLambdaLog = check("Use LLOG", kIdUseLambdaLog, QRect(l1, 176, 100, 20));
  m_checkUseDynSOP = check("Dynamic Input SOP", kIdUseDynSOP, QRect(l1 + 104, 176, 140, 20));

  // Second column.
  constexpr int l2 = 292, e2 = 428;
  label("Samples:", 0, QRect(l2, 24, 134, 20));
  m_editSamples = MakeEdit(this, kIdSamples, "%d", QRect(e2, 22, w, h));
  label("Current Gain:", 0, QRect(l2, 50, 134, 20));
  m_editCurrentGain = MakeEdit(this, kIdCurrentGain, "%d", QRect(e2, 48, w - 18, h));
  m_spinGain = spin(kIdGainSpin, QRect(e2 + w - 18, 48, 18, h), [this](int delta) { OnGainSpin(delta); });
  m_checkAutoGain = check("Auto Gain", kIdAutoGain, QRect(l2, 74, 92, 20));
  m_checkExternalTrigger = check("External Trigger", kIdExternalTrigger, QRect(l2 + 96, 74, 120, 20));
  label("Sampling Period (ms):", kIdSamplingPeriodLabel, QRect(l2, 102, 134, 20));
  m_editSamplingPeriod = MakeEdit(this, kIdSamplingPeriod, "%.2f", QRect(e2, 100, w, h));
  label("Sampling Time (ms):", kIdSamplingTimeLabel, QRect(l2, 128, 134, 20));
  m_editSamplingTime = MakeEdit(this, kIdSamplingTime, "%.2f", QRect(e2, 126, w - 18, h));
  m_spinSamplingTime = spin(kIdSamplingTimeSpin, QRect(e2 + w - 18, 126, 18, h),
                            [this](int delta) { OnSamplingSpin(m_editSamplingTime, delta); });
  label("Sampling Ref (ms):", kIdSamplingTimeRefLabel, QRect(l2, 154, 134, 20));
  m_editSamplingTimeRef = MakeEdit(this, kIdSamplingTimeRef, "%.2f", QRect(e2, 152, w - 18, h));
  m_spinSamplingTimeRef = spin(kIdSamplingTimeRefSpin, QRect(e2 + w - 18, 152, 18, h),
                               [this](int delta) { OnSamplingSpin(m_editSamplingTimeRef, delta); });
  label("ExtHoldOff(us):", kIdExtHoldOffLabel, QRect(l2, 178, 134, 20));
  m_editExtHoldOff = MakeEdit(this, kIdExtHoldOff, "%d", QRect(e2, 176, w, h));

  // Control: the second column holds "Stop Measurement" with its icon,
  // the first "Run Single" with its icon; the bottom row the three raw-data
  // buttons with theirs.
  constexpr int c1 = 530, bw1 = 110, c2 = c1 + bw1 + 4, bw2 = 160, bh = 30;
  xpButton("Run Preview", kIdRunPreview, QRect(c1, 22, bw1, bh));
  xpButton("Take Reference", kIdTakeReference, QRect(c2, 22, bw2, bh));
  xpButton("Run Single", kIdRunSingle, QRect(c1, 58, bw1, bh));
  xpButton("Run Repeat", kIdRunRepeat, QRect(c2, 58, bw2, bh));
  xpButton("Run Serial", kIdRunSerial, QRect(c1, 94, bw1, bh));
  xpButton("Stop Measurement", kIdStopMeasurement, QRect(c2, 94, bw2, bh));
  button("Rx Test", kIdRxTest, QRect(c1, 130, bw1, 24));
  button("Make CalFile", kIdMakeCalFile, QRect(c2, 130, bw2, 24));
  xpButton("Save Raw", kIdSaveRaw, QRect(c1, 160, 104, 30));
  xpButton("Load Raw", kIdLoadRaw, QRect(c1 + 108, 160, 72, 30));
  xpButton("Debug", kIdDebug, QRect(c1 + 184, 160, 86, 30));

  // Post processing, each list below its label. The lists hold "Highest",
  // "Default" and references named after the date and time they were
  // taken: each is shown whole.
  constexpr int p1 = 826, pr = 986;
  label("Resolution (nm):", kIdResolutionLabel, QRect(p1, 22, pr - p1, 20));
  m_comboResolution = PlaceControl(new CFormatCombo("%.3f", this), kIdResolution, QRect(p1, 44, 82, h));
  m_checkAutoResolution = check("Auto", kIdAutoResolution, QRect(p1 + 88, 45, pr - p1 - 88, 20));
  label("Pwr Resolution (nm):", kIdPowerResolutionLabel, QRect(p1, 72, pr - p1, 20));
  m_comboPowerResolution = PlaceControl(new CFormatCombo("%.3f", this), kIdPowerResolution, QRect(p1, 94, 82, h));
  label("Reference:", kIdReferenceLabel, QRect(p1, 126, 88, 20));
  button("Clear", kIdClearReference, QRect(pr - 64, 124, 64, 24));
  m_comboReference = PlaceControl(new CFormatCombo("%d", this), kIdReference, QRect(p1, 152, pr - p1, h));

  // Live power, one row below the groups.
  m_checkLivePower = check("Enable", kIdLivePowerEnable, QRect(14, 228, 70, 20));
  label("Wavelength (nm):", kIdLiveWavelengthLabel, QRect(90, 228, 110, 20));
  m_editLiveWavelength = MakeEdit(this, kIdLiveWavelength, "%.3f", QRect(202, 226, w, h));
  button("Set", kIdLiveSet, QRect(286, 226, 44, h));

  Bind(kBindings);
  m_editCurrentGain->SetStepInt(1);
  for (CEditFormat* edit : {m_editSamplingTime, m_editSamplingTimeRef}) edit->SetStepDouble(0.1);

  AddStandardButtons(kButtonsAll);
}

void CAlgorithmPMDAdvancedBar::MapHandlers() {
  MapCommand(kIdApply, [this] { OnApply(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdStopMeasurement, [this] { SendCommand("StopMeasurement"); });
  MapUpdateCommandUI(kIdStopMeasurement, [this](CCmdUI* ui) { OnUpdateBusy(ui); });
  MapCommand(kIdTakeReference, [this] {
    Commit();
    SendCommand("TakeReference");
  });
  MapUpdateCommandUI(kIdTakeReference, [this](CCmdUI* ui) {
    if (UpdateDeviceState()) ui->Enable(m_bBusy == 0 && m_bCanReference != 0);
  });
  MapCommand(kIdClearReference, [this] {
    SendCommand("ClearReference");
    // The application's event comes while this bar's own command is being
    // dispatched, when the bar does not read back: the reference list and
    // the choice are read now, so the cleared reference leaves the list.
    UpdateFromDevice(0, 4, 0);
  });
  const struct {
    unsigned id;
    const char* command;
    bool setBusy;
  } runs[] = {{kIdRunPreview, "PreviewMeasurement", true},
              {kIdRunSingle, "SingleMeasurement", true},
              {kIdRunRepeat, "RepeatMeasurement", true},
              {kIdRunSerial, "SerialMeasurement", false},
              {kIdRxTest, "RxTestStart", true}};
  for (const auto& run : runs) MapCommand(run.id, [this, run] { RunCommand(run.command, run.setBusy); });
  MapCommand(kIdSaveRaw, [this] { SendCommand("SaveRaw"); });
  MapCommand(kIdMakeCalFile, [this] { SendCommand("MakeCalFile"); });
  MapCommand(kIdLoadRaw, [this] {
    ApplySettings();
    SendCommand("LoadRaw");
  });
  for (unsigned id : {kIdClearReference, kIdRunPreview, kIdRunSingle, kIdRunRepeat, kIdRunSerial, kIdRxTest, kIdSaveRaw,
                      kIdMakeCalFile, kIdLoadRaw})
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateNotBusy(ui); });
  MapCommand(kIdDebug, [this] { SendCommand("OnButtonDebug"); });
  MapCommand(kIdAutoResolution, [this] {
    ApplySettings();
    SendCommand("OnResolutionChanged");
  });
  MapCommand(kIdAutoGain, [this] { ApplySettings(); });
  MapCommand(kIdUseLambdaLog, [this] { ApplySettings(); });
  MapNotification(kIdSweepRate, kSelChange, [this] { ApplySettings(); });
  MapNotification(kIdDynamicRange, kSelChange, [this] { ApplySettings(); });
  for (unsigned id :
       {kIdWavelengthStart, kIdWavelengthStop, kIdWavelengthStep, kIdSamplingPeriod, kIdTLSPower, kIdCurrentGain})
    MapNotification(id, kEditKillFocus, [this] { ApplySettings(); });
  MapNotification(kIdResolution, kSelChange, [this] { ResolutionChanged(); });
  MapNotification(kIdPowerResolution, kSelChange, [this] { ResolutionChanged(); });
  MapNotification(kIdReference, kSelChange, [this] { ResolutionChanged(); });
  MapNotification(kIdSamplingTime, kEditKillFocus, [this] { ResolutionChanged(); });
  MapNotification(kIdSamplingTimeRef, kEditKillFocus, [this] { ResolutionChanged(); });
  MapCommand(kIdLivePowerEnable, [this] { WriteBoundControl(kIdLivePowerEnable); });
  MapNotification(kIdLiveWavelength, kEditKillFocus, [this] { OnLiveSet(); });
  MapCommand(kIdLiveSet, [this] { OnLiveSet(); });
  MapUpdateCommandUI(kIdLiveSet, [this](CCmdUI* ui) {
    if (UpdateDeviceState()) ui->Enable(m_checkLivePower->isChecked() && m_bBusy == 0);
  });
  MapCommand(kIdStepAuto, [this] { StepAuto(); });
}

// ---- Window.

bool CAlgorithmPMDAdvancedBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  const struct {
    unsigned id;
    int icon;
  } icons[] = {{kIdDebug, kIconDebug},
               {kIdLoadRaw, kIconLoadRaw},
               {kIdSaveRaw, kIconSaveRaw},
               {kIdRunPreview, kIconRunPreview},
               {kIdTakeReference, kIconTakeReference},
               {kIdRunSingle, kIconRunSingle},
               {kIdRunRepeat, kIconRunRepeat},
               {kIdRunSerial, kIconRunSerial},
               {kIdStopMeasurement, kIconStop}};
  for (const auto& entry : icons)
    if (auto* button = qobject_cast<CXButtonXP*>(travo::FindControl(this, static_cast<int>(entry.id))))
      button->SetIcon(entry.icon, travo::kIconLeft, 0, 0);
  if (QWidget* debug = travo::FindControl(this, kIdDebug)) debug->setVisible(travo::AppEnvironment().GetDebugSwitch());
  // The live-power row stays with the standard buttons at the foot of a
  // bar docked taller than it is; the groups above keep their size, and
  // their controls their places.
  for (unsigned id : {kIdLivePowerFrame, kIdLivePowerEnable, kIdLiveWavelengthLabel, kIdLiveWavelength, kIdLiveSet})
    if (QWidget* control = travo::FindControl(this, static_cast<int>(id)))
      AddControlByMode(control, ModeFixed, ModeMoveFar);

  m_comboReference->ResetItems();
  m_comboReference->AddValueText(0, "None");
  for (unsigned id : {kIdWavelengthStart, kIdWavelengthStop, kIdSweepRate, kIdUseLambdaLog, kIdExtHoldOffLabel})
    EnableControl(id, true);
  EnableControl(kIdExtHoldOff, false);
  m_checkAutoGain->setChecked(true);
  UpdateData(false);
  return true;
}

int CAlgorithmPMDAdvancedBar::SendCommand(const std::string& command) {
  CDeviceGeneric* target = GetCommandTarget();
  if (!target || target->GetOutgoingCommandDepth() != 0) return 17;
  return target->SendDeviceCommand(GetTargetName(), command);
}

bool CAlgorithmPMDAdvancedBar::TargetDispatching() const {
  CDeviceGeneric* target = GetCommandTarget();
  return target && target->GetOutgoingCommandDepth() > 0;
}

// ---- Refresh.

void CAlgorithmPMDAdvancedBar::RefreshFromDevice() {
  for (CFormatCombo* list : {m_comboSweepRate, m_comboDynamicRange, m_comboResolution, m_comboPowerResolution})
    list->ResetItems();

  ShowControls({kIdTakeReference, kIdResolution, kIdAutoResolution, kIdResolutionLabel, kIdUseDynSOP, kIdReference,
                kIdReferenceLabel, kIdClearReference, kIdRxTest, kIdRunPreview, kIdSaveRaw, kIdLoadRaw, kIdRunRepeat,
                kIdRunSerial, kIdMakeCalFile},
               true);
  ShowControls({kIdWavelengthStep, kIdStepAuto, kIdWavelengthStepLabel, kIdExternalTrigger, kIdExtHoldOff,
                kIdExtHoldOffLabel, kIdSamplingPeriod, kIdSamplingPeriodLabel, kIdSamplingTime, kIdSamplingTimeSpin,
                kIdSamplingTimeLabel, kIdSamplingTimeRef, kIdSamplingTimeRefSpin, kIdSamplingTimeRefLabel,
                kIdPowerResolution, kIdPowerResolutionLabel},
               false);

  m_comboResolution->AddValueText(0, "Highest");
  for (double resolution : travo::kPMDResolutions) m_comboResolution->AddValue(resolution);

  auto levels = [this](bool all) {
    m_comboDynamicRange->AddValueText(kDynamicLow, "Low");
    if (!all) return;
    m_comboDynamicRange->AddValueText(kDynamicMed, "Med");
    m_comboDynamicRange->AddValueText(kDynamicHigh, "High");
  };
  // The addressed name decides the kind; the application's own bar, which
  // was only attached, addresses the application's name.
  switch (KindOf(GetTargetName())) {
    case Kind::Stepped:
      ShowControls({kIdDynamicRangeLabel, kIdDynamicRange, kIdUseDynSOP, kIdRxTest, kIdMakeCalFile, kIdUseLambdaLog,
                    kIdSweepRate, kIdSweepRateLabel, kIdRunPreview},
                   false);
      ShowControls({kIdAutoGain, kIdWavelengthStep, kIdWavelengthStepLabel, kIdStepAuto, kIdExternalTrigger,
                    kIdSamplingPeriod, kIdSamplingPeriodLabel, kIdSamplingTime, kIdSamplingTimeLabel,
                    kIdSamplingTimeSpin, kIdSamplingTimeRef, kIdSamplingTimeRefSpin, kIdSamplingTimeRefLabel},
                   true);
      levels(true);
      break;
    case Kind::Pdl:
      ShowControls({kIdUseDynSOP, kIdRxTest, kIdMakeCalFile}, false);
      ShowControls({kIdExtHoldOff, kIdExtHoldOffLabel, kIdAutoGain, kIdPowerResolution, kIdPowerResolutionLabel}, true);
      levels(true);
      for (const ValueText& entry : kPowerResolutions) m_comboPowerResolution->AddValueText(entry.value, entry.text);
      break;
    case Kind::SopSweep:
      ShowControls({kIdResolution, kIdAutoResolution, kIdResolutionLabel, kIdReference, kIdReferenceLabel,
                    kIdClearReference, kIdRxTest, kIdSaveRaw, kIdLoadRaw, kIdMakeCalFile},
                   false);
      levels(true);
      break;
    case Kind::JarnSweep:
      ShowControls({kIdResolution, kIdAutoResolution, kIdResolutionLabel, kIdReference, kIdReferenceLabel,
                    kIdClearReference, kIdRunPreview, kIdRunRepeat, kIdRunSerial},
                   false);
      ShowControls({kIdAutoGain, kIdTLSPower}, true);
      levels(true);
      break;
    case Kind::Legacy:
      ShowControls({kIdUseDynSOP, kIdRxTest, kIdSaveRaw, kIdLoadRaw, kIdMakeCalFile}, false);
      levels(false);
      break;
    case Kind::Other:
      break;
  }
  // Filled again from "SweepSpeeds" by the next read.
  m_comboSweepRate->ResetItems();

  m_bCanReference = GetPropertyInt("CanReference", 0);
  m_bRemotePolController = GetPropertyInt("RemotePolController", 0);
  EnableControl(kIdExtHoldOff, m_bRemotePolController != 0);
  m_bCanLivePower = GetPropertyInt("CanLivePower", 0);
  if (!m_bCanLivePower)
    ShowControls({kIdLiveWavelength, kIdLiveSet, kIdLivePowerEnable, kIdLiveWavelengthLabel, kIdLivePowerFrame}, false);
  UpdateFromDevice(0, 4, 0);
}

void CAlgorithmPMDAdvancedBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  if (TargetDispatching()) {
    m_bRefreshPending = true;
    return;
  }
  m_bRefreshPending = false;
  SendCommand("UpdateState");
  ReadAllFromApplication();
  // The buttons this bar handles stay enabled unless their rules say
  // otherwise.
  UpdateControlsFromTarget(this, true);
}

void CAlgorithmPMDAdvancedBar::UpdateControlsFromTarget(CCmdTarget* target, bool disableIfNoHandler) {
  CDeviceBarBase::UpdateControlsFromTarget(target, disableIfNoHandler);
  if (!IsInitialised()) return;
  // A run's last event comes while its sequence still runs (the run ends
  // once the tick has taken it): the fields it greyed stay greyed although
  // the busy state the buttons follow is 0 (Run Single and stepped runs left
  // them so until Apply). The state read at these passes (now and then)
  // tells when it is over. It is compared with the state the fields were
  // last set by, not with the one before this pass: the buttons' own
  // handlers above read it first.
  if (UpdateDeviceState() && m_bBusy == 0 && m_fieldsBusy) m_bRefreshPending = true;
  if (m_bRefreshPending && !TargetDispatching()) UpdateFromDevice(0, travo::kDeviceEventUpdated, 0);
}

bool CAlgorithmPMDAdvancedBar::UpdateDeviceState() {
  CDeviceGeneric* device = GetDevice();
  if (GetTargetName().empty() || TargetDispatching() || !device || !device->IsActive()) return false;
  const uint64_t now = travo::Clock().GetTickCount64();
  if (m_stateRead && now - m_lastStateReadMs < kStateReadIntervalMs) return true;
  m_bBusy = GetPropertyInt("Busy", 0);
  m_bCanLog = GetPropertyInt("CanLog", 0);
  m_bIsLogging = GetPropertyInt("IsLogging", 0);
  m_stateRead = true;
  m_lastStateReadMs = now;
  return true;
}

void CAlgorithmPMDAdvancedBar::ReadAllFromApplication() {
  if (m_comboSweepRate->count() == 0) {
    for (const std::string& token : SplitList(GetPropertyString("SweepSpeeds")))
      m_comboSweepRate->AddValue(travo::ParseDisplayDouble(token));
  }
  // A value between a list's steps (a script's rate or resolution, or the
  // resolution the last evaluation chose) is shown as held: the nearest step
  // would show another value than the one the run uses.
  const struct {
    CFormatCombo* list;
    const char* name;
  } held[] = {
      {m_comboSweepRate, "SweepRate"}, {m_comboResolution, "Resolution"}, {m_comboPowerResolution, "PowerResolution"}};
  for (const auto& entry : held)
    if (entry.list->count() > 0) entry.list->KeepValue(GetPropertyDouble(entry.name, 0.0));
  ShowBound();
  m_bAutoGain = GetPropertyInt("AutoGain", 0);
  // The dynamic input SOP is the kind's: "UseDynSOP" is read only, so the
  // box shows it and is greyed ("CanAdjust_UseDynSOP" 0).
  ShowChecked(m_checkUseDynSOP, GetPropertyInt("UseDynSOP", 0) != 0);
  if (!m_comboDynamicRange->hasFocus())
    m_comboDynamicRange->SelectNearest(DynamicRangeLevel(GetPropertyString("DynamicRange")));

  if (!m_comboReference->hasFocus()) {
    m_comboReference->ResetItems();
    m_comboReference->AddValueText(0, "None");
    const std::vector<std::string> names = SplitList(GetPropertyString("References"));
    for (size_t i = 0; i < names.size(); ++i) m_comboReference->AddValueText(static_cast<double>(i + 1), names[i]);
    // An index the list does not hold (a peer may answer anything) shows
    // "None" rather than nothing.
    int selected = 0;
    if (GetPropertyInt("UseReference", 0) != 0) {
      const int index = GetPropertyInt("ReferenceIdx", 0);
      if (index >= 0 && index < m_comboReference->count() - 1) selected = index + 1;
    }
    m_comboReference->setCurrentIndex(selected);
  }

  m_stateRead = false;
  UpdateDeviceState();

  const bool free = m_bBusy == 0;
  m_fieldsBusy = !free;
  auto can = [this](const char* name) { return GetPropertyInt(name, 0) != 0; };
  EnableControl(kIdWavelengthStart, can("CanAdjust_WavelengthStart") && free);
  EnableControl(kIdWavelengthStop, can("CanAdjust_WavelengthStop") && free);
  EnableControl(kIdSweepRate, can("CanAdjust_SweepRate") && free);
  for (unsigned id : {kIdWavelengthStep, kIdSamplingPeriod, kIdSamplingTime, kIdSamplingTimeRef, kIdExternalTrigger,
                      kIdLivePowerEnable, kIdAutoGain})
    EnableControl(id, free);
  EnableControl(kIdLiveWavelength, m_checkLivePower->isChecked() && free);
  EnableControl(kIdUseLambdaLog, can("CanLambdaLog") && free);
  EnableControl(kIdDynamicRange, can("CanAdjust_DynamicRange") && free);
  EnableControl(kIdReference, can("CanAdjust_Reference") && free);
  const bool resolution = can("CanAdjust_Resolution");
  EnableControl(kIdAutoResolution, resolution && free);
  EnableControl(kIdResolution, !m_checkAutoResolution->isChecked() && resolution && free);
  EnableControl(kIdPowerResolution, resolution && free);
  EnableControl(kIdSamples, can("CanAdjust_Samples") && free);
  const bool gain = can("CanAdjust_CurrentGain");
  EnableControl(kIdCurrentGain, gain && free);
  m_editCurrentGain->setReadOnly(m_bAutoGain != 0);
  m_spinGain->setVisible(!(gain && m_bAutoGain != 0));
  EnableControl(kIdClearReference, can("CanAdjust_ClearReference") && free);
  EnableControl(kIdUseDynSOP, can("CanAdjust_UseDynSOP") && free);
  EnableControl(kIdTLSPower, can("CanAdjust_TLSPower") && free);
}

// ---- Apply.

void CAlgorithmPMDAdvancedBar::OnDeviceAttached() { ApplySettings(); }

void CAlgorithmPMDAdvancedBar::ApplySettings() {
  if (!IsInitialised() || TargetDispatching()) return;
  UpdateData(true);
  // An inactive application keeps its own values.
  if (GetPropertyInt("Active", 0) == 0) return;
  WriteAllToApplication();
  SendCommand("Validate");
  ReadAllFromApplication();
}

void CAlgorithmPMDAdvancedBar::WriteAllToApplication() {
  if (!IsInitialised()) return;
  // Only what the user changed since the bar last showed the application's
  // value goes in: a value a remote "Set" gave the application since then
  // is shown by then and not overwritten.
  WriteBound();
  m_bAutoGain = m_checkAutoGain->isChecked() ? 1 : 0;
  if (m_comboDynamicRange->IsPicked())
    if (const char* word = DynamicRangeWord(m_comboDynamicRange->GetValue())) SetProperty("DynamicRange", word);
  // "UseDynSOP" is not written: the application holds the dynamic input
  // SOP of its kind and takes no "Set" of it.
}

bool CAlgorithmPMDAdvancedBar::WritesBound(const travo::bar::Binding& binding) {
  // The gain is the application's own while Auto Gain is ticked.
  if (binding.control == kIdCurrentGain && m_checkAutoGain->isChecked()) return false;
  return CDeviceBarBase::WritesBound(binding);
}

// ---- Handlers.

void CAlgorithmPMDAdvancedBar::OnApply() {
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  ApplySettings();
}

void CAlgorithmPMDAdvancedBar::Commit() {
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0), 0, 0);
  UpdateData(false);
}

void CAlgorithmPMDAdvancedBar::RunCommand(const char* command, bool setBusy) {
  // The run buttons grey out at once, before the next state read.
  if (setBusy) m_bBusy = 1;
  Commit();
  if (SendCommand(command) != 0) {
    // A refused start runs nothing (the status bar says why): the buttons
    // show the application's state, not a run.
    m_stateRead = false;
    if (!UpdateDeviceState()) m_bBusy = 0;
  }
}

void CAlgorithmPMDAdvancedBar::ResolutionChanged() {
  const int selected = m_comboReference->currentIndex();
  SetPropertyInt("ReferenceIdx", selected - 1);
  SetPropertyInt("NRUseReference", selected > 0 ? 1 : 0);
  // The lists and sampling times the user changed go with it.
  WriteBound();
  SendCommand("OnResolutionChanged");
}

void CAlgorithmPMDAdvancedBar::OnGainSpin(int delta) {
  if (m_checkAutoGain->isChecked()) return;
  m_editCurrentGain->OnSpinDeltaPos(delta);
  WriteBoundControl(kIdCurrentGain);
}

void CAlgorithmPMDAdvancedBar::OnSamplingSpin(CEditFormat* edit, int delta) {
  edit->OnSpinDeltaPos(delta);
  WriteBoundControl(static_cast<unsigned>(travo::ControlId(edit)));
  SendCommand("OnResolutionChanged");
}

void CAlgorithmPMDAdvancedBar::OnLiveSet() {
  if (!IsInitialised()) return;
  WriteBoundControl(kIdLiveWavelength);
}

void CAlgorithmPMDAdvancedBar::StepAuto() {
  CDialogStepAuto dialog(this);
  // Read without showing: a range typed and not yet applied stays typed.
  dialog.m_dStartWavelength = ReadField(m_editWavelengthStart);
  dialog.m_dStopWavelength = ReadField(m_editWavelengthStop);
  if (dialog.DoModal() != 1) return;
  const std::string list = dialog.GetResult();
  m_bBusy = 1;
  Commit();
  SendCommand("StepPredict " + list);
}

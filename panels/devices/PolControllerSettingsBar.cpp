#include "PolControllerSettingsBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "ActionOrder.h"
#include "BarControls.h"
#include "DevicePolControllerGeneric.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PolControllerGeneric.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNAMIC(CPolControllerTimingBar, CDeviceBarBase)
IMPLEMENT_DYNCREATE(CPolControllerSettingsBar, CPolControllerTimingBar)
IMPLEMENT_DYNCREATE(CPolControllerScrambleBar, CPolControllerTimingBar)

namespace {

using travo::PlaceControl;

void Label(QWidget* parent, const char* text, int x, int y, int w) {
  PlaceControl(new QLabel(QString::fromUtf8(text), parent), 0, x, y, w, 20);
}

namespace declared = travo::setting;
using travo::bar::Binding;
using travo::bar::Field;
using TimingBar = CPolControllerTimingBar;

// In the order the controller takes them: the timer's rate before the time
// base that starts it, then synchronization, hold-off and prescaler. The
// sequence length comes last: the scrambling bar makes a random sequence of
// the length typed; the settings bar only shows it (Load Sequence sets it).
constexpr std::array<Binding, 6> TimingBindings(Field seqLength) {
  return {{
      {&declared::kRepetitionRate, TimingBar::kIdRate, "Rep.Rate", Field::kNumber, travo::bar::kControllerRateKHz},
      {&declared::kTimeBase, TimingBar::kIdTimeBase, "Timebase", Field::kChoice},
      {&declared::kSynchronization, TimingBar::kIdSync, "Synchronization", Field::kChoice},
      // Milliseconds to the microsecond (truncated toward zero), up to what
      // the controller holds.
      {&declared::kHoldOff, TimingBar::kIdHoldOff, "Hold off", Field::kNumber,
       travo::bar::Declared(declared::kHoldOff)},
      {&declared::kPrescaler, TimingBar::kIdPrescaler, "Prescaler", Field::kNumber, travo::bar::kPrescalerCounts},
      {&declared::kSeqLength, TimingBar::kIdSeqLength, "Seq. Length", seqLength,
       travo::bar::Declared(declared::kSeqLength)},
  }};
}
constexpr std::array<Binding, 6> kSettingsBindings = TimingBindings(Field::kShowOnly);
constexpr std::array<Binding, 6> kScrambleBindings = TimingBindings(Field::kNumber);

// A reason's number as the base tells it ("0 kHz"): the leading number.
double LeadingNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

std::span<const Binding> CPolControllerSettingsBar::Bindings() { return kSettingsBindings; }
std::span<const Binding> CPolControllerScrambleBar::Bindings() { return kScrambleBindings; }

// ---- Shared timing controls.

CPolControllerTimingBar::CPolControllerTimingBar(unsigned templateId, bool scrambleBar, QWidget* parent)
    : CDeviceBarBase(templateId, parent), m_view(scrambleBar), m_bScrambleBar(scrambleBar) {
  resize(560, 150);
  // Group frames first, so that the controls drawn inside lie above them;
  // every control stays a direct child of the bar, where its notifications
  // are routed.
  PlaceControl(new QGroupBox(QStringLiteral("Timebase"), this), 0, 6, 4, 170, 50);
  PlaceControl(new QGroupBox(QStringLiteral("Synchronization"), this), 0, 6, 60, 170, 50);
  PlaceControl(new QGroupBox(scrambleBar ? QStringLiteral("Scrambling Sequence") : QStringLiteral("Sequence"), this), 0,
               386, 4, 168, 106);

  m_pTimeBase = PlaceControl(new CFormatCombo("%d", this), kIdTimeBase, 14, 24, 154, 24);
  m_pSync = PlaceControl(new CFormatCombo("%d", this), kIdSync, 14, 80, 154, 24);

  Label(this, "Prescaler:", 184, 10, 104);
  m_pPrescaler = PlaceControl(new CEditFormat("%d", this), kIdPrescaler, 290, 10, 74, 22);
  m_pPrescalerSpin = PlaceControl(new travo::UpDownControl(this), kIdPrescalerSpin, 364, 10, 14, 22);
  Label(this, "Rep.Rate (kHz):", 184, 38, 104);
  m_pRate = PlaceControl(new CEditFormat("%.3f", this), kIdRate, 290, 38, 74, 22);
  m_pRateSpin = PlaceControl(new travo::UpDownControl(this), kIdRateSpin, 364, 38, 14, 22);
  Label(this, "Hold off (ms):", 184, 66, 104);
  m_pHoldOff = PlaceControl(new CEditFormat("%.3f", this), kIdHoldOff, 290, 66, 74, 22);
  m_pHoldOffSpin = PlaceControl(new travo::UpDownControl(this), kIdHoldOffSpin, 364, 66, 14, 22);

  Label(this, "Seq. Length:", 394, 24, 80);
  m_pSeqLength = PlaceControl(new CEditFormat("%d", this), kIdSeqLength, 476, 24, 56, 22);
  m_pSeqLengthSpin = PlaceControl(new travo::UpDownControl(this), kIdSeqLengthSpin, 532, 24, 14, 22);

  Bind(scrambleBar ? std::span<const Binding>(kScrambleBindings) : std::span<const Binding>(kSettingsBindings));
  m_pPrescaler->SetStepInt(1);
  m_pRate->SetStepDouble(travo::kControllerRateStepKHz);
  m_pHoldOff->SetStepDouble(travo::kControllerHoldOffStepMs);
  m_pSeqLength->SetStepInt(1);

  m_pPrescalerSpin->SetOnDelta([this](int delta) { Spin(m_pPrescaler, delta, &CPolControllerTimingBar::ApplyTiming); });
  m_pRateSpin->SetOnDelta([this](int delta) { Spin(m_pRate, delta, &CPolControllerTimingBar::ApplyTiming); });
  m_pHoldOffSpin->SetOnDelta([this](int delta) { Spin(m_pHoldOff, delta, &CPolControllerTimingBar::ApplyTiming); });
  m_pSeqLengthSpin->SetOnDelta(
      [this](int delta) { Spin(m_pSeqLength, delta, &CPolControllerTimingBar::OnSequenceLength); });

  AddStandardButtons(kButtonApply | kButtonExit);

  MapCommand(kIdApply, [this] { ApplyTiming(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  // The prescaler and rate edits apply when left; a typed hold-off goes
  // with Apply or the next action of another control.
  for (unsigned id : {unsigned(kIdPrescaler), unsigned(kIdRate)})
    MapNotification(id, kEditKillFocus, [this] { ApplyTiming(); });
  MapNotification(kIdSeqLength, kEditKillFocus, [this] { OnSequenceLength(); });
  MapNotification(kIdTimeBase, kSelChange, [this] { ApplyTiming(); });
  MapNotification(kIdSync, kSelChange, [this] { ApplyTiming(); });
}

CPolControllerTimingBar::~CPolControllerTimingBar() = default;

void CPolControllerTimingBar::SetOwnerDevice(CDevicePolControllerGeneric* device) {
  m_pOwner = device;
  if (GetDevice() != device) SetDevice(device);
}

CDriverPolControllerGeneric* CPolControllerTimingBar::GetControllerDriver() const {
  return m_pOwner ? m_pOwner->GetPolControllerDriver() : nullptr;
}

bool CPolControllerTimingBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_pPrescaler->SetInt(0);
  m_pRate->SetDouble(5.0);
  m_pHoldOff->SetDouble(0.0);
  // Each entry also carries its code as item data, as a list shows codes.
  auto fill = [](CFormatCombo* list, const std::vector<travo::ControllerListItem>& items) {
    list->ResetItems();
    for (const travo::ControllerListItem& item : items) {
      list->AddValueText(item.code, item.text);
      list->setItemData(list->count() - 1, item.code);
    }
  };
  fill(m_pTimeBase, travo::ControllerTimeBaseItems());
  fill(m_pSync, travo::ControllerSyncItems());
  m_pTimeBase->setCurrentIndex(1);
  m_pSync->setCurrentIndex(m_bScrambleBar ? 4 : 5);
  m_pSeqLength->SetInt(0);
  m_pSeqLength->setEnabled(false);
  EnableToolTips(true);
  return true;
}

std::optional<std::string> CPolControllerTimingBar::GetToolTipText(int controlId) const {
  if (controlId == static_cast<int>(kIdLoadSequence)) return std::string("Upload Sequence");
  if (controlId == static_cast<int>(kIdRate)) return std::string("Repetition Rate in kHz");
  return std::nullopt;
}

void CPolControllerTimingBar::ShowCaption() {
  CDriverPolControllerGeneric* driver = GetControllerDriver();
  if (driver && Bar()) Bar()->setWindowTitle(travo::ToQString(travo::ControllerTimingCaption(driver->GetIdString())));
}

void CPolControllerTimingBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventUpdated || !m_pOwner) return;
  // The controller's settings read first when they were not; the enable
  // rules follow what it holds.
  const travo::ControllerTimingDisplay shown = m_view.Update(*m_pOwner);
  // What the controller answers for, asked when no write of its own is
  // under way (which answers nothing to a bar meanwhile). A controller that
  // declares no such setting keeps none.
  if (m_pOwner->GetOutgoingCommandDepth() == 0) {
    for (const Binding& binding : GetBindings()) {
      double value = 0.0;
      if (m_pOwner->HoldsSetting(binding.ReadName()) && ReadSetting(binding, value))
        m_unanswered.erase(binding.control);
      else
        m_unanswered.insert(binding.control);
    }
  }
  ShowBound();
  if (shown.enables.rate) m_pRate->setEnabled(*shown.enables.rate);
  if (shown.enables.holdOff) m_pHoldOff->setEnabled(*shown.enables.holdOff);
  if (shown.seqLengthEnabled) m_pSeqLength->setEnabled(*shown.seqLengthEnabled);
  // A setting the controller does not have (the USB controller keeps no
  // timing) cannot be changed here.
  for (unsigned id : m_unanswered) EnableControl(id, false);
  if (shown.stabilizeChecked && m_pStabilize) m_pStabilize->setChecked(*shown.stabilizeChecked);
}

bool CPolControllerTimingBar::WritesBound(const Binding& binding) {
  if (m_unanswered.count(binding.control)) return false;
  if (binding.setting == &declared::kRepetitionRate && m_pTimeBase->GetValue() != travo::kTimeBaseTimer) return false;
  return CDeviceBarBase::WritesBound(binding);
}

std::string CPolControllerTimingBar::KeptReason(const Binding& binding, const std::string& kept,
                                                const std::string& sent) {
  if (binding.setting == &declared::kHoldOff) return "the controller counts its hold-off in whole microseconds";
  if (binding.setting == &declared::kRepetitionRate && !(LeadingNumber(sent) > 0.0))
    return CDevicePolControllerGeneric::kTimerRateReason;
  return "the controller keeps " + kept + " for " + sent;
}

void CPolControllerTimingBar::SendTiming(bool typed) {
  CDriverPolControllerGeneric* driver = GetControllerDriver();
  if (!driver) return;
  // What the user changed, in the controller's order. A sequence length
  // written (the scrambling bar's) is played as a new random sequence of it.
  if (typed)
    for (const Binding& binding : GetBindings())
      if (WriteBoundControl(binding.control) && binding.setting == &declared::kSeqLength) UploadRandomSequence();
  driver->SetScramblingMode(travo::kControllerModeSequence);
  UpdateFromDevice(0, travo::kDeviceEventUpdated, 0);
}

void CPolControllerTimingBar::UploadRandomSequence() {
  CDriverPolControllerGeneric* driver = GetControllerDriver();
  if (!driver) return;
  const travo::bar::Range range = travo::bar::Declared(declared::kSeqLength);
  double length = 0.0;
  for (const Binding& binding : GetBindings())
    if (binding.setting == &declared::kSeqLength && !ReadSetting(binding, length)) length = ReadField(m_pSeqLength);
  driver->UploadRandomSequence(travo::RoundHalfAway(std::clamp(length, range.low, range.high)));
}

void CPolControllerTimingBar::ApplyTiming() {
  SendTiming(true);
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus(Qt::OtherFocusReason);
}

void CPolControllerTimingBar::Spin(CEditFormat* edit, int delta, void (CPolControllerTimingBar::*then)()) {
  edit->OnSpinDeltaPos(delta);
  (this->*then)();
}

// ---- Settings bar.

CPolControllerSettingsBar::CPolControllerSettingsBar(QWidget* parent)
    : CPolControllerTimingBar(kTemplateId, false, parent) {
  m_pLoadSequence =
      PlaceControl(new QPushButton(QStringLiteral("Load Sequence"), this), kIdLoadSequence, 394, 52, 152, 24);
  m_pStabilize = PlaceControl(new QCheckBox(QStringLiteral("Stabilize"), this), kIdStabilize, 394, 82, 152, 22);
  MapCommand(kIdLoadSequence, [this] { OnLoadSequence(); });
  MapUpdateCommandUI(kIdLoadSequence, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdStabilize, [this] { OnStabilize(); });
}

CPolControllerSettingsBar::~CPolControllerSettingsBar() = default;

bool CPolControllerSettingsBar::OnInitDialog() {
  CPolControllerTimingBar::OnInitDialog();
  ShowLoadSequenceByType();
  return true;
}

void CPolControllerSettingsBar::ShowLoadSequenceByType() {
  // A controller of type 0 (the USB controller) plays no uploaded sequence.
  // The owner is usually attached after the bar was made: asked again when
  // the bar is shown.
  if (m_pOwner && m_pOwner->GetType() == 0) m_pLoadSequence->hide();
}

void CPolControllerSettingsBar::RefreshFromDevice() {
  if (!m_pOwner) return;
  ShowCaption();
  travo::StopRunningStabilizer(*m_pOwner);
  if (CDriverPolControllerGeneric* driver = GetControllerDriver()) driver->ReadSettings();
  ApplySettings();
  m_pStabilize->hide();
  UpdateFromDevice(0, 4, 0);
  ShowLoadSequenceByType();
}

void CPolControllerSettingsBar::SetSequenceLength(int rows) { m_pSeqLength->SetInt(rows); }

void CPolControllerSettingsBar::OnLoadSequence() {
  CDriverPolControllerGeneric* driver = GetControllerDriver();
  if (!driver) return;
  if (travo::LoadControllerSequence(*driver, [this](int rows) { SetSequenceLength(rows); })) SendToController();
}

void CPolControllerSettingsBar::OnStabilize() {
  if (!m_pOwner) return;
  m_pOwner->SetStabilize(m_pStabilize->isChecked() ? 1 : 0);
  UpdateFromDevice(0, 4, 0);
}

// ---- Scrambling bar.

CPolControllerScrambleBar::CPolControllerScrambleBar(QWidget* parent)
    : CPolControllerTimingBar(kTemplateId, true, parent) {
  m_pRandomize = PlaceControl(new QPushButton(QStringLiteral("Randomize"), this), kIdRandomize, 394, 52, 152, 24);
  MapCommand(kIdRandomize, [this] { OnRandomize(); });
  MapUpdateCommandUI(kIdRandomize, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
}

CPolControllerScrambleBar::~CPolControllerScrambleBar() = default;

void CPolControllerScrambleBar::RefreshFromDevice() {
  if (!m_pOwner) return;
  ShowCaption();
  travo::StopRunningStabilizer(*m_pOwner);
  SendTiming();
  ApplyEditValue();
  UpdateFromDevice(0, 4, 0);
}

void CPolControllerScrambleBar::Randomize(bool typed) {
  // A length the user changed is the controller's first (cut to 1 .. 65535
  // and told); a new random sequence either way.
  if (typed) WriteBoundControl(kIdSeqLength);
  UploadRandomSequence();
  SendTiming(typed);
}

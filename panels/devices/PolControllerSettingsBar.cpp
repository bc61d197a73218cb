#include "PolControllerSettingsBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "BarControls.h"
#include "DevicePolControllerGeneric.h"
#include "FormattedEdits.h"
#include "PolControllerGeneric.h"
#include "PolarimeterSettingsBar.h"
#include "PromptHost.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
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
constexpr Binding kBindings[] = {
    {&declared::kPrescaler, TimingBar::kIdPrescaler, "Prescaler", Field::kNumber, travo::bar::kPrescalerCounts},
    {&declared::kRepetitionRate, TimingBar::kIdRate, "Rep.Rate", Field::kNumber, travo::bar::kControllerRateKHz},
    // Milliseconds to the microsecond (truncated toward zero), up to what
    // the controller holds.
    {&declared::kHoldOff, TimingBar::kIdHoldOff, "Hold off", Field::kNumber, travo::bar::Declared(declared::kHoldOff)},
    // A random sequence is made at once in the length typed.
    {&declared::kSeqLength, TimingBar::kIdSeqLength, "Seq. Length", Field::kNumber,
     travo::bar::Declared(declared::kSeqLength)},
};

}  // namespace

std::span<const travo::bar::Binding> CPolControllerTimingBar::Bindings() { return kBindings; }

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

  m_pTimeBase = PlaceControl(new QComboBox(this), kIdTimeBase, 14, 24, 154, 24);
  m_pSync = PlaceControl(new QComboBox(this), kIdSync, 14, 80, 154, 24);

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

  Bind(kBindings);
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

CDriverPolControllerGeneric* CPolControllerTimingBar::GetControllerDriver() const {
  return m_pOwner ? m_pOwner->GetPolControllerDriver() : nullptr;
}

bool CPolControllerTimingBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_pPrescaler->SetInt(0);
  m_pRate->SetDouble(5.0);
  m_pHoldOff->SetDouble(0.0);
  m_pTimeBase->clear();
  for (const travo::ControllerListItem& item : travo::ControllerTimeBaseItems())
    m_pTimeBase->addItem(QString::fromUtf8(item.text), item.code);
  m_pSync->clear();
  for (const travo::ControllerListItem& item : travo::ControllerSyncItems())
    m_pSync->addItem(QString::fromUtf8(item.text), item.code);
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

void CPolControllerTimingBar::SelectCode(QComboBox* list, int code) {
  const int index = list->findData(code);
  if (index >= 0) list->setCurrentIndex(index);
}

void CPolControllerTimingBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventUpdated || !m_pOwner) return;
  const travo::ControllerTimingDisplay shown = m_view.Update(*m_pOwner);
  NoteShown(shown);
  if (shown.rateKHz) m_pRate->SetDouble(*shown.rateKHz);
  if (shown.seqLength) m_pSeqLength->SetInt(*shown.seqLength);
  if (shown.prescaler) m_pPrescaler->SetInt(*shown.prescaler);
  if (shown.holdOffMs) m_pHoldOff->SetDouble(*shown.holdOffMs);
  if (shown.enables.rate) m_pRate->setEnabled(*shown.enables.rate);
  if (shown.enables.holdOff) m_pHoldOff->setEnabled(*shown.enables.holdOff);
  if (shown.selectTimeBase) SelectCode(m_pTimeBase, *shown.selectTimeBase);
  if (shown.selectSync) SelectCode(m_pSync, *shown.selectSync);
  if (shown.seqLengthEnabled) m_pSeqLength->setEnabled(*shown.seqLengthEnabled);
  if (shown.stabilizeChecked && m_pStabilize) m_pStabilize->setChecked(*shown.stabilizeChecked);
}

travo::ControllerTimingFields CPolControllerTimingBar::ReadFields() {
  travo::ControllerTimingFields fields;
  fields.timeBase = m_pTimeBase->currentData().isValid() ? m_pTimeBase->currentData().toInt() : -1;
  fields.sync = m_pSync->currentData().isValid() ? m_pSync->currentData().toInt() : -1;
  fields.rateKHz = m_pRate->GetDouble();
  fields.holdOffMs = m_pHoldOff->GetDouble();
  fields.prescaler = m_pPrescaler->GetInt();
  return fields;
}

void CPolControllerTimingBar::NoteShown(const travo::ControllerTimingDisplay& shown) {
  if (shown.rateKHz) m_Known.rateKHz = shown.rateKHz;
  if (shown.prescaler) m_Known.prescaler = shown.prescaler;
  if (shown.holdOffMs) m_Known.holdOffMs = shown.holdOffMs;
  if (m_view.LastTimeBase() >= 0) m_Known.selectTimeBase = m_view.LastTimeBase();
  if (m_view.LastSync() >= 0) m_Known.selectSync = m_view.LastSync();
}

void CPolControllerTimingBar::SendTiming() {
  const travo::ControllerTimingFields fields = ReadFields();
  CDriverPolControllerGeneric* driver = GetControllerDriver();
  if (!driver) return;
  // What the controller held: as it last showed it, else (a controller that
  // cannot tell) what this bar last sent it.
  travo::ControllerTimingDisplay before = m_Known;
  if (m_LastSent) {
    if (!before.rateKHz) before.rateKHz = m_LastSent->rateKHz;
    if (!before.prescaler) before.prescaler = m_LastSent->prescaler;
    if (!before.holdOffMs) before.holdOffMs = m_LastSent->holdOffMs;
    if (!before.selectTimeBase) before.selectTimeBase = m_LastSent->timeBase;
    if (!before.selectSync) before.selectSync = m_LastSent->sync;
  }
  m_LastSent = fields;
  const travo::ControllerTimingSent sent = travo::SendControllerTiming(*driver, fields);
  if (sent.shownRate) m_pRate->SetDouble(*sent.shownRate);
  UpdateFromDevice(0, 4, 0);
  // A value typed in that the controller did not take is shown again as the
  // controller holds it; the user learns why.
  const std::vector<std::string> refused = travo::RefusedTimingLines(fields, sent, before);
  if (!refused.empty())
    travo::AppCounters().AppMessageBox(travo::RefusedTimingMessage(refused), travo::MB_OK | travo::MB_ICONEXCLAMATION);
}

void CPolControllerTimingBar::ApplyTiming() {
  SendTiming();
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
  MapCommand(kIdRandomize, [this] { ApplyEditValue(); });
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

void CPolControllerScrambleBar::ApplyEditValue() {
  // A length typed beyond the edit's range (1 to 65535) is cut to it and
  // told under the field's label; text that is no number keeps the length
  // shown.
  int length = 0;
  if (!TakeTyped(m_pSeqLength, length)) length = travo::RoundHalfAway(ReadField(m_pSeqLength));
  if (CDriverPolControllerGeneric* driver = GetControllerDriver()) driver->UploadRandomSequence(length);
  SendTiming();
}

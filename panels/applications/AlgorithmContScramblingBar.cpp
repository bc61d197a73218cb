#include "AlgorithmContScramblingBar.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>

#include "AlgorithmContScrambling.h"
#include "BarControls.h"
#include "FileUtils.h"
#include "FormattedEdits.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNCREATE(CAlgorithmContScramblingBar, CDeviceBarBase)

namespace {

using travo::PlaceControl;

// The widest the status text gets: its longer caption and a speed of six
// digits in the widest unit (the estimate in deg/s of a fast scramble).
constexpr const char* kWidestStatusValue = ": 000000.000 deg/ms";
constexpr const char* kLongestStatusCaption = "Est. SOP-Speed (Max)";

namespace declared = travo::setting;
using travo::bar::Binding;
using travo::bar::Field;
constexpr Binding kBindings[] = {
    {&declared::kScanrate, CAlgorithmContScramblingBar::kIdScanRate, "Scanrate", Field::kChoice},
    {&declared::kSpeedUnit, CAlgorithmContScramblingBar::kIdSpeedUnit, "Speed Unit", Field::kChoice},
};

}  // namespace

std::span<const Binding> CAlgorithmContScramblingBar::Bindings() { return kBindings; }

int CAlgorithmContScramblingBar::StatusTabStop(const QFontMetrics& metrics) {
  // Dialog units are a quarter of the average character width; the values
  // start past the longer caption whatever the font.
  const int dialogUnits = kTabStopDialogUnits * metrics.averageCharWidth() / 4;
  return std::max(dialogUnits,
                  metrics.horizontalAdvance(QString::fromLatin1(kLongestStatusCaption)) + metrics.averageCharWidth());
}

int CAlgorithmContScramblingBar::StatusWidthNeeded(const QPlainTextEdit& status) {
  const QFontMetrics metrics(status.font());
  const int text = StatusTabStop(metrics) + metrics.horizontalAdvance(QString::fromLatin1(kWidestStatusValue));
  // The document's margin on both sides, the frame, and a caret's room.
  return text + 2 * static_cast<int>(status.document()->documentMargin()) + 2 * status.frameWidth() + 4;
}

CAlgorithmContScramblingBar::CAlgorithmContScramblingBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  m_pStatus = new QPlainTextEdit(this);
  m_pStatus->setReadOnly(true);
  m_pStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The status box is as wide as its longest line needs on this font; the
  // box, its group and the bar grow to the right by what that takes over
  // the usual width.
  const int statusWidth = std::max(200, StatusWidthNeeded(*m_pStatus));
  const int grown = statusWidth - 200;
  resize(560 + grown, 150);
  // Group boxes first, so that the controls inside lie above them.
  PlaceControl(new QGroupBox(QStringLiteral("Control"), this), 0, QRect(6, 4, 150, 108));
  PlaceControl(new QGroupBox(QStringLiteral("Speed"), this), 0, QRect(162, 4, 170, 108));
  PlaceControl(new QGroupBox(QStringLiteral("Status"), this), 0, QRect(338, 4, 216 + grown, 108));

  m_pStart = PlaceControl(new CXButtonXP(QStringLiteral("Start Scrambler"), this), kIdStart, QRect(14, 24, 134, 34));
  m_pStop = PlaceControl(new CXButtonXP(QStringLiteral("Stop Scrambler"), this), kIdStop, QRect(14, 66, 134, 34));

  PlaceControl(new QLabel(QStringLiteral("Scanrate:"), this), 0, QRect(170, 26, 72, 20));
  m_pScanRate = PlaceControl(new CFormatCombo("%.0f", this), kIdScanRate, QRect(246, 24, 78, 22));
  m_pScanRate->setMaxVisibleItems(20);
  PlaceControl(new QLabel(QStringLiteral("Speed Unit:"), this), 0, QRect(170, 62, 72, 20));
  m_pSpeedUnit = PlaceControl(new CFormatCombo("%.0f", this), kIdSpeedUnit, QRect(246, 60, 78, 22));

  // Above the group boxes, as the controls placed after them.
  m_pStatus->raise();
  PlaceControl(m_pStatus, kIdStatus, QRect(346, 24, statusWidth, 80));
  Bind(kBindings);

  AddStandardButtons(kButtonHelp | kButtonApply | kButtonExit);

  MapCommand(kIdStart, [this] { OnStart(); });
  MapCommand(kIdStop, [this] { OnStop(); });
  MapUpdateCommandUI(kIdStart, [this](CCmdUI* ui) {
    CAlgorithmContScrambling* app = GetAlgorithm();
    ui->Enable(app && !app->IsScrambling());
  });
  MapUpdateCommandUI(kIdStop, [this](CCmdUI* ui) {
    CAlgorithmContScrambling* app = GetAlgorithm();
    ui->Enable(app && app->IsScrambling());
  });
  MapCommand(kIdApply, [this] { OnApply(); });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapNotification(kIdScanRate, kSelChange, [this] { OnScanRateChosen(); });
  MapNotification(kIdSpeedUnit, kSelChange, [this] { OnSpeedUnitChosen(); });
}

CAlgorithmContScramblingBar::~CAlgorithmContScramblingBar() = default;

CAlgorithmContScrambling* CAlgorithmContScramblingBar::GetAlgorithm() const {
  return DynamicDowncast<CAlgorithmContScrambling>(GetDevice());
}

bool CAlgorithmContScramblingBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_pStart->SetIcon(kIconStart, 1, 0, 0);
  m_pStop->SetIcon(kIconStop, 1, 0, 0);
  m_pStatus->setTabStopDistance(StatusTabStop(m_pStatus->fontMetrics()));
  ApplySettings();
  return true;
}

void CAlgorithmContScramblingBar::ApplySettings() { UpdateData(false); }

void CAlgorithmContScramblingBar::OnDeviceAttached() { WriteBound(); }

void CAlgorithmContScramblingBar::RefreshFromDevice() {
  m_pScanRate->ResetItems();
  for (int rate = 1; rate <= kScanRates; ++rate) m_pScanRate->AddValueText(rate, std::to_string(rate));
  m_pSpeedUnit->ResetItems();
  const auto& words = CAlgorithmContScrambling::kSpeedUnitWords;
  for (int unit = 0; unit < static_cast<int>(words.size()); ++unit) m_pSpeedUnit->AddValueText(unit, words[unit]);
  UpdateFromDevice(0, 4, 0);
}

void CAlgorithmContScramblingBar::UpdateFromDevice(int, int hint, int) {
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  CAlgorithmContScrambling* app = GetAlgorithm();
  if (!app) return;
  ShowBound();
  std::string text = app->GetStatusText();
  // The edit breaks lines at "\n" alone.
  ReplaceAllCount(text, "\r\n", "\n");
  m_pStatus->setPlainText(travo::ToQString(text));
  RefreshControlStates();
}

void CAlgorithmContScramblingBar::RefreshControlStates() { UpdateControlsFromTarget(nullptr, true); }

std::optional<uint64_t> CAlgorithmContScramblingBar::LastSetOrder(const Binding& binding) {
  // Only the bar sets the unit: no script's change to weigh against a pick.
  if (binding.setting == &declared::kSpeedUnit) return std::nullopt;
  return CDeviceBarBase::LastSetOrder(binding);
}

void CAlgorithmContScramblingBar::OnStart() {
  CAlgorithmContScrambling* app = GetAlgorithm();
  if (!app) return;
  // The rate picked and not yet written is the one started with.
  WriteBound();
  app->StartScrambling();
  UpdateFromDevice(0, 4, 0);
}

void CAlgorithmContScramblingBar::OnStop() {
  CAlgorithmContScrambling* app = GetAlgorithm();
  if (!app) return;
  app->StopScrambling();
  UpdateFromDevice(0, 4, 0);
}

void CAlgorithmContScramblingBar::OnScanRateChosen() {
  if (!GetAlgorithm()) return;
  // "Set Scanrate" restarts a running scrambler at the new rate itself.
  WriteBoundControl(kIdScanRate);
  UpdateFromDevice(0, 4, 0);
}

void CAlgorithmContScramblingBar::OnSpeedUnitChosen() {
  if (!GetAlgorithm()) return;
  WriteBoundControl(kIdSpeedUnit);
  UpdateFromDevice(0, 4, 0);
}

void CAlgorithmContScramblingBar::OnApply() {
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  OnDeviceAttached();
  UpdateFromDevice(0, 4, 0);
}

#include "AlgorithmPMDJarnBar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "AlgorithmPMDJarn.h"
#include "BarControls.h"
#include "FormattedEdits.h"
#include "PolarimeterBarLogic.h"
#include "PolarimeterSettingsBar.h"
#include "PromptHost.h"
#include "QtText.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "buttons/ImageToggleButton.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDJarnBar, CDeviceBarBase)

namespace {

using Bar = CAlgorithmPMDJarnBar;
using travo::PlaceControl;

// Every bar refreshes from the application's state.
void BroadcastSettingsChanged() {
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
}

// The word beside a picture button. A user who reads "Start" clicks the
// word as often as the picture: a left click on it is a click on the button
// (which takes the focus, as under a click of its own), a press and a
// release on the word as for any button.
class ButtonWord : public QLabel {
 public:
  ButtonWord(const char* text, QAbstractButton* button, QWidget* parent)
      : QLabel(QString::fromUtf8(text), parent), m_button(button) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    m_pressed = m_button->isEnabled();
    if (m_pressed && (m_button->focusPolicy() & Qt::ClickFocus)) m_button->setFocus(Qt::MouseFocusReason);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    const bool click = m_pressed && rect().contains(event->position().toPoint()) && m_button->isEnabled();
    m_pressed = false;
    event->accept();
    if (click) m_button->click();
  }

 private:
  QAbstractButton* m_button;
  bool m_pressed = false;
};

using travo::bar::Binding;
using travo::bar::Field;
namespace declared = travo::setting;
constexpr Binding kBindings[] = {
    {&declared::kWavelengthStart, Bar::kIdWavelengthStart, "Start Wavelength", Field::kShowOnly},
    {&declared::kWavelengthStop, Bar::kIdWavelengthStop, "Stop Wavelength", Field::kShowOnly},
    {&declared::kSweepRate, Bar::kIdSweepRate, "Sweep Rate", Field::kShowOnly},
    {&declared::kResolution, Bar::kIdResolution, "Resolution", Field::kNumber, travo::bar::kJarnResolutionNm},
    {&declared::kAutoGain, Bar::kIdAutoGain, "Auto", Field::kCheck},
    {&declared::kCurrentGain, Bar::kIdCurrentGain, "Current Gain", Field::kNumber,
     travo::bar::Declared(declared::kCurrentGain)},
};

}  // namespace

std::span<const travo::bar::Binding> CAlgorithmPMDJarnBar::Bindings() { return kBindings; }

CAlgorithmPMDJarnBar::CAlgorithmPMDJarnBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(660, 180);
  auto label = [this](const char* text, QRect rect) {
    return PlaceControl(new QLabel(QString::fromUtf8(text), this), 0, rect);
  };
  auto check = [this](const char* text, unsigned id, QRect rect) {
    return PlaceControl(new QCheckBox(QString::fromUtf8(text), this), id, rect);
  };
  auto edit = [this](const char* format, unsigned id, QRect rect) {
    return PlaceControl(new CEditFormat(format, this), id, rect);
  };

  // Frames first, so that the controls inside lie above them.
  PlaceControl(new QGroupBox(QStringLiteral("Control"), this), 0, QRect(6, 4, 116, 140));
  PlaceControl(new QGroupBox(QStringLiteral("TLS Sweep Settings"), this), 0, QRect(128, 4, 236, 140));
  PlaceControl(new QGroupBox(QStringLiteral("Evaluation"), this), 0, QRect(370, 4, 284, 140));

  // The picture buttons say in words what they do beside them.
  m_buttonStart = PlaceControl(new CImageToggleButton(this), kIdStart, QRect(16, 24, 44, 40));
  m_buttonStart->setToolTip(QStringLiteral("Start"));
  PlaceControl(new ButtonWord("Start", m_buttonStart, this), 0, QRect(66, 34, 52, 20));
  m_buttonStop = PlaceControl(new CImageToggleButton(this), kIdStop, QRect(16, 72, 44, 40));
  m_buttonStop->setToolTip(QStringLiteral("Stop"));
  PlaceControl(new ButtonWord("Stop", m_buttonStop, this), 0, QRect(66, 82, 52, 20));

  label("Start Wavelength (nm):", QRect(136, 24, 140, 20));
  m_editWavelengthStart = edit("%.3f", kIdWavelengthStart, QRect(280, 22, 76, 22));
  label("Stop Wavelength (nm):", QRect(136, 50, 140, 20));
  m_editWavelengthStop = edit("%.3f", kIdWavelengthStop, QRect(280, 48, 76, 22));
  label("Sweep Rate (nm/s):", QRect(136, 76, 140, 20));
  m_editSweepRate = edit("%.3f", kIdSweepRate, QRect(280, 74, 76, 22));
  m_checkUseLambdaLog = check("Use Lambda Logging", kIdUseLambdaLog, QRect(136, 100, 150, 20));
  m_checkAerialMode = check("Use Aerial Mode", kIdAerialMode, QRect(136, 120, 150, 20));

  m_checkStoreReference = check("Store Reference", kIdStoreReference, QRect(378, 22, 130, 20));
  m_checkUseReference = check("Use Reference", kIdUseReference, QRect(378, 44, 130, 20));
  label("Resolution (nm):", QRect(378, 70, 100, 20));
  m_editResolution = edit("%.3f", kIdResolution, QRect(480, 68, 64, 22));
  label("Current Gain:", QRect(378, 96, 100, 20));
  m_editCurrentGain = edit("%d", kIdCurrentGain, QRect(480, 94, 46, 22));
  m_spinGain = PlaceControl(new travo::UpDownControl(this), kIdGainSpin, QRect(526, 94, 16, 22));
  m_spinGain->SetOnDelta([this](int delta) { OnGainSpin(delta); });
  m_checkAutoGain = check("Auto", kIdAutoGain, QRect(548, 96, 60, 20));
  m_editLog = PlaceControl(new QPlainTextEdit(this), kIdLog, QRect(378, 118, 268, 22));
  m_editLog->setReadOnly(true);

  Bind(kBindings);
  // Display only: they show the sweep, the user does not type one.
  for (CEditFormat* shown : {m_editWavelengthStart, m_editWavelengthStop, m_editSweepRate}) shown->setReadOnly(true);
  m_editCurrentGain->SetStepInt(1);

  AddStandardButtons(kButtonApply | kButtonExit);

  MapCommand(kIdApply, [this] { OnApply(); });
  for (unsigned id : {unsigned(kIdApply), unsigned(kIdStart), unsigned(kIdStop)})
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdStart, [this] { OnStart(); });
  MapCommand(kIdStop, [this] { OnStop(); });
  MapCommand(kIdStoreReference, [this] { OnStoreReference(); });
  MapCommand(kIdUseReference, [this] { OnUseReference(); });
  MapNotification(kIdResolution, kEditKillFocus, [this] { OnResolutionLeft(); });
  MapCommand(kIdAutoGain, [this] { OnAutoGain(); });
  MapNotification(kIdCurrentGain, kEditKillFocus, [this] { SetGain(); });
}

CAlgorithmPMDJarnBar::~CAlgorithmPMDJarnBar() = default;

CAlgorithmPMDJarn* CAlgorithmPMDJarnBar::GetAlgorithm() const {
  return DynamicDowncast<CAlgorithmPMDJarn>(GetDevice());
}

bool CAlgorithmPMDJarnBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  m_buttonStart->SetImages(kImageStart, 0, 0);
  m_buttonStop->SetImages(kImageStop, 0, 0);
  m_editWavelengthStart->SetDouble(1523);
  m_editWavelengthStop->SetDouble(1570);
  m_editSweepRate->SetDouble(40);
  m_editResolution->SetDouble(1);
  m_bStoreReference = m_bUseReference = m_bUseLambdaLog = m_bAerialMode = 0;
  EnableSetup(true);
  UpdateData(false);
  return true;
}

bool CAlgorithmPMDJarnBar::UpdateData(bool saveAndValidate) {
  const std::pair<QCheckBox*, int*> pairs[] = {{m_checkStoreReference, &m_bStoreReference},
                                               {m_checkUseReference, &m_bUseReference},
                                               {m_checkUseLambdaLog, &m_bUseLambdaLog},
                                               {m_checkAerialMode, &m_bAerialMode}};
  for (const auto& [box, member] : pairs) {
    if (saveAndValidate)
      *member = box->isChecked() ? 1 : 0;
    else
      box->setChecked(*member != 0);
  }
  return true;
}

void CAlgorithmPMDJarnBar::EnableSetup(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_editWavelengthStart, m_editWavelengthStop, m_editSweepRate,
                                                          m_buttonStart, m_checkUseLambdaLog, m_checkAerialMode})
    control->setEnabled(enabled);
}

void CAlgorithmPMDJarnBar::RefreshFromDevice() { UpdateFromDevice(0, 4, 0); }

void CAlgorithmPMDJarnBar::UpdateFromDevice(int, int hint, int) {
  CAlgorithmPMDJarn* app = GetAlgorithm();
  if (hint != travo::kDeviceEventRefresh && hint != travo::kDeviceEventUpdated) return;
  if (app) {
    app->UpdateState();
    ShowBound();
    // The set-up follows the acquisition, whoever started or stopped it.
    EnableSetup(app->IsAcquiring() == 0);
    m_editCurrentGain->setReadOnly(app->GetAutoGainSetting() != 0);
    CVelkDriverPolarimeter* driver = app->GetPolarimeterDriver();
    if (app->IsAcquiring() && driver) {
      std::string message;
      driver->SelfTest(message);
      if (!message.empty()) {
        m_LogText = travo::PolAppendDebugMessage(m_LogText, message);
        // The edit breaks lines at "\n" alone.
        QString shown = travo::ToQString(m_LogText);
        shown.remove(QLatin1Char('\r'));
        m_editLog->setPlainText(shown);
        m_editLog->moveCursor(QTextCursor::End);
        m_editLog->ensureCursorVisible();
      }
    }
  }
  UpdateControlsFromTarget(this, true);
}

void CAlgorithmPMDJarnBar::OnStart() {
  UpdateData(true);
  if (CAlgorithmPMDJarn* app = GetAlgorithm()) {
    // A press that cannot be taken now is said and changes nothing: an
    // acquisition going on (a script's, say) keeps its sweep, which the
    // fields go on showing, and the set-up stays as the state has it.
    if (const std::string refusal = app->StartRefusal(); !refusal.empty()) {
      TellRefusedStart(refusal);
      return;
    }
    // What the user changed goes in (a gain beyond its range cut and told);
    // the sweep fields are not sent: the bar's start runs the instrument's
    // fixed set-up, which they then show.
    WriteBound();
    app->SetExtraFlag(m_bAerialMode);
    app->SetSweep(0.0, 0.0, 0.0);
    if (app->StartAcquisition(m_bStoreReference, m_bUseReference) != 0 && !app->IsAcquiring()) {
      TellRefusedStart(app->StartRefusal());
      return;
    }
    ShowBound();
  }
  EnableSetup(false);
  UpdateData(false);
}

void CAlgorithmPMDJarnBar::TellRefusedStart(const std::string& text) {
  // Never a bar that looks started with nothing acquiring, nor a press
  // that seems ignored: the reason in the status bar and a box.
  const std::string told = text.empty() ? std::string("The acquisition could not be started.") : text;
  travo::AppStatus().SetStatusMessage(told, 0, 0);
  travo::AppCounters().AppMessageBox(told, travo::MB_ICONWARNING);
  if (CAlgorithmPMDJarn* app = GetAlgorithm()) EnableSetup(app->IsAcquiring() == 0);
  UpdateData(false);
}

void CAlgorithmPMDJarnBar::OnStop() {
  if (CAlgorithmPMDJarn* app = GetAlgorithm()) app->StopAcquisition();
  EnableSetup(true);
}

void CAlgorithmPMDJarnBar::OnStoreReference() {
  UpdateData(true);
  CAlgorithmPMDJarn* app = GetAlgorithm();
  if (!app) return;
  app->SetTriggerFlagA(m_bStoreReference);
  travo::AppStatus().SetStatusMessage(VelkErrorConvertString(0, 0), 0, 0);
}

void CAlgorithmPMDJarnBar::OnUseReference() {
  UpdateData(true);
  if (CAlgorithmPMDJarn* app = GetAlgorithm()) app->SetTriggerFlagB(m_bUseReference);
}

void CAlgorithmPMDJarnBar::OnResolutionLeft() {
  if (GetAlgorithm()) WriteBoundControl(kIdResolution);
}

void CAlgorithmPMDJarnBar::OnAutoGain() {
  if (!GetAlgorithm()) return;
  WriteBoundControl(kIdAutoGain);
  BroadcastSettingsChanged();
}

void CAlgorithmPMDJarnBar::SetGain() {
  CAlgorithmPMDJarn* app = GetAlgorithm();
  if (!app || app->GetAutoGainSetting() != 0) return;
  if (WriteBoundControl(kIdCurrentGain)) BroadcastSettingsChanged();
}

std::string CAlgorithmPMDJarnBar::KeptReason(const travo::bar::Binding& binding, const std::string& kept,
                                             const std::string& sent) {
  if (binding.control == kIdCurrentGain) return "the polarimeter holds gain " + kept + " for " + sent;
  return CDeviceBarBase::KeptReason(binding, kept, sent);
}

bool CAlgorithmPMDJarnBar::WritesBound(const travo::bar::Binding& binding) {
  // The gain is the instrument's own while Auto is ticked.
  if (binding.control == kIdCurrentGain && m_checkAutoGain->isChecked()) return false;
  QWidget* control = travo::FindControl(this, static_cast<int>(binding.control));
  if (auto* edit = dynamic_cast<QLineEdit*>(control); edit && edit->isReadOnly()) return false;
  // The set-up is greyed while acquiring; the gain and resolution are taken
  // whenever the user changes them.
  return control != nullptr;
}

void CAlgorithmPMDJarnBar::OnGainSpin(int delta) {
  CAlgorithmPMDJarn* app = GetAlgorithm();
  if (!app || app->GetAutoGainSetting() != 0) return;
  m_editCurrentGain->OnSpinDeltaPos(delta);
  SetGain();
}

void CAlgorithmPMDJarnBar::OnApply() {
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
  // The fields the user changed go in now (a cut told), and every field
  // shows what the application holds.
  if (!GetAlgorithm()) return;
  WriteBound();
  ShowBound();
}

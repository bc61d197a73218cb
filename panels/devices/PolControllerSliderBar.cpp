#include "PolControllerSliderBar.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "BarControls.h"
#include "DevicePolControllerGeneric.h"
#include "PolControllerGeneric.h"
#include "QtText.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CPolControllerSliderBar, CDeviceBarBase)

namespace {

using travo::PlaceControl;

// The wave plates of the elements: quarter, quarter, half, quarter, quarter.
constexpr const char* kElementLabels[travo::kSliderElements] = {"λ/4", "λ/4", "λ/2", "λ/4", "λ/4"};

}  // namespace

CPolControllerSliderBar::CPolControllerSliderBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(380, 220);
  for (int e = 0; e < travo::kSliderElements; ++e) {
    const int x = 10 + e * 44;
    auto* slider = PlaceControl(new QSlider(Qt::Vertical, this), kSliderIds[static_cast<size_t>(e)], x, 8, 30, 160);
    slider->setRange(0, travo::kSliderMax);
    // The minimum at the top, and the arrow keys move the thumb the way they
    // point.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setSingleStep(1);
    slider->setPageStep(travo::kSliderMax / 5);
    m_sliders[static_cast<size_t>(e)] = slider;
    m_labels[static_cast<size_t>(e)] = PlaceControl(new QLabel(QString::fromUtf8(kElementLabels[e]), this),
                                                    kIdLabelFirst + static_cast<unsigned>(e), x, 172, 36, 20);
    connect(slider, &QSlider::actionTriggered, this, [this, e, slider](int action) {
      const int position = slider->sliderPosition();
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
          OnSliderScroll(e, Scroll::LineUp, position);
          break;
        case QAbstractSlider::SliderSingleStepAdd:
          OnSliderScroll(e, Scroll::LineDown, position);
          break;
        case QAbstractSlider::SliderPageStepSub:
          OnSliderScroll(e, Scroll::PageUp, position);
          break;
        case QAbstractSlider::SliderPageStepAdd:
          OnSliderScroll(e, Scroll::PageDown, position);
          break;
        case QAbstractSlider::SliderToMinimum:
          OnSliderScroll(e, Scroll::Top, position);
          break;
        case QAbstractSlider::SliderToMaximum:
          OnSliderScroll(e, Scroll::Bottom, position);
          break;
        case QAbstractSlider::SliderMove:
          OnSliderScroll(e, Scroll::ThumbTrack, position);
          break;
        default:
          return;
      }
      // Keys report no end of scrolling of their own: a key step ends here.
      if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderPageStepAdd &&
          action != QAbstractSlider::SliderPageStepSub)
        OnSliderScroll(e, Scroll::EndScroll, position);
    });
    connect(slider, &QSlider::sliderReleased, this,
            [this, e, slider] { OnSliderScroll(e, Scroll::EndScroll, slider->sliderPosition()); });
  }

  PlaceControl(new QGroupBox(QStringLiteral("Memory Buttons"), this), kIdMemoryGroup, 232, 8, 140, 98);
  for (int slot = 0; slot < travo::kSliderMemorySlots; ++slot) {
    const unsigned id = kIdMemoryFirst + static_cast<unsigned>(slot);
    const int x = slot < 3 ? 240 + slot * 44 : 262 + (slot - 3) * 44;
    const int y = slot < 3 ? 28 : 64;
    m_memory[static_cast<size_t>(slot)] =
        PlaceControl(new QPushButton(QStringLiteral("&%1").arg(slot + 1), this), id, x, y, 38, 28);
    MapCommand(id, [this, slot] { OnMemoryButton(slot); });
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  }
  m_pUpdate = PlaceControl(new QPushButton(QStringLiteral("Update"), this), kIdUpdate, 232, 112, 72, 24);

  AddStandardButtons(kButtonApply | kButtonExit);
  MapCommand(kIdApply, [this] {
    if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus(Qt::OtherFocusReason);
  });
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  // The Update button has no command of its own.
  MapCommand(kIdUpdate, [] {});

  m_pRampTimer = new QTimer(this);
  m_pRampTimer->setInterval(travo::kRampIntervalMs);
  connect(m_pRampTimer, &QTimer::timeout, this, [this] { OnRampTimer(); });
}

CPolControllerSliderBar::~CPolControllerSliderBar() = default;

CDriverPolControllerGeneric* CPolControllerSliderBar::GetControllerDriver() const {
  return m_pOwner ? m_pOwner->GetPolControllerDriver() : nullptr;
}

bool CPolControllerSliderBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  EnableToolTips(true);
  m_pUpdate->setVisible(travo::AppEnvironment().GetServiceMode());
  for (QLabel* label : m_labels) AddControlByMode(label, ModeMoveFar, ModeMoveFar);
  for (QPushButton* button : m_memory) AddControlByMode(button, ModeMoveFar, ModeMoveFar);
  AddControlByMode(m_pUpdate, ModeMoveFar, ModeMoveFar);
  if (QWidget* group = travo::FindControl(this, static_cast<int>(kIdMemoryGroup)))
    AddControlByMode(group, ModeMoveFar, ModeMoveFar);
  for (QSlider* slider : m_sliders) AddControlByMode(slider, ModeMoveFar, ModeStretch);
  StopRamp();
  return true;
}

bool CPolControllerSliderBar::DestroyWindow() {
  StopRamp();
  return CDeviceBarBase::DestroyWindow();
}

bool CPolControllerSliderBar::RampTimerActive() const { return m_pRampTimer->isActive(); }

void CPolControllerSliderBar::StartRamp() {
  if (m_ramp.Start()) m_pRampTimer->start();
}

void CPolControllerSliderBar::StopRamp() {
  m_ramp.Stop();
  m_pRampTimer->stop();
}

bool CPolControllerSliderBar::UsableScale(CDriverPolControllerGeneric*& driver, float& max) const {
  driver = GetControllerDriver();
  if (!driver) return false;
  max = driver->GetMaxRetardation();
  return travo::UsableMaxRetardation(max);
}

void CPolControllerSliderBar::RefreshFromDevice() {
  if (!m_pOwner) return;
  CDriverPolControllerGeneric* driver = GetControllerDriver();
  if (driver && Bar()) Bar()->setWindowTitle(travo::ToQString(travo::ControllerSliderCaption(driver->GetIdString())));
  travo::StopRunningStabilizer(*m_pOwner);
  for (QSlider* slider : m_sliders) slider->setRange(0, travo::kSliderMax);
  if (driver) driver->SetScramblingMode(travo::kControllerModeManual);
  UpdateSliders();
  for (int e = 0; e < travo::kSliderElements; ++e) ApplySliderPosition(e, -1);
  UpdateFromDevice(0, 0, 0);
}

void CPolControllerSliderBar::UpdateFromDevice(int, int hint, int other) {
  // The controller's state changed (hint 4): follow it when it is this
  // bar's controller (the device passes 0 for its own events).
  if (hint == travo::kDeviceEventRefresh || (hint == travo::kDeviceEventUpdated && other == 0)) UpdateSliders();
}

void CPolControllerSliderBar::UpdateSliders() {
  CDriverPolControllerGeneric* driver = nullptr;
  float max = 0.0f;
  if (!UsableScale(driver, max)) return;
  std::array<float, travo::kSliderElements> values{};
  travo::ReadElementValues(*driver, values);
  for (int e = 0; e < travo::kSliderElements; ++e) {
    const std::optional<int> position = travo::SliderPositionForValue(values[static_cast<size_t>(e)], max);
    if (!position) continue;
    m_ramp.SetPosition(e, *position);
    Slider(e)->setValue(*position);
  }
}

void CPolControllerSliderBar::ApplySliderPosition(int element, int position) {
  if (element < 0 || element >= travo::kSliderElements) return;
  CDriverPolControllerGeneric* driver = nullptr;
  float max = 0.0f;
  if (!UsableScale(driver, max)) return;
  if (position < 0) position = Slider(element)->value();
  driver->SetChannelValue(element, travo::SliderValueForPosition(position, max));
  m_ramp.SetApplied(element, position);
}

void CPolControllerSliderBar::OnSliderScroll(int element, Scroll code, int position) {
  if (element < 0 || element >= travo::kSliderElements) return;
  switch (code) {
    case Scroll::PageUp:
    case Scroll::PageDown:
      ApplySliderPosition(element, position);
      m_ramp.SetTarget(element, position);
      break;
    case Scroll::ThumbPosition:
    case Scroll::ThumbTrack:
    case Scroll::EndScroll: {
      const int target = code == Scroll::EndScroll ? Slider(element)->sliderPosition() : position;
      m_ramp.SetTarget(element, target);
      StartRamp();
      travo::AppSettings().WriteSettingInt(travo::kControllerSettingsSection, travo::SliderPositionKey(element),
                                           target);
      break;
    }
    default:
      // Line and top/bottom steps are applied by the end of scrolling that
      // follows them.
      break;
  }
}

void CPolControllerSliderBar::OnRampTimer() {
  const travo::SliderRamp::StepResult result =
      m_ramp.Step([this](int element, int position) { ApplySliderPosition(element, position); });
  if (result == travo::SliderRamp::StepResult::Stopped) m_pRampTimer->stop();
}

void CPolControllerSliderBar::OnMemoryButton(int slot) {
  UseMemory(slot, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
}

void CPolControllerSliderBar::UseMemory(int slot, bool store) {
  if (slot < 0 || slot >= travo::kSliderMemorySlots) return;
  travo::IAppSettings& settings = travo::AppSettings();
  if (store) {
    for (int e = 0; e < travo::kSliderElements; ++e)
      settings.WriteSettingInt(travo::kControllerSettingsSection, travo::SliderMemoryKey(slot, e), Slider(e)->value());
    return;
  }
  CDriverPolControllerGeneric* driver = nullptr;
  float max = 0.0f;
  const bool usable = UsableScale(driver, max);
  for (int e = 0; e < travo::kSliderElements; ++e) {
    const int position =
        settings.GetSettingInt(travo::kControllerSettingsSection, travo::SliderMemoryKey(slot, e), Slider(e)->value());
    Slider(e)->setValue(position);
    // The recall sends the stored position without the half-range offset of
    // a slider move; the applied and target positions stay as they were.
    if (usable) driver->SetChannelValue(e, travo::RecalledValueForPosition(Slider(e)->value(), max));
  }
}

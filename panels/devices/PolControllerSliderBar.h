// CPolControllerSliderBar (class name "CPolControllerSliderBar"): the manual
// panel of the polarization controllers, one vertical slider (0 .. 32767,
// minimum at the top) per wave-plate element, labelled λ/4 λ/4 λ/2 λ/4 λ/4.
// The USB controller shows it as "Control", the DSP controller as "Manual".
//
// A slider position p stands for the element value max x (p / 32767 - 0.5),
// max being the driver's full scale (GetMaxRetardation). Page steps move the
// element at once; dragging, arrow keys and Home/End set a target that a
// 10 ms ramp approaches by 512 positions per step (paused while a message
// box is open), and store the position under "WPL<element>" in the settings
// section "PolController". Five memory buttons store all positions with Ctrl
// held ("WPLStore<slot><element>") and recall them otherwise.
//
// The bar works on its owning controller (SetOwnerDevice; never owned) and
// its CDriverPolControllerGeneric. A controller whose full scale is 0 or not
// finite gets nothing sent and its sliders stay where they are.
//
// GUI thread only.
#pragma once

#include <array>

#include "ControllerBars.h"
#include "DeviceBarBase.h"
#include "PolControllerSettingsLogic.h"

class CDevicePolControllerGeneric;
class CDriverPolControllerGeneric;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

class CPolControllerSliderBar : public CDeviceBarBase, public travo::IPolControllerSliderBar {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolControllerSliderBar)

 public:
  static constexpr unsigned kTemplateId = 167;
  enum : unsigned {
    kIdUpdate = 1036,
    kIdMemoryGroup = 1138,
    kIdMemoryFirst = 1139,  // 1139 .. 1143: slots 0 .. 4
    kIdLabelFirst = 1251,   // 1251 .. 1255: elements 0 .. 4
  };
  // The sliders of elements 0 to 4.
  static constexpr std::array<unsigned, travo::kSliderElements> kSliderIds = {1033, 1034, 1035, 1037, 1038};

  // What a slider reports when it moves.
  enum class Scroll { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom, EndScroll };

  explicit CPolControllerSliderBar(QWidget* parent = nullptr);
  ~CPolControllerSliderBar() override;

  void SetOwnerDevice(CDevicePolControllerGeneric* device) { m_pOwner = device; }
  CDevicePolControllerGeneric* GetOwnerDevice() const { return m_pOwner; }
  CDriverPolControllerGeneric* GetControllerDriver() const;

  // Update button only in service mode; the element labels; ramp stopped.
  bool OnInitDialog() override;
  // Caption "Controller #<id>", stabilizer off, operating mode 0, sliders
  // from the controller and every element set to its slider.
  void RefreshFromDevice() override;
  // Hint 0: UpdateSliders.
  void UpdateFromDevice(int value1, int hint, int value2) override;

  // travo::IPolControllerSliderBar: the sliders (and the applied and target
  // positions) follow the controller's element values.
  void UpdateSliders() override;
  // Sends one element's value for `position` (negative: the slider's
  // present position); the element's applied position becomes it.
  void ApplySliderPosition(int element, int position);
  // A scroll report of the slider of `element` (`position` for the thumb
  // codes).
  void OnSliderScroll(int element, Scroll code, int position);
  // One step of the ramp (the timer's); stops the timer when done.
  void OnRampTimer();
  // A memory button: stores with Ctrl held, recalls otherwise.
  void OnMemoryButton(int slot);
  // Stores (true) or recalls (false) memory `slot`.
  void UseMemory(int slot, bool store);

  QSlider* Slider(int element) const { return m_sliders.at(static_cast<size_t>(element)); }
  const travo::SliderRamp& Ramp() const { return m_ramp; }
  bool RampTimerActive() const;

  // A running ramp stops with the window.
  bool DestroyWindow() override;

 private:
  // The driver's full scale when it can be mapped.
  bool UsableScale(CDriverPolControllerGeneric*& driver, float& max) const;
  void StartRamp();
  void StopRamp();

  CDevicePolControllerGeneric* m_pOwner = nullptr;
  std::array<QSlider*, travo::kSliderElements> m_sliders{};
  std::array<QLabel*, travo::kSliderElements> m_labels{};
  std::array<QPushButton*, travo::kSliderMemorySlots> m_memory{};
  QPushButton* m_pUpdate = nullptr;
  travo::SliderRamp m_ramp;
  QTimer* m_pRampTimer = nullptr;
};

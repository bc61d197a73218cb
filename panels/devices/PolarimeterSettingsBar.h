// CPolarimeterSettingsBar: the acquisition settings of a polarimeter
// (sampling rate, sample counts, trigger source, gain, wavelength and sweep
// rate, acquisition mode, trace and SOP-change sensitivities), with a zero
// calibration and a software trigger.
//
// Unlike the bars that go through named properties, it works directly on the
// polarimeter's driver and on a few members of CDevicePolarimeter. The
// attached object may be the polarimeter device itself or the polarimetry
// application (through its travo::IPoincareSource); without a polarimeter
// every handler does nothing, and an inactive one is not read.
//
// Its trigger combo is filled only by RefreshFromDevice; both combos take the
// instrument's value only when it differs from the one they last showed and
// they do not have the focus, so a user's pick is never overwritten.
//
// GUI thread only.
#pragma once

#include <functional>
#include <span>

#include "DeviceBarBase.h"
#include "services/AppDeviceEvents.h"

class CDevicePolarimeter;
class CVelkDriverPolarimeter;
class CEditFormat;
class CImageToggleButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace travo {

// A pair of arrow buttons beside an edit: up reports the delta -1, down +1,
// as an up-down control with the default (inverted) range does.
class UpDownControl : public QWidget {
 public:
  explicit UpDownControl(QWidget* parent = nullptr);
  void SetOnDelta(std::function<void(int)> onDelta) { m_onDelta = std::move(onDelta); }
  // What a click on an arrow does.
  void Step(int delta);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<void(int)> m_onDelta;
  QToolButton* m_up = nullptr;
  QToolButton* m_down = nullptr;
};

// The polarimeter behind a bar's attached object: the device itself, the
// polarimeter a polarimetry application uses, or null.
CDevicePolarimeter* PolarimeterBehind(CDeviceGeneric* device);

}  // namespace travo

class CPolarimeterSettingsBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolarimeterSettingsBar)

 public:
  enum : unsigned {
    kTemplateId = 156,
    kIdSamplingRate = 1012,
    kIdSamples = 1013,
    kIdGain = 1014,
    kIdGainSpin = 1015,
    kIdAutoGain = 1016,
    kIdTrigger = 1017,
    kIdWavelength = 1018,
    kIdSweepRate = 1019,
    kIdMode = 1020,
    kIdRateSpin = 1023,
    kIdSamplesSpin = 1024,
    kIdLockToEdges = 1025,
    kIdTakeFromTLS = 1026,
    kIdPreTrigger = 1028,
    kIdPreTriggerSpin = 1029,
    kIdTraceSensitivity = 1030,
    kIdStart = 1032,
    kIdZeroCal = 1070,
    kIdSensitivity = 1115,
    kIdTraceLabel = 1382,
  };
  // The image of the Start button.
  static constexpr unsigned kStartImage = 170;

  explicit CPolarimeterSettingsBar(QWidget* parent = nullptr);
  ~CPolarimeterSettingsBar() override;

  CDevicePolarimeter* GetPolarimeterDevice() const;
  // The bound fields, for the tests that walk every bound control.
  static std::span<const travo::bar::Binding> Bindings();

  // Hints 0 and 4 of an active polarimeter re-read the driver's settings.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // Caption "Pol. #<serial>", trigger items by model, then everything.
  void RefreshFromDevice() override;
  bool OnInitDialog() override;

  // The channel whose gain the bar shows and sets.
  int GetChannel() const { return m_nChannel; }

  // ---- The handlers, as the controls run them.
  void OnApply();
  void OnSamplingRate();
  void OnSamplingRateSpin(int delta);
  void OnSamples();
  void OnSamplesSpin(int delta);
  void OnPreTrigger();
  void OnPreTriggerSpin(int delta);
  void OnGain();
  void OnGainSpin(int delta);
  void OnAutoGain();
  void OnTrigger();
  void OnWavelength();
  void OnSweepRate();
  void OnMode();
  void OnLockToEdges();
  void OnTakeFromTLS();
  void OnZeroCal();
  void OnStart();
  void OnSensitivity();
  // The trace sensitivity field, bound to the polarimeter's
  // "TraceSensitivity" (SettingBinding.h): shown as the polarimeter holds
  // it, written by its accessor as a script's "Set" (a value beyond the
  // field's range cut and told); the acquisition is stopped after.
  void OnTraceSensitivity();

  // ---- The controls (for the holder's layout and for tests).
  QComboBox* m_pMode = nullptr;
  QCheckBox* m_pTakeFromTLS = nullptr;
  CEditFormat* m_pSamplingRate = nullptr;
  CEditFormat* m_pSamples = nullptr;
  CEditFormat* m_pPreTrigger = nullptr;
  QLabel* m_pTraceLabel = nullptr;
  CEditFormat* m_pTraceSensitivity = nullptr;
  QComboBox* m_pTrigger = nullptr;
  CEditFormat* m_pGain = nullptr;
  QCheckBox* m_pAutoGain = nullptr;
  CEditFormat* m_pWavelength = nullptr;
  CEditFormat* m_pSweepRate = nullptr;
  QCheckBox* m_pLockToEdges = nullptr;
  QPushButton* m_pZeroCal = nullptr;
  CImageToggleButton* m_pStart = nullptr;
  QPushButton* m_pSensitivity = nullptr;
  travo::UpDownControl* m_pGainSpin = nullptr;
  travo::UpDownControl* m_pRateSpin = nullptr;
  travo::UpDownControl* m_pSamplesSpin = nullptr;
  travo::UpDownControl* m_pPreTriggerSpin = nullptr;

 private:
  CVelkDriverPolarimeter* Driver() const;
  // Sends a rate and shows the rate the instrument took (kEventSamplingRate
  // follows).
  void ApplySamplingRate(double rate);
  // Sends a sample count to the count the trigger source uses. After each
  // of the bar's writes its field shows what the instrument keeps (ShowNow),
  // so no typing is left counted that would hold off its next change; in
  // the field the focus is still in (a spin's step), at once.
  void ApplySamples(int samples);
  void ApplyPreTrigger(int samples);
  // The count the samples field shows for the trigger source in force.
  static int ShownSamples(const CVelkDriverPolarimeter& driver);
  void ApplyGain();
  // The device event the bar sends when the sampling rate changed.
  static constexpr uint32_t kEventSamplingRate = travo::kDeviceEventSamplingRate;
  static void Broadcast(uint32_t mask);

  int m_nChannel = 0;
  int m_nCachedTrigger = -1;
  int m_nCachedMode = -1;
};

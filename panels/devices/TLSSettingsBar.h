// CTLSSettingsBar: the control bar of a tunable laser source (CDeviceTLS).
//
// Static mode sets the wavelength and output power (shown in dBm) and
// switches the laser on and off; sweep mode defines a sweep (start, stop,
// rate, cycles, wavelength logging) and starts or stops it. The bar reads the
// laser's state from the device's laser driver once the driver has read its
// settings (update hint 4). The wavelength and power fields are bound to the
// laser's "Wavelength" and "Power" (SettingBinding.h): they show what the
// laser holds and write through its "Set", as a script does; the other
// controls write through the driver and the device. A
// running sweep or automatic stepping locks the fields that would change the
// laser under it. The stepped-mode controls are kept but never shown.
//
// Every handler needs an attached laser-source device; without one (or with
// a device of another class) it does nothing. GUI thread only.
#pragma once

#include <span>
#include <string>

#include "ControlGroup.h"
#include "DeviceBarBase.h"
#include "LaserBarLogic.h"

class CDeviceTLS;
class CDriverTLSGeneric;
class CEditFormat;
class CImageToggleButton;
class QCheckBox;
class QGroupBox;
class QLabel;

class CTLSSettingsBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CTLSSettingsBar)

 public:
  enum : unsigned { kTemplateId = 187 };
  // Control ids.
  enum : unsigned {
    kIdStart = 1032,
    kIdStop = 1033,
    kIdWavelength = 1037,
    kIdStartWavelength = 1029,
    kIdStopWavelength = 1030,
    kIdSweepRate = 1031,
    kIdCycles = 1034,
    kIdPower = 1039,
    kIdLaserOn = 1071,
    kIdLambdaLogging = 1072,
    kIdStepSize = 1035,
    kIdStepDelay = 1036,
    kIdAutoStep = 1073,
    kIdSteppedGroup = 1254,
    kIdStepSizeLabel = 1252,
    kIdStepDelayLabel = 1253,
  };
  // Pictures of Start and Stop (":/bitmaps/<n>").
  enum : unsigned { kImageStart = 170, kImageStop = 169 };

  explicit CTLSSettingsBar(QWidget* parent = nullptr);
  ~CTLSSettingsBar() override;

  // The attached device when it is a laser source.
  CDeviceTLS* GetTLSDevice() const;
  // Stores the device without the steps of SetDevice, then refreshes.
  void AttachInstrument(CDeviceGeneric* device);

  bool OnInitDialog() override;
  // Acts on hint 4 once the driver has read its settings: limits, enabling,
  // checks and the laser's present wavelength and power.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // UpdateFromDevice(0, 4, 0), the sweep controls by the sweep table, and
  // the stepped controls hidden.
  void RefreshFromDevice() override;

  // The bound fields (wavelength, power), for the tests that walk every
  // bound control.
  static std::span<const travo::bar::Binding> Bindings();

  // The handlers, as the controls run them. Apply writes the wavelength and
  // power the user changed through the laser's "Set" (text refused, a value
  // beyond the laser's limits cut, each told) unless the laser sweeps.
  void OnApply();
  void OnStart();
  void OnStop();
  void OnLaserOn();
  void OnAutoStep();
  void OnLambdaLogging();

 protected:
  // "the laser keeps <kept> for <sent>".
  std::string KeptReason(const travo::bar::Binding& binding, const std::string& kept, const std::string& sent) override;

 private:
  CDriverTLSGeneric* GetDriver() const;
  // Enables the controls by the lock rules for the device's and driver's
  // present state; gives the rules.
  travo::laserbar::LaserControls ApplyControlRules(CDeviceTLS& device, CDriverTLSGeneric& driver);

  CImageToggleButton* m_Start;
  CImageToggleButton* m_Stop;
  CEditFormat* m_Wavelength;
  CEditFormat* m_StartWavelength;
  CEditFormat* m_StopWavelength;
  CEditFormat* m_SweepRate;
  CEditFormat* m_Cycles;
  CEditFormat* m_Power;
  QCheckBox* m_LaserOn;
  QCheckBox* m_LambdaLogging;
  CEditFormat* m_StepSize;
  CEditFormat* m_StepDelay;
  QCheckBox* m_AutoStep;
  QGroupBox* m_SteppedBox;
  QLabel* m_StepSizeLabel;
  QLabel* m_StepDelayLabel;
  CControlGroup m_SweepGroup;
  CControlGroup m_SteppedGroup;
  // Apply moves the focus, which may end an edit and apply again.
  bool m_bApplying = false;
};

// CScalarSettingsBar: the docking bar of a scalar optical power meter
// (CDeviceScalarMeter). It shows the meter's reading in dBm or mW with a bar
// graph while "RealTime" is on, and sets the meter's wavelength, averaging
// time, unit, automatic ranging and range. The wavelength and averaging
// fields are bound to the meter's "Wavelength" and "Averaging"
// (SettingBinding.h): they show what the meter holds and write through its
// "Set", as a script does (text refused, a value beyond the field's range
// cut, each told); unit, ranging and range go to the meter's driver
// (CDriverScalarGeneric).
//
// The meter makes the bar by class name (travo::kScalarSettingsBarClass) and
// calls ShowReading on every tick while it is active; readings are
// throttled to one per 100 ms across all scalar bars. Without an attached
// meter the handlers leave the meter alone and only the bar's own fields
// change.
//
// GUI thread only.
#pragma once

#include <span>
#include <string>

#include "ControlGroup.h"
#include "DeviceBarBase.h"
#include "ScalarMeterBar.h"

class CDeviceScalarMeter;
class CDriverScalarGeneric;
class CEditFormat;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

class CScalarSettingsBar : public CDeviceBarBase, public travo::IScalarSettingsBar {
  Q_OBJECT
  DECLARE_DYNAMIC(CScalarSettingsBar)

 public:
  static constexpr unsigned kTemplateId = 268;
  // Control ids.
  enum : unsigned {
    kIdRealTime = 1209,
    kIdValue = 1220,
    kIdGraph = 1270,
    kIdWavelength = 1218,
    kIdAveraging = 1221,
    kIdMinMaxMode = 1265,
    kIdAutoRanging = 1145,
    kIdUnit = 1266,
    kIdRange = 1222,
    kIdReference = 1219,
    kIdValueLabel = 1280,
    kIdWavelengthLabel = 1271,
    kIdAveragingLabel = 1272,
    kIdMinMaxModeLabel = 1273,
    kIdUnitLabel = 1277,
    kIdRangeLabel = 1278,
    kIdReferenceLabel = 1279,
    kIdMeasurementBox = 1274,
    kIdSettingsBox = 1275,
    kIdRangingBox = 1276,
  };

  explicit CScalarSettingsBar(QWidget* parent = nullptr);
  ~CScalarSettingsBar() override;

  // Initial values: RealTime off, value empty and read-only, graph 0,
  // wavelength 1550.0, averaging 0.1, MinMaxMode "Off" (disabled),
  // AutoRanging on, unit "dBm", range and reference 0.0 (disabled).
  bool OnInitDialog() override;
  // Hint 4 with a meter whose driver has valid settings: the meter's
  // wavelength and averaging (its "Get") and the driver's range into their
  // fields.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // UpdateFromDevice(0, 4, 0).
  void RefreshFromDevice() override;

  // Reads the meter and shows the reading (see travo::ShowScalarReading):
  // only with RealTime on and no scalar bar having read within 100 ms. A
  // failed reading leaves the display as it is.
  void ShowReading() override;

  // The bound fields, for the tests that walk every bound control.
  static std::span<const travo::bar::Binding> Bindings();

  // The attached device as a scalar meter, and its driver; null otherwise.
  CDeviceScalarMeter* GetScalarDevice() const;
  CDriverScalarGeneric* GetScalarDriver() const;

 protected:
  // "the meter keeps <kept> for <sent>".
  std::string KeptReason(const travo::bar::Binding& binding, const std::string& kept, const std::string& sent) override;

 private:
  // Apply: the field being edited is applied (its focus is taken away),
  // then the bound fields the user changed are written and the range field
  // is read back.
  void OnApply();
  // An edit lost the focus: its value to the driver.
  void OnWavelengthKillFocus();
  void OnAveragingKillFocus();
  void OnRangeKillFocus();
  void OnAutoRanging();
  void OnUnitChange();
  void ShowValueLabel();

  QCheckBox* m_realTime;
  QLabel* m_valueLabel;
  CEditFormat* m_value;
  QProgressBar* m_graph;
  CEditFormat* m_wavelength;
  CEditFormat* m_averaging;
  QComboBox* m_minMaxMode;
  QCheckBox* m_autoRanging;
  QComboBox* m_unit;
  CEditFormat* m_range;
  CEditFormat* m_reference;
  CControlGroup m_settingsGroup;
  CControlGroup m_rangingGroup;
};

namespace travo {
// Registers the bar's factory under kScalarSettingsBarClass: the bar in its
// docking holder, attached to the meter and refreshed from it. The device
// reaches the bar's travo::IScalarSettingsBar through BarInterface.
void RegisterScalarSettingsBar();
}  // namespace travo

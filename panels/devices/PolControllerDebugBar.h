// CPolControllerDebugBar: a service panel of the polarization controllers
// that builds one wave plate's drive table from four parameters (VT, V0, VPI
// and the retardation RT in units of pi) and loads it into the controller,
// or into its EEPROM with "Write2EEPROM" ("L/4": the quarter-wave plate).
//
// The device hands itself over with SetOwnerDevice; without it WP sends
// nothing. A device of type 1 (the DSP controller, whose driver takes no
// drive table) shows only the standard buttons.
//
// GUI thread only.
#pragma once

#include "DeviceBarBase.h"
#include "PolControllerTableLogic.h"

class CDevicePolControllerGeneric;
class CEditFormat;
class QCheckBox;
class QLabel;
class QPushButton;

class CPolControllerDebugBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolControllerDebugBar)

 public:
  enum : unsigned {
    kTemplateId = 199,
    kIdWP = 1010,
    kIdVT = 1047,
    kIdV0 = 1048,
    kIdVPI = 1049,
    kIdRT = 1050,
    kIdQuarterWave = 1051,
    kIdEeprom = 1052,
    kIdVTLabel = 1073,
    kIdV0Label = 1074,
    kIdVPILabel = 1075,
    kIdRTLabel = 1076,
  };

  explicit CPolControllerDebugBar(QWidget* parent = nullptr);
  ~CPolControllerDebugBar() override;

  // Attaches the device and shows the controls its type has.
  void SetOwnerDevice(CDevicePolControllerGeneric* device);
  CDevicePolControllerGeneric* GetOwnerDevice() const { return m_pDevice; }

  bool OnInitDialog() override;
  // Stops the controller, then UpdateFromDevice(0, 4, 0) and the checks
  // from the states.
  void RefreshFromDevice() override;
  // The two check states to (save false) or from (save true) their buttons.
  bool UpdateData(bool saveAndValidate = true) override;

  // WP: the parameters as the fields hold them, to the driver.
  void OnSendParameters();
  void OnApply();
  // What WP would send now.
  travo::DriveTableParameters Parameters();

  CEditFormat* m_pVT = nullptr;
  CEditFormat* m_pV0 = nullptr;
  CEditFormat* m_pVPI = nullptr;
  CEditFormat* m_pRT = nullptr;
  QPushButton* m_pWP = nullptr;
  QCheckBox* m_pQuarterWave = nullptr;
  QCheckBox* m_pEeprom = nullptr;
  int m_nQuarterWave = 0;
  int m_nEeprom = 0;

 private:
  // Type 1 hides the edits, labels, checks and WP.
  void ShowControlsForType();

  CDevicePolControllerGeneric* m_pDevice = nullptr;
  QLabel* m_pLabels[4] = {};
};

// CDeviceGenericEasyBar: the bar of an instrument driven by a command file
// (CDeviceGenericEasy): a "Settings" frame around a list that stays empty,
// Apply and Exit. Exit deactivates the instrument. GUI thread only.
#pragma once

#include "DeviceBarBase.h"

class CDeviceGenericEasy;
class QListWidget;

class CDeviceGenericEasyBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CDeviceGenericEasyBar)

 public:
  enum : unsigned { kTemplateId = 321, kIdSettingsBox = 1275, kIdList = 1007 };

  explicit CDeviceGenericEasyBar(QWidget* parent = nullptr);
  ~CDeviceGenericEasyBar() override;

  // Stores the instrument (null detaches it) and refreshes.
  void AttachOwnerDevice(CDeviceGenericEasy* device);
  CDeviceGenericEasy* GetInstrument() const { return m_pInstrument; }

  bool OnInitDialog() override;
  // UpdateFromDevice(0, 4, 0); the bar shows nothing of the device.
  void RefreshFromDevice() override;
  // Makes the instrument the application's current device and deactivates
  // it.
  void OnExit() override;

 private:
  CDeviceGenericEasy* m_pInstrument = nullptr;
  QListWidget* m_List;
};

// CDeviceFujikuraSplicerBar: a remote front panel of the fusion splicer
// (CDeviceFujikuraSplicer). Each of its thirteen key buttons sends one key
// command of the splicer's serial protocol; the key "Exit" is the splicer's
// own exit key, while the bar's standard Exit button deactivates the device.
// Keys pressed before a splicer is attached send nothing. GUI thread only.
#pragma once

#include "DeviceBarBase.h"

class CDeviceFujikuraSplicer;

class CDeviceFujikuraSplicerBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CDeviceFujikuraSplicerBar)

 public:
  enum : unsigned { kTemplateId = 413 };
  // One key: control id, caption and the device operation that sends it.
  struct Key {
    unsigned id;
    const char* caption;
    void (CDeviceFujikuraSplicer::*press)();
  };
  // The thirteen keys, in the order of the splicer's panel.
  static const Key kKeys[13];

  explicit CDeviceFujikuraSplicerBar(QWidget* parent = nullptr);
  ~CDeviceFujikuraSplicerBar() override;

  // Stores the splicer (null detaches it) and refreshes.
  void AttachOwnerDevice(CDeviceFujikuraSplicer* splicer);
  CDeviceFujikuraSplicer* GetSplicer() const { return m_pSplicer; }

  bool OnInitDialog() override;
  // UpdateFromDevice(0, 4, 0); the bar shows nothing of the device.
  void RefreshFromDevice() override;
  // Makes the splicer the application's current device and deactivates it.
  void OnExit() override;

  // A key button's click.
  void OnKey(const Key& key);

 private:
  CDeviceFujikuraSplicer* m_pSplicer = nullptr;
};

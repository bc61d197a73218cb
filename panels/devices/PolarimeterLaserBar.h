// CPolarimeterVCSELBar: the switch of a polarimeter's internal laser source.
// It reaches the polarimeter as the settings bar does; without one the
// switch does nothing.
//
// GUI thread only.
#pragma once

#include "DeviceBarBase.h"

class CDevicePolarimeter;
class QCheckBox;

class CPolarimeterVCSELBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolarimeterVCSELBar)

 public:
  enum : unsigned { kTemplateId = 445, kIdActive = 1145 };

  explicit CPolarimeterVCSELBar(QWidget* parent = nullptr);
  ~CPolarimeterVCSELBar() override;

  CDevicePolarimeter* GetPolarimeterDevice() const;

  // Hints 0 and 4 of an active polarimeter: "Active" shows the laser's
  // state (never checked without an internal laser).
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // Caption "Pol. #<serial>", then everything.
  void RefreshFromDevice() override;

  void OnActive();

  QCheckBox* m_pActive = nullptr;
};

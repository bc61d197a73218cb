// CPolarimeterDebugBar: a service panel of the polarimeter: instrument
// temperature, the link's frame-sync error count, the display rate, the
// receive rate, the instrument's debug messages, the stored calibration
// (asymmetry factors, calibration matrix, flash volume figures) and an
// asymmetry calibration.
//
// The polarimeter device hands itself over with SetOwnerDevice; without it
// every handler does nothing. The bar is not among the default bars.
//
// GUI thread only.
#pragma once

#include "DeviceBarBase.h"

class CDevicePolarimeter;
class CEditFormat;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class CPolarimeterDebugBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolarimeterDebugBar)

 public:
  enum : unsigned {
    kTemplateId = 185,
    kIdTemperature = 1012,
    kIdFrameShift = 1013,
    kIdDisplayRate = 1014,
    kIdReceiveRate = 1015,
    kIdDebugText = 1096,
    kIdGetCal = 1097,
    kIdAsymCal = 1098,
    kIdGetDebugMessages = 1101,
  };

  explicit CPolarimeterDebugBar(QWidget* parent = nullptr);
  ~CPolarimeterDebugBar() override;

  void SetOwnerDevice(CDevicePolarimeter* device) { m_pPolarimeter = device; }
  CDevicePolarimeter* GetOwnerDevice() const { return m_pPolarimeter; }

  // Hints 0 and 4 of an active polarimeter: the read-outs, and a pending
  // debug message appended while "Get Debug Msg" is checked.
  void UpdateFromDevice(int value1, int hint, int value2) override;
  // Caption "Pol. #<serial>", then everything.
  void RefreshFromDevice() override;

  void OnGetCal();
  void OnAsymCal();

  // The debug text with "\r\n" line ends.
  std::string GetDebugText() const;

  CEditFormat* m_pTemperature = nullptr;
  CEditFormat* m_pFrameShift = nullptr;
  CEditFormat* m_pDisplayRate = nullptr;
  CEditFormat* m_pReceiveRate = nullptr;
  QPlainTextEdit* m_pDebugText = nullptr;
  QCheckBox* m_pGetDebugMessages = nullptr;
  QPushButton* m_pGetCal = nullptr;
  QPushButton* m_pAsymCal = nullptr;

 private:
  void SetDebugText(const std::string& text);

  CDevicePolarimeter* m_pPolarimeter = nullptr;
  int m_nChannel = 0;
};

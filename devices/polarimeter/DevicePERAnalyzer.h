// CDevicePERAnalyzer: the device of the PER analyzer instrument ("KX-2").
//
// A polarimeter in its hardware, driven by the polarimeter's driver, but
// listed as an instrument of its own (category 0) without bars: its work is
// done by the PER/PMF-crosstalk measurement application, which activating it
// automatically (ActivateAuto, or the context menu's aux command) brings up
// and selects. That application lands with the measurement applications, so
// it is found by its class name in the class registry and the application's
// device list. GUI thread only.
#pragma once

#include <string>

#include "DevicePolarimeter.h"

class CDevicePERAnalyzer : public CDevicePolarimeter {
  DECLARE_DYNCREATE(CDevicePERAnalyzer)

 public:
  // The model it accepts and the names it shows.
  static constexpr const char* kModel = "KX-2";
  static constexpr const char* kDriverText = "Kestrelon WORKS KX-2 PER Analyzer";
  // The class of the measurement application it brings up.
  static constexpr const char* kApplicationClass = "CAlgorithmPoincarePER";

  CDevicePERAnalyzer();
  ~CDevicePERAnalyzer() override;

  // A new device in the application's list, with its settings reset.
  static CDevicePERAnalyzer* Create();

  // ---- Overrides, in slot order.
  int GetBarCount() override;
  // Makes no bar; 0.
  int CreateBars(void* parentFrame) override;
  travo::IDeviceBar* GetBar(int bar) override;
  // -1: there is no bar.
  int ShowBar(int bar, int show) override;
  int GetDeviceCategory() override;
  std::string GetDriverLongName() override;
  std::string GetDriverDescription() override;
  bool CanActivate() override;
  int Activate() override;
  // Brings up the PER application: the first one of the device list, made
  // when there is none, becomes the current device and is activated; 0.
  // 17 when none could be made (nothing is selected then).
  int ActivateAuto() override;
  int OnAuxCommand() override;
  // Exactly "KX-2" (case-sensitive).
  bool CheckModel(const std::string& model) override;
};

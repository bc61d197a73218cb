// Bars for the tests: the standard buttons of a mask on a 400 x 120 bar,
// and a bar that records the hooks SetDevice runs.
#pragma once

#include <string>
#include <vector>

#include "DeviceBarBase.h"

namespace travo::test {

class TestBar : public CDeviceBarBase {
  DECLARE_DYNAMIC(TestBar)

 public:
  explicit TestBar(unsigned mask = kButtonsAll) : CDeviceBarBase(900) {
    resize(400, 120);
    AddStandardButtons(mask);
  }

  void UpdateFromDevice(int value1, int hint, int value2) override {
    m_calls.push_back("UpdateFromDevice " + std::to_string(value1) + "," + std::to_string(hint) + "," +
                      std::to_string(value2));
  }
  bool UpdateData(bool save) override {
    m_calls.push_back(save ? "UpdateData 1" : "UpdateData 0");
    return true;
  }
  void OnDeviceAttached() override { m_calls.push_back("OnDeviceAttached"); }
  void RefreshFromDevice() override { m_calls.push_back("RefreshFromDevice"); }

  std::vector<std::string> m_calls;
};

// Only Exit and Apply, starting floating and hidden from the default bars.
class FloatingBar : public TestBar {
  DECLARE_DYNAMIC(FloatingBar)

 public:
  FloatingBar() : TestBar(kButtonExit | kButtonApply) {
    m_nInitialDockBar = kDockBarFloat;
    m_nDockingSides = kAlignLeft | kAlignRight;
    m_bShowByDefault = 0;
  }
};

}  // namespace travo::test

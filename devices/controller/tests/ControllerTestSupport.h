// What the controller-device tests share: bars that record what the device
// asks of them (registered under the controller bar classes while a test
// runs), and the instrument-device fixture with a main frame.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ControllerBars.h"
#include "DeviceUi.h"
#include "InstrumentTestSupport.h"

namespace travo::test {

// One bar of any controller bar class; it implements all three controller
// interfaces and writes every call into the shared log as "<class> <call>".
class FakeControllerBar : public RecordingDeviceBar,
                          public IPolControllerSettingsBar,
                          public IPolControllerSliderBar,
                          public IPolControllerScrambleBar {
 public:
  FakeControllerBar(std::string title, std::string barClass, std::vector<std::string>& log)
      : RecordingDeviceBar(std::move(title), barClass), m_class(std::move(barClass)), m_log(log) {}
  void ApplySettings() override { m_log.push_back(m_class + " ApplySettings"); }
  void SendToController() override { m_log.push_back(m_class + " SendToController"); }
  void SetSequenceLength(int rows) override { m_log.push_back(m_class + " SetSequenceLength " + std::to_string(rows)); }
  void UpdateSliders() override { m_log.push_back(m_class + " UpdateSliders"); }
  void ApplyEditValue() override { m_log.push_back(m_class + " ApplyEditValue"); }

 private:
  std::string m_class;
  std::vector<std::string>& m_log;
};

class FakeBarHolder : public IBarHolder {
 public:
  explicit FakeBarHolder(std::unique_ptr<FakeControllerBar> bar) : m_bar(std::move(bar)) {}
  IDeviceBar& Bar() override { return *m_bar; }
  void Show(bool shown) override { m_shown = shown; }
  bool IsShown() const override { return m_shown; }
  FakeControllerBar& Fake() { return *m_bar; }

 private:
  std::unique_ptr<FakeControllerBar> m_bar;
  bool m_shown = true;
};

// Registers the fake bars for every controller bar class while it lives and
// keeps the holders it made by class name, with their titles.
class FakeControllerBars {
 public:
  FakeControllerBars() {
    for (const char* barClass : Classes()) {
      RegisterBarFactory(barClass, [this, barClass](CObject*, const std::string& title, unsigned) {
        auto holder = std::make_unique<FakeBarHolder>(std::make_unique<FakeControllerBar>(title, barClass, log));
        holders[barClass] = holder.get();
        titles.push_back(title);
        return holder;
      });
    }
  }
  ~FakeControllerBars() {
    for (const char* barClass : Classes()) RegisterBarFactory(barClass, {});
  }
  static std::vector<const char*> Classes() {
    return {kPolControllerSettingsBarClass, kPolControllerSliderBarClass, kPolControllerDebugBarClass,
            kPolControllerSOPTableBarClass, kPolControllerScrambleBarClass};
  }
  // The classes of the bars shown now, in Classes() order.
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (const char* barClass : Classes()) {
      auto at = holders.find(barClass);
      if (at != holders.end() && at->second->IsShown()) shown.push_back(barClass);
    }
    return shown;
  }
  FakeBarHolder& Holder(const char* barClass) { return *holders.at(barClass); }
  // The log's entries since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
  }

  std::map<std::string, FakeBarHolder*> holders;
  std::vector<std::string> titles;
  std::vector<std::string> log;
};

// The instrument-device services with a main frame.
class ControllerDeviceTest : public InstrumentTest {
 protected:
  ControllerDeviceTest() { m_app.SetHasMainFrame(true); }
  FakeControllerBars m_bars;
};

}  // namespace travo::test

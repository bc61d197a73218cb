// Shared pieces of the GPIB driver tests: the application services, clock
// and prompt host they install, and the two buses they talk over: the SCPI
// simulator on a loopback socket through our own VISA backend, or the
// recording VISA layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "GPIBInstrument.h"
#include "PromptHost.h"
#include "SimScpi.h"
#include "Visa.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "testing/TestSupport.h"
#include "testing/Waiting.h"

namespace travo::test {

class GpibFixture : public ::testing::Test {
 protected:
  GpibFixture() : GpibFixture(TRAVO_GPIB_TEST_HOME, 100000) {}
  // `home` is the program folder (its "Devices" holds the command files);
  // the fake clock starts at `clockStartMs`.
  GpibFixture(const char* home, uint64_t clockStartMs)
      : m_home("TRAVO_HOME", home),
        m_clock(clockStartMs),
        m_clockScope(m_clock),
        m_settingsScope(m_settings),
        m_logScope(m_log),
        m_prompts(m_host) {}
  // The resource manager's session belongs to the VISA layer of this test.
  ~GpibFixture() override { TheVisaResourceManager().Close(); }

  // Moves the fake clock 10 ms at a time while someone waits on it, until
  // `done` (bounded in real time).
  template <class Predicate>
  bool Pace(Predicate done) {
    return Eventually([&] {
      if (done()) return true;
      if (m_clock.WaiterCount() > 0) m_clock.Advance(10);
      return false;
    });
  }

  void SetEmulation(bool on) { m_settings.WriteSettingInt("Options", "EmulationMode", on ? 1 : 0); }

  ScopedEnv m_home;
  FakeClock m_clock;
  ScopedClock m_clockScope;
  RecordingAppSettings m_settings;
  ScopedAppSettings m_settingsScope;
  RecordingAppLog m_log;
  ScopedAppLog m_logScope;
  ScriptedPromptHost m_host;
  ScopedPromptHost m_prompts;
};

// The SCPI simulator served on a socket, reached through our own backend.
class GpibSocketFixture : public GpibFixture {
 protected:
  GpibSocketFixture() : m_server(m_model), m_visa(MakeOwnVisa()), m_visaScope(*m_visa) {}
  ~GpibSocketFixture() override { TheVisaResourceManager().Close(); }

  // Prepares a driver for the simulator: its properties as given, then
  // Initialize with the simulator's resource.
  template <class Driver>
  void Prepare(Driver& driver, const std::vector<std::pair<std::string, int>>& properties = {}) {
    driver.GetProperties().SetString("VisaDescriptor", m_server.Resource());
    for (const auto& [name, value] : properties) driver.GetProperties().SetInt(name, value);
    driver.Initialize();
  }

  // The lines the simulator received, without status queries.
  std::vector<std::string> Received() const {
    std::vector<std::string> lines;
    for (const std::string& line : m_model.ReceivedTexts())
      if (line != "*STB?") lines.push_back(line);
    return lines;
  }
  // True once the simulator has received `line` `times` times (the server
  // reads on its own thread).
  bool Got(const std::string& line, int times = 1) const {
    return Eventually([&] { return Count(line) >= times; }, std::chrono::seconds(2)) && Count(line) == times;
  }
  int Count(const std::string& line) const {
    int count = 0;
    for (const std::string& received : m_model.ReceivedTexts()) count += received == line;
    return count;
  }

  sim::SimScpi m_model{"SIMCO,SIM-1,0001,1.0"};
  sim::SimScpiServer m_server;
  std::unique_ptr<IVisa> m_visa;
  ScopedVisa m_visaScope;
};

// The recording VISA layer.
class GpibRecordingFixture : public GpibFixture {
 protected:
  GpibRecordingFixture() : m_visaScope(m_visa) {}
  ~GpibRecordingFixture() override { TheVisaResourceManager().Close(); }

  // A driver on "GPIB0::9::INSTR", connected with the identification `idn`.
  void ConnectDriver(CDriverGPIBInstrument& driver, const std::string& idn = "REC,R-1,1,1") {
    driver.GetProperties().SetString("VisaDescriptor", "GPIB0::9::INSTR");
    driver.Initialize();
    m_visa.QueueAnswer(idn + "\n");
    ASSERT_EQ(driver.Connect(), 0);
    m_visa.ClearCalls();
  }

  RecordingVisa m_visa;
  ScopedVisa m_visaScope;
};

}  // namespace travo::test

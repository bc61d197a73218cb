// What the bar stories of the Poincaré family share: the shipped program
// (TRAVO_PROGRAM) in emulation with one application, a script on that
// application over the command server, and the user's typing and clicks
// through the program's test probe.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace travo::e2e {

class BarStory : public ::testing::Test {
 protected:
  // The program started with the emulated instruments `application` needs,
  // in a fresh folder; the script talks to `target`.
  void Launch(const char* application, const char* folder, const char* target) {
    SettingsFile settings;
    EmulatedInstruments(settings, application, "1");
    m_Target = target;
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, FreshFolder(folder), settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(m_Target, command); }
  std::string Get(const std::string& name) const { return m_Program->Get(m_Target, name); }
  void Probe(const std::string& command) const {
    EXPECT_EQ(m_Program->Send("TestProbe", command, 10000).status, 0) << command;
  }
  std::string Field(int id) const { return m_Program->Send("TestProbe", "FieldText " + std::to_string(id)).reply; }
  static bool Eventually(const std::function<bool()>& done) { return e2e::Eventually(done, std::chrono::seconds(30)); }
  // Typed into `field`, then the bar's Apply clicked.
  void TypeAndApply(int field, const std::string& text) const {
    constexpr int kApply = 1307;
    Probe("TypeInto " + std::to_string(field) + " " + text);
    Probe("Click " + std::to_string(kApply));
  }

  std::string m_Target;
  std::unique_ptr<RunningProgram> m_Program;
};

}  // namespace travo::e2e

// The surroundings of the laser-driver tests: the command files of
// tests/Devices as the program's "Devices", a fake clock, recording settings,
// log, prompt host and VISA layer, and the emulation switch.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Clock.h"
#include "PromptHost.h"
#include "Visa.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "testing/TestSupport.h"

namespace travo::test {

class LaserFixture : public ::testing::Test {
 protected:
  LaserFixture()
      : m_home("TRAVO_HOME", TRAVO_LASER_TEST_DIR),
        m_clockScope(m_clock),
        m_settingsScope(m_settings),
        m_logScope(m_log),
        m_prompts(m_host),
        m_visaScope(m_visa) {}

  void SetEmulation(int on) { m_settings.WriteSettingInt("Options", "EmulationMode", on); }

  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Warning) texts.push_back(line.text);
    return texts;
  }

  int SourceMarks() const {
    int marks = 0;
    for (const auto& line : m_log.LogLines()) marks += line.kind == RecordingAppLog::LogKind::SourceMark ? 1 : 0;
    return marks;
  }

  ScopedEnv m_home;
  FakeClock m_clock{1000};
  ScopedClock m_clockScope;
  RecordingAppSettings m_settings;
  ScopedAppSettings m_settingsScope;
  RecordingAppLog m_log;
  ScopedAppLog m_logScope;
  ScriptedPromptHost m_host;
  ScopedPromptHost m_prompts;
  RecordingVisa m_visa;
  ScopedVisa m_visaScope;
};

}  // namespace travo::test

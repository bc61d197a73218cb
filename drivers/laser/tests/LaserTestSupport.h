// The surroundings of the laser-driver tests: those of the GPIB driver tests
// (fake clock, recording settings, log and prompt host, the emulation switch)
// with the command files of tests/Devices as the program's "Devices" and a
// recording VISA layer.
#pragma once

#include <string>
#include <vector>

#include "GPIBTestSupport.h"

namespace travo::test {

class LaserFixture : public GpibFixture {
 protected:
  LaserFixture() : GpibFixture(TRAVO_LASER_TEST_DIR, 1000), m_visaScope(m_visa) {}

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

  RecordingVisa m_visa;
  ScopedVisa m_visaScope;
};

}  // namespace travo::test

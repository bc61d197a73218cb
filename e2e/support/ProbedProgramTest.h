// A test of the shipped program that reads what its window shows through
// the program's test probe (shell/documents/TestProbe.h): the fixture holds
// the running program and reads the probe's answers and the main window's
// status bar.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "RunningProgram.h"

namespace travo::e2e {

class ProbedProgramTest : public ::testing::Test {
 protected:
  // The probe's answer to `command`; a status other than 0 fails the test.
  std::string Probe(const std::string& command) const {
    const Answer answer = m_Program->Send("TestProbe", command, 5000);
    EXPECT_EQ(answer.status, 0) << command;
    return answer.reply;
  }

  // What the status bar shows: its text, its progress value and whether
  // the progress bar shows.
  struct StatusBar {
    std::string text;
    int progress = -1;
    bool shown = false;
  };
  StatusBar ReadStatusBar() const {
    StatusBar bar;
    const std::string reply = Probe("StatusBar");
    // The text may hold ';': the two numbers are the last fields.
    const size_t last = reply.rfind(';');
    const size_t first = last == std::string::npos || last == 0 ? std::string::npos : reply.rfind(';', last - 1);
    if (first == std::string::npos) return bar;
    bar.text = reply.substr(0, first);
    int shown = 0;
    std::sscanf(reply.c_str() + first, ";%d;%d", &bar.progress, &shown);
    bar.shown = shown != 0;
    return bar;
  }

  std::unique_ptr<RunningProgram> m_Program;
};

}  // namespace travo::e2e

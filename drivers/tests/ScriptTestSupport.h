// Shared pieces of the driver tests: a GPIB driver that records its bus
// traffic, and a fixture that runs command files from a scratch "Devices"
// folder with recording application services, a scripted prompt host and a
// fake clock.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"
#include "DriverGeneric.h"
#include "GPIBBus.h"
#include "GPIBCommandList.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "testing/TestSupport.h"

namespace travo::test {

// A GPIB driver without a bus: writes and queued entries are recorded,
// queries are answered from a queue ("" when it runs dry).
class RecordingGPIBDriver : public CDriverGeneric, public IGPIBBus {
 public:
  struct Queued {
    std::string text;
    int kind;
    bool operator==(const Queued&) const = default;
  };

  int Send(const std::string& text) override {
    sent.push_back(text);
    return 0;
  }
  int Query(const std::string& text, std::string& answer) override {
    queries.push_back(text);
    if (answers.empty()) return -1;
    answer = answers.front();
    answers.pop_front();
    return 0;
  }
  int QueueCommand(const std::string& text, int kind) override {
    queued.push_back({text, kind});
    return 0;
  }

  std::vector<std::string> sent;
  std::vector<std::string> queries;
  std::deque<std::string> answers;
  std::vector<Queued> queued;
};

class ScriptFixture : public ::testing::Test {
 protected:
  ScriptFixture()
      : m_home("TRAVO_HOME", m_dir.Path().string()),
        m_logScope(m_log),
        m_settingsScope(m_settings),
        m_countersScope(m_counters),
        m_prompts(m_host),
        m_clockScope(m_clock) {
    std::filesystem::create_directories(m_dir.Path() / "Devices");
  }

  // Writes a command file into the scratch "Devices" folder; returns its path.
  std::string WriteDevice(const std::string& name, const std::string& body) {
    std::string path = m_dir.File("Devices/" + name);
    WriteText(path, "<?xml version=\"1.0\"?>\n<GPIBInstrument>" + body + "</GPIBInstrument>\n");
    return path;
  }

  // Loads the body as "Script.xml" into a fresh list owned by `driver`.
  int LoadBody(const std::string& body, CDriverGeneric& driver) {
    m_list = std::make_unique<CGPIBCommandList>();
    return m_list->Load(WriteDevice("Script.xml", body), &driver);
  }

  // Runs the statements as the command "Run" of a fresh list.
  int Run(const std::string& statements, CDriverGeneric& driver) {
    EXPECT_EQ(LoadBody("<Command name=\"Run\">" + statements + "</Command>", driver), 0);
    return m_list->Execute("Run");
  }
  int Run(const std::string& statements) { return Run(statements, m_bus); }

  // Texts of the message boxes shown so far.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const PromptRecord& record : m_host.Requests())
      if (record.kind == PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }

  // The SCRIPTING trace lines so far.
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Scripting) lines.push_back(line.text);
    return lines;
  }

  bool Traced(const std::string& line) const {
    for (const std::string& traced : Trace())
      if (traced == line) return true;
    return false;
  }

  std::string Text(const std::string& name, CDriverGeneric& driver) {
    CPropertyElement* element = driver.GetProperties().Find(name);
    return element ? element->FormatValue() : std::string("<missing>");
  }
  std::string Text(const std::string& name) { return Text(name, m_bus); }

  TempDir m_dir;
  ScopedEnv m_home;
  RecordingAppLog m_log;
  ScopedAppLog m_logScope;
  RecordingAppSettings m_settings;
  ScopedAppSettings m_settingsScope;
  RecordingAppCounters m_counters;
  ScopedAppCounters m_countersScope;
  ScriptedPromptHost m_host;
  ScopedPromptHost m_prompts;
  FakeClock m_clock;
  ScopedClock m_clockScope;
  RecordingGPIBDriver m_bus;
  std::unique_ptr<CGPIBCommandList> m_list;
};

}  // namespace travo::test

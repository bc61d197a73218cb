// Reads arbitrary bytes as a driver's command file and runs every command it
// defines, against a GPIB driver whose bus only records, and against a plain
// driver. The file lies in a scratch "Devices" folder, so it may include
// itself. Scripts may loop for ever ("while" has no limit): the application
// services stop a run after a fixed number of traced steps or bytes by
// throwing, which the interpreter must survive with its list usable.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Clock.h"
#include "DriverGeneric.h"
#include "GPIBBus.h"
#include "GPIBCommandList.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace {

struct StopRun {};

// Settings in memory (the "Global/" variables) and a budget for each run.
class BoundedServices : public travo::QuietAppLog, public travo::QuietAppSettings {
 public:
  void LogScripting(const std::string& text) override { Spend(text.size()); }
  void LogApplication(const std::string& text, const std::string&, int) override { Spend(text.size()); }
  std::string GetSettingString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override {
    auto it = m_settings.find({section, key});
    return it == m_settings.end() ? defaultValue : it->second;
  }
  int WriteSettingString(const std::string& section, const std::string& key, const std::string& value) override {
    m_settings[{section, key}] = value;
    return 1;
  }
  std::vector<std::string> GetSettingNames(const std::string& section) override {
    std::vector<std::string> names;
    for (const auto& [key, value] : m_settings)
      if (key.first == section) names.push_back(key.second);
    return names;
  }

  void NewRun() {
    m_steps = 0;
    m_bytes = 0;
  }
  void Reset() {
    NewRun();
    m_settings.clear();
  }

 private:
  void Spend(size_t bytes) {
    m_bytes += bytes;
    if (++m_steps > 5000 || m_bytes > (16u << 20)) throw StopRun{};
  }

  std::map<std::pair<std::string, std::string>, std::string> m_settings;
  size_t m_steps = 0;
  size_t m_bytes = 0;
};

class FuzzBus : public CDriverGeneric, public travo::IGPIBBus {
 public:
  int Send(const std::string&) override { return 0; }
  int Query(const std::string& text, std::string& answer) override {
    answer = "ACME,TL-100,SN1," + text.substr(0, 16) + "\n";
    return 0;
  }
  int QueueCommand(const std::string&, int) override { return 0; }
};

std::string g_home;

void RemoveFolder() {
  unlink((g_home + "/Devices/input.xml").c_str());
  rmdir((g_home + "/Devices").c_str());
  rmdir(g_home.c_str());
}

void Prepare() {
  if (!g_home.empty()) return;
  char folder[] = "/tmp/fuzz_commands_XXXXXX";
  if (!mkdtemp(folder)) abort();
  g_home = folder;
  if (mkdir((g_home + "/Devices").c_str(), 0700) != 0) abort();
  setenv("TRAVO_HOME", g_home.c_str(), 1);
  atexit(RemoveFolder);
}

BoundedServices g_services;
travo::FakeClock g_clock;

void RunAll(CDriverGeneric& driver) {
  CGPIBCommandList* list = driver.GetCommandList();
  if (!list) return;
  std::vector<std::string> names;
  for (int i = 0; i < list->GetSize(); ++i) names.push_back(list->GetAt(i)->m_Name);
  for (const std::string& name : names) {
    g_services.NewRun();
    try {
      list->Execute(name);
    } catch (const StopRun&) {
    }
    if (list->IsExecuting() || list->IsRunning()) __builtin_trap();
  }
  g_services.NewRun();
  try {
    driver.MatchIDN("ACME,TL-100,SN1,1.0");
    driver.GetSlotCount();
    driver.GetFirstSlot();
    driver.MatchSubIDN(driver.QuerySubIDN(1));
  } catch (const StopRun&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  travo::SetAppLog(&g_services);
  travo::SetAppSettings(&g_services);
  travo::SetClock(&g_clock);
  g_services.Reset();
  const std::string input = g_home + "/Devices/input.xml";
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    abort();
  }

  FuzzBus bus;
  CDriverGeneric plain;
  for (CDriverGeneric* driver : {static_cast<CDriverGeneric*>(&bus), &plain}) {
    driver->SetCommandFileName("INPUT.xml");
    int result = 0;
    g_services.NewRun();
    try {
      result = driver->LoadCommandList();
    } catch (const StopRun&) {
      continue;
    }
    if (result != 0 && result != CDriverGeneric::kCommandFileError) __builtin_trap();
    if ((result == 0) != (driver->GetCommandList() != nullptr)) __builtin_trap();
    RunAll(*driver);
  }
  travo::SetClock(nullptr);
  travo::SetAppSettings(nullptr);
  travo::SetAppLog(nullptr);
  return 0;
}

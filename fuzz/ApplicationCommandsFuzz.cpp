// Command lines into every measurement application the program registers,
// as the bars and remote clients send them: the input's first line is run as
// a command (ExecuteCommand) and, split into name and arguments, as a
// property read (GetProperty) and write (SetProperty). Each application is
// created by its class name and stays inactive; an application whose class
// this target knows to need no instrument for it is also driven while
// marked active. New application classes are covered once they are
// registered, without an edit here.
//
// Activation is not fuzzed (it reaches for instruments and servers), a line
// naming a path is not run, and the commands run inside the scratch folder,
// so nothing is written outside it. An inactive application that a command made active is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "AlgorithmPMDAdvanced.h"
#include "Applications.h"
#include "Clock.h"
#include "FuzzScratchFolder.h"
#include "Object.h"
#include "StringUtil.h"
#include "services/AppDevices.h"

namespace {

// The PMD model needs no instrument to take commands while active.
class ActivePMD : public CAlgorithmPMDAdvanced {
 public:
  ActivePMD() { MarkActive(); }
  void MarkActive() { m_bActive = 1; }
  ~ActivePMD() override { m_bActive = 0; }
};

struct Applications {
  std::vector<std::unique_ptr<CAlgorithmBase>> inactive;
  std::vector<std::unique_ptr<ActivePMD>> active;
};

Applications& Make(travo::RecordingAppDevices& devices) {
  static Applications applications;
  travo::RegisterApplications();
  for (const std::string& name : CRuntimeClass::RegisteredNames()) {
    const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(name);
    if (!runtimeClass || !runtimeClass->m_pfnCreateObject ||
        !runtimeClass->IsDerivedFrom(RUNTIME_CLASS(CAlgorithmBase)))
      continue;
    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    auto* application = DynamicDowncast<CAlgorithmBase>(object.get());
    if (!application) continue;
    object.release();
    devices.AddDevice(application);
    applications.inactive.emplace_back(application);
  }
  auto* pmd = new ActivePMD;
  devices.AddDevice(pmd);
  applications.active.emplace_back(pmd);
  return applications;
}

bool Skipped(CDeviceGeneric& splitter, const std::string& line) {
  if (line.find('/') != std::string::npos || line.find("..") != std::string::npos) return true;
  std::string name;
  std::vector<std::string> args;
  splitter.SplitCommand(line, name, args);
  return travo::EqualNoCase(name, "Activate");
}

void Drive(CAlgorithmBase& application, const std::string& line) {
  std::string reply;
  application.ExecuteCommand(line, nullptr, 0, reply);
  std::string name;
  std::vector<std::string> args;
  application.SplitCommand(line, name, args);
  application.GetProperty(name, reply);
  application.SetProperty(name, args.empty() ? std::string() : args[0], args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = travo::fuzz::MakeScratchFolder("fuzz_application_commands").string();
  static const std::string home = std::filesystem::current_path().string();
  // "Delay" and the applications' waits must not really wait.
  static travo::FakeClock clock;
  static travo::ScopedClock installedClock(clock);
  static travo::RecordingAppDevices devices;
  static travo::ScopedAppDevices installedDevices(devices);
  static Applications& applications = Make(devices);

  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string line = input.substr(0, input.find('\n'));
  if (Skipped(*applications.active.front(), line)) return 0;
  // A file an application writes under a bare name lands in the scratch
  // folder; libFuzzer's own paths stay relative to where it was started.
  if (::chdir(folder.c_str()) != 0) __builtin_trap();
  for (auto& application : applications.inactive) {
    Drive(*application, line);
    if (application->IsActive()) __builtin_trap();
  }
  for (auto& application : applications.active) {
    application->MarkActive();
    Drive(*application, line);
  }
  if (::chdir(home.c_str()) != 0) __builtin_trap();
  return 0;
}

// Test doubles for the bars: a device that records every command it sends
// (sender, target, text) and the calls a bar makes on it, and an
// application dispatcher that answers "Get"/"Set" from a table of
// properties per target.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "services/AppDevices.h"

namespace travo::test {

// Everything sent, in order: "<sender>: <target> <command>", and the calls
// made on devices: "<device>: StartLogging" ...
using CommandLog = std::vector<std::string>;

class FakeBarDevice : public CDeviceGeneric {
 public:
  // The device is called `name` + `digits` ("Fake", "1" -> target "Fake1").
  FakeBarDevice(CommandLog& log, const std::string& name, const std::string& digits);

  bool IsActive() override { return m_active; }
  int GetDeviceCategory() override { return m_category; }
  int SendDeviceCommandRaw(const std::string& target, const std::string& command, std::string& reply) override;
  int StartLogging(int skipWizard) override;
  int StopLogging() override;
  void ShowHelp() override;

  bool m_active = true;
  int m_category = kCategoryInstrument;
  int m_startLoggingStatus = 0;

 private:
  CommandLog& m_log;
};

// The application's command path: answers "Get <name>" from the table of
// the target (status 17 for a name it does not hold) and stores
// "Set <name>,<value>" (status 0) into it. Installed for the life of the
// object.
class FakeDispatcher {
 public:
  FakeDispatcher();
  // Runs with each command before it is answered (a device's own command
  // during which a bar refreshes, for instance).
  std::function<void(const std::string& target, const std::string& command)> m_onCommand;
  std::map<std::string, std::map<std::string, std::string>> m_properties;  // target -> name -> value
  RecordingAppDevices m_app;

 private:
  ScopedAppDevices m_scope;
};

}  // namespace travo::test

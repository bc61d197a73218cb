#include "FakeBarDevice.h"

namespace travo::test {

FakeBarDevice::FakeBarDevice(CommandLog& log, const std::string& name, const std::string& digits) : m_log(log) {
  m_DeviceName = name;
  SetTargetName(digits);
}

int FakeBarDevice::SendDeviceCommandRaw(const std::string& target, const std::string& command, std::string& reply) {
  m_log.push_back(GetTargetName() + ": " + target + " " + command);
  return CDeviceGeneric::SendDeviceCommandRaw(target, command, reply);
}

int FakeBarDevice::StartLogging(int) {
  m_log.push_back(GetTargetName() + ": StartLogging");
  return m_startLoggingStatus;
}

int FakeBarDevice::StopLogging() {
  m_log.push_back(GetTargetName() + ": StopLogging");
  return 0;
}

void FakeBarDevice::ShowHelp() { m_log.push_back(GetTargetName() + ": ShowHelp"); }

FakeDispatcher::FakeDispatcher() : m_scope(m_app) {
  m_app.SetDispatcher(
      [this](const std::string& target, const std::string& command, const std::string&, std::string& reply) {
        if (m_onCommand) m_onCommand(target, command);
        auto& table = m_properties[target];
        if (command.rfind("Get ", 0) == 0) {
          auto it = table.find(command.substr(4));
          if (it == table.end()) return 17;
          reply = it->second;
          return 0;
        }
        if (command.rfind("Set ", 0) == 0) {
          const std::string rest = command.substr(4);
          const size_t comma = rest.find(',');
          if (comma == std::string::npos) return 57;
          table[rest.substr(0, comma)] = rest.substr(comma + 1);
          return 0;
        }
        return command == "PropertiesDialog" ? 0 : 17;
      });
}

}  // namespace travo::test

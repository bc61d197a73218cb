#include "SimSerialFilter.h"

#include <algorithm>
#include <cstdlib>

namespace travo::sim {

namespace {

// The channel number of "CHN=<n>", or false when the text after "=" is not
// a whole number.
bool ParseChannel(const std::string& text, long& channel) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  channel = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

SimSerialFilter::SimSerialFilter(std::string identity)
    : m_identity(std::move(identity)), m_line([this](const std::string& command) { return Answer(command); }) {}

SimSerialFilter::~SimSerialFilter() = default;

int SimSerialFilter::Channel() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_channel;
}

std::vector<std::string> SimSerialFilter::Commands() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands;
}

bool SimSerialFilter::WaitForCommands(size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound, [&] { return m_commands.size() >= count; });
}

std::string SimSerialFilter::Answer(const std::string& command) {
  std::string reply = command + "\r\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  if (command == "IDN?") {
    reply += m_identity + "\r\n>";
  } else if (long channel = 0; command.rfind("CHN=", 0) == 0 && ParseChannel(command.substr(4), channel)) {
    m_channel = static_cast<int>(std::clamp<long>(channel, kFirstChannel, kLastChannel));
    reply += std::to_string(m_channel) + "\r\n>";
  } else {
    reply += "ERR\r\n>";
  }
  m_commands.push_back(command);
  m_changed.notify_all();
  return reply;
}

}  // namespace travo::sim

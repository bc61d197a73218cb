// One connection of the program's raw command protocol (port 20248), as a
// script without our client library speaks it. Each connection is a client
// of its own: several programs can be driven side by side from threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "LoopbackConnection.h"

namespace travo::e2e {

class RawClient : public LoopbackConnection {
 public:
  using LoopbackConnection::LoopbackConnection;

  // "target|command", a NUL and `data` (when given) as one request; the
  // status and the reply bytes, nullopt when the exchange broke.
  std::optional<std::pair<int, std::string>> Request(const std::string& text, const std::string* data = nullptr) {
    std::string command = text;
    if (data) command += std::string(1, '\0') + *data;
    // In pieces of 1024 bytes, a "CONF" read after the length and after
    // every piece but the last.
    if (!Send(std::to_string(command.size()) + "\n") || Read(4, kWait) != "CONF") return std::nullopt;
    for (size_t at = 0; at < command.size(); at += 1024) {
      if (!Send(command.substr(at, 1024))) return std::nullopt;
      if (at + 1024 < command.size() && Read(4, kWait) != "CONF") return std::nullopt;
    }
    std::string head;
    while (head.empty() || head.back() != '\n') {
      const std::string byte = Read(1, kWait);
      if (byte.empty()) return std::nullopt;
      head += byte;
    }
    int status = 0;
    size_t length = 0;
    if (std::sscanf(head.c_str(), "%d,%zu", &status, &length) != 2 || !Send("ACK!")) return std::nullopt;
    std::string reply;
    while (reply.size() < length) {
      const std::string chunk = Read(std::min<size_t>(1024, length - reply.size()), kWait);
      if (chunk.empty()) return std::nullopt;
      reply += chunk;
      if (reply.size() < length && !Send("ACK!")) return std::nullopt;
    }
    return std::make_pair(status, reply);
  }

 private:
  static constexpr std::chrono::seconds kWait{30};
};

}  // namespace travo::e2e

// Reading what a device wrote to the far end of a pseudo-terminal pair.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

#include "Waiting.h"

namespace travo::test {

// What has come on `master`, waiting until `count` bytes came.
inline std::string ReadPty(int master, size_t count) {
  std::string text;
  Eventually([&] {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10) == 1) {
      char buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    return text.size() >= count;
  });
  return text;
}

// Nothing waits on the line.
inline bool PtyIdle(int master) {
  pollfd p{master, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace travo::test

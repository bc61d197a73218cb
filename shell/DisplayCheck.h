// Before the Qt application is made: a program started where its windows
// cannot be shown (no X or Wayland display, no other platform chosen) says
// so in one line and how to run it, instead of Qt's abort and the crash
// handler's dump that would follow.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace travo {

// The one-line message when the platform Qt would choose needs a display
// that is not there; empty when the program can start. `arguments` is the
// command line ("-platform <name>" chooses the platform too); `variable`
// reads the environment (empty: unset).
std::string MissingDisplayMessage(const std::vector<std::string>& arguments,
                                  const std::function<std::string(const char*)>& variable);

}  // namespace travo

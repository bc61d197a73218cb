// Before the Qt application is made: a program started where its windows
// cannot be shown (no X or Wayland display, an X display that cannot be
// opened, no other platform chosen) says so in one line and how to run it,
// instead of Qt's abort and the crash handler's dump that would follow.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace travo {

// The one-line message when the platform Qt would choose needs a display
// that is not there; empty when the program can start. `arguments` is the
// command line ("-platform <name>" chooses the platform too, "-display
// <name>" the X display); `variable` reads the environment (empty: unset);
// `xDisplayOpens` tells whether the X display of that name can be opened,
// asked only where the X platform is the one Qt takes.
std::string MissingDisplayMessage(const std::vector<std::string>& arguments,
                                  const std::function<std::string(const char*)>& variable,
                                  const std::function<bool(const std::string&)>& xDisplayOpens);

// Whether a connection to the X display `name` is made and accepted (the
// server is there and lets this user in), as the X platform of Qt would
// make it.
bool XDisplayOpens(const std::string& name);

}  // namespace travo

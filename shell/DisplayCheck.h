// Before the Qt application is made: a program started where its windows
// cannot be shown (no X or Wayland display, an X display that cannot be
// opened, no other platform chosen) says so in one line and how to run it,
// instead of Qt's abort and the crash handler's dump that would follow.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct xcb_connection_t;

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

// A connection to an X display, made as the X platform of Qt makes it and
// held until closed (or destroyed). The start holds the check's connection
// until Qt has made its own: a plain X server (started without -noreset)
// resets when its last client leaves, and a connection made during that
// reset fails, which Qt answers with an abort.
class XDisplayConnection {
 public:
  XDisplayConnection() = default;
  ~XDisplayConnection() { Close(); }
  XDisplayConnection(XDisplayConnection&& other) noexcept : m_connection(other.m_connection) {
    other.m_connection = nullptr;
  }
  XDisplayConnection& operator=(XDisplayConnection&& other) noexcept;
  XDisplayConnection(const XDisplayConnection&) = delete;
  XDisplayConnection& operator=(const XDisplayConnection&) = delete;

  // Connects to the display `name`. A server in the middle of a reset (its
  // last client left a moment ago) holds the connection until the reset is
  // done and then drops it: a failed attempt is made again, a few times,
  // before the display counts as gone.
  static XDisplayConnection Open(const std::string& name);
  bool IsOpen() const { return m_connection != nullptr; }
  void Close();

 private:
  xcb_connection_t* m_connection = nullptr;
};

// Whether a connection to the X display `name` is made and accepted (the
// server is there and lets this user in), as the X platform of Qt would
// make it; the connection is closed again.
bool XDisplayOpens(const std::string& name);

// The one line for a display that the platform Qt chose could not reach
// after all (Qt gave up while it was made): which display it tried and how
// to run the program instead. `arguments` and `variable` as above.
std::string UnreachableDisplayMessage(const std::vector<std::string>& arguments,
                                      const std::function<std::string(const char*)>& variable);

}  // namespace travo

#include "DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdint>

#include "Clock.h"

namespace travo {

namespace {

constexpr const char* kAdvice =
    ": run it in a desktop session or under Xvfb (xvfb-run -a scripts/run), or with QT_QPA_PLATFORM=offscreen for "
    "an instance driven only over the remote-control server";

// The platform and displays Qt would take: the environment's, or the
// command line's "-platform" and "-display".
struct Chosen {
  std::string platform;
  std::string xDisplay;
  std::string wayland;
};

Chosen ChosenByQt(const std::vector<std::string>& arguments, const std::function<std::string(const char*)>& variable) {
  Chosen chosen{variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY")};
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-platform" || arguments[i] == "--platform") chosen.platform = arguments[i + 1];
    if (arguments[i] == "-display" || arguments[i] == "--display") chosen.xDisplay = arguments[i + 1];
  }
  return chosen;
}

}  // namespace

std::string MissingDisplayMessage(const std::vector<std::string>& arguments,
                                  const std::function<std::string(const char*)>& variable,
                                  const std::function<bool(const std::string&)>& xDisplayOpens) {
  const auto [platform, xDisplay, wayland] = ChosenByQt(arguments, variable);
  // "xcb;wayland" and the like list fallbacks: the first one that works is
  // taken, so one with its display present is enough.
  const bool anyDisplay = !xDisplay.empty() || !wayland.empty();
  if (!anyDisplay) {
    const bool needsDisplay = platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
    if (!needsDisplay) return {};
    return std::string("travo: no display to show the windows on (DISPLAY and WAYLAND_DISPLAY are not set)") + kAdvice;
  }
  // A display that is named but gone (the Xvfb of an ended xvfb-run, a
  // closed forwarding) makes Qt abort as well. Only where X is the one
  // platform Qt takes: chosen alone (options after ':' aside), or nothing
  // chosen and no Wayland display to prefer.
  const std::string chosen = platform.substr(0, platform.find(':'));
  const bool onX = platform.empty() ? wayland.empty() : chosen == "xcb" && platform.find(';') == std::string::npos;
  if (!onX || xDisplay.empty() || xDisplayOpens(xDisplay)) return {};
  return "travo: the display " + xDisplay + " cannot be opened (it is gone, or it does not let this user in)" + kAdvice;
}

XDisplayConnection& XDisplayConnection::operator=(XDisplayConnection&& other) noexcept {
  if (this != &other) {
    Close();
    m_connection = other.m_connection;
    other.m_connection = nullptr;
  }
  return *this;
}

XDisplayConnection XDisplayConnection::Open(const std::string& name) {
  // A display that is gone refuses at once: the attempts cost it a moment.
  constexpr int kAttempts = 4;
  constexpr uint32_t kPauseMs = 100;
  XDisplayConnection held;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) Clock().Sleep(kPauseMs);
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), &screen);
    // xcb_connect never answers null: a failed connection is an object in
    // an error state, freed like any other.
    if (connection && xcb_connection_has_error(connection) == 0) {
      held.m_connection = connection;
      break;
    }
    if (connection) xcb_disconnect(connection);
  }
  return held;
}

void XDisplayConnection::Close() {
  if (m_connection) xcb_disconnect(m_connection);
  m_connection = nullptr;
}

bool XDisplayOpens(const std::string& name) { return XDisplayConnection::Open(name).IsOpen(); }

std::string UnreachableDisplayMessage(const std::vector<std::string>& arguments,
                                      const std::function<std::string(const char*)>& variable) {
  const auto [platform, xDisplay, wayland] = ChosenByQt(arguments, variable);
  std::string tried;
  if (!xDisplay.empty()) tried = "the display " + xDisplay;
  if (!wayland.empty()) tried += (tried.empty() ? "the Wayland display " : " or the Wayland display ") + wayland;
  if (tried.empty()) tried = "any display";
  return "travo: the windows cannot be shown: Qt could not reach " + tried + kAdvice;
}

}  // namespace travo

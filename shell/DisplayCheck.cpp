#include "DisplayCheck.h"

#include <xcb/xcb.h>

namespace travo {

namespace {

constexpr const char* kAdvice =
    ": run it in a desktop session or under Xvfb (xvfb-run -a scripts/run), or with QT_QPA_PLATFORM=offscreen for "
    "an instance driven only over the remote-control server";

}  // namespace

std::string MissingDisplayMessage(const std::vector<std::string>& arguments,
                                  const std::function<std::string(const char*)>& variable,
                                  const std::function<bool(const std::string&)>& xDisplayOpens) {
  std::string platform = variable("QT_QPA_PLATFORM");
  std::string xDisplay = variable("DISPLAY");
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-platform" || arguments[i] == "--platform") platform = arguments[i + 1];
    if (arguments[i] == "-display" || arguments[i] == "--display") xDisplay = arguments[i + 1];
  }
  const std::string wayland = variable("WAYLAND_DISPLAY");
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

bool XDisplayOpens(const std::string& name) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(name.c_str(), &screen);
  // xcb_connect never answers null: a failed connection is an object in an
  // error state, freed like any other.
  const bool opened = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return opened;
}

}  // namespace travo

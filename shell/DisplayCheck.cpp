#include "DisplayCheck.h"

namespace travo {

std::string MissingDisplayMessage(const std::vector<std::string>& arguments,
                                  const std::function<std::string(const char*)>& variable) {
  std::string platform = variable("QT_QPA_PLATFORM");
  for (size_t i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "-platform" || arguments[i] == "--platform") platform = arguments[i + 1];
  // "xcb:wayland" and the like list fallbacks: the first one that works is
  // taken, so one with its display present is enough.
  const bool anyDisplay = !variable("DISPLAY").empty() || !variable("WAYLAND_DISPLAY").empty();
  if (anyDisplay) return {};
  const bool needsDisplay = platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
  if (!needsDisplay) return {};
  return "travo: no display to show the windows on (DISPLAY and WAYLAND_DISPLAY are not set): run it in a desktop "
         "session or under Xvfb (xvfb-run -a scripts/run), or with QT_QPA_PLATFORM=offscreen for an instance driven "
         "only over the remote-control server";
}

}  // namespace travo

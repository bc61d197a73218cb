// A colour as three components of 0 to 255, for the colour rules that are
// kept apart from Qt (captions, clock buttons).
#pragma once

namespace travo {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

}  // namespace travo

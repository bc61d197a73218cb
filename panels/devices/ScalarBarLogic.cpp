#include "ScalarBarLogic.h"

#include <cmath>

#include "Format.h"

namespace travo {

int ScalarGraphPosition(double levelDbm) {
  if (!std::isfinite(levelDbm)) return 0;
  const double position = (levelDbm - kScalarGraphFloorDbm) / kScalarGraphSpanDb * 100.0;
  // Clamped before the conversion: a level far out of range must not
  // overflow the integer.
  if (position <= 0.0) return 0;
  if (position >= 100.0) return 100;
  return static_cast<int>(position);
}

ScalarReadingDisplay ShowScalarReading(double value, bool milliwatt) {
  if (std::isnan(value)) return {"NAN", 0};
  if (std::fabs(value) > kScalarOutOfRange) return {"NAN", std::nullopt};
  double shown = value;
  double level = value;
  if (milliwatt) {
    shown = value * 1000.0;
    // No level for a power of 0 W or less (log10 would give -inf or NaN).
    level = shown > 0.0 ? 10.0 * std::log10(shown) : -INFINITY;
  }
  return {StrFormat("%.3f", shown), ScalarGraphPosition(level)};
}

std::string ScalarValueLabel(const std::string& unitText) { return StrFormat("Value (%s):", unitText.c_str()); }

ScalarReadingThrottle& SharedScalarReadingThrottle() {
  static ScalarReadingThrottle throttle;
  return throttle;
}

}  // namespace travo

// What the scalar power-meter bar decides without a window: how a reading
// is shown (its text and the bar-graph position) and how often the scalar
// bars may read their meters.
//
// Plain C++; GUI thread only (the throttle is shared by every scalar bar of
// the process and needs no lock there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace travo {

// Items of the unit combo, in their order (the index is the driver's unit).
inline constexpr int kScalarUnitDbm = 0;
inline constexpr int kScalarUnitMilliwatt = 1;

// The bar graph spans -90 dBm (position 0) to +10 dBm (position 100).
inline constexpr double kScalarGraphFloorDbm = -90.0;
inline constexpr double kScalarGraphSpanDb = 100.0;

// A reading beyond this magnitude is no measurement: the meter's overflow
// or not-a-number answer.
inline constexpr double kScalarOutOfRange = 3e38;

struct ScalarReadingDisplay {
  // Shown in the value field: "NAN", or the shown value by "%.3f".
  std::string text;
  // The bar-graph position 0..100; none leaves the graph as it is.
  std::optional<int> graphPosition;
};

// A reading `value` from the driver: in W when `milliwatt` (shown in mW,
// graphed in dBm), else in dBm. Beyond kScalarOutOfRange shows "NAN" and
// leaves the graph; a reading that is no number shows "NAN" with the graph
// at 0; a power of 0 W or less has no level and puts the graph at 0.
ScalarReadingDisplay ShowScalarReading(double value, bool milliwatt);

// The graph position of a level in dBm, clamped to 0..100; 0 for a level
// that is no finite number.
int ScalarGraphPosition(double levelDbm);

// The value field's label for the unit's text: "Value (%s):".
std::string ScalarValueLabel(const std::string& unitText);

// Lets the scalar bars read at most once per kIntervalMs (elapsed time as
// an unsigned difference of 32-bit tick counts, so the wrap is harmless).
// Before the first reading one is due at once.
class ScalarReadingThrottle {
 public:
  static constexpr uint32_t kIntervalMs = 100;
  // More than kIntervalMs since the last stamp.
  bool IsDue(uint32_t now) const { return !m_stamped || static_cast<uint32_t>(now - m_last) > kIntervalMs; }
  void Stamp(uint32_t now) {
    m_last = now;
    m_stamped = true;
  }

 private:
  uint32_t m_last = 0;
  bool m_stamped = false;
};

// The one throttle of all scalar bars of the process.
ScalarReadingThrottle& SharedScalarReadingThrottle();

}  // namespace travo

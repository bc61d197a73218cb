#include "EditFormatLogic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Format.h"

namespace travo {

FormatConversion ClassifyDisplayFormat(const std::string& format) {
  // The same grammar FormatNumber accepts: anything it would replace by
  // "%g" is Other here.
  FormatConversion found = FormatConversion::Other;
  bool seen = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    if (seen) return FormatConversion::Other;
    seen = true;
    size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0", format[j])) ++j;
    size_t digits = 0;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j, ++digits;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j, ++digits;
    }
    while (j < format.size() && std::strchr("hlLqjzt", format[j])) ++j;
    if (j >= format.size() || digits > 4 || format[j] == '\0') return FormatConversion::Other;
    if (std::strchr("diouxX", format[j]))
      found = FormatConversion::Integer;
    else if (std::strchr("eEfFgGaA", format[j]))
      found = FormatConversion::Floating;
    else
      return FormatConversion::Other;
    i = j;
  }
  return seen ? found : FormatConversion::Other;
}

int RoundHalfAway(double value) {
  if (std::isnan(value)) return 0;
  double rounded = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
  if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rounded);
}

std::string FormatDisplayInt(const std::string& format, int value) {
  if (ClassifyDisplayFormat(format) == FormatConversion::Other) return std::to_string(value);
  return FormatNumber(format, static_cast<double>(value));
}

std::string FormatDisplayDouble(const std::string& format, double value) {
  if (ClassifyDisplayFormat(format) == FormatConversion::Integer)
    return FormatNumber(format, static_cast<double>(RoundHalfAway(value)));
  return FormatNumber(format, value);
}

namespace {

// Skips white space and an optional sign; returns the position of the
// digits and whether the sign was '-'.
size_t SkipSpaceAndSign(const std::string& text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  return i;
}

}  // namespace

double ParseDisplayDouble(const std::string& text) {
  bool negative = false;
  size_t start = SkipSpaceAndSign(text, negative);
  // A second sign ("+-1", "--1") is not a number to "%lf".
  if (start < text.size() && (text[start] == '+' || text[start] == '-')) return 0.0;
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  (void)end;
  if (ec != std::errc() || !std::isfinite(value)) return 0.0;
  return negative ? -value : value;
}

int ParseDisplayInt(const std::string& text) {
  bool negative = false;
  size_t i = SkipSpaceAndSign(text, negative);
  int64_t value = 0;
  bool any = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    any = true;
    if (value <= static_cast<int64_t>(INT_MAX) + 1) value = value * 10 + (text[i] - '0');
  }
  if (!any) return 0;
  if (negative) value = -value;
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

double ValueLimits::Clamp(double value) const {
  if (hasMin && value < min) value = min;
  if (hasMax && value > max) value = max;
  return value;
}

int ValueLimits::Clamp(int value) const {
  auto truncated = [](double limit) {
    if (limit >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (limit <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(limit);
  };
  if (hasMin && static_cast<double>(value) < min) value = truncated(min);
  if (hasMax && static_cast<double>(value) > max) value = truncated(max);
  return value;
}

int SpinMultiplier(bool ctrl, bool leftShift) { return (ctrl ? 100 : 1) * (leftShift ? 10 : 1); }

// ---------------------------------------------------------------------------

EditFormatCore::EditFormatCore() : m_format("%d"), m_intStep(true) {}

EditFormatCore::EditFormatCore(std::string format) : m_format(std::move(format)) {}

void EditFormatCore::SetMin(double min) {
  m_limits.min = min;
  m_limits.hasMin = true;
}

void EditFormatCore::SetMax(double max) {
  m_limits.max = max;
  m_limits.hasMax = true;
}

// Only what the user typed is kept: a focused edit whose text is still the
// one last shown takes a new value, so a field the focus merely passed
// through shows what its application holds.
bool EditFormatCore::Blocked() const {
  return m_keepWhileFocused && m_window && m_window->HasKeyboardFocus() && m_window->WindowText() != m_shown;
}

void EditFormatCore::Show(const std::string& text) {
  m_shown = text;
  // The text the window holds already stays as it is: put in again, it
  // would drop the user's selection and move the cursor to the end, and
  // the next key typed would go behind the old text.
  if (m_window && m_window->WindowText() != text) m_window->SetWindowText(text);
}

void EditFormatCore::SetText(const std::string& text) {
  if (!Blocked()) Show(text);
}

void EditFormatCore::SetDouble(double value) {
  if (ClassifyDisplayFormat(m_format) == FormatConversion::Integer) {
    SetInt(RoundHalfAway(value));
    return;
  }
  if (Blocked()) return;
  Show(FormatDisplayDouble(m_format, m_limits.Clamp(value)));
}

void EditFormatCore::SetInt(int value) {
  if (!Blocked()) Show(FormatDisplayInt(m_format, value));
}

std::string EditFormatCore::GetText() {
  if (m_window) m_read = m_window->WindowText();
  return m_read;
}

bool EditFormatCore::ReadsTyping() { return m_window && GetText() != m_shown; }

double EditFormatCore::GetDouble() {
  const bool typed = ReadsTyping();
  double value = m_limits.Clamp(ParseDisplayDouble(GetText()));
  if (!typed) {
    SetDouble(value);
  } else if (!Blocked()) {
    // The value read stays the user's: a read is no value the program
    // showed, and what was typed is still to be written.
    Type(ClassifyDisplayFormat(m_format) == FormatConversion::Integer ? FormatDisplayInt(m_format, RoundHalfAway(value))
                                                                      : FormatDisplayDouble(m_format, value));
  }
  return value;
}

int EditFormatCore::GetInt() {
  const bool typed = ReadsTyping();
  int value = m_limits.Clamp(ParseDisplayInt(GetText()));
  if (!typed)
    SetInt(value);
  else if (!Blocked())
    Type(FormatDisplayInt(m_format, value));
  return value;
}

void EditFormatCore::SetStepInt(int step) {
  m_intStep = true;
  m_doubleStep = false;
  m_step = step;
}

void EditFormatCore::SetStepDouble(double step) {
  m_doubleStep = true;
  m_intStep = false;
  m_step = step;
}

void EditFormatCore::Spin(int delta, bool ctrl, bool leftShift) {
  int multiplier = SpinMultiplier(ctrl, leftShift);
  if (m_intStep) {
    // 64 bits, then saturated: a large step or value must not wrap around.
    int64_t step = static_cast<int64_t>(std::clamp(m_step, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    step *= multiplier;
    int64_t value = GetInt();
    value = delta >= 0 ? value - step : value + step;
    Type(FormatDisplayInt(m_format, static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX))));
  } else if (m_doubleStep) {
    double step = m_step * multiplier;
    double value = GetDouble();
    Type(FormatDisplayDouble(m_format, m_limits.Clamp(delta >= 0 ? value - step : value + step)));
  }
}

void EditFormatCore::Type(const std::string& text) {
  m_read = text;
  if (m_window) m_window->SetWindowText(text);
}

// ---------------------------------------------------------------------------

std::string ComboValueText(const std::string& itemText, const std::vector<std::string>& displayTexts,
                           const std::vector<std::string>& valueStrings) {
  for (size_t i = 0; i < displayTexts.size() && i < valueStrings.size(); ++i)
    if (displayTexts[i] == itemText) return valueStrings[i];
  return itemText;
}

int NearestIndex(const std::vector<double>& values, double target) {
  int best = -1;
  double bestDistance = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    double distance = std::fabs(target - values[i]);
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------

namespace {

// Positions where `text` may be cut: every byte that does not continue a
// UTF-8 character, and the end.
std::vector<size_t> CutPoints(const std::string& text) {
  std::vector<size_t> cuts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  cuts.push_back(text.size());
  return cuts;
}

// The longest front of `text` (cut at a character boundary) for which
// `fits(front)` holds; nullopt-like empty flag when not even "" fits.
bool LongestFittingFront(const std::string& text, const std::function<bool(const std::string&)>& fits,
                         std::string& out) {
  std::vector<size_t> cuts = CutPoints(text);
  // Widths grow with the front's length, so the fitting fronts are a prefix
  // of the cut points: search it by halves.
  size_t lo = 0, hi = cuts.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (fits(text.substr(0, cuts[mid])))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return false;
  out = text.substr(0, cuts[lo - 1]);
  return true;
}

}  // namespace

std::string CompactPath(const std::string& path, int maxWidth, const std::function<int(const std::string&)>& width) {
  if (width(path) <= maxWidth) return path;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string result;
  if (slash != std::string::npos) {
    std::string tail = ".../" + file;
    auto fits = [&](const std::string& front) { return width(front + tail) <= maxWidth; };
    std::string front;
    if (LongestFittingFront(folder, fits, front)) return front + tail;
  }
  auto fits = [&](const std::string& front) { return width(front + "...") <= maxWidth; };
  std::string front;
  if (LongestFittingFront(file, fits, front)) return front + "...";
  return {};
}

}  // namespace travo

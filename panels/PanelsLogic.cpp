#include "PanelsLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Format.h"
#include "StringUtil.h"

namespace travo {

std::string FillStepWavelengths(int count, double start, double stop, int maxCount) {
  const int n = std::max(std::min(count, maxCount), 1);
  std::string text;
  if (n == 1) return StrFormat("%.3f\r\n", (start + stop) / 2);
  const double step = (stop - start) / (n - 1);
  for (int i = 0; i < n; ++i) text += StrFormat("%.3f\r\n", start + i * step);
  return text;
}

std::string FormatStepWavelengths(const std::string& listText) {
  std::string result;
  size_t pos = 0;
  while (pos < listText.size()) {
    const size_t end = listText.find_first_of("\r\n ", pos);
    const size_t stop = end == std::string::npos ? listText.size() : end;
    if (stop > pos) {
      double value = ParseLeadingNumber(std::string_view(listText).substr(pos, stop - pos)).value_or(0.0);
      // "inf" or "nan" typed into the list would travel on as text no
      // caller reads back as a wavelength.
      if (!std::isfinite(value)) value = 0.0;
      result += StrFormat("%.3f;", value);
    }
    pos = stop + 1;
  }
  return result;
}

std::optional<int> ParseStepCount(const std::string& text) {
  std::string_view view = text;
  while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  (void)end;
  if (ec != std::errc()) return std::nullopt;
  return value;
}

double LoggingProgress(double secondsToNext, double intervalSeconds) {
  if (secondsToNext <= 0) return 100.0;
  const double progress = 100.0 - secondsToNext / intervalSeconds * 100.0;
  if (std::isnan(progress)) return 0.0;
  return std::clamp(progress, 0.0, 100.0);
}

std::string LoggingStatusText(double secondsToNext, int count, int max) {
  const std::string total = max == 0 ? std::string("infinite") : StrFormat("%d", max);
  return StrFormat("Next log in:\t%.2fs\rLogs so far:\t%d\rTotal logs:\t%s", secondsToNext, count, total.c_str());
}

bool LoggingUpdateDue(uint32_t now, uint32_t lastUpdate) { return static_cast<uint32_t>(now - lastUpdate) > 100; }

}  // namespace travo

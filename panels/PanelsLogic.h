// What the bars' dialogs decide without pixels: the test-wavelength list of
// the step-size dialog and the status of the data-logging window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace travo {

// ---- Test-wavelength list (CDialogStepAuto).

// The most test wavelengths the dialog spreads over its range.
inline constexpr int kStepAutoMaxCount = 10;

// `count` wavelengths spread evenly from `start` to `stop`, each "%.3f\r\n".
// The count is clamped to `maxCount`, then to at least 1; one wavelength
// is the middle of the range.
std::string FillStepWavelengths(int count, double start, double stop, int maxCount = kStepAutoMaxCount);
// The list text split at carriage returns, line feeds and spaces; each
// token's leading number "%.3f;" (a token without one, or with one that is
// not finite, counts as 0).
std::string FormatStepWavelengths(const std::string& listText);
// The whole number the count edit's text starts with (after blanks and an
// optional sign); none when it starts with none or it does not fit.
std::optional<int> ParseStepCount(const std::string& text);

// ---- Data-logging status window (CDialogLogging).

// Percent of the present interval that has passed: 100 when the next
// sample is due (`secondsToNext` <= 0); else 100 - secondsToNext /
// intervalSeconds * 100, clamped to 0..100 (0 when that is not a number).
double LoggingProgress(double secondsToNext, double intervalSeconds);
// "Next log in:\t%.2fs\rLogs so far:\t%d\rTotal logs:\t%s", the total being
// `max` or "infinite" when it is 0.
std::string LoggingStatusText(double secondsToNext, int count, int max);
// Whether a status update is due: more than 100 ms (wrap-safe) since the
// last one.
bool LoggingUpdateDue(uint32_t now, uint32_t lastUpdate);

}  // namespace travo

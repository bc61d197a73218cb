// The texts and byte forms that laser sources answer, parsed without a
// driver, and the small rules the laser drivers share: SCPI formatting in
// the C locale, the wavelength-log step of a sweep, the step-sequence
// rounding, the tick-count conversion and the emulated sweep's log.
//
// Every parser takes untrusted instrument text: a field that is missing or
// malformed gives "not found" (or a failure code), never a read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CLambdaLog;

namespace travo::laser {

// Results shared by the laser drivers.
inline constexpr int kResultOk = 0;
inline constexpr int kResultLastStep = 1;
inline constexpr int kResultNoMemory = 7;
inline constexpr int kResultBadLog = 13;
inline constexpr int kResultVisaFailed = 16;
inline constexpr int kResultFailed = 17;
inline constexpr int kResultUnsupported = 68;
inline constexpr int kResultMismatch = 70;
inline constexpr int kResultSweepRefused = 78;
inline constexpr int kResultBusy = 85;

// printf formatting in the C locale whatever the process locale, so numbers
// sent to an instrument always carry a '.'.
std::string ScpiFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The number at the start of an answer ("%lf" rules, '.' always); empty
// when there is none.
std::optional<double> ParseScpiNumber(std::string_view text);

// An IEEE 488.2 definite-length block "#<d><d digits><data>" of
// little-endian doubles, the data as long as the length digits say. Empty
// when the block does not begin with '#', d is not 1 to 9, the d length
// digits are not all there, fewer data bytes came than declared, the length
// is no multiple of 8, anything but a line end follows the data, or the
// values would exceed CLambdaLog::kMaxPoints.
std::optional<std::vector<double>> ParseDoubleBlock(std::string_view block);

// The model of a laser module from its identification text: a maker word
// ("Zazarav", "Hewlett", "ZAZARAV", "HEWLETT"), the second ","-field as the
// model, a leading "HP" dropped, and exactly five digits beginning with "816"
// or "819". Empty when not found.
std::optional<std::string> DetectLaserModel(std::string_view identification);
// The firmware version between ",V" and the next "(" of an identification
// text; 0 when absent or not a number.
double ParseFirmwareVersion(std::string_view identification);

// The temperature after `label` in the mainframe's hardware-information
// text: the text after the "=" that follows the label on its line, up to a
// blank or the line end. Empty when the label, the "=" or the number is
// missing.
std::optional<double> ParseHwInfoValue(std::string_view text, std::string_view label);
// A module's temperature answer: the first value follows a double quote and
// ends at a comma, blank or double quote; with `meanOfTwo` a second value
// follows the next "," up to a double quote and the mean is returned.
std::optional<double> ParseQuotedTemperature(std::string_view text, bool meanOfTwo);

// The trigger tick counters of a tick log: unsigned little-endian 32-bit
// values. Empty when the byte count is not a multiple of 4.
std::optional<std::vector<uint32_t>> ParseTickCounters(const uint8_t* bytes, size_t count);

// The grid of a wavelength log: nm, nm, nm/s, nm.
struct LambdaGrid {
  double start = 0.0;
  double stop = 0.0;
  double speed = 0.0;
  double step = 0.0;
};

// A tick log turned into a wavelength log on the grid. Times are
// ((counter - counter0) mod 2^32) / 4 / 2 / clock / 1000 s; index 0 is kept,
// the scan ends at the first later time of 0, and a time that is not above
// the last kept one, or (filter not 0) closer to it than `filter`, is
// skipped. Grid point j at time j * step / speed is interpolated between the
// kept times (extrapolated beyond the last). 17 for a byte count that is not
// a multiple of 4; 13 when the clock, speed or step is not positive, the grid
// has no point or more than CLambdaLog::kMaxPoints, or fewer than two times
// are kept; 7 when memory runs out. On any failure the log is unchanged.
int ConvertTicksToLambdaLog(const uint8_t* bytes, size_t count, double clock, double filter, const LambdaGrid& grid,
                            CLambdaLog& log);

// The wavelength-log step of a sweep (nm): speed / 2000 in 0.01 nm units,
// at least 0.01 nm, raised so the range holds at most 2000 steps.
double LambdaLogStep(double start, double stop, double speed);

// A wavelength rounded to 0.001 nm as the step sequences compare them.
double RoundToPicometre(double nm);

// An evenly spaced log of the programmed sweep (what an emulated laser
// delivers): the points start, start + step ... up to stop, in metres, with
// the grid's parameters. 13 when the step is not positive or the points would
// exceed CLambdaLog::kMaxPoints; the log is then unchanged.
int BuildEvenLambdaLog(const LambdaGrid& grid, CLambdaLog& log);

}  // namespace travo::laser

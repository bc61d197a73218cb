// The text handling of the serial instruments, apart from their ports so
// that it can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace travo {

// Moves every complete line ("\r\n"-terminated) from the front of `pending`
// to `lines`, without its line end; the rest stays pending.
void TakeCompleteLines(std::string& pending, std::vector<std::string>& lines);

// The channel a tunable filter reports after the echo of a command of
// `echoLength` characters: the whole number (up to three digits, blanks
// before it allowed) that follows; -1 when there is none.
int ParseFilterChannel(const std::string& answer, size_t echoLength);

// The multimeter's reading: the number in the 8 characters from offset 3,
// divided by 10 when the answer holds both "DC" and "mV"; -256.0 when the
// answer is shorter than those 11 characters or they hold no number.
inline constexpr double kNoReading = -256.0;
double ParseMultimeterReading(const std::string& answer);

}  // namespace travo

// The text tables a DSP controller uploads as its sequence: one row per
// sequence entry, cells split at blanks, tabs and ';' (as CMeasurementTable
// reads ASCII files).
//
// Both readers check the whole table before the caller sends anything, so a
// refused file never leaves a partial upload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travo {

// Status codes of the readers.
inline constexpr int kSequenceFileBadShape = 13;   // wrong column count, a value out of range
inline constexpr int kSequenceFileNotLoaded = 79;  // missing, unreadable or empty file

// A table of element values (radians), `channels` columns; the cells row by
// row in `cells` and the row count in `rows` (both left alone on failure).
// With `columnsFound`, a file that loaded reports its column count there,
// also when that count is the wrong one.
int ReadChannelSequenceFile(const std::string& path, int channels, std::vector<float>& cells, int& rows,
                            int* columnsFound = nullptr);

// A table of raw drive values, two columns per element (2 x `channels`);
// every value is truncated toward zero into 16 bits, and a value whose
// truncation does not fit (or that is not a number) refuses the file.
int ReadDriveSequenceFile(const std::string& path, int channels, std::vector<int16_t>& cells, int& rows);

}  // namespace travo

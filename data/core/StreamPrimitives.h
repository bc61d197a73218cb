// Primitive encodings of the binary stream form and small text and
// whole-file helpers shared by every reader and writer of measurement data.
//
// The stream functions work on a CArchive; they know neither tags nor record
// lengths. Integers and doubles are written most significant byte first.
// Every reader raises CArchiveException::endOfFile (naming the file) when the
// archive holds fewer bytes than it needs, and a length taken from the stream
// is checked against the bytes that remain before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Archive.h"

// --- Stream operations -----------------------------------------------------

void WriteUInt32BE(CArchive& ar, uint32_t value);
void ReadUInt32BE(CArchive& ar, uint32_t& value);
void WriteUInt16BE(CArchive& ar, uint16_t value);
void ReadUInt16BE(CArchive& ar, uint16_t& value);
void WriteDoubleBE(CArchive& ar, double value);
void ReadDoubleBE(CArchive& ar, double& value);
// Arrays: the same bytes as one call of the function above per element, in
// a fraction of the time. A read raises end of file when the archive runs
// out; callers check the count against GetRemaining() first.
void WriteUInt32ArrayBE(CArchive& ar, const uint32_t* values, size_t count);
void ReadUInt32ArrayBE(CArchive& ar, uint32_t* values, size_t count);
void WriteDoubleArrayBE(CArchive& ar, const double* values, size_t count);
void ReadDoubleArrayBE(CArchive& ar, double* values, size_t count);

// The characters of the string, without a length.
void WriteStringBytes(CArchive& ar, const std::string& text);
// Exactly n characters into `text`. When fewer than n bytes remain it raises
// end of file before reading anything and leaves `text` unchanged.
void ReadStringBytes(CArchive& ar, std::string& text, uint32_t n);
// A 32-bit big-endian length followed by that many characters.
void ReadCountedString(CArchive& ar, std::string& text);

// Layout: 32-bit length (4 + sum of 4 + n_i), 32-bit count, then each string
// as a counted string.
void WriteStringList(CArchive& ar, const std::vector<std::string>& list);
// Reads the list layout and replaces the contents of `list` by its strings.
// The leading length is read and not used. A count that the remaining bytes
// cannot hold raises end of file with `list` unchanged.
void ReadStringList(CArchive& ar, std::vector<std::string>& list);

// Swaps byte i with byte n-1-i.
void ReverseBytes(void* buffer, size_t n);

// --- Text utilities --------------------------------------------------------

// The text read as "%d"; 0 when nothing parses.
int StringToInt(const std::string& text);
// The text read as "%lf"; 0.0 when nothing parses.
double StringToDouble(const std::string& text);

// The whole text as one decimal number: blanks around it, an optional sign,
// digits with an optional point and fraction, an optional exponent, and
// nothing else: no unit behind it, no hexadecimal, no "inf" or "nan", no value
// beyond the range of a double. `value` is written only on true. A value a
// user or script sends is taken only when all of it is understood.
bool ParseWholeNumber(const std::string& text, double& value);
// The same for a whole number in the range of int (no point, no exponent).
bool ParseWholeNumber(const std::string& text, int& value);

// Counts blank/tab characters whose previous character is not a blank or tab.
// With flag bit 0 clear a leading blank counts too; with bit 0 set only such
// characters after the first position count, so n words separated by single
// gaps give n - 1.
int CountWords(const std::string& text, int flags);

// The text between the end of `startMarker` and the next `endMarker` (or the
// end of the text). False and an empty `out` when the start marker is absent.
bool ExtractBetween(const std::string& text, const std::string& startMarker, const std::string& endMarker,
                    std::string& out);

// Splits `text` at every one of the delimiter characters and appends the
// tokens to `out` behind what it holds; runs of delimiters and delimiters at
// either end produce no empty token. Only the part of the text before its
// first NUL is looked at. Returns the size of `out` after appending.
int SplitString(const std::string& text, std::vector<std::string>& out, const std::string& delimiters);

// Searches `key` in `text` from `offset` on. Returns -1 when it is absent (or
// the offset lies outside the text), else the key's position counted from the
// start of the text. When skip >= 0 and at least skip characters follow the
// key, the value begins skip characters behind the key's end: the end
// characters are tried one at a time in their given order, and the first of
// them that occurs anywhere in the rest of the text ends the value before its
// first occurrence (a later end character is not looked at, even where it
// stands earlier); when none occurs the value runs to the end of the text. The
// value replaces `out`; otherwise `out` is left as it was.
int FindKeyValue(const std::string& key, const std::string& text, int offset, int skip, const std::string& endChars,
                 std::string& out);

// --- Whole files -------------------------------------------------------------

// The whole file; 0, or 1 when it cannot be read (`out` is then unchanged).
int ReadFileToString(const std::string& path, std::string& out);
// Replaces the whole file by the text, atomically (travo::WriteFileAtomically:
// a failed write keeps the old file). 0 on success; 1 when the file cannot
// be written.
int WriteStringToFile(const std::string& text, const std::string& path);
// The same for bytes.
int WriteBytesToFile(const std::vector<uint8_t>& bytes, const std::string& path);
// The whole file; 0, or 1 when it cannot be opened for reading or reading
// fails (`out` is then unchanged). Other exceptions pass to the caller.
int ReadFileToBytes(std::vector<uint8_t>& out, const std::string& path);

// The bytes as a string of the same length.
void BytesToString(const std::vector<uint8_t>& bytes, std::string& out);

// The current local time formatted with a strftime format.
std::string FormatCurrentTime(const std::string& format);

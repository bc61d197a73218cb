#include "StreamPrimitives.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>
#include <utility>

#include "AtomicFile.h"
#include "File.h"

namespace {

// CArchive and CFile move at most an unsigned count per call.
constexpr size_t kChunk = size_t{1} << 30;

void WriteAll(CArchive& ar, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    size_t n = std::min(size, kChunk);
    ar.Write(p, static_cast<unsigned>(n));
    p += n;
    size -= n;
  }
}

// Saves `size` bytes as the whole file, atomically; 1 when it cannot be
// written (the old file then stays as it was).
int WriteWholeFile(const void* data, size_t size, const std::string& path) {
  return travo::WriteFileAtomically(path, std::string(static_cast<const char*>(data), size)) ? 0 : 1;
}

}  // namespace

void WriteUInt32BE(CArchive& ar, uint32_t value) { ar.WriteBigEndian(value); }
void ReadUInt32BE(CArchive& ar, uint32_t& value) { value = ar.ReadBigEndian<uint32_t>(); }
void WriteUInt16BE(CArchive& ar, uint16_t value) { ar.WriteBigEndian(value); }
void ReadUInt16BE(CArchive& ar, uint16_t& value) { value = ar.ReadBigEndian<uint16_t>(); }
void WriteDoubleBE(CArchive& ar, double value) { ar.WriteBigEndian(value); }
void ReadDoubleBE(CArchive& ar, double& value) { value = ar.ReadBigEndian<double>(); }
void WriteUInt32ArrayBE(CArchive& ar, const uint32_t* values, size_t count) { ar.WriteBigEndian(values, count); }
void ReadUInt32ArrayBE(CArchive& ar, uint32_t* values, size_t count) { ar.ReadBigEndian(values, count); }
void WriteDoubleArrayBE(CArchive& ar, const double* values, size_t count) { ar.WriteBigEndian(values, count); }
void ReadDoubleArrayBE(CArchive& ar, double* values, size_t count) { ar.ReadBigEndian(values, count); }

void WriteStringBytes(CArchive& ar, const std::string& text) { WriteAll(ar, text.data(), text.size()); }

void ReadStringBytes(CArchive& ar, std::string& text, uint32_t n) {
  if (n > ar.GetRemaining()) ar.ThrowEndOfFile();
  std::string read(n, '\0');
  if (n > 0) ar.ReadExact(read.data(), n);
  text = std::move(read);
}

void ReadCountedString(CArchive& ar, std::string& text) {
  uint32_t n;
  ReadUInt32BE(ar, n);
  ReadStringBytes(ar, text, n);
}

void WriteStringList(CArchive& ar, const std::vector<std::string>& list) {
  uint64_t length = 4;
  for (const std::string& s : list) length += 4 + s.size();
  WriteUInt32BE(ar, static_cast<uint32_t>(length));
  WriteUInt32BE(ar, static_cast<uint32_t>(list.size()));
  for (const std::string& s : list) {
    WriteUInt32BE(ar, static_cast<uint32_t>(s.size()));
    WriteStringBytes(ar, s);
  }
}

void ReadStringList(CArchive& ar, std::vector<std::string>& list) {
  uint32_t length, count;
  ReadUInt32BE(ar, length);
  ReadUInt32BE(ar, count);
  // Every string takes at least its 4-byte length.
  if (uint64_t{count} * 4 > ar.GetRemaining()) ar.ThrowEndOfFile();
  std::vector<std::string> read;
  read.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string s;
    ReadCountedString(ar, s);
    read.push_back(std::move(s));
  }
  list = std::move(read);
}

void ReverseBytes(void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  std::reverse(p, p + n);
}

// ---------------------------------------------------------------------------

int StringToInt(const std::string& text) {
  int value = 0;
  return std::sscanf(text.c_str(), "%d", &value) == 1 ? value : 0;
}

double StringToDouble(const std::string& text) {
  double value = 0.0;
  return std::sscanf(text.c_str(), "%lf", &value) == 1 ? value : 0.0;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without its surrounding blanks and without a leading '+', which
// from_chars does not take; empty when nothing but a sign is left.
std::string_view NumberBody(const std::string& text) {
  std::string_view body(text);
  while (!body.empty() && IsBlank(body.front())) body.remove_prefix(1);
  while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body.front() == '-') return {};
  }
  return body;
}

// Decimal digits, one optional point with digits on at least one side of it,
// an optional exponent with digits: the only characters a number may have.
bool IsDecimalNumber(std::string_view body, bool whole) {
  size_t i = 0;
  if (i < body.size() && body[i] == '-') ++i;
  auto digits = [&] {
    const size_t start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    return i - start;
  };
  size_t mantissa = digits();
  if (!whole && i < body.size() && body[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (!whole && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == body.size();
}

}  // namespace

bool ParseWholeNumber(const std::string& text, double& value) {
  const std::string_view body = NumberBody(text);
  if (!IsDecimalNumber(body, false)) return false;
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed);
  if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseWholeNumber(const std::string& text, int& value) {
  const std::string_view body = NumberBody(text);
  if (!IsDecimalNumber(body, true)) return false;
  int parsed = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed);
  if (error != std::errc() || end != body.data() + body.size()) return false;
  value = parsed;
  return true;
}

int CountWords(const std::string& text, int flags) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  int count = 0;
  for (size_t i = (flags & 1) ? 1 : 0; i < text.size(); ++i)
    if (blank(text[i]) && (i == 0 || !blank(text[i - 1]))) ++count;
  return count;
}

bool ExtractBetween(const std::string& text, const std::string& startMarker, const std::string& endMarker,
                    std::string& out) {
  size_t start = text.find(startMarker);
  if (start == std::string::npos) {
    out.clear();
    return false;
  }
  start += startMarker.size();
  size_t end = text.find(endMarker, start);
  out = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

int SplitString(const std::string& text, std::vector<std::string>& out, const std::string& delimiters) {
  // Like the C tokeniser: the text and the delimiter set end at their first NUL.
  std::string_view rest(text.c_str());
  const char* delims = delimiters.c_str();
  while (!rest.empty()) {
    size_t begin = rest.find_first_not_of(delims);
    if (begin == std::string_view::npos) break;
    size_t end = rest.find_first_of(delims, begin);
    out.emplace_back(rest.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return static_cast<int>(out.size());
}

int FindKeyValue(const std::string& key, const std::string& text, int offset, int skip, const std::string& endChars,
                 std::string& out) {
  if (offset < 0 || static_cast<size_t>(offset) > text.size()) return -1;
  size_t pos = text.find(key, static_cast<size_t>(offset));
  if (pos == std::string::npos || pos > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  size_t keyEnd = pos + key.size();
  if (skip >= 0 && text.size() - keyEnd >= static_cast<size_t>(skip)) {
    std::string_view rest = std::string_view(text).substr(keyEnd + static_cast<size_t>(skip));
    for (char c : endChars) {
      size_t at = rest.find(c);
      if (at != std::string_view::npos) {
        rest = rest.substr(0, at);
        break;
      }
    }
    out.assign(rest);
  }
  return static_cast<int>(pos);
}

// ---------------------------------------------------------------------------

int ReadFileToString(const std::string& path, std::string& out) {
  std::vector<uint8_t> bytes;
  if (ReadFileToBytes(bytes, path) != 0) return 1;
  BytesToString(bytes, out);
  return 0;
}

int WriteStringToFile(const std::string& text, const std::string& path) {
  return WriteWholeFile(text.data(), text.size(), path);
}

int WriteBytesToFile(const std::vector<uint8_t>& bytes, const std::string& path) {
  return WriteWholeFile(bytes.data(), bytes.size(), path);
}

int ReadFileToBytes(std::vector<uint8_t>& out, const std::string& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return 1;
  try {
    uint64_t length = file.GetLength();
    if (length > std::vector<uint8_t>().max_size()) return 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    size_t done = 0;
    while (done < bytes.size()) {
      unsigned n = file.Read(bytes.data() + done, static_cast<unsigned>(std::min(bytes.size() - done, kChunk)));
      if (n == 0) break;  // the file shrank while we read it
      done += n;
    }
    bytes.resize(done);
    out = std::move(bytes);
  } catch (const CFileException&) {
    return 1;
  }
  return 0;
}

void BytesToString(const std::vector<uint8_t>& bytes, std::string& out) { out.assign(bytes.begin(), bytes.end()); }

std::string FormatCurrentTime(const std::string& format) {
  if (format.empty()) return {};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // strftime reports 0 both for "does not fit" and for an empty result, so
  // the buffer grows a few times and then the result is taken as empty.
  for (size_t size = 256; size <= (size_t{1} << 20); size *= 4) {
    std::string buffer(size, '\0');
    size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
    if (n > 0) {
      buffer.resize(n);
      return buffer;
    }
  }
  return {};
}

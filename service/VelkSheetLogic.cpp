#include "VelkSheetLogic.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace travo::sheet {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads an optionally signed decimal integer at `pos` (leading blanks
// skipped). False when no digit follows or the value leaves the int range;
// `pos` then stands after the last digit.
bool ReadInteger(const std::string& text, size_t& pos, int& value) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  long long number = 0;
  bool digits = false;
  bool overflow = false;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    digits = true;
    if (!overflow) {
      number = number * 10 + (text[pos] - '0');
      if (number > static_cast<long long>(INT_MAX) + 1) overflow = true;
    }
    ++pos;
  }
  if (!digits || overflow) return false;
  if (negative) number = -number;
  if (number > INT_MAX || number < INT_MIN) return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

int RememberedPageIndex(const std::vector<std::string>& pageClassNames, const std::string& remembered) {
  int found = -1;
  if (remembered.empty()) return found;
  for (size_t i = 0; i < pageClassNames.size(); ++i)
    if (pageClassNames[i] == remembered) found = static_cast<int>(i);
  return found;
}

bool HasDemoDataPage(bool optionFlag, const std::string& modelCode) {
  return optionFlag && modelCode == kDemoPageModel;
}

int BaudIndexForRate(int rate) {
  for (int i = 0; i < kBaudRateCount - 1; ++i)
    if (kBaudRates[i] == rate) return i;
  return kBaudRateCount - 1;
}

int BaudRateForIndex(int index, int fallback) {
  return index >= 0 && index < kBaudRateCount ? kBaudRates[index] : fallback;
}

bool IsSerialDescriptor(const std::string& descriptor) { return descriptor.compare(0, 3, "COM") == 0; }

int ParseGpibAddress(const std::string& descriptor) {
  if (descriptor.compare(0, 4, "GPIB") != 0) return -1;
  const size_t first = descriptor.find("::");
  if (first == std::string::npos || first == 0) return -1;
  const size_t second = descriptor.find("::", first + 2);
  if (second == std::string::npos) return -1;
  const std::string between = descriptor.substr(first + 2, second - first - 2);
  size_t pos = 0;
  int address = -1;
  return ReadInteger(between, pos, address) ? address : -1;
}

std::string RewriteGpibAddress(const std::string& descriptor, int address) {
  const size_t first = descriptor.find("::");
  const std::string head = first == std::string::npos ? descriptor + "::" : descriptor.substr(0, first + 2);
  return head + std::to_string(address) + "::INSTR";
}

bool ParseNewGpibAddress(const std::string& text, int& address, std::string& message) {
  size_t pos = 0;
  int value = 0;
  bool whole = ReadInteger(text, pos, value);
  while (whole && pos < text.size()) whole = IsBlank(text[pos++]);
  if (!whole) {
    message = "Please enter an integer.";
    return false;
  }
  if (value < kMinGpibAddress || value > kMaxGpibAddress) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "Please enter an integer between %d and %d.", kMinGpibAddress,
                  kMaxGpibAddress);
    message = buffer;
    return false;
  }
  address = value;
  message.clear();
  return true;
}

}  // namespace travo::sheet

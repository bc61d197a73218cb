#include "NorritWire.h"

#include <charconv>
#include <climits>
#include <cstdlib>

#include "RemoteProtocol.h"

namespace travo::norrit {

namespace {

constexpr std::string_view kPrefix = "TCP::";
constexpr std::string_view kSeparator = "::";

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A whole field as a decimal number: an optional '-' and at least one digit,
// nothing else.
template <class T>
bool WholeNumber(std::string_view text, T& value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

bool SplitName(std::string_view name, std::string& host, std::string& descriptor) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = name.substr(kPrefix.size());
  const std::size_t split = rest.find(kSeparator);
  if (split == std::string_view::npos) {
    host.assign(rest);
    descriptor.assign(kDefaultDescriptor);
  } else {
    host.assign(rest.substr(0, split));
    descriptor.assign(rest.substr(split + kSeparator.size()));
  }
  return true;
}

std::string HexEncode(const uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return text;
}

bool HexDecode(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  const std::size_t pairs = text.size() / 2;  // an odd last digit is dropped
  out.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    const int high = Digit(text[2 * i]);
    const int low = Digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

HeadState ParseReplyHead(std::string_view bytes, ReplyHead& head) {
  const std::size_t lineEnd = bytes.find('\n');
  if (lineEnd == std::string_view::npos) {
    // Only digits, a sign and a ',' can still become a head.
    if (bytes.size() >= remote::kMaxHeadLine) return HeadState::Bad;
    for (char c : bytes) {
      if (!((c >= '0' && c <= '9') || c == '-' || c == ',')) return HeadState::Bad;
    }
    return HeadState::NeedMore;
  }
  if (lineEnd >= remote::kMaxHeadLine) return HeadState::Bad;
  const std::string_view line = bytes.substr(0, lineEnd);
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return HeadState::Bad;
  int status = 0;
  unsigned long long length = 0;
  if (!WholeNumber(line.substr(0, comma), status)) return HeadState::Bad;
  const std::string_view lengthText = line.substr(comma + 1);
  if (lengthText.empty() || lengthText.front() == '-' || !WholeNumber(lengthText, length)) return HeadState::Bad;
  if (length > remote::kMaxMessageLength) return HeadState::Bad;
  head.status = status;
  head.length = static_cast<std::size_t>(length);
  head.headSize = lineEnd + 1;
  return HeadState::Complete;
}

bool ParseDatagramReply(std::string_view text, DatagramReply& reply) {
  const std::size_t first = text.find(',');
  if (first == std::string_view::npos) return false;
  const std::size_t second = text.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view headerText = text.substr(second + 1);
  headerText = headerText.substr(0, headerText.find(','));
  DatagramReply parsed;
  if (!WholeNumber(text.substr(0, first), parsed.result)) return false;
  if (!WholeNumber(text.substr(first + 1, second - first - 1), parsed.length)) return false;
  // Only the 8 header bytes are wanted; a longer field is checked as far.
  if (!HexDecode(headerText.substr(0, 16), parsed.header)) return false;
  reply = std::move(parsed);
  return true;
}

int LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int ReplyWaitMs(int timeoutMs) {
  const long long own = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
  const long long wait = own + own / 2 + 1000;
  return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

}  // namespace travo::norrit

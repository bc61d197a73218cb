#include "options/ServerListLogic.h"

#include <climits>

#include "Format.h"
#include "StringUtil.h"

namespace travo::options {
namespace {

std::string HostPart(const std::string& address, int port) {
  return port > 0 ? StrFormat("%s:%d", address.c_str(), port) : address;
}

// The pieces between the delimiters, empty pieces skipped (as the C
// library's tokeniser cuts).
std::vector<std::string_view> Tokens(std::string_view text, std::string_view delimiters) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(delimiters, start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) pieces.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return pieces;
}

std::string_view TrimQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Only the file name: the chooser looks the icon up in the program's own
// folder, and another machine must not steer that look-up elsewhere.
std::string_view BareFileName(std::string_view text) {
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

}  // namespace

uint32_t ServerStateIcon(int result) {
  if (result >= 0) return kIconServerTravo;
  switch (result) {
    case kServerNoResponse:
      return kIconServerNoResponse;
    case kServerPingOnly:
      return kIconServerPingOnly;
    case kServerRemoteDesktop:
      return kIconServerRemoteDesktop;
    default:
      return kIconServerUnchecked;
  }
}

std::string SingleCheckText(int result, int pingMs, int commandMs) {
  if (result == kServerPingOnly || result == kServerRemoteDesktop) return StrFormat("Pingtime: %d ms", pingMs);
  if (result >= 0) return StrFormat("Ping/Cmd:%dms/%dms", pingMs, commandMs);
  return {};
}

std::string RemotePageAddress(const std::string& address, int port) {
  return "http://" + HostPart(address, port) + "/KestrelonRL";
}

std::string RemoteConnectAddress(const std::string& address, int port) {
  return RemotePageAddress(address, port) + "?Server=" + address + "&AutoConnect=1&FS=1";
}

std::string MeasurementsFtpAddress(const std::string& address, int port) {
  return "ftp://" + HostPart(address, port) + "/Measurements/";
}

std::string ClientTarget(const std::string& address, int timeoutMs, const std::string& target) {
  return StrFormat("%s:%d:%s", address.c_str(), timeoutMs, target.c_str());
}

bool IsRemotePageAnswer(const std::string& status, const std::string& text) {
  return status == "YES" && EqualNoCase(text, "yes");
}

bool FtpServerAnswered(const std::string& status) {
  return status.find("YES") != std::string::npos || status.find("denied") != std::string::npos;
}

std::vector<RemoteApplicationLine> ParseApplicationList(std::string_view reply) {
  std::vector<RemoteApplicationLine> lines;
  for (std::string_view line : Tokens(reply, "\r\n")) {
    const std::vector<std::string_view> fields = Tokens(line, "|");
    if (fields.size() < 5) continue;
    RemoteApplicationLine entry;
    entry.name = std::string(fields[0]);
    entry.displayName = std::string(fields[1]);
    entry.description = std::string(TrimQuotes(fields[3]));
    entry.icon = std::string(BareFileName(fields[4]));
    lines.push_back(std::move(entry));
  }
  return lines;
}

int ReadDecimalAnswer(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

}  // namespace travo::options

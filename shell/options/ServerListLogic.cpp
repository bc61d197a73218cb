#include "options/ServerListLogic.h"

#include "FileUtils.h"
#include "Format.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"

namespace travo::options {
namespace {

std::string HostPart(const std::string& address, int port) {
  return port > 0 ? StrFormat("%s:%d", address.c_str(), port) : address;
}

std::string_view TrimQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// The chooser shows a description as markup with live links: another
// machine's text is shown as text, never as tags or entities.
std::string EscapeMarkup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else
      escaped += c;
  }
  return escaped;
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
  std::vector<std::string> rows;
  SplitString(std::string(reply), rows, "\r\n");
  for (const std::string& row : rows) {
    std::vector<std::string> fields;
    if (SplitString(row, fields, "|") < 5) continue;
    RemoteApplicationLine entry;
    entry.name = std::move(fields[0]);
    entry.displayName = std::move(fields[1]);
    entry.description = EscapeMarkup(TrimQuotes(fields[3]));
    // Only the file name: the chooser looks the icon up in the program's
    // own folder, and another machine must not steer that look-up elsewhere.
    entry.icon = GetFileNameOfPath(fields[4]);
    lines.push_back(std::move(entry));
  }
  return lines;
}

int ReadDecimalAnswer(std::string_view text) { return ParseLeadingInt(text); }

}  // namespace travo::options

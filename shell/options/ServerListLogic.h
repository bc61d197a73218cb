// The rules of the remote-server list that need no window: the state of a
// checked server and its icon, the texts after a single check, the web and
// FTP addresses a server is probed at, the TravoClient target texts, and the
// reading of another Travo's "Dir -a" reply and its number answers.
//
// Everything here reads text that comes from another machine; nothing here
// trusts it (fuzz target fuzz_server_list_reply).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace travo::options {

// ---- Check results. A result of 0 or more is the ping time of a server
// whose Travo command server answered.
enum ServerCheckResult : int {
  kServerUnchecked = -3,      // not yet checked, or being checked
  kServerNoResponse = -1,     // no ping reply
  kServerPingOnly = -2,       // ping reply, nothing else
  kServerRemoteDesktop = -4,  // the remote web page answered "yes"
};

// The icon resources of the states (":/icons/<n>"); a server element's tag
// holds one of them.
inline constexpr uint32_t kIconServerUnchecked = 471;
inline constexpr uint32_t kIconServerNoResponse = 472;
inline constexpr uint32_t kIconServerPingOnly = 473;
inline constexpr uint32_t kIconServerTravo = 474;
inline constexpr uint32_t kIconServerRemoteDesktop = 475;

// The icon of a check result; results below -4 are shown as not checked.
uint32_t ServerStateIcon(int result);

// The status text after a single check: "Pingtime: %d ms" for -2 and -4,
// "Ping/Cmd:%dms/%dms" for a Travo server, empty otherwise.
std::string SingleCheckText(int result, int pingMs, int commandMs);

// ---- Addresses. `port` 0 keeps the scheme's own port.

// "http://<address>[:port]/KestrelonRL": the remote web page.
std::string RemotePageAddress(const std::string& address, int port);
// The remote web page asked to connect at once:
// "...?Server=<address>&AutoConnect=1&FS=1".
std::string RemoteConnectAddress(const std::string& address, int port);
// "ftp://<address>[:port]/Measurements/".
std::string MeasurementsFtpAddress(const std::string& address, int port);
// The TravoClient target "<address>:<timeoutMs>:<target>".
std::string ClientTarget(const std::string& address, int timeoutMs, const std::string& target);

// True when a download ran to its end (status "YES") and its text is "yes"
// in any letter case.
bool IsRemotePageAnswer(const std::string& status, const std::string& text);
// True when the FTP probe's status holds "YES" or "denied" (exact case):
// an FTP server answered.
bool FtpServerAnswered(const std::string& status);

// ---- Another Travo's answers.

// One measurement application of a "Dir -a" line.
struct RemoteApplicationLine {
  std::string name;         // field 1: the target name
  std::string displayName;  // field 2
  // Field 4, double quotes trimmed at both ends, "&" and "<" written as
  // "&amp;" and "&lt;": the chooser shows it as markup.
  std::string description;
  std::string icon;  // field 5: a bare file name (folders cut off)
};

// Splits the reply into lines at CR and LF and each line into fields at
// "|", empty pieces skipped; lines of fewer than five fields are left out.
// The reply ends at its first NUL byte.
std::vector<RemoteApplicationLine> ParseApplicationList(std::string_view reply);

// The answer read as a decimal integer: leading white space, an optional
// sign, digits; 0 when there are none; cut to the int range.
int ReadDecimalAnswer(std::string_view text);

}  // namespace travo::options

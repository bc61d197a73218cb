// The update check: reads the version file "Download/TravoVersion.txt" on
// the update server, offers a newer installer, downloads it to the desktop
// and asks for it to be installed when the program closes.
//
// The server, user and password are settings of section "Options"
// ("UpdateServer", default none; "UpdateUser", "UpdatePassword"). The server
// is "host[:port]", optionally with "http://" or "https://" in front (http
// when none); the version file must name it somewhere, so that a proxy's or
// a login page is not taken for it. Without a server nothing is fetched: the
// automatic check stays silent, the manual one shows the connection error
// box.
//
// Version file: lines separated by CR LF, fields separated by ';':
//   rule ("<", "==" automatic; "R<", "R==" from the menu); the web version
//   (a decimal number: 3.10 is below 3.9); the installer's address without
//   its scheme (host and path, whose last component names the file on the
//   desktop, which must be a plain name); optionally the installer's SHA-256
//   in hexadecimal, which the download must match.
//
// GUI thread; boxes go through travo::AppCounters().AppMessageBox. What the
// check needs of the program (download, Ctrl key, desktop folder, the main
// window) comes through UpdateCheck::Host, so tests replace any of it.
#pragma once

#include <functional>
#include <string>

namespace travo {

inline constexpr const char* kVersionFilePath = "Download/TravoVersion.txt";
inline constexpr const char* kDefaultUpdateUser = "customer";
inline constexpr const char* kDefaultUpdatePassword = "quartz271";
inline constexpr const char* kNoUpdateServer = "No update server is set";
// What the manual check tells the user when no server is set.
inline constexpr const char* kNoUpdateServerMessage =
    "No update server is configured, so Travo cannot check for updates.\n\n"
    "Enter the server's address as \"UpdateServer\" in the section \"Options\" of the settings.";
inline constexpr const char* kChecksumMismatch = "The downloaded file does not match its checksum";

// What one reading of the version file found.
struct UpdateInfo {
  bool offered = false;
  std::string status = "YES";  // "YES", a download failure or "No update information found"
  std::string message;         // the offer, the up-to-date text, or empty
  std::string address;         // the installer's address (host and path)
  std::string fileName;        // its name on the desktop
  std::string sha256;          // field 4 as given; empty: none
};

// Judges the lines of a downloaded version file for one check. A text that
// does not contain `hostName` offers nothing and leaves `info` untouched.
// `installedVersion` is the program's version text ("3.4 (12)": 3.4).
// A later offering line replaces an earlier one. Never throws.
void ReadVersionFile(const std::string& text, bool automatic, bool ctrlDown, const std::string& installedVersion,
                     const std::string& hostName, UpdateInfo& info);

// True for a name that can stand alone in a folder: not empty, not "." or
// "..", no '/', '\\' or control character.
bool IsPlainFileName(const std::string& name);

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(const std::string& bytes);

class UpdateCheck {
 public:
  struct Host {
    // DownloadFile (data/net/WebDownload.h) by default.
    std::function<std::string(const std::string& address, std::string& data, int queryLength, int timeoutMs)> download;
    // The Ctrl key at this moment; by default never held.
    std::function<bool()> isCtrlDown;
    // The program's version text; GetVersionNumberText() by default.
    std::function<std::string()> installedVersion;
    // The desktop folder with its trailing '/'; GetDesktopFolder() by default.
    std::function<std::string()> desktopFolder;
    // The main window: whether there is one, and closing it (posted, as a
    // user's close). Without them ScheduleInstallOnExit does nothing.
    std::function<bool()> hasMainWindow;
    std::function<void()> closeMainWindow;
    // Stores the install-on-exit request (CTrevanorApp::SetInstallOnExit).
    std::function<void(const std::string& folder, const std::string& file)> setInstallOnExit;
  };
  // Connect time-out of the downloads.
  static constexpr int kTimeoutMs = 10000;

  UpdateCheck();
  explicit UpdateCheck(Host host);

  // Offers a newer version; 1 when one was offered. `automatic`: the
  // start-up form, silent unless there is an offer.
  int CheckForUpdates(bool automatic);
  // Downloads and reads the version file; 1 when a line offers an update.
  int ReadUpdateInfo(bool automatic, UpdateInfo& info);
  // Fetches the installer with the credentials and stores it on the desktop
  // as `fileName`; 1 when stored. A given SHA-256 must match, else nothing
  // is stored and `status` says so.
  int DownloadUpdate(const std::string& address, const std::string& fileName, std::string& status,
                     const std::string& expectedSha256 = "");
  // Stores the install request and closes the main window; nothing without
  // a main window.
  void ScheduleInstallOnExit(const std::string& folder, const std::string& fileName);

  // The server's host (and port) as the version file must name it, and the
  // scheme ("http://" unless the setting names "https://").
  static std::string ServerHost();
  static std::string ServerScheme();

  Host& GetHost() { return m_host; }

 private:
  Host m_host;
};

}  // namespace travo

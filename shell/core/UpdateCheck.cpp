#include "UpdateCheck.h"

#include <openssl/evp.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "AtomicFile.h"
#include "FileUtils.h"
#include "Format.h"
#include "PromptHost.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VersionInfo.h"
#include "WebDownload.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace travo {

namespace {

constexpr const char* kOfferText =
    "A newer software is available.\n\nInstalled version: %s\nNew version:%s\n\nDownload now ?";
constexpr const char* kUpToDateText = "The Trevanor is up to date.\n\nInstalled version: %s\nWeb version:%s";
constexpr const char* kNoInformation = "No update information found";

double VersionNumber(const std::string& text) { return ParseLeadingNumber(text).value_or(0.0); }

std::string SettingsServer() { return AppSettings().GetSettingString("Options", "UpdateServer", ""); }

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += StrFormat("%02x", digest[i]);
  return hex;
}

void ReadVersionFile(const std::string& text, bool automatic, bool ctrlDown, const std::string& installedVersion,
                     const std::string& hostName, UpdateInfo& info) {
  if (hostName.empty() || text.find(hostName) == std::string::npos) return;
  std::vector<std::string> lines;
  SplitString(text, lines, "\r\n");
  const double installed = VersionNumber(installedVersion);
  std::string lastWebVersion;
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    SplitString(line, fields, ";");
    lastWebVersion = fields.size() >= 2 ? fields[1] : std::string();
    if (fields.size() < 3) {
      info.status = kNoInformation;
      continue;
    }
    const std::string& rule = fields[0];
    const double web = VersionNumber(fields[1]);
    bool offers = (automatic && rule == "<" && installed < web) || (automatic && rule == "==" && installed == web) ||
                  (!automatic && rule == "R<" && installed < web) ||
                  (!automatic && rule == "R==" && installed == web) ||
                  (!automatic && ctrlDown && (rule == "R<" || rule == "R=="));
    // The installer lands on the desktop under this name: a name that could
    // reach another folder offers nothing.
    const std::string fileName = GetFileNameOfPath(fields[2]);
    if (offers && !IsPlainFileName(fileName)) {
      AppLog().LogWarning("Update line ignored, no plain file name: " + fields[2], __FILE__, __LINE__);
      offers = false;
    }
    if (!offers) continue;
    info.offered = true;
    info.address = fields[2];
    info.fileName = fileName;
    info.sha256 = fields.size() >= 4 ? fields[3] : std::string();
    info.message = StrFormat(kOfferText, installedVersion.c_str(), fields[1].c_str());
  }
  if (!info.offered) info.message = StrFormat(kUpToDateText, installedVersion.c_str(), lastWebVersion.c_str());
}

UpdateCheck::UpdateCheck() : UpdateCheck(Host{}) {}

UpdateCheck::UpdateCheck(Host host) : m_host(std::move(host)) {
  if (!m_host.download) m_host.download = &::DownloadFile;
  if (!m_host.isCtrlDown) m_host.isCtrlDown = [] { return false; };
  if (!m_host.installedVersion) m_host.installedVersion = &GetVersionNumberText;
  if (!m_host.desktopFolder) m_host.desktopFolder = &::GetDesktopFolder;
}

std::string UpdateCheck::ServerScheme() {
  return StartsWithNoCase(SettingsServer(), "https://") ? "https://" : "http://";
}

std::string UpdateCheck::ServerHost() {
  std::string server = SettingsServer();
  for (const char* scheme : {"http://", "https://"})
    if (StartsWithNoCase(server, scheme)) server.erase(0, std::string(scheme).size());
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

int UpdateCheck::ReadUpdateInfo(bool automatic, UpdateInfo& info) {
  info = UpdateInfo{};
  const std::string host = ServerHost();
  if (host.empty()) {
    info.status = kNoUpdateServer;
    return 0;
  }
  std::string text;
  info.status = m_host.download(ServerScheme() + host + "/" + kVersionFilePath, text, 1, kTimeoutMs);
  if (info.status != kDownloadOk) return 0;
  ReadVersionFile(text, automatic, !automatic && m_host.isCtrlDown(), m_host.installedVersion(), host, info);
  return info.offered ? 1 : 0;
}

int UpdateCheck::DownloadUpdate(const std::string& address, const std::string& fileName, std::string& status,
                                const std::string& expectedSha256) {
  if (!IsPlainFileName(fileName)) {
    status = kDownloadFailed;
    return 0;
  }
  IAppSettings& settings = AppSettings();
  const std::string user = settings.GetSettingString("Options", "UpdateUser", kDefaultUpdateUser);
  const std::string password = settings.GetSettingString("Options", "UpdatePassword", kDefaultUpdatePassword);
  const std::string url = ServerScheme() + PercentEncode(user) + ":" + PercentEncode(password) + "@" + address;
  std::string bytes;
  status = m_host.download(url, bytes, 1, kTimeoutMs);
  if (status != kDownloadOk) return 0;
  if (!expectedSha256.empty() && !EqualNoCase(Sha256Hex(bytes), expectedSha256)) {
    AppLog().LogWarning("Update refused, checksum mismatch: " + fileName, __FILE__, __LINE__);
    status = kChecksumMismatch;
    return 0;
  }
  const std::string folder = m_host.desktopFolder();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  std::string why;
  if (folder.empty() || !WriteFileAtomically(folder + fileName, bytes, &why)) {
    AppLog().LogWarning("Update not stored: " + folder + fileName + " " + why, __FILE__, __LINE__);
    status = kDownloadFailed;
    return 0;
  }
  return 1;
}

void UpdateCheck::ScheduleInstallOnExit(const std::string& folder, const std::string& fileName) {
  if (!m_host.hasMainWindow || !m_host.hasMainWindow()) return;
  if (m_host.setInstallOnExit) m_host.setInstallOnExit(folder, fileName);
  if (m_host.closeMainWindow) m_host.closeMainWindow();
}

int UpdateCheck::CheckForUpdates(bool automatic) {
  IAppCounters& boxes = AppCounters();
  // Without a server there is no connection to announce or to fail: the
  // user who asked learns what to set; the automatic check stays silent.
  if (ServerHost().empty()) {
    if (!automatic) boxes.AppMessageBox(kNoUpdateServerMessage, MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  if (!automatic && boxes.AppMessageBox("Trevanor will establish an internet connection to check for updates.",
                                        MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return 0;
  UpdateInfo info;
  ReadUpdateInfo(automatic, info);
  if (info.offered && boxes.AppMessageBox(info.message, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    std::string status;
    if (!DownloadUpdate(info.address, info.fileName, status, info.sha256)) {
      // A refused installer says why; any other failure is reported as the
      // interrupted download it usually is.
      info.status = status == kChecksumMismatch ? status : kDownloadInterrupted;
    } else if (boxes.AppMessageBox("File saved on your desktop. Do you want to install the new software ?\r\r"
                                   "NOTE: You will need administrator privileges.",
                                   MB_YESNO | MB_ICONQUESTION) == IDYES) {
      ScheduleInstallOnExit(m_host.desktopFolder(), info.fileName);
    }
  }
  if (!automatic && !info.offered && !info.message.empty())
    boxes.AppMessageBox(info.message, MB_OK | MB_ICONINFORMATION);
  if (!automatic && info.status != kDownloadOk)
    boxes.AppMessageBox("An error occurred while connecting to " + ServerHost() + ":\n\n" + info.status,
                        MB_OK | MB_ICONERROR);
  return info.offered ? 1 : 0;
}

}  // namespace travo

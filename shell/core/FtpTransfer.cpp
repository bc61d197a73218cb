#include "FtpTransfer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Clock.h"
#include "Format.h"
#include "WebDownload.h"

namespace travo {

namespace {

constexpr size_t kBlock = 1024;

// The error number, with the library's own words (which carry the server's
// last answer where there was one) after it.
std::string ErrorDetail(int code, const char* words) {
  std::string detail = std::to_string(code);
  if (words && *words) detail += StrFormat(" (%s)", words);
  return detail;
}

// "ftp://host:port/path", each path segment percent-encoded; IPv6
// literals in brackets. No credentials: those go in options of their own.
std::string FtpAddress(const FtpTransferSettings& s) {
  std::string host = s.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string path;
  size_t start = 0;
  const std::string& remote = s.remoteFile;
  while (start <= remote.size()) {
    size_t slash = remote.find('/', start);
    if (slash == std::string::npos) slash = remote.size();
    if (start > 0) path += '/';
    path += PercentEncode(remote.substr(start, slash - start));
    start = slash + 1;
  }
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return StrFormat("ftp://%s:%d%s", host.c_str(), s.port, path.c_str());
}

// What the callbacks of one transfer share.
struct Transfer {
  const FtpTransferSettings& settings;
  FtpLocalFile& local;
  IFtpTransferView& view;
  const std::atomic<bool>& cancel;
  bool controlReported = false;
  bool connected = false;
  uint64_t done = 0;
  FtpProgressMeter* meter = nullptr;
  int localErrno = 0;  // a failed local write
};

curl_socket_t OpenSocket(void* data, curlsocktype purpose, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(data);
  // The first socket is the control connection; the data connections that
  // follow are not news to the user.
  if (purpose == CURLSOCKTYPE_IPCXN && !t.controlReported) {
    t.controlReported = true;
    char text[INET6_ADDRSTRLEN] = "";
    if (address->family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, text, sizeof text);
    else if (address->family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_addr, text, sizeof text);
    t.view.SetStatus(StrFormat("Resolved name to %s", text));
    t.view.SetStatus(StrFormat("Connecting to %s", text));
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int PreRequest(void* data, char* primaryIp, char*, int, int) {
  auto& t = *static_cast<Transfer*>(data);
  if (!t.connected) {
    t.connected = true;
    t.view.SetStatus(StrFormat("Connected to %s", primaryIp ? primaryIp : t.settings.host.c_str()));
  }
  return CURL_PREREQFUNC_OK;
}

// Also called about once a second while nothing moves, so Cancel is seen.
int Progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(data)->cancel.load() ? 1 : 0;
}

size_t ReadBlock(char* buffer, size_t size, size_t count, void* data) {
  auto& t = *static_cast<Transfer*>(data);
  if (t.cancel.load()) return CURL_READFUNC_ABORT;
  const size_t wanted = std::min(size * count, kBlock);
  size_t n = 0;
  {
    std::lock_guard lock(t.local.lock);
    if (t.local.file) n = std::fread(buffer, 1, wanted, t.local.file);
  }
  t.done += n;
  if (t.meter) t.meter->Update(t.done, Clock().GetTickCount64());
  return n;
}

size_t WriteBlock(char* buffer, size_t size, size_t count, void* data) {
  auto& t = *static_cast<Transfer*>(data);
  if (t.cancel.load()) return 0;
  const size_t n = size * count;
  size_t written = 0;
  {
    std::lock_guard lock(t.local.lock);
    if (t.local.file) written = std::fwrite(buffer, 1, n, t.local.file);
    if (written != n) t.localErrno = errno ? errno : EIO;
  }
  t.done += written;
  if (t.meter) t.meter->Update(t.done, Clock().GetTickCount64());
  return written;
}

// The server refused the remote file itself (no such file, no right to
// store or read it).
bool IsOpenFailure(CURLcode code) {
  return code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_UPLOAD_FAILED || code == CURLE_REMOTE_FILE_NOT_FOUND ||
         code == CURLE_FTP_COULDNT_RETR_FILE || code == CURLE_FTP_COULDNT_USE_REST;
}

void CloseLocal(FtpLocalFile& local, const FtpTransferSettings& s, bool remove) {
  std::lock_guard lock(local.lock);
  if (local.file) std::fclose(local.file);
  local.file = nullptr;
  if (remove && s.download) ::unlink(s.localFile.c_str());
}

}  // namespace

std::string FormatTransferSize(uint64_t bytes) {
  if (bytes < 1024) return StrFormat("%llu Bytes", static_cast<unsigned long long>(bytes));
  if (bytes < 1048576) return StrFormat("%0.1f KB", static_cast<double>(bytes) / 1024.0);
  return StrFormat("%0.2f MB", static_cast<double>(bytes) / 1048576.0);
}

std::string FormatTransferRate(double kbPerSecond) {
  if (kbPerSecond < 1) return StrFormat("%0.0f Bytes/Sec", kbPerSecond * 1024);
  if (kbPerSecond < 10) return StrFormat("%0.2f KB/Sec", kbPerSecond);
  return StrFormat("%0.0f KB/Sec", kbPerSecond);
}

std::string FormatTimeLeft(uint64_t seconds) {
  const auto value = static_cast<unsigned long long>(seconds);
  if (seconds < 60) return StrFormat("%llu sec", value);
  if (seconds % 60 == 0) return StrFormat("%llu min", value / 60);
  return StrFormat("%llu min %llu sec", value / 60, value % 60);
}

uint64_t EstimateSecondsLeft(uint64_t elapsedMs, uint64_t done, uint64_t total) {
  if (done == 0 || done >= total) return 0;
  const double msPerByte = static_cast<double>(elapsedMs) / static_cast<double>(done);
  return static_cast<uint64_t>(msPerByte * static_cast<double>(total - done) / 1000.0);
}

FtpProgressMeter::FtpProgressMeter(IFtpTransferView& view, std::string remoteFile, uint64_t total, uint64_t startMs)
    : m_view(view), m_remoteFile(std::move(remoteFile)), m_total(total), m_startMs(startMs), m_lastMs(startMs) {}

void FtpProgressMeter::Update(uint64_t done, uint64_t nowMs) {
  if (m_total > 0) {
    const int percent = static_cast<int>(std::min<uint64_t>(done, m_total) * 100 / m_total);
    if (percent != m_lastPercent) {
      m_lastPercent = percent;
      m_view.SetProgress(static_cast<uint32_t>(done / 1024),
                         StrFormat("%d%% of %s Completed", percent, m_remoteFile.c_str()));
    }
  }
  if (nowMs < m_lastMs + 1000) return;
  const double rate = static_cast<double>(done - m_lastDone) / static_cast<double>(nowMs - m_lastMs);
  m_view.SetRate(FormatTransferRate(rate));
  if (m_total > 0 && done > 0) {
    const std::string copied =
        StrFormat("%s of %s", FormatTransferSize(done).c_str(), FormatTransferSize(m_total).c_str());
    const uint64_t left = EstimateSecondsLeft(nowMs - m_startMs, done, m_total);
    m_view.SetTimeLeft(StrFormat("%s (%s copied)", FormatTimeLeft(left).c_str(), copied.c_str()));
  }
  m_lastMs = nowMs;
  m_lastDone = done;
}

FtpTransferResult RunFtpTransfer(const FtpTransferSettings& s, FtpLocalFile& local, IFtpTransferView& view,
                                 const std::atomic<bool>& cancel) {
  FtpTransferResult result;
  auto fail = [&](const std::string& text) {
    result.error = text;
    CloseLocal(local, s, true);
    return result;
  };
  auto cancelled = [&] {
    result.cancelled = true;
    CloseLocal(local, s, true);
    return result;
  };

  InitialiseCurl();
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return fail("An error occurred while attempting to transfer the file, Error:0");
  CURL* curl = handle.get();
  Transfer t{s, local, view, cancel};
  char words[CURL_ERROR_SIZE] = "";
  const std::string address = FtpAddress(s);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, words);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  if (!s.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, s.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
  const long stallSeconds = std::max(1L, static_cast<long>(s.stallTimeoutMs / 1000));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, s.binary ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, PreRequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  if (cancel.load()) return cancelled();
  view.SetStatus(StrFormat("Resolving name: %s", s.host.c_str()));

  // Connect and look the remote file up: the size for a download, whether
  // it is there for an upload.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  const CURLcode lookup = curl_easy_perform(curl);
  if (cancel.load()) return cancelled();
  if (!t.connected && lookup != CURLE_OK)
    return fail(StrFormat("An error occurred connecting to the server, Error:%s", ErrorDetail(lookup, words).c_str()));
  view.SetStatus("Getting file information");
  curl_off_t remoteSize = -1;
  if (lookup == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &remoteSize);
  uint64_t total = 0;
  if (s.download) {
    total = remoteSize > 0 ? static_cast<uint64_t>(remoteSize) : 0;
  } else {
    struct stat info {};
    {
      std::lock_guard lock(local.lock);
      if (local.file && ::fstat(::fileno(local.file), &info) == 0) total = static_cast<uint64_t>(info.st_size);
    }
    if (lookup == CURLE_OK && !view.AskReplaceRemote(s.remoteFile)) return cancelled();
  }
  view.SetProgressRange(static_cast<uint32_t>((total + 512) / 1024));
  if (cancel.load()) return cancelled();

  words[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  if (s.download) {
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kBlock));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  } else {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBlock);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(total));
  }
  view.SetStatus(s.download ? "Retrieving the file" : "Uploading the file");
  FtpProgressMeter meter(view, s.remoteFile, total, Clock().GetTickCount64());
  t.meter = &meter;
  const CURLcode moved = curl_easy_perform(curl);
  t.meter = nullptr;
  if (cancel.load()) return cancelled();
  if (moved != CURLE_OK) {
    if (!t.connected)
      return fail(StrFormat("An error occurred connecting to the server, Error:%s", ErrorDetail(moved, words).c_str()));
    if (t.done == 0 && IsOpenFailure(moved))
      return fail(StrFormat("An error occurred while attempting to open the specified remote file, Error:%s",
                            ErrorDetail(moved, words).c_str()));
    if (t.localErrno != 0)
      return fail(StrFormat("An error occurred while downloading the file, Error:%d (%s)", t.localErrno,
                            std::strerror(t.localErrno)));
    return fail(StrFormat(s.download ? "An error occurred while downloading the file, Error:%s"
                                     : "An error occurred while uploading the file, Error:%s",
                          ErrorDetail(moved, words).c_str()));
  }
  // A download's last bytes must reach the disk before it counts as done.
  bool flushed = true;
  {
    std::lock_guard lock(local.lock);
    if (local.file) flushed = std::fclose(local.file) == 0;
    local.file = nullptr;
  }
  if (!flushed && s.download) return fail(StrFormat("An error occurred while downloading the file, Error:%d", errno));
  result.ok = true;
  return result;
}

}  // namespace travo

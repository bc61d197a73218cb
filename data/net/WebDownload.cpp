#include "WebDownload.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Clock.h"
#include "Format.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "services/AppLog.h"

namespace {

// The status text of an error is kept to this length, like the error
// object's text buffer it stands for.
constexpr std::size_t kMaxStatusLength = 254;
// A transfer that delivers less than 1 byte/s for this long is given up, so
// a stalled server cannot hold the program for ever.
constexpr long kStallSeconds = 60;
constexpr const char* kProtocols = "http,https,ftp";
constexpr long long kMaxReserve = 16ll * 1024 * 1024;

struct Transfer {
  CURL* curl = nullptr;
  std::string* data = nullptr;
  travo::IProgressWindow* progress = nullptr;
  bool queryLength = false;
  bool headChecked = false;
  long httpStatus = 0;  // an answer of 400 or above
  bool cancelled = false;
  bool tooLarge = false;
  long long contentLength = -1;
  std::size_t received = 0;
  std::size_t lastLength = 0;
  uint32_t lastTick = 0;
  // Bytes that arrived but do not yet fill a piece.
  std::string pending;
};

bool IsHttp(CURL* curl) {
  char* scheme = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme) return false;
  const std::string lower = travo::ToLowerAscii(scheme);
  return lower == "http" || lower == "https";
}

// The answer's head has arrived: an HTTP error status ends the transfer, and
// with the length flag the content length is noted.
bool CheckHead(Transfer& t) {
  t.headChecked = true;
  if (IsHttp(t.curl)) {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400) {
      t.httpStatus = code;
      return false;
    }
  }
  if (t.queryLength) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) t.contentLength = length;
    // The length comes from the server: it reserves a modest amount at most;
    // the string grows past that as the bytes really arrive.
    if (t.contentLength > 0)
      t.data->reserve(t.data->size() + static_cast<std::size_t>(std::min<long long>(t.contentLength, kMaxReserve)));
  }
  return true;
}

// One read of up to a piece: the progress text when its interval has
// passed, the bytes appended, then the window's Cancel. False after Cancel.
bool TakePiece(Transfer& t, const char* bytes, std::size_t size) {
  const uint32_t now = travo::Clock().GetTickCount();
  if (now - t.lastTick > travo::kDownloadProgressIntervalMs) {
    const double rate = static_cast<double>(t.received - t.lastLength) / 1000.0;
    const int done = static_cast<int>(t.received / 1000);
    if (t.contentLength > 0) {
      t.progress->SetText(travo::StrFormat("Downloaded %dk of %dk (%.2fkByte/s)", done,
                                           static_cast<int>(t.contentLength / 1000), rate));
      t.progress->SetPercentDouble(static_cast<double>(t.received) / static_cast<double>(t.contentLength) * 100.0);
    } else {
      t.progress->SetText(travo::StrFormat("Downloaded %dk(%.2fkByte/s)", done, rate));
      t.progress->SetPercent(0);
    }
    t.lastLength = t.received;
    t.lastTick = now;
  }
  t.data->append(bytes, size);
  t.received += size;
  if (t.progress->IsCancelled()) {
    t.cancelled = true;
    return false;
  }
  return true;
}

// The library hands over bytes as they come; they are taken in whole pieces
// (the rest waits for more or for the end), so the reads do not depend on
// how the network cut the stream.
std::size_t OnData(char* bytes, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::size_t total = size * count;
  if (!t.headChecked && !CheckHead(t)) return 0;
  if (t.received + t.pending.size() + total > travo::kDownloadLimit) {
    t.tooLarge = true;
    return 0;
  }
  t.pending.append(bytes, total);
  std::size_t offset = 0;
  while (t.pending.size() - offset >= travo::kDownloadPiece) {
    if (!TakePiece(t, t.pending.data() + offset, travo::kDownloadPiece)) return 0;
    offset += travo::kDownloadPiece;
  }
  t.pending.erase(0, offset);
  return total;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

namespace travo {

void InitialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string AddressWithoutCredentials(const std::string& address) {
  const std::size_t scheme = address.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const std::size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return address;
  return address.substr(0, start) + address.substr(at + 1);
}

std::string PercentEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += StrFormat("%%%02X", c);
  }
  return out;
}

}  // namespace travo

std::string DownloadFile(const std::string& address, std::string& data, int queryLength, int timeoutMs) {
  return DownloadFileWithin(address, data, queryLength, timeoutMs, -1);
}

std::string DownloadFileWithin(const std::string& address, std::string& data, int queryLength, int timeoutMs,
                               int transferTimeoutMs) {
  travo::InitialiseCurl();
  const std::string shown = travo::AddressWithoutCredentials(address);
  travo::AppLog().LogGeneric("Download " + shown);

  std::string status = kDownloadOk;
  std::string failure;  // the error text, empty while none
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    failure = curl_easy_strerror(CURLE_FAILED_INIT);
  } else {
    Transfer transfer;
    transfer.curl = curl.get();
    transfer.data = &data;
    transfer.queryLength = queryLength != 0;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    // Always from the server, never from a cache on the way.
    for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"})
      headers.reset(curl_slist_append(headers.release(), header));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (timeoutMs >= 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    if (transferTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transferTimeoutMs));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    std::unique_ptr<travo::IProgressWindow> progress = travo::PromptHost().OpenProgress("Downloading " + shown);
    transfer.progress = progress.get();
    transfer.lastTick = travo::Clock().GetTickCount();
    const CURLcode result = curl_easy_perform(c);
    // An answer without a body never reached the data callback.
    if (result == CURLE_OK && !transfer.headChecked) CheckHead(transfer);
    if (result == CURLE_OK && transfer.httpStatus == 0 && !transfer.pending.empty())
      TakePiece(transfer, transfer.pending.data(), transfer.pending.size());
    progress->Close();

    if (transfer.cancelled)
      status = kDownloadInterrupted;
    else if (transfer.httpStatus != 0)
      failure = travo::StrFormat("HTTP status %ld", transfer.httpStatus);
    else if (transfer.tooLarge)
      failure = "Download too large";
    else if (result != CURLE_OK)
      failure = curl_easy_strerror(result);
  }

  if (!failure.empty() || status != kDownloadOk) {
    if (status == kDownloadOk) {
      status = failure.substr(0, kMaxStatusLength);
      if (queryLength) {
        // A second attempt without the length flag tells a wrong password
        // from a missing file.
        DownloadFileWithin(address, status, 0, timeoutMs, transferTimeoutMs);
        if (status.find("401") != std::string::npos)
          status = kDownloadWrongPassword;
        else if (status.find("404") != std::string::npos)
          status = kDownloadFileNotFound;
        else
          status.clear();
      }
      if (status.empty()) status = kDownloadFailed;
    }
    travo::AppLog().LogGeneric("Download of " + shown + " ended: " + status);
  }
  return status;
}

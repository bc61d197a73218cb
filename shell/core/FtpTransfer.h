// One file moved to or from an FTP server in blocks of 1024 bytes, on
// libcurl, with the texts of the transfer window: status lines, the title's
// percentage, the rate, the time left and the sizes.
//
// RunFtpTransfer runs on the caller's thread (the transfer window runs it on
// its worker) and reports through IFtpTransferView. It is bounded: the
// connection has a connect time-out, a transfer that moves nothing for the
// stall time-out ends with an error, and the cancel flag is looked at before
// every step, between blocks and at least once a second while the peer is
// silent. Passwords never reach the log or any text.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace travo {

struct FtpTransferSettings {
  std::string host;
  int port = 21;
  std::string user;  // empty: anonymous
  std::string password;
  std::string localFile;
  std::string remoteFile;  // path on the server, "/" separators
  bool download = true;    // false: upload
  bool binary = true;      // false: ASCII transfer
  unsigned connectTimeoutMs = 15000;
  unsigned stallTimeoutMs = 30000;
};

// What the transfer shows. Called on the transferring thread; the window
// moves each call onto the GUI thread.
class IFtpTransferView {
 public:
  virtual ~IFtpTransferView() = default;
  // The status line ("Connecting to %1", "Uploading the file", ...).
  virtual void SetStatus(const std::string& text) = 0;
  // The progress bar's range in KB, once the size is known.
  virtual void SetProgressRange(uint32_t kilobytes) = 0;
  // A whole percentage changed: the bar at `kilobytes`, the title text
  // ("%1% of %2 Completed").
  virtual void SetProgress(uint32_t kilobytes, const std::string& title) = 0;
  // "Transfer rate:" text, at most once a second.
  virtual void SetRate(const std::string& text) = 0;
  // "Estimated time left:" text ("%1 (%2 copied)").
  virtual void SetTimeLeft(const std::string& text) = 0;
  // "The file '%1' already exists on the server.\nDo you want to replace
  // it?": true to replace. Answered before the transfer goes on; false
  // also when the question can no longer be asked (window gone, cancelled).
  virtual bool AskReplaceRemote(const std::string& remoteFile) = 0;
};

// The local file of a transfer, shared between the window (which opens it
// before the transfer and closes it on the way out) and the transfer (which
// reads or writes it), each under the lock.
struct FtpLocalFile {
  std::mutex lock;
  std::FILE* file = nullptr;
};

struct FtpTransferResult {
  bool ok = false;         // the whole file moved
  bool cancelled = false;  // stopped by the cancel flag or a "no" to the question
  std::string error;       // the error text; empty when none
};

// Runs the transfer. The local file must be open (read for an upload,
// written for a download); it is closed here on every way out, and a
// cancelled or failed download removes it.
FtpTransferResult RunFtpTransfer(const FtpTransferSettings& settings, FtpLocalFile& local, IFtpTransferView& view,
                                 const std::atomic<bool>& cancel);

// The window texts of a transfer.
// "%1 Bytes" below 1024 bytes, "%1 KB" ("%0.1f") below 1,048,576, else
// "%1 MB" ("%0.2f").
std::string FormatTransferSize(uint64_t bytes);
// `kbPerSecond` = bytes per millisecond: below 1 "%0.0f" of it times 1024
// with "%1 Bytes/Sec"; below 10 "%0.2f" with "%1 KB/Sec"; else "%0.0f"
// with "%1 KB/Sec".
std::string FormatTransferRate(double kbPerSecond);
// "%1 sec" below a minute, else "%1 min" or "%1 min %2 sec".
std::string FormatTimeLeft(uint64_t seconds);
// Seconds left: (elapsed ms / bytes done) x bytes left / 1000; 0 with
// nothing done yet.
uint64_t EstimateSecondsLeft(uint64_t elapsedMs, uint64_t done, uint64_t total);

// Pacing of the progress texts: the bar and title when the whole
// percentage changes, the rate at most once a second, the time left with
// each rate. Plain arithmetic on times the caller gives, so tests drive it
// with any clock.
class FtpProgressMeter {
 public:
  FtpProgressMeter(IFtpTransferView& view, std::string remoteFile, uint64_t total, uint64_t startMs);
  // After each block: `done` bytes moved in total at `nowMs`.
  void Update(uint64_t done, uint64_t nowMs);

 private:
  IFtpTransferView& m_view;
  std::string m_remoteFile;
  uint64_t m_total;
  uint64_t m_startMs;
  uint64_t m_lastMs;
  uint64_t m_lastDone = 0;
  int m_lastPercent = -1;
};

}  // namespace travo

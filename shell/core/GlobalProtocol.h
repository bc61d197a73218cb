// The application log "travo.log": one line per event, each prepared whole,
// written in one call and flushed at once, so the file is complete up to the
// last line when the program dies. Every subsystem of Travo writes here,
// from the GUI thread and from worker threads alike.
//
// A line that repeats one of the last kRecentLines different lines (time
// stamp aside) is counted, not written: a measurement loop that says the same
// thing many times a second would otherwise fill the log. Every line reaches
// the file once; its count follows as the same line with " (N times)"
// (N repeats since it was last written) when it drops out of the recent
// lines, at least every kRepeatSummaryMs while it goes on, and before the
// log is closed, trimmed or copied. Like every line, the count line is
// stamped when it is written, so that the file stays in time order; its
// text says when the last repeat it counts came: " (N times, last at
// hh:mm:ss:mmm)".
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

// The log file's path, for the crash handler, which must not allocate.
extern char g_LogFilePathForCrash[4096];

class CGlobalProtocol {
 public:
  CGlobalProtocol() = default;
  ~CGlobalProtocol();
  CGlobalProtocol(const CGlobalProtocol&) = delete;
  CGlobalProtocol& operator=(const CGlobalProtocol&) = delete;

  // Opens "travo.log" in the user's state folder (cutting it to its last
  // 5,000,000 bytes first) and writes the start banner. Always 0: a log that
  // cannot be opened stays closed and every entry point stays silent.
  int Open();
  // Writes the stop banner and closes the file.
  void Close();
  // For the crash handler, before it appends its report, and for a stop
  // signal's end that cuts the exit (SignalCloser): writes the stop
  // banner straight to the file's descriptor and takes no further entry.
  // Async-signal-safe: no lock, no allocation, no stdio; the stream itself is
  // left alone (another thread may hold it). Once only; nothing when the log
  // is not open.
  void CloseForCrash();
  bool IsOpen() const;
  std::string GetPath() const;

  void LogStatusMessage(const char* text);
  void LogGeneric(const char* text);
  void LogSourceCodeMark(const char* file, int line);
  void LogWarning(const char* text, const char* file, int line);
  void LogInfo(const char* text, const char* file, int line);
  void LogInfoCustomer(const char* text, const char* file, int line);
  void LogPolarimeter(const char* text, const char* file, int line);
  void LogVelkDevice(const char* text, const char* file, int line);
  void LogApplication(const char* text, const char* file, int line);
  void LogTLS(const char* text, const char* file, int line);
  void LogCategory(const char* category, const char* text, const char* file, int line);
  void LogScripting(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One traced instrument variable; `value` is its raw 32 bits.
  void LogVelkDeviceValue(const char* prefix, int typeCode, uint32_t value, const char* file, int line);
  void LogSent(const char* name, const char* text, int byteCount, int status);
  void LogReceived(const char* name, const char* text, int byteCount, int status);

  // Cuts the file to its last 5,000,000 bytes when forced or when it has grown
  // beyond 10,000,000 bytes. True when cut or no cut was needed.
  bool TrimLogFile(bool forced);
  // Copies the log; an empty destination means "travo.log" on the desktop.
  // The log is open afterwards in any case. Nonzero on success.
  int CopyLogFile(const std::string& destination);
  // Sending the log to support (LogSend.h): a zip of a copy of the log
  // handed to the desktop's mail program, or uploaded by FTP with the
  // user's name, e-mail and comment. The log stays open.
  void MailLogFile();
  void UploadLogFile();

  // The "Log Scripting" command inverts this flag.
  bool GetScripting() const;
  void SetScripting(bool on);

  // The source of the lines' time stamps: the system's wall clock unless a
  // test installs another (null restores it). Called under the log's lock
  // and by CloseForCrash, so it must be async-signal-safe.
  using WallClock = timespec (*)();
  void SetWallClock(WallClock clock);

  static constexpr int64_t kTrimThreshold = 10'000'000;
  static constexpr int64_t kTrimKeep = 5'000'000;
  static constexpr size_t kRecentLines = 16;
  static constexpr uint32_t kRepeatSummaryMs = 60'000;

 private:
  // "hh:mm:ss:mmm" of one reading of the wall clock.
  std::string TimeStamp() const;
  void WriteLine(const std::string& line);  // lock held
  // Writes the counts of the recent lines that were repeated (lock held).
  void FlushRepeats();
  struct RecentLine;
  // `stamp`: the time the count is written (lock held).
  void WriteRepeatCount(const RecentLine& recent, const std::string& stamp);
  void WriteCategoryLine(bool enabled, const char* word, const char* text, const char* file, int line);
  void ReopenForAppend();  // lock held
  void CloseFile();        // lock held

  // One lock around the stream: trims and copies close and reopen it while
  // other threads may be writing.
  mutable std::recursive_mutex m_mutex;
  FILE* m_file = nullptr;
  // The stream's descriptor for CloseForCrash (-1 while closed), the local
  // time offset taken at Open, and the crash's end of the log.
  std::atomic<int> m_crashDescriptor{-1};
  long m_utcOffset = 0;
  std::atomic<bool> m_closedForCrash{false};
  // The recent different lines without their time stamps, newest last, and
  // how often each was repeated since it was last written, with the time
  // stamp of the last repeat: the count line names it, the time the event
  // last happened, beside the later time the count is written.
  struct RecentLine {
    std::string body;
    int repeats = 0;
    uint32_t writtenAt = 0;  // travo::Clock() ticks
    std::string lastStamp;
  };
  std::deque<RecentLine> m_recent;
  bool m_scripting = false;
  bool m_polarimeter = true;
  bool m_velkDevice = false;
  bool m_application = true;
  bool m_tls = true;
  std::string m_path;
  WallClock m_wallClock = nullptr;  // null: the system's
};

extern CGlobalProtocol g_GlobalProtocol;

// The text that LogVelkDeviceValue writes for one instrument variable of the
// given type code: 5 and 12 are 16-bit signed, 7 four characters, 15 and 16
// single-precision floats, anything else a 32-bit signed integer.
std::string FormatVelkDeviceValue(const char* prefix, int typeCode, uint32_t value);

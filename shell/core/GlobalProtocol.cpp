#include "GlobalProtocol.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "Clock.h"
#include "FileUtils.h"
#include "Format.h"
#include "Paths.h"
#include "PromptHost.h"
#include "services/AppEnvironment.h"

char g_LogFilePathForCrash[4096];
CGlobalProtocol g_GlobalProtocol;

using travo::StrFormat;

namespace {

// "14:03:07:512": the local wall-clock time of one reading, to the
// millisecond. Seconds and milliseconds come from the same reading, so the
// stamps of the lines only move forward as the clock does.
constexpr size_t kTimeStampLength = 12;  // "14:03:07:512"

timespec SystemWallClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

std::string SourceName(const char* file) { return file ? GetFileNameOfPath(file) : std::string(); }

const char* Safe(const char* text) { return text ? text : ""; }

void StripLineEnd(std::string& s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
}

}  // namespace

CGlobalProtocol::~CGlobalProtocol() { Close(); }

void CGlobalProtocol::SetWallClock(WallClock clock) {
  std::lock_guard lock(m_mutex);
  m_wallClock = clock;
}

std::string CGlobalProtocol::TimeStamp() const {
  const timespec now = m_wallClock ? m_wallClock() : SystemWallClock();
  const std::time_t seconds = now.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  char hms[16];
  std::strftime(hms, sizeof hms, "%H:%M:%S", &local);
  const long ms = std::clamp(now.tv_nsec / 1'000'000L, 0L, 999L);
  return StrFormat("%s:%03ld", hms, ms);
}

int CGlobalProtocol::Open() {
  std::lock_guard lock(m_mutex);
  Close();
  m_path = travo::UserStateFolder() + "travo.log";
  std::snprintf(g_LogFilePathForCrash, sizeof g_LogFilePathForCrash, "%s", m_path.c_str());
  TrimLogFile(true);
  m_file = std::fopen(m_path.c_str(), "ab");
  if (!m_file) return 0;
  m_crashDescriptor = ::fileno(m_file);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  m_utcOffset = local.tm_gmtoff;
  char when[32];
  std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &local);
  const std::string version = travo::AppEnvironment().GetVersionText();
  LogGeneric(StrFormat("**** Travo START on %s: %s ****", when, version.c_str()).c_str());
  return 0;
}

void CGlobalProtocol::Close() {
  std::lock_guard lock(m_mutex);
  FlushRepeats();
  if (m_file) LogGeneric("**** Travo STOP  ****");
  m_recent.clear();
  CloseFile();
  m_path.clear();
}

bool CGlobalProtocol::IsOpen() const {
  std::lock_guard lock(m_mutex);
  return m_file != nullptr;
}

std::string CGlobalProtocol::GetPath() const {
  std::lock_guard lock(m_mutex);
  return m_path;
}

bool CGlobalProtocol::GetScripting() const {
  std::lock_guard lock(m_mutex);
  return m_scripting;
}

void CGlobalProtocol::SetScripting(bool on) {
  std::lock_guard lock(m_mutex);
  m_scripting = on;
}

void CGlobalProtocol::CloseFile() {
  m_crashDescriptor = -1;
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void CGlobalProtocol::ReopenForAppend() {
  if (!m_file && !m_path.empty()) m_file = std::fopen(m_path.c_str(), "ab");
  if (m_file) m_crashDescriptor = ::fileno(m_file);
}

void CGlobalProtocol::CloseForCrash() {
  if (m_closedForCrash.exchange(true)) return;
  const int fd = m_crashDescriptor.load();
  if (fd < 0) return;
  // The banner as LogGeneric writes it, formatted by hand: "hh:mm:ss:mmm",
  // 20 blanks, the category and the text.
  // One reading for the seconds and the milliseconds, as every line has.
  const timespec wall = m_wallClock ? m_wallClock() : SystemWallClock();
  long long seconds = (static_cast<long long>(wall.tv_sec) + m_utcOffset) % 86400;
  if (seconds < 0) seconds += 86400;
  const long long milliseconds = wall.tv_nsec / 1000000 % 1000;
  char line[128];
  size_t n = 0;
  const auto two = [&](long long value) {
    line[n++] = static_cast<char>('0' + value / 10 % 10);
    line[n++] = static_cast<char>('0' + value % 10);
  };
  two(seconds / 3600);
  line[n++] = ':';
  two(seconds / 60 % 60);
  line[n++] = ':';
  two(seconds % 60);
  line[n++] = ':';
  line[n++] = static_cast<char>('0' + milliseconds / 100);
  two(milliseconds % 100);
  static const char kRest[] = "                     : Generic Message :     **** Travo STOP  ****\r\n";
  for (const char* c = kRest; *c && n < sizeof line; ++c) line[n++] = *c;
  const char* data = line;
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written <= 0) break;
    data += written;
    n -= static_cast<size_t>(written);
  }
}

void CGlobalProtocol::WriteLine(const std::string& line) {
  // After a crash the report is the file's last word.
  if (m_closedForCrash.load()) return;
  const uint32_t now = travo::Clock().GetTickCount();
  const std::string body = line.size() > kTimeStampLength ? line.substr(kTimeStampLength) : line;
  for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
    if (it->body != body) continue;
    RecentLine recent = std::move(*it);
    m_recent.erase(it);
    ++recent.repeats;
    recent.lastStamp = line.substr(0, std::min(line.size(), kTimeStampLength));
    // Unsigned ticks: the difference is right across the counter's wrap.
    if (now - recent.writtenAt >= kRepeatSummaryMs) {
      WriteRepeatCount(recent, recent.lastStamp);
      recent.repeats = 0;
      recent.writtenAt = now;
    }
    m_recent.push_back(std::move(recent));
    return;
  }
  std::fprintf(m_file, "%s", line.c_str());
  std::fflush(m_file);
  m_recent.push_back({body, 0, now, std::string()});
  if (m_recent.size() > kRecentLines) {
    const RecentLine oldest = std::move(m_recent.front());
    m_recent.pop_front();
    // Written now, behind the line that pushed it out, with that line's time.
    if (oldest.repeats > 0) WriteRepeatCount(oldest, line.substr(0, std::min(line.size(), kTimeStampLength)));
  }
}

void CGlobalProtocol::WriteRepeatCount(const RecentLine& recent, const std::string& stamp) {
  std::string text = recent.body;
  StripLineEnd(text);
  const std::string line =
      stamp + text + StrFormat(" (%d times, last at %s)\r\n", recent.repeats, recent.lastStamp.c_str());
  std::fprintf(m_file, "%s", line.c_str());
  std::fflush(m_file);
}

void CGlobalProtocol::FlushRepeats() {
  if (m_file && !m_closedForCrash.load()) {
    // One reading for all of them: written together, they carry one time.
    const std::string stamp = TimeStamp();
    for (const RecentLine& recent : m_recent)
      if (recent.repeats > 0) WriteRepeatCount(recent, stamp);
  }
  m_recent.clear();
}

void CGlobalProtocol::LogStatusMessage(const char* text) {
  if (!text || !*text) return;
  std::lock_guard lock(m_mutex);
  if (!m_file) return;
  WriteLine(StrFormat("%s%20s : Status Message  :     %s\r\n", TimeStamp().c_str(), "", text));
}

void CGlobalProtocol::LogGeneric(const char* text) {
  std::lock_guard lock(m_mutex);
  if (!m_file) return;
  WriteLine(StrFormat("%s%20s : Generic Message :     %s\r\n", TimeStamp().c_str(), "", Safe(text)));
}

void CGlobalProtocol::LogSourceCodeMark(const char* file, int line) {
  std::lock_guard lock(m_mutex);
  if (!m_file) return;
  WriteLine(StrFormat("%s%20s : SourceCodeMark  :     %s Line %d\r\n", TimeStamp().c_str(), "",
                      SourceName(file).c_str(), line));
}

void CGlobalProtocol::WriteCategoryLine(bool enabled, const char* word, const char* text, const char* file, int line) {
  if (!enabled || !m_file) return;
  WriteLine(StrFormat("%s%20s : %-16s:     %s (%s Line %d)\r\n", TimeStamp().c_str(), "", word, Safe(text),
                      SourceName(file).c_str(), line));
}

void CGlobalProtocol::LogWarning(const char* text, const char* file, int line) {
  std::string popup;
  {
    std::lock_guard lock(m_mutex);
    if (!m_file) return;
    WriteCategoryLine(true, "WARNING", text, file, line);
    if (travo::AppEnvironment().GetDebugSwitch())
      popup = StrFormat("WARNING\r\n%s Line %d\r\n%s", SourceName(file).c_str(), line, Safe(text));
  }
  // Outside the lock: the pop-up is marshalled to the GUI thread, which may
  // itself be writing to the log.
  if (!popup.empty()) travo::PromptHost().ShowWarningPopup(popup);
}

void CGlobalProtocol::LogInfo(const char* text, const char* file, int line) {
  std::string popup;
  {
    std::lock_guard lock(m_mutex);
    if (!m_file) return;
    WriteCategoryLine(true, "INFO", text, file, line);
    if (travo::AppEnvironment().GetDebugSwitch())
      popup = StrFormat("INFO\r\n%s Line %d\r\n%s", SourceName(file).c_str(), line, Safe(text));
  }
  if (!popup.empty()) travo::PromptHost().ShowWarningPopup(popup);
}

void CGlobalProtocol::LogInfoCustomer(const char* text, const char* file, int line) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_file) return;
    WriteCategoryLine(true, "INFOCUSTOMER", text, file, line);
  }
  travo::PromptHost().ShowWarningPopup(Safe(text));
}

void CGlobalProtocol::LogPolarimeter(const char* text, const char* file, int line) {
  std::lock_guard lock(m_mutex);
  WriteCategoryLine(m_polarimeter, "POLARIMETER", text, file, line);
}

void CGlobalProtocol::LogVelkDevice(const char* text, const char* file, int line) {
  std::lock_guard lock(m_mutex);
  WriteCategoryLine(m_velkDevice, "VelkDevice", text, file, line);
}

void CGlobalProtocol::LogApplication(const char* text, const char* file, int line) {
  std::lock_guard lock(m_mutex);
  WriteCategoryLine(m_application, "APPLICATION", text, file, line);
}

void CGlobalProtocol::LogTLS(const char* text, const char* file, int line) {
  std::lock_guard lock(m_mutex);
  WriteCategoryLine(m_tls, "TLS", text, file, line);
}

void CGlobalProtocol::LogCategory(const char* category, const char* text, const char* file, int line) {
  std::lock_guard lock(m_mutex);
  WriteCategoryLine(true, Safe(category), text, file, line);
}

void CGlobalProtocol::LogScripting(const char* format, ...) {
  std::lock_guard lock(m_mutex);
  if (!m_file || !m_scripting) return;
  va_list args;
  va_start(args, format);
  std::string text = travo::StrFormatV(format, args);
  va_end(args);
  StripLineEnd(text);
  WriteLine(StrFormat("%s%20s : SCRIPTING       :     %s\r\n", TimeStamp().c_str(), "", text.c_str()));
}

std::string FormatVelkDeviceValue(const char* prefix, int typeCode, uint32_t value) {
  std::string text;
  switch (typeCode) {
    case 5:
    case 12: {
      int v = static_cast<int16_t>(value & 0xFFFF);
      text = StrFormat("%s%d (%X)", Safe(prefix), v, static_cast<unsigned>(v));
      break;
    }
    case 7: {
      char chars[5]{};
      std::memcpy(chars, &value, 4);  // the bytes in memory order, up to the first zero
      text = StrFormat("%s%s", Safe(prefix), chars);
      break;
    }
    case 15:
    case 16: {
      float f;
      std::memcpy(&f, &value, 4);
      text = StrFormat("%s%g (%X)", Safe(prefix), static_cast<double>(f), value);
      break;
    }
    default:
      text = StrFormat("%s%d (%X)", Safe(prefix), static_cast<int32_t>(value), value);
      break;
  }
  return text;
}

void CGlobalProtocol::LogVelkDeviceValue(const char* prefix, int typeCode, uint32_t value, const char* file, int line) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_velkDevice || !m_file) return;
  }
  LogVelkDevice(FormatVelkDeviceValue(prefix, typeCode, value).c_str(), file, line);
}

void CGlobalProtocol::LogSent(const char* name, const char* text, int byteCount, int status) {
  std::lock_guard lock(m_mutex);
  if (!m_file) return;
  std::string shown(Safe(text));
  if (shown.size() >= 80) shown.resize(80);
  std::string line = StrFormat("%s%20s : %08X % 4d   : --> %s\n", TimeStamp().c_str(), Safe(name),
                               static_cast<unsigned>(status), byteCount, shown.c_str());
  StripLineEnd(line);
  line += "\r\n";
  WriteLine(line);
}

void CGlobalProtocol::LogReceived(const char* name, const char* text, int byteCount, int status) {
  std::lock_guard lock(m_mutex);
  if (!m_file) return;
  WriteLine(StrFormat("%s%20s : %08X % 4d   : <-- %s\r\n", TimeStamp().c_str(), Safe(name),
                      static_cast<unsigned>(status), byteCount, Safe(text)));
}

bool CGlobalProtocol::TrimLogFile(bool forced) {
  std::lock_guard lock(m_mutex);
  bool wasOpen = m_file != nullptr;
  FlushRepeats();
  CloseFile();
  bool result = true;
  if (forced || GetFileSize(m_path.c_str()) >= kTrimThreshold + 1)
    result = TruncateFileFront(m_path.c_str(), kTrimKeep) != 0;
  if (wasOpen) ReopenForAppend();
  return result;
}

int CGlobalProtocol::CopyLogFile(const std::string& destination) {
  std::lock_guard lock(m_mutex);
  std::string target = destination;
  std::error_code ec;
  if (target.empty()) {
    std::string desktop = GetDesktopFolder();
    // A fresh account may have no desktop folder yet.
    if (!desktop.empty()) {
      std::filesystem::create_directories(desktop, ec);
      target = desktop + "travo.log";
    }
  }
  FlushRepeats();
  CloseFile();
  bool ok = !m_path.empty() && !target.empty() &&
            std::filesystem::copy_file(m_path, target, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
  ReopenForAppend();
  return ok ? 1 : 0;
}

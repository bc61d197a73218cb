#include "NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Clock.h"
#include "Format.h"
#include "Paths.h"
#include "services/AppLog.h"

namespace travo {

namespace {

// File names are limited to 255 bytes; leave room for the hash and ".lock".
constexpr size_t kMaxEncodedName = 200;

bool IsFileSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// True when the file behind `fd` has been unlinked (a waiter broke the lock
// and later claims use a fresh file at the path).
bool IsOrphaned(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Attempts of one TryOnce when the file keeps being replaced under it.
constexpr int kOpenAttempts = 16;
// How long a breaker waits for another breaker to finish (they hold the
// guard only for a stat and an unlink).
constexpr int kGuardPolls = 1000;

}  // namespace

std::string NamedLock::FileNameFor(const std::string& name) {
  std::string encoded;
  for (char c : name) {
    if (IsFileSafe(c)) encoded += c;
    else encoded += StrFormat("%%%02X", static_cast<uint8_t>(c));
  }
  if (encoded.size() > kMaxEncodedName) {
    encoded.resize(kMaxEncodedName);
    encoded += StrFormat("~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  }
  return encoded + ".lock";
}

NamedLock::NamedLock(std::string name) : m_name(std::move(name)) {}

NamedLock::~NamedLock() {
  Unlock();
  if (m_fd >= 0) ::close(m_fd);
}

std::string NamedLock::Path() const {
  std::string folder = UserRuntimeFolder();
  if (folder.empty()) return {};
  return folder + "locks/" + FileNameFor(m_name);
}

void NamedLock::CloseStaleFile() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool NamedLock::TryOnce() {
  // Caller holds m_mutex and m_held is false.
  if (m_fd >= 0 && IsOrphaned(m_fd)) CloseStaleFile();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (m_fd < 0) {
      std::string path = Path();
      if (path.empty()) {
        m_error = "the per-user runtime folder is not available";
        return false;
      }
      MakeFolders(path.substr(0, path.rfind('/') + 1));
      m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (m_fd < 0) {
        m_error = StrFormat("cannot open lock file %s: %s", path.c_str(), std::strerror(errno));
        return false;
      }
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR)
        m_error = StrFormat("cannot lock %s: %s", m_name.c_str(), std::strerror(errno));
      else
        m_error = StrFormat("%s is held by another holder", m_name.c_str());
      return false;
    }
    // The file may have been broken away between the open and the flock; a
    // lock on an orphaned file excludes no one.
    if (!IsOrphaned(m_fd)) {
      m_held = true;
      m_error.clear();
      return true;
    }
    ::flock(m_fd, LOCK_UN);
    CloseStaleFile();
  }
  m_error = StrFormat("the lock file of %s keeps being replaced", m_name.c_str());
  return false;
}

void NamedLock::BreakHolder(uint32_t waitedMs) {
  // Caller holds m_mutex, m_held is false and m_fd is the file whose lock we
  // could not get.
  std::string path = Path();
  if (path.empty() || m_fd < 0) return;
  std::string guardPath = path + ".break";
  int guard = ::open(guardPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool guarded = false;
  if (guard >= 0) {
    for (int poll = 0; poll < kGuardPolls && !guarded; ++poll) {
      guarded = ::flock(guard, LOCK_EX | LOCK_NB) == 0;
      if (!guarded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Unlink only the file we waited on: when another waiter has broken it
  // already, the path names a fresh file that may be held legitimately.
  bool broke = false;
  struct stat ours, current;
  if (::fstat(m_fd, &ours) == 0 && ::lstat(path.c_str(), &current) == 0 && ours.st_dev == current.st_dev &&
      ours.st_ino == current.st_ino)
    broke = ::unlink(path.c_str()) == 0;
  if (guard >= 0) {
    if (guarded) ::flock(guard, LOCK_UN);
    ::close(guard);
  }
  CloseStaleFile();
  if (broke)
    AppLog().LogWarning(
        StrFormat("Lock %s was held for more than %u ms; broke the holder's claim", m_name.c_str(), waitedMs),
        __FILE__, __LINE__);
}

bool NamedLock::Lock(uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (!m_held) {
        if (TryOnce()) return true;
        if (m_fd < 0) return false;  // no lock file: waiting cannot help
      } else {
        m_error = StrFormat("%s is held by another holder", m_name.c_str());
      }
    }
    if (timeoutMs == 0) return false;
    if (timeoutMs != kInfinite && Clock::now() - start >= std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool NamedLock::LockWithBreak(uint32_t breakAfterMs) {
  uint64_t start = Clock().GetTickCount64();
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (!m_held) {
        if (TryOnce()) return true;
        if (m_fd < 0) return false;  // no lock file: waiting cannot help
      }
      uint64_t now = Clock().GetTickCount64();
      uint64_t waited = now >= start ? now - start : breakAfterMs;
      if (waited >= breakAfterMs) {
        uint32_t shown = waited > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(waited);
        if (m_held) {
          // The holder is another user of this very claim: it passes on as it is.
          AppLog().LogWarning(
              StrFormat("Lock %s was held for more than %u ms; the waiter takes over the claim", m_name.c_str(),
                        shown),
              __FILE__, __LINE__);
          return true;
        }
        BreakHolder(shown);
        start = Clock().GetTickCount64();
        continue;
      }
    }
    Clock().Sleep(1);
  }
}

void NamedLock::Unlock() {
  std::lock_guard lock(m_mutex);
  if (!m_held) return;
  ::flock(m_fd, LOCK_UN);
  m_held = false;
}

bool NamedLock::IsHeld() const {
  std::lock_guard lock(m_mutex);
  return m_held;
}

std::string NamedLock::LastError() const {
  std::lock_guard lock(m_mutex);
  return m_error;
}

}  // namespace travo

#include "NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Format.h"
#include "Paths.h"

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

bool NamedLock::TryOnce() {
  // Caller holds m_mutex and m_held is false.
  if (m_fd < 0) {
    std::string folder = UserRuntimeFolder();
    if (folder.empty()) {
      m_error = "the per-user runtime folder is not available";
      return false;
    }
    std::string locks = folder + "locks/";
    MakeFolders(locks);
    std::string path = locks + FileNameFor(m_name);
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
      m_error = StrFormat("cannot open lock file %s: %s", path.c_str(), std::strerror(errno));
      return false;
    }
  }
  if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    m_held = true;
    m_error.clear();
    return true;
  }
  if (errno != EWOULDBLOCK && errno != EINTR)
    m_error = StrFormat("cannot lock %s: %s", m_name.c_str(), std::strerror(errno));
  else
    m_error = StrFormat("%s is held by another holder", m_name.c_str());
  return false;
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

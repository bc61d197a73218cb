#include "NamedLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Clock.h"
#include "Format.h"
#include "Paths.h"
#include "services/AppLog.h"

namespace travo {

namespace {

// File names are limited to 255 bytes; leave room for the hash and ".lock".
constexpr size_t kMaxEncodedName = 200;

bool IsFileSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// True when the file behind `fd` has been unlinked (the runtime folder was
// cleaned, or someone removed the file): later claims use a fresh file at the
// path, which this one no longer excludes.
bool IsOrphaned(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// The lock file holds one shared page: the owner word and the claim count of
// every holder slot. Each claim (NamedLock object) owns a slot by an
// open-file-description lock on one byte behind the page, so the kernel frees
// the slot when the claim's file is closed or its process dies.
constexpr uint32_t kSlots = 1000;
constexpr off_t kSlotBase = 4096;
constexpr uint32_t kSlotBits = 10;  // slot + 1 fits 10 bits
constexpr uint32_t kGenerationMask = (1u << (32 - kSlotBits)) - 1;

struct SharedPage {
  std::atomic<uint32_t> owner;  // 0 free, else the holder's token
  uint32_t reserved;
  std::atomic<uint32_t> generation[kSlots];  // claims of each slot so far
};
static_assert(sizeof(SharedPage) <= 4096);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr size_t kPageBytes = 4096;

struct flock SlotRange(uint32_t slot) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = kSlotBase + static_cast<off_t>(slot);
  range.l_len = 1;
  return range;
}

// Attempts of one TryOnce when the file keeps being replaced under it.
constexpr int kOpenAttempts = 16;

// Counts the forks this process came out of. A forked child shares its
// parent's open file descriptions, and with them the parent's holder slots:
// before its first claim there, each object of the child gives up the
// inherited file and claims a slot of its own, so that the child's death
// frees the lock it held.
std::atomic<uint32_t> g_forks{0};

uint32_t Forks() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  return g_forks.load(std::memory_order_relaxed);
}

// How often (program clock) a claim that meets no contention makes sure its
// file is still the one at the path; a contended claim checks every time.
constexpr uint64_t kRecheckMs = 1000;

}  // namespace

std::string NamedLock::FileNameFor(const std::string& name) {
  std::string encoded;
  for (char c : name) {
    if (IsFileSafe(c))
      encoded += c;
    else
      encoded += StrFormat("%%%02X", static_cast<uint8_t>(c));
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
  CloseStaleFile();
}

std::string NamedLock::Path() const {
  std::string folder = UserRuntimeFolder();
  if (folder.empty()) return {};
  return folder + "locks/" + FileNameFor(m_name);
}

void NamedLock::CloseStaleFile() {
  if (m_page) ::munmap(m_page, kPageBytes);
  m_page = nullptr;
  if (m_fd >= 0) ::close(m_fd);  // frees the slot
  m_fd = -1;
  m_token = 0;
}

bool NamedLock::OpenFile() {
  // Caller holds m_mutex.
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
  struct stat st;
  const bool sized =
      ::fstat(m_fd, &st) == 0 && (st.st_size >= static_cast<off_t>(kPageBytes) || ::ftruncate(m_fd, kPageBytes) == 0);
  void* page = sized ? ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0) : MAP_FAILED;
  if (page == MAP_FAILED) {
    m_error = StrFormat("cannot map lock file %s: %s", path.c_str(), std::strerror(errno));
    CloseStaleFile();
    return false;
  }
  m_page = page;
  m_forks = Forks();
  const uint32_t first = static_cast<uint32_t>(::getpid()) % kSlots;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const uint32_t slot = (first + i) % kSlots;
    struct flock range = SlotRange(slot);
    if (::fcntl(m_fd, F_OFD_SETLK, &range) != 0) {
      if (errno == EAGAIN || errno == EACCES) continue;
      m_error = StrFormat("cannot lock %s: %s", m_name.c_str(), std::strerror(errno));
      CloseStaleFile();
      return false;
    }
    auto* shared = static_cast<SharedPage*>(m_page);
    const uint32_t generation = (shared->generation[slot].fetch_add(1) + 1) & kGenerationMask;
    m_token = (slot + 1) | (generation << kSlotBits);
    m_checkedAt = Clock().GetTickCount64();
    return true;
  }
  m_error = StrFormat("%s has more than %u claims", m_name.c_str(), kSlots);
  CloseStaleFile();
  return false;
}

bool NamedLock::IsAlive(uint32_t token) const {
  // Our own token held while we do not hold it: a copy of this object in a
  // process forked before it claimed anything; alive as long as we are.
  if (token == m_token) return true;
  const uint32_t slot = (token & ((1u << kSlotBits) - 1)) - 1;
  if (slot >= kSlots) return false;  // not a token any claim gives out
  const auto* shared = static_cast<const SharedPage*>(m_page);
  // A slot claimed again since belongs to a later claim; a free slot to none.
  if ((shared->generation[slot].load() & kGenerationMask) != token >> kSlotBits) return false;
  return IsSlotTaken(slot);
}

bool NamedLock::IsSlotTaken(uint32_t slot) const {
  struct flock range = SlotRange(slot);
  // When the kernel cannot tell, the holder is taken to be alive: a claim is
  // never taken from a living holder by mistake.
  if (::fcntl(m_fd, F_OFD_GETLK, &range) != 0) return true;
  return range.l_type != F_UNLCK;
}

bool NamedLock::TryOnce() {
  // Caller holds m_mutex and m_held is false.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The inherited file stays open in the parent, which keeps its slot.
    if (m_fd >= 0 && m_forks != Forks()) CloseStaleFile();
    if (m_fd < 0 && !OpenFile()) return false;
    auto* shared = static_cast<SharedPage*>(m_page);
    const uint64_t now = Clock().GetTickCount64();
    if (now - m_checkedAt >= kRecheckMs || now < m_checkedAt) {
      m_checkedAt = now;
      if (IsOrphaned(m_fd)) {
        CloseStaleFile();
        continue;
      }
    }
    uint32_t expected = 0;
    if (shared->owner.compare_exchange_strong(expected, m_token, std::memory_order_acquire)) {
      m_held = true;
      m_error.clear();
      return true;
    }
    // Taken: make sure the file is still ours to wait on, and take over from
    // a holder that is gone (its process died with the lock).
    if (IsOrphaned(m_fd)) {
      CloseStaleFile();
      continue;
    }
    if (!IsAlive(expected) && shared->owner.compare_exchange_strong(expected, m_token, std::memory_order_acquire)) {
      m_held = true;
      m_error.clear();
      return true;
    }
    m_error = StrFormat("%s is held by another holder", m_name.c_str());
    return false;
  }
  m_error = StrFormat("the lock file of %s keeps being replaced", m_name.c_str());
  return false;
}

bool NamedLock::BreakHolder(uint32_t waitedMs) {
  // Caller holds m_mutex, m_held is false and the page is mapped. The claim
  // moves straight to us; the old holder's later Unlock() finds another
  // token in the owner word and releases nothing.
  auto* shared = static_cast<SharedPage*>(m_page);
  uint32_t expected = shared->owner.load();
  if (expected == 0 || !shared->owner.compare_exchange_strong(expected, m_token, std::memory_order_acquire))
    return false;
  m_held = true;
  m_error.clear();
  AppLog().LogWarning(
      StrFormat("Lock %s was held for more than %u ms; broke the holder's claim", m_name.c_str(), waitedMs), __FILE__,
      __LINE__);
  return true;
}

bool NamedLock::Lock(uint32_t timeoutMs) {
  const uint64_t start = Clock().GetTickCount64();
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
    // Ticks are whole milliseconds: a difference of exactly the time-out may
    // be up to a millisecond short of it, so the wait goes one tick further.
    if (timeoutMs != kInfinite && Clock().GetTickCount64() - start > timeoutMs) return false;
    Clock().Sleep(1);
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
              StrFormat("Lock %s was held for more than %u ms; the waiter takes over the claim", m_name.c_str(), shown),
              __FILE__, __LINE__);
          return true;
        }
        if (BreakHolder(shown)) return true;
        start = Clock().GetTickCount64();
        continue;
      }
    }
    Clock().Sleep(1);
  }
}

void NamedLock::ReleaseHeld() {
  if (!m_held) return;
  // Only our own claim is given up: after a break the word names the new
  // holder, whose claim stays.
  uint32_t expected = m_token;
  static_cast<SharedPage*>(m_page)->owner.compare_exchange_strong(expected, 0, std::memory_order_release);
  m_held = false;
}

void NamedLock::Unlock() {
  std::lock_guard lock(m_mutex);
  ReleaseHeld();
}

void NamedLock::CloseFile() {
  std::lock_guard lock(m_mutex);
  ReleaseHeld();
  CloseStaleFile();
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

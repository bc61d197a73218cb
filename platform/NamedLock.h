// A lock shared by name between all processes of one user, such as the lock
// that serialises all traffic through one transport library, or the
// program's single-instance check.
//
// It is an flock() on UserRuntimeFolder() + "locks/" + <name> + ".lock", so
// the kernel releases it when its holder exits or is killed: a crashed
// process never leaves a lock taken. Names are case-sensitive; characters
// other than letters, digits, '.', '_' and '-' are written as %XX in the
// file name, and very long names are shortened with a hash, so every name
// gives its own lock file.
//
// Each NamedLock object is one claim on the lock: two objects of one name
// exclude each other, in one process as across processes. Like a
// semaphore, the lock is not tied to a thread: it may be released on
// another thread than the one that took it, and a second Lock() on an
// object that already holds it waits for that holder's Unlock() like any
// other claim. A lock can only be released by its holder (or the holder's
// death); a waiter never breaks it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace travo {

class NamedLock {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  explicit NamedLock(std::string name);
  ~NamedLock();  // unlocks
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock. 0 tries once, kInfinite waits without end, any other
  // value waits up to that many milliseconds of real time, trying about
  // every millisecond. False when the time ran out or the lock file cannot
  // be opened (LastError() tells which).
  bool Lock(uint32_t timeoutMs);
  // Releases the lock when this object holds it; otherwise nothing.
  void Unlock();
  bool IsHeld() const;

  const std::string& Name() const { return m_name; }
  std::string LastError() const;

  // The lock file's name for `name`, without folder.
  static std::string FileNameFor(const std::string& name);

 private:
  bool TryOnce();

  const std::string m_name;
  mutable std::mutex m_mutex;
  int m_fd = -1;
  bool m_held = false;
  std::string m_error;
};

// The program's single-instance check: the first process to Acquire the
// name keeps it until it ends; later ones fail to Acquire it.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(std::string name) : m_lock(std::move(name)) {}

  // True when this process is now the only instance.
  bool Acquire(uint32_t waitMs = 100) { return m_lock.IsHeld() || m_lock.Lock(waitMs); }
  bool IsHeld() const { return m_lock.IsHeld(); }
  std::string LastError() const { return m_lock.LastError(); }

 private:
  NamedLock m_lock;
};

}  // namespace travo

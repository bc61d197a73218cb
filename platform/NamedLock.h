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
// other claim. A plain Lock() never breaks a lock: only its holder (or the
// holder's death) releases it.
//
// LockWithBreak() is for locks whose holders must not keep them for long (the
// transport locks): a waiter that has waited the given time breaks the lock
// of a holder that is alive but stuck. Breaking unlinks the lock file, so the
// waiter and every later claim use a fresh file; the stuck holder keeps its
// flock on the orphaned file, which no one else opens any more, and its
// Unlock() then releases nothing anyone waits for. Every claim checks after
// taking its flock that its file is still the one at the path, so a claim
// never counts on an orphaned file. Breakers serialise on a second lock file
// (<lock file>.break) and unlink only the file they waited on, so two
// waiters that run out at the same moment do not break each other.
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
  // Takes the lock, waiting as long as it takes; whenever `breakAfterMs` of
  // Clock() time pass without getting it, the present holder's claim is
  // broken (logged as a warning) and the wait starts again. When the holder
  // is this very object (a stuck user of the same claim), breaking hands the
  // claim over as it is: the lock stays taken and the call returns true.
  // False only when the lock file cannot be opened (LastError() tells why).
  bool LockWithBreak(uint32_t breakAfterMs);
  // Releases the lock when this object holds it; otherwise nothing.
  void Unlock();
  bool IsHeld() const;

  const std::string& Name() const { return m_name; }
  std::string LastError() const;

  // The lock file's name for `name`, without folder.
  static std::string FileNameFor(const std::string& name);

 private:
  bool TryOnce();
  // Caller holds m_mutex and does not hold the lock.
  void BreakHolder(uint32_t waitedMs);
  void CloseStaleFile();

  std::string Path() const;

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
  // Gives the claim up before the process ends (the program's last act of
  // its shutdown); nothing when not held.
  void Release() { m_lock.Unlock(); }
  std::string LastError() const { return m_lock.LastError(); }

 private:
  NamedLock m_lock;
};

}  // namespace travo

// A lock shared by name between all processes of one user, such as the lock
// that serialises all traffic through one transport library, or the
// program's single-instance check.
//
// The lock lives in the file UserRuntimeFolder() + "locks/" + <name> +
// ".lock", which each NamedLock object opens and maps at its first Lock and
// keeps until it is destroyed or CloseFile is called. The file's first page holds the
// owner word; taking and giving up the lock are atomic operations on that
// word, without a system call, so a lock taken around every exchange with an
// instrument costs next to nothing. Each object owns a holder slot of the
// file through an open-file-description lock on one byte, which the kernel
// drops when the object's file is closed or its process dies; a claim that
// finds the lock taken by a holder whose slot is free (or claimed again since)
// takes it over at once, so a crashed process never leaves a lock taken.
// Names are case-sensitive; characters other than letters, digits, '.', '_'
// and '-' are written as %XX in the file name, and very long names are
// shortened with a hash, so every name gives its own lock file.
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
// transport locks): a waiter that has waited the given time takes the claim
// of a holder that is alive but stuck, by replacing the holder's token in the
// owner word (compare-and-swap, so two waiters that run out at once do not
// both get it); the stuck holder's later Unlock() finds another token there
// and releases nothing anyone waits for.
//
// A lock file removed while objects have it open (the runtime folder was
// cleaned) no longer excludes anyone who opens the fresh file at the path.
// Every claim that meets a taken lock, and every claim at least once a second
// of program clock (Clock()), checks that its file is still at the path and
// otherwise goes over to the fresh one.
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
  // Unlocks and closes the lock file, giving up this object's holder slot;
  // the next Lock opens the file found at the path then. For owners that
  // keep the object through long idle spells (a closed channel), so they
  // neither hold a slot nor stay on a file that was removed meanwhile.
  void CloseFile();
  bool IsHeld() const;

  const std::string& Name() const { return m_name; }
  std::string LastError() const;

  // The lock file's name for `name`, without folder.
  static std::string FileNameFor(const std::string& name);

 private:
  bool TryOnce();
  // Opens and maps the lock file and claims a holder slot in it.
  bool OpenFile();
  // Caller holds m_mutex and does not hold the lock; true when the claim
  // of the present holder passed to this object.
  bool BreakHolder(uint32_t waitedMs);
  // Whether the claim that gave out `token` still exists.
  bool IsAlive(uint32_t token) const;
  bool IsSlotTaken(uint32_t slot) const;
  void CloseStaleFile();
  // Caller holds m_mutex: gives up the lock when this object holds it.
  void ReleaseHeld();

  std::string Path() const;

  const std::string m_name;
  mutable std::mutex m_mutex;
  int m_fd = -1;
  void* m_page = nullptr;    // the lock file's shared page
  uint32_t m_token = 0;      // this claim's word in the page's owner field
  uint64_t m_checkedAt = 0;  // program clock of the last check that the file is still at the path
  uint32_t m_forks = 0;      // forks of the process when the file was opened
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

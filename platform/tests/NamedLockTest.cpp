#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "Clock.h"
#include "NamedLock.h"
#include "Paths.h"
#include "services/AppLog.h"

using namespace travo;
using Clock = std::chrono::steady_clock;

namespace {

// Test programs run in parallel and share the runtime folder: every test
// uses names of its own.
std::string UniqueName(const char* what) { return std::string("test-") + what + "-" + std::to_string(::getpid()); }

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

int WaitForChild(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(NamedLock, FileNamesAreSafeAndDistinct) {
  EXPECT_EQ(NamedLock::FileNameFor("VelkTamsel.dll"), "VelkTamsel.dll.lock");
  EXPECT_EQ(NamedLock::FileNameFor("../a/b c%"), "..%2Fa%2Fb%20c%25.lock");
  EXPECT_NE(NamedLock::FileNameFor("a/b"), NamedLock::FileNameFor("a_b"));
  std::string longA(600, 'x'), longB(600, 'x');
  longB.back() = 'y';
  EXPECT_LE(NamedLock::FileNameFor(longA).size(), 255u);
  EXPECT_NE(NamedLock::FileNameFor(longA), NamedLock::FileNameFor(longB));
}

TEST(NamedLock, TwoObjectsOfOneNameExcludeEachOther) {
  std::string name = UniqueName("same-process");
  NamedLock first(name), second(name), other(name + "-other");
  ASSERT_TRUE(first.Lock(0)) << first.LastError();
  EXPECT_TRUE(first.IsHeld());
  EXPECT_FALSE(second.Lock(0));
  EXPECT_FALSE(second.IsHeld());
  EXPECT_TRUE(other.Lock(0));
  first.Unlock();
  EXPECT_FALSE(first.IsHeld());
  EXPECT_TRUE(second.Lock(0));
  second.Unlock();
  {
    NamedLock scoped(name);
    ASSERT_TRUE(scoped.Lock(0));
  }  // the destructor releases
  EXPECT_TRUE(first.Lock(0));
}

TEST(NamedLock, OneObjectExcludesItsOwnSecondClaimAndUnlocksFromAnyThread) {
  NamedLock lock(UniqueName("one-object"));
  ASSERT_TRUE(lock.Lock(0));
  EXPECT_FALSE(lock.Lock(0));  // a held semaphore of count 1 is not taken twice
  // The claim below can only succeed through the other thread's unlock;
  // the flag (set before it) says so without timing the wait.
  std::atomic<bool> released{false};
  std::thread releaser([&lock, &released] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
    lock.Unlock();
  });
  EXPECT_TRUE(lock.Lock(5000));
  EXPECT_TRUE(released);
  releaser.join();
}

TEST(NamedLock, TimedLockGivesUpAfterItsTimeout) {
  std::string name = UniqueName("timeout");
  NamedLock holder(name), waiter(name);
  ASSERT_TRUE(holder.Lock(0));
  auto start = Clock::now();
  EXPECT_FALSE(waiter.Lock(0));
  EXPECT_LT(MillisecondsSince(start), 50);
  start = Clock::now();
  EXPECT_FALSE(waiter.Lock(200));
  long waited = MillisecondsSince(start);
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 1500);
}

TEST(NamedLock, ATimedLockWaitsOnTheProgramClock) {
  // Its time-out passes as the program's clock says: a test clock that is
  // moved only by the program's sleeps ends the wait without real time.
  FakeClock clock(1000);
  ScopedClock scoped(clock);
  std::string name = UniqueName("program-clock");
  NamedLock holder(name), waiter(name);
  ASSERT_TRUE(holder.Lock(0));
  EXPECT_FALSE(waiter.Lock(200));
  EXPECT_GE(clock.GetTickCount64(), 1200u);
  EXPECT_LT(clock.GetTickCount64(), 1300u);
}

TEST(NamedLock, ProcessesContendForOneLock) {
  std::string name = UniqueName("processes");
  NamedLock parent(name);
  ASSERT_TRUE(parent.Lock(0));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NamedLock child(name);
    int code = child.Lock(0) ? 1 : 0;  // the parent holds it
    char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) code = 2;
    auto start = Clock::now();
    if (code == 0 && !child.Lock(5000)) code = 3;
    if (code == 0 && MillisecondsSince(start) < 50) code = 4;  // it must have waited for the parent
    ::_exit(code);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  parent.Unlock();
  EXPECT_EQ(WaitForChild(pid), 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(parent.Lock(0));  // the child's exit released it
}

TEST(NamedLock, AKilledHolderReleasesTheLock) {
  std::string name = UniqueName("killed");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NamedLock child(name);
    char byte = child.Lock(0) ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  NamedLock parent(name);
  EXPECT_FALSE(parent.Lock(50));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(WaitForChild(pid), 128 + SIGKILL);
  EXPECT_TRUE(parent.Lock(2000));
  ::close(ready[0]);
  ::close(ready[1]);
}

// Taking and giving up the lock touch only the shared page of its file: two
// processes that each add to a shared count under the lock, reading and
// writing it in two steps, never find each other inside and lose no addition.
TEST(NamedLock, ProcessesNeverHoldItAtOnce) {
  std::string name = UniqueName("exclusion");
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  auto* count = new (page) std::atomic<long>(0);
  auto* inside = new (count + 1) std::atomic<int>(0);
  constexpr long kRounds = 1000;
  NamedLock opened(name);  // opened before the fork: the child must still get a claim of its own
  ASSERT_TRUE(opened.Lock(0));
  opened.Unlock();
  // The waiter polls, and the other process takes the lock again at once
  // after each release: on a loaded machine one process may get no turn
  // until the other has done all its rounds (seconds). What is checked is
  // that they never hold it at once; the bound only ends a hang.
  constexpr uint32_t kHangMs = 120000;
  auto work = [&](NamedLock& lock) {
    for (long i = 0; i < kRounds; ++i) {
      if (!lock.Lock(kHangMs)) return false;
      const long seen = count->load(std::memory_order_relaxed);
      if (inside->fetch_add(1) != 0) return false;  // someone else holds it too
      std::this_thread::yield();                    // gives the other process its chance to come in
      count->store(seen + 1, std::memory_order_relaxed);
      inside->fetch_sub(1);
      lock.Unlock();
    }
    return true;
  };
  // Both start together: the child once it is ready, the parent once it
  // hears so.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::write(go[1], "r", 1) != 1) ::_exit(2);
    ::_exit(work(opened) ? 0 : 1);
  }
  NamedLock parent(name);
  char byte;
  ASSERT_EQ(::read(go[0], &byte, 1), 1);
  EXPECT_TRUE(work(parent));
  EXPECT_EQ(WaitForChild(pid), 0);
  EXPECT_EQ(count->load(), 2 * kRounds);
  ::close(go[0]);
  ::close(go[1]);
  ::munmap(page, 4096);
}

// A child killed while it holds the lock through an object its parent
// opened before the fork: the lock is free at once, as with an object of
// the child's own.
TEST(NamedLock, AKilledChildFreesTheLockOfAnObjectOpenedBeforeTheFork) {
  std::string name = UniqueName("forked");
  NamedLock inherited(name);
  ASSERT_TRUE(inherited.Lock(0));
  inherited.Unlock();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char byte = inherited.Lock(0) ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_FALSE(inherited.Lock(0));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(WaitForChild(pid), 128 + SIGKILL);
  EXPECT_TRUE(inherited.Lock(0));
  ::close(ready[0]);
  ::close(ready[1]);
}

// A lock file removed under its claims (the runtime folder was cleaned)
// excludes no one who opens the fresh file; within a second of program
// clock an old claim finds its file gone and goes over to the fresh one.
TEST(NamedLock, AClaimLeavesARemovedLockFile) {
  FakeClock clock;
  ScopedClock clockScope(clock);
  std::string name = UniqueName("removed");
  NamedLock old(name), fresh(name);
  ASSERT_TRUE(old.Lock(0));
  old.Unlock();
  const std::string file = UserRuntimeFolder() + "locks/" + NamedLock::FileNameFor(name);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_TRUE(fresh.Lock(0));
  clock.Advance(1000);
  EXPECT_FALSE(old.Lock(0));
  fresh.Unlock();
  EXPECT_TRUE(old.Lock(0));
  EXPECT_FALSE(fresh.Lock(0));
}

int WarningCount(const RecordingAppLog& app) {
  int count = 0;
  for (const auto& line : app.LogLines()) count += line.kind == RecordingAppLog::LogKind::Warning;
  return count;
}

TEST(NamedLockBreak, AStuckHolderInThisProcessIsBrokenAfterTheWaitAndCannotHurtTheNewHolder) {
  FakeClock clock(5000);
  ScopedClock clockScope(clock);
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  std::string name = UniqueName("break-local");
  NamedLock stuck(name), waiter(name), later(name);
  ASSERT_TRUE(stuck.Lock(0));

  ASSERT_TRUE(waiter.LockWithBreak(10000)) << waiter.LastError();
  EXPECT_GE(clock.GetTickCount64(), 15000u);
  EXPECT_LT(clock.GetTickCount64(), 15100u);
  EXPECT_EQ(WarningCount(app), 1);
  EXPECT_NE(app.LogLines().back().text.find(name), std::string::npos);

  // The broken holder's release must not free the new holder's lock.
  stuck.Unlock();
  EXPECT_FALSE(later.Lock(0));
  EXPECT_FALSE(stuck.Lock(0));  // the stuck holder comes back to a fresh file, which is taken
  waiter.Unlock();
  EXPECT_TRUE(later.Lock(0));
  later.Unlock();
  EXPECT_TRUE(stuck.Lock(0));
}

TEST(NamedLockBreak, AFreeOrPromptlyReleasedLockIsNeverBroken) {
  FakeClock clock;
  ScopedClock clockScope(clock);
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  std::string name = UniqueName("break-free");
  NamedLock first(name), second(name);
  ASSERT_TRUE(first.LockWithBreak(10000));
  EXPECT_EQ(clock.GetTickCount64(), 0u);
  first.Unlock();
  ASSERT_TRUE(second.LockWithBreak(10000));
  second.Unlock();
  EXPECT_EQ(WarningCount(app), 0);
}

TEST(NamedLockBreak, ASecondUserOfOneClaimTakesItOverAfterTheWait) {
  FakeClock clock;
  ScopedClock clockScope(clock);
  RecordingAppLog app;
  ScopedAppLog appScope(app);
  std::string name = UniqueName("break-same");
  NamedLock lock(name), other(name);
  ASSERT_TRUE(lock.Lock(0));
  ASSERT_TRUE(lock.LockWithBreak(10000));
  EXPECT_GE(clock.GetTickCount64(), 10000u);
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_FALSE(other.Lock(0));  // still one claim, still held
  EXPECT_EQ(WarningCount(app), 1);
}

TEST(NamedLockBreak, AStuckHolderInAnotherProcessIsBroken) {
  std::string name = UniqueName("break-process");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NamedLock child(name);
    char byte = child.Lock(0) ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  {
    FakeClock clock;
    ScopedClock clockScope(clock);
    NamedLock parent(name);
    EXPECT_FALSE(parent.Lock(20));
    EXPECT_TRUE(parent.LockWithBreak(10000));
    EXPECT_GE(clock.GetTickCount64(), 10000u);
  }
  ::kill(pid, SIGKILL);
  EXPECT_EQ(WaitForChild(pid), 128 + SIGKILL);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(SingleInstanceLock, SecondInstanceIsRefused) {
  std::string name = UniqueName("instance");
  SingleInstanceLock first(name);
  ASSERT_TRUE(first.Acquire());
  EXPECT_TRUE(first.Acquire());  // asking again is harmless
  SingleInstanceLock second(name);
  auto start = Clock::now();
  EXPECT_FALSE(second.Acquire());
  EXPECT_GE(MillisecondsSince(start), 100);
  EXPECT_FALSE(second.IsHeld());
}

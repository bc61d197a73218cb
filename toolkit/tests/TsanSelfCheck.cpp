// Self-check of the thread-sanitizer build, run by scripts/test --tsan with
// the project's suppressions in force:
//
//   tsan_selfcheck race      a std::thread and a QTimer slot both write one
//                            variable through our own function with nothing
//                            ordering them: the sanitizer must report it. If
//                            it stays silent, the suppressions hide our code,
//                            and the same race between a driver thread and a
//                            GUI slot would pass unseen.
//   tsan_selfcheck handover  a thread writes data and hands it to the GUI
//                            thread through travo::PostQueued: no report may
//                            come (Qt's queued call orders the two inside its
//                            uninstrumented library; the post tells the
//                            sanitizer so).
//
// Four more faults of our own code that must be reported although each runs
// under Qt's frames (a timer slot, called from the event loop), as every slot
// and queued call of the program does:
//
//   tsan_selfcheck lockorder  two of our mutexes taken in one order by a
//                             thread and in the other by a slot;
//   tsan_selfcheck unlock     a slot unlocks a mutex nobody holds;
//   tsan_selfcheck thread     a slot starts a thread that is never joined;
//   tsan_selfcheck signal     our SIGUSR1 handler allocates, and the signal
//                             arrives while a slot runs.
#include <pthread.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "QueuedCall.h"

// Seen from outside this file and read at the end, so that no store to them
// can be optimised away.
int g_tsanSelfCheckShared = 0;
std::string g_tsanSelfCheckHandedOver;

namespace {

// The racing write: our frame on top of both stacks.
[[gnu::noinline]] void WriteShared(int value) { g_tsanSelfCheckShared = value; }

int Race(QCoreApplication& application) {
  // Relaxed counters only: they order nothing between the two writers.
  std::atomic<bool> stop{false};
  std::atomic<int> threadWrites{0};
  std::atomic<int> slotWrites{0};
  std::thread worker([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      WriteShared(1);
      threadWrites.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
    }
  });
  QTimer timer;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, &application, [&] {
    WriteShared(2);
    // Both sides have written many times while the other ran.
    if (slotWrites.fetch_add(1, std::memory_order_relaxed) + 1 >= 50 &&
        threadWrites.load(std::memory_order_relaxed) > 1000) {
      stop.store(true, std::memory_order_relaxed);
      QCoreApplication::quit();
    }
  });
  timer.start();
  const int result = QCoreApplication::exec();
  worker.join();
  return result + (g_tsanSelfCheckShared == 0 ? 1 : 0);
}

int HandOver(QCoreApplication& application) {
  int received = 0;
  std::thread worker([&] {
    for (int i = 1; i <= 100; ++i) {
      // Written here, read on the GUI thread after the post.
      g_tsanSelfCheckHandedOver = "item " + std::to_string(i);
      const std::string* data = &g_tsanSelfCheckHandedOver;
      std::atomic<bool> taken{false};
      travo::PostQueued(&application, [&received, data, &taken] {
        if (!data->empty()) ++received;
        taken.store(true, std::memory_order_release);
      });
      while (!taken.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    travo::PostQueued(&application, [] { QCoreApplication::quit(); });
  });
  const int result = QCoreApplication::exec();
  worker.join();
  return result + (received == 100 ? 0 : 1);
}

// Runs `body` once in a slot of a single-shot QTimer, under the event loop.
int InSlot(QCoreApplication& application, const std::function<void()>& body) {
  QTimer::singleShot(0, &application, [&] {
    body();
    QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

std::mutex g_first;
std::mutex g_second;

// Each takes both mutexes, in its own order; our frame is on top of both
// lock stacks.
[[gnu::noinline]] void LockFirstThenSecond() {
  std::lock_guard first(g_first);
  std::lock_guard second(g_second);
}
[[gnu::noinline]] void LockSecondThenFirst() {
  std::lock_guard second(g_second);
  std::lock_guard first(g_first);
}

int LockOrder(QCoreApplication& application) {
  // One after the other, so that nothing deadlocks: the sanitizer reports
  // the inverted order itself.
  std::thread worker(LockFirstThenSecond);
  worker.join();
  return InSlot(application, LockSecondThenFirst);
}

pthread_mutex_t g_unlocked = PTHREAD_MUTEX_INITIALIZER;

[[gnu::noinline]] void UnlockUnlocked() { pthread_mutex_unlock(&g_unlocked); }

int Unlock(QCoreApplication& application) { return InSlot(application, UnlockUnlocked); }

std::atomic<bool> g_leakedThreadDone{false};

[[gnu::noinline]] void* LeakedThreadBody(void*) {
  g_leakedThreadDone.store(true, std::memory_order_release);
  return nullptr;
}

[[gnu::noinline]] void StartUnjoinedThread() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, LeakedThreadBody, nullptr) != 0) std::abort();
  // Ended, never joined nor detached: a leak the sanitizer reports at exit.
  while (!g_leakedThreadDone.load(std::memory_order_acquire)) std::this_thread::yield();
}

int Thread(QCoreApplication& application) { return InSlot(application, StartUnjoinedThread); }

void* volatile g_handlerBlock = nullptr;

// Not async-signal-safe: the allocator may be in the middle of a call the
// signal interrupted.
[[gnu::noinline]] void AllocateInHandler(int) {
  g_handlerBlock = std::malloc(64);
  std::free(g_handlerBlock);
}

[[gnu::noinline]] void RaiseInSlot() {
  if (std::signal(SIGUSR1, AllocateInHandler) == SIG_ERR) std::abort();
  std::raise(SIGUSR1);
}

int Signal(QCoreApplication& application) { return InSlot(application, RaiseInSlot); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const struct {
    const char* name;
    int (*run)(QCoreApplication&);
  } cases[] = {{"race", Race},     {"handover", HandOver}, {"lockorder", LockOrder},
               {"unlock", Unlock}, {"thread", Thread},     {"signal", Signal}};
  for (const auto& c : cases)
    if (argc > 1 && std::strcmp(argv[1], c.name) == 0) return c.run(application);
  return 2;
}

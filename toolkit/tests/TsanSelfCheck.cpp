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
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstring>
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "race") == 0) return Race(application);
  if (argc > 1 && std::strcmp(argv[1], "handover") == 0) return HandOver(application);
  return 2;
}

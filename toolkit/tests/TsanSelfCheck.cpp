// Self-check of the thread-sanitizer build, run by scripts/test --tsan: a
// std::thread and a QTimer slot both write one variable through our own
// function with nothing ordering them. The sanitizer must report this race
// with the project's suppressions in force; if it stays silent, the
// suppressions hide our code, and the same race between a driver thread and
// a GUI slot would pass unseen.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

int g_shared = 0;

// The racing write: our frame on top of both stacks.
[[gnu::noinline]] void WriteShared(int value) { g_shared = value; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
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
  return result;
}

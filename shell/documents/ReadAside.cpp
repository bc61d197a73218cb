#include "ReadAside.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <atomic>
#include <mutex>

#include "QueuedCall.h"
#include "StoredDoc.h"
#include "TvbFormat.h"
#include "UserInputEvents.h"
#include "WorkerThread.h"

namespace travo {

namespace {

std::mutex g_gateMutex;
std::function<void(WorkerThread&)> g_gate;

std::function<void(WorkerThread&)> Gate() {
  std::lock_guard lock(g_gateMutex);
  return g_gate;
}

// While a file is read: user input goes nowhere, as under a modal dialog,
// so that no menu or button starts anything on top of the open that waits;
// the windows still draw themselves and close, and the program's own events
// (the command servers', a stop signal's) run.
class NoUserInput : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A window's close goes through: a close of the main window, the user's
    // or a stop signal's, ends the program, and the read with it.
    return IsUserInputEvent(event->type());
  }
};

// The wait cursor for the life of the object, where there is a screen.
class WaitCursor {
 public:
  WaitCursor() : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (m_shown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (m_shown) QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool m_shown;
};

}  // namespace

void SetDocumentReadGate(std::function<void(WorkerThread&)> gate) {
  std::lock_guard lock(g_gateMutex);
  g_gate = std::move(gate);
}

int ReadDocumentAside(CStoredDoc& document, const std::string& path) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || QThread::currentThread() != application->thread()) return document.ReadFile(path);
  const std::function<void(WorkerThread&)> gate = Gate();
  std::atomic<int> status{kReadAbandoned};
  std::atomic<bool> finished{false};
  QEventLoop loop;
  WorkerThread worker;
  const bool started = worker.Start([&](WorkerThread& self) {
    // The loop ends however the body ends.
    struct Done {
      QEventLoop& loop;
      std::atomic<bool>& finished;
      ~Done() {
        finished = true;
        PostQueued(&loop, [&loop = loop] { loop.quit(); });
      }
    } done{loop, finished};
    // A stop (the program closing) gives the read up at its next block.
    tvb::CancelScope cancel([&self] { return self.StopRequested(); });
    if (gate) gate(self);
    if (!self.StopRequested()) status = document.ReadFile(path);
  });
  if (!started) return document.ReadFile(path);
  {
    NoUserInput filter;
    application->installEventFilter(&filter);
    WaitCursor cursor;
    loop.exec();
    application->removeEventFilter(&filter);
  }
  // The loop also ends when the application's loops are told to end: the
  // program is closing, and the read is not waited for.
  const bool ended = finished;
  worker.Stop();
  return ended ? status.load() : kReadAbandoned;
}

}  // namespace travo

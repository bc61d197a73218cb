// Work handed from any thread to the GUI thread.
//
// Worker threads never touch a device or a window: they post a call here and
// the GUI thread runs it. The main window installs a dispatcher that queues
// each call onto its event loop. Without one, posted work is dropped, since
// no window exists to run it. Tests install a ManualGuiDispatcher
// (ScopedGuiDispatcher) and run what was posted by hand, on the test's
// thread, which plays the GUI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "services/ScopedService.h"

namespace travo {

class IGuiDispatcher {
 public:
  virtual ~IGuiDispatcher() = default;
  // Queues `work` to run on the GUI thread after everything posted before
  // it. Safe from any thread; never runs `work` on the caller's stack.
  virtual void Post(std::function<void()> work) = 0;
};

IGuiDispatcher& GuiDispatcher();
// Installs the dispatcher; null restores the quiet default. The caller keeps
// the object alive while it is installed.
void SetGuiDispatcher(IGuiDispatcher* dispatcher);
using ScopedGuiDispatcher = ScopedService<IGuiDispatcher, GuiDispatcher, SetGuiDispatcher>;

class QuietGuiDispatcher : public IGuiDispatcher {
 public:
  void Post(std::function<void()>) override {}
};

// For tests: keeps what was posted until the test runs it.
class ManualGuiDispatcher : public IGuiDispatcher {
 public:
  void Post(std::function<void()> work) override;
  // Runs everything posted, including what that work posts meanwhile, in
  // order; gives the number of calls run.
  int RunPending();
  // Waits up to `timeout` (real time: the posters are real threads) until
  // something is posted, then runs everything pending. False when nothing
  // came.
  bool WaitAndRun(std::chrono::milliseconds timeout);
  std::size_t PendingCount() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_work;
};

}  // namespace travo

#include "services/GuiDispatcher.h"

#include <utility>

namespace travo {

namespace {
QuietGuiDispatcher g_quiet;
ServiceSlot<IGuiDispatcher> g_slot{&g_quiet};
}  // namespace

IGuiDispatcher& GuiDispatcher() { return g_slot.Get(); }
void SetGuiDispatcher(IGuiDispatcher* dispatcher) { g_slot.Set(dispatcher); }

void ManualGuiDispatcher::Post(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    m_work.push_back(std::move(work));
  }
  m_posted.notify_all();
}

int ManualGuiDispatcher::RunPending() {
  int run = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(m_mutex);
      if (m_work.empty()) return run;
      work = std::move(m_work.front());
      m_work.pop_front();
    }
    // Run without the lock: the work may post more.
    if (work) work();
    ++run;
  }
}

bool ManualGuiDispatcher::WaitAndRun(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(m_mutex);
    if (!m_posted.wait_for(lock, timeout, [this] { return !m_work.empty(); })) return false;
  }
  RunPending();
  return true;
}

std::size_t ManualGuiDispatcher::PendingCount() const {
  std::lock_guard lock(m_mutex);
  return m_work.size();
}

}  // namespace travo

#include "QtGuiDispatcher.h"

#include "QueuedCall.h"

namespace travo {

QtGuiDispatcher::QtGuiDispatcher() : m_context(new QObject) {}

// Queued calls whose context is gone are never run.
QtGuiDispatcher::~QtGuiDispatcher() {
  std::lock_guard lock(m_mutex);
  delete m_context;
  m_context = nullptr;
}

void QtGuiDispatcher::Post(std::function<void()> work) {
  std::lock_guard lock(m_mutex);
  if (!m_context) return;
  PostQueued(m_context, std::move(work));
}

}  // namespace travo

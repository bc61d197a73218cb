// The GUI-thread dispatcher of the Qt program: posted work is queued onto
// the Qt event loop of the thread that made the dispatcher, in order. Work
// still queued when the dispatcher is destroyed is dropped.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>

#include "services/GuiDispatcher.h"

namespace travo {

class QtGuiDispatcher final : public IGuiDispatcher {
 public:
  // Make it on the GUI thread.
  QtGuiDispatcher();
  ~QtGuiDispatcher() override;
  void Post(std::function<void()> work) override;

 private:
  // Held while posting and while the context dies: posters may be any
  // thread.
  std::mutex m_mutex;
  QObject* m_context;
};

}  // namespace travo

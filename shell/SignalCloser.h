// SIGTERM and SIGINT close the main window as a user would: the handler
// only writes a byte to a pipe; the GUI thread reads it and calls the
// action. One instance per process.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace travo {

class SignalCloser : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; `close` runs on the GUI thread for each signal.
  explicit SignalCloser(std::function<void()> close);
  // Restores the default handlers.
  ~SignalCloser() override;

 private:
  void OnSignal();

  std::function<void()> m_close;
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace travo

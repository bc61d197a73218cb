// SIGTERM, SIGINT and SIGHUP end the program within a bounded time: the handler
// only writes a byte to a pipe; the GUI thread reads it and runs the
// shutdown action. A second signal while that shutdown runs ends the
// process at once, and so does the end of the time limit when the shutdown
// has not finished by then (a GUI thread stuck in a call never reads the
// pipe); the log gets its stop line then too. A SIGHUP ignored when the
// program started (nohup) stays ignored.
// One instance per process.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QSocketNotifier;

namespace travo {

class SignalCloser : public QObject {
  Q_OBJECT

 public:
  // How long a shutdown may take before the process is ended.
  static constexpr unsigned kDefaultLimitSeconds = 20;

  // Installs the handlers; `shutDown` runs on the GUI thread, once, with the
  // first signal's number. Past `limitSeconds` after that signal, or at a
  // second one, the process ends with a line on standard error (status 1
  // for the limit, 128 + signal for a second signal).
  explicit SignalCloser(std::function<void(int signal)> shutDown, unsigned limitSeconds = kDefaultLimitSeconds);
  // Restores the default handlers, unless a stop signal was taken: then
  // the program is ending, and a second signal during the rest of its
  // teardown ends it as one during the shutdown does. A limit already
  // running stays.
  ~SignalCloser() override;

  // What the end at the time limit or at a second signal says beside its
  // line on standard error: `loss` (what that end cuts, empty for nothing)
  // goes there too and, when `notePath` is given, into that file for the
  // next start (written from the signal handler: truncated to what its
  // buffer holds). May be changed at any time from the GUI thread as the
  // shutdown gets on.
  static void SetLimitReport(const std::string& loss, const std::string& notePath);

 private:
  void OnSignal();

  std::function<void(int)> m_shutDown;
  QSocketNotifier* m_notifier = nullptr;
  bool m_ran = false;
};

}  // namespace travo

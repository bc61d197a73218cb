#include "SignalCloser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "GlobalProtocol.h"

namespace travo {

namespace {

int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signalCount{0};
std::atomic<unsigned> g_limitSeconds{SignalCloser::kDefaultLimitSeconds};
bool g_hangUpTaken = false;

// The limit's report: two buffers, the one in force named by an index, so
// that the handler never reads one that is being filled.
struct LimitReport {
  char loss[2048] = {};
  char notePath[1024] = {};
};
LimitReport g_reports[2];
std::atomic<int> g_report{-1};

// Only async-signal-safe calls below: write, open, close, alarm, _exit (and
// the log's CloseForCrash, which keeps to them).
void WriteError(const char* text, size_t length) {
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, length);
}

size_t Length(const char* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

// What the end cuts (SetLimitReport), after the line that says why the
// program ends now.
void WriteReport() {
  const int index = g_report.load();
  if (index < 0) return;
  const LimitReport& report = g_reports[index];
  const size_t length = Length(report.loss);
  if (length == 0) return;
  static const char kLead[] = "Travo: ";
  WriteError(kLead, sizeof kLead - 1);
  WriteError(report.loss, length);
  WriteError("\n", 1);
  if (!report.notePath[0]) return;
  const int fd = ::open(report.notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t written = ::write(fd, report.loss, length);
  ::close(fd);
}

void OnLimitHandler(int) {
  static const char kText[] = "Travo: the shutdown did not end in time; ending now\n";
  WriteError(kText, sizeof kText - 1);
  WriteReport();
  g_GlobalProtocol.CloseForCrash();
  ::_exit(1);
}

void OnSignalHandler(int signal) {
  const int saved = errno;
  if (g_signalCount.fetch_add(1) > 0) {
    static const char kText[] = "Travo: second stop signal; ending now\n";
    WriteError(kText, sizeof kText - 1);
    // It cuts the shutdown as the limit does.
    WriteReport();
    // The log ends as every run's log does (the exit would have written
    // its stop line; a log closed by then takes nothing).
    g_GlobalProtocol.CloseForCrash();
    ::_exit(128 + signal);
  }
  // The limit runs from the first signal, whatever the GUI thread does.
  ::alarm(g_limitSeconds.load());
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalCloser::SignalCloser(std::function<void(int)> shutDown, unsigned limitSeconds) : m_shutDown(std::move(shutDown)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) return;
  g_signalCount = 0;
  g_limitSeconds = limitSeconds > 0 ? limitSeconds : 1;
  m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &SignalCloser::OnSignal);
  struct sigaction limit {};
  limit.sa_handler = OnLimitHandler;
  sigemptyset(&limit.sa_mask);
  ::sigaction(SIGALRM, &limit, nullptr);
  struct sigaction action {};
  action.sa_handler = OnSignalHandler;
  sigemptyset(&action.sa_mask);
  // The other stop signals wait while the handler runs: the count sees
  // them in order.
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGHUP);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // A hang-up (a closed terminal, a dropped ssh session, a logout) ends the
  // run as the others do: what is unsaved is kept first. A program started
  // to outlive its terminal (nohup) finds it ignored, and it stays so.
  struct sigaction hangUp {};
  g_hangUpTaken = ::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN;
  if (g_hangUpTaken) ::sigaction(SIGHUP, &action, nullptr);
}

SignalCloser::~SignalCloser() {
  // Once a stop was taken the program is ending: the handlers stay to its
  // last instruction (the objects' teardown after main and the log's close
  // take a while), so that a second signal still ends it with its line and
  // the log's stop line, not by the signal's default action without either.
  if (g_signalCount.load() == 0) {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    if (g_hangUpTaken) ::signal(SIGHUP, SIG_DFL);
  }
  delete m_notifier;
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void SignalCloser::SetLimitReport(const std::string& loss, const std::string& notePath) {
  const int next = g_report.load() == 0 ? 1 : 0;
  LimitReport& report = g_reports[next];
  const size_t lossLength = std::min(loss.size(), sizeof report.loss - 1);
  std::memcpy(report.loss, loss.data(), lossLength);
  report.loss[lossLength] = '\0';
  // A path that does not fit is no path.
  const bool fits = notePath.size() < sizeof report.notePath;
  std::memcpy(report.notePath, notePath.data(), fits ? notePath.size() : 0);
  report.notePath[fits ? notePath.size() : 0] = '\0';
  g_report.store(next);
}

void SignalCloser::OnSignal() {
  char bytes[16];
  int signal = 0;
  for (ssize_t got; (got = ::read(g_signalPipe[0], bytes, sizeof bytes)) > 0;)
    if (signal == 0) signal = bytes[0];
  if (m_ran || signal == 0) return;
  m_ran = true;
  if (m_shutDown) m_shutDown(signal);
}

}  // namespace travo

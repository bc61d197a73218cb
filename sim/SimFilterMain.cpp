// travo_sim_filter: an emulated tunable ASE filter on a pseudo-terminal.
// Prints the path of the line; point the serial port at it (profile section
// "SerialPorts", key "COM<n>") and the filter answers there until the
// program is interrupted (SIGINT, SIGTERM).
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>

#include "SimSerialFilter.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main() {
  // The signals are blocked before the answering thread starts (it inherits
  // the mask), so only the wait below takes them.
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  travo::sim::SimSerialFilter filter;
  if (filter.Path().empty()) {
    std::fprintf(stderr, "travo_sim_filter: no pseudo-terminal available\n");
    return 1;
  }
  std::printf("%s\n", filter.Path().c_str());
  std::fflush(stdout);
  while (!g_stop) sigsuspend(&previous);
  return 0;
}

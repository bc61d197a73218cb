// travo_sim_splicer: an emulated fusion splicer's remote line on a
// pseudo-terminal, with a simulated fibre-rotation motor. Prints the path of
// the line; point the serial port at it (profile section "SerialPorts", key
// "COM<n>"). Every line typed on standard input is sent as the splicer's text
// ("&RMT-ALN123", "&PER-MES", "&PWR-MES", "$RESET", "$SET"); what the splicer
// receives is printed with the motor angle. During a remote alignment the
// splicer asks for the next measurement after every motor turn by itself.
// Runs until SIGINT/SIGTERM (the end of input only ends the reading of it).
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "SimSplicer.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// A typed line as the splicer's text; the alignment request and the reset
// also start and end the splicer's own alignment requests.
void SendTyped(travo::sim::SimSplicer& splicer, const std::string& line) {
  const std::string align = "&RMT-ALN";
  if (line.rfind(align, 0) == 0 && line.size() > align.size() && line.size() <= align.size() + 5 &&
      line.find_first_not_of("0123456789", align.size()) == std::string::npos) {
    splicer.RequestAlignment(std::stoi(line.substr(align.size())));
  } else if (line == "$RESET") {
    splicer.Reset();
  } else {
    splicer.Send(line);
  }
}
}  // namespace

int main() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  travo::sim::SimSplicer splicer;
  if (splicer.Path().empty()) {
    std::fprintf(stderr, "travo_sim_splicer: no pseudo-terminal available\n");
    return 1;
  }
  std::printf("%s\n", splicer.Path().c_str());
  std::fflush(stdout);

  size_t shown = 0;
  std::string line;
  bool inputOpen = true;
  while (!g_stop) {
    pollfd p{inputOpen ? STDIN_FILENO : -1, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) inputOpen = false;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (!line.empty()) SendTyped(splicer, line);
          line.clear();
        } else if (line.size() < 256) {
          line += buffer[i];
        }
      }
    }
    const auto texts = splicer.Texts();
    for (; shown < texts.size(); ++shown)
      std::printf("<-- %s   (motor %.1f deg)\n", texts[shown].c_str(), splicer.Angle());
    std::fflush(stdout);
  }
  return 0;
}

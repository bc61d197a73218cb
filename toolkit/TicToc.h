// A stopwatch on the program's millisecond tick, for timing measurements,
// driver exchanges and device operations. It reads travo::Clock(), so tests
// time it with a fake clock. Used by its owner's thread only.
#pragma once

#include <cstdint>
#include <string>

class CTicToc {
 public:
  // Starts the watch, named "TicToc".
  explicit CTicToc(bool restartOnRead = false);
  // Starts the watch with restart-on-read set.
  explicit CTicToc(const std::string& name);
  explicit CTicToc(const char* name) : CTicToc(std::string(name ? name : "TicToc")) {}

  // Restarts the watch; returns the new start tick.
  uint32_t Tic();
  // Seconds since the start, correct across the wrap of the 32-bit tick;
  // with restart-on-read the watch restarts at the same moment.
  double Toc();

  const std::string& GetName() const { return m_name; }

 private:
  uint32_t m_start = 0;
  bool m_restartOnRead = false;
  std::string m_name = "TicToc";
};

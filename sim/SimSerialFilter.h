// A tunable ASE filter of 100 channels on a pseudo-terminal, speaking the
// serial protocol CDriverIOLONFilter expects: every command line ("\r\n")
// is echoed; "IDN?" answers the identity, "CHN=<n>" selects channel n
// (clamped to 1..100) and answers the selected channel; each answer ends
// with the prompt ">". Another line is echoed and answered with "ERR" and the
// prompt. The filter starts on channel 1.
//
// The slave side's path is what a serial port is pointed at (the profile's
// "SerialPorts" section, key "COM<n>"). The peer keeps the slave side open
// itself, so that the line survives the port's closing and opening again.
// The answering thread runs from construction to destruction. Safe to use
// from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "SimPtyLine.h"

namespace travo::sim {

class SimSerialFilter {
 public:
  static constexpr int kFirstChannel = 1;
  static constexpr int kLastChannel = 100;
  static constexpr const char* kIdentity = "Iolon Tunable Filter 1.0 (emulated)";

  // Opens the pseudo-terminal and starts answering; Path() is empty when no
  // pseudo-terminal could be had.
  explicit SimSerialFilter(std::string identity = kIdentity);
  // Stops the thread and closes both sides.
  ~SimSerialFilter();
  SimSerialFilter(const SimSerialFilter&) = delete;
  SimSerialFilter& operator=(const SimSerialFilter&) = delete;

  const std::string& Path() const { return m_line.Path(); }
  // The selected channel.
  int Channel() const;
  // Every command line received so far, without its line end.
  std::vector<std::string> Commands() const;
  // Waits until at least `count` command lines came; false after `bound`.
  bool WaitForCommands(size_t count, std::chrono::milliseconds bound) const;

 private:
  // The reply to one command line (echo, answer, prompt).
  std::string Answer(const std::string& command);

  const std::string m_identity;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  int m_channel = kFirstChannel;
  std::vector<std::string> m_commands;
  SimPtyLine m_line;  // last: its thread stops before the state above goes
};

}  // namespace travo::sim

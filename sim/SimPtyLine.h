// A simulated serial peer's pseudo-terminal: opens the pair (both sides raw,
// close-on-exec), keeps the slave side open itself, so that the line
// survives a port's closing and opening again, and runs the answering thread
// from construction to destruction. Received bytes are framed into lines
// ending with "\r\n"; each line (without its line end) goes to the answer
// hook, whose non-empty reply is written back. A line longer than
// kMaxLineLength without its end is garbage and dropped, so that a stream
// without line ends cannot grow the buffer.
//
// The owner declares its SimPtyLine after the state the answer hook uses, so
// that the thread is stopped before that state goes. Write may be called from
// any thread; writes never interleave.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace travo::sim {

class SimPtyLine {
 public:
  static constexpr size_t kMaxLineLength = 256;
  // The reply to one received line; empty: none.
  using AnswerHook = std::function<std::string(const std::string& line)>;

  // Opens the pseudo-terminal and starts answering; Path() is empty when no
  // pseudo-terminal could be had.
  explicit SimPtyLine(AnswerHook answer);
  // Stops the thread and closes both sides.
  ~SimPtyLine();
  SimPtyLine(const SimPtyLine&) = delete;
  SimPtyLine& operator=(const SimPtyLine&) = delete;

  // The slave side's path, what a serial port is pointed at.
  const std::string& Path() const { return m_path; }
  // Writes `bytes` whole (nothing without a pseudo-terminal).
  void Write(const std::string& bytes);

 private:
  void Serve();

  const AnswerHook m_answer;
  int m_master = -1;
  int m_slave = -1;
  std::string m_path;
  std::atomic<bool> m_stop{false};
  std::mutex m_writeLock;  // the answering thread and Write's callers both write
  std::thread m_thread;
};

}  // namespace travo::sim

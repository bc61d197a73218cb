// GNU Octave as the numeric engine: "octave-cli" runs as a child process
// whose standard input, output and error are one end of a socket pair.
//
// Every request is one line of Octave code followed by the printing of a
// marker that is unique to the session; the reply is what Octave prints
// before the marker. Statements from callers travel hex-encoded and run
// inside eval with a catch, so no text can break the request line or stop
// the (non-interactive) Octave; the protocol's own calls go through
// builtin(), so workspace variables cannot shadow them. Arrays travel as the
// hex digits of their IEEE bytes, so values come back bit for bit.
//
// Every wait is bounded: the start, each evaluation (SetEvalTimeout) and the
// shutdown. An engine that times out or dies is killed; its calls fail from
// then on and the owner starts a new one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "EngineBackend.h"

namespace travo {

class OctaveEngine : public IEngineBackend {
 public:
  // Bound on one evaluation when none is set.
  static constexpr uint64_t kDefaultEvalTimeoutUs = 360'000'000;

  // Starts `program` (searched in PATH) and waits up to `startTimeoutMs`
  // until it answers. Null when it cannot be started or does not answer.
  static std::unique_ptr<OctaveEngine> Start(const std::string& program = "octave-cli",
                                             uint32_t startTimeoutMs = 30000);
  // Lets Octave end on its own for a moment, then kills it.
  ~OctaveEngine() override;
  OctaveEngine(const OctaveEngine&) = delete;
  OctaveEngine& operator=(const OctaveEngine&) = delete;

  int EvalString(const std::string& command) override;
  void OutputBuffer(char* buffer, size_t size) override;
  void SetEvalTimeout(uint64_t microseconds) override;
  bool PutArray(const std::string& name, const double* columnMajor, size_t rows, size_t cols) override;
  bool GetArray(const std::string& name, EngineArray& out) override;
  std::string Describe() const override;

  // False once the child has died, timed out or been stopped.
  bool IsRunning() const { return m_fd >= 0; }
  pid_t ProcessId() const { return m_pid; }

 private:
  OctaveEngine(pid_t pid, int fd);
  // Sends one request line and reads what Octave prints before the marker;
  // at most `keep` bytes of it are kept in `reply`, the rest is read and
  // dropped. False (and the child killed) on time-out or a lost child.
  bool Transact(const std::string& request, std::string& reply, size_t keep, uint64_t timeoutMs);
  uint64_t EvalTimeoutMs() const;
  void Stop(bool graceful);

  pid_t m_pid;
  int m_fd;
  std::string m_token;
  unsigned m_serial = 0;
  uint64_t m_timeoutUs = kDefaultEvalTimeoutUs;
  char* m_output = nullptr;
  size_t m_outputSize = 0;
};

}  // namespace travo

// Starting another program that outlives Travo (the reinstall and restart
// scripts run after the program has ended).
//
// The program and its arguments are passed as a vector, never through a
// shell command line, so a file name with blanks or quotes stays one
// argument. Tests install a RecordingProcessLauncher.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace travo {

class IProcessLauncher {
 public:
  virtual ~IProcessLauncher() = default;
  // Starts `program` with `arguments` (not counting the program itself) in
  // `workingFolder`, detached from this process (its own session, not
  // waited for). True when it was started.
  virtual bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingFolder) = 0;
};

// fork, setsid, fork again and exec; the intermediate child is reaped at
// once, so nothing is left for this process to wait for.
class PosixProcessLauncher : public IProcessLauncher {
 public:
  bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingFolder) override;
};

// The launcher in use: PosixProcessLauncher unless one was installed; null
// restores it. The caller keeps an installed launcher alive.
IProcessLauncher& ProcessLauncher();
void SetProcessLauncher(IProcessLauncher* launcher);

// For tests: records each start and answers true.
class RecordingProcessLauncher : public IProcessLauncher {
 public:
  struct Start {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingFolder;
  };
  bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingFolder) override;
  std::vector<Start> Starts() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Start> m_starts;
};

}  // namespace travo

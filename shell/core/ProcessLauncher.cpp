/*
 * Starts programs through a double fork and holds the launcher in use behind an atomic pointer. A
 * one-byte pipe carries the outcome of the second fork back to the caller, so a true answer means
 * that the grandchild was created, not that its exec succeeded. The recording launcher starts
 * nothing and keeps its list under a mutex instead.
 */
#include "ProcessLauncher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace travo {

namespace {
PosixProcessLauncher g_posix;
std::atomic<IProcessLauncher*> g_launcher{&g_posix};
}  // namespace

IProcessLauncher& ProcessLauncher() { return *g_launcher.load(); }
void SetProcessLauncher(IProcessLauncher* launcher) { g_launcher = launcher ? launcher : &g_posix; }

bool PosixProcessLauncher::StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::string& workingFolder) {
  // Everything the children need is prepared before fork: between fork and
  // exec only async-signal-safe calls are allowed.
  std::vector<std::string> strings;
  strings.reserve(arguments.size() + 1);
  strings.push_back(program);
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings themselves, so `strings` must not grow or change from here until
  // exec.
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();

  int pipeFds[2];
  // Close-on-exec keeps the pipe out of the started program and closes the grandchild's write end,
  // so the read below cannot hang on it.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t first = ::fork();
  if (first < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (first == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    const pid_t second = ::fork();
    if (second != 0) {
      // The intermediate child: tells whether the second fork worked and
      // ends; the grandchild is adopted by init.
      const char ok = second > 0 ? 1 : 0;
      (void)!::write(pipeFds[1], &ok, 1);
      ::_exit(0);
    }
    if (folder && ::chdir(folder) != 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char ok = 0;
  ssize_t got;
  // A read of 0 bytes means that the pipe closed without an answer, which the final test counts as
  // failure.
  do {
    got = ::read(pipeFds[0], &ok, 1);
  } while (got < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  int status = 0;
  // The intermediate child exits right after its write, so this wait is short and leaves no zombie
  // behind.
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  return got == 1 && ok == 1;
}

bool RecordingProcessLauncher::StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                                             const std::string& workingFolder) {
  std::lock_guard lock(m_mutex);
  m_starts.push_back({program, arguments, workingFolder});
  return true;
}

std::vector<RecordingProcessLauncher::Start> RecordingProcessLauncher::Starts() const {
  std::lock_guard lock(m_mutex);
  return m_starts;
}

}  // namespace travo

// The FTP peer of the log-sending tests: log_ftp_fixture.py (pyftpdlib) as a
// child process serving a private folder on a free loopback port, and the
// fixture's zip lister. Header-only: the core and the window tests share it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Waiting.h"

namespace logtest {

inline constexpr const char* kUser = "logfiles";
inline constexpr const char* kPassword = "47203958";

// Runs the fixture with `args`; its standard output as text, after it ended.
inline std::string RunFixture(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TRAVO_PYTHON3, TRAVO_LOG_FTP_FIXTURE};
  argv.insert(argv.end(), args.begin(), args.end());
  travo::test::ChildCommand command(argv, {});
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, command.Program(), &actions, nullptr, command.Argv(), command.Envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  return text;
}

// Entry names of a zip, then "--", then the entries' texts (Python zipfile).
inline std::string ListZip(const std::string& path) { return RunFixture({"zip", path}); }

// The FTP server over `folder`; `bytesPerSecond` > 0 throttles its data
// connections. It ends when the object goes.
class FtpPeer {
 public:
  explicit FtpPeer(const std::string& folder, int bytesPerSecond = 0)
      : m_peer({TRAVO_PYTHON3, TRAVO_LOG_FTP_FIXTURE, folder, std::to_string(bytesPerSecond)}, 1),
        m_port(m_peer.NumberAfter("FTP ")) {}

  int Port() const { return m_port; }
  bool Running() const { return m_port > 0; }

 private:
  travo::test::PeerProcess m_peer;
  int m_port = 0;
};

}  // namespace logtest

// An X server of a test's own (Xvfb), which picks a free display number
// itself (-displayfd), so that tests and other programs that run Xvfb at
// the same time never share one. Display() is its name once it takes
// connections, empty when it did not start; the server ends with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace travo::test {

class OwnXServer {
 public:
  // `options`: what Xvfb takes beside its display number (screen, -noreset,
  // -audit ...); `output`: a file for what the server writes (its audit
  // record), /dev/null when empty.
  explicit OwnXServer(const std::vector<std::string>& options, const std::string& output = std::string()) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    std::vector<std::string> words = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      const int quiet = ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
      }
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    // The number, once the server takes connections; nothing when it ends.
    std::string number;
    char c = 0;
    while (m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (!number.empty()) m_display = ":" + number;
  }
  ~OwnXServer() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  const std::string& Display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

}  // namespace travo::test

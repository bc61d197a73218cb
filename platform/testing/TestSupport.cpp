#include "TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace travo::test {

double GrowthWhenEightTimesAsLarge(const std::function<void(int size)>& work, int size) {
  auto fastest = [&work](int n) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      work(n);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (i == 0 || seconds < best) best = seconds;
    }
    return best;
  };
  work(size);
  const double small = fastest(size);
  return fastest(8 * size) / std::max(small, 1e-6);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "travo-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : m_name(name) {
  if (const char* old = std::getenv(name.c_str())) m_old = old;
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (m_old)
    ::setenv(m_name.c_str(), m_old->c_str(), 1);
  else
    ::unsetenv(m_name.c_str());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

ChildCommand::ChildCommand(std::vector<std::string> argv, const std::vector<std::string>& extra)
    : m_argv(std::move(argv)), m_environment(extra) {
  for (char** entry = environ; *entry != nullptr; ++entry) m_environment.emplace_back(*entry);
  for (auto& a : m_argv) m_args.push_back(a.data());
  for (auto& e : m_environment) m_envs.push_back(e.data());
  m_args.push_back(nullptr);
  m_envs.push_back(nullptr);
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, int lines) {
  ChildCommand command(argv, {});
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, command.Program(), &actions, nullptr, command.Argv(), command.Envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  m_in = in[1];
  if (spawned != 0) {
    ::close(out[0]);
    return;
  }
  m_pid = pid;
  FILE* text = ::fdopen(out[0], "r");
  if (!text) {
    ::close(out[0]);
    return;
  }
  char buffer[256];
  for (int i = 0; i < lines && std::fgets(buffer, sizeof buffer, text); ++i) m_lines.emplace_back(buffer);
  std::fclose(text);
}

PeerProcess::~PeerProcess() {
  if (m_in >= 0) ::close(m_in);
  if (m_pid <= 0) return;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int PeerProcess::NumberAfter(const std::string& prefix) const {
  for (const std::string& line : m_lines)
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atoi(line.c_str() + prefix.size());
  return 0;
}

}  // namespace travo::test

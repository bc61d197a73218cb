// Small helpers shared by the unit tests of every folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace travo::test {

// True in a build with the thread sanitizer (scripts/test --tsan). Tests that
// cannot run under it (a Python extension needs static TLS the sanitizer's
// runtime has taken; a fork from a process with threads; a crash its
// runtime reports itself) skip with the reason.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// How many times longer `work(8 * size)` takes than `work(size)`, each the
// fastest of three runs after a first run to warm up: about 8 for work that
// grows linearly (somewhat more where the larger one misses the caches), 64
// for work that grows with the square. A check of growth that holds on a
// loaded machine and under the sanitizers, where a limit in seconds does not.
double GrowthWhenEightTimesAsLarge(const std::function<void(int size)>& work, int size);

// The folder of this test process that holds its home, XDG folders and
// temporary folder (see TestMain.cpp); every TempDir lies inside it.
const std::filesystem::path& PrivateFolder();

// A fresh folder that is removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Path of a file in the folder, as a string.
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Sets an environment variable for the life of the object and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// A settings store of the test's own: TRAVO_COMMON_DATA names a fresh folder
// for the object's life, so a test never loads the settings files an earlier
// test of the process saved.
class PrivateSettingsFolder {
 public:
  const std::filesystem::path& Path() const { return m_folder.Path(); }

 private:
  TempDir m_folder;
  ScopedEnv m_env{"TRAVO_COMMON_DATA", m_folder.Path().string()};
};

// The argument and environment arrays of a child process: `argv` and this
// process's environment with `extra` ("NAME=value") in front of it, so that
// it wins. The arrays point into the object, which must outlive the exec.
class ChildCommand {
 public:
  ChildCommand(std::vector<std::string> argv, const std::vector<std::string>& extra);
  char* const* Argv() { return m_args.data(); }
  char* const* Envp() { return m_envs.data(); }
  const char* Program() const { return m_argv.front().c_str(); }

 private:
  std::vector<std::string> m_argv;
  std::vector<std::string> m_environment;
  std::vector<char*> m_args;
  std::vector<char*> m_envs;
};

// A peer program run by a test (a fixture script serving on a loopback
// port): its standard input is a pipe whose closing tells it to end, and the
// first `lines` lines it prints (its ports) are kept. The destructor closes
// the pipe, gives the program 10 s to end and kills it after that.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& argv, int lines);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The number after `prefix` (e.g. "FTP ") on the first line that starts
  // with it; 0 when none does.
  int NumberAfter(const std::string& prefix) const;

 private:
  int m_pid = -1;
  int m_in = -1;
  std::vector<std::string> m_lines;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);

}  // namespace travo::test

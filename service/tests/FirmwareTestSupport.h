// Helpers of the firmware tests: files written by the Python fixture script
// (and objcopy) in child processes, identification blocks, and a window
// stand-in that records what the engine shows and answers its questions.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FirmwareUpdateEngine.h"
#include "TestSupport.h"

namespace travo::test {

// Runs the program (full path) and gives its exit code; -1 when it did not
// run or end normally.
inline int RunChild(const std::vector<std::string>& argv) {
  ChildCommand command(argv, {});
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::execve(command.Program(), command.Argv(), command.Envp());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fixture script with its arguments; true when it succeeded.
inline bool Fixture(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/python3", TRAVO_FIRMWARE_FIXTURES};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunChild(argv) == 0;
}

// A hex file of `bytes` at `address`, written by the script.
inline std::string HexFileOf(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                             uint32_t address) {
  const std::string bin = dir.File(name + ".bin");
  WriteBytes(bin, bytes);
  const std::string hex = dir.File(name);
  EXPECT_TRUE(Fixture({"hexof", hex, bin, std::to_string(address)}));
  return hex;
}

// A zip package with the entries (name, content).
inline std::string PackageOf(const TempDir& dir, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::string> arguments{"zip", dir.File(name)};
  int n = 0;
  for (const auto& [entry, content] : entries) {
    const std::string source = dir.File(name + ".entry" + std::to_string(n++));
    WriteText(source, content);
    arguments.push_back(entry);
    arguments.push_back(source);
  }
  EXPECT_TRUE(Fixture(arguments));
  return dir.File(name);
}

// An image of `size` bytes whose identification block (with an "ALLOW="
// text when `allow` is not empty) starts at `at`.
inline std::vector<uint8_t> ImageWithBlock(size_t size, size_t at, const std::string& swcls,
                                           const std::string& allow = {}) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(0x80 | (i * 7));
  std::string block = "Kestrelon Works XXXXX;SWCLS=" + swcls + ";SWREV=2.105;BUILD=7.3.2021;";
  block.push_back('\0');
  if (!allow.empty()) {
    block += "ALLOW=" + allow + ";";
    block.push_back('\0');
  }
  std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

// The window of the engine: keeps the messages as one text, the order of
// the calls that matter, and answers questions from a queue (No when empty).
class RecordingView : public IFirmwareView {
 public:
  void ClearMessages() override {
    text.clear();
    calls.push_back("clear");
  }
  void AppendMessageText(const std::string& message) override { text += message; }
  void EnableControls(bool enable) override { calls.push_back(enable ? "enable" : "disable"); }
  void PumpPaintMessages() override { ++paints; }
  void ProcessMessages() override {
    calls.push_back("process");
    if (onProcess) onProcess();
  }
  int Ask(const std::string& question, unsigned) override {
    questions.push_back(question);
    if (answers.empty()) return IDNO;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool IsCtrlKeyDown() override { return ctrl; }
  bool ChooseFile(FileDialogRequest& request) override {
    dialogs.push_back(request);
    if (chosen.empty()) return false;
    request.paths = {chosen};
    return true;
  }

  std::string text;
  std::vector<std::string> calls;
  int paints = 0;
  std::function<void()> onProcess;
  std::vector<std::string> questions;
  std::deque<int> answers;
  bool ctrl = false;
  std::vector<FileDialogRequest> dialogs;
  std::string chosen;  // the file the user picks; empty: cancel
};

}  // namespace travo::test

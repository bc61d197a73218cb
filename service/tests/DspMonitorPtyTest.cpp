// Smoke test over real I/O: page 6 on the serial port class, through a
// pseudo-terminal whose other end is the Python fake monitor. The monitor
// answers only at 115200, so the baud search really searches.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <memory>
#include <string>

#include "PromptHost.h"
#include "SerialLine.h"
#include "TestSupport.h"
#include "VelkDriverPropertiesDialogPage6.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

// The fake monitor as a child process; its first line is the pty's path.
class FakeMonitorProcess {
 public:
  explicit FakeMonitorProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/python3", TRAVO_FAKE_DSP_MONITOR};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildCommand command(argv, {});
    int out[2];
    if (::pipe(out) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execve(command.Program(), command.Argv(), command.Envp());
      ::_exit(127);
    }
    ::close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') m_path.push_back(c);
    ::close(out[0]);
  }
  ~FakeMonitorProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
  }
  const std::string& Path() const { return m_path; }

 private:
  pid_t m_pid = -1;
  std::string m_path;
};

TEST(DspMonitorPty, IdentifyAndConfigUploadOverAPseudoTerminal) {
  TempDir dir;
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  // A pty has no modem lines: DTR and RTS are recorded instead.
  RecordingModemLines lines;
  ScopedModemLines scopedLines{lines};
  const std::string log = dir.File("monitor.log");
  FakeMonitorProcess monitor({"--rate", "115200", "--idle", "60", "--log", log});
  ASSERT_EQ(monitor.Path().rfind("/dev/", 0), 0u) << monitor.Path();
  profile.WriteProfileString("SerialPorts", "COM7", monitor.Path());

  CVelkDriverPropertiesDialogPage6 page;
  page.InitPage();
  page.PortList()->setCurrentIndex(6);
  page.OnCheckStatus();
  EXPECT_EQ(page.BaudField()->text(), QStringLiteral("115200")) << page.TerminalText();
  EXPECT_EQ(page.ModelCode(), "6713");
  EXPECT_NE(page.TerminalText().find("JTAG\t= enabled\r\n"), std::string::npos) << page.TerminalText();
  EXPECT_NE(page.TerminalText().find("address\t= GPIB-12\r\n"), std::string::npos) << page.TerminalText();

  const std::string config = "[DSP]\r\ndspclk=225MHz\r\nbaudrate=115200\r\n";
  WriteText(dir.File("dsp.txt"), config);
  profile.WriteProfileString("RecentOpen", "dsp-configpath", dir.File("dsp.txt"));
  prompts.PushMessageBoxResult(IDYES);
  page.OnUploadConfig();
  EXPECT_NE(page.TerminalText().find("comparison : OK, upload : OK"), std::string::npos) << page.TerminalText();
  EXPECT_NE(ReadText(log).find("CONFIG:" + config), std::string::npos);
}

}  // namespace
}  // namespace travo::test

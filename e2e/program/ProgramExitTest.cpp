// Closing the shipped program with a result nobody saved: build/bin/travo in
// emulation with an emulated polarimeter, controller and laser, the SOP sweep
// run over the command server, then File > Exit as a user picks it from the
// menu. The result is in the history folder from the moment it arrives; Exit
// asks whether to save it (Cancel keeps the program running, Yes saves it
// where the user says); a stop signal keeps a recovery copy of it. Stop
// leaves no run's text or progress in the status bar. PER contrast and Jarn
// PMD keep their results the same way, and each result asked about at Exit
// is offered a new file name of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandIds.h"
#include "LocalProgram.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "PropertyList.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

#ifndef TRAVO_SLOWDOWN
#define TRAVO_SLOWDOWN 1
#endif

namespace {

using travo::e2e::Answer;
using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

constexpr const char* kTarget = "SOPSweep1";
constexpr const char* kQuestion = "Save changes to SOP Sweep?";
// The program's exit status when settings were lost at its exit.
constexpr int kSettingsLostStatus = 3;

// A program that a test ends as a user does, and what it leaves: the files
// below its folder and the questions it asked.
class ExitingProgram : public ::testing::Test {
 protected:
  // The program with `settings` in a folder of each test's own: what one run
  // kept is not the next one's.
  void Start(SettingsFile& settings) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path root = travo::e2e::FreshFolder("program-exit-" + name);
    if (!m_Launch.empty())
      m_Program = std::make_unique<RunningProgram>(m_Launch.front(), root, settings,
                                                   std::vector<std::string>(m_Launch.begin() + 1, m_Launch.end()));
    else
      m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Probe(const std::string& command) const { return m_Program->Send("TestProbe", command); }

  // The files below the program's folder whose folder or own name is
  // `name`.
  std::vector<fs::path> Files(const std::string& folderName, const std::string& fileName = {}) const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_Program->Root(), error))
      if (entry.is_regular_file() && (folderName.empty() || entry.path().parent_path().filename() == folderName) &&
          (fileName.empty() || entry.path().filename() == fileName))
        found.push_back(entry.path());
    return found;
  }

  // How often the program asked `text` (its unattended boxes go to its
  // standard error).
  int Asked(const std::string& text) const {
    const std::string output = RunningProgram::ReadFile(m_Program->Root() / "output.txt");
    int count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  }

  // The program still answers its server.
  bool Alive() const { return m_Program->Send("Global", "Echo alive", 2000).status == 0; }

  // File > Exit as a user picks it; true when the program then ended by
  // itself.
  bool Exit() {
    EXPECT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kAppExit)).status, 0);
    const int status = m_Program->AwaitEnd(std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << "Exit did not end the program\n" << m_Program->Output();
    return status == 0;
  }

  std::unique_ptr<RunningProgram> m_Program;
  // The program's command line when it is started through another program.
  std::vector<std::string> m_Launch;
};

class ProgramExit : public ExitingProgram {
 protected:
  void SetUp() override {
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, "CAlgorithmSOPSweep", "1");
    ASSERT_NO_FATAL_FAILURE(Start(settings));
    ASSERT_EQ(Send("Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Send("Set WavelengthStart,1530").status, 0);
    ASSERT_EQ(Send("Set WavelengthStop,1535").status, 0);
    ASSERT_EQ(Send("Set SweepRate,20").status, 0);
  }

  Answer Send(const std::string& command) const { return m_Program->Send(kTarget, command); }

  // One sweep from start to its record; the record's rows.
  int RunSweep() {
    EXPECT_EQ(Send("SingleMeasurement").status, 0);
    CMeasurementSOP record;
    int rows = 0;
    const bool done = Eventually(
        [&] {
          if (m_Program->Get(kTarget, "Busy") != "0") return false;
          const Answer answer = Send("MeasurementGet 0");
          if (answer.status != 0 || !travo::e2e::ReadRecord(record, 1, answer.reply)) return false;
          rows = record.GetRowCount();
          return rows >= 256;
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(done) << "no record within 90 s\n" << m_Program->Output();
    return rows;
  }

  // A stop signal while the program reads `file` (held at its start, so that
  // the signal comes during the read whatever the machine's speed): the
  // server answers meanwhile, and the unsaved sweep of `rows` rows is kept
  // in its recovery copy.
  void StopDuringAReadKeepsTheSweep(const fs::path& file, int rows) {
    ASSERT_EQ(Probe("HoldReads 1").status, 0);
    std::string said;
    std::thread opener([&] { travo::e2e::OpenLocal(m_Program->Root(), file, said, 60000); });
    EXPECT_TRUE(Eventually([&] { return Probe("HoldReads").reply == "1"; }, std::chrono::seconds(20)));
    EXPECT_TRUE(Alive()) << "the server did not answer while a file was read";
    EXPECT_EQ(m_Program->Get(kTarget, "Busy"), "0");
    EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
    opener.join();
    const std::vector<fs::path> copies = Files("", "SOP Sweep.recovered.tvb");
    ASSERT_EQ(copies.size(), 1u) << m_Program->Output();
    CStoredDoc document;
    ASSERT_TRUE(document.OnOpenDocument(copies[0].string()));
    ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
    EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), rows);
  }
};

TEST_F(ProgramExit, ExitWithAnUnsavedSweepAsksAndKeepsIt) {
  const size_t historyBefore = Files("My Trevanor History").size();
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  EXPECT_EQ(Files("My Trevanor History").size(), historyBefore + 1) << "the result is not in the history";

  // Exit, and the box closed without a choice: the program stays.
  ASSERT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kAppExit)).status, 0);
  ASSERT_TRUE(Eventually([&] { return Asked(kQuestion) == 1; }, std::chrono::seconds(20))) << "Exit did not ask\n"
                                                                                           << m_Program->Output();
  EXPECT_TRUE(Alive()) << "Cancel ended the program";

  // Exit again, Yes, and a file name: the sweep is saved and the program ends.
  const fs::path saved = m_Program->Root() / "kept.tvb";
  ASSERT_EQ(Probe("AnswerMessageBox Yes").status, 0);
  ASSERT_EQ(Probe("AnswerFileDialog " + saved.string()).status, 0);
  ASSERT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kAppExit)).status, 0);
  EXPECT_EQ(m_Program->AwaitEnd(std::chrono::seconds(30)), 0) << "Exit did not end the program\n"
                                                              << m_Program->Output();
  EXPECT_EQ(Asked(kQuestion), 2);
  CStoredDoc document;
  ASSERT_TRUE(document.OnOpenDocument(saved.string()));
  ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(document.GetKind(), 1);
  EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), rows);
}

// Each stop signal, a hang-up too (a closed terminal, a dropped ssh
// session, a logout), keeps the sweep; the copy opens as the sweep.
class StopSignalExit : public ProgramExit, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalExit, KeepsARecoveryCopyOfTheUnsavedSweep) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  EXPECT_EQ(m_Program->Stop(GetParam()), 0) << m_Program->Output();
  EXPECT_EQ(Asked(kQuestion), 0);
  const std::vector<fs::path> copies = Files("", "SOP Sweep.recovered.tvb");
  ASSERT_EQ(copies.size(), 1u) << m_Program->Output();
  CStoredDoc document;
  ASSERT_TRUE(document.OnOpenDocument(copies[0].string()));
  ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), rows);
}

// A series of a million records without rows (16 MB: the series header,
// an empty property block, then 16 bytes a record, a header and an end tag)
// handed to the program while a sweep is unsaved: refused at the bound of
// records without rows, in bounded memory, the server answering an Echo
// within 2 s meanwhile, and a stop signal while it is read keeps the sweep.
// Each record took 2 kB and posted a progress call with a paint pass to the
// window: gigabytes, minutes of silence, a lost recovery copy.
TEST_F(ProgramExit, AMillionEmptyRecordsAreRefusedAtOnceAndAStopSignalKeepsTheSweep) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  const fs::path empty = m_Program->Root() / "empty-records.tvb";
  {
    std::string bytes;
    auto word = [&](uint32_t value) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
    };
    for (uint32_t value : {0x19730018u, 4u, 1000000u, 0x19730024u, 0u}) word(value);
    for (int i = 0; i < 1000000; ++i)
      for (uint32_t value : {0x19730806u, 4u, 0x19730019u, 0u}) word(value);
    std::ofstream(empty, std::ios::binary) << bytes;
  }
  auto resident = [&] {
    std::ifstream status("/proc/" + std::to_string(m_Program->Pid()) + "/status");
    long kb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) kb = std::atol(line.c_str() + 6);
    return kb;
  };
  const long before = resident();

  // The open, an Echo sent as it starts (answered during the read or right
  // behind it: no backlog of progress calls holds the window thread), and
  // the longest time the window thread left its events meanwhile.
  ASSERT_EQ(m_Program->Send("TestProbe", "Latency").status, 0);
  std::string said;
  int opened = -1;
  const auto start = std::chrono::steady_clock::now();
  std::thread open([&] { opened = travo::e2e::OpenLocal(m_Program->Root(), empty, said, 60000); });
  EXPECT_TRUE(Alive());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2) * TRAVO_SLOWDOWN);
  open.join();
  EXPECT_EQ(opened, 79);
  EXPECT_NE(said.find("its series holds more than 1024 records without rows. It was not opened."), std::string::npos)
      << said;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10) * TRAVO_SLOWDOWN);
  const Answer latency = Probe("Latency");
  ASSERT_EQ(latency.status, 0);
  EXPECT_LT(std::atoi(latency.reply.c_str()), 1000 * TRAVO_SLOWDOWN) << "ms the GUI thread left its events waiting";
  EXPECT_LT(resident() - before, 200L * 1024) << "kB more at the peak";
  EXPECT_TRUE(Alive());

  StopDuringAReadKeepsTheSweep(empty, rows);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalExit, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "HangUp");
                         });

// What a crash leaves of a saved PMD result: its first 20 bytes (header,
// table tag and counts), then zeros, here a sparse GiB of them. Handed to
// the program over its local socket while a sweep is unsaved, it is refused
// at once as a damaged file that holds nothing of a measurement (never shown
// as a result of 0 ps and 0 W), the server answers meanwhile, and a stop
// signal then still keeps the recovery copy of the sweep. Reading the zeros
// as empty blocks held the program for many minutes and lost the sweep.
TEST_F(ProgramExit, AZeroTailedFileOpensAtOnceAndAStopSignalStillKeepsTheSweep) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  CMeasurementPMD result;
  result.SetMeasurementType(CMeasurementPMD::kTypeFull);
  result.SetRowCount(415);
  for (int r = 0; r < 415; ++r)
    for (int k = 0; k < 16; ++k) result.SetRowFloat(r, k, k == 0 ? 1520.0f + 0.1f * r : 0.01f * (k + r));
  const fs::path whole = m_Program->Root() / "whole.tvb";
  ASSERT_EQ(result.SaveBinaryFile(whole.string()), 0);
  const fs::path zeros = m_Program->Root() / "zero-tail.tvb";
  {
    std::ofstream out(zeros, std::ios::binary);
    out << RunningProgram::ReadFile(whole).substr(0, 20);
  }
  fs::resize_file(zeros, uint64_t{1} << 30);

  const auto start = std::chrono::steady_clock::now();
  std::string said;
  EXPECT_EQ(travo::e2e::OpenLocal(m_Program->Root(), zeros, said, 30000), 79);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_NE(said.find("is damaged: from byte 20 on, inside its table of 415 rows, it holds only zeros"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("so nothing of a measurement remains. It was not opened."), std::string::npos) << said;
  EXPECT_TRUE(Alive());
  for (const travo::e2e::ShownView& view : travo::e2e::Views(*m_Program))
    EXPECT_NE(view.target.rfind("Gallery", 0), 0u) << "a window shows the file: " << view.target;

  EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  const std::vector<fs::path> copies = Files("", "SOP Sweep.recovered.tvb");
  ASSERT_EQ(copies.size(), 1u) << m_Program->Output();
  CStoredDoc document;
  ASSERT_TRUE(document.OnOpenDocument(copies[0].string()));
  ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), rows);
}

// A whole, well-formed file of ten million title blocks behind its table
// (80 MB) held every window and the server for over a minute, and a stop
// signal during that read ended the program without the recovery copy of
// the unsaved sweep. The read stops where the blocks pass what a measurement
// holds; and while any read goes on (here one held at its start, as a long
// read of a large file is) the server answers and a stop signal still keeps
// the sweep.
TEST_F(ProgramExit, AReadOfAnyFileLeavesTheProgramAnsweringAndAStopSignalKeepsTheSweep) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  CMeasurementPMD result;
  result.SetMeasurementType(CMeasurementPMD::kTypeFull);
  result.SetRowCount(415);
  for (int r = 0; r < 415; ++r)
    for (int k = 0; k < 16; ++k) result.SetRowFloat(r, k, k == 0 ? 1520.0f + 0.1f * r : 0.01f * (k + r));
  const fs::path whole = m_Program->Root() / "whole.tvb";
  ASSERT_EQ(result.SaveBinaryFile(whole.string()), 0);
  const std::string bytes = RunningProgram::ReadFile(whole);
  const size_t tableEnd = 20 + 415 * 16 * 4;
  const fs::path blocks = m_Program->Root() / "many-blocks.tvb";
  {
    std::ofstream out(blocks, std::ios::binary);
    out << bytes.substr(0, tableEnd);
    const std::string title = {0x19, 0x73, 0x00, 0x28, 0, 0, 0, 0};
    std::string run;
    for (int i = 0; i < 100000; ++i) run += title;
    for (int i = 0; i < 100; ++i) out << run;  // ten million blocks
    out << bytes.substr(tableEnd);
  }
  ASSERT_EQ(m_Program->Send("TestProbe", "Latency").status, 0);  // the probe starts timing
  std::string said;
  EXPECT_EQ(travo::e2e::OpenLocal(m_Program->Root(), blocks, said, 30000), 79);
  EXPECT_NE(said.find("its record holds more than 1024 blocks that are repeated or of no known kind"),
            std::string::npos)
      << said;
  const Answer latency = Probe("Latency");
  ASSERT_EQ(latency.status, 0);
  EXPECT_LT(std::atoi(latency.reply.c_str()), 1000 * TRAVO_SLOWDOWN) << "ms the GUI thread left its events waiting";

  // A read in progress: the server answers, and a stop signal keeps the
  // sweep.
  StopDuringAReadKeepsTheSweep(blocks, rows);
}

// The program with its Documents folder on a full disk (a small tmpfs in a
// mount namespace of its own, filled): the sweep's history copy and, at a
// stop signal, its recovery copy cannot be written. The user is told in the
// status bar, which a remote client reads, and once in a box.
class FullDiskExit : public ProgramExit {
 protected:
  FullDiskExit() {
    const char* script =
        "D=\"$HOME/Documents\"; mkdir -p \"$D\" && mount -t tmpfs -o size=256k tmpfs \"$D\" &&"
        " mkdir -p \"$D/My Trevanor History\" \"$D/My Trevanor Files\" &&"
        " { dd if=/dev/zero of=\"$D/filler\" bs=4k 2>/dev/null; dd if=/dev/zero of=\"$D/filler2\" bs=1 2>/dev/null;"
        " exec \"$0\"; }";
    m_Launch = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, TRAVO_PROGRAM};
  }

  void SetUp() override {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "no tmpfs can be mounted here";
    ProgramExit::SetUp();
  }
};

TEST_F(FullDiskExit, TheLostHistoryAndRecoveryCopiesAreToldWhereTheUserLooks) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  std::string status;
  EXPECT_TRUE(Eventually(
      [&] {
        status = m_Program->Get("Global", "StatusMessage");
        return status.find("History copy ") == 0;
      },
      std::chrono::seconds(30)))
      << status << "\n"
      << m_Program->Output();
  EXPECT_NE(status.find("not saved: "), std::string::npos) << status;
  // Said in words, not as the number of a file error.
  EXPECT_NE(status.find("the disk is full (No space left on device)"), std::string::npos) << status;
  EXPECT_EQ(status.find("file error"), std::string::npos) << status;
  EXPECT_TRUE(Eventually([&] { return Asked("History copy ") == 1; }, std::chrono::seconds(20))) << m_Program->Output();

  // A second run's copy is lost too: the status bar says it again, no
  // second box.
  ASSERT_GE(RunSweep(), 256);
  EXPECT_TRUE(Alive());
  EXPECT_EQ(Asked("History copy "), 1);

  // The documents' disk is full: the copy goes to the program's own state
  // folder, which says where and why.
  EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  EXPECT_GE(Asked("Unsaved changes of SOP Sweep kept in " + (m_Program->Folder("state") / "travo").string() +
                  "/SOP Sweep.recovered.tvb (not in "),
            1)
      << m_Program->Output();
  EXPECT_EQ(Files("travo", "SOP Sweep.recovered.tvb").size(), 1u);
}

// Yes at Exit, and a file on the full disk: the box names the file and
// the cause, and the program stays with the sweep unsaved.
TEST_F(FullDiskExit, ASaveAtExitThatFailsNamesTheFileAndTheCause) {
  ASSERT_GE(RunSweep(), 256);
  const fs::path file = m_Program->Root() / "home" / "Documents" / "kept.tvb";
  ASSERT_EQ(Probe("AnswerMessageBox Yes").status, 0);
  ASSERT_EQ(Probe("AnswerFileDialog " + file.string()).status, 0);
  ASSERT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kAppExit)).status, 0);
  const std::string told = "Failed to save document " + file.string() + ": ";
  ASSERT_TRUE(Eventually([&] { return Asked(told) == 1; }, std::chrono::seconds(30))) << m_Program->Output();
  const std::string output = RunningProgram::ReadFile(m_Program->Root() / "output.txt");
  const std::string line = output.substr(output.find(told), output.find('\n', output.find(told)) - output.find(told));
  EXPECT_NE(line.find("the disk is full (No space left on device)"), std::string::npos) << line;
  EXPECT_TRUE(Alive()) << "the exit went on after the save failed";
  EXPECT_FALSE(fs::exists(file));
}

// The program with its settings folder on a full disk (a small tmpfs in a
// mount namespace of its own, holding the settings the test wrote, then
// filled). Once the program has ended, room is made and what the folder
// holds goes back to the real folder, as a user who frees the disk finds
// it at the next start.
class FullSettingsDisk : public ExitingProgram {
 protected:
  FullSettingsDisk() {
    const char* script =
        "C=\"$TRAVO_COMMON_DATA/Trevanor\"; K=\"$TRAVO_COMMON_DATA/disk\"; mkdir -p \"$K\" &&"
        " mount --bind \"$C\" \"$K\" && mount -t tmpfs -o size=256k tmpfs \"$C\" && cp -a \"$K/.\" \"$C/\" &&"
        " { dd if=/dev/zero of=\"$C/filler\" bs=4k 2>/dev/null; dd if=/dev/zero of=\"$C/filler2\" bs=1 2>/dev/null;"
        // The program runs as a child, so that the folder can be kept after
        // it; a stop signal to this shell reaches it.
        " \"$0\" & p=$!; trap 'kill -TERM $p' TERM INT HUP; wait $p; s=$?;"
        " while kill -0 $p 2>/dev/null; do wait $p; s=$?; done;"
        " rm -f \"$C/filler\" \"$C/filler2\"; cp -a \"$C/.\" \"$K/\"; exit $s; }";
    m_Launch = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, TRAVO_PROGRAM};
  }

  void SetUp() override {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "no tmpfs can be mounted here";
  }
};

TEST_F(FullSettingsDisk, SettingsLostAtExitAreToldThenAndOnceAtTheNextStart) {
  SettingsFile settings;
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  const fs::path root = m_Program->Root();
  const std::string settingsFile = (root / "common" / "Trevanor" / "travo_settings.cfg").string();
  // Whoever started the program learns it from its status too.
  ASSERT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kAppExit)).status, 0);
  ASSERT_EQ(m_Program->AwaitEnd(std::chrono::seconds(30)), kSettingsLostStatus) << m_Program->Output();
  const std::string atExit = RunningProgram::ReadFile(root / "output.txt");
  EXPECT_NE(atExit.find("Travo: Settings not saved in " + settingsFile + ": "), std::string::npos) << atExit;
  EXPECT_NE(atExit.find("the disk is full (No space left on device)"), std::string::npos) << atExit;

  // The next starts, on a disk with room again: the first says it, on
  // standard error and in a box; the one after it says nothing.
  m_Launch.clear();
  const std::string told = "The settings of the last session were not saved";
  for (const int start : {1, 2}) {
    SCOPED_TRACE(start);
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
    if (start == 1) {
      // Its line on standard error, and the box.
      EXPECT_TRUE(Eventually([&] { return Asked(told) == 2; }, std::chrono::seconds(20))) << m_Program->Output();
      EXPECT_EQ(Asked("Travo: " + told + ": the disk was full."), 1) << m_Program->Output();
    } else {
      EXPECT_EQ(m_Program->Send("Global", "Echo alive").status, 0);
      EXPECT_EQ(Asked(told), 0) << m_Program->Output();
    }
    EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  }
}

TEST_F(ProgramExit, ASavedSweepLeavesWithoutAQuestion) {
  ASSERT_GE(RunSweep(), 256);
  const fs::path file = m_Program->Root() / "saved.tvb";
  ASSERT_EQ(Send("Save " + file.string()).status, 0);
  ASSERT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kAppExit)).status, 0);
  // The program ends by itself: nothing is left to ask about.
  EXPECT_EQ(m_Program->AwaitEnd(std::chrono::seconds(30)), 0) << "Exit did not end the program\n"
                                                              << m_Program->Output();
  EXPECT_EQ(Asked(kQuestion), 0);
  EXPECT_TRUE(Files("", "SOP Sweep.recovered.tvb").empty());
}

// A result has one form on disk whichever way it is saved: File > Save of
// the sweep's window, as a user picks it from the menu, writes the bytes
// the remote "Save" writes, and both readers take the file.
TEST_F(ProgramExit, FileSaveWritesTheBytesTheRemoteSaveWrites) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  const fs::path remote = m_Program->Root() / "remote.tvb";
  ASSERT_EQ(Send("Save " + remote.string()).status, 0);
  ASSERT_EQ(Send("PlotOpen 0,1").status, 0);
  const fs::path menu = m_Program->Root() / "menu.tvb";
  ASSERT_EQ(Probe("AnswerFileDialog " + menu.string()).status, 0);
  ASSERT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kFileSave)).status, 0);
  // The file appears complete or not at all.
  ASSERT_TRUE(Eventually([&] { return fs::exists(menu); }, std::chrono::seconds(30))) << "File > Save wrote nothing\n"
                                                                                      << m_Program->Output();
  const std::string bytes = RunningProgram::ReadFile(menu);
  EXPECT_EQ(bytes.size(), fs::file_size(remote));
  EXPECT_TRUE(bytes == RunningProgram::ReadFile(remote)) << "File > Save and the remote Save differ";

  CStoredDoc document;
  ASSERT_TRUE(document.OnOpenDocument(menu.string()));
  EXPECT_EQ(document.GetKind(), 1);
  ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), rows);
  CMeasurementSOP record;
  ASSERT_EQ(record.LoadFile(menu.string()), 0);
  EXPECT_EQ(record.GetRowCount(), rows);
  for (int row = 0; row < rows; row += 64) EXPECT_TRUE(std::isfinite(record.GetStokes(row).S1)) << row;
}

// A sweep stopped while the status bar tells of it (the record waits for
// the laser's wavelength log of a slow sweep) leaves neither that text nor
// a progress bar behind.
TEST_F(ProgramExit, StopLeavesNoRunTextOrProgressInTheStatusBar) {
  ASSERT_EQ(Send("Set UseLambdaLog,1").status, 0);
  ASSERT_EQ(Send("Set WavelengthStop,1560").status, 0);
  ASSERT_EQ(Send("Set SweepRate,1").status, 0);
  ASSERT_EQ(Send("SingleMeasurement").status, 0);
  std::string during;
  ASSERT_TRUE(Eventually(
      [&] {
        during = m_Program->Get("Global", "StatusMessage");
        return m_Program->Get(kTarget, "Busy") == "1" && !during.empty();
      },
      std::chrono::seconds(30)))
      << "the run showed nothing\n"
      << m_Program->Output();

  ASSERT_EQ(Send("StopMeasurement").status, 0);
  EXPECT_EQ(m_Program->Get(kTarget, "Busy"), "0");
  std::string after;
  double progress = -1;
  EXPECT_TRUE(Eventually(
      [&] {
        after = m_Program->Get("Global", "StatusMessage");
        progress = std::strtod(m_Program->Get("Global", "StatusProgress").c_str(), nullptr);
        // The run's own text gives way to the word that it was stopped.
        return after == "Measurement stopped" && !(progress > 0 && progress < 100);
      },
      std::chrono::seconds(5)))
      << "during the run: \"" << during << "\"; after Stop: \"" << after << "\", progress " << progress;
}

// PER contrast keeps its result as the other applications do: a whole run
// leaves its copy in the history, its bar counts the points, its PER window
// spans the run's wavelengths from the first point on, and Exit asks about
// the result until it is saved; Yes saves the points measured.
TEST_F(ExitingProgram, APERContrastRunIsKeptAndAskedAboutAtExit) {
  const std::string target = "PER Contrast1";
  SettingsFile settings;
  travo::e2e::PERContrastInstruments(settings, TRAVO_PROGRAM, "1550", "1551", "1");
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  ASSERT_EQ(m_Program->Send(target, "Activate").status, 0) << m_Program->Output();
  const size_t historyBefore = Files("My Trevanor History").size();

  ASSERT_EQ(m_Program->Send(target, "SingleMeasurement").status, 0);
  // With its first point the PER window's wavelength axis shows the span the
  // run goes over, not a range made up around that point.
  ASSERT_TRUE(Eventually([&] { return Probe("FieldText 1134").reply == "1"; }, std::chrono::seconds(60)))
      << Probe("FieldText 1134").reply << "\n"
      << m_Program->Output();
  bool seen = false;
  for (const travo::e2e::ShownView& view : travo::e2e::Views(*m_Program))
    if (view.target == target && view.plot == 0 && view.kind == "chart") {
      seen = true;
      EXPECT_NEAR(view.xMin, 1550.0, 1e-6);
      EXPECT_NEAR(view.xMax, 1551.0, 1e-6);
    }
  EXPECT_TRUE(seen) << Probe("Views").reply;
  ASSERT_TRUE(Eventually([&] { return m_Program->Get(target, "Busy") == "0"; }, std::chrono::seconds(90)))
      << m_Program->Output();
  CMeasurementPMD shown;
  const Answer answer = m_Program->Send(target, "MeasurementGet 0");
  ASSERT_EQ(answer.status, 0);
  ASSERT_TRUE(travo::e2e::ReadRecord(shown, CMeasurementPMD::kTypeFull, answer.reply));
  ASSERT_EQ(shown.GetRowCount(), 2);
  EXPECT_EQ(Files("My Trevanor History").size(), historyBefore + 1) << "the result is not in the history";
  // The bar's "Samples:" field.
  EXPECT_EQ(Probe("FieldText 1134").reply, "2");

  const fs::path saved = m_Program->Root() / "contrast.tvb";
  ASSERT_EQ(Probe("AnswerMessageBox Yes").status, 0);
  ASSERT_EQ(Probe("AnswerFileDialog " + saved.string()).status, 0);
  ASSERT_TRUE(Exit());
  EXPECT_EQ(Asked("Save changes to PER Contrast?"), 1);
  CStoredDoc document;
  ASSERT_TRUE(document.OnOpenDocument(saved.string())) << m_Program->Output();
  const auto* record = dynamic_cast<const CMeasurementPMD*>(document.GetCurrentMeasurement());
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->GetRowCount(), 2);
  // What tells a report that this PMD record holds no PMD.
  EXPECT_EQ(record->GetProperties().GetStringEx(CMeasurementPMD::kResultOfKey), CMeasurementPMD::kPerContrastResult);
  for (int row = 0; row < 2; ++row) {
    EXPECT_FLOAT_EQ(record->GetRowFloat(row, 0), shown.GetRowFloat(row, 0));
    EXPECT_FLOAT_EQ(record->GetRowFloat(row, 4), shown.GetRowFloat(row, 4));
    EXPECT_TRUE(std::isfinite(record->GetRowFloat(row, 4)) && record->GetRowFloat(row, 4) > 1.0f);
  }
}

// Jarn PMD keeps the result of its acquisition as the other applications
// keep theirs: ended by the bar's Exit or by File > Exit while it acquires,
// its latest sweep is in the history and File > Exit asks about it; Yes
// saves it under a new name of its own application.
class JarnPmdExit : public ExitingProgram {
 protected:
  // Started from its bar, on the bar's sweep, as a user starts it; once a
  // result is shown, the bar's Exit first when `barExit`, then File > Exit
  // answered Yes and the offered name.
  void AcquireAndExit(bool barExit) {
    const std::string target = "JarnPMD1";
    SettingsFile settings;
    travo::e2e::EmulatedInstruments(settings, "CAlgorithmPMDJarn", "1");
    ASSERT_NO_FATAL_FAILURE(Start(settings));
    ASSERT_EQ(m_Program->Send(target, "Activate").status, 0) << m_Program->Output();
    ASSERT_EQ(Probe("Click 1032").status, 0);
    ASSERT_TRUE(Eventually(
        [&] {
          CMeasurementPMD shown;
          const Answer answer = m_Program->Send(target, "MeasurementGet 0");
          return answer.status == 0 && travo::e2e::ReadRecord(shown, CMeasurementPMD::kTypeFull, answer.reply) &&
                 shown.GetRowCount() > 0 && !Files("My Trevanor History").empty();
        },
        std::chrono::seconds(90)))
        << m_Program->Output();
    if (barExit) {
      ASSERT_EQ(Probe("Click 1305").status, 0);
      EXPECT_EQ(m_Program->Get(target, "Active"), "0");
    }
    ASSERT_EQ(Probe("AnswerMessageBox Yes").status, 0);
    ASSERT_EQ(Probe("AcceptFileDialog").status, 0);
    ASSERT_TRUE(Exit());
    EXPECT_EQ(Asked("Save changes to PMD Measurement Jarn?"), 1);
  }

  // The saved file and the history copy hold the same last sweep.
  void ExpectTheLastSweepSavedAndInTheHistory() {
    const std::vector<fs::path> history = Files("My Trevanor History");
    ASSERT_EQ(history.size(), 1u) << "one acquisition, one history file";
    const std::vector<fs::path> saved = Files("", "PMD Measurement Jarn.tvb");
    ASSERT_EQ(saved.size(), 1u) << m_Program->Output();
    CStoredDoc kept, copy;
    ASSERT_TRUE(kept.OnOpenDocument(saved[0].string()));
    ASSERT_TRUE(copy.OnOpenDocument(history[0].string()));
    const auto* record = dynamic_cast<const CMeasurementPMD*>(kept.GetCurrentMeasurement());
    const auto* historic = dynamic_cast<const CMeasurementPMD*>(copy.GetCurrentMeasurement());
    ASSERT_NE(record, nullptr);
    ASSERT_NE(historic, nullptr);
    const int rows = record->GetRowCount();
    ASSERT_GT(rows, 10);
    ASSERT_EQ(historic->GetRowCount(), rows);
    // The bar's Start runs the instrument's fixed set-up: from 1550 nm on.
    EXPECT_NEAR(record->GetRowFloat(0, 0), 1550.0, 1.0);
    EXPECT_GT(record->GetRowFloat(rows - 1, 0), 1560.0f);
    for (int row = 0; row < rows; row += 10) {
      SCOPED_TRACE(row);
      const float dgd = record->GetRowFloat(row, 1);
      EXPECT_TRUE(std::isfinite(dgd) && dgd > 0.0f);
      EXPECT_EQ(dgd, historic->GetRowFloat(row, 1));
    }
  }
};

TEST_F(JarnPmdExit, TheBarsExitKeepsTheResultAndFileExitAsksAboutIt) {
  ASSERT_NO_FATAL_FAILURE(AcquireAndExit(true));
  ExpectTheLastSweepSavedAndInTheHistory();
}

TEST_F(JarnPmdExit, FileExitWhileAcquiringAsksAboutTheLastSweep) {
  ASSERT_NO_FATAL_FAILURE(AcquireAndExit(false));
  ExpectTheLastSweepSavedAndInTheHistory();
}

// Cancel on File > Exit's question leaves Jarn PMD acquiring: the question
// came after the acquisition had been ended, so that the bar still looked
// acquiring while its history file stopped changing. Exit asks first now,
// and Yes then saves the sweep as before.
TEST_F(JarnPmdExit, CancelAtExitLeavesTheAcquisitionGoing) {
  const std::string target = "JarnPMD1";
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmPMDJarn", "1");
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  ASSERT_EQ(m_Program->Send(target, "Activate").status, 0) << m_Program->Output();
  ASSERT_EQ(Probe("Click 1032").status, 0);
  // The history copies, not the work file a copy being written has beside
  // them for a moment.
  const auto copies = [&] {
    std::vector<fs::path> found = Files("My Trevanor History");
    std::erase_if(found, [](const fs::path& file) { return file.extension() != ".tvb"; });
    return found;
  };
  ASSERT_TRUE(Eventually([&] { return copies().size() == 1; }, std::chrono::seconds(90))) << m_Program->Output();
  const fs::path history = copies()[0];

  ASSERT_EQ(Probe("AnswerMessageBox Cancel").status, 0);
  ASSERT_EQ(Probe("PostCommand " + std::to_string(travo::cmd::kAppExit)).status, 0);
  ASSERT_TRUE(Eventually([&] { return Asked("Save changes to PMD Measurement Jarn?") == 1; }, std::chrono::seconds(20)))
      << "Exit did not ask\n"
      << m_Program->Output();
  ASSERT_TRUE(Alive()) << "Cancel ended the program";
  EXPECT_EQ(m_Program->Get(target, "Active"), "1");

  // The acquisition goes on: the next sweeps replace the history copy (a
  // replacement may be under way as it is read).
  fs::file_time_type asked;
  ASSERT_TRUE(Eventually(
      [&] {
        std::error_code e;
        asked = fs::last_write_time(history, e);
        return !e;
      },
      std::chrono::seconds(10)))
      << "the history copy went\n"
      << m_Program->Output();
  EXPECT_TRUE(Eventually(
      [&] {
        std::error_code e;
        const auto now = fs::last_write_time(history, e);
        return !e && now != asked;
      },
      std::chrono::seconds(60)))
      << "no sweep after Cancel\n"
      << m_Program->Output();
  EXPECT_EQ(copies().size(), 1u) << "the same acquisition";

  // Exit again, Yes: the sweep is saved and the program ends.
  ASSERT_EQ(Probe("AnswerMessageBox Yes").status, 0);
  ASSERT_EQ(Probe("AcceptFileDialog").status, 0);
  ASSERT_TRUE(Exit());
  EXPECT_EQ(Files("", "PMD Measurement Jarn.tvb").size(), 1u) << m_Program->Output();
}

// Two results asked about at Exit one after the other, the first saved
// under a name the user typed: the second's dialog offers a new file named
// after its own application, beside the first, and taken with Enter it
// leaves the first file and any other file of that name as they were.
TEST_F(ExitingProgram, EachResultAtExitIsOfferedANewNameOfItsOwn) {
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmSOPSweep", "1");
  settings.Device("CAlgorithmSOPSweep", "2");
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  // Each sweep over a range of its own, one after the other: the two
  // applications share the instruments.
  auto sweep = [&](const std::string& target, const char* stop, CMeasurementSOP& record) {
    ASSERT_EQ(m_Program->Send(target, "Activate").status, 0) << m_Program->Output();
    for (const std::string& set : {std::string("Set WavelengthStart,1530"), std::string("Set WavelengthStop,") + stop,
                                   std::string("Set SweepRate,20")})
      ASSERT_EQ(m_Program->Send(target, set).status, 0) << set;
    ASSERT_EQ(m_Program->Send(target, "SingleMeasurement").status, 0);
    ASSERT_TRUE(Eventually(
        [&] {
          if (m_Program->Get(target, "Busy") != "0") return false;
          const Answer answer = m_Program->Send(target, "MeasurementGet 0");
          return answer.status == 0 && travo::e2e::ReadRecord(record, 1, answer.reply) && record.GetRowCount() >= 256;
        },
        std::chrono::seconds(90)))
        << target << "\n"
        << m_Program->Output();
    ASSERT_EQ(m_Program->Send(target, "DeActivate").status, 0);
  };
  CMeasurementSOP first, second;
  ASSERT_NO_FATAL_FAILURE(sweep("SOPSweep1", "1535", first));
  ASSERT_NO_FATAL_FAILURE(sweep("SOPSweep2", "1545", second));

  // A file of the application's name is there already.
  const fs::path other = m_Program->Root() / "SOP Sweep.tvb";
  { std::ofstream(other) << "someone else's file"; }
  const fs::path typed = m_Program->Root() / "typed.tvb";
  ASSERT_EQ(Probe("AnswerMessageBox Yes").status, 0);
  ASSERT_EQ(Probe("AnswerFileDialog " + typed.string()).status, 0);
  ASSERT_EQ(Probe("AnswerMessageBox Yes").status, 0);
  ASSERT_EQ(Probe("AcceptFileDialog").status, 0);
  ASSERT_TRUE(Exit());
  EXPECT_EQ(Asked(kQuestion), 2);

  // Each file holds its own sweep, told apart by the range it swept.
  auto expectSweep = [](const fs::path& path, const CMeasurementSOP& expected) {
    SCOPED_TRACE(path.string());
    CStoredDoc document;
    ASSERT_TRUE(document.OnOpenDocument(path.string()));
    const auto* record = dynamic_cast<const CMeasurementSOP*>(document.GetCurrentMeasurement());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetRowCount(), expected.GetRowCount());
    EXPECT_DOUBLE_EQ(record->GetProperties().GetDouble("WavelengthStopDesired", 0.0),
                     expected.GetProperties().GetDouble("WavelengthStopDesired", -1.0));
  };
  expectSweep(typed, first);
  expectSweep(m_Program->Root() / "SOP Sweep_2.tvb", second);
  EXPECT_EQ(RunningProgram::ReadFile(other), "someone else's file");
}

// The settings file cut short in its third instrument, as a crash or a cut
// copy leaves it: the program comes up with the instruments before the cut,
// keeps the damaged file beside it and says so at start (standard error and
// a box); the exit's save holds the instruments that were read. Before, it
// came up with none, said nothing and saved an empty set-up over the file.
TEST_F(ExitingProgram, ACutSettingsFileIsKeptBesideAndToldAndItsInstrumentsStay) {
  SettingsFile settings;
  // What the start needs first, so that the cut takes only instruments.
  settings.Int("DontAskAgain", "FirstStartScanFlag", 1)
      .Int("Options", "AutoCheckForUpdates", 0)
      .Int("Options", "ModeRemoteActivated", 1);
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmSOPSweep", "1");
  const fs::path probe = travo::e2e::FreshFolder("program-exit-cut-settings-probe");
  fs::create_directories(probe);
  ASSERT_EQ(settings.Save((probe / "whole.cfg").string()), 0);
  const std::string whole = RunningProgram::ReadFile(probe / "whole.cfg");
  const size_t cut = whole.find("Instruments\\Instruments2") + 40;
  ASSERT_LT(cut, whole.size());
  m_Launch = {"/bin/sh", "-c",
              "f=\"$TRAVO_COMMON_DATA/Trevanor/travo_settings.cfg\"; head -c " + std::to_string(cut) +
                  " \"$f\" > \"$f.cut\" && mv \"$f.cut\" \"$f\" && exec \"$0\"",
              TRAVO_PROGRAM};
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  const fs::path file = m_Program->Root() / "common" / "Trevanor" / "travo_settings.cfg";
  const std::string told = "The settings file " + file.string() + " is damaged: ";
  // Its line on standard error, and the box.
  EXPECT_TRUE(Eventually([&] { return Asked(told) == 2; }, std::chrono::seconds(20))) << m_Program->Output();
  EXPECT_EQ(Asked("The damaged file is kept as " + file.string() + ".damaged."), 2) << m_Program->Output();
  EXPECT_EQ(RunningProgram::ReadFile(file.string() + ".damaged"), whole.substr(0, cut));
  // And in the log, which opens only after the settings were read.
  const std::vector<fs::path> logs = Files("", "travo.log");
  ASSERT_EQ(logs.size(), 1u) << m_Program->Output();
  EXPECT_NE(RunningProgram::ReadFile(logs[0]).find(told), std::string::npos) << RunningProgram::ReadFile(logs[0]);

  EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  CPropertyList saved;
  ASSERT_EQ(saved.LoadBinary(file.string()), 0);
  const CPropertyElement* instruments = saved.Find("Instruments");
  ASSERT_TRUE(instruments && instruments->GetChildList());
  EXPECT_GE(instruments->GetChildList()->GetInt("nInstruments", 0), 2);
  const CPropertyElement* first = saved.Find("Instruments\\Instruments0");
  ASSERT_TRUE(first && first->GetChildList());
  EXPECT_EQ(first->GetChildList()->GetStringEx("ClassName", ""), "CDevicePolarimeter");
}

// A cut settings file and a document folder that cannot be made (below a
// file): the program comes up and answers at once, tells both on standard
// error and in one box (not one box each), and a stop signal ends it in
// time with the settings it read saved. Before, the first box held the
// start (no server, no answer) and a stop waited for the time limit.
TEST_F(ExitingProgram, SeveralStartNoticesAreToldInOneBoxThatHoldsNothingUp) {
  SettingsFile settings;
  settings.Int("DontAskAgain", "FirstStartScanFlag", 1)
      .Int("Options", "AutoCheckForUpdates", 0)
      .Int("Options", "ModeRemoteActivated", 1);
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmSOPSweep", "1");
  const fs::path probe = travo::e2e::FreshFolder("program-exit-one-box-probe");
  fs::create_directories(probe);
  ASSERT_EQ(settings.Save((probe / "whole.cfg").string()), 0);
  const std::string whole = RunningProgram::ReadFile(probe / "whole.cfg");
  const size_t cut = whole.find("Instruments\\Instruments2") + 40;
  ASSERT_LT(cut, whole.size());
  m_Launch = {"/bin/sh", "-c",
              "R=\"$(dirname \"$HOME\")\"; : > \"$R/gone\"; mkdir -p \"$XDG_CONFIG_HOME/travo\" &&"
              " printf '[Options]\\nDocPath=%s/gone/dir/\\n' \"$R\" > \"$XDG_CONFIG_HOME/travo/profile.ini\" &&"
              " f=\"$TRAVO_COMMON_DATA/Trevanor/travo_settings.cfg\"; head -c " +
                  std::to_string(cut) + " \"$f\" > \"$f.cut\" && mv \"$f.cut\" \"$f\" && exec \"$0\"",
              TRAVO_PROGRAM};
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_TRUE(Alive());
  EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::seconds(5 * TRAVO_SLOWDOWN));
  const fs::path file = m_Program->Root() / "common" / "Trevanor" / "travo_settings.cfg";
  const std::string damaged = "The damaged file is kept as " + file.string() + ".damaged.";
  const std::string folders = "Travo cannot write in these folders, so what it keeps there will be lost:";
  // Each on standard error, and both in the one box, one after the other.
  EXPECT_TRUE(Eventually([&] { return Asked(damaged + "\n\n" + folders) == 1; }, std::chrono::seconds(20)))
      << m_Program->Output();
  EXPECT_EQ(Asked(damaged), 2) << m_Program->Output();
  EXPECT_EQ(Asked("Travo: " + folders), 1) << m_Program->Output();
  EXPECT_EQ(Asked(folders), 2) << m_Program->Output();

  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10 * TRAVO_SLOWDOWN));
  CPropertyList saved;
  ASSERT_EQ(saved.LoadBinary(file.string()), 0);
  const CPropertyElement* instruments = saved.Find("Instruments");
  ASSERT_TRUE(instruments && instruments->GetChildList());
  EXPECT_GE(instruments->GetChildList()->GetInt("nInstruments", 0), 2);
}

// A stop signal at each step of the start (sent by the program to itself
// as the step is reached: TRAVO_TEST_STOP_AT): the program ends within the
// normal exit time, status 0, its settings saved with the instruments they
// held, and nothing is left for the next start to tell. Before, a stop
// taken inside the start ended its event loop before the loop ran: the
// program hung to the time limit (status 1, nothing saved) and the next
// start said it had started with the settings saved before it.
class StopDuringTheStart : public ExitingProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(StopDuringTheStart, EndsInTimeWithTheSettingsSaved) {
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmSOPSweep", "1");
  // The instruments are activated at start, as a set-up that was left
  // active is.
  for (const char* section : {"Instruments\\Instruments0", "Instruments\\Instruments1", "Instruments\\Instruments2"})
    settings.Int(section, "ActivateOnStartup", 1);
  settings.Text("Instruments\\Instruments3", "WavelengthStart", "1533");
  std::string name = GetParam();
  std::replace(name.begin(), name.end(), ' ', '-');
  const fs::path root = travo::e2e::FreshFolder("program-exit-stop-at-" + name);
  ::setenv("TRAVO_TEST_STOP_AT", GetParam(), 1);
  const auto start = std::chrono::steady_clock::now();
  m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root, settings);
  ::unsetenv("TRAVO_TEST_STOP_AT");
  const int status = m_Program->AwaitEnd(std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 0) << m_Program->Output();
  EXPECT_LT(took, std::chrono::seconds(15 * TRAVO_SLOWDOWN)) << m_Program->Output();
  EXPECT_EQ(Asked("did not end in time"), 0) << m_Program->Output();
  EXPECT_EQ(Asked("not shown, no one can answer it here"), 0) << m_Program->Output();

  // Saved by the program (it writes its version), with every instrument.
  CPropertyList saved;
  ASSERT_EQ(saved.LoadBinary((root / "common" / "Trevanor" / "travo_settings.cfg").string()), 0);
  EXPECT_NE(saved.GetStringEx("Version", ""), "") << "the settings were not saved";
  const CPropertyElement* instruments = saved.Find("Instruments");
  ASSERT_TRUE(instruments && instruments->GetChildList());
  EXPECT_EQ(instruments->GetChildList()->GetInt("nInstruments", 0), 4);
  const CPropertyElement* application = saved.Find("Instruments\\Instruments3");
  ASSERT_TRUE(application && application->GetChildList());
  EXPECT_EQ(application->GetChildList()->GetStringEx("ClassName", ""), "CAlgorithmSOPSweep");
  EXPECT_FALSE(fs::exists(root / "common" / "Trevanor" / "travo_settings.lost")) << m_Program->Output();
}

INSTANTIATE_TEST_SUITE_P(Steps, StopDuringTheStart,
                         ::testing::Values("settings", "frame", "log", "bars", "instruments", "scan", "first start",
                                           "folders", "servers", "files", "done"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

// A profile of a million sections (13 MB) is read in time linear in its
// size: the program answers within seconds, where each section cost a
// search of all before it (100,000 sections took 10 s, a million no answer
// in 90 s).
TEST_F(ExitingProgram, AMillionSectionProfileStartsWithinSeconds) {
  SettingsFile settings;
  m_Launch = {"/bin/sh", "-c",
              "p=\"$XDG_CONFIG_HOME/travo\"; mkdir -p \"$p\" && awk 'BEGIN { for (i = 0; i < 1000000; i++)"
              " printf \"[%d]\\nK=1\\n\", i }' > \"$p/profile.ini\" && exec \"$0\"",
              TRAVO_PROGRAM};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30 * TRAVO_SLOWDOWN));
  EXPECT_TRUE(Alive());
  EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  // Nothing of it was lost by the exit's writes.
  const std::string profile = RunningProgram::ReadFile(m_Program->Root() / "config" / "travo" / "profile.ini");
  EXPECT_NE(profile.find("\n[999999]\nK=1\n"), std::string::npos);
  // A profile of that size is no damaged one.
  EXPECT_EQ(Asked("is damaged"), 0) << m_Program->Output();
}

// A home that cannot be written (its folders mounted read-only in a mount
// namespace of the program's own): the start says which folders cannot be
// written, with each folder and the true cause, on standard error and in a
// box; the exit that cannot save the settings names the cause and ends with
// a status of its own. Before, two boxes named neither folder nor cause,
// the exit said "No such file or directory", and the status was 0.
class ReadOnlyHome : public ExitingProgram {
 protected:
  ReadOnlyHome() {
    const char* script =
        "R=\"$(dirname \"$HOME\")\"; for d in home config state data common; do"
        " mount --bind \"$R/$d\" \"$R/$d\" && mount -o remount,bind,ro \"$R/$d\" || exit 97; done; exec \"$0\"";
    m_Launch = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, TRAVO_PROGRAM};
  }

  void SetUp() override {
    // Root without the right to a mount namespace (a plain container) cannot either.
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare") ||
        std::system("/usr/bin/unshare --mount --propagation private /bin/true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no folder can be mounted read-only here";
  }
};

TEST_F(ReadOnlyHome, TheFoldersThatCannotBeWrittenAreToldAtStartWithTheirCause) {
  SettingsFile settings;
  ASSERT_NO_FATAL_FAILURE(Start(settings));
  const fs::path root = m_Program->Root();
  const std::string told = "Travo cannot write in these folders";
  EXPECT_TRUE(Eventually([&] { return Asked(told) == 2; }, std::chrono::seconds(20))) << m_Program->Output();
  for (const std::string& line :
       {"Could not create document directory " + (root / "home" / "Documents" / "My Trevanor Files").string() +
            "/: Read-only file system.",
        "Could not create history directory " + (root / "home" / "Documents" / "My Trevanor History").string() +
            "/: Read-only file system.",
        "The settings directory " + (root / "common" / "Trevanor").string() +
            "/ cannot be written: Read-only file system."})
    EXPECT_EQ(Asked(line), 2) << line << "\n" << m_Program->Output();

  EXPECT_EQ(m_Program->Stop(), kSettingsLostStatus) << m_Program->Output();
  const std::string settingsFile = (root / "common" / "Trevanor" / "travo_settings.cfg").string();
  // Said once, though the stop's save and the exit's both meet it, and
  // only with the program's name before it (the stop's box said it again).
  const std::string loss = "Settings not saved in " + settingsFile + ": cannot create a file beside " + settingsFile +
                           ": Read-only file system";
  EXPECT_EQ(Asked("Travo: " + loss), 1) << m_Program->Output();
  EXPECT_EQ(Asked(loss), 1) << m_Program->Output();
  EXPECT_EQ(Asked("No such file or directory"), 0) << m_Program->Output();
  // The profile's loss at the stop is a notice line like every other.
  const std::string profileLoss = "Settings not saved in " + (root / "config" / "travo" / "profile.ini").string();
  EXPECT_GE(Asked("Travo: " + profileLoss), 1) << m_Program->Output();
  EXPECT_EQ(Asked(profileLoss), Asked("Travo: " + profileLoss)) << m_Program->Output();
}

// A stop signal while long work goes on that does not end when asked (a
// read held through the stop): the recovery copy and the settings changed
// in the session are on disk while the work still holds the program, and
// the end that cuts the shutdown (its time limit, here a second signal so
// that the test need not wait the limit out) says they were kept. Before,
// the settings were lost without a word.
TEST_F(ProgramExit, AStopSignalDuringLongWorkKeepsTheSettings) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  ASSERT_EQ(Send("Set WavelengthStart,1531").status, 0);
  const fs::path file = m_Program->Root() / "held.tvb";
  {
    CMeasurementPMD result;
    result.SetMeasurementType(CMeasurementPMD::kTypeFull);
    result.SetRowCount(8);
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 16; ++k) result.SetRowFloat(r, k, k == 0 ? 1520.0f + r : 0.01f * (k + r));
    ASSERT_EQ(result.SaveBinaryFile(file.string()), 0);
  }
  ASSERT_EQ(Probe("HoldReads 2").status, 0);
  std::string said;
  std::thread opener([&] { travo::e2e::OpenLocal(m_Program->Root(), file, said, 60000); });
  EXPECT_TRUE(Eventually([&] { return Probe("HoldReads").reply == "1"; }, std::chrono::seconds(20)));
  // Nothing fatal until the opener is joined.
  EXPECT_EQ(::kill(m_Program->Pid(), SIGTERM), 0);
  const fs::path folder = m_Program->Root() / "common" / "Trevanor";
  EXPECT_TRUE(Eventually([&] { return Asked("Travo: Settings saved in " + folder.string() + "/") == 1; },
                         std::chrono::seconds(30)))
      << m_Program->Output();
  // Still held by the work, with the settings and the copy on disk.
  EXPECT_EQ(m_Program->AwaitEnd(std::chrono::milliseconds(0)), -1) << m_Program->Output();
  EXPECT_EQ(Files("", "SOP Sweep.recovered.tvb").size(), 1u) << m_Program->Output();
  const std::string start = [&folder] {
    CPropertyList saved;
    if (saved.LoadBinary((folder / "travo_settings.cfg").string()) != 0) return std::string("no settings file");
    for (int i = 0; i < saved.GetCount(); ++i) {
      const CPropertyList* keys = saved.GetElement(i)->GetChildList();
      if (!keys || keys->GetStringEx("ClassName", "") != "CAlgorithmSOPSweep") continue;
      const CPropertyElement* value = keys->Find("WavelengthStart");
      if (!value) return std::string("no WavelengthStart");
      return value->m_Type == CPropertyElement::typeString ? value->m_Text : std::to_string(value->m_Value);
    }
    return std::string("no SOP Sweep");
  }();

  EXPECT_EQ(::kill(m_Program->Pid(), SIGTERM), 0);
  EXPECT_EQ(m_Program->AwaitEnd(std::chrono::seconds(30)), 128 + SIGTERM) << m_Program->Output();
  opener.join();
  EXPECT_EQ(std::atof(start.c_str()), 1531.0) << start;
  EXPECT_EQ(Asked("Travo: the settings and the unsaved work were kept before it"), 1) << m_Program->Output();
}

// The own-files folder unreachable (a share or a stick that is gone: here
// a folder below a file): the start tells it, and a stop signal keeps the
// unsaved sweep in the history folder, saying where and why; the next start
// tells once where the copy is (standard error and a box). Before, the
// result was lost and the next start said nothing.
class UnreachableDocumentFolder : public ProgramExit {
 protected:
  UnreachableDocumentFolder() {
    const char* script =
        "R=\"$(dirname \"$HOME\")\"; : > \"$R/gone\"; mkdir -p \"$XDG_CONFIG_HOME/travo\" &&"
        " printf '[Options]\\nDocPath=%s/gone/dir/\\n' \"$R\" > \"$XDG_CONFIG_HOME/travo/profile.ini\" && exec \"$0\"";
    m_Launch = {"/bin/sh", "-c", script, TRAVO_PROGRAM};
  }
};

TEST_F(UnreachableDocumentFolder, TheRecoveryCopyGoesToTheHistoryFolderAndIsToldAtTheNextStart) {
  const int rows = RunSweep();
  ASSERT_GE(rows, 256);
  const fs::path root = m_Program->Root();
  EXPECT_EQ(Asked("Could not create document directory " + (root / "gone" / "dir").string() + "/: Not a directory."), 2)
      << m_Program->Output();
  EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  const fs::path copy = root / "home" / "Documents" / "My Trevanor History" / "SOP Sweep.recovered.tvb";
  EXPECT_EQ(Asked("Unsaved changes of SOP Sweep kept in " + copy.string() + " (not in " +
                  (root / "gone" / "dir" / "SOP Sweep.recovered.tvb").string() + ": "),
            1)
      << m_Program->Output();
  CStoredDoc document;
  ASSERT_TRUE(document.OnOpenDocument(copy.string())) << m_Program->Output();
  ASSERT_NE(document.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), rows);

  const std::string told = "The last session was ended by a stop signal. Its unsaved work was kept:";
  for (const int start : {1, 2}) {
    SCOPED_TRACE(start);
    SettingsFile settings;
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
    if (start == 1) {
      EXPECT_TRUE(Eventually([&] { return Asked(told) == 2; }, std::chrono::seconds(20))) << m_Program->Output();
      EXPECT_EQ(Asked("Unsaved changes of SOP Sweep kept in " + copy.string()), 2) << m_Program->Output();
    } else {
      EXPECT_TRUE(Alive());
      EXPECT_EQ(Asked(told), 0) << m_Program->Output();
    }
    EXPECT_EQ(m_Program->Stop(), 0) << m_Program->Output();
  }
}

}  // namespace

// Files the shipped program cannot read, and opens that follow each other:
// build/bin/travo in emulation with a SOP sweep whose result nobody saved,
// asked to open a file whose bytes the system cannot read (a failing disk;
// here a link to the program's own memory file, whose first read gives EIO)
// over its local socket and by File > Open over its command server. Each
// open is refused with the system's words, the program goes on answering and
// the run's record keeps its rows. Damaged files opened back to back, one
// after the other and at once, each get an answer that names their own file
// only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "RunningProgram.h"

namespace {

namespace fs = std::filesystem;
using travo::e2e::Answer;
using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

constexpr const char* kTarget = "SOPSweep1";

class ProgramReadErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_Root = travo::e2e::FreshFolder("read-errors-" + name);
    SettingsFile settings;
    settings.Int("Options", "ModeShowPostProcessAutomatically", 0);
    travo::e2e::EmulatedInstruments(settings, "CAlgorithmSOPSweep", "1");
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, m_Root, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  Answer Send(const std::string& command) const { return m_Program->Send(kTarget, command); }

  // One sweep from start to its record, which nobody saves: its rows.
  std::vector<float> RunSweep() {
    EXPECT_EQ(Send("Activate").status, 0) << m_Program->Output();
    EXPECT_EQ(Send("Set WavelengthStart,1530").status, 0);
    EXPECT_EQ(Send("Set WavelengthStop,1535").status, 0);
    EXPECT_EQ(Send("Set SweepRate,20").status, 0);
    EXPECT_EQ(Send("SingleMeasurement").status, 0);
    std::vector<float> rows;
    const bool done = Eventually(
        [&] {
          if (m_Program->Get(kTarget, "Busy") != "0") return false;
          rows = RecordRows();
          return rows.size() >= 256 * 4;
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(done) << "no record within 90 s\n" << m_Program->Output();
    return rows;
  }

  // The run's record as the program gives it: every row's S0..S3.
  std::vector<float> RecordRows() const {
    const Answer answer = Send("MeasurementGet 0");
    CMeasurementSOP record;
    if (answer.status != 0 || !travo::e2e::ReadRecord(record, 1, answer.reply)) return {};
    std::vector<float> values;
    const CStokesVector* stokes = record.GetStokesRows();
    for (int r = 0; r < record.GetRowCount(); ++r)
      values.insert(values.end(), {stokes[r].S0, stokes[r].S1, stokes[r].S2, stokes[r].S3});
    return values;
  }

  int OpenOverSocket(const fs::path& path, std::string& reply) const {
    return travo::e2e::OpenLocal(m_Root, path, reply, 20000);
  }

  // File > Open over the command server, the path picked in its dialog.
  void FileOpen(const fs::path& path) const {
    ASSERT_EQ(m_Program->Send("TestProbe", "AnswerFileDialog " + path.string()).status, 0);
    ASSERT_EQ(m_Program->Send("TestProbe", "PostCommand " + std::to_string(travo::cmd::kFileOpen)).status, 0);
  }

  // The program's boxes (its unattended boxes go to its standard error).
  std::string Said() const { return RunningProgram::ReadFile(m_Root / "output.txt"); }

  bool Answering() const { return m_Program->Send("Global", "Echo still", 5000).status == 0; }

  fs::path m_Root;
  std::unique_ptr<RunningProgram> m_Program;
};

// A read error ended the program ("terminate called after throwing an
// instance of 'CFileException'") and lost the run nobody had saved.
TEST_F(ProgramReadErrors, AFileThatCannotBeReadIsToldAndTheUnsavedRunStays) {
  const std::vector<float> rows = RunSweep();
  ASSERT_FALSE(rows.empty());
  // The binary form reads its head whatever the file's length (the memory
  // file's is 0).
  for (const char* name : {"unread.tvb", "unread-too.tvb"}) {
    SCOPED_TRACE(name);
    const fs::path path = m_Root / name;
    fs::create_symlink("/proc/self/mem", path);
    const std::string told = "Could Not Open File: " + path.string() + " could not be read (Input/output error)";
    const struct {
      const char* road;
      bool answers;  // the road answers the open itself
    } roads[] = {{"local socket", true}, {"File Open over the command server", false}};
    for (const auto& road : roads) {
      SCOPED_TRACE(road.road);
      const size_t before = travo::e2e::Occurrences(Said(), told);
      if (road.answers) {
        std::string reply;
        EXPECT_EQ(OpenOverSocket(path, reply), 79);
        EXPECT_EQ(reply, told + ". It was not opened.");
      } else {
        FileOpen(path);
      }
      // The box the user sees, once.
      EXPECT_TRUE(
          Eventually([&] { return travo::e2e::Occurrences(Said(), told) == before + 1; }, std::chrono::seconds(20)))
          << m_Program->Output();
      EXPECT_TRUE(
          Eventually([&] { return m_Program->Get("Global", "StatusMessage") == "File not opened: " + path.string(); },
                     std::chrono::seconds(20)))
          << m_Program->Get("Global", "StatusMessage");
      EXPECT_TRUE(Answering());
      EXPECT_EQ(RecordRows(), rows);
    }
  }
  EXPECT_EQ(travo::e2e::Occurrences(Said(), "terminate called"), 0u);
  // Nothing was opened in the program's windows.
  for (const travo::e2e::ShownView& view : travo::e2e::Views(*m_Program))
    EXPECT_NE(view.target.rfind("Gallery", 0), 0u) << view.target;
}

// Three damaged files, each refused with its own damage, opened over the
// local socket back to back and from three clients at once, with File >
// Open over the command server among them: the notices of one open ran
// inside the next one's read and began its answer.
TEST_F(ProgramReadErrors, EveryOpenAnswersAboutItsOwnFile) {
  // A PMD result whose table claims more rows than it holds in three ways.
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeFull);
  record.SetRowCount(40);
  for (int r = 0; r < 40; ++r)
    for (int k = 0; k < 16; ++k) record.SetRowFloat(r, k, k == 0 ? 1520.0f + 0.1f * r : 0.01f * (k + r));
  const fs::path whole = m_Root / "whole.tvb";
  ASSERT_EQ(record.SaveBinaryFile(whole.string()), 0);
  const std::string bytes = RunningProgram::ReadFile(whole);
  const size_t table = bytes.find(std::string("\x19\x73\x00\x22", 4));
  ASSERT_NE(table, std::string::npos);
  const struct {
    const char* name;
    uint32_t rows;
  } damages[] = {{"first.tvb", 41}, {"second.tvb", 80}, {"third.tvb", 0x7FFFFFFF}};
  std::vector<fs::path> files;
  for (const auto& damage : damages) {
    std::string damaged = bytes;
    for (int i = 0; i < 4; ++i)
      damaged[table + 8 + static_cast<size_t>(i)] = static_cast<char>(damage.rows >> (24 - 8 * i));
    files.push_back(m_Root / damage.name);
    std::ofstream(files.back(), std::ios::binary) << damaged;
  }
  // The answer names its own file and no other.
  auto ownOnly = [&](size_t own, const std::string& reply) {
    if (reply.find("The file " + files[own].string() + " is damaged") == std::string::npos) return false;
    for (size_t other = 0; other < files.size(); ++other)
      if (other != own && reply.find(files[other].string()) != std::string::npos) return false;
    return true;
  };

  constexpr int kRounds = 40;
  int wrong = 0;
  for (int round = 0; round < kRounds; ++round)
    for (size_t i = 0; i < files.size(); ++i) {
      std::string reply;
      EXPECT_EQ(OpenOverSocket(files[i], reply), 79);
      if (!ownOnly(i, reply)) ADD_FAILURE() << "answer " << ++wrong << " to " << files[i] << ": " << reply;
    }
  // At once from three clients, File > Open over the command server among
  // them.
  for (int round = 0; round < 10; ++round) {
    std::vector<std::string> replies(files.size());
    std::vector<std::thread> clients;
    for (size_t i = 0; i < files.size(); ++i)
      clients.emplace_back([&, i] { EXPECT_EQ(OpenOverSocket(files[i], replies[i]), 79); });
    FileOpen(files[round % files.size()]);
    for (std::thread& client : clients) client.join();
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ownOnly(i, replies[i])) << files[i] << ": " << replies[i];
  }
  EXPECT_TRUE(Answering());
  // Every open's box is shown once it has answered, each naming its file:
  // 50 of each over the socket, and those of File > Open.
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string box = "The file " + files[i].string() + " is damaged";
    const size_t fileOpens = static_cast<size_t>(i == 0 ? 4 : 3);
    EXPECT_TRUE(Eventually([&] { return travo::e2e::Occurrences(Said(), box) == kRounds + 10 + fileOpens; },
                           std::chrono::seconds(30)))
        << files[i] << ": " << travo::e2e::Occurrences(Said(), box);
  }
}

}  // namespace

// Files handed to the shipped program and files it writes, as someone who
// wants to make it hang or lose data tries them: a pipe or a folder in place
// of a document (through the local socket and File > Open), missing, random
// and damaged files handed over the socket, a second start refused, saves
// through a symbolic link, with control characters and with relative names,
// and the temporary files that a save killed half-way leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "Format.h"
#include "LocalCommandServer.h"
#include "LocalProgram.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "ProgramRecords.h"
#include "RecordKinds.h"
#include "ResultFile.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

#ifndef TRAVO_SLOWDOWN
#define TRAVO_SLOWDOWN 1
#endif

namespace {

namespace fs = std::filesystem;
using travo::e2e::Answer;
using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
using travo::e2e::ShownView;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 415;
// How long a refusal may take: the program answers it at once, without
// waiting for anything.
constexpr auto kRefusalBound = std::chrono::milliseconds(1000 * TRAVO_SLOWDOWN);

std::string ReadAll(const fs::path& path) { return RunningProgram::ReadFile(path); }

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The number of a process that has ended: a save it was making stays
// unfinished for good.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Replaces the big-endian word `at` bytes behind the first `tag`.
std::string Patched(std::string bytes, uint32_t tag, size_t at, uint32_t value) {
  const std::string want = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                            static_cast<char>(tag)};
  const size_t found = bytes.find(want);
  if (found == std::string::npos) return {};
  for (int i = 0; i < 4; ++i) bytes[found + at + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

class ProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    m_Root = fs::path(tmp ? tmp : "/tmp") /
             ("files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(m_Root);
    fs::create_directories(m_Root);
  }

  void Start() {
    SettingsFile settings;
    // Opening a file brings no post-processing question, which would wait
    // for nobody.
    settings.Int("Options", "ModeShowPostProcessAutomatically", 0);
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, m_Root, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }

  // A PMD result of kRows rows as the program saves one.
  fs::path GoodFile(const std::string& name) {
    CMeasurementPMD record;
    record.SetMeasurementType(CMeasurementPMD::kTypeFull);
    record.SetRowCount(kRows);
    for (int r = 0; r < kRows; ++r)
      for (int k = 0; k < 16; ++k) record.SetRowFloat(r, k, k == 0 ? 1520.0f + 0.1f * r : 0.01f * (k + r));
    record.GetProperties().SetString("Operator", "Ann");
    const fs::path path = m_Root / name;
    EXPECT_EQ(record.SaveBinaryFile(path.string()), 0);
    return path;
  }

  // The open command another program sends, over the program's socket.
  int OpenOverSocket(const fs::path& path, std::string& reply) {
    return travo::e2e::OpenLocal(m_Root, path, reply, 20000);
  }

  std::vector<ShownView> Galleries() const { return travo::e2e::Galleries(*m_Program); }

  // The program still answers at once.
  void ExpectAnswering() const {
    const auto start = Clock::now();
    EXPECT_EQ(m_Program->Send("Global", "Echo still", 5000).status, 0);
    EXPECT_LT(Clock::now() - start, kRefusalBound);
  }

  std::string SecondStartOutput() const { return ReadAll(m_Root / "second-start.txt"); }

  fs::path m_Root;
  std::unique_ptr<RunningProgram> m_Program;
};

// A record of `kind` with `rows` rows of changing values, as the program
// writes one of it.
std::unique_ptr<CMeasurementGeneric> RecordOfKind(const travo::records::RecordKind& kind, int rows) {
  std::unique_ptr<CMeasurementGeneric> record = travo::records::NewRecord(kind);
  if (auto* table = DynamicDowncast<CMeasurementTable>(record.get())) {
    table->SetCellTypeFloat();
    table->SetSize(rows, 3);
    table->GetColumnNames() = {"x", "P1", "P2"};
    table->SetWavelengthColumn(0);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 3; ++c) *table->GetFloatCell(r, c) = c == 0 ? 1550.0f + r : 0.5f * c + 0.01f * r;
    return record;
  }
  record->SetRowCount(rows);
  const int floats = record->GetRowSize() / static_cast<int>(sizeof(float));
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < floats; ++k) {
      const float value = k == 0 ? 1520.0f + 0.1f * r : 0.01f * (k + r);
      std::memcpy(record->GetData() + (r * floats + k) * sizeof(float), &value, sizeof value);
    }
  return record;
}

// The rows of a record: a table's cells as it shows them, the bytes of any
// other record's rows.
std::string RowsOf(const CMeasurementGeneric& record) {
  std::string rows;
  if (const auto* table = DynamicDowncast<CMeasurementTable>(&record)) {
    for (int r = 0; r < table->GetRowCount(); ++r)
      for (int c = 0; c < table->GetColumnCount(); ++c) rows += std::to_string(table->GetCellValue(r, c)) + ";";
    return rows;
  }
  const uint8_t* data = record.GetData();
  return data ? std::string(reinterpret_cast<const char*>(data),
                            static_cast<size_t>(record.GetRowCount()) * static_cast<size_t>(record.GetRowSize()))
              : rows;
}

// Every kind of the record kinds' table, as the program writes it (the
// series stream of each, the text rows of each measured one), handed to the
// running program as another program opens a file: its gallery window
// opens on the kind's main plot, lists the plots of what the kind holds and
// shows the file's record, every row.
TEST_F(ProgramFiles, EveryKindOfFileOpensOnItsPlotsWithTheRowsOfTheFile) {
  std::vector<fs::path> files;
  for (const travo::records::RecordKind& kind : travo::records::Kinds()) {
    const std::unique_ptr<CMeasurementGeneric> record = RecordOfKind(kind, 37);
    const fs::path stream = m_Root / ("kind" + std::to_string(kind.type) + ".tvb");
    files.push_back(stream);
    if (!kind.measured) {
      // An imported table as the record file the program writes of it,
      // and as File > Save writes the document that file opens as: a series
      // of table records, each behind a table's header.
      ASSERT_EQ(record->SaveBinaryFile(stream.string()), 0) << kind.name;
      CStoredDoc opened;
      ASSERT_TRUE(opened.OnOpenDocument(stream.string())) << kind.name;
      const fs::path series = m_Root / ("kind" + std::to_string(kind.type) + "-saved.tvb");
      ASSERT_TRUE(opened.WriteCopy(series.string())) << kind.name;
      files.push_back(series);
      continue;
    }
    CStoredDoc document;
    ASSERT_EQ(document.Add(*record), 0) << kind.name;
    ASSERT_TRUE(document.WriteCopy(stream.string())) << kind.name;
    const fs::path text = m_Root / ("kind" + std::to_string(kind.type) + ".asc");
    ASSERT_EQ(travo::SaveResultFile(*record, text.string()), 0) << kind.name;
    files.push_back(text);
  }
  Start();
  ASSERT_TRUE(m_Program && m_Program->Started());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    CStoredDoc saved;
    ASSERT_TRUE(saved.OnOpenDocument(file.string()));
    EXPECT_EQ(saved.GetDamage(), "");
    const CMeasurementGeneric* record = saved.GetCurrentMeasurement();
    ASSERT_NE(record, nullptr);
    // What the file opens as (a PMD record's five text columns read as the
    // SOP text form, which is tried first).
    ASSERT_NE(saved.KindRow(), nullptr);
    ASSERT_EQ(record->GetRowCount(), 37);
    // The window of the file opened, in front (the gallery's targets are
    // numbered anew as documents come).
    const size_t before = Galleries().size();
    std::string reply;
    ASSERT_EQ(OpenOverSocket(file, reply), 0) << reply;
    ShownView shown;
    ASSERT_TRUE(Eventually(
        [&] {
          const std::vector<ShownView> galleries = Galleries();
          if (galleries.size() != before + 1) return false;
          for (const ShownView& view : galleries)
            if (view.active) return shown = view, true;
          return false;
        },
        std::chrono::seconds(20)))
        << m_Program->Output();

    // The plots of what the kind holds, and the one it opens on.
    const std::vector<std::string> info = travo::e2e::SplitFields(m_Program->Get(shown.target, "PlotInfo"), ';');
    std::vector<std::string> plots;
    for (size_t i = 0; i + 6 <= info.size(); i += 6) plots.push_back(info[i]);
    std::vector<std::string> always;
    std::string first;
    switch (saved.KindRow()->content) {
      case travo::records::Content::kStokes:
        always = {"Poincare", "Stokes (norm)", "Stokes", "DOP", "Power"};
        first = "Poincare";
        break;
      case travo::records::Content::kPmd:
        always = {"DGD", "PDL", "Power/Loss"};
        first = "DGD";
        break;
      case travo::records::Content::kFullPmd:
        always = {"PDL", "Power/Loss", "DGD"};
        first = "DGD";
        break;
      case travo::records::Content::kColumns:
        always = {"P1", "P2"};
        first = "P1";
        break;
    }
    for (const std::string& name : always) EXPECT_NE(std::find(plots.begin(), plots.end(), name), plots.end()) << name;
    if (saved.KindRow()->content != travo::records::Content::kFullPmd) {
      EXPECT_EQ(plots, always);
    }
    EXPECT_EQ(shown.CurrentLabel(), first);
    EXPECT_EQ(shown.className, record->GetRuntimeClass()->m_lpszClassName);

    // The record it shows is the file's, whole.
    const Answer answer = m_Program->Send(shown.target, "MeasurementGet " + std::to_string(shown.plot));
    ASSERT_EQ(answer.status, 0);
    std::unique_ptr<CObject> object(record->GetRuntimeClass()->CreateObject());
    auto* got = DynamicDowncast<CMeasurementGeneric>(object.get());
    ASSERT_NE(got, nullptr);
    ASSERT_TRUE(travo::e2e::ReadRecord(*got, record->GetMeasurementType(), answer.reply));
    ASSERT_EQ(got->GetRowCount(), 37);
    EXPECT_EQ(RowsOf(*got), RowsOf(*record));
  }
}

// A pipe named like a document kept open(2) waiting for a writer on the GUI
// thread: the window, the servers and the device tick stopped for good.
TEST_F(ProgramFiles, APipeOrFolderIsRefusedAtOnceWhileTheProgramAnswers) {
  Start();
  ASSERT_TRUE(m_Program && m_Program->Started());
  const fs::path pipe = m_Root / "x.tvb";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path folder = m_Root / "folder.tvb";
  fs::create_directory(folder);
  ASSERT_EQ(m_Program->Send("TestProbe", "Latency").status, 0);  // the probe starts timing

  for (const fs::path& path : {pipe, folder}) {
    SCOPED_TRACE(path);
    const std::string told = path.string() + " is not a file";
    std::string reply;
    const auto start = Clock::now();
    EXPECT_EQ(OpenOverSocket(path, reply), 79);
    EXPECT_LT(Clock::now() - start, kRefusalBound);
    EXPECT_NE(reply.find(told), std::string::npos) << reply;
    ExpectAnswering();

    // The program showed its box, after it answered.
    auto shownBoxes = [&](size_t boxes) {
      return Eventually([&] { return travo::e2e::Occurrences(m_Program->Output(), told) == boxes; },
                        std::chrono::seconds(10));
    };
    EXPECT_TRUE(shownBoxes(1)) << m_Program->Output();

    // File > Open, the path picked in its dialog.
    ASSERT_EQ(m_Program->Send("TestProbe", "AnswerFileDialog " + path.string()).status, 0);
    ASSERT_EQ(m_Program->Send("TestProbe", "PostCommand 57601").status, 0);
    EXPECT_TRUE(shownBoxes(2)) << m_Program->Output();
    ExpectAnswering();
  }
  const Answer latency = m_Program->Send("TestProbe", "Latency");
  ASSERT_EQ(latency.status, 0);
  EXPECT_LT(std::atoi(latency.reply.c_str()), 1000 * TRAVO_SLOWDOWN) << "ms the GUI thread left its events waiting";
  EXPECT_TRUE(Galleries().empty());
  struct stat st {};
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "nothing was written in the pipe's place";
}

// The open command tells whether the file opened: a file the program cannot
// open is refused in the program's words, a damaged row count is named, never
// shown as rows. A second start naming a file is refused as every second
// start is, and opens nothing.
TEST_F(ProgramFiles, AnOpenTellsWhetherTheFileOpenedAndASecondStartIsRefused) {
  Start();
  ASSERT_TRUE(m_Program && m_Program->Started());
  const fs::path good = GoodFile("good.tvb");
  const std::string bytes = ReadAll(good);
  ASSERT_FALSE(bytes.empty());
  std::mt19937 random(96);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  WriteAll(m_Root / "random.tvb", noise);
  WriteAll(m_Root / "max.tvb", Patched(bytes, 0x19730022, 8, 0x7FFFFFFF));
  WriteAll(m_Root / "thousandfold.tvb", Patched(bytes, 0x19730022, 8, 1000 * kRows));
  WriteAll(m_Root / "cut.tvb", bytes.substr(0, bytes.size() - 20));
  WriteAll(m_Root / "one-more.tvb", Patched(bytes, 0x19730022, 8, kRows + 1));
  WriteAll(m_Root / "one-fewer.tvb", Patched(bytes, 0x19730022, 8, kRows - 1));
  WriteAll(m_Root / "doubled.tvb", Patched(bytes, 0x19730022, 8, 2 * kRows));
  // Cut right behind its table, and zeros in place of the rest.
  const size_t tableEnd = 20 + kRows * 16 * 4;
  WriteAll(m_Root / "zero-padded.tvb", bytes.substr(0, tableEnd) + std::string(bytes.size() - tableEnd + 4096, '\0'));
  // Cut inside its table (8 of its 16 columns and 100 cells of the ninth
  // held: every row's wavelength), zeros in place of the rest.
  const size_t inTable = 20 + (8 * kRows + 100) * 4;
  WriteAll(m_Root / "in-table-padded.tvb", bytes.substr(0, inTable) + std::string(bytes.size() - inTable, '\0'));
  // A 4 KiB hole from the DGD of row 200 on over the end of its column into
  // the PDL: zeros that are no values.
  std::string holed = bytes;
  const size_t dgdRow200 = 20 + (kRows + 200) * 4;
  std::fill_n(holed.begin() + static_cast<std::ptrdiff_t>(dgdRow200), 4096, '\0');
  WriteAll(m_Root / "dgd-hole.tvb", holed);
  // A series of the result and a record without rows (a measurement stopped
  // at once), cut inside the second.
  {
    CMeasurementPMD result, empty;
    CMeasurementSeries series;
    ASSERT_TRUE(travo::e2e::ReadRecord(result, CMeasurementPMD::kTypeFull, bytes));
    empty.SetMeasurementType(CMeasurementPMD::kTypeFull);
    series.Add(result);
    series.Add(empty);
    ASSERT_EQ(series.SaveFile((m_Root / "series.tvb").string()), 0);
    const std::string seriesBytes = ReadAll(m_Root / "series.tvb");
    WriteAll(m_Root / "series-cut.tvb", seriesBytes.substr(0, seriesBytes.size() - 12));
  }

  const struct {
    const char* name;
    const char* told;
    bool shown;           // a window shows what the file holds (69), or none (79)
    int rows = kRows;     // the rows shown
    int dgdRows = kRows;  // the first rows whose DGD is shown; unknown behind
  } cases[] = {
      {"missing.tvb", "Failed to open document.", false},
      {"random.tvb", "Unexpected file format.", false},
      {"max.tvb", "is damaged: its table claims 2147483647 rows of 16 columns", false},
      {"thousandfold.tvb", "is damaged: its table claims 415000 rows", false},
      {"cut.tvb", "is damaged: it ends before the end of a record. It is shown as far as it could be read: 415 rows.",
       true},
      // Never shown with the DGD column holding wavelengths.
      {"one-more.tvb", "is damaged: its table claims 416 rows of 16 columns, which do not fit its bytes", false},
      {"one-fewer.tvb", "is damaged: its table claims 414 rows of 16 columns, which do not fit its bytes", false},
      {"doubled.tvb", "is damaged: its table claims 830 rows of 16 columns", false},
      // The zeros are no record: its whole table is shown, and the zeros
      // named.
      {"zero-padded.tvb",
       "is damaged: from byte 26580 on it holds only zeros, as a crash leaves. It is shown as far as it could be "
       "read: 415 rows.",
       true},
      {"in-table-padded.tvb",
       "is damaged: from byte 13700 on, inside its table of 415 rows, it holds only zeros, as a crash leaves. It is "
       "shown as far as it could be read: 415 rows.",
       true},
      // Row 199's DGD ends in a zero byte, which the hole might have zeroed.
      {"dgd-hole.tvb",
       "is damaged: from byte 2480 on it holds zeros that run over the end of a column of its table: 1025 values "
       "in 415 of its 415 rows are left out where they are zero. It is shown as far as it could be read: 415 rows.",
       true, kRows, 199},
      {"series-cut.tvb",
       "is damaged: it ends before the end of a record. It is shown as far as it could be read: "
       "415 rows.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = m_Root / c.name;
    std::string said;
    EXPECT_EQ(OpenOverSocket(path, said), c.shown ? 69 : 79);
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
    // The status bar tells this open, not the one before it.
    EXPECT_EQ(m_Program->Get("Global", "StatusMessage"),
              std::string(c.shown ? "File opened: " : "File not opened: ") + path.string());
    const std::vector<ShownView> shown = Galleries();
    if (!c.shown) {
      EXPECT_TRUE(shown.empty()) << m_Program->Send("TestProbe", "Views").reply;
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    const Answer record = m_Program->Send(shown.front().target, "MeasurementGet -1");
    ASSERT_EQ(record.status, 0);
    CMeasurementPMD pmd;
    ASSERT_TRUE(travo::e2e::ReadRecord(pmd, CMeasurementPMD::kTypeFull, record.reply));
    ASSERT_EQ(pmd.GetRowCount(), c.rows);
    // The rows' wavelengths and DGD as saved, never the zeros.
    for (int r = 0; r < c.rows; ++r) {
      EXPECT_FLOAT_EQ(pmd.GetRowFloat(r, 0), 1520.0f + 0.1f * r) << r;
      if (r < c.dgdRows) {
        EXPECT_FLOAT_EQ(pmd.GetRowFloat(r, 1), 0.01f * (1 + r)) << r;
      } else if (r >= c.dgdRows + 1) {
        EXPECT_TRUE(std::isnan(pmd.GetRowFloat(r, 1))) << r;
      }
    }
    // The summary's average DGD is that of the DGD values shown, never one
    // with the zeros in it.
    if (c.dgdRows < kRows) {
      const std::string summary = m_Program->Send("TestProbe", "Comment").reply;
      const std::string line = "Average DGD (PMD)\t: ";
      const size_t at = summary.find(line);
      ASSERT_NE(at, std::string::npos) << summary;
      // The DGD of rows 1..198 (0.02 ps to 1.99 ps) over equal steps.
      EXPECT_NEAR(std::atof(summary.c_str() + at + line.size()), 1.005, 0.002) << summary;
    }
    ASSERT_EQ(m_Program->Send(shown.front().target, "PlotClose -1").status, 0);
  }

  // A second start with a whole file: the message, a failed start, and the
  // running program opens nothing for it.
  EXPECT_EQ(m_Program->SecondStart(TRAVO_PROGRAM, {good.string()}), 1) << SecondStartOutput();
  EXPECT_NE(SecondStartOutput().find("Another instance of the Trevanor is running."), std::string::npos)
      << SecondStartOutput();
  ExpectAnswering();
  EXPECT_EQ(m_Program->Output().find("File opened: " + good.string()), std::string::npos) << m_Program->Output();

  // The same file over the socket opens.
  std::string reply;
  EXPECT_EQ(OpenOverSocket(good, reply), 0) << reply;
  EXPECT_EQ(m_Program->Get("Global", "StatusMessage"), "File opened: " + good.string());
  ASSERT_TRUE(Eventually(
      [&] {
        for (const ShownView& view : Galleries())
          if (view.active) return true;
        return false;
      },
      std::chrono::seconds(20)));
}

// The names of a summary's lines, in order ("title\t: value" or
// "title=value"), and the lines themselves.
std::vector<std::string> LineNames(const std::string& text, const std::string& separator) {
  std::vector<std::string> names;
  for (std::string line : travo::e2e::SplitFields(text, '\n')) {
    std::erase(line, '\r');
    const size_t at = line.find(separator);
    if (at != std::string::npos) names.push_back(line.substr(0, at));
  }
  return names;
}

// Files cut where a crash or an interrupted copy cuts them, handed to the
// program over its socket as another program hands them: each window shows
// every row whose wavelength the file holds, the lines and tabs of the whole
// file with "n/a" where a value was lost (never 0, never a result the kind
// does not have), and of a series the records that hold rows.
TEST_F(ProgramFiles, ADamagedFileShowsTheRowsLinesAndTabsOfTheWholeFile) {
  Start();
  ASSERT_TRUE(m_Program && m_Program->Started());
  constexpr int kResultRows = 373, kRawRows = 200;
  CMeasurementPMD result;
  result.SetMeasurementType(CMeasurementPMD::kTypeFull);
  result.SetRowCount(kResultRows);
  for (int r = 0; r < kResultRows; ++r)
    for (int k = 0; k < 16; ++k) result.SetRowFloat(r, k, k == 0 ? 1520.0f + 0.1f * r : 0.01f * (k + r));
  result.GetProperties().SetString("Date", "2026/12/15 10:00:00");
  {
    auto raw = std::make_unique<CMeasurementSOP>();
    raw->SetRowCount(kRawRows);
    for (int r = 0; r < kRawRows; ++r) raw->GetStokesRows()[r] = CStokesVector(1.0f, 0.6f, 0.8f, 0.0f);
    raw->SetTitle("SOPRawData");
    result.AddSubData(std::move(raw));
  }
  const fs::path wholeResult = m_Root / "result.tvb";
  ASSERT_EQ(result.SaveBinaryFile(wholeResult.string()), 0);
  const std::string bytes = ReadAll(wholeResult);
  // The raw record's own header, inside the result's sub-record block.
  const size_t raw = bytes.find(std::string("\x19\x73\x08\x06", 4), 8);
  ASSERT_NE(raw, std::string::npos);
  constexpr size_t kTable = 20, kSopTable = 36;  // where the tables' cells start
  WriteAll(m_Root / "cut-20.tvb", bytes.substr(0, kTable + 16 * kResultRows * 4 / 5));
  WriteAll(m_Root / "one-row.tvb", bytes.substr(0, kTable + 4));
  WriteAll(m_Root / "raw-cut.tvb", bytes.substr(0, raw + kSopTable + 250 * 4));
  WriteAll(m_Root / "zeroed-wavelengths.tvb",
           bytes.substr(0, kTable + 100 * 4) + std::string(64 * 4, '\0') + bytes.substr(kTable + 164 * 4));
  CMeasurementSeries series;
  CMeasurementPMD empty;
  empty.SetMeasurementType(CMeasurementPMD::kTypeFull);
  ASSERT_EQ(series.Add(empty), 0);
  ASSERT_EQ(series.Add(result), 0);
  ASSERT_EQ(series.SaveFile((m_Root / "empty-first.tvb").string()), 0);

  struct Shown {
    std::vector<std::string> tabs;
    std::string comment;
    int rows = 0;
  };
  // The opened file's window, once the one before it has closed: the open
  // answers before its window is made.
  const auto oneGallery = [&] {
    std::vector<ShownView> views;
    Eventually(
        [&] {
          views = Galleries();
          return views.size() == 1u;
        },
        std::chrono::seconds(20));
    return views;
  };
  // Every file window closed, and its document gone before the next file
  // opens: a file opened while its own window is still closing gets no
  // window of its own.
  const auto closeAll = [&] { EXPECT_TRUE(travo::e2e::CloseGalleries(*m_Program)); };
  auto open = [&](const fs::path& path, int status, std::string& said) {
    Shown shown;
    EXPECT_EQ(OpenOverSocket(path, said), status) << said;
    const std::vector<ShownView> views = oneGallery();
    EXPECT_EQ(views.size(), 1u) << m_Program->Send("TestProbe", "Views").reply;
    if (views.size() != 1u) return shown;
    shown.tabs = views.front().tabs;
    shown.comment = m_Program->Send("TestProbe", "Comment").reply;
    CMeasurementPMD pmd;
    const Answer record = m_Program->Send(views.front().target, "MeasurementGet -1");
    if (record.status == 0 && travo::e2e::ReadRecord(pmd, CMeasurementPMD::kTypeFull, record.reply))
      shown.rows = pmd.GetRowCount();
    closeAll();
    return shown;
  };
  std::string said;
  const Shown whole = open(wholeResult, 0, said);
  ASSERT_EQ(whole.rows, kResultRows);
  ASSERT_NE(std::find(whole.tabs.begin(), whole.tabs.end(), "Poincare"), whole.tabs.end());
  std::vector<std::string> wholeLines = LineNames(whole.comment, "\t: ");
  ASSERT_FALSE(wholeLines.empty()) << whole.comment;
  EXPECT_EQ(std::find(wholeLines.begin(), wholeLines.end(), "Average Loss"), wholeLines.end());
  wholeLines.push_back("Damaged file");

  const struct {
    const char* name;
    const char* told;
    int rows;
    bool raw;                       // the raw record was read (in part): its tab
    std::vector<std::string> lost;  // lines that read n/a
  } cases[] = {
      // Three of the sixteen columns whole: every wavelength, DGD and PDL.
      {"cut-20.tvb",
       "It is shown as far as it could be read: 373 rows.",
       kResultRows,
       false,
       {"Date", "Average SOPMD"}},
      // One wavelength: no step to average over, so no average at all.
      {"one-row.tvb",
       "It is shown as far as it could be read: 1 rows.",
       1,
       false,
       {"Date", "Average DGD (PMD)", "Average SOPMD", "Average PDL", "Average Power"}},
      // Inside the raw record: the result whole, the raw record in part.
      {"raw-cut.tvb", "It is shown as far as it could be read: 373 rows.", kResultRows, true, {}},
      // Wavelength cells zeroed inside the whole table: those rows are left
      // out, the averages are those of the rows read.
      {"zeroed-wavelengths.tvb",
       "64 of the 373 rows of its table hold a wavelength of 0 or below and are left out. It is shown as far as it "
       "could be read: 373 rows.",
       kResultRows,
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown shown = open(m_Root / c.name, 69, said);
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
    EXPECT_EQ(shown.rows, c.rows);
    std::vector<std::string> tabs = whole.tabs;
    if (!c.raw) std::erase(tabs, std::string("Poincare"));
    EXPECT_EQ(shown.tabs, tabs);
    EXPECT_EQ(LineNames(shown.comment, "\t: "), wholeLines) << shown.comment;
    for (const std::string& line : c.lost)
      EXPECT_NE(shown.comment.find(line + "\t: n/a"), std::string::npos) << line << "\n" << shown.comment;
    EXPECT_EQ(shown.comment.find(" 0.000 ps"), std::string::npos) << shown.comment;
    EXPECT_EQ(shown.comment.find("0 W (-200.00 dBm)"), std::string::npos) << shown.comment;
  }

  // A series whose first record holds no rows beside one with rows is
  // intact: it opens with 0 at its record with rows, no box and no damage
  // line, and the status line says what is not shown. File > Save As writes
  // both records back.
  const fs::path emptyFirst = m_Root / "empty-first.tvb";
  const Shown series2 = open(emptyFirst, 0, said);
  EXPECT_EQ(said, "");
  EXPECT_EQ(m_Program->Get("Global", "StatusMessage"),
            "File opened: " + emptyFirst.string() +
                " (record 1 of its 2 records holds no rows and is not shown; a save keeps it)");
  EXPECT_EQ(series2.rows, kResultRows);
  EXPECT_EQ(series2.tabs, whole.tabs);
  EXPECT_EQ(LineNames(series2.comment, "\t: "), std::vector<std::string>(wholeLines.begin(), wholeLines.end() - 1))
      << series2.comment;
  {
    const fs::path again = m_Root / "empty-first-again.tvb";
    ASSERT_EQ(OpenOverSocket(emptyFirst, said), 0) << said;
    const std::vector<ShownView> reopened = oneGallery();
    ASSERT_EQ(reopened.size(), 1u) << m_Program->Send("TestProbe", "Views").reply;
    // Its window in front, as the user has it when choosing the menu.
    ASSERT_EQ(m_Program->Send(reopened.front().target, "PlotOpen 0,1").status, 0);
    ASSERT_EQ(m_Program->Send("TestProbe", "AnswerFileDialog " + again.string()).status, 0);
    ASSERT_EQ(m_Program->Send("TestProbe", "PostCommand " + std::to_string(travo::cmd::kFileSaveAs)).status, 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(again); }, std::chrono::seconds(20))) << m_Program->Output();
    CMeasurementSeries saved;
    ASSERT_TRUE(Eventually([&] { return saved.LoadFile(again.string(), CMeasurementPMD::kTypeFull) == 0; },
                           std::chrono::seconds(20)));
    ASSERT_EQ(saved.GetCount(), 2);
    EXPECT_EQ(saved.GetAt(0)->GetRowCount(), 0);
    EXPECT_EQ(saved.GetAt(1)->GetRowCount(), kResultRows);
    closeAll();
  }

  // A SOP sweep cut inside its table: its sphere shows the lines of the
  // whole file, no PMD result among them.
  CMeasurementSOP sweep;
  sweep.SetRowCount(400);
  for (int r = 0; r < 400; ++r) sweep.GetStokesRows()[r] = CStokesVector(0.5f, 0.3f, 0.4f, 0.0f);
  sweep.SetWavelengthScale(1520.0, 0.1);
  sweep.GetProperties().SetString("Date", "2026/12/15 10:00:00");
  const fs::path wholeSweep = m_Root / "sweep.tvb";
  ASSERT_EQ(sweep.SaveBinaryFile(wholeSweep.string()), 0);
  WriteAll(m_Root / "sweep-cut.tvb", ReadAll(wholeSweep).substr(0, kSopTable + 4 * 400 * 4 * 3 / 10));
  std::vector<std::string> sphereLines;
  for (const fs::path& path : {wholeSweep, m_Root / "sweep-cut.tvb"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(OpenOverSocket(path, said), path == wholeSweep ? 0 : 69) << said;
    const std::vector<ShownView> views = oneGallery();
    ASSERT_EQ(views.size(), 1u);
    const std::string text = m_Program->Send("TestProbe", "SphereText " + views.front().target).reply;
    for (const char* result : {"PMD=", "SOPMD=", "AvrgPDL=", "Power=", "Loss="})
      EXPECT_EQ(text.find(std::string("\n") + result), std::string::npos) << result << "\n" << text;
    std::vector<std::string> lines;
    for (const std::string& name : LineNames(text.substr(text.find("--")), "="))
      if (name == "Date" || name == "Damaged file" || name.find("PMD") != std::string::npos ||
          name.find("PDL") != std::string::npos || name == "Power" || name == "Loss")
        lines.push_back(name);
    if (path == wholeSweep) {
      sphereLines = lines;
      sphereLines.push_back("Damaged file");
    } else {
      EXPECT_EQ(lines, sphereLines) << text;
    }
    closeAll();
  }

  // ASCII SOP files cut inside a line, or with zeros behind their lines:
  // their whole lines are shown, the tail never a row, and the script is
  // told with 69.
  {
    std::string lines;
    for (int r = 0; r < 20; ++r) lines += travo::StrFormat("%d.5 0.6 0.8 0\n", r + 1);
    const size_t row11 = lines.find("11.5");
    const struct {
      const char* name;
      std::string text;
      const char* told;
      int rows;
    } asciiCases[] = {
        {"cut-line.asc", lines.substr(0, row11 + 7), "its last line is cut", 10},
        {"zero-tail.asc", lines + std::string(4096, '\0'), "it ends in 4096 zero bytes", 20},
    };
    for (const auto& c : asciiCases) {
      SCOPED_TRACE(c.name);
      const fs::path path = m_Root / c.name;
      WriteAll(path, c.text);
      EXPECT_EQ(OpenOverSocket(path, said), 69) << said;
      EXPECT_NE(said.find(travo::StrFormat("is damaged: %s. It is shown as far as it could be read: %d rows.", c.told,
                                           c.rows)),
                std::string::npos)
          << said;
      const std::vector<ShownView> views = oneGallery();
      ASSERT_EQ(views.size(), 1u);
      CMeasurementSOP shown;
      const Answer record = m_Program->Send(views.front().target, "MeasurementGet -1");
      ASSERT_EQ(record.status, 0);
      ASSERT_TRUE(travo::e2e::ReadRecord(shown, 1, record.reply));
      ASSERT_EQ(shown.GetRowCount(), c.rows);
      for (int r = 0; r < c.rows; ++r) EXPECT_EQ(shown.GetStokes(r).S0, static_cast<float>(r + 1.5)) << r;
      closeAll();
    }
  }

  // The cut sweep with a hole of 16 GiB behind it (a sparse file, as a crash
  // or a sparse copy leaves one): it opens as the cut file does, and the
  // program reads its real part, never the hole.
  const fs::path holed = m_Root / "sweep-holed.tvb";
  fs::copy_file(m_Root / "sweep-cut.tvb", holed);
  fs::resize_file(holed, uint64_t{16} << 30);
  struct stat st {};
  ASSERT_EQ(::stat(holed.c_str(), &st), 0);
  if (static_cast<uint64_t>(st.st_blocks) * 512 > (uint64_t{1} << 30)) GTEST_SKIP() << "no sparse files here";
  auto bytesRead = [&] {
    std::ifstream io("/proc/" + std::to_string(m_Program->Pid()) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    return uint64_t{0};
  };
  const uint64_t before = bytesRead();
  ASSERT_GT(before, 0u);
  EXPECT_EQ(OpenOverSocket(holed, said), 69) << said;
  EXPECT_NE(said.find("it holds only zeros, as a crash leaves. It is shown as far as it could be read: 400 rows."),
            std::string::npos)
      << said;
  EXPECT_LT(bytesRead() - before, uint64_t{1} << 30);
  fs::remove(holed);
}

// A save goes where it was asked: through a link to the file the link leads
// to (the link stays), a relative name into the own-files folder, a name with
// a control character nowhere; and it clears the temporary files an earlier
// save left when its process was killed.
TEST_F(ProgramFiles, ASaveGoesWhereItWasAskedAndClearsWhatKilledSavesLeft) {
  Start();
  ASSERT_TRUE(m_Program && m_Program->Started());
  const fs::path good = GoodFile("good.tvb");
  std::string told;
  ASSERT_EQ(OpenOverSocket(good, told), 0) << told;
  std::string gallery;
  ASSERT_TRUE(Eventually(
      [&] {
        const std::vector<ShownView> shown = Galleries();
        if (shown.empty()) return false;
        gallery = shown.front().target;
        return true;
      },
      std::chrono::seconds(20)));
  auto save = [&](const std::string& name) { return m_Program->Send(gallery, "Save " + name).status; };
  ASSERT_EQ(save((m_Root / "plain.tvb").string()), 0);
  const std::string saved = ReadAll(m_Root / "plain.tvb");
  ASSERT_FALSE(saved.empty());

  const fs::path real = m_Root / "real";
  fs::create_directories(real);
  WriteAll(real / "r.tvb", "old");
  const fs::path link = m_Root / "link.tvb";
  fs::create_symlink(real / "r.tvb", link);
  const std::string dead = std::to_string(EndedProcess());
  const fs::path stale = real / ("r.tvb.travo-save." + dead + ".0.tmp");
  const fs::path live = real / ("r.tvb.travo-save." + std::to_string(::getpid()) + ".0.tmp");
  // A user's own file that looks like a work file of a save without its mark.
  const fs::path users = real / ("notes." + dead + ".7.tmp");
  WriteAll(stale, std::string(100000, 'x'));
  WriteAll(live, "a save of a process that runs");
  WriteAll(users, "the user's notes");

  EXPECT_EQ(save(link.string()), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real / "r.tvb");
  EXPECT_EQ(ReadAll(real / "r.tvb"), saved);
  EXPECT_FALSE(fs::exists(stale)) << "left by a save whose process is gone";
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(ReadAll(users), "the user's notes");

  // Only a regular file is replaced: a pipe at the name is refused and stays
  // a pipe, and the save does not wait for a reader.
  const fs::path pipe = m_Root / "pipe.tvb";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(save(pipe.string()), 79);
  EXPECT_EQ(m_Program->Send(gallery, "Export " + pipe.string()).status, 79);
  EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe was replaced by a file";

  for (const std::string name : {"a\nb.tvb", "a\rb.tvb", "tab\t.tvb", "bell\a.tvb", "del\x7f.tvb"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(save((m_Root / name).string()), 17);
    EXPECT_EQ(m_Program->Send(gallery, "Export " + (m_Root / (name + ".txt")).string()).status, 17);
    EXPECT_FALSE(fs::exists(m_Root / name));
    EXPECT_FALSE(fs::exists(m_Root / (name + ".txt")));
  }

  const fs::path ownFiles = m_Root / "home/Documents/My Trevanor Files";
  ASSERT_FALSE(fs::exists(fs::current_path() / "relative.tvb"));
  EXPECT_EQ(save("relative.tvb"), 0);
  EXPECT_EQ(ReadAll(ownFiles / "relative.tvb"), saved);
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative.tvb")) << "not in the folder the program was started from";
  // A relative name stays inside that folder.
  EXPECT_EQ(save("../../escaped.tvb"), 17);
  EXPECT_FALSE(fs::exists(m_Root / "home/escaped.tvb"));
}

// The next start clears the document and history folders of what saves
// killed half-way left there, and nothing else.
TEST_F(ProgramFiles, AStartClearsWhatKilledSavesLeftInItsFolders) {
  const std::string dead = std::to_string(EndedProcess());
  const std::string running = std::to_string(::getpid());
  const fs::path folders[] = {m_Root / "home/Documents/My Trevanor Files",
                              m_Root / "home/Documents/My Trevanor History"};
  for (const fs::path& folder : folders) {
    fs::create_directories(folder);
    WriteAll(folder / ("20261214_000001.tvb.travo-save." + dead + ".3.tmp"), std::string(100000, 'x'));
    WriteAll(folder / ("kept.tvb.travo-save." + running + ".0.tmp"), "a save of a process that runs");
    WriteAll(folder / ("notes." + dead + ".tmp"), "not a name of ours");
    WriteAll(folder / ("notes." + dead + ".7.tmp"), "not a name of ours either");
  }
  Start();
  ASSERT_TRUE(m_Program && m_Program->Started());
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(fs::exists(folder / ("20261214_000001.tvb.travo-save." + dead + ".3.tmp")));
    EXPECT_TRUE(fs::exists(folder / ("kept.tvb.travo-save." + running + ".0.tmp")));
    EXPECT_TRUE(fs::exists(folder / ("notes." + dead + ".tmp")));
    EXPECT_TRUE(fs::exists(folder / ("notes." + dead + ".7.tmp")));
  }
}

// The gallery's "Remove All" on the history folder: No keeps everything; Yes
// deletes every file of the folder, whatever its name, and leaves the
// folders in it.
TEST_F(ProgramFiles, RemoveAllDeletesEveryFileOfTheHistoryFolderOnlyAfterYes) {
  const fs::path history = m_Root / "home/Documents/My Trevanor History";
  fs::create_directories(history / "kept folder");
  const char* const files[] = {"20261214_000001.tvb", "notes.txt", "README"};
  for (const char* name : files) WriteAll(history / name, "x");
  WriteAll(history / "kept folder" / "inside.tvb", "x");
  Start();
  ASSERT_TRUE(m_Program && m_Program->Started());
  const std::string asked = "Do you really want to delete all history files ?";
  const std::string removeAll = "PostCommand " + std::to_string(travo::cmd::kHistoryRemoveAll);

  ASSERT_EQ(m_Program->Send("TestProbe", "AnswerMessageBox No").status, 0);
  ASSERT_EQ(m_Program->Send("TestProbe", removeAll).status, 0);
  ASSERT_TRUE(
      Eventually([&] { return travo::e2e::Occurrences(m_Program->Output(), asked) == 1; }, std::chrono::seconds(10)))
      << m_Program->Output();
  ExpectAnswering();
  for (const char* name : files) EXPECT_TRUE(fs::exists(history / name)) << name;

  ASSERT_EQ(m_Program->Send("TestProbe", "AnswerMessageBox Yes").status, 0);
  ASSERT_EQ(m_Program->Send("TestProbe", removeAll).status, 0);
  EXPECT_TRUE(Eventually(
      [&] {
        for (const char* name : files)
          if (fs::exists(history / name)) return false;
        return true;
      },
      std::chrono::seconds(10)))
      << m_Program->Output();
  EXPECT_TRUE(fs::exists(history / "kept folder" / "inside.tvb"));
}

}  // namespace

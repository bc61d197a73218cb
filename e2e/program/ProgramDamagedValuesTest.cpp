// Damaged files whose values the program used to show as values: a bit
// flipped in the count of a result's property list (a PER contrast result
// shown as a PMD result, its date dropped), a PMD result whose wavelength
// column a hole zeroed (averages of 0.000 ps), a SOP text with a line of one
// number more (its numbers shown in other columns). Opened over the local
// socket, each answers 69 and tells its damage, and what the windows show
// is the file's or "n/a".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Format.h"
#include "LocalProgram.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

namespace fs = std::filesystem;
using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
using travo::e2e::ShownView;

constexpr int kRows = 120;

std::string ReadAll(const fs::path& path) { return RunningProgram::ReadFile(path); }

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void SetWord(std::string& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

size_t Find(const std::string& bytes, uint32_t tag) {
  const std::string want = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                            static_cast<char>(tag)};
  return bytes.find(want);
}

// The value of a line of the summary box ("<title>\t: <value>"); npos text
// when the box has no such line.
std::string SummaryValue(const std::string& summary, const std::string& title) {
  const std::string line = title + "\t: ";
  const size_t at = summary.find(line);
  if (at == std::string::npos) return "(none)";
  const size_t end = summary.find_first_of("\r\n", at);
  return summary.substr(at + line.size(), end == std::string::npos ? std::string::npos : end - at - line.size());
}

class ProgramDamagedValues : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    m_Root = fs::path(tmp ? tmp : "/tmp") / "damaged-values";
    fs::remove_all(m_Root);
    fs::create_directories(m_Root);
    SettingsFile settings;
    // Opening a file brings no post-processing question.
    settings.Int("Options", "ModeShowPostProcessAutomatically", 0);
    m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, m_Root, settings);
    ASSERT_TRUE(m_Program->Started()) << m_Program->Output();
  }
  void TearDown() override {
    m_Program.reset();
    fs::remove_all(m_Root);
  }

  std::string Saved(CMeasurementGeneric& record, const std::string& name) {
    EXPECT_EQ(record.SaveBinaryFile((m_Root / name).string()), 0);
    return ReadAll(m_Root / name);
  }

  // Opens the file over the socket; the answer and what it said.
  int Open(const fs::path& path, std::string& said) { return travo::e2e::OpenLocal(m_Root, path, said, 20000); }

  // The one gallery shown.
  ShownView Shown() {
    const std::vector<ShownView> galleries = travo::e2e::Galleries(*m_Program);
    EXPECT_EQ(galleries.size(), 1u) << m_Program->Send("TestProbe", "Views").reply;
    return galleries.empty() ? ShownView{} : galleries.front();
  }

  // The file's window and its document gone, before the next file opens.
  void CloseAll() { EXPECT_TRUE(travo::e2e::CloseGalleries(*m_Program)); }

  fs::path m_Root;
  std::unique_ptr<RunningProgram> m_Program;
};

TEST_F(ProgramDamagedValues, EachOpenAnswers69AndShowsTheFilesValuesOrNotAvailable) {
  // A PER contrast result with its date, and a bit flipped in its
  // property list's count (7 -> 15 in a run's file).
  CMeasurementPMD contrast;
  contrast.SetMeasurementType(CMeasurementPMD::kTypeFull);
  contrast.SetRowCount(kRows);
  for (int r = 0; r < kRows; ++r)
    for (int k = 0; k < 16; ++k) contrast.SetRowFloat(r, k, k == 0 ? 1520.0f + 0.1f * r : k == 4 ? 100.0f : 0.0f);
  contrast.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
  contrast.EvaluateAllResults();
  contrast.GetProperties().SetString("Date", "2026/12/16 10:00:00");
  std::string bytes = Saved(contrast, "contrast.tvb");
  const size_t count = Find(bytes, 0x19730024) + 8;
  SetWord(bytes, count, Word(bytes, count) | 8);
  WriteAll(m_Root / "contrast-count.tvb", bytes);
  {
    std::string said;
    EXPECT_EQ(Open(m_Root / "contrast-count.tvb", said), 69);
    EXPECT_NE(said.find("its list of properties at byte"), std::string::npos) << said;
    const ShownView view = Shown();
    const std::string summary = m_Program->Send("TestProbe", "Comment").reply;
    // Still a contrast result: its mean contrast, no delay made up of the
    // zeros of a column it does not have.
    EXPECT_EQ(SummaryValue(summary, CMeasurementPMD::kContrastTitle), "100.000 (20.00 dB)") << summary;
    EXPECT_EQ(SummaryValue(summary, "Average DGD (PMD)"), "(none)") << summary;
    EXPECT_EQ(SummaryValue(summary, "Damaged file"), "shown as far as it could be read") << summary;
    const Answer record = m_Program->Send(view.target, "MeasurementGet -1");
    ASSERT_EQ(record.status, 0);
    CMeasurementPMD shown;
    ASSERT_TRUE(travo::e2e::ReadRecord(shown, CMeasurementPMD::kTypeFull, record.reply));
    EXPECT_EQ(shown.GetProperties().GetStringEx("Date"), "2026/12/16 10:00:00");
    CloseAll();
  }

  // A PMD result whose wavelength column a hole zeroed, its DGD whole.
  CMeasurementPMD pmd;
  pmd.SetMeasurementType(CMeasurementPMD::kTypeFull);
  pmd.SetRowCount(kRows);
  for (int r = 0; r < kRows; ++r)
    for (int k = 0; k < 16; ++k) pmd.SetRowFloat(r, k, k == 0 ? 1520.0f + 0.1f * r : 0.01f * (k + r) + 1.0f);
  bytes = Saved(pmd, "pmd.tvb");
  const size_t cells = Find(bytes, 0x19730022) + 12;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(cells),
            bytes.begin() + static_cast<std::ptrdiff_t>(cells + 4 * kRows), '\0');
  WriteAll(m_Root / "pmd-zeroed.tvb", bytes);
  {
    std::string said;
    EXPECT_EQ(Open(m_Root / "pmd-zeroed.tvb", said), 69);
    EXPECT_NE(said.find(travo::StrFormat("the wavelengths of its %d rows never rise", kRows)), std::string::npos)
        << said;
    const ShownView view = Shown();
    const std::string summary = m_Program->Send("TestProbe", "Comment").reply;
    for (const char* title : {"Average DGD (PMD)", "Average PDL", "Average Power"})
      EXPECT_EQ(SummaryValue(summary, title), "n/a") << title << "\n" << summary;
    CloseAll();
  }

  // A SOP text whose fourth line holds one number more.
  CMeasurementSOP sop;
  sop.SetRowCount(6);
  for (int r = 0; r < 6; ++r) sop.GetStokesRows()[r] = CStokesVector(1.036f + r, 0.5f, 0.25f, -0.125f);
  sop.SetWavelengthScale(1547.0, 0.5);
  {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ASSERT_EQ(sop.StoreText(ar), 0);
    ar.Close();
    const std::vector<uint8_t> text = file.GetBytes();
    std::string lines(text.begin(), text.end());
    size_t fourth = 0;
    for (int line = 0; line < 4; ++line) fourth = lines.find('\n', fourth) + 1;
    lines.insert(fourth - 1, " 1.036");
    WriteAll(m_Root / "sop-long-line.asc", lines);
  }
  {
    std::string said;
    EXPECT_EQ(Open(m_Root / "sop-long-line.asc", said), 69);
    EXPECT_NE(said.find("line 4 does not hold the 7 numbers of its first line: its values are unknown"),
              std::string::npos)
        << said;
    const ShownView view = Shown();
    const Answer record = m_Program->Send(view.target, "MeasurementGet -1");
    ASSERT_EQ(record.status, 0);
    CMeasurementSOP shown;
    ASSERT_TRUE(travo::e2e::ReadRecord(shown, 1, record.reply));
    ASSERT_EQ(shown.GetRowCount(), 6);
    for (int r = 0; r < 6; ++r) {
      const CStokesVector v = shown.GetStokes(r);
      if (r == 3) {
        EXPECT_TRUE(std::isnan(v.S0) && std::isnan(v.S1) && std::isnan(v.S2) && std::isnan(v.S3));
      } else {
        EXPECT_NEAR(v.S0, 1.036f + r, 1e-5f) << r;
        EXPECT_EQ(v.S1, 0.5f) << r;
      }
    }
    CloseAll();
  }
}

}  // namespace

// Stored documents reopened by the shipped program: files of the kinds
// Travo writes (a PMD/PDL/Loss result with the raw SOP record it was
// evaluated from, one without, a SOP sweep) listed in the gallery of a
// user's saved settings, which the program opens at start-up as File > Open
// does. What each gallery device's plots (the tabs of its windows) show is
// read back over the command server: the tab's label, the record behind it
// and that record's values against the file's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace {

using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;

struct PlotEntry {
  std::string name;
  std::string identity;
  std::string className;
};

std::vector<PlotEntry> ParsePlotInfo(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream stream(text);
  std::string field;
  while (std::getline(stream, field, ';')) fields.push_back(field);
  std::vector<PlotEntry> plots;
  for (size_t i = 0; i + 6 <= fields.size(); i += 6) plots.push_back({fields[i], fields[i + 4], fields[i + 5]});
  return plots;
}

// A record from MeasurementGet's bytes; false when they hold none.
bool ReadRecord(CMeasurementGeneric& record, int type, const std::string& bytes) {
  record.SetMeasurementType(type);
  try {
    SerializeFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record);
    return true;
  } catch (...) {
    return false;
  }
}

// A raw sweep: 48 states turning round the sphere, wavelengths rising.
std::unique_ptr<CMeasurementSOP> RawSweep(int rows) {
  auto sop = std::make_unique<CMeasurementSOP>();
  sop->SetRowCount(rows);
  sop->SetWavelengthScale(1540.0, 0.5);
  CStokesVector* stokes = sop->GetStokesRows();
  for (int i = 0; i < rows; ++i) {
    const double a = 0.3 * i;
    stokes[i] = CStokesVector(2.0f, static_cast<float>(2 * std::cos(a) * 0.6), static_cast<float>(2 * std::sin(a) * 0.6),
                              1.6f);
  }
  return sop;
}

// A full PMD result of 12 rows (DGD 1 + row / 10 ps), with or without the
// raw record it came from.
std::unique_ptr<CMeasurementPMD> Result(bool withRaw) {
  auto pmd = std::make_unique<CMeasurementPMD>();
  pmd->SetMeasurementType(CMeasurementPMD::kTypeFull);
  pmd->SetRowCount(12);
  for (int r = 0; r < 12; ++r) {
    pmd->SetRowFloat(r, 0, 1540.0f + static_cast<float>(r));
    pmd->SetRowFloat(r, 1, 1.0f + static_cast<float>(r) / 10);
    pmd->SetRowFloat(r, 3, 0.3f);
    pmd->SetRowFloat(r, 4, 0.5f);
  }
  if (withRaw) {
    std::unique_ptr<CMeasurementSOP> raw = RawSweep(48);
    raw->SetTitle("SOPRawData");
    pmd->AddSubData(std::move(raw));
  }
  return pmd;
}

class ProgramStoredDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    m_root = fs::path(tmp ? tmp : "/tmp") / "stored";
    fs::create_directories(m_root);
  }

  std::string Write(const std::string& name, const CMeasurementGeneric& record, bool sop) {
    CStoredDoc document;
    EXPECT_EQ(sop ? document.AddToFirstSeries(record) : document.AddToSecondSeries(record), 0);
    const std::string path = (m_root / name).string();
    EXPECT_TRUE(document.OnSaveDocument(path)) << path;
    return path;
  }

  // The program started with `paths` in its gallery list.
  void Start(const std::vector<std::string>& paths) {
    SettingsFile settings;
    settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
    // Opening a file shows no post-processing box, which would wait for
    // nobody.
    settings.Int("Options", "ModeShowPostProcessAutomatically", 0);
    settings.Int("Gallery", "nGallery", static_cast<int>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) settings.Text("Gallery", "Gallery" + std::to_string(i), paths[i]);
    m_program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, m_root / "program", settings);
    ASSERT_TRUE(m_program->Started()) << m_program->Output();
  }

  // The gallery device of the i-th listed file.
  std::string Gallery(int i) const {
    char name[32];
    std::snprintf(name, sizeof name, "Gallery%05d", i);
    return name;
  }

  fs::path m_root;
  std::unique_ptr<RunningProgram> m_program;
};

TEST_F(ProgramStoredDocuments, EveryTabOfAReopenedFileShowsWhatItsLabelSays) {
  const std::unique_ptr<CMeasurementPMD> withRaw = Result(true), withoutRaw = Result(false);
  const std::unique_ptr<CMeasurementSOP> sweep = RawSweep(30);
  const std::vector<std::string> paths = {Write("result.tvb", *withRaw, false), Write("bare.tvb", *withoutRaw, false),
                                          Write("sweep.tvb", *sweep, true)};
  Start(paths);
  ASSERT_FALSE(HasFatalFailure());
  // The gallery is restored once the start-up has run through.
  ASSERT_TRUE(travo::e2e::Eventually([&] { return !m_program->Get(Gallery(2), "PlotInfo").empty(); },
                                     std::chrono::seconds(30)))
      << m_program->Output();

  const struct {
    const char* name;
    int kind;  // 3 a result, 1 a SOP sweep
    bool rawTab;
  } cases[] = {
      {"result with its raw record", 3, true},
      {"result alone", 3, false},
      {"SOP sweep", 1, false},
  };
  for (int i = 0; i < 3; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string target = Gallery(i);
    const std::vector<PlotEntry> plots = ParsePlotInfo(m_program->Get(target, "PlotInfo"));
    ASSERT_FALSE(plots.empty()) << m_program->Get(target, "PlotInfo") << m_program->Output();
    std::string resultIdentity;
    bool dgd = false, rawTab = false;
    for (size_t plot = 0; plot < plots.size(); ++plot) {
      const PlotEntry& p = plots[plot];
      SCOPED_TRACE(p.name);
      const bool sphere = p.name == "Poincare";
      const auto answer = m_program->Send(target, "MeasurementGet " + std::to_string(plot));
      ASSERT_EQ(answer.status, 0);
      if (c.kind == 1) {
        // Every tab of a sweep shows the sweep.
        EXPECT_EQ(p.className, "CMeasurementSOP");
        CMeasurementSOP shown;
        ASSERT_TRUE(ReadRecord(shown, 1, answer.reply));
        EXPECT_EQ(shown.GetRowCount(), sweep->GetRowCount());
        continue;
      }
      if (sphere) {
        // The result's sphere tab: the raw record, with its own values.
        rawTab = true;
        EXPECT_EQ(p.className, "CMeasurementSOP");
        CMeasurementSOP shown;
        ASSERT_TRUE(ReadRecord(shown, 1, answer.reply));
        ASSERT_EQ(shown.GetRowCount(), 48);
        EXPECT_NEAR(shown.GetStokes(5).GetDOP(), 1.0, 1e-4);
        EXPECT_NEAR(shown.GetStokes(5).S0, 2.0, 1e-6);
        continue;
      }
      // Every other tab shows the result itself.
      EXPECT_EQ(p.className, "CMeasurementPMD");
      if (resultIdentity.empty()) resultIdentity = p.identity;
      EXPECT_EQ(p.identity, resultIdentity);
      CMeasurementPMD shown;
      ASSERT_TRUE(ReadRecord(shown, CMeasurementPMD::kTypeFull, answer.reply));
      ASSERT_EQ(shown.GetRowCount(), 12);
      EXPECT_FLOAT_EQ(shown.GetRowFloat(11, 1), 2.1f);
      dgd = dgd || p.name == "DGD";
    }
    if (c.kind == 3) EXPECT_TRUE(dgd);
    EXPECT_EQ(rawTab, c.rawTab);
  }
  // The files stay as they were: opening writes nothing.
  for (const std::string& path : paths) {
    CStoredDoc reread;
    EXPECT_TRUE(reread.OnOpenDocument(path)) << path;
  }
}

}  // namespace

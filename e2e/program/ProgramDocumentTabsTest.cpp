// Several documents open in the shipped program, as a user compares files:
// a click on a tab of one document's window changes that window only. Each
// file's gallery entry shares its view kinds with every other one, and the
// tab click closed every other document window of the kind it opened, and
// with its last window each of those documents.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LocalProgram.h"
#include "MeasurementSOP.h"
#include "ProbedProgramTest.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"
#include "StoredDoc.h"

namespace {

using travo::e2e::Eventually;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
using travo::e2e::ShownView;
namespace fs = std::filesystem;

constexpr const char* kSaveQuestion = "Save changes to";

class ProgramDocumentTabs : public travo::e2e::ProbedProgramTest {
 protected:
  // A SOP document of `rows` states along a circle of the sphere: it opens
  // on its sphere, with the Stokes charts as its other tabs.
  static fs::path SopFile(const fs::path& folder, const std::string& name, int rows) {
    CMeasurementSOP record;
    record.SetRowCount(rows);
    CStokesVector* states = record.GetStokesRows();
    for (int row = 0; row < rows; ++row) {
      const float angle = 6.2831853f * static_cast<float>(row) / static_cast<float>(rows);
      states[row] = CStokesVector(1.0f, std::cos(angle), std::sin(angle), 0.0f);
    }
    CStoredDoc document;
    EXPECT_EQ(document.Add(record), 0);
    const fs::path path = folder / name;
    EXPECT_TRUE(document.OnSaveDocument(path.string())) << path;
    return path;
  }

  std::vector<ShownView> Galleries() const {
    std::vector<ShownView> shown;
    for (const ShownView& view : travo::e2e::Views(*m_Program))
      if (view.target.rfind("Gallery", 0) == 0) shown.push_back(view);
    return shown;
  }

  // Once the window in front shows `label` in the kind of view `kind`.
  bool AwaitFront(const std::string& label, const std::string& kind) const {
    return Eventually(
        [&] {
          for (const ShownView& view : Galleries())
            if (view.active) return view.CurrentLabel() == label && view.kind == kind;
          return false;
        },
        std::chrono::seconds(20));
  }

  int Asked(const std::string& text) const {
    const std::string output = RunningProgram::ReadFile(m_Program->Root() / "output.txt");
    int count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  }
};

// Four files opened one after the other; on each one's window the user
// looks at a chart tab, which opens the chart beside the sphere, and goes
// back to the sphere, and on the first one's chart sets the axes, a change
// the document keeps. All four stay open with both their windows, the
// changed one too, and nothing asked about saving.
TEST_F(ProgramDocumentTabs, ATabClickChangesOnlyItsOwnWindow) {
  const fs::path root = travo::e2e::FreshFolder("document-tabs");
  fs::create_directories(root);
  std::vector<fs::path> files;
  for (const char* name : {"first.tvb", "second.tvb", "third.tvb", "fourth.tvb"})
    files.push_back(SopFile(root, name, 90));
  ASSERT_FALSE(HasFailure());

  SettingsFile settings;
  // Opening a file brings no post-processing box, which would wait for
  // nobody.
  settings.Int("Options", "ModeShowPostProcessAutomatically", 0);
  m_Program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root / "program", settings,
                                               std::vector<std::string>{files[0].string()});
  ASSERT_TRUE(m_Program->Started()) << m_Program->Output();

  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].filename().string());
    std::string told;
    if (i > 0) {
      ASSERT_EQ(travo::e2e::OpenLocal(m_Program->Root(), files[i], told), 0) << told << m_Program->Output();
    }
    ASSERT_TRUE(AwaitFront("Poincare", "sphere")) << Probe("Views");
    // The new window in front: a chart tab, then the sphere again.
    ASSERT_EQ(m_Program->Send("TestProbe", "ClickTab Stokes (norm)", 5000).status, 0) << Probe("Views");
    ASSERT_TRUE(AwaitFront("Stokes (norm)", "chart")) << Probe("Views");
    if (i == 0) {
      ASSERT_EQ(m_Program->Send("TestProbe", "AxisDialog 0;80;-1.5;1.5,OK", 5000).status, 0);
    }
    ASSERT_EQ(m_Program->Send("TestProbe", "ClickTab Poincare", 5000).status, 0) << Probe("Views");
    ASSERT_TRUE(AwaitFront("Poincare", "sphere")) << Probe("Views");
    // The chart opened beside the sphere, which stayed, and the sphere's tab
    // brought the sphere forward: each document opened so far keeps its
    // sphere and its chart, under one gallery entry of its own.
    std::map<std::string, std::multiset<std::string>> kindsByEntry;
    std::set<std::string> shown;
    const bool settled = Eventually(
        [&] {
          kindsByEntry.clear();
          shown.clear();
          for (const ShownView& view : Galleries()) {
            kindsByEntry[view.target].insert(view.kind);
            shown.insert(view.identity);
          }
          for (const auto& [entry, kinds] : kindsByEntry)
            if (kinds != std::multiset<std::string>{"chart", "sphere"}) return false;
          return kindsByEntry.size() == shown.size();
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(settled) << "a sphere and a chart for each document\n" << Probe("Views");
    EXPECT_EQ(shown.size(), i + 1) << "every document keeps its windows\n" << Probe("Views");
    EXPECT_EQ(kindsByEntry.size(), i + 1) << "one gallery entry for each document\n" << Probe("Views");
  }
  EXPECT_EQ(Asked(kSaveQuestion), 0) << "a tab click asked to save a document\n" << m_Program->Output();
}

}  // namespace

// The "Init Tools" sheets made from page classes by name, and the four rows
// the import commands add to the program's command table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "GlobalProtocol.h"
#include "ImportCommands.h"
#include "MainFrame.h"
#include "Object.h"
#include "PromptHost.h"
#include "QtTestApplication.h"
#include "SeriesTools.h"
#include "ShellApp.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "sheets/PropertySheet.h"

namespace {

TRAVO_QT_TEST_APPLICATION("shell_import_tests", false);

}  // namespace

// Stand-ins under the class names the sheets make their pages by.
class CVelkDriverPropertiesDialogPage6 : public CPropertyPage, public CObject {
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage6)

 public:
  CVelkDriverPropertiesDialogPage6() : CPropertyPage(109, QStringLiteral("DSP Init")) {}
};
IMPLEMENT_DYNCREATE(CVelkDriverPropertiesDialogPage6, CObject)

class CInitBrisel : public CPropertyPage, public CObject {
  DECLARE_DYNCREATE(CInitBrisel)

 public:
  CInitBrisel() : CPropertyPage(261, QStringLiteral("Init Brisel")) {}
};
IMPLEMENT_DYNCREATE(CInitBrisel, CObject)

class CDialogDSPInitTerminal : public CPropertyPage, public CObject {
  DECLARE_DYNCREATE(CDialogDSPInitTerminal)

 public:
  CDialogDSPInitTerminal() : CPropertyPage(386, QStringLiteral("DSP Init Terminal")) {}
};
IMPLEMENT_DYNCREATE(CDialogDSPInitTerminal, CObject)

namespace {

class ImportCommandsTest : public ::testing::Test {
 protected:
  ImportCommandsTest() : app(std::make_unique<CTrevanorApp>()) {
    app->InstallServices();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
  }
  ~ImportCommandsTest() override {
    shell.reset();
    app.reset();
    g_GlobalProtocol.Close();
  }

  // A runner that notes what the sheet holds and the state around it.
  travo::SheetRunner Recorder(int result = 1) {
    return [this, result](CPropertySheet& sheet) {
      title = sheet.windowTitle().toStdString();
      captions.clear();
      for (int i = 0; i < sheet.GetPageCount(); ++i) captions.push_back(sheet.GetPage(i)->Caption().toStdString());
      boxCount = app->GetMessageBoxCount();
      serviceFlag = app->m_bServiceDialogOpen.load();
      ++runs;
      return result;
    };
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& r : prompts.Requests())
      if (r.kind == travo::PromptKind::MessageBox) texts.push_back(r.text);
    return texts;
  }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app;
  std::unique_ptr<travo::ShellApp> shell;
  std::string title;
  std::vector<std::string> captions;
  int boxCount = -1;
  int serviceFlag = -1;
  int runs = 0;
};

struct SheetCase {
  const char* name;
  std::vector<std::string> classes;
  int result;                         // of RunInitTools
  std::vector<std::string> captions;  // of the sheet that ran (none: no sheet)
  const char* missing;                // named in the message; empty: no message
};

void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class InitToolsSheetTest : public ImportCommandsTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(InitToolsSheetTest, PagesComeByClassNameAndMissingOnesAreNamed) {
  const SheetCase& c = GetParam();
  EXPECT_EQ(travo::RunInitTools(c.classes, nullptr, Recorder(1)), c.result);
  EXPECT_EQ(runs, c.captions.empty() ? 0 : 1);
  if (runs) {
    EXPECT_EQ(title, "Init Tools");
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(boxCount, 1);
  }
  const auto boxes = Boxes();
  if (*c.missing) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string("Init Tools: these service pages are not available: ") + c.missing);
  } else {
    EXPECT_TRUE(boxes.empty());
  }
  EXPECT_EQ(app->GetMessageBoxCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, InitToolsSheetTest,
    ::testing::Values(SheetCase{"initTools", travo::InitToolsPages(), 1, {"DSP Init", "Init Brisel"}, ""},
                      SheetCase{"newInitTools", travo::NewInitToolsPages(), 1, {"DSP Init Terminal"}, ""},
                      SheetCase{"oneMissing", {"CNoSuchPage", "CInitBrisel"}, 1, {"Init Brisel"}, "CNoSuchPage"},
                      // A registered class that is no page is not one.
                      SheetCase{
                          "noPageAtAll", {"CMeasurementSOP", "CNoSuchPage"}, 0, {}, "CMeasurementSOP, CNoSuchPage"}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

TEST_F(ImportCommandsTest, TheRowsRunTheirCommands) {
  travo::test::TempDir temp;
  app->m_Folders.DocPath() = temp.Path().string() + "/";
  std::vector<std::string> chooserAt;
  travo::ImportCommandHooks hooks;
  hooks.chooseFolder = [&chooserAt](std::string& folder, const std::string&) {
    chooserAt.push_back(folder);
    return false;
  };
  hooks.runSheet = Recorder(2);
  travo::InstallImportCommands(*shell, hooks);
  travo::CommandTable& commands = shell->Commands();

  EXPECT_TRUE(commands.Execute(travo::cmd::kImportSeries));
  EXPECT_EQ(chooserAt, (std::vector<std::string>{temp.Path().string() + "/"}));

  // Only the terminal's sheet holds back the scan on device arrivals.
  ASSERT_TRUE(commands.Execute(travo::cmd::kInitTools));
  EXPECT_EQ(captions, (std::vector<std::string>{"DSP Init", "Init Brisel"}));
  EXPECT_EQ(serviceFlag, 0);
  ASSERT_TRUE(commands.Execute(travo::cmd::kNewInitTools));
  EXPECT_EQ(captions, (std::vector<std::string>{"DSP Init Terminal"}));
  EXPECT_EQ(serviceFlag, 1);
  EXPECT_EQ(app->m_bServiceDialogOpen.load(), 0);

  // The recalculation starts with its file dialog.
  prompts.PushFileCancel();
  ASSERT_TRUE(commands.Execute(travo::cmd::kRecalculateTvbFiles));
  const auto requests = prompts.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().kind, travo::PromptKind::FileDialog);
  EXPECT_EQ(app->GetMessageBoxCount(), 0);
}

TEST_F(ImportCommandsTest, TheMenusOfTheStartedFrameReachTheRows) {
  travo::test::TempDir temp;
  int chooserRuns = 0;
  travo::ImportCommandHooks hooks;
  hooks.chooseFolder = [&chooserRuns](std::string&, const std::string&) {
    ++chooserRuns;
    return false;
  };
  hooks.runSheet = Recorder(2);
  travo::InstallImportCommands(*shell, hooks);
  shell->SetScreenWidthForTesting(1280);
  ASSERT_TRUE(shell->InitInstance({"travo"}));
  CMainFrame* frame = shell->GetMainFrame();
  ASSERT_NE(frame, nullptr);
  for (unsigned id :
       {travo::cmd::kImportSeries, travo::cmd::kRecalculateTvbFiles, travo::cmd::kInitTools, travo::cmd::kNewInitTools})
    EXPECT_TRUE(shell->Commands().Query(id).enabled) << id;
  frame->CommandAction(travo::cmd::kImportSeries)->trigger();
  EXPECT_EQ(chooserRuns, 1);
  frame->CommandAction(travo::cmd::kInitTools)->trigger();
  EXPECT_EQ(runs, 1);
  frame->close();
}

}  // namespace

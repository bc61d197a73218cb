// The report roads of the running program: the Report Generator row runs the
// batch for the active view's device, and a record's HTML/RTF export reaches
// the report generator through the device that shows the record.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <filesystem>
#include <memory>
#include <string>

#include "DeviceGeneric.h"
#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "documents/ReportCommands.h"
#include "documents/ShellDocuments.h"
#include "services/AppDocuments.h"

namespace {

class ReportDevice : public CDeviceGeneric {
 public:
  ReportDevice() { AddPlot("Stokes", 2, 3, 3, 0, nullptr); }
  CMeasurementGeneric* GetCurrentMeasurement(int) override { return &record; }
  int SaveSettings() override { return 0; }
  int LoadSettings() override { return 0; }
  CMeasurementSOP record;
};

class ReportCommandsTest : public ::testing::Test {
 protected:
  ReportCommandsTest() {
    std::filesystem::create_directories(folder.Path() / "ReportTemplates");
    app->InstallServices();
    area.resize(800, 600);
    area.show();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    documents = std::make_unique<travo::ShellDocuments>(*shell, [this] { return &area; });
    shell->Hooks().createDocTemplates();
    travo::ReportBatchHost host;
    host.runWizard = [this](CWizardReport& wizard) {
      wizardDevice = wizard.m_pCurrentDocument;
      return 2;
    };
    travo::InstallReportCommands(*shell, *documents, host);
  }
  ~ReportCommandsTest() override {
    documents.reset();
    shell.reset();
    app.reset();
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& request : prompts.Requests())
      if (request.kind == travo::PromptKind::MessageBox) texts.push_back(request.text);
    return texts;
  }

  travo::test::TempDir folder;
  travo::test::ScopedEnv home{"TRAVO_HOME", folder.Path().string()};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app = std::make_unique<CTrevanorApp>();
  QMdiArea area;
  std::unique_ptr<travo::ShellApp> shell;
  std::unique_ptr<travo::ShellDocuments> documents;
  CDeviceGeneric* wizardDevice = nullptr;
};

TEST_F(ReportCommandsTest, ReportGeneratorWithoutTemplatesSaysSo) {
  ASSERT_TRUE(shell->Commands().Has(travo::kCmdReportGenerator));
  EXPECT_EQ(shell->Commands().GetText(travo::kCmdReportGenerator), "&Report Generator\tF9");
  EXPECT_TRUE(shell->Commands().Execute(travo::kCmdReportGenerator));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No suitable templates found for this document type."});
  EXPECT_EQ(app->GetTickLock(), 0);
}

TEST_F(ReportCommandsTest, ReportGeneratorReportsTheActiveViewsDevice) {
  // A template without DocClasses suits every device.
  travo::test::WriteText(folder.File("ReportTemplates/any.xml"),
                         "<ReportTemplate><Info><Value Name='LongName' Type='string'>Any</Value></Info>"
                         "</ReportTemplate>");
  auto* device = new ReportDevice;
  app->AddDevice(device);
  device->OpenPlot(0, 0);
  EXPECT_TRUE(shell->Commands().Execute(travo::kCmdReportGenerator));
  EXPECT_EQ(wizardDevice, device);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(app->GetTickLock(), 0);
}

TEST_F(ReportCommandsTest, RecordExportWritesTheDevicesHtmlReport) {
  travo::test::WriteText(folder.File("ReportTemplates/TemplateDevice.htm"), "<p>#Operator#</p>");
  // The written report is opened with the desktop's program: none here.
  travo::test::ScopedEnv path("PATH", folder.Path().string());
  auto* device = new ReportDevice;
  device->record.GetProperties().SetString("Operator", "Ann");
  app->AddDevice(device);
  const std::string target = folder.File("report.htm");
  EXPECT_EQ(travo::AppDocuments().ExportRecordToFile(target, device->record), 0);
  EXPECT_EQ(travo::test::ReadText(target), "<p>Ann</p>");
  // A record no device shows has no report.
  CMeasurementSOP loose;
  EXPECT_EQ(travo::AppDocuments().ExportRecordToFile(folder.File("loose.htm"), loose), 17);
  EXPECT_FALSE(std::filesystem::exists(folder.File("loose.htm")));
}

}  // namespace

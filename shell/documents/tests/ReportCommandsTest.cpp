// The report roads of the running program: the Report Generator row runs the
// batch for the active view's device, and a record's HTML/RTF export reaches
// the report generator through the device that shows the record.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QMdiArea>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "DeviceGeneric.h"
#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "PropertyList.h"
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
      if (whileWizardOpen) whileWizardOpen();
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
  // What goes on while the wizard is open.
  std::function<void()> whileWizardOpen;
};

TEST_F(ReportCommandsTest, ReportGeneratorWithoutTemplatesSaysSo) {
  ASSERT_TRUE(shell->Commands().Has(travo::cmd::kReportGenerator));
  EXPECT_EQ(shell->Commands().GetText(travo::cmd::kReportGenerator), "&Report Generator\tF9");
  EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kReportGenerator));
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
  EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kReportGenerator));
  EXPECT_EQ(wizardDevice, device);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(app->GetTickLock(), 0);
}

// An acquiring application: each periodic update of the tick is one sweep.
class AcquiringDevice : public ReportDevice {
 public:
  bool IsActive() override { return true; }
  void PeriodicUpdate() override { ++sweeps; }
  int sweeps = 0;
};

// The wizard waits for the user in a loop of its own, through which the main
// frame's timer goes on: the device tick runs meanwhile, so an acquisition
// goes on while the Report Generator is open. It stopped for as long as the
// wizard stayed open.
TEST_F(ReportCommandsTest, AnAcquisitionGoesOnWhileTheReportWizardIsOpen) {
  travo::test::WriteText(folder.File("ReportTemplates/any.xml"),
                         "<ReportTemplate><Info><Value Name='LongName' Type='string'>Any</Value></Info>"
                         "</ReportTemplate>");
  auto* device = new AcquiringDevice;
  app->AddDevice(device);
  device->OpenPlot(0, 0);
  int sweepsWhileOpen = 0;
  whileWizardOpen = [&] {
    const int before = device->sweeps;
    // The dialog's loop with the frame's timer in it, until three sweeps
    // came or the deadline passed.
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      app->OnTimerTick();
      if (device->sweeps - before >= 3) loop.quit();
    });
    timer.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    sweepsWhileOpen = device->sweeps - before;
  };
  EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kReportGenerator));
  EXPECT_EQ(wizardDevice, device);
  EXPECT_GE(sweepsWhileOpen, 3) << "no sweep while the wizard was open";
  EXPECT_EQ(app->GetTickLock(), 0);
}

// An engine whose writes give what the case says.
class ScriptedEngine : public travo::IReportEngine {
 public:
  int ListTemplates(CDeviceGeneric*, std::vector<std::string>&, std::vector<std::string>&) override { return 0; }
  int ReadTemplateInfo(const std::string&, CPropertyList&) override { return 0; }
  int GeneratePdf(const std::string&, CDeviceGeneric*, const std::string&) override { return single; }
  int GeneratePdfFromFile(const std::string&, const std::string&, const std::string&) override { return single; }
  int BeginDocument(const std::string&) override { return begin; }
  int RenderTemplate(const std::string&, CDeviceGeneric*) override { return 0; }
  int RenderStoredDocument(const std::string&, const std::string&) override { return 0; }
  int EndDocument() override { return end; }
  void DiscardDocument() override {}
  void SetPlotSeriesIndex(int) override {}
  int single = 0, begin = 0, end = 0;
};

TEST(ReportOutcome, OnePdfSaysWhereItWentOrThatItCouldNotBeWritten) {
  struct Case {
    const char* name;
    int single, begin, end;
    std::function<void(travo::IReportEngine&)> run;
    std::string expected;
  };
  const std::string written = "The report has been written to\n";
  const std::string failed = "The report could not be written to\n";
  auto current = [](travo::IReportEngine& e) { e.GeneratePdf("t.xml", nullptr, "/r/current.pdf"); };
  auto intoOne = [](travo::IReportEngine& e) {
    if (e.BeginDocument("/r/all.pdf") != 0) return;
    e.RenderTemplate("t.xml", nullptr);
    e.EndDocument();
  };
  auto perDocument = [](travo::IReportEngine& e) {
    e.GeneratePdfFromFile("t.xml", "/d/a.tvb", "/d/a.pdf");
    e.GeneratePdfFromFile("t.xml", "/d/b.tvb", "/d/b.pdf");
  };
  const Case cases[] = {
      {"current", 0, 0, 0, current, written + "/r/current.pdf"},
      {"current failed", 1, 0, 0, current, failed + "/r/current.pdf"},
      {"into one", 0, 0, 0, intoOne, written + "/r/all.pdf"},
      {"not begun", 0, 1, 0, intoOne, failed + "/r/all.pdf"},
      {"not ended", 0, 0, 1, intoOne, failed + "/r/all.pdf"},
      {"one per document", 1, 0, 0, perDocument, ""},
      {"nothing written", 0, 0, 0, [](travo::IReportEngine&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine engine;
    engine.single = c.single;
    engine.begin = c.begin;
    engine.end = c.end;
    travo::ReportOutcomeEngine outcome(engine);
    c.run(outcome);
    EXPECT_EQ(outcome.OutcomeText(), c.expected);
  }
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

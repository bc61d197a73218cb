// Report documents as a whole: the template catalogue, the report settings
// file, failures that must leave the target alone, and plots.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "FakeReportDevice.h"
#include "MeasurementPMD.h"
#include "MeasurementTable.h"
#include "Paths.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "ReportSettings.h"
#include "ReportTestSupport.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;

class ReportDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { g_ReportSettings().RemoveAll(); }
  void TearDown() override { g_ReportSettings().RemoveAll(); }

  bool Logged(const std::string& text) const {
    for (const auto& line : log.LogLines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  size_t FilesIn(const std::string& folder) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  ReportFolders folders;
  RecordingAppLog log;
  ScopedAppLog scopedLog{log};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
};

TEST_F(ReportDocumentTest, TemplatesSuitTheirDocumentClasses) {
  CMeasurementGeneric record;
  FakeReportDevice device;
  FakeReportDevice withoutRecord;
  device.record = &record;
  const struct {
    std::string classes;
    int type;
    int suits;
  } cases[] = {{"3;7", 3, 1}, {"3;7", 7, 1}, {"3;7", 5, 0}, {"3, 7", 7, 1}, {"2.6", 3, 1},
               {"2.4", 3, 0}, {"", 9, 1},    {";,", 9, 1},  {"1e30", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classes + " / " + std::to_string(c.type));
    CPropertyList info;
    info.SetString("DocClasses", c.classes);
    record.SetMeasurementType(c.type);
    EXPECT_EQ(CReportGenerator::IsTemplateSuitable(&device, info), c.suits);
    EXPECT_EQ(CReportGenerator::IsTemplateSuitable(nullptr, info), 1);
    EXPECT_EQ(CReportGenerator::IsTemplateSuitable(&withoutRecord, info),
              c.classes.find_first_of("0123456789") == std::string::npos ? 1 : 0);
  }

  // A PER contrast result is a PMD record of the full type that holds no
  // PMD: a template listing types leaves it out; one for every record
  // takes it.
  record.SetMeasurementType(3);
  record.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
  for (const char* classes : {"3", "2;3", "2;3;4"}) {
    CPropertyList info;
    info.SetString("DocClasses", classes);
    EXPECT_EQ(CReportGenerator::IsTemplateSuitable(&device, info), 0) << classes;
  }
  CPropertyList everything;
  EXPECT_EQ(CReportGenerator::IsTemplateSuitable(&device, everything), 1);
  record.GetProperties().RemoveAll();

  // An unsuitable template ends the report before anything is written.
  folders.AddTemplate("three.xml", TemplateText("<PageBreak/><t>x</t>", {{"DocClasses", "3;7"}}));
  record.SetMeasurementType(5);
  CReportGenerator generator;
  EXPECT_EQ(generator.GeneratePdf("three.xml", &device, folders.Out("r.pdf")), 1);
  EXPECT_TRUE(Logged(CReportGenerator::kErrUnsuitable));
  EXPECT_EQ(FilesIn(folders.OutFolder()), 0u);
}

TEST_F(ReportDocumentTest, CatalogueListsReadableSuitingTemplates) {
  EXPECT_EQ(CReportGenerator::GetTemplateFolder(), folders.Templates());
  folders.AddTemplate("b.xml", TemplateText("", {{"LongName", "Bee report"}}));
  folders.AddTemplate("a.xml", TemplateText(""));
  folders.AddTemplate("broken.xml", "<ReportTemplate><Info>");
  folders.AddTemplate("noinfo.xml", "<ReportTemplate/>");
  folders.AddTemplate("seven.xml", TemplateText("", {{"DocClasses", "7"}}));
  folders.AddTemplate("other.txt", TemplateText(""));
  CMeasurementGeneric record;
  record.SetMeasurementType(3);
  FakeReportDevice device;
  device.record = &record;
  std::vector<std::string> files{"stale"}, names{"stale"};
  EXPECT_EQ(CReportGenerator::ListTemplates(&device, files, names), 0);
  EXPECT_EQ(files, (std::vector<std::string>{"a.xml", "b.xml"}));
  EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "Bee report"}));
  CReportGenerator::ListTemplates(nullptr, files, names);
  EXPECT_EQ(files, (std::vector<std::string>{"a.xml", "b.xml", "seven.xml"}));
}

TEST_F(ReportDocumentTest, SettingsRoundTripThroughTheirFile) {
  RecordingAppDevices devices;
  ScopedAppDevices scopedDevices(devices);
  devices.SetCommonDataFolder(folders.OutFolder() + "/");
  g_ReportSettings().SetInt("WhichDocuments", 2);
  g_ReportSettings().SetString("TemplateFile", "a & <b>.xml");
  g_ReportSettings().SetString("UserDialogVarNames", "Operator;Batch");

  RegisterReportSettingsHook();
  EXPECT_EQ(SaveReportSettingsFile(), 0);
  const std::string file = folders.Out("ReportSettings.cfg");
  const ToolResult lint = RunTool("xmllint --noout " + Quote(file));
  EXPECT_EQ(lint.status, 0) << lint.output;

  g_ReportSettings().RemoveAll();
  EXPECT_EQ(LoadReportSettingsFile(), 0);
  EXPECT_EQ(g_ReportSettings().GetInt("WhichDocuments"), 2);
  EXPECT_EQ(g_ReportSettings().GetStringEx("TemplateFile"), "a & <b>.xml");
  EXPECT_EQ(g_ReportSettings().GetStringEx("UserDialogVarNames"), "Operator;Batch");
  // A file that is not report settings leaves the list as it is.
  WriteAll(file, "not xml");
  EXPECT_NE(LoadReportSettings(file.c_str()), 0);
  EXPECT_EQ(g_ReportSettings().GetInt("WhichDocuments"), 2);
}

TEST_F(ReportDocumentTest, FailuresLeaveTheTargetAsItWas) {
  folders.AddTemplate("good.xml", TemplateText("<PageBreak/><t>good</t>"));
  const std::string target = folders.Out("r.pdf");
  CReportGenerator generator;
  ASSERT_EQ(generator.GeneratePdf("good.xml", nullptr, target), 0);
  const std::string good = ReadAll(target);

  const struct {
    const char* name;
    std::string text;
    const char* logged;
  } failing[] = {
      {"NoFile", "", CReportGenerator::kErrLoadXml},
      {"NotXml", "<ReportTemplate>", CReportGenerator::kErrLoadXml},
      {"NoInfo", "<ReportTemplate><PageBreak/></ReportTemplate>", "Errorcode=1"},
      {"LibraryErrorWhileCounting", TemplateText(R"(<PageBreak/><Font Face="NoSuchFace"><t>x</t></Font>)"),
       "ERROR: error_no="},
      {"LibraryErrorWhileDrawing",
       TemplateText(R"(<PageBreak/><t>x</t><Font Face="NoSuchFace"/>)", {{"CountPages", "no"}}), "Errorcode="},
      {"MissingImage", TemplateText(R"(<PageBreak/><Image>gone.png</Image>)"), "Errorcode="},
      {"TooManyPages",
       TemplateText(R"(<PageBreak/><LoadReg>1</LoadReg><While MaxIterations="100000"><PageBreak/></While>)",
                    {{"CountPages", "no"}}),
       "pages"},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".xml";
    if (!c.text.empty()) folders.AddTemplate(name, c.text);
    EXPECT_EQ(generator.GeneratePdf(name, nullptr, target), 1);
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(ReadAll(target), good);
    EXPECT_EQ(FilesIn(folders.OutFolder()), 1u);
    EXPECT_FALSE(generator.HasDocument());
  }

  // A read-only target is refused before anything is drawn.
  ::chmod(target.c_str(), 0444);
  EXPECT_EQ(generator.GeneratePdf("good.xml", nullptr, target), 1);
  ASSERT_FALSE(prompts.Requests().empty());
  EXPECT_EQ(prompts.Requests().back().text, CReportGenerator::kErrCannotWrite);
  EXPECT_EQ(ReadAll(target), good);
  ::chmod(target.c_str(), 0644);

  // A report that cannot be written is not a success.
  EXPECT_EQ(generator.GeneratePdf("good.xml", nullptr, folders.Out("missing/r.pdf")), 1);
  EXPECT_EQ(generator.EndDocument(), 1);
}

TEST_F(ReportDocumentTest, OneDocumentTakesSeveralRendersWithoutEarlierPageTemplates) {
  folders.AddTemplate("head.xml", TemplateText("<PageTemplate><t>head</t></PageTemplate><PageBreak/><t>one</t>"));
  folders.AddTemplate("plain.xml", TemplateText("<PageBreak/><t>two</t>", {{"CountPages", "no"}}));
  const std::string target = folders.Out("r.pdf");
  CReportGenerator generator;
  ASSERT_EQ(generator.BeginDocument(target), 0);
  EXPECT_EQ(generator.RenderTemplate("head.xml", nullptr), 0);
  EXPECT_EQ(generator.RenderTemplate("missing.xml", nullptr), 1);
  EXPECT_EQ(generator.RenderTemplate("plain.xml", nullptr), 0);
  EXPECT_EQ(generator.EndDocument(), 0);
  EXPECT_EQ(DrawnTexts(target), (std::vector<std::string>{"head", "one", "two"}));
  EXPECT_EQ(generator.RenderTemplate("plain.xml", nullptr), 1);
}

// A render that failed after drawing into a document shared by several
// renders spoils it for good: whatever follows, the document is not written
// (and the batch that made it reports nothing done).
TEST_F(ReportDocumentTest, ASpoiltSharedDocumentStaysSpoilt) {
  folders.AddTemplate("plain.xml", TemplateText("<PageBreak/><t>two</t>", {{"CountPages", "no"}}));
  folders.AddTemplate("broken.xml",
                      TemplateText(R"(<PageBreak/><t>x</t><Font Face="NoSuchFace"/>)", {{"CountPages", "no"}}));
  const std::string target = folders.Out("r.pdf");
  CReportGenerator generator;
  ASSERT_EQ(generator.BeginDocument(target), 0);
  EXPECT_EQ(generator.RenderTemplate("plain.xml", nullptr), 0);
  EXPECT_EQ(generator.RenderTemplate("broken.xml", nullptr), 1);
  generator.RenderTemplate("plain.xml", nullptr);
  EXPECT_EQ(generator.EndDocument(), 1);
  EXPECT_FALSE(fs::exists(target));
}

// The page cap counts the pages of the document, not those of the counting
// pass that lays the same template out first.
TEST_F(ReportDocumentTest, CountingPassPagesDoNotCountAgainstThePageCap) {
  const int pages = CReportGenerator::kMaxPages * 3 / 4;
  folders.AddTemplate("long.xml", TemplateText("<PageBreak/><LoadReg>1</LoadReg><While MaxIterations=\"" +
                                               std::to_string(pages - 1) + "\"><PageBreak/></While>"));
  CReportGenerator generator;
  EXPECT_EQ(generator.GeneratePdf("long.xml", nullptr, folders.Out("long.pdf")), 0);
  EXPECT_EQ(g_ReportSettings().GetInt("TotalPages", 0), pages);
  EXPECT_TRUE(fs::exists(folders.Out("long.pdf")));
}

TEST_F(ReportDocumentTest, PlotsComeFromTheDeviceOnlyInTheOutputPass) {
  folders.AddTemplate("plot.xml", TemplateText(R"(<PageBreak/><MoveTo x="100" y="100"/>)"
                                               R"(<Plot Scaling="2" Width="300" Height="200">Trace</Plot><t>after</t>)"
                                               R"(<Plot Width="1000000" Height="-5">Huge</Plot>)"));
  FakeReportDevice device;
  const std::string target = folders.Out("r.pdf");
  CReportGenerator generator;
  ASSERT_EQ(generator.GeneratePdf("plot.xml", &device, target), 0);
  ASSERT_EQ(device.plotCalls.size(), 2u);
  EXPECT_EQ(device.plotCalls[0].name, "Trace");
  EXPECT_EQ(device.plotCalls[0].size, 300 | (200 << 16));
  EXPECT_EQ(device.plotCalls[0].options, 3u);
  EXPECT_EQ(device.plotCalls[1].size, CReportGenerator::kMaxPlotPixels | (1 << 16));
  // The image lies in a private folder and is gone afterwards.
  EXPECT_EQ(device.plotCalls[0].file.rfind(UserRuntimeFolder(), 0), 0u);
  EXPECT_FALSE(fs::exists(device.plotCalls[0].file));
  // 40 x 30 pixels drawn twice as large; x moved on past the plot.
  const std::string content = UncompressedPdf(target);
  EXPECT_NE(content.find("80 0 0 60 100 681.89"), std::string::npos);
  const std::vector<Word> words = Words(target);
  const Word* after = FindWord(words, "after");
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->xMin, 180, 0.5);

  // A file that is no PNG, or a failing device, draws nothing.
  for (int variant = 0; variant < 2; ++variant) {
    FakeReportDevice odd;
    odd.writeNonPng = variant == 0;
    odd.plotResult = variant;
    ASSERT_EQ(generator.GeneratePdf("plot.xml", &odd, target), 0);
    EXPECT_EQ(UncompressedPdf(target).find("/Subtype /Image"), std::string::npos);
    const std::vector<Word> oddWords = Words(target);
    ASSERT_TRUE(FindWord(oddWords, "after"));
    EXPECT_NEAR(FindWord(oddWords, "after")->xMin, 100, 0.5);
    // A plot the device does not have is named in the log.
    EXPECT_EQ(Logged("the document has no plot \"Trace\""), variant == 1);
  }
}

// The plots each kind of document really has, as the result windows and
// the gallery name them (a template asking for another name draws nothing).
const std::set<std::string>& PlotNamesOfKind(int type) {
  static const std::map<int, std::set<std::string>> names = {
      {1, {"Poincare", "Stokes (norm)", "Stokes", "DOP", "Power", "PER"}},
      {2, {"DGD", "PDL", "Power/Loss"}},
      {3, {"PDL", "Power/Loss", "DGD", "SOPMD", "PSP", "PDLPSP", "TE/TM", "PCD", "Depol", "DOP"}},
      {4, {"DGD", "Loss"}},
  };
  return names.at(type);
}

TEST_F(ReportDocumentTest, ShippedTemplatesSuitTheirKindsAndAskForPlotsTheDocumentsHave) {
  for (const auto& entry : fs::directory_iterator(TRAVO_REPORT_TEMPLATES))
    if (entry.path().extension() == ".xml")
      fs::copy_file(entry.path(), fs::path(folders.Templates()) / entry.path().filename());

  CMeasurementGeneric sop;
  sop.SetMeasurementType(1);
  sop.GetProperties().SetString("Date", "2026/01/02 03:04:05");
  CMeasurementPMD basic;
  basic.SetMeasurementType(CMeasurementPMD::kTypeBasic);
  CMeasurementPMD full;
  full.SetMeasurementType(CMeasurementPMD::kTypeFull);
  for (CMeasurementPMD* pmd : {&basic, &full}) {
    // 70 rows: the table template shows its first 60.
    pmd->SetRowCount(70);
    for (int r = 0; r < 70; ++r) {
      auto* row = reinterpret_cast<float*>(pmd->GetData() + static_cast<size_t>(r) * pmd->GetRowSize());
      row[0] = 1500.0f + static_cast<float>(r);
      row[1] = 0.25f;  // DGD [ps]
      row[3] = 0.5f;   // PDL [dB]
      row[4] = 0.5f;   // power, linear: -3.010 dB
    }
  }
  CMeasurementTable table;
  table.SetMeasurementType(4);
  table.SetCellTypeDouble();
  table.SetSize(70, 3);
  table.GetColumnNames() = {"Wavelength", "DGD", "Loss"};
  for (int r = 0; r < 70; ++r) *table.GetDoubleCell(r, 0) = 1500 + r;

  const struct {
    CMeasurementGeneric* record;
    std::vector<std::string> templates;
    std::vector<std::string> drawn;  // texts each report of this kind shows
  } cases[] = {
      {&sop, {"Standard.xml", "StandardPER.xml"}, {"Ada", "2026/01/02 03:04:05"}},
      {&basic, {"PmdBasicResult.xml", "PmdTable.xml"}, {}},
      {&full, {"Kestrelon TVB Files (PMD).xml", "PmdBasicResult.xml", "PmdResult.xml", "PmdTable.xml"}, {"Ada"}},
      {&table, {"PmdTable.xml"}, {}},
  };
  g_ReportSettings().SetString("Operator", "Ada");
  for (const auto& c : cases) {
    const int type = c.record->GetMeasurementType();
    FakeReportDevice device;
    device.record = c.record;
    std::vector<std::string> files, names;
    CReportGenerator::ListTemplates(&device, files, names);
    EXPECT_EQ(files, c.templates) << "type " << type;
    for (const std::string& file : files) {
      SCOPED_TRACE(file + " for type " + std::to_string(type));
      device.plotCalls.clear();
      const std::string target = folders.Out(file + ".pdf");
      CReportGenerator generator;
      ASSERT_EQ(generator.GeneratePdf(file, &device, target), 0);
      const ToolResult check = RunTool("qpdf --check " + Quote(target));
      EXPECT_EQ(check.status, 0) << check.output;
      const std::vector<std::string> drawn = DrawnTexts(target);
      for (const std::string& text : drawn) EXPECT_EQ(text.find("[D"), std::string::npos) << text;
      for (const std::string& text : c.drawn) {
        if (file != "PmdTable.xml" && file != "Kestrelon TVB Files (PMD).xml" && file != "PmdBasicResult.xml") {
          EXPECT_NE(std::find(drawn.begin(), drawn.end(), text), drawn.end()) << text;
        }
      }
      if (file == "PmdTable.xml") {
        // Rows of the table, from a table's cells or from a result's columns
        // (its linear power shown as loss in dB).
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), "1559.000"), drawn.end());
        if (type != 4) {
          EXPECT_NE(std::find(drawn.begin(), drawn.end(), "0.2500"), drawn.end());
          EXPECT_NE(std::find(drawn.begin(), drawn.end(), "-3.010"), drawn.end());
        }
        continue;
      }
      EXPECT_FALSE(device.plotCalls.empty()) << "a report of a measurement shows its plots";
      for (const auto& call : device.plotCalls) EXPECT_EQ(PlotNamesOfKind(type).count(call.name), 1u) << call.name;
    }
  }
}

TEST(ReportRecordColumns, TableColumnNamesFindTheColumnsOfAResult) {
  const std::vector<std::string> full = {"Lambda [nm]", "DGD [ps]", "PDL [dB]", "Power/Loss [mW/Lin.]"};
  const std::vector<std::string> basic = {"Lambda [nm]", "DGD [ps]", "PDL [dB]", "Loss/Power [dB/dBm]",
                                          "Loss/Power [Lin./mW]"};
  const struct {
    const std::vector<std::string>* titles;
    const char* name;
    int column;
    bool toDb;
  } cases[] = {
      {&full, "Wavelength", 0, false}, {&full, "lambda", 0, false}, {&full, "DGD", 1, false},
      {&full, "DGD [ps]", 1, false},   {&full, "Loss", 3, true},    {&full, "Power", 3, true},
      {&basic, "Loss", 3, false},      {&full, "SOPMD", -1, false}, {&full, "", -1, false},
  };
  for (const auto& c : cases) {
    bool toDb = !c.toDb;
    EXPECT_EQ(CReportGenerator::FindRecordColumn(*c.titles, c.name, toDb), c.column) << c.name;
    if (c.column >= 0) {
      EXPECT_EQ(toDb, c.toDb) << c.name;
    }
  }
}

}  // namespace
}  // namespace travo::test

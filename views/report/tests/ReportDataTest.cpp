// The register, document data and control flow of the report language,
// read back as the strings the report draws.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeReportDevice.h"
#include "MeasurementTable.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "ReportSettings.h"
#include "ReportTestSupport.h"
#include "services/AppLog.h"

namespace travo::test {
namespace {

// A record whose summary rows the test sets.
class SummaryRecord : public CMeasurementGeneric {
 public:
  void GetSummaryRows(const std::vector<int>&, std::vector<std::string>& keys,
                      std::vector<std::string>& titles) const override {
    keys = rowKeys;
    titles = rowTitles;
  }
  std::vector<std::string> rowKeys, rowTitles;
};

class ReportDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ReportSettings().RemoveAll();
    device.record = &record;
    record.GetProperties().SetString("Fit", "12.5 (fit)");
    record.GetProperties().SetDouble("Loss", 0.25);
    record.GetProperties().SetString("Empty", "  ");
  }
  void TearDown() override { g_ReportSettings().RemoveAll(); }

  // The strings drawn by a one-page report of the body.
  std::vector<std::string> Drawn(const std::string& body, CDeviceGeneric* reportDevice,
                                 const std::vector<std::pair<std::string, std::string>>& info = {}) {
    folders.AddTemplate("t.xml", TemplateText("<PageBreak/>" + body, info));
    const std::string target = folders.Out("r.pdf");
    CReportGenerator generator;
    EXPECT_EQ(generator.GeneratePdf("t.xml", reportDevice, target), 0);
    return DrawnTexts(target);
  }

  // Whether a warning holding `part` was logged after the first `from` lines.
  bool Warned(const std::string& part, size_t from = 0) const {
    const auto lines = log.LogLines();
    for (size_t i = from; i < lines.size(); ++i)
      if (const auto& line = lines[i];
          line.kind == RecordingAppLog::LogKind::Warning && line.text.find(part) != std::string::npos)
        return true;
    return false;
  }

  ReportFolders folders;
  RecordingAppLog log;
  ScopedAppLog scopedLog{log};
  SummaryRecord record;
  FakeReportDevice device;
};

struct DrawCase {
  const char* name;
  const char* body;
  std::vector<std::string> drawn;
};

TEST_F(ReportDataTest, CommandsDrawWhatTheRegisterAndParametersHold) {
  const std::vector<DrawCase> cases = {
      {"CompareEqual", R"(<LoadReg>2.0</LoadReg><Compare Operation="EQ">2</Compare><PrintReg/>)", {"1"}},
      {"CompareLess", R"(<LoadReg>2</LoadReg><Compare Operation="lt">1</Compare><PrintReg/>)", {"0"}},
      {"IfBodyCannotReachElse",
       R"(<LoadReg>1</LoadReg><If><LoadReg>0</LoadReg><t>A</t></If><Else><t>B</t></Else><PrintReg/>)",
       {"A", "1"}},
      {"ElseRunsOnZero", R"(<If><t>A</t></If><Else><t>B</t></Else>)", {"B"}},
      {"NotOfFraction", R"(<LoadReg>0.7</LoadReg><Not/><PrintReg/><Not/><PrintReg/>)", {"1", "0"}},
      {"CalcChain",
       R"(<LoadReg>3</LoadReg><Calc Operation="add">1</Calc><Calc Operation="Multiply">2.5</Calc>)"
       R"(<Calc Operation="sub">4</Calc><Calc Operation="pow">2</Calc><Calc Operation="what">9</Calc><PrintReg/>)",
       {"36"}},
      {"DivideByZero", R"(<LoadReg>1</LoadReg><Calc Operation="divide">0</Calc><PrintReg/>)", {"inf"}},
      {"LogOfZero", R"(<Calc Operation="log"/><PrintReg/>)", {"-inf"}},
      {"RegisterFormat",
       R"(<LoadReg>2.5</LoadReg><PrintReg Format="%.2f V"/><PrintReg Format="%03d"/>)",
       {"2.50 V", "002"}},
      {"UnusableRegisterFormat", R"(<LoadReg>2.5</LoadReg><PrintReg Format="%s%n"/><t>x</t>)", {"x"}},
      {"NoNumberIsZero", R"(<LoadReg>abc</LoadReg><PrintReg/><LoadReg>nan</LoadReg><PrintReg/>)", {"0", "0"}},
      {"StopCharKeepsTheBlank", R"(<DocParam Name="Fit" StopChar="("/>)", {"12.5 "}},
      {"StopCharOnlySeparators", R"x(<DocParam Name="Fit" StopChar="12.5 (fit)"/><t>x</t>)x", {"x"}},
      {"RecordValueFormatted", R"(<DocParam Name="Loss" Format="%.3f dB"/>)", {"0.250 dB"}},
      {"RecordValueAsInteger", R"(<DocParam Name="Loss" Format="%d"/>)", {"0"}},
      {"FormatWithoutLetters", R"(<DocParam Name="Loss" Format="%s%n"/><t>x</t>)", {"x"}},
      {"FormatOfTheWrongKind", R"(<DocParam Name="Loss" Format="%d deg"/><t>x</t>)", {"x"}},
      {"UnknownParameter", R"(<DocParam Name="Nope"/><IsEmpty Name="Nope"/><PrintReg/>)", {"1"}},
      {"BlankParameterIsEmpty", R"(<IsEmpty Name="Empty"/><PrintReg/><IsEmpty Name="Loss"/><PrintReg/>)", {"1", "0"}},
      {"ParameterIntoRegister",
       R"(<DocParamLoadReg Name="Loss"/><Calc Operation="multiply">4</Calc><PrintReg/>)",
       {"1"}},
      {"UnknownCommandsSkipped", R"(<Nonsense><t>no</t></Nonsense><!-- c --><T>yes</T>)", {"yes"}},
      {"PageNumber", R"(<PageNo/><SetPageNo>41</SetPageNo><PageNo/>)", {"1", "41"}},
      {"FilenameWithoutDocument", R"(<Filename/>)", {"unnamed"}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(c.body, &device), c.drawn);
  }
  EXPECT_TRUE(Warned("%s%n"));
  EXPECT_TRUE(Warned("%d deg"));
}

TEST_F(ReportDataTest, ReportSettingsComeBeforeTheRecordAndTotalPagesFollowsCounting) {
  g_ReportSettings().SetString("Loss", " from settings ");
  EXPECT_EQ(Drawn(R"(<DocParam Name="Loss" Format="%.3f"/>)", &device), (std::vector<std::string>{"from settings"}));
  const std::string body = R"(<PageTemplate><DocParam Name="TotalPages"/></PageTemplate><PageBreak/><PageBreak/>)";
  // The page template stored in the counting pass already heads the output
  // pass's first page.
  EXPECT_EQ(Drawn(body, nullptr), (std::vector<std::string>{"3", "3", "3"}));
  EXPECT_EQ(Drawn(body, nullptr, {{"CountPages", "No"}}), (std::vector<std::string>{"0", "0"}));
}

TEST_F(ReportDataTest, SummaryBlockPrintsLabelsAndValues) {
  record.GetProperties().SetString("DUT", "fibre 7");
  record.rowKeys = {"Loss", "DUT", "Missing", "Empty", "Fit"};
  record.rowTitles = {"", "Plain", "Gone", "Blank", "plain"};
  EXPECT_EQ(Drawn("<DocParam/>", &device),
            (std::vector<std::string>{"Loss", "0.25", "Plain", "fibre 7", "12.5 (fit)"}));
  EXPECT_TRUE(Drawn("<DocParam/><t>x</t>", nullptr) == std::vector<std::string>{"x"});
}

class ReportTableTest : public ReportDataTest {
 protected:
  // A table of `rows` rows: column "Index" (the row number) and "*Power".
  void MakeTable(int rows, bool shorts = false) {
    if (shorts)
      table.SetCellTypeShort();
    else
      table.SetCellTypeDouble();
    table.SetSize(rows, 2);
    table.GetColumnNames() = {"Index", "*Power"};
    for (int r = 0; r < rows; ++r) {
      if (shorts) {
        *table.GetShortCell(r, 0) = static_cast<int16_t>(r);
      } else {
        *table.GetDoubleCell(r, 0) = r;
        *table.GetDoubleCell(r, 1) = r * 0.5;
      }
    }
    device.record = &table;
  }
  static std::string Loop(const std::string& limit = "") {
    return R"(<ResetDocRow/><IsLastRow/><Not/><While)" + limit +
           R"(><DocPlot Name="index" Format="%.0f"/><NextDocRow/><IsLastRow/><Not/></While>)";
  }
  CMeasurementTable table;
};

TEST_F(ReportTableTest, LoopLaysOutEveryRowUpToItsLimit) {
  const struct {
    int rows;
    std::string limit;
    size_t drawn;
    bool warned;
  } cases[] = {{3, "", 3, false}, {0, "", 0, false}, {150, "", 100, true}, {150, R"( MaxIterations="120")", 120, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const size_t from = log.LogLines().size();
    MakeTable(c.rows);
    const std::vector<std::string> drawn = Drawn(Loop(c.limit), &device);
    ASSERT_EQ(drawn.size(), c.drawn);
    if (!drawn.empty()) {
      EXPECT_EQ(drawn.back(), std::to_string(c.drawn - 1));
    }
    EXPECT_EQ(Warned("limit", from), c.warned);
  }
}

TEST_F(ReportTableTest, CellsPrintByTypeAndFormat) {
  MakeTable(2);
  EXPECT_EQ(Drawn(R"(<NextDocRow/><DocPlot Name="Power" Format="%.2f"/><DocPlot Name="Index" Format="%d"/>)"
                  R"(<DocPlot Name="Nope" Format="%f"/><DocPlot Name="Index"/><DocPlotLoadReg Name="POWER"/>)"
                  R"(<PrintReg/><DocPlotLoadReg Name="x"/>)",
                  &device),
            (std::vector<std::string>{"0.50", "[Data not of type 'int']", "[DocPlot:Unknown Column Name]", "0.5",
                                      "[DocPlotLoadReg:Unknown Column Name]"}));
  MakeTable(2, true);
  EXPECT_EQ(Drawn(R"(<NextDocRow/><DocPlot Name="Index" Format="%f"/><DocPlot Name="Index" Format="%02d"/>)"
                  R"(<NextDocRow/><DocPlot Name="Index" Format="%d"/><IsLastRow/><PrintReg/>)",
                  &device),
            (std::vector<std::string>{"[Data not of type 'float']", "01", "1"}));
}

}  // namespace
}  // namespace travo::test

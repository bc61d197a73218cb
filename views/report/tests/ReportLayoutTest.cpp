// PDF reports read back with qpdf, pdfinfo and pdftotext: document checks,
// page sizes, positions and the drawing of boxes and fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "FakeReportDevice.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "ReportSettings.h"
#include "ReportTestSupport.h"
#include "services/AppLog.h"

namespace travo::test {
namespace {

class ReportLayoutTest : public ::testing::Test {
 protected:
  // Renders the body without device into a fresh PDF; its path.
  std::string Render(const std::string& body, const std::vector<std::pair<std::string, std::string>>& info = {},
                     CDeviceGeneric* device = nullptr) {
    folders.AddTemplate("t.xml", TemplateText(body, info));
    const std::string target = folders.Out("r.pdf");
    CReportGenerator generator;
    EXPECT_EQ(generator.GeneratePdf("t.xml", device, target), 0);
    return target;
  }

  ReportFolders folders;
  RecordingAppLog log;
  ScopedAppLog scopedLog{log};
};

TEST_F(ReportLayoutTest, PagesHaveTheirPaperSizesAndPassTheChecker) {
  const std::string pdf = Render(R"(
    <PageTemplate><MoveTo x="10" y="10"/><t>Total</t><Space/><DocParam Name="TotalPages"/></PageTemplate>
    <PageBreak/>
    <pagebreak Paper="letter"/>
    <PAGEBREAK Paper="legal"/>
    <PageBreak Paper="a3"/>
    <PageBreak Paper="A5"/>
    <PageBreak Paper="a4" Orientation="landscape"/>
    <PageBreak Paper="bogus"/>)");
  const ToolResult check = RunTool("qpdf --check " + Quote(pdf));
  EXPECT_EQ(check.status, 0) << check.output;

  const ToolResult info = RunTool("pdfinfo -f 1 -l 7 " + Quote(pdf));
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Pages:           7"), std::string::npos) << info.output;
  const std::vector<std::pair<double, double>> sizes = {{595.276, 841.89}, {612, 792},         {612, 1008},
                                                        {841.89, 1190.55}, {419.528, 595.276}, {841.89, 595.276},
                                                        {841.89, 595.276}};
  static const std::regex pageSize(R"(Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)");
  int seen = 0;
  for (auto it = std::sregex_iterator(info.output.begin(), info.output.end(), pageSize); it != std::sregex_iterator();
       ++it) {
    const int page = std::stoi((*it)[1]);
    ASSERT_GE(page, 1);
    ASSERT_LE(page, 7);
    EXPECT_NEAR(std::stod((*it)[2]), sizes[page - 1].first, 0.01) << "page " << page;
    EXPECT_NEAR(std::stod((*it)[3]), sizes[page - 1].second, 0.01) << "page " << page;
    ++seen;
  }
  EXPECT_EQ(seen, 7);
  // Every page header knows the total from the counting pass.
  const std::vector<std::string> texts = DrawnTexts(pdf);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "7"), 7);
  // The counting pass left nothing beside the report.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.OutFolder()), {}), 1);
}

TEST_F(ReportLayoutTest, MoveToPlacesTextByPercentAndFromTheEdges) {
  const std::string pdf = Render(R"(
    <PageBreak/>
    <MoveTo x="50%" y="100"/><t>Middle</t>
    <MoveTo x="-100" y="-50"/><t>Corner</t>
    <MoveTo x="50" y="200"/><t Align="center">Centred</t><t>After</t>
    <MoveTo x="50" y="300"/><p>One</p><t>Two</t>)");
  const std::vector<Word> words = Words(pdf);
  const Word* middle = FindWord(words, "Middle");
  const Word* corner = FindWord(words, "Corner");
  const Word* after = FindWord(words, "After");
  const Word* centred = FindWord(words, "Centred");
  const Word* two = FindWord(words, "Two");
  ASSERT_TRUE(middle && corner && after && centred && two);
  EXPECT_NEAR(middle->xMin, 297.6, 0.5);
  EXPECT_NEAR(corner->xMin, 595.276 - 100, 0.5);
  // Text hangs below y = 50: its baseline is one font size lower.
  EXPECT_GT(corner->yMin, 841.89 - 50);
  EXPECT_LT(corner->yMin, 841.89 - 38);
  EXPECT_GT(corner->yMax, 841.89 - 38);
  // Centring moves the drawn text only; the next text goes on from x.
  EXPECT_NEAR((centred->xMin + centred->xMax) / 2, 297.6, 1.0);
  EXPECT_NEAR(after->xMin, 50 + (centred->xMax - centred->xMin), 1.0);
  // "p" fed the line: the "t" starts at the left margin one line lower.
  EXPECT_NEAR(two->xMin, 0, 0.5);
  EXPECT_NEAR(two->yMin - FindWord(words, "One")->yMin, 12, 0.5);
}

TEST_F(ReportLayoutTest, BoxesFrameTheirWidthAndShadeInTurn) {
  const std::string pdf = Render(R"(
    <PageBreak/>
    <MoveTo y="100"/>
    <Box x="50" Style="frame"><t>Inside</t></Box>
    <Box Color="white"/><Box Color="toggle"/><Box Color="toggle"/><Box Color="toggle"/>)");
  const std::string content = UncompressedPdf(pdf);
  // The frame runs from x 50 to 595 - 50 = 545 (495 points wide).
  EXPECT_TRUE(std::regex_search(content, std::regex(R"(\n50 [\d.]+ m\n545.276 [\d.]+ l\n)")));
  std::vector<std::string> fills;
  static const std::regex rg(R"(([\d.]+) ([\d.]+) ([\d.]+) rg)");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), rg); it != std::sregex_iterator(); ++it)
    if ((*it)[1] != "0") fills.push_back((*it)[1]);
  EXPECT_EQ(fills, (std::vector<std::string>{"1", "0.9", "1", "0.9"}));
  // The frame gives its children half a line of inner margin.
  const std::vector<Word> words = Words(pdf);
  const Word* inside = FindWord(words, "Inside");
  ASSERT_TRUE(inside);
  EXPECT_NEAR(inside->xMin, 56, 0.5);
}

TEST_F(ReportLayoutTest, FontBlockSetsAtLeastSizeOneAndRestores) {
  const std::string pdf = Render(R"(
    <PageBreak/>
    <Font Size="0.5"><t>tiny</t></Font><t>normal</t>
    <Font Size="20" Face="Courier"><t>big</t></Font>)");
  const std::string content = UncompressedPdf(pdf);
  static const std::regex tf(R"(/(\w+) ([\d.]+) Tf)");
  std::vector<std::string> sizes;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), tf); it != std::sregex_iterator(); ++it)
    sizes.push_back((*it)[2]);
  EXPECT_EQ(sizes, (std::vector<std::string>{"12", "1", "12", "20", "12"}));
}

TEST_F(ReportLayoutTest, TabsAndPositionsFollowTheirLists) {
  const std::string pdf = Render(R"(
    <PageBreak/>
    <MoveTo x="100" y="100"/><TabSet/><MoveTo x="300"/><TabSet/>
    <MoveTo x="0" y="200"/><TabNext/><t>a</t><TabNext/><t>b</t><TabNext/><t>cc</t>
    <MoveTo x="0" y="300"/><TabNext/><TabClear/><MoveTo x="400"/><TabSet/><MoveTo x="0"/><TabNext/><t>d</t>
    <MoveTo x="20" y="400"/><PushPos/><MoveTo x="200" y="500"/><PopPos/><PopPos/><t>e</t>)");
  const std::vector<Word> words = Words(pdf);
  // Past the last stop TabNext does nothing: "cc" follows "b" at once.
  ASSERT_TRUE(FindWord(words, "a") && FindWord(words, "bcc") && FindWord(words, "d") && FindWord(words, "e"));
  EXPECT_NEAR(FindWord(words, "a")->xMin, 100, 0.5);
  EXPECT_NEAR(FindWord(words, "bcc")->xMin, 300, 0.5);
  // TabClear kept the index: the new list is used from index 1 on, which
  // it does not have, so x stays.
  EXPECT_NEAR(FindWord(words, "d")->xMin, 0, 0.5);
  EXPECT_NEAR(FindWord(words, "e")->xMin, 20, 0.5);
}

}  // namespace
}  // namespace travo::test

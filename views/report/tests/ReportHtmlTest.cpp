#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "DeviceGallery.h"
#include "HtmlReportDevice.h"
#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "ReportGenerator.h"
#include "ReportHtml.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "services/AppCounters.h"

namespace {

using travo::report::FillPlaceholders;
using travo::report::ParsePlotKey;
using travo::report::PlotRequest;
using travo::test::FixedPng;
using travo::test::HtmlReportDevice;

// Keys known to the expander of the scan tests.
std::string Fill(std::string text, std::vector<std::string>* asked = nullptr) {
  const std::map<std::string, std::string> values = {
      {"A", "a"}, {"B", "b"}, {"Hash", "x#B#y"}, {std::string(28, 'k'), "long"}, {std::string(29, 'k'), "longer"}};
  FillPlaceholders(text, [&](const std::string& key, std::string& out) {
    if (asked) asked->push_back(key);
    auto it = values.find(key);
    if (it == values.end()) return false;
    out = it->second;
    return true;
  });
  return text;
}

TEST(ReportPlaceholders, ScanReplacesOnlyWhatFormsAKnownPlaceholder) {
  struct Case {
    const char* text;
    const char* filled;
  } cases[] = {
      {"<font color=#FF0000>red</font>", "<font color=#FF0000>red</font>"},
      {"#A##B#", "ab"},
      {"[#Hash#]", "[x#B#y]"},       // inserted text is not scanned again
      {"#Unknown#A#", "#Unknowna"},  // the second '#' of a failed key may open the next one
      {"##A#", "#a"},                // an empty key never matches
      {"#A", "#A"},
      {"no hash", "no hash"},
      {"", ""},
      {"#a#", "#a#"},  // keys are matched exactly
  };
  for (const Case& c : cases) EXPECT_EQ(Fill(c.text), c.filled) << c.text;
}

TEST(ReportPlaceholders, KeysAreAtMost28Characters) {
  const std::string k28(28, 'k'), k29(29, 'k');
  std::vector<std::string> asked;
  EXPECT_EQ(Fill("#" + k28 + "#", &asked), "long");
  EXPECT_EQ(Fill("#" + k29 + "#", &asked), "#" + k29 + "#");
  // The 29-character key is never asked for.
  EXPECT_EQ(asked, std::vector<std::string>{k28});
}

TEST(ReportPlaceholders, PlotKeys) {
  struct Case {
    const char* key;
    bool rtf;
    bool isPlot;
    PlotRequest want;
  } cases[] = {
      {"Plot:1:400:300", false, true, {1, 400, 300, 0, 0, ""}},
      {"plot:2", false, true, {2, 800, 600, 0, 0, ""}},
      {"PLOT:", false, true, {0, 800, 600, 0, 0, ""}},
      {"Plot:0:1:2:3:4", false, true, {0, 1, 2, 0, 0, ""}},  // HTML reads no goal size
      {"Plot:0:1:2:3:4", true, true, {0, 1, 2, 3, 4, ""}},
      {"Plot:3::300", false, true, {3, 800, 300, 0, 0, ""}},
      {"Plot:0:x:7", false, true, {0, 1, 7, 0, 0, ""}},  // no number reads as 0, then bounded
      // Sizes are bounded before any picture is made.
      {"Plot:0:99999999:-5", false, true, {0, travo::report::kMaxPlotSide, 1, 0, 0, ""}},
      {"Plot:0:99999999999999999999:600", false, true, {0, travo::report::kMaxPlotSide, 600, 0, 0, ""}},
      // A first field that starts with a letter names the plot.
      {"Plot:DGD:400:300", false, true, {0, 400, 300, 0, 0, "DGD"}},
      {"Plot:Power/Loss:::7200:5400", true, true, {0, 800, 600, 7200, 5400, "Power/Loss"}},
      {"Plot:-1:400", false, true, {-1, 400, 600, 0, 0, ""}},
      {"Plot", false, false, {}},
      {"Plots:1", false, false, {}},
      {"Title", false, false, {}},
  };
  for (const Case& c : cases) {
    PlotRequest got;
    ASSERT_EQ(ParsePlotKey(c.key, c.rtf, got), c.isPlot) << c.key;
    if (!c.isPlot) continue;
    EXPECT_EQ(got.index, c.want.index) << c.key;
    EXPECT_EQ(got.width, c.want.width) << c.key;
    EXPECT_EQ(got.height, c.want.height) << c.key;
    EXPECT_EQ(got.goalWidth, c.want.goalWidth) << c.key;
    EXPECT_EQ(got.goalHeight, c.want.goalHeight) << c.key;
    EXPECT_EQ(got.name, c.want.name) << c.key;
  }
  EXPECT_EQ(travo::report::PackPlotSize(400, 300), 400 | (300 << 16));
}

// The bytes of an RTF picture group's hex lines, line by line.
std::vector<std::string> HexLines(const std::string& group) {
  std::vector<std::string> lines;
  size_t start = group.find("\r\n") + 2;
  for (;;) {
    size_t end = group.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(group.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string DecodeHex(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines)
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(ReportPlaceholders, RtfPictureGroupLayout) {
  const std::string png(FixedPng().begin(), FixedPng().end());
  PlotRequest plain;
  const std::string group = travo::report::RtfPictureGroup(png, plain);
  EXPECT_EQ(group.rfind("{\\pict\\picscalex75\\picscaley75\\piccropl0\\piccropr0\\piccropt0\\piccropb0"
                        "\\picw800\\pich600\\pngblip\r\n",
                        0),
            0u);
  std::vector<std::string> lines = HexLines(group);
  // 81 bytes: 33, 32, then 16 and the closing brace on the last line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 66u);
  EXPECT_EQ(lines[1].size(), 64u);
  ASSERT_EQ(lines[2].back(), '}');
  lines[2].pop_back();
  EXPECT_EQ(lines[2].size(), 32u);
  EXPECT_EQ(lines[0].substr(0, 8), "89504E47");  // upper-case hex
  EXPECT_EQ(DecodeHex(lines), png);

  PlotRequest goal{0, 400, 300, 6000, 4500, ""};
  EXPECT_NE(travo::report::RtfPictureGroup("", goal).find("\\picw400\\pich300\\picwgoal6000\\pichgoal4500\\pngblip"),
            std::string::npos);
  EXPECT_EQ(HexLines(travo::report::RtfPictureGroup("", goal)), std::vector<std::string>{"}"});
}

TEST(ReportPlaceholders, TemplateNames) {
  struct Case {
    const char* device;
    int kind;
    const char* target;
    const char* name;
    const char* templateKind;
    const char* variant = "";
  } cases[] = {
      {"Meter", -1, "/x/report.htm", "TemplateMeter.htm", "htm"},
      {"Meter", -1, "/x/report.RTF", "TemplateMeter.rtf", "rtf"},
      {"Gallery", 2, "/x/a.b/report.Htm", "TemplateGallery2.htm", "htm"},
      {"Gallery", 1, "/x/report.rtf", "TemplateGallery1PER.rtf", "rtf", "PER"},
      {"Meter", -1, "/x/report.html", "", ""},
      {"Meter", -1, "/x.htm/report", "", ""},
      {"Meter", -1, "report", "", ""},
      {"Gallery", 1, "report", "", "", "PER"},
  };
  for (const Case& c : cases) {
    std::string kind;
    EXPECT_EQ(travo::report::HtmlTemplateFileName(c.device, c.kind, c.target, kind, c.variant), c.name) << c.target;
    if (*c.name) {
      EXPECT_EQ(kind, c.templateKind);
    }
  }
}

// A generator over the fake device with a template folder of its own.
class HtmlReportTest : public ::testing::Test {
 protected:
  HtmlReportTest() : m_home("TRAVO_HOME", m_dir.Path().string()) {
    std::filesystem::create_directories(m_dir.Path() / "ReportTemplates");
    std::filesystem::create_directories(m_dir.Path() / "out");
    m_device.m_series.GetProperties().SetString("Title", "Run #7");
    m_device.m_record.GetProperties().SetString("Operator", "Ann");
    m_device.m_record.GetProperties().SetDouble("Wavelength", 1550.5);
    m_device.m_record.GetProperties().SetString("Title", "record title");
  }
  void WriteTemplate(const std::string& name, const std::string& text) {
    travo::test::WriteText(m_dir.File("ReportTemplates/" + name), text);
  }
  std::string Out(const std::string& name) const { return m_dir.File("out/" + name); }

  travo::test::TempDir m_dir;
  travo::test::ScopedEnv m_home;
  travo::RecordingAppCounters m_counters;
  travo::ScopedAppCounters m_scopedCounters{m_counters};
  HtmlReportDevice m_device;
};

TEST_F(HtmlReportTest, HtmlReportFillsPropertiesAndWritesPictures) {
  WriteTemplate("TemplateFakeMeter.htm",
                "<p style=\"color:#FF0000\">#Title# by #Operator# at #Wavelength# nm #Missing#</p>"
                "#Plot:1:400:300#");
  CReportGenerator generator(&m_device, 0);
  ASSERT_EQ(generator.GenerateHtml(Out("r.htm"), 0), 0);
  // The series is asked first; the record fills what the series lacks.
  EXPECT_EQ(travo::test::ReadText(Out("r.htm")),
            "<p style=\"color:#FF0000\">Run #7 by Ann at 1550.5 nm #Missing#</p><img src=\"r_Plot1_400_300.png\">");
  ASSERT_EQ(m_device.m_plotCalls.size(), 1u);
  EXPECT_EQ(m_device.m_plotCalls[0],
            "1 " + std::to_string(400 | (300 << 16)) + " " + Out("r_Plot1_400_300.png") + " 0");
  EXPECT_TRUE(std::filesystem::exists(Out("r_Plot1_400_300.png")));
  EXPECT_TRUE(m_counters.MessageBoxes().empty());
}

// A value is text of the page or document, never markup of its own.
TEST_F(HtmlReportTest, ValuesAreEscapedForTheirFormat) {
  m_device.m_record.GetProperties().SetString("Comment", "<b>a & \"b\"</b> {x}\\y");
  const struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"r.htm", "<p>&lt;b&gt;a &amp; &quot;b&quot;&lt;/b&gt; {x}\\y</p>"},
      {"r.rtf", "<p><b>a & \"b\"</b> \\{x\\}\\\\y</p>"},
  };
  WriteTemplate("TemplateFakeMeter.htm", "<p>#Comment#</p>");
  WriteTemplate("TemplateFakeMeter.rtf", "<p>#Comment#</p>");
  for (const auto& c : cases) {
    CReportGenerator generator(&m_device, 0);
    ASSERT_EQ(generator.GenerateHtml(Out(c.file), 0), 0);
    EXPECT_EQ(travo::test::ReadText(Out(c.file)), c.expected) << c.file;
  }
}

TEST_F(HtmlReportTest, PictureIsReferencedEvenWhenTheDeviceDrewNothing) {
  WriteTemplate("TemplateFakeMeter.htm", "#Plot:0#");
  m_device.m_writePlots = false;
  m_device.m_hasSeries = false;
  CReportGenerator generator(&m_device, 0);
  ASSERT_EQ(generator.GenerateHtml(Out("r.htm"), 0), 0);
  EXPECT_EQ(travo::test::ReadText(Out("r.htm")), "<img src=\"r_Plot0_800_600.png\">");
}

// Two pages in one folder each keep their own pictures; the picture's
// address survives a page name that an address cannot hold as it is.
TEST_F(HtmlReportTest, EachPageHasPicturesOfItsOwn) {
  WriteTemplate("TemplateFakeMeter.htm", "#Plot:0#");
  const struct {
    const char* page;
    const char* tag;
    const char* file;
  } cases[] = {
      {"a.htm", "<img src=\"a_Plot0_800_600.png\">", "a_Plot0_800_600.png"},
      {"b.old.htm", "<img src=\"b.old_Plot0_800_600.png\">", "b.old_Plot0_800_600.png"},
      {"run 5#2%.htm", "<img src=\"run%205%232%25_Plot0_800_600.png\">", "run 5#2%_Plot0_800_600.png"},
  };
  for (const auto& c : cases) {
    CReportGenerator generator(&m_device, 0);
    ASSERT_EQ(generator.GenerateHtml(Out(c.page), 0), 0);
    EXPECT_EQ(travo::test::ReadText(Out(c.page)), c.tag) << c.page;
    EXPECT_TRUE(std::filesystem::exists(Out(c.file))) << c.file;
  }
}

// A template that names its plots gets them wherever the device lists them,
// in HTML and in RTF; a plot the device does not have is left out.
TEST_F(HtmlReportTest, NamedPlotsAreFoundByName) {
  m_device.AddPlot("PER", 14, 3, 0, 0, nullptr);
  m_device.AddPlot("Poincare", 1, 3, 0, 0, nullptr);
  m_device.AddPlot("Power/Loss", 5, 1, 1, 0, nullptr);
  WriteTemplate("TemplateFakeMeter.htm", "#Plot:poincare#|#Plot:Power/Loss:10:20#|#Plot:DGD#");
  CReportGenerator generator(&m_device, 0);
  ASSERT_EQ(generator.GenerateHtml(Out("n.htm"), 0), 0);
  EXPECT_EQ(travo::test::ReadText(Out("n.htm")), "<img src=\"n_Plot1_800_600.png\">|<img src=\"n_Plot2_10_20.png\">|");
  EXPECT_EQ(
      m_device.m_plotCalls,
      (std::vector<std::string>{"1 " + std::to_string(800 | (600 << 16)) + " " + Out("n_Plot1_800_600.png") + " 0",
                                "2 " + std::to_string(10 | (20 << 16)) + " " + Out("n_Plot2_10_20.png") + " 0"}));

  WriteTemplate("TemplateFakeMeter.rtf", "#Plot:Poincare:::30:40#");
  m_device.m_plotCalls.clear();
  CReportGenerator rtf(&m_device, 0);
  ASSERT_EQ(rtf.GenerateHtml(Out("n.rtf"), 0), 0);
  ASSERT_EQ(m_device.m_plotCalls.size(), 1u);
  EXPECT_EQ(m_device.m_plotCalls[0].substr(0, 2), "1 ");
  EXPECT_NE(travo::test::ReadText(Out("n.rtf")).find("\\picwgoal30\\pichgoal40"), std::string::npos);
}

TEST_F(HtmlReportTest, RtfReportEmbedsThePictureAndRemovesItsFile) {
  WriteTemplate("TemplateFakeMeter.rtf", "{\\rtf1 #Operator#\\par #Plot:0#}");
  CReportGenerator generator(&m_device, 0);
  ASSERT_EQ(generator.GenerateHtml(Out("r.rtf"), 0), 0);
  const std::string text = travo::test::ReadText(Out("r.rtf"));
  const std::string png(FixedPng().begin(), FixedPng().end());
  EXPECT_EQ(text, "{\\rtf1 Ann\\par " + travo::report::RtfPictureGroup(png, PlotRequest{}) + "}");
  EXPECT_EQ(m_device.m_plotCalls.at(0), "0 " + std::to_string(800 | (600 << 16)) + " " + Out(".#Plot0.png") + " 0");
  EXPECT_FALSE(std::filesystem::exists(Out(".#Plot0.png")));
}

TEST_F(HtmlReportTest, RtfPictureThatWasNotWrittenIsEmpty) {
  WriteTemplate("TemplateFakeMeter.rtf", "#Plot:2:10:20:30:40#");
  m_device.m_writePlots = false;
  CReportGenerator generator(&m_device, 0);
  ASSERT_EQ(generator.GenerateHtml(Out("r.rtf"), 0), 0);
  EXPECT_EQ(travo::test::ReadText(Out("r.rtf")),
            "{\\pict\\picscalex75\\picscaley75\\piccropl0\\piccropr0\\piccropt0\\piccropb0\\picw10\\pich20"
            "\\picwgoal30\\pichgoal40\\pngblip\r\n}\r\n");
}

TEST_F(HtmlReportTest, GalleryTemplatesCarryTheDocumentKind) {
  CStoredDoc document;
  ASSERT_EQ(document.Add(CMeasurementSOP()), 0);
  ASSERT_EQ(document.GetKind(), 1);
  CDeviceGallery gallery(&document);
  WriteTemplate("TemplateGallery1.htm", "kind");
  CReportGenerator generator(&gallery, 0);
  EXPECT_EQ(generator.GenerateHtml(Out("g.htm"), 0), 0);
  EXPECT_EQ(travo::test::ReadText(Out("g.htm")), "kind");
}

TEST_F(HtmlReportTest, FailuresLeaveTheTargetAlone) {
  travo::test::WriteText(Out("keep.htm"), "old");
  CReportGenerator generator(&m_device, 0);
  // No template: told to the user.
  EXPECT_EQ(generator.GenerateHtml(Out("keep.htm"), 0), -1);
  ASSERT_EQ(m_counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(m_counters.MessageBoxes()[0].text,
            "Could not load template file:\n" + m_dir.File("ReportTemplates/TemplateFakeMeter.htm"));
  // Another extension, or no device: silent.
  WriteTemplate("TemplateFakeMeter.htm", "new");
  EXPECT_EQ(generator.GenerateHtml(Out("keep.txt"), 0), -1);
  CReportGenerator noDevice(nullptr, 0);
  EXPECT_EQ(noDevice.GenerateHtml(Out("keep.htm"), 0), -1);
  EXPECT_EQ(m_counters.MessageBoxes().size(), 1u);
  // A target that cannot be written.
  EXPECT_EQ(generator.GenerateHtml(m_dir.File("missing/folder/r.htm"), 0), -1);
  EXPECT_EQ(travo::test::ReadText(Out("keep.htm")), "old");
  EXPECT_FALSE(std::filesystem::exists(Out("keep.txt")));
}

TEST_F(HtmlReportTest, UserDialogInputs) {
  WriteTemplate("u.xml",
                "<ReportTemplate><Info/><UserDialog>"
                "<Input Name='Operator' Prompt='Operator:' Default='Ann'/>"
                "<Note Name='Skipped'/>"
                "<Input Name='Batch' Prompt='Batch number:'/>"
                "</UserDialog></ReportTemplate>");
  WriteTemplate("none.xml", "<ReportTemplate><Info/></ReportTemplate>");
  WriteTemplate("broken.xml", "<ReportTemplate><UserDialog>");
  std::vector<std::string> prompts{"stale"}, names, defaults;
  EXPECT_EQ(CReportGenerator::ReadUserDialog("u.xml", prompts, names, defaults), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"Operator", "Batch"}));
  EXPECT_EQ(prompts, (std::vector<std::string>{"Operator:", "Batch number:"}));
  EXPECT_EQ(defaults, (std::vector<std::string>{"Ann", ""}));
  for (const char* name : {"none.xml", "broken.xml", "absent.xml"}) {
    EXPECT_EQ(CReportGenerator::ReadUserDialog(name, prompts, names, defaults), 1) << name;
    EXPECT_TRUE(names.empty() && prompts.empty() && defaults.empty()) << name;
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "RemoteMirror.h"

using namespace travo::mirror;

namespace {

// Knows the record classes "CRec" and "CRec2" and the bar class "CBar".
class FakeRegistry : public IMirrorRegistry {
 public:
  bool IsRecordClass(const std::string& name) override { return name == "CRec" || name == "CRec2"; }
  bool IsBarClass(const std::string& name) override { return name == "CBar"; }
};

std::string Repeat(const std::string& group, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? ";" : "") + group;
  return text;
}

}  // namespace

TEST(RemoteMirror, SplitKeepsEmptyItemsInPlace) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}}, {"a", {"a"}}, {"a;;b", {"a", "", "b"}}, {";", {"", ""}}, {"a;b;", {"a", "b", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitItems(c.text), c.items) << c.text;
}

TEST(RemoteMirror, PlotsAndBarsComeInCompleteGroupsOfSix) {
  int dropped = -1;
  // A plot without a record has an empty class name: the next plot still
  // starts at its own name.
  auto plots = ParsePlotInfo("Trace;1;2;300;0000ABCD;;Sphere;4;5;301;00001234;CRec;extra", 10, dropped);
  ASSERT_EQ(plots.size(), 2u);
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(plots[0].name, "Trace");
  EXPECT_EQ(plots[0].recordClass, "");
  EXPECT_EQ(plots[1].name, "Sphere");
  EXPECT_EQ(plots[1].type, 4u);
  EXPECT_EQ(plots[1].option, 5u);
  EXPECT_EQ(plots[1].viewId, 301u);
  EXPECT_EQ(plots[1].recordKey, "00001234");
  EXPECT_EQ(plots[1].recordClass, "CRec");

  auto bars = ParseDialogBarInfo("Main;Caption;CBar;40960;59419;1;Other;;CBar;x;-1;0", 10, dropped);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(bars[0].name, "Main");
  EXPECT_EQ(bars[0].second, "Caption");
  EXPECT_EQ(bars[0].dockingStyle, 0xA000u);
  EXPECT_EQ(bars[0].dockingSide, 0xE81Bu);
  EXPECT_EQ(bars[0].visibleAtStart, 1u);
  EXPECT_EQ(bars[1].dockingStyle, 0u);  // not a number
  EXPECT_EQ(bars[1].visibleAtStart, 0u);

  EXPECT_TRUE(ParsePlotInfo("a;1;2;3;4", 10, dropped).empty());
  EXPECT_EQ(dropped, 5);
  EXPECT_EQ(ParsePlotInfo(Repeat("p;0;0;0;k;CRec", 5), 3, dropped).size(), 3u);
}

TEST(RemoteMirror, PlanSharesRecordsByKeyAndTakesOnlyKnownClasses) {
  FakeRegistry registry;
  const std::string plotInfo =
      "A;0;0;1;K1;CRec;"
      "B;0;0;1;K1;CRec2;"       // same key: shares A's record, whatever its class
      "C;0;0;1;K2;CDeviceTLS;"  // creatable maybe, but no record
      "D;0;0;1;K3;CRec2;"
      "E;0;0;1;K2;CRec";  // K2 was refused: E makes its own record
  MirrorPlan plan =
      PlanMirror(5, plotInfo, "Bar1;x;CBar;0;0;1;Evil;x;CMeasurementSOP;0;0;1;Bar3;;CBar;0;0;0;tail", registry);
  ASSERT_EQ(plan.plots.size(), 5u);
  EXPECT_EQ(plan.recordOfPlot, (std::vector<int>{0, 0, -1, 1, 2}));
  ASSERT_EQ(plan.records.size(), 3u);
  EXPECT_EQ(plan.records[0].key, "K1");
  EXPECT_EQ(plan.records[0].className, "CRec");
  EXPECT_EQ(plan.records[2].key, "K2");
  ASSERT_EQ(plan.bars.size(), 2u);
  EXPECT_EQ(plan.bars[0].name, "Bar1");
  EXPECT_EQ(plan.bars[1].name, "Bar3");
  // The refused record class, the refused bar class and the ragged bar tail.
  EXPECT_EQ(plan.notes.size(), 3u);
}

TEST(RemoteMirror, PlotNumBeyondTheGroupsAddsNothing) {
  FakeRegistry registry;
  struct Case {
    int plotNum;
    std::string info;
    size_t plots;
    bool noted;
  } cases[] = {
      {2, "A;0;0;1;K;CRec;B;0;0;1;K;CRec", 2, false},
      {1, "A;0;0;1;K;CRec;B;0;0;1;K;CRec", 1, false},
      {5, "A;0;0;1;K;CRec;B;0;0;1;K;CRec", 2, true},
      {2, "A;0;0;1;K;CRec;B;0;0", 1, true},
      {1000000, "", 0, true},
      {-3, "A;0;0;1;K;CRec", 0, false},
      {1000, Repeat("p;0;0;0;k;CRec", kMaxPlots + 4), static_cast<size_t>(kMaxPlots), true},
  };
  for (const Case& c : cases) {
    MirrorPlan plan = PlanMirror(c.plotNum, c.info, "", registry);
    EXPECT_EQ(plan.plots.size(), c.plots) << c.plotNum << " " << c.info.substr(0, 40);
    EXPECT_EQ(plan.recordOfPlot.size(), c.plots);
    EXPECT_EQ(!plan.notes.empty(), c.noted) << c.plotNum;
  }
  EXPECT_EQ(PlanMirror(0, "", Repeat("b;x;CBar;0;0;1", kMaxBars + 1), registry).bars.size(),
            static_cast<size_t>(kMaxBars));
}

TEST(RemoteMirror, LocalServersAndSettingsFile) {
  struct Case {
    const char* server;
    bool local;
  } cases[] = {
      {"LOCALHOST", true}, {"localhost", true},    {"LocalHost.localdomain", true},
      {"127.0.0.5", true}, {"127.0.0.1", true},    {"127.1.0.1", false},
      {"10.0.0.7", false}, {"mylocalhost", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocalServer(c.server), c.local) << c.server;

  EXPECT_EQ(RemoteSettingsFile("/data/", "Instruments\\Instruments3"), "/data/Instruments_Instruments3Remote.cfg");
}

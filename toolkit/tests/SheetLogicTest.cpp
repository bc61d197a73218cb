// Page titles as tree paths, the node tree, depth-first moves and the
// frame's caption rules.
#include <gtest/gtest.h>

#include "sheets/SheetLogic.h"

using namespace travo;

namespace {

TEST(SheetLogic, TitlesSplitAtTheFirstUnescapedDoubleColon) {
  struct Case {
    const char* title;
    const char* head;
    const char* rest;
    bool hasRest;
  } cases[] = {
      {"Page", "Page", "", false},
      {"Laser::Power", "Laser", "Power", true},
      {"A::B::C", "A", "B::C", true},
      {R"(A\::B)", "A::B", "", false},
      {R"(A\\::B)", R"(A\)", "B", true},      // an escaped backslash, then the cut
      {R"(A\\\::B)", R"(A\::B)", "", false},  // three: the colons are escaped
      {R"(A\::B::C)", "A::B", "C", true},
      {R"(a\b)", R"(a\b)", "", false},
      {"::x", "", "x", true},
      {"x::", "x", "", true},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    const PageTitleSplit split = SplitPageTitle(c.title);
    EXPECT_EQ(split.head, c.head) << c.title;
    EXPECT_EQ(split.rest, c.rest) << c.title;
    EXPECT_EQ(split.hasRest, c.hasRest) << c.title;
  }
}

// Texts of the nodes visited by repeated moves from `start`.
std::vector<std::string> Walk(const SheetTree& tree, int start, int steps, bool forward) {
  std::vector<std::string> texts;
  int node = start;
  for (int i = 0; i < steps; ++i) {
    node = forward ? tree.Next(node) : tree.Previous(node);
    texts.push_back(tree.At(node).text);
  }
  return texts;
}

TEST(SheetLogic, TitlesBuildOneNodePerPathComponent) {
  SheetTree tree;
  const int power = tree.AddPage("Laser::Power", 0);
  const int sweep = tree.AddPage("Laser::Sweep", 1);
  tree.AddPage(R"(A\::B)", 2);
  const int page = tree.AddPage("Group::Page", 3);
  const int group = tree.AddPage("Group", 4);
  ASSERT_EQ(tree.Roots().size(), 3u);
  const SheetTree::Node& laser = tree.At(tree.Roots()[0]);
  EXPECT_EQ(laser.text, "Laser");
  EXPECT_EQ(laser.page, -1);
  EXPECT_EQ(laser.children, (std::vector<int>{power, sweep}));
  EXPECT_EQ(tree.At(tree.Roots()[1]).text, "A::B");
  EXPECT_EQ(tree.At(tree.Roots()[1]).page, 2);
  EXPECT_EQ(group, tree.Roots()[2]);
  EXPECT_EQ(tree.At(group).page, 4);
  EXPECT_EQ(tree.At(group).children, (std::vector<int>{page}));
  EXPECT_EQ(tree.NodeOfPage(3), page);
  EXPECT_EQ(tree.NodeOfPage(9), -1);
}

TEST(SheetLogic, NextAndPreviousGoDepthFirstWithWrap) {
  SheetTree tree;
  for (const char* title : {"A", "B::B1::B1a", "B::B2", "C", "C::C1::C1a"}) tree.AddPage(title, 0);
  const std::vector<std::string> order = {"B", "B1", "B1a", "B2", "C", "C1", "C1a", "A", "B"};
  EXPECT_EQ(Walk(tree, tree.Roots()[0], 9, true), order);
  EXPECT_EQ(Walk(tree, tree.Roots()[0], 8, false),
            (std::vector<std::string>{"C1a", "C1", "C", "B2", "B1a", "B1", "B", "A"}));
  EXPECT_EQ(tree.At(tree.Next(-1)).text, "A");
  SheetTree empty;
  EXPECT_EQ(empty.Next(-1), -1);
  EXPECT_EQ(empty.Previous(-1), -1);
}

TEST(SheetLogic, EmptyTextTakesTheCaptionOnlyForTheFirstPercentS) {
  EXPECT_EQ(FormatEmptyText("Select a page of %s.", "Laser"), "Select a page of Laser.");
  EXPECT_EQ(FormatEmptyText("%s and %s, 100%% %d", "X"), "X and %s, 100% %d");
  EXPECT_EQ(FormatEmptyText("", "X"), "");
  EXPECT_EQ(FormatEmptyText("trailing %", "X"), "trailing %");
}

TEST(SheetLogic, CaptionGradientAndTextStart) {
  const Rgb caption{0, 84, 227}, face{240, 240, 240};
  EXPECT_EQ(CaptionGradientColumn(caption, face, 10, 10, 200), caption);
  EXPECT_EQ(CaptionGradientColumn(caption, face, 210, 10, 200), face);
  EXPECT_EQ(CaptionGradientColumn(caption, face, 110, 10, 200), (Rgb{120, 162, 233}));
  EXPECT_EQ(CaptionGradientColumn(face, caption, 11, 10, 3), (Rgb{160, 188, 235}));  // truncated
  EXPECT_EQ(CaptionGradientColumn(caption, face, 0, 0, 0), caption);
  EXPECT_EQ(CaptionTextX(false, 16), 2);
  EXPECT_EQ(CaptionTextX(true, 16), 21);
}

}  // namespace

// The value rules of the options pages and the sheet's page table.
#include <gtest/gtest.h>

#include <climits>

#include "options/OptionsLogic.h"

namespace travo::options {
namespace {

std::vector<std::string> Names(const std::vector<PageEntry>& pages) {
  std::vector<std::string> names;
  for (const PageEntry& page : pages) names.push_back(page.className);
  return names;
}

TEST(OptionsLogic, PagesDependOnViewerModeAndTheRemoteSwitch) {
  EXPECT_EQ(Names(PagesFor(false, true)),
            (std::vector<std::string>{"COptionsDialogPage1", "COptionsDialogPage10", "COptionsDialogPage3",
                                      "COptionsDialogPage11", "COptionsDialogPage4", "COptionsDialogPage5",
                                      "COptionsDialogPage6", "COptionsDialogPage7", "COptionsDialogPage8",
                                      "COptionsDialogPage9"}));
  const std::vector<std::string> noRemote = Names(PagesFor(false, false));
  EXPECT_EQ(noRemote.size(), 9u);
  EXPECT_EQ(noRemote.back(), "COptionsDialogPage8");
  // Viewer mode keeps the pages marked for it, whatever the switch says.
  const std::vector<std::string> viewer = {"COptionsDialogPage1", "COptionsDialogPage10", "COptionsDialogPage6",
                                           "COptionsDialogPage7"};
  EXPECT_EQ(Names(PagesFor(true, true)), viewer);
  EXPECT_EQ(Names(PagesFor(true, false)), viewer);
  // Every page's image is one of the eleven icons.
  for (const PageEntry& page : PageTable()) {
    EXPECT_GE(page.image, 0);
    EXPECT_LT(page.image, static_cast<int>(PageIcons().size()));
  }
}

TEST(OptionsLogic, StartPageIsTheNumberedPageOrTheStoredOne) {
  EXPECT_EQ(StartPageName(3, "COptionsDialogPage7"), "COptionsDialogPage3");
  EXPECT_EQ(StartPageName(11, ""), "COptionsDialogPage11");
  EXPECT_EQ(StartPageName(-1, "COptionsDialogPage7"), "COptionsDialogPage7");
  EXPECT_EQ(StartPageName(0, ""), "");
}

TEST(OptionsLogic, FoldersGetOneSeparator) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/data", "/data/"}, {"/data/", "/data/"}, {"C:\\Data\\", "C:\\Data\\"}, {"", ""}, {"x", "x/"}};
  for (const auto& c : cases) EXPECT_EQ(FolderWithSeparator(c.in), c.out) << c.in;
}

TEST(OptionsLogic, HistoryCountIsATruncatedNonNegativeNumber) {
  const struct {
    const char* in;
    int out;
  } cases[] = {{"-5", 0},   {"12.9", 12},       {"x", 0},   {"", 0},    {"100", 100}, {" 7", 7},
               {"3abc", 3}, {"1e300", INT_MAX}, {"nan", 0}, {"inf", 0}, {"-0.5", 0},  {"2147483647", INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(HistoryCountFromText(c.in), c.out) << c.in;
}

TEST(OptionsLogic, QuickSaveTemplateAlwaysHoldsTheCounter) {
  EXPECT_EQ(QuickSaveTemplateForStore("%D"), "%D_%C");
  EXPECT_EQ(QuickSaveTemplateForStore("%D_%C"), "%D_%C");
  EXPECT_EQ(QuickSaveTemplateForStore("%C%T"), "%C%T");
  EXPECT_EQ(QuickSaveTemplateForStore(""), "_%C");
  // The macro letters are case-sensitive.
  EXPECT_EQ(QuickSaveTemplateForStore("%c"), "%c_%C");
}

TEST(OptionsLogic, GpibRowIsTheLastMatchIgnoringCase) {
  const std::vector<std::string> rows = {"", "M00123", "m00456", "M00456"};
  EXPECT_EQ(GpibRowFor(rows, "m00123"), 1);
  EXPECT_EQ(GpibRowFor(rows, "M00456"), 3);
  EXPECT_EQ(GpibRowFor(rows, "M99999"), 0);
  EXPECT_EQ(GpibRowFor(rows, ""), 0);
  EXPECT_EQ(GpibRowFor({}, "M00123"), 0);
}

TEST(OptionsLogic, AnalysisListsShowEachRowOnce) {
  std::vector<int> list = {5, 1};
  AddAnalysisRow(list, 3);
  AddAnalysisRow(list, 3);
  EXPECT_EQ(list, (std::vector<int>{5, 1, 3, 3}));
  AnalysisLists lists = FillAnalysisLists(list, 6);
  EXPECT_EQ(lists.chosen, (std::vector<int>{5, 1, 3}));
  EXPECT_EQ(lists.available, (std::vector<int>{0, 2, 4}));

  RemoveAnalysisRow(list, 3);
  EXPECT_EQ(list, (std::vector<int>{5, 1}));

  // Numbers outside the catalogue are not listed.
  lists = FillAnalysisLists({-1, 16, 2}, 4);
  EXPECT_EQ(lists.chosen, (std::vector<int>{2}));
  EXPECT_EQ(lists.available, (std::vector<int>{0, 1, 3}));

  EXPECT_EQ(AllAnalysisRows(4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(FillAnalysisLists(AllAnalysisRows(4), 4).available.empty());
}

TEST(OptionsLogic, SelectionAfterRefillStaysInTheList) {
  EXPECT_EQ(RowAfterRefill(2, 5), 2);
  EXPECT_EQ(RowAfterRefill(4, 4), 3);
  EXPECT_EQ(RowAfterRefill(0, 0), -1);
  EXPECT_EQ(RowAfterRefill(-1, 3), 0);
}

}  // namespace
}  // namespace travo::options

// The sheet's rules without windows: the remembered page, the demo-data
// page, baud rates, GPIB addresses in descriptors and the address dialog's
// input.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "VelkSheetLogic.h"

namespace travo::sheet {
namespace {

TEST(VelkSheetLogicTest, RememberedPageMatchesTheClassNameExactly) {
  const std::vector<std::string> pages = {"CVelkDriverPropertiesDialogPage1", "CVelkDriverPropertiesDialogPage2",
                                          "CVelkDriverPropertiesDialogPage5"};
  struct Case {
    const char* remembered;
    int index;
  } cases[] = {{"", -1},
               {"CSomethingElse", -1},
               {"cvelkdriverpropertiesdialogpage2", -1},
               {"CVelkDriverPropertiesDialogPage4", -1},
               {"CVelkDriverPropertiesDialogPage2 ", -1},
               {"CVelkDriverPropertiesDialogPage2", 1},
               {"CVelkDriverPropertiesDialogPage5", 2}};
  for (const Case& c : cases) EXPECT_EQ(RememberedPageIndex(pages, c.remembered), c.index) << c.remembered;
  // Two pages of one class: the later one is made active last.
  EXPECT_EQ(RememberedPageIndex({"A", "B", "A"}, "A"), 2);
  EXPECT_EQ(RememberedPageIndex({}, "A"), -1);
}

TEST(VelkSheetLogicTest, DemoDataPageNeedsTheOptionAndTheModel) {
  EXPECT_TRUE(HasDemoDataPage(true, "KX-9"));
  EXPECT_FALSE(HasDemoDataPage(false, "KX-9"));
  EXPECT_FALSE(HasDemoDataPage(true, "KX-10"));
  EXPECT_FALSE(HasDemoDataPage(true, "kx-9"));
  EXPECT_FALSE(HasDemoDataPage(true, ""));
}

TEST(VelkSheetLogicTest, BaudRatesOfTheList) {
  struct Case {
    int rate;
    int index;
  } cases[] = {{9600, 0}, {19200, 1}, {57600, 2}, {115200, 3}, {38400, 3}, {0, 3}, {-9600, 3}, {230400, 3}};
  for (const Case& c : cases) EXPECT_EQ(BaudIndexForRate(c.rate), c.index) << c.rate;
  for (int i = 0; i < kBaudRateCount; ++i) EXPECT_EQ(BaudRateForIndex(i, -7), kBaudRates[i]);
  // No item chosen (or an index past the list) keeps what the caller has.
  EXPECT_EQ(BaudRateForIndex(-1, 38400), 38400);
  EXPECT_EQ(BaudRateForIndex(kBaudRateCount, 38400), 38400);
  EXPECT_EQ(BaudRateForIndex(INT_MIN, 1), 1);
}

TEST(VelkSheetLogicTest, OnlyComDescriptorsAreSerial) {
  EXPECT_TRUE(IsSerialDescriptor("COM3"));
  EXPECT_TRUE(IsSerialDescriptor("COM"));
  EXPECT_FALSE(IsSerialDescriptor("com3"));
  EXPECT_FALSE(IsSerialDescriptor("Com3"));
  EXPECT_FALSE(IsSerialDescriptor("CO"));
  EXPECT_FALSE(IsSerialDescriptor(""));
  EXPECT_FALSE(IsSerialDescriptor("GPIB0::5::INSTR"));
  EXPECT_FALSE(IsSerialDescriptor(" COM3"));
}

TEST(VelkSheetLogicTest, GpibAddressBetweenTheFirstTwoSeparators) {
  struct Case {
    const char* descriptor;
    int address;
  } cases[] = {
      {"GPIB0::30::INSTR", 30},
      {"GPIB1::5::INSTR", 5},
      {"GPIB0::0::INSTR", 0},
      {"GPIB0::-3::INSTR", -3},
      {"GPIB0:: 12::INSTR", 12},
      {"GPIB0::12abc::INSTR", 12},
      {"GPIB0::+7::INSTR", 7},
      {"GPIB::9::", 9},
      {"GPIB0::30", -1},
      {"GPIB0::::INSTR", -1},
      {"GPIB0::abc::INSTR", -1},
      {"GPIB0::99999999999::INSTR", -1},
      {"GPIB0::2147483647::INSTR", INT_MAX},
      {"gpib0::5::INSTR", -1},
      {"USB::04400123", -1},
      {"COM1", -1},
      {"GPIB", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseGpibAddress(c.descriptor), c.address) << c.descriptor;
}

TEST(VelkSheetLogicTest, RewriteKeepsTheBoardPart) {
  EXPECT_EQ(RewriteGpibAddress("GPIB0::30::INSTR", 12), "GPIB0::12::INSTR");
  EXPECT_EQ(RewriteGpibAddress("GPIB1::5::INSTR", 30), "GPIB1::30::INSTR");
  // Whatever followed the address is replaced by "::INSTR".
  EXPECT_EQ(RewriteGpibAddress("GPIB0::7::SOCKET::x", 10), "GPIB0::10::INSTR");
  EXPECT_EQ(RewriteGpibAddress("GPIB0", 10), "GPIB0::10::INSTR");
}

TEST(VelkSheetLogicTest, NewAddressMustBeAWholeNumberFromTenToThirty) {
  struct Case {
    const char* text;
    bool accepted;
    int address;
    const char* message;
  } cases[] = {
      {"10", true, 10, ""},
      {"30", true, 30, ""},
      {" 20 ", true, 20, ""},
      {"+15", true, 15, ""},
      {"9", false, 0, "Please enter an integer between 10 and 30."},
      {"31", false, 0, "Please enter an integer between 10 and 30."},
      {"-12", false, 0, "Please enter an integer between 10 and 30."},
      {"99999999999", false, 0, "Please enter an integer."},
      {"abc", false, 0, "Please enter an integer."},
      {"", false, 0, "Please enter an integer."},
      {"12x", false, 0, "Please enter an integer."},
      {"1 2", false, 0, "Please enter an integer."},
  };
  for (const Case& c : cases) {
    int address = 0;
    std::string message = "before";
    EXPECT_EQ(ParseNewGpibAddress(c.text, address, message), c.accepted) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(VelkSheetLogicTest, WaitBarRunsInStepsOfTen) {
  std::vector<int> positions;
  int position = 0;
  for (int i = 0; i < 11; ++i) positions.push_back(position = NextWaitPosition(position));
  EXPECT_EQ(positions, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 10}));
}

}  // namespace
}  // namespace travo::sheet

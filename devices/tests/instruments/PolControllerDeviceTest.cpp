// The polarization-controller base: properties, commands, the SOP table and
// its file, stepping, markers and the model chooser.
#include <rapidcheck.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Format.h"
#include "InstrumentTestSupport.h"
#include "services/AppStatus.h"

namespace travo::test {
namespace {

using namespace std::string_literals;

class PolControllerDeviceTest : public InstrumentTest {
 protected:
  TestController* Controller() {
    if (!m_controller) m_controller = Listed<TestController>();
    return m_controller;
  }
  std::string TableFile() { return FolderFile("SOPTable" + Controller()->GetTargetName() + ".asc"); }
  static std::vector<float> Target(float s1, float s2, float s3) { return {1.0f, s1, s2, s3}; }

  TestController* m_controller = nullptr;
};

TEST_F(PolControllerDeviceTest, ReadingsBeforeAnyReadAreZero) {
  TestController& controller = *Controller();
  EXPECT_EQ(Get(controller, "CurrentSOP"), "0,0,0,0");
  EXPECT_EQ(Get(controller, "CurrentSOPN"), "0,0,0");
  EXPECT_EQ(Get(controller, "CurrentDOP"), "0");
  controller.SetReading(CStokesVector(2.0f, 1.0f, 0.0f, 0.0f));
  EXPECT_EQ(Get(controller, "CurrentSOP"), "2,1,0,0");
  EXPECT_EQ(Get(controller, "CurrentSOPN"), "0.5,0,0");
  EXPECT_EQ(Get(controller, "CurrentDOP"), "0.5");
  EXPECT_EQ(Get(controller, "SOPTableSize"), "4");
  EXPECT_EQ(Get(controller, "SOPTableIndex"), "-1");
  EXPECT_EQ(Get(controller, "WPL"), "0.000000,0.500000,1.000000");
}

TEST_F(PolControllerDeviceTest, TableIndexOutOfRangeGoesToTheLastRow) {
  TestController& controller = *Controller();
  for (const char* value : {"99", "-5"}) {
    SCOPED_TRACE(value);
    controller.targets.clear();
    EXPECT_EQ(Command(controller, std::string("Set SOPTableIndex,") + value), 0);
    EXPECT_EQ(controller.GetSOPTableIndex(), 3);
    EXPECT_EQ(controller.targets, (std::vector<std::vector<float>>{Target(0, -1, 0)}));
  }
  EXPECT_EQ(Command(controller, "Set SOPTableIndex,1"), 0);
  EXPECT_EQ(controller.targets.back(), Target(0, 1, 0));
  // The event names the device.
  const auto events = m_events.DeviceEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().mask, 4u);
  EXPECT_EQ(events.front().argument, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(&controller)));
}

TEST_F(PolControllerDeviceTest, SetsWithTheWrongFieldCountAnswer57AndSendNothing) {
  TestController& controller = *Controller();
  EXPECT_EQ(Command(controller, "Set TargetSOP,0.5,0.5"), 57);
  EXPECT_EQ(Command(controller, "Set WPL,1,2"), 57);
  EXPECT_EQ(Command(controller, "Set SOPTableIndex,1,2"), 57);
  EXPECT_TRUE(controller.targets.empty());
  EXPECT_TRUE(controller.controller->sent.empty());

  EXPECT_EQ(Command(controller, "Set TargetSOP,0.5,-0.5,0.25"), 0);
  EXPECT_EQ(controller.targets, (std::vector<std::vector<float>>{Target(0.5f, -0.5f, 0.25f)}));
  EXPECT_EQ(Command(controller, "Set WPL,1,2,3"), 0);
  EXPECT_EQ(controller.controller->sent, (std::vector<float>{1, 2, 3}));
  // Without a Velk driver there is no digital output; the base answers
  // read-only and unknown names.
  EXPECT_EQ(Command(controller, "Set DigitalOutput,1"), 17);
  EXPECT_EQ(Command(controller, "Set CurrentSOP,1"), 17);
  EXPECT_EQ(Command(controller, "Set Nothing,1"), 17);
}

TEST_F(PolControllerDeviceTest, CommandsNeedAnActiveDevice) {
  TestController& controller = *Controller();
  EXPECT_EQ(Command(controller, "Manual"), 52);
  ASSERT_EQ(controller.Activate(), 0);
  EXPECT_EQ(Command(controller, "Manual"), 0);
  EXPECT_EQ(Command(controller, "Scramble"), 0);
  EXPECT_EQ(controller.shownBars, (std::vector<std::string>{"1,1", "2,1"}));
  EXPECT_EQ(Command(controller, "LoadSOPTable"), 57);
  EXPECT_EQ(Command(controller, "Unknown"), 100);
}

TEST_F(PolControllerDeviceTest, SteppingWrapsToTheFirstRow) {
  TestController& controller = *Controller();
  controller.SetSOPTableIndex(2);
  controller.SetStepping(1);
  const int updates = controller.sopUpdates;
  // Within 100 ms nothing happens.
  m_clock.Advance(100);
  controller.PeriodicUpdate();
  EXPECT_EQ(controller.sopUpdates, updates);
  const std::vector<std::vector<float>> expected = {Target(0, -1, 0), Target(1, 0, 0), Target(0, 1, 0)};
  for (size_t step = 0; step < expected.size(); ++step) {
    m_clock.Advance(201);
    controller.PeriodicUpdate();
  }
  EXPECT_EQ(controller.targets, expected);
  EXPECT_EQ(controller.GetSOPTableIndex(), 1);
  EXPECT_EQ(controller.sopUpdates, updates + 3);
}

// A file of another shape than 3 columns, whatever its first line holds:
// told by its column count, the table and its file kept. An empty file has
// 0 columns; a line of two million values is refused by its count before
// the table sizes a row for them.
TEST_F(PolControllerDeviceTest, AWrongColumnCountKeepsTheTableAndItsFile) {
  TestController& controller = *Controller();
  ASSERT_EQ(controller.Activate(), 0);
  const std::string before = controller.FormatSOPTable();
  std::string wide;
  for (int i = 0; i < 2000000; ++i) wide += "0.5 ";
  const struct {
    const char* name;
    std::string text;
    int columns;
  } kCases[] = {
      {"four", "1 2 3 4\n5 6 7 8\n", 4},
      {"empty", "", 0},
      {"blank lines", "\n \t\n\r\n", 0},
      {"two million values on one line", wide + "\n", 2000000},
  };
  size_t boxes = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = FolderFile("shape.asc");
    WriteText(file, c.text);
    std::string reply;
    EXPECT_EQ(Command(controller, "LoadSOPTable " + file, &reply), 69);
    const std::string told = "The file has " + std::to_string(c.columns) + " columns instead of 3 columns.";
    EXPECT_EQ(reply, told);
    ASSERT_EQ(MessageTexts().size(), ++boxes);
    EXPECT_EQ(MessageTexts().back(), told);
    EXPECT_EQ(controller.FormatSOPTable(), before);
  }
  // A file that cannot be opened answers 79 with its reason, without the box.
  const std::string missing = FolderFile("missing.asc");
  std::string reply;
  EXPECT_EQ(Command(controller, "LoadSOPTable " + missing, &reply), 79);
  EXPECT_EQ(reply,
            "SOP table " + missing + " not loaded: the file could not be opened. The table in use is unchanged.");
  EXPECT_EQ(MessageTexts().size(), boxes);
  EXPECT_EQ(controller.FormatSOPTable(), before);
  // The table goes to its file on deactivation as it is.
  EXPECT_EQ(controller.Deactivate(), 0);
  EXPECT_EQ(ReadText(TableFile()), before);
  EXPECT_EQ(before, "1.00\t0.00\t0.00\n0.00\t1.00\t0.00\n-1.00\t0.00\t0.00\n0.00\t-1.00\t0.00\n");
}

TEST_F(PolControllerDeviceTest, AnEmptyTableNeverReplacesTheStoredFile) {
  TestController& controller = *Controller();
  WriteText(TableFile(), "1 0 0\n");
  ASSERT_EQ(controller.Activate(), 0);
  EXPECT_EQ(controller.GetSOPTableRowCount(), 1);
  controller.GetSOPTable().SetSize(0, 3);
  ASSERT_EQ(controller.Deactivate(), 0);
  EXPECT_EQ(ReadText(TableFile()), "1 0 0\n");
}

TEST_F(PolControllerDeviceTest, TheTableFileRoundTrips) {
  TestController& controller = *Controller();
  ASSERT_EQ(controller.Activate(), 0);
  const std::string file = FolderFile("five.asc");
  WriteText(file, "0.5\t0.5\t0.71\n-0.25 0 0.97\n0;0;1\n0 0 -1\n1 0 0\n");
  ASSERT_EQ(Command(controller, "LoadSOPTable " + file), 0);
  EXPECT_EQ(controller.GetSOPTableIndex(), -2);
  EXPECT_EQ(Get(controller, "SOPTableSize"), "5");
  // The result tables follow the new size.
  EXPECT_EQ(controller.GetReachedSOPTable().GetRowCount(), 5);
  EXPECT_EQ(controller.GetChannelTable().GetRowCount(), 5);
  EXPECT_EQ(controller.GetChannelTable().GetColumnCount(), 3);
  EXPECT_EQ(controller.GetChannelTable().GetColumnNames(), (std::vector<std::string>{"L/4", "L/4", "L/2"}));
  ASSERT_EQ(controller.Deactivate(), 0);

  // Another device of the same target name finds the table at activation.
  auto other = std::make_unique<TestController>();
  const std::string saved = ReadText(TableFile());
  EXPECT_EQ(saved, "0.50\t0.50\t0.71\n-0.25\t0.00\t0.97\n0.00\t0.00\t1.00\n0.00\t0.00\t-1.00\n1.00\t0.00\t0.00\n");
  std::filesystem::rename(TableFile(), FolderFile("SOPTable" + other->GetTargetName() + ".asc"));
  ASSERT_EQ(other->Activate(), 0);
  EXPECT_EQ(other->FormatSOPTable(), saved);
  other->Deactivate();
}

// Ten good rows and one that is no state of polarization, at the end or
// among them: refused whichever way the file comes, the table in use kept.
TEST_F(PolControllerDeviceTest, ATableWithValuesThatAreNoFiniteNumbersIsRefused) {
  TestController& controller = *Controller();
  ASSERT_EQ(controller.Activate(), 0);
  const std::string before = controller.FormatSOPTable();
  std::string good;
  for (int r = 0; r < 10; ++r) good += "0.6 0.8 0\n";
  const struct {
    const char* name;
    std::string text;
    const char* told;
  } kCases[] = {
      {"nan row last", good + "nan nan nan\n", "row 11 holds nan nan nan"},
      {"infinities among good rows", "1 0 0\n0 1 0\ninf -inf 0\n" + good, "row 3 holds inf -inf 0"},
      // Beyond a double: read as "%lf" reads it, an infinity, never as 0.
      {"1e400", good + "1e400 0 0\n", "row 11 holds inf 0 0"},
      {"-1e400 after a blank line", "\n0 0 1\n\n-1e400 0 0\n", "row 2 holds -inf 0 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = FolderFile("bad.asc");
    WriteText(file, c.text);
    std::string reply;
    EXPECT_EQ(Command(controller, "LoadSOPTable " + file, &reply), 17);
    EXPECT_EQ(reply, "SOP table " + file + " not loaded: " + c.told +
                         ", values that are no finite numbers. The table in use is unchanged.");
    EXPECT_EQ(controller.FormatSOPTable(), before);
    EXPECT_EQ(Get(controller, "SOPTableSize"), "4");
  }
  // A script's load opens no box; the same file chosen at the window does.
  EXPECT_TRUE(MessageTexts().empty());
  m_prompts.PushFilePaths({FolderFile("bad.asc")});
  EXPECT_EQ(controller.LoadSOPTable(std::string()), 17);
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("row 2 holds -inf 0 0"), std::string::npos);
  EXPECT_EQ(controller.FormatSOPTable(), before);
  ASSERT_EQ(controller.Deactivate(), 0);
  EXPECT_EQ(ReadText(TableFile()), before);
}

// A field that is no decimal number (a hex float, a word, a number with
// letters behind it) is read as some number it is not; refused as the rows
// of no finite numbers are, the field named, the table in use kept. A
// decimal comma and a leading "+" are decimal numbers.
TEST_F(PolControllerDeviceTest, ATableWithAValueThatIsNoDecimalNumberIsRefused) {
  TestController& controller = *Controller();
  ASSERT_EQ(controller.Activate(), 0);
  const std::string before = controller.FormatSOPTable();
  std::string good;
  for (int r = 0; r < 10; ++r) good += "0.6 0.8 0\n";
  const struct {
    const char* name;
    std::string text;
    const char* told;  // "": taken
  } kCases[] = {
      {"hex float overflowing", good + "0x1p2000 0 0\n", "row 11 holds \"0x1p2000\" in column 1"},
      {"small hex float", "0 0 1\n0 0x1p-2 1\n", "row 2 holds \"0x1p-2\" in column 2"},
      {"word", "0 0 1\n0 0 one\n" + good, "row 2 holds \"one\" in column 3"},
      {"letters behind a number", "0 0 1e1x\n", "row 1 holds \"1e1x\" in column 3"},
      {"before a nan row", good + "0 x 0\nnan nan nan\n", "row 11 holds \"x\" in column 2"},
      // The table ends a line at a NUL byte and reads what is behind as 0.
      {"a line of NUL bytes", "0.1 0.2 0.3\n\0\0\0\n"s, "row 2 holds \"\\0\\0\\0\" in column 1"},
      {"a NUL inside a value", "0.5\0 0.5 0.5\n"s, "row 1 holds \"0.5\\0\" in column 1"},
      {"a NUL line first", "\0\n0 0 1\n"s, "row 1 holds \"\\0\" in column 1"},
      {"NULs behind good rows", good + "\0\0\0\0"s, "row 11 holds \"\\0\\0\\0\\0\" in column 1"},
      {"other control bytes", "0 0 1\x01\n", "row 1 holds \"1\\x01\" in column 3"},
      {"decimal comma and plus", "+0,6 0.8 -0\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = FolderFile("bad.asc");
    WriteText(file, c.text);
    std::string reply;
    if (*c.told == '\0') {
      EXPECT_EQ(Command(controller, "LoadSOPTable " + file, &reply), 0) << reply;
      EXPECT_EQ(Get(controller, "SOPTableSize"), "1");
      continue;
    }
    EXPECT_EQ(Command(controller, "LoadSOPTable " + file, &reply), 17);
    EXPECT_EQ(reply, "SOP table " + file + " not loaded: " + c.told +
                         ", which is no decimal number. The table in use is unchanged.");
    EXPECT_EQ(controller.FormatSOPTable(), before);
    EXPECT_EQ(Get(controller, "SOPTableSize"), "4");
  }
  EXPECT_TRUE(MessageTexts().empty());
}

// A row of other than 3 values is read with 0 for the values it lacks and
// without those beyond: refused, the row and the column named. A number of
// 5,000 digits is beyond any number the table holds: an infinity, refused
// as 1e400 is, never the 0 it was read as; one of 5,000 digits that is
// small enough is the number it is.
TEST_F(PolControllerDeviceTest, ATableRowOfAnotherWidthOrBeyondAnyNumberIsRefused) {
  TestController& controller = *Controller();
  ASSERT_EQ(controller.Activate(), 0);
  const std::string before = controller.FormatSOPTable();
  std::string good;
  for (int r = 0; r < 10; ++r) good += "0.6 0.8 0\n";
  const std::string huge(5000, '7');
  const std::string tiny = "0." + std::string(4998, '0') + "5";
  const struct {
    const char* name;
    std::string text;
    const char* told;  // "": taken
  } kCases[] = {
      {"short row", good + "0.5\n", "row 11 holds no value in column 2"},
      {"two values", "0 0 1\n0.5;0.5\n" + good, "row 2 holds no value in column 3"},
      {"a fourth value", "0 0 1\n0.6 0.8 0 0.4\n",
       "row 2 holds \"0.4\" in column 4, beyond the 3 columns of the table"},
      {"a fourth word", "0 0 1\n0 0 1 x\n", "row 2 holds \"x\" in column 4, beyond the 3 columns of the table"},
      {"short before a nan row", good + "0 1\nnan nan nan\n", "row 11 holds no value in column 3"},
      {"5000 digits", good + huge + " 0 0\n", "row 11 holds inf 0 0, values that are no finite numbers"},
      {"minus 5000 digits", "0 0 -" + huge + "\n", "row 1 holds 0 0 -inf, values that are no finite numbers"},
      {"5000 digits with an exponent", "0 0 1\n1" + tiny.substr(2) + "e-9 0 0\n",
       "row 2 holds inf 0 0, values that are no finite numbers"},
      {"5000 digits of a small number", "0 0 1\n" + tiny + " 0 1\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = FolderFile("width.asc");
    WriteText(file, c.text);
    std::string reply;
    if (*c.told == '\0') {
      EXPECT_EQ(Command(controller, "LoadSOPTable " + file, &reply), 0) << reply;
      EXPECT_EQ(Get(controller, "SOPTableSize"), "2");
      EXPECT_EQ(controller.FormatSOPTable(), "0.00\t0.00\t1.00\n0.00\t0.00\t1.00\n");
      continue;  // the last case
    }
    EXPECT_EQ(Command(controller, "LoadSOPTable " + file, &reply), 17);
    EXPECT_EQ(reply, "SOP table " + file + " not loaded: " + c.told + ". The table in use is unchanged.");
    EXPECT_EQ(controller.FormatSOPTable(), before);
  }
  EXPECT_TRUE(MessageTexts().empty());
}

// A table file damaged as disks and crashes damage files (cut at any byte,
// zeros over any part, NUL bytes put in, zeros behind a cut, a block
// repeated), loaded by a script: either refused with its reason and the
// table in use kept, or every row of the table is the three numbers a line
// of the file holds, whole, in the file's order.
TEST_F(PolControllerDeviceTest, ADamagedTableFileLoadsOnlyWhatItHoldsOrIsRefused) {
  TestController& controller = *Controller();
  ASSERT_EQ(controller.Activate(), 0);
  std::string table;
  for (int r = 0; r < 60; ++r)
    table += travo::StrFormat("%.2f\t%.2f\t%.2f\n", 0.01 * r - 0.3, 0.8 - 0.005 * r, r % 2 ? 0.6 : -0.6);
  const std::string file = FolderFile("damaged.asc");
  const bool held = rc::check("a damaged table", [&] {
    const int kind = *rc::gen::inRange(0, 5).as("kind");
    const size_t at = *rc::gen::inRange<size_t>(0, table.size()).as("at");
    const size_t length = *rc::gen::inRange<size_t>(1, 400).as("length");
    std::string text = table;
    switch (kind) {
      case 0:  // cut
        text.resize(at);
        break;
      case 1:  // zeros over a part
        std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at), std::min(length, text.size() - at), '\0');
        break;
      case 2:  // NUL bytes put in
        text.insert(at, length, '\0');
        break;
      case 3:  // zeros behind a cut
        text.resize(at);
        text.append(length, '\0');
        break;
      default:  // a block repeated
        text.insert(std::min(at + length, text.size()), table.substr(at, length));
        break;
    }
    WriteText(file, text);
    const std::string before = controller.FormatSOPTable();
    std::string reply;
    const int status = Command(controller, "LoadSOPTable " + file, &reply);
    if (status != 0) {
      RC_ASSERT(!reply.empty());
      RC_ASSERT(controller.FormatSOPTable() == before);
      return;
    }
    // The lines that hold fields, as the table splits them.
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      for (char& c : line)
        if (c == ';' || c == '\t' || c == '\r') c = ' ';
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string word; words >> word;) fields.push_back(word);
      if (!fields.empty()) lines.push_back(fields);
    }
    const CMeasurementTable& loaded = controller.GetSOPTable();
    RC_ASSERT(static_cast<size_t>(loaded.GetRowCount()) == lines.size());
    for (size_t r = 0; r < lines.size(); ++r) {
      RC_ASSERT(lines[r].size() == 3u);
      for (size_t c = 0; c < 3; ++c) {
        char* end = nullptr;
        const double value = std::strtod(lines[r][c].c_str(), &end);
        RC_ASSERT(*end == '\0');
        RC_ASSERT(loaded.GetCellValue(static_cast<int>(r), static_cast<int>(c)) == value);
      }
    }
  });
  EXPECT_TRUE(held);
}

// A table file written with such rows before they were refused: the start
// leaves the table as it was, keeps the file beside and says so.
TEST_F(PolControllerDeviceTest, AStoredTableWithValuesThatAreNoFiniteNumbersIsKeptAsideAndTold) {
  RecordingAppStatus status;
  ScopedAppStatus statusScope(status);
  TestController& controller = *Controller();
  const std::string before = controller.FormatSOPTable();
  const std::string stored = "1.00\t0.00\t0.00\nnan\tnan\tnan\ninf\t-inf\tinf\n";
  WriteText(TableFile(), stored);
  ASSERT_EQ(controller.Activate(), 0);
  EXPECT_EQ(controller.FormatSOPTable(), before);
  const std::string refused = "SOP table " + TableFile() +
                              " not loaded: row 2 holds nan nan nan, values that are no finite numbers. The table "
                              "in use is unchanged.";
  ASSERT_FALSE(status.StatusTexts().empty());
  EXPECT_EQ(status.StatusTexts().back().text, refused + " The file is kept as " + TableFile() + ".damaged.");
  bool logged = false;
  for (const auto& line : m_log.LogLines()) logged = logged || line.text == refused;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(MessageTexts().empty());
  ASSERT_EQ(controller.Deactivate(), 0);
  EXPECT_EQ(ReadText(TableFile()), before);
  EXPECT_EQ(ReadText(TableFile() + ".damaged"), stored);
}

TEST_F(PolControllerDeviceTest, MarkersFollowTheHighlightAndReachedFlags) {
  TestController& controller = *Controller();
  controller.ResetSOPTableResults();
  CStokesWndMarkerArray& markers = controller.GetSphereOptions().Markers;
  ASSERT_EQ(markers.GetSize(), 8);
  EXPECT_EQ(markers[2].Color, 0x0000FFu);
  EXPECT_DOUBLE_EQ(markers[2].Sop.m_s2, 1.0);
  EXPECT_DOUBLE_EQ(markers[2].Sop.m_power, 1.0);
  EXPECT_DOUBLE_EQ(markers[2].Radius, 0.01);
  EXPECT_EQ(markers[2].Flags, 2);
  EXPECT_EQ(markers[3].Color, 0x008000u);
  EXPECT_EQ(markers[3].Flags, 2);

  controller.SetHighlightTargets(1);
  EXPECT_EQ(markers[2].Flags, 4);
  *controller.GetReachedSOPTable().GetDoubleCell(1, 0) = 0.1;
  *controller.GetReachedSOPTable().GetDoubleCell(1, 1) = 0.9;
  controller.UpdateSOPMarkers();
  // Reached SOPs show only with their flag.
  EXPECT_EQ(markers[3].Flags, 2);
  EXPECT_DOUBLE_EQ(markers[3].Sop.m_s1, 0.0);
  controller.SetShowReachedSOPs(1);
  EXPECT_EQ(markers[3].Flags, 4);
  EXPECT_DOUBLE_EQ(markers[3].Sop.m_s1, 0.1);
  EXPECT_DOUBLE_EQ(markers[3].Sop.m_s2, 0.9);
  // A row not reached yet stays hidden at the origin.
  EXPECT_EQ(markers[5].Flags, 2);
  controller.SetHighlightTargets(0);
  EXPECT_EQ(markers[2].Flags, 2);
}

TEST_F(PolControllerDeviceTest, TheUsbModelIsMadeByNameAndNothingWhenItIsMissing) {
  if (CRuntimeClass::FromName("CDevicePolControllerCypress")) GTEST_SKIP() << "the USB controller is linked in";
  m_prompts.PushListChoice({6});
  EXPECT_EQ(CDevicePolControllerGeneric::ChooseModelAndCreate(), nullptr);
  EXPECT_EQ(m_app.GetDeviceCount(), 0);
  const auto requests = m_prompts.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "Choose Polarization Controller Model");
  EXPECT_EQ(requests[0].items, CDevicePolControllerGeneric::Models());
  EXPECT_EQ(requests[0].items[6], "KX-11");
  // Cancelled: nothing either.
  m_prompts.PushListCancel();
  EXPECT_EQ(CDevicePolControllerGeneric::ChooseModelAndCreate(), nullptr);
}

// A DSP controller stand-in registered under the class name the chooser asks
// for (the real class, once linked in, is registered first and wins).
class StandInDspController : public TestController {};
CObject* MakeStandInDsp() { return new StandInDspController; }
const CRuntimeClass kStandInDsp{"CDevicePolControllerDSP", &MakeStandInDsp, RUNTIME_CLASS(CDevicePolControllerGeneric)};
const RuntimeClassRegistration kStandInDspRegistration(&kStandInDsp);

TEST_F(PolControllerDeviceTest, OtherModelsMakeTheDspControllerAndListIt) {
  m_prompts.PushListChoice({0});
  CDeviceGeneric* device = CDevicePolControllerGeneric::ChooseModelAndCreate();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(m_app.GetDeviceCount(), 1);
  EXPECT_EQ(m_app.GetDevice(0), device);
  EXPECT_NE(DynamicDowncast<CDevicePolControllerGeneric>(device), nullptr);
}

}  // namespace
}  // namespace travo::test

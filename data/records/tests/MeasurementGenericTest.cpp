#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MeasurementSOP.h"
#include "PromptHost.h"
#include "RecordsTestSupport.h"
#include "services/AppDeviceEvents.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"

using recordtest::Logged;
using recordtest::Warnings;
using travo::test::TempDir;
using Kind = travo::RecordingAppLog::LogKind;

namespace {

// Sizes the record before writing, because the rows go directly into the buffer GetStokesRows
// returns.
void Fill(CMeasurementSOP& record, const std::vector<CStokesVector>& rows) {
  EXPECT_EQ(record.SetRowCount(static_cast<int>(rows.size())), 0);
  for (size_t i = 0; i < rows.size(); ++i) record.GetStokesRows()[i] = rows[i];
}

// The tests give rows distinct S0 values, so this one column shows which rows survived and in what
// order.
std::vector<float> S0s(const CMeasurementSOP& record) {
  std::vector<float> out;
  for (int i = 0; i < record.GetRowCount(); ++i) out.push_back(record.GetStokes(i).S0);
  return out;
}

// A one-row record whose s0 tells it apart from another record of the same title.
std::unique_ptr<CMeasurementSOP> Titled(const std::string& title, float s0 = 1) {
  auto record = std::make_unique<CMeasurementSOP>();
  record->SetTitle(title);
  record->SetRowCount(1);
  record->GetStokesRows()[0] = {s0, 0, 0, 0};
  return record;
}

TEST(MeasurementGeneric, NewRecord) {
  CMeasurementGeneric record;
  EXPECT_EQ(record.GetDataSetNameList(), std::vector<std::string>{"Default"});
  EXPECT_EQ(record.GetXAxisKind(), 1);
  // Kind 1 is the initial setting, but a record without any scale can only offer data points, kind
  // 0.
  EXPECT_EQ(record.SelectValidXAxis(), 0);
  record.SetTimeScale(0, 0.1);
  // Kind 1 asks for wavelength, which this record lacks. Having just been given a time scale, it
  // settles on kind 2 instead.
  record.SetXAxisKind(1);
  EXPECT_EQ(record.GetXAxisKind(), 2);
  EXPECT_EQ(record.SetRowCount(0), 0);  // no buffer, no rows: fine
  EXPECT_EQ(record.SetRowCount(3), 1);  // the base has no row size
  EXPECT_EQ(record.FindNearestIndex(1550), -1);
  EXPECT_TRUE(CMeasurementGeneric::CreateByName("CMeasurementSOP"));
  EXPECT_FALSE(CMeasurementGeneric::CreateByName("CSOPObject"));  // not a record
}

TEST(MeasurementGeneric, RowBufferGrowsInStepsAndMovesRows) {
  CMeasurementSOP record;
  Fill(record, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
  record.SetGrowthStep(8);
  // Capacity is rounded up to a multiple of the growth step: 9 rows with a step of 8 give room for
  // 16.
  EXPECT_EQ(record.SetRowCount(9), 0);
  EXPECT_EQ(record.GetCapacity(), 16);
  record.SetRowCount(3);
  // The old rows move back by two and the freed rows read as zero. They still held the values 1
  // and 2 before the move, so the insert has to clear them.
  EXPECT_EQ(record.InsertRowsAtFront(2), 0);
  EXPECT_EQ(S0s(record), (std::vector<float>{0, 0, 1, 2, 3}));
  EXPECT_EQ(record.RemoveFirstRows(3), 0);
  EXPECT_EQ(S0s(record), (std::vector<float>{2, 3}));
  // Removing more rows than there are empties the record and counts as success, from either end.
  EXPECT_EQ(record.RemoveLastRows(5), 0);
  EXPECT_EQ(record.GetRowCount(), 0);
  record.SetRowCount(2);
  EXPECT_EQ(record.RemoveFirstRows(7), 0);
  EXPECT_EQ(record.GetRowCount(), 0);
}

// The row size of the record, not a fixed 64 bytes: clearing the first SOP
// row must leave the next three rows alone.
TEST(MeasurementGeneric, ClearBufferClearsOneRowOfTheRecordsSize) {
  CMeasurementSOP record;
  Fill(record, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}});
  record.ClearBuffer(0);
  record.ClearBuffer(99);  // outside: nothing
  EXPECT_EQ(S0s(record), (std::vector<float>{0, 2, 3, 4, 5}));
  // Looks at the last float of the neighbouring row, which S0s does not show.
  EXPECT_EQ(record.GetStokes(1).S3, 2.0f);
}

// A buffer that cannot grow keeps the rows it holds.
TEST(MeasurementGeneric, FailedGrowthKeepsTheRows) {
  CMeasurementSOP record;
  Fill(record, {{7, 0, 0, 0}, {8, 0, 0, 0}});
  record.SetGrowthStep(1 << 30);  // any larger capacity would not fit 32 bits
  // Rounding INT_MAX up to a multiple of 2^30 gives 2^31, one more than an int can hold, so growth
  // fails before the old buffer is given up.
  EXPECT_EQ(record.SetRowCount(INT_MAX), 1);
  EXPECT_EQ(record.GetRowCount(), 2);
  EXPECT_EQ(S0s(record), (std::vector<float>{7, 8}));
  EXPECT_EQ(record.SetRowCount(-1), 1);
  // Two rows plus INT_MAX overflow an int; the sum has to be checked before it is used as a row
  // count.
  EXPECT_EQ(record.InsertRowsAtFront(INT_MAX), 1);
  EXPECT_EQ(S0s(record), (std::vector<float>{7, 8}));
}

// A buffer beyond the limit is refused by its size: an allocator that would
// hand the memory out (this kernel overcommits, a sanitizer aborts) is never
// asked.
TEST(MeasurementGeneric, GrowthBeyondTheBufferLimitIsRefusedBySize) {
  CMeasurementSOP record;
  Fill(record, {{7, 0, 0, 0}});
  // The number of whole rows that fit the limit, so one row more is the smallest count that must
  // be refused. The assertion below keeps the casts to int valid.
  const int64_t limitRows = CMeasurementGeneric::kMaxBufferBytes / record.GetRowSize();
  ASSERT_LT(limitRows, INT_MAX);
  EXPECT_EQ(record.SetRowCount(static_cast<int>(limitRows) + 1), 1);
  // The row already held takes this one past the limit too.
  EXPECT_EQ(record.InsertRowsAtFront(static_cast<int>(limitRows)), 1);
  EXPECT_EQ(record.GetCapacity(), 1);
  EXPECT_EQ(S0s(record), (std::vector<float>{7}));
}

TEST(MeasurementGeneric, XAxis) {
  CMeasurementGeneric record;
  record.SetWavelengthScale(1550, 0.5);
  record.SetTimeScale(10, 2);
  // Row 2 on each axis: its own index, 1550 + 2 * 0.5 as wavelength, 10 + 2 * 2 as time. Kind 3 is
  // the frequency, the speed of light over 1550 nm for row 0, and an unknown kind yields 0.
  EXPECT_EQ(record.GetXValue(2, 0), 2.0);
  EXPECT_EQ(record.GetXValue(2, 1), 1551.0);
  EXPECT_EQ(record.GetXValue(2, 2), 14.0);
  EXPECT_NEAR(record.GetXValue(0, 3), 1.934e14, 1e11);
  EXPECT_EQ(record.GetXValue(2, 7), 0.0);
  // The %c stays in the returned label as a placeholder; GetXAxisLabel does not fill it in.
  const char* labels[] = {"Datapoints [%cpts]", "Wavelength [%cm]", "Time [%cs]", "Freq [%cHz]"};
  for (int kind = 0; kind < 4; ++kind) {
    record.SetXAxisKind(kind);
    EXPECT_EQ(record.GetXAxisLabel(), labels[kind]);
  }
  EXPECT_EQ(record.SetXAxisKind(9), 0);

  // The kind reaches every sub-record, which picks what it has.
  CMeasurementSOP parent;
  // The parent has a time scale and the child has none, so the same request for kind 2 leaves the
  // child on data points.
  parent.SetTimeScale(0, 1);
  parent.AddSubData(Titled("child"));
  parent.SetXAxisKind(2);
  EXPECT_EQ(parent.FindSubData("child")->GetXAxisKind(), 0);
}

TEST(MeasurementGeneric, FindNearestIndexTakesTheFirstOfEquals) {
  CMeasurementSOP record;
  Fill(record, {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}});
  record.SetWavelengthScale(1550, 1);
  // 1551.5 lies exactly between rows 1 and 2, at 1551 and 1552, and the lower index wins. A value
  // past the end gives the last row rather than an error.
  EXPECT_EQ(record.FindNearestIndex(1551.5), 1);
  EXPECT_EQ(record.FindNearestIndex(9999), 2);
}

TEST(MeasurementGeneric, SubRecordsByTitle) {
  CMeasurementSOP record;
  record.AddSubData(Titled("A", 1));
  record.AddSubData(Titled("", 2));
  record.AddSubData(Titled("", 3));  // untitled ones never replace
  // Replaces the first "A", so three records remain and the one found holds 4 instead of 1.
  record.AddSubData(Titled("A", 4));
  ASSERT_EQ(record.GetSubDataCount(), 3);
  EXPECT_EQ(static_cast<CMeasurementSOP*>(record.FindSubData("A"))->GetStokes(0).S0, 4.0f);
  EXPECT_EQ(record.FindSubTable("A"), nullptr);  // not a table
  EXPECT_FALSE(record.HasDataSet("A"));
  record.RemoveSubData("A");
  EXPECT_EQ(record.FindSubData("A"), nullptr);
  record.DeleteAllSubData();
  EXPECT_EQ(record.GetSubDataCount(), 0);
}

TEST(MeasurementGeneric, CopyFromFlags) {
  CMeasurementSOP source;
  Fill(source, {{5, 0, 0, 0}});
  source.SetTitle("src");
  source.GetProperties().SetString("Operator", "Ann");
  source.GetMarkers().XMarkerAdd(3, 5);
  source.AddSubData(Titled("sub", 9));
  source.GetDataSetNameList().push_back("Extra");

  struct Case {
    int flags;
    std::string expectedOperator;
    bool keepsOwn;
  };
  // Flag 0 replaces the target's properties, 1 leaves them untouched, and 2 adds the source's
  // while keeping the target's own. Title, markers, sub-records and data set names are copied
  // under all three.
  const Case cases[] = {{0, "Ann", false}, {1, "", true}, {2, "Ann", true}};
  for (const Case& c : cases) {
    CMeasurementSOP target;
    target.GetProperties().SetString("Own", "x");
    target.AddSubData(Titled("old"));
    ASSERT_EQ(target.CopyFrom(source, c.flags), 0);
    EXPECT_EQ(target.GetProperties().GetStringEx("Operator"), c.expectedOperator) << c.flags;
    EXPECT_EQ(target.GetProperties().Find("Own") != nullptr, c.keepsOwn) << c.flags;
    EXPECT_EQ(target.GetTitle(), "src");
    EXPECT_EQ(target.GetMarkers().GetCount(), 1);
    // The target's "old" is gone: sub-records are replaced, not merged.
    ASSERT_EQ(target.GetSubDataCount(), 1);
    EXPECT_NE(target.FindSubData("sub"), source.FindSubData("sub"));  // a deep copy
    EXPECT_STREQ(target.FindSubData("sub")->GetRuntimeClass()->m_lpszClassName, "CMeasurementSOP");
    // "Default" and "Extra": the list is taken over rather than appended, which would have left
    // "Default" in it twice.
    EXPECT_EQ(target.GetDataSetNameList().size(), 2u);
  }

  CMeasurementSOP target;
  target.AddSubData(Titled("old"));
  // With this flag the target keeps the sub-records it had.
  target.CopyFrom(source, CMeasurementGeneric::copyNoSubData);
  EXPECT_NE(target.FindSubData("old"), nullptr);

  // Copying from one's own sub-record replaces the sub-records safely.
  CMeasurementSOP parent;
  parent.AddSubData(Titled("inner", 6));
  parent.FindSubData("inner")->AddSubData(Titled("deeper", 7));
  // The source belongs to the very list the copy replaces. Its contents, including "deeper", must
  // be taken before that list is released, or the copy would read freed memory.
  ASSERT_EQ(parent.CopyFrom(*parent.FindSubData("inner"), 0), 0);
  EXPECT_EQ(parent.GetTitle(), "inner");
  EXPECT_NE(parent.FindSubData("deeper"), nullptr);
}

// Each scope refers to the recorder declared just before it. Members are destroyed in reverse
// order, so a scope ends while its recorder still exists; keep the pairs in this order.
class RecordFiles : public ::testing::Test {
 protected:
  travo::RecordingAppLog log;
  travo::ScopedAppLog logScope{log};
  travo::RecordingAppEnvironment environment;
  travo::ScopedAppEnvironment environmentScope{environment};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents eventsScope{events};
  travo::RecordingAppSettings settings;
  travo::ScopedAppSettings settingsScope{settings};
  TempDir dir;
};

TEST_F(RecordFiles, SaveAndLoadBinaryFile) {
  CMeasurementSOP record;
  Fill(record, {{1, 0.5f, 0, 0}, {2, 0, 1, 0}});
  record.SetTitle("t");
  std::string path = dir.File("r.tvb");
  ASSERT_EQ(record.SaveBinaryFile(path), 0);
  CMeasurementSOP back;
  ASSERT_EQ(back.LoadFile(path), 0);
  EXPECT_EQ(back.GetTitle(), "t");
  EXPECT_EQ(S0s(back), (std::vector<float>{1, 2}));
  EXPECT_TRUE(Logged(log, Kind::Info, "File loaded: " + path));

  EXPECT_EQ(back.LoadFile(dir.File("missing.tvb")), 79);
  EXPECT_EQ(record.SaveBinaryFile(dir.File("no/such/folder/r.tvb")), 79);
  // A save that fails keeps the last good file and leaves nothing beside it.
  CMeasurementGeneric base;
  // The base record cannot be stored, and the path is that of the good file saved above, so a save
  // writing directly into its target would ruin it. The single folder entry counted at the end
  // shows that no partial file stays behind.
  EXPECT_EQ(base.SaveBinaryFile(path), 17);
  CMeasurementSOP again;
  EXPECT_EQ(again.LoadFile(path), 0);
  EXPECT_EQ(again.GetRowCount(), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Failures are statuses, never "File loaded" and never an exception out of
// a status-returning loader.
TEST_F(RecordFiles, LoadFileReportsWhatItCannotRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"another document type", recordtest::Fixture("pmd_header.tvb")},
      {"not a record", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"empty", {}},
  };
  // The cases reuse one path, each overwriting the file of the one before.
  for (const Case& c : cases) {
    std::string path = dir.File("bad.tvb");
    travo::test::WriteBytes(path, c.bytes);
    CMeasurementSOP record;
    EXPECT_EQ(record.LoadFile(path), 69) << c.what;
  }
  // A read error of the file itself: this process's memory file opens, but
  // its first page cannot be read (EIO): the file could not be had.
  CMeasurementSOP record;
  EXPECT_EQ(record.LoadFile("/proc/self/mem"), 79);
  EXPECT_EQ(record.LoadFile(dir.Path().string()), 79);  // a folder is no file
  // Checked once over the whole log, after all the failed loads above.
  for (const auto& line : log.LogLines()) EXPECT_EQ(line.text.find("File loaded"), std::string::npos);
}

TEST_F(RecordFiles, QuickSaveAndHistoryFile) {
  CMeasurementSOP record;
  Fill(record, {{1, 0, 0, 0}});
  // No save name has been set yet, so both saves fail. The quick save tells the customer, while
  // the history save logs a warning.
  EXPECT_EQ(record.QuickSave(), 17);
  EXPECT_TRUE(Logged(log, Kind::InfoCustomer, "File not saved !"));
  EXPECT_EQ(record.SaveHistoryFile(), 17);
  EXPECT_TRUE(Logged(log, Kind::Warning, "History File not saved !"));

  environment.SetQuickSaveName(dir.File("quick_0001.tvb"));
  EXPECT_EQ(record.QuickSave(), 0);
  // The message gives the file name without its folder.
  EXPECT_TRUE(Logged(log, Kind::InfoCustomer, "Saved as quick_0001.tvb"));
  // One event for the save that worked; the failed attempt before it raised none.
  EXPECT_EQ(events.DeviceStateChangedCount(), 1);
  environment.SetHistorySaveName(dir.File("history.tvb"));
  EXPECT_EQ(record.SaveHistoryFile(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("history.tvb")));
}

TEST_F(RecordFiles, LoadAsciiReturnsTheStatusOfTheRead) {
  std::string bad = dir.File("bad.asc"), good = dir.File("good.asc");
  // Six numbers on a line match no layout this record reads, while the good file has four on each.
  travo::test::WriteText(bad, "1 2 3 4 5 6\n");
  travo::test::WriteText(good, "1 0 0 1\n2 0 1 0\n");
  CMeasurementSOP record;
  EXPECT_EQ(record.LoadAscii(bad), 17);
  EXPECT_FALSE(Logged(log, Kind::Info, "File loaded: " + bad));
  EXPECT_EQ(record.LoadAscii(dir.File("none.asc")), 79);
  EXPECT_EQ(record.LoadAscii(good), 0);
  EXPECT_TRUE(Logged(log, Kind::Info, "File loaded: " + good));
  CMeasurementGeneric base;
  EXPECT_EQ(base.LoadAscii(good), 17);
}

TEST_F(RecordFiles, LoadAsciiWithDialogRemembersTheFolder) {
  travo::ScriptedPromptHost host;
  travo::ScopedPromptHost scopedHost(host);
  CMeasurementSOP record;
  // Dialog answers are queued ahead and consumed in order; a cancelled dialog comes back as status
  // 87.
  host.PushFileCancel();
  EXPECT_EQ(record.LoadAsciiWithDialog(), 87);

  travo::test::WriteText(dir.File("table.asc"), "1 0 0 1\n");
  // The file on disk is table.asc, so loading succeeds only if the missing extension is added to
  // the chosen name.
  host.PushFilePaths({dir.File("table")});  // typed without its extension
  EXPECT_EQ(record.LoadAsciiWithDialog(), 0);
  EXPECT_EQ(record.GetRowCount(), 1);
  EXPECT_EQ(settings.GetSettingString("DefaultPaths", "AsciiLoad", ""), dir.Path().string() + "/");
  host.PushFileCancel();
  // Opened just to see where it starts: the third request must carry the folder of the last
  // successful load.
  record.LoadAsciiWithDialog();
  ASSERT_EQ(host.Requests().size(), 3u);
  EXPECT_EQ(host.Requests()[2].file.folder, dir.Path().string() + "/");
  EXPECT_EQ(host.Requests()[2].file.filter, "ASCII Files (*.asc;*.txt;*.csv)|*.asc;*.txt;*.csv|All Files (*.*)|*.*||");
}

TEST_F(RecordFiles, ApplySnapshotInfo) {
  CMeasurementSOP record;
  // The dialog answers with the usual Windows values, 1 for OK and 2 for Cancel, and
  // ApplySnapshotInfo passes them on. After a cancel no property may have been written.
  environment.SetOptionsDialogResult(2);
  EXPECT_EQ(record.ApplySnapshotInfo(), 2);  // empty title: dialog, cancelled
  EXPECT_EQ(environment.OptionsPages(), std::vector<int>{6});
  EXPECT_EQ(record.GetProperties().GetCount(), 0);

  environment.SetOptionsDialogResult(1);
  // Plays the user filling in the page: the settings change while the dialog is open, so they have
  // to be read after it closes for "Run 7" to reach the properties.
  environment.SetOnOptionsDialog([&](int) {
    settings.WriteSettingString("", "SnpTitle", "Run 7");
    settings.WriteSettingString("", "SnpOperator", "Bo");
  });
  EXPECT_EQ(record.ApplySnapshotInfo(), 1);
  EXPECT_EQ(record.GetProperties().GetStringEx("Title"), "Run 7");
  EXPECT_EQ(record.GetProperties().GetStringEx("Operator"), "Bo");
  // Getting "" instead of the default "none" shows that the comment property exists, though empty.
  EXPECT_EQ(record.GetProperties().GetStringEx("Comment", "none"), "");
  EXPECT_EQ(record.ApplySnapshotInfo(), 1);  // a title is set: no dialog
  // Still two pages, one from the cancelled call and one from the accepted one; the third call
  // opened nothing.
  EXPECT_EQ(environment.OptionsPages().size(), 2u);
}

TEST_F(RecordFiles, BaseExportsSayTheyAreNotSupported) {
  travo::ScriptedPromptHost host;
  travo::ScopedPromptHost scopedHost(host);
  CMeasurementGeneric record;
  // Nobody can answer a prompt here, so the scripted host records the messages and the test reads
  // them back.
  record.ExportExcel();
  EXPECT_EQ(record.ExportMatlab(0, ""), 17);
  ASSERT_EQ(host.Requests().size(), 2u);
  EXPECT_EQ(host.Requests()[0].text, "Excel export not supported for this document type.");
  EXPECT_EQ(host.Requests()[1].text, "MATLAB export not supported for this document type.");
  int rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  EXPECT_EQ(record.ChooseDataSet(rows, columns, values, titles), 17);
}

TEST_F(RecordFiles, DataSetFiles) {
  CMeasurementSOP record;
  // S0 = 2 and S1 = 1 give a degree of polarization of 0.5 and a normalized s1 of 1 / 2. Without a
  // time scale the time column is 0.
  Fill(record, {{2, 1, 0, 0}});
  record.SetWavelengthScale(1550, 1);
  std::string matrix = dir.File("m.txt"), csv = dir.File("m.csv");
  ASSERT_EQ(record.ExportDataSetMatrix(matrix), 0);
  // The matrix form has no title line, separates by spaces and ends the row with one as well.
  EXPECT_EQ(travo::test::ReadText(matrix), "1550 0 0.5 2 1 0 0 2 0.5 0 0 \n");
  ASSERT_EQ(record.SaveAsciiDataSet(csv), 0);
  // Searched for rather than compared whole, so text around the titles and the row does not matter
  // to this check.
  EXPECT_NE(travo::test::ReadText(csv).find(
                "Lambda [nm],Time [s],DOP,S0,S1,S2,S3,Range,s1,s2,s3\n1550,0,0.5,2,1,0,0,2,0.5,0,0\n"),
            std::string::npos);
  EXPECT_EQ(record.ExportDataSetMatrix(dir.File("none/m.txt")), 79);
}

}  // namespace

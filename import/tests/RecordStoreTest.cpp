// Decoding of the PMD result sub-blocks into the record stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BinFile.h"
#include "FixtureSupport.h"
#include "RecordStores.h"

using fiddock_test::Fixture;

namespace {

class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitRecordStores(), 0); }
  void TearDown() override {
    DeInitRecordStores();
    DeleteActiveBinFile();
  }
  void Recall(const std::string& name) { ASSERT_EQ(CActBinFile::Recall(Fixture(name).c_str()), 0) << name; }
  const LMeasPar& Par() { return Stores().par.slots[0]; }
  const LMeasTrace& Trace() { return Stores().traces.slots[0]; }

  fiddock_test::QuietTrace quiet;
};

// Each step sets one range field; the other fields follow from it and the
// field set before it, and a derived value out of bounds is not taken.
TEST_F(RecordStoreTest, RangeFieldsFollowEachOther) {
  struct Step {
    int field;
    int value;
    int center, span, start, stop;
  };
  // After initialisation: START and STOP re-applied around CENTER 1575000.
  EXPECT_EQ(Par().ival[kParCenter], 1575000);
  EXPECT_EQ(Par().ival[kParSpan], 100000);
  EXPECT_EQ(Par().ival[kParStart], 1525000);
  EXPECT_EQ(Par().ival[kParStop], 1625000);
  const Step steps[] = {
      {kParCenter, 1600000, 1600000, 50000, 1575000, 1625000},  // with STOP
      {kParSpan, 60000, 1600000, 60000, 1570000, 1630000},      // CENTER with SPAN
      {kParSpan, 80000, 1600000, 80000, 1570000, 1630000},      // SPAN twice: nothing derived
      {kParStart, 1500000, 1540000, 80000, 1500000, 1580000},   // with SPAN
      {kParStop, 1640000, 1570000, 140000, 1500000, 1640000},   // START with STOP
      {kParSpan, 300000, 1570000, 140000, 1500000, 1640000},    // out of bounds, rest re-derived
      {kParStart, 1400000, 1570000, 140000, 1500000, 1640000},  // out of bounds
      // STOP would be 1420000 and SPAN negative: both keep their values, and
      // CENTER is re-derived from START and STOP.
      {kParCenter, 1460000, 1570000, 140000, 1500000, 1640000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "field " << s.field << " = " << s.value);
    Stores().par.SetRange(0, s.field, s.value);
    EXPECT_EQ(Par().ival[kParCenter], s.center);
    EXPECT_EQ(Par().ival[kParSpan], s.span);
    EXPECT_EQ(Par().ival[kParStart], s.start);
    EXPECT_EQ(Par().ival[kParStop], s.stop);
  }
}

TEST_F(RecordStoreTest, StartBelowMinimumIsIgnoredStopStillApplies) {
  Recall("ms_below_min.pmr");
  EXPECT_EQ(Par().ival[kParStart], 1525000);
  EXPECT_EQ(Par().ival[kParStop], 1600000);
}

TEST_F(RecordStoreTest, MeasurementModeWord) {
  const std::pair<const char*, int> cases[] = {
      {"mm_single.pmr", 0}, {"mm_realtm.pmr", 1}, {"mm_averag.pmr", 2}, {"mm_other.pmr", 2}};
  for (const auto& [name, mode] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(InitRecordStores(), 0);
    Recall(name);
    EXPECT_EQ(Par().mode, mode);
    EXPECT_EQ(Par().ival[kParNumAverages], 0);
    EXPECT_EQ(Par().ival[kParCurrSweep], 1);
    EXPECT_EQ(Par().ival[kParPause], 2);
  }
}

// Only points that arrived count: 5000 announced points are cut to the 7000
// bytes a trace may hand over, and a count of 100 with 10 points gives 10.
TEST_F(RecordStoreTest, TraceCountIsCutToDeliveredPoints) {
  Recall("trace_counts.pmr");
  EXPECT_EQ(Trace().traces[kTraceDGD].GetNumItems(), (kMaxTracePayload - 10) / 2);
  EXPECT_EQ(Trace().traces[kTraceDGD].Get(3494), 3494);
  EXPECT_EQ(Trace().traces[kTraceLoss].GetNumItems(), 10u);
  EXPECT_EQ(Trace().traces[kTraceLoss].Get(9), 9);
  EXPECT_EQ(Stores().traces.present[0][kTraceDGD], 1);
  EXPECT_EQ(Stores().traces.present[0][7], 1);
  EXPECT_EQ(Stores().traces.present[0][kTraceDOP], 0);
}

// Firmware text "1.02" exactly keeps second-order values as stored; any other
// text, even with a trailing blank, converts trace 2, its scale and result 2.
TEST_F(RecordStoreTest, SecondOrderConversionFollowsFirmwareText) {
  Recall("sopmd_102.pmr");
  EXPECT_EQ(Trace().traces[kTraceSOPMD].Get(0), 100);
  EXPECT_EQ(Trace().param[7], 3);
  EXPECT_EQ(Stores().results.slots[0].result[2], 40000);

  ASSERT_EQ(InitRecordStores(), 0);
  Recall("sopmd_102_blank.pmr");
  EXPECT_NE(Trace().traces[kTraceSOPMD].Get(0), 100);
  EXPECT_EQ(Trace().param[7], 6);
  EXPECT_EQ(Stores().results.slots[0].result[2],
            std::stoi(fiddock_test::ReadKeyValues("complete_values.txt").at("sopmd_result")));
}

TEST_F(RecordStoreTest, ValidWordsOverrideResults) {
  Recall("complete.pmr");
  const LMeasResults& r = Stores().results.slots[0];
  EXPECT_EQ(r.result[0], 1234);
  EXPECT_EQ(r.valid[0], 0);  // "PM" set it, "IR" cleared it
  EXPECT_EQ(r.valid[1], 0);
  EXPECT_EQ(r.valid[5], 1);
}

TEST_F(RecordStoreTest, TextsStayInsideFieldsAndPayload) {
  Recall("texts.pmr");
  const LTraceDocu& d = Stores().docu.slots[0];
  EXPECT_EQ(d.labels[0], "A label of twent");  // cut to 16 characters
  EXPECT_EQ(d.comments[0], "c0");
  EXPECT_EQ(d.labels[1], "");  // no terminator in the payload: not taken
  EXPECT_EQ(d.texts[1], "\xFF\xFF");
  EXPECT_EQ(d.texts[2], "S1");
}

}  // namespace

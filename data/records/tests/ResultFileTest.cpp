// Saving one result: one form on disk whichever way it is saved, read back
// by both readers; the text form for ".asc" names; nothing left behind when
// a save cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "ResultFile.h"
#include "SeriesTestSupport.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "services/AppDeviceEvents.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"

using seriestest::FillPmd;
using seriestest::FillSop;

namespace {

class ResultFileTest : public ::testing::Test {
 protected:
  void SetUp() override { locale.SetDecimalSeparator('.'); }

  size_t FileCount() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
  }

  travo::test::TempDir dir;
  travo::RecordingAppLocale locale;
  travo::ScopedAppLocale localeScope{locale};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents eventsScope{events};
  travo::RecordingAppEnvironment environment;
  travo::ScopedAppEnvironment environmentScope{environment};
};

// A binary name gets the record's own stream, byte for byte what
// SaveBinaryFile (the history, the remote "Save" of old) writes; the record
// reader and the stored document both read it.
TEST_F(ResultFileTest, AResultIsTheRecordsOwnStream) {
  CMeasurementSOP sop;
  FillSop(sop, 5, 1.0f);
  sop.GetProperties().SetString("Title", "kept in the record");
  CMeasurementPMD pmd;
  FillPmd(pmd, 3, 4);
  // Evaluated, as a result arrives from its application (a record's first
  // write evaluates it, and the next one holds the results).
  pmd.EvaluateAllResults();
  for (CMeasurementGeneric* record : std::vector<CMeasurementGeneric*>{&sop, &pmd}) {
    SCOPED_TRACE(record->GetRuntimeClass()->m_lpszClassName);
    ASSERT_EQ(travo::SaveResultFile(*record, dir.File("result.tvb")), 0);
    ASSERT_EQ(record->SaveBinaryFile(dir.File("reference.tvb")), 0);
    EXPECT_EQ(travo::test::ReadBytes(dir.File("result.tvb")), travo::test::ReadBytes(dir.File("reference.tvb")));

    std::unique_ptr<CMeasurementGeneric> loaded = CMeasurementGeneric::CreateByName(
        record->GetRuntimeClass()->m_lpszClassName);
    loaded->SetMeasurementType(record->GetMeasurementType());
    ASSERT_EQ(loaded->LoadFile(dir.File("result.tvb")), 0);
    EXPECT_EQ(loaded->GetRowCount(), record->GetRowCount());
    CStoredDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(dir.File("result.tvb")));
    ASSERT_NE(reopened.GetCurrentMeasurement(), nullptr);
    EXPECT_EQ(reopened.GetCurrentMeasurement()->GetRowCount(), record->GetRowCount());
  }
  // The title stays with the record; the stored document shows it as its
  // series' title, as it did for the files File > Save wrote before.
  CStoredDoc reopened;
  ASSERT_TRUE(travo::SaveResultFile(sop, dir.File("titled.tvb")) == 0 && reopened.OnOpenDocument(dir.File("titled.tvb")));
  EXPECT_EQ(reopened.GetSeries()->GetProperties().GetStringEx("Title"), "kept in the record");
}

TEST_F(ResultFileTest, AnAscNameGetsTheTextRowsAndTheShownRecordKeepsItsAxis) {
  CMeasurementSOP sop;
  FillSop(sop, 3, 1.0f);
  sop.SetTimeScale(0.0, 1.0);
  sop.SetXAxisKind(CMeasurementGeneric::axisPoints);
  ASSERT_EQ(travo::SaveResultFile(sop, dir.File("rows.ASC")), 0);
  EXPECT_EQ(sop.GetXAxisKind(), CMeasurementGeneric::axisPoints);
  CStoredDoc text;
  ASSERT_TRUE(text.OnOpenDocument(dir.File("rows.ASC")));
  EXPECT_EQ(text.GetKind(), 1);
  EXPECT_EQ(text.GetCurrentMeasurement()->GetRowCount(), 3);
}

TEST_F(ResultFileTest, WhatCannotBeSavedLeavesNothing) {
  CMeasurementTable table;
  EXPECT_EQ(travo::SaveResultFile(table, dir.File("table.asc")), 17);
  CMeasurementSOP sop;
  FillSop(sop, 2, 1.0f);
  EXPECT_EQ(travo::SaveResultFile(sop, dir.File("missing/folder/x.tvb")), 79);
  EXPECT_EQ(travo::SaveResultFile(sop, dir.File("missing/folder/x.asc")), 79);
  EXPECT_EQ(FileCount(), 0u);
}

// Quick Save: the next quick-save name, then the history copy, in the same
// form; without a quick-save name the history copy is still kept.
TEST_F(ResultFileTest, QuickSaveWritesTheQuickSaveAndTheHistoryCopy) {
  CMeasurementSOP sop;
  FillSop(sop, 4, 1.0f);
  environment.SetQuickSaveName(dir.File("quick.tvb"));
  environment.SetHistorySaveName(dir.File("history.tvb"));
  ASSERT_EQ(travo::QuickSaveResult(sop), 0);
  ASSERT_EQ(sop.SaveBinaryFile(dir.File("reference.tvb")), 0);
  EXPECT_EQ(travo::test::ReadBytes(dir.File("quick.tvb")), travo::test::ReadBytes(dir.File("reference.tvb")));
  EXPECT_EQ(travo::test::ReadBytes(dir.File("history.tvb")), travo::test::ReadBytes(dir.File("reference.tvb")));

  environment.SetQuickSaveName("");
  environment.SetHistorySaveName(dir.File("history2.tvb"));
  EXPECT_EQ(travo::QuickSaveResult(sop), 17);
  EXPECT_TRUE(std::filesystem::exists(dir.File("history2.tvb")));
}

}  // namespace

// The stored measurement document: opening by extension, saving, the series
// in use and the PDL calibration through the engine.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Format.h"
#include "FullDisk.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "PromptHost.h"
#include "RecordsTestSupport.h"
#include "ResultFile.h"
#include "SeriesTestSupport.h"
#include "StoredDoc.h"
#include "StreamPrimitives.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"
#include "services/AppProfile.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"
#include "services/LostWrites.h"

using seriestest::FillPmd;
using seriestest::FillSop;

namespace {

class StoredDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not prompted, the default host would answer as a user who closes it.
    locale.SetDecimalSeparator('.');
  }

  // Writes the text form of a record (what ReadAscii stores) to a file.
  std::string WriteRecordText(CMeasurementGeneric& record, const std::string& name) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    EXPECT_EQ(record.ReadAscii(ar), 0);
    ar.Close();
    travo::test::WriteBytes(dir.File(name), file.GetBytes());
    return dir.File(name);
  }

  // The bytes of `record` saved as `name`.
  std::vector<uint8_t> Saved(CMeasurementGeneric& record, const std::string& name) {
    EXPECT_EQ(record.SaveBinaryFile(dir.File(name)), 0);
    return travo::test::ReadBytes(dir.File(name));
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  travo::test::TempDir dir;
  travo::RecordingAppLocale locale;
  travo::ScopedAppLocale localeScope{locale};
  travo::RecordingAppCounters counters;
  travo::ScopedAppCounters countersScope{counters};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents eventsScope{events};
  travo::RecordingAppDocuments documents;
  travo::ScopedAppDocuments documentsScope{documents};
  travo::RecordingAppProfile profile;
  travo::ScopedAppProfile profileScope{profile};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope{prompts};
};

TEST_F(StoredDocTest, OpensEveryKindOfFile) {
  CMeasurementSOP sop;
  FillSop(sop, 3, 1.0f);
  ASSERT_EQ(sop.SaveBinaryFile(dir.File("sop.tvb")), 0);
  CMeasurementPMD basic, full;
  FillPmd(basic, 2, 4);
  FillPmd(full, 3, 5);
  ASSERT_EQ(basic.SaveBinaryFile(dir.File("basic.TVB")), 0);
  ASSERT_EQ(full.SaveBinaryFile(dir.File("full.tvb")), 0);
  CMeasurementTable table;
  table.SetCellTypeFloat();
  table.SetSize(6, 2);
  ASSERT_EQ(table.SaveBinaryFile(dir.File("table.tvb")), 0);
  CMeasurementSeries series;
  series.Add(full);
  series.Add(full);
  ASSERT_EQ(series.SaveFile(dir.File("series.tvb")), 0);
  travo::test::WriteBytes(dir.File("fixture.tvb"), recordtest::Fixture("sop_three_rows.tvb"));

  struct Case {
    std::string path;
    int kind;
    int count;
    int rows;  // of the current record
  } cases[] = {
      {dir.File("sop.tvb"), 1, 1, 3},
      {dir.File("fixture.tvb"), 1, 1, 3},
      {dir.File("basic.TVB"), 2, 1, 4},
      {dir.File("full.tvb"), 3, 1, 5},
      {dir.File("table.tvb"), 4, 1, 6},
      {dir.File("series.tvb"), 3, 2, 5},
      {WriteRecordText(sop, "sop.asc"), 1, 1, 3},
      // The SOP reader refuses 15 numbers a line; the PMD reader then reads
      // the file from its start.
      {WriteRecordText(full, "full.asc"), 3, 1, 5},
      {std::string(FIDDOCK_FIXTURE_DIR) + "/complete.pmr", 4, 1, 5},
      {std::string(TRAVO_DATA_FIXTURE_DIR) + "/ssmf_spool.cd", 5, 1, -1},
  };
  for (const Case& c : cases) {
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(c.path)) << c.path;
    EXPECT_EQ(doc.GetKind(), c.kind) << c.path;
    ASSERT_NE(doc.GetSeries(), nullptr);
    EXPECT_EQ(doc.GetSeries()->GetCount(), c.count) << c.path;
    if (c.rows >= 0) {
      EXPECT_EQ(doc.GetCurrentMeasurement()->GetRowCount(), c.rows) << c.path;
    }
    EXPECT_EQ(doc.GetPathName(), c.path);
    EXPECT_FALSE(doc.IsModified());
    // Only the series in use holds records.
    int holding = 0;
    for (CMeasurementSeries* s : {&doc.GetFirstSeries(), &doc.GetSecondSeries(), &doc.GetThirdSeries()})
      holding += s->GetCount() > 0;
    EXPECT_EQ(holding, 1) << c.path;
  }
  EXPECT_TRUE(Boxes().empty());
  // The application heard of every document, and nothing was offered to
  // post-processing while that is off.
  EXPECT_GE(events.DeviceEvents().size(), std::size(cases));
  EXPECT_EQ(events.DeviceEvents().front().mask, 8u);
  EXPECT_GE(events.DeviceStateChangedCount(), static_cast<int>(std::size(cases)));
}

TEST_F(StoredDocTest, WhatCannotBeReadDoesNotOpen) {
  travo::test::WriteText(dir.File("junk.tvb"), "no measurement here");
  travo::test::WriteText(dir.File("junk.asc"), "a b c\n");
  travo::test::WriteText(dir.File("junk.pmr"), "PMMap");
  // A series whose second record is of another class than its first: no
  // kind takes it.
  CMeasurementSOP sop;
  FillSop(sop, 3, 1.0f);
  CMeasurementPMD pmd;
  FillPmd(pmd, 2, 2);
  CMeasurementSeries mixed;
  mixed.Add(sop);
  mixed.Add(pmd);
  ASSERT_EQ(mixed.SaveFile(dir.File("mixed.tvb")), 0);
  CStoredDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(dir.File("mixed.tvb")));
  EXPECT_FALSE(doc.OnOpenDocument(dir.File("junk.tvb")));
  EXPECT_FALSE(doc.OnOpenDocument(dir.File("junk.pmr")));
  EXPECT_FALSE(doc.OnOpenDocument(dir.File("missing.tvb")));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unexpected file format.", "Unexpected file format.",
                                               "Unexpected file format.", "Failed to open document."}));
  EXPECT_FALSE(doc.OnOpenDocument(dir.File("junk.asc")));
  EXPECT_EQ(Boxes().back(), "Unknown File Format");
  EXPECT_EQ(Boxes().size(), 5u);  // told once
  EXPECT_EQ(doc.GetKind(), 0);
  EXPECT_EQ(doc.GetFirstSeries().GetCount() + doc.GetSecondSeries().GetCount() + doc.GetThirdSeries().GetCount(), 0);
}

// A file whose bytes the system cannot read (a failing disk; here a link to
// this process's memory file, whose first read gives EIO): not opened, told
// with the system's cause as a file that cannot be opened, never as damage or
// another format; the document holds nothing of it and a file opened after
// it opens whole. The memory file tells a length of 0, so only the binary
// form, whose header is read whatever the length, meets its read error; the
// text form's read error is shown with a file whose reads fail past its
// first bytes (AReadErrorIsToldAndNeverThrown).
TEST_F(StoredDocTest, AFileThatCannotBeReadIsToldAndNotOpened) {
  CMeasurementSOP sop;
  FillSop(sop, 3, 1.0f);
  ASSERT_EQ(sop.SaveBinaryFile(dir.File("good.tvb")), 0);
  const std::string path = dir.File("unread.tvb");
  std::filesystem::create_symlink("/proc/self/mem", path);
  CStoredDoc doc;
  const size_t before = Boxes().size();
  EXPECT_FALSE(doc.OnOpenDocument(path));
  ASSERT_EQ(Boxes().size(), before + 1);
  EXPECT_EQ(Boxes().back(),
            "Could Not Open File: " + path + " could not be read (Input/output error). It was not opened.");
  EXPECT_EQ(doc.GetReadError(), "Could Not Open File: " + path + " could not be read (Input/output error)");
  EXPECT_EQ(doc.GetDamage(), "");
  EXPECT_EQ(doc.GetKind(), 0);
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_EQ(doc.GetFirstSeries().GetCount() + doc.GetSecondSeries().GetCount(), 0);
  EXPECT_TRUE(doc.OnOpenDocument(dir.File("good.tvb")));
  EXPECT_EQ(doc.GetReadError(), "");
  ASSERT_EQ(doc.GetFirstSeries().GetCount(), 1);
  EXPECT_EQ(doc.GetFirstSeries().GetAt(0)->GetRowCount(), 3);
}

// Writes `bytes` to `name` with the 32-bit big-endian word `at` bytes behind
// the first `tag` replaced by `value`.
std::string PatchedCopy(const travo::test::TempDir& dir, std::vector<uint8_t> bytes, uint32_t tag, size_t at,
                        uint32_t value, const std::string& name) {
  const uint8_t want[4] = {static_cast<uint8_t>(tag >> 24), static_cast<uint8_t>(tag >> 16),
                           static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  const auto found = std::search(bytes.begin(), bytes.end(), std::begin(want), std::end(want));
  EXPECT_NE(found, bytes.end()) << name;
  if (found == bytes.end()) return {};
  const size_t word = static_cast<size_t>(found - bytes.begin()) + at;
  for (int i = 0; i < 4; ++i) bytes[word + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
  travo::test::WriteBytes(dir.File(name), bytes);
  return dir.File(name);
}

// A count the file's bytes cannot back is damage the user is told of, with
// the file's name: the record is refused, and the bytes behind its real
// table (other tags, properties) never become rows. A file cut short shows
// what it holds, and says so; a whole file reads and saves as it was.
TEST_F(StoredDocTest, ADamagedFileIsNamedNotShownAsData) {
  CMeasurementPMD full;
  FillPmd(full, 3, 415);
  full.GetProperties().SetString("Operator", "Ann");
  const std::vector<uint8_t> pmd = Saved(full, "pmd.tvb");
  CMeasurementSOP sop;
  FillSop(sop, 40, 1.0f);
  const std::vector<uint8_t> sopBytes = Saved(sop, "sop.tvb");
  CMeasurementSeries series;
  series.Add(full);
  series.Add(full);
  ASSERT_EQ(series.SaveFile(dir.File("series.tvb")), 0);
  std::vector<uint8_t> seriesBytes = travo::test::ReadBytes(dir.File("series.tvb"));
  // The second record's table: the first one's tag is left as it is.
  const uint8_t pmdTag[4] = {0x19, 0x73, 0x00, 0x22};
  const auto first = std::search(seriesBytes.begin(), seriesBytes.end(), std::begin(pmdTag), std::end(pmdTag));
  const auto second = std::search(first + 4, seriesBytes.end(), std::begin(pmdTag), std::end(pmdTag));
  ASSERT_NE(second, seriesBytes.end());
  const size_t secondRows = static_cast<size_t>(second - seriesBytes.begin()) + 8;
  for (int i = 0; i < 4; ++i)
    seriesBytes[secondRows + static_cast<size_t>(i)] = static_cast<uint8_t>((415000u >> (24 - 8 * i)));
  travo::test::WriteBytes(dir.File("series-damaged.tvb"), seriesBytes);
  std::vector<uint8_t> cut = pmd;
  cut.resize(cut.size() - 20);  // inside the properties, behind the table
  travo::test::WriteBytes(dir.File("cut.tvb"), cut);

  const struct {
    std::string path;
    bool opens;
    int rows;  // shown, when it opens
  } cases[] = {
      {PatchedCopy(dir, pmd, 0x19730022, 8, 0x7FFFFFFF, "max.tvb"), false, 0},
      {PatchedCopy(dir, pmd, 0x19730022, 8, 415000, "thousandfold.tvb"), false, 0},
      {PatchedCopy(dir, sopBytes, 0x19730002, 24, 40000, "sop-thousandfold.tvb"), false, 0},
      {dir.File("series-damaged.tvb"), false, 0},
      {dir.File("cut.tvb"), true, 415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t boxes = Boxes().size();
    CStoredDoc doc;
    EXPECT_EQ(doc.OnOpenDocument(c.path), c.opens);
    EXPECT_FALSE(doc.GetDamage().empty());
    ASSERT_EQ(Boxes().size(), boxes + 1) << "told once";
    const std::string told = Boxes().back();
    EXPECT_EQ(told.find("The file " + c.path + " is damaged: "), 0u) << told;
    EXPECT_NE(told.find(c.opens ? "shown as far as it could be read" : "not opened"), std::string::npos) << told;
    if (!c.opens) {
      EXPECT_EQ(doc.GetKind(), 0);
      continue;
    }
    auto* shown = dynamic_cast<CMeasurementPMD*>(doc.GetCurrentMeasurement());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetRowCount(), c.rows);
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < 16; ++k) ASSERT_EQ(shown->GetRowFloat(r, k), full.GetRowFloat(r, k)) << r << " " << k;
  }

  // Whole files: no word, every value as saved, a series saved again byte
  // for byte.
  for (const std::string& name : {std::string("pmd.tvb"), std::string("sop.tvb"), std::string("series.tvb")}) {
    SCOPED_TRACE(name);
    const size_t boxes = Boxes().size();
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dir.File(name)));
    EXPECT_TRUE(doc.GetDamage().empty()) << doc.GetDamage();
    EXPECT_EQ(Boxes().size(), boxes);
    if (auto* read = dynamic_cast<CMeasurementPMD*>(doc.GetCurrentMeasurement())) {
      ASSERT_EQ(read->GetRowCount(), full.GetRowCount());
      for (int r = 0; r < full.GetRowCount(); ++r)
        for (int k = 0; k < 16; ++k) ASSERT_EQ(read->GetRowFloat(r, k), full.GetRowFloat(r, k)) << r << " " << k;
    } else {
      auto* sopRead = dynamic_cast<CMeasurementSOP*>(doc.GetCurrentMeasurement());
      ASSERT_NE(sopRead, nullptr);
      ASSERT_EQ(sopRead->GetRowCount(), sop.GetRowCount());
      for (int r = 0; r < sop.GetRowCount(); ++r)
        EXPECT_EQ(sopRead->GetStokesRows()[r].S0, sop.GetStokesRows()[r].S0) << r;
    }
    if (name != "series.tvb") continue;
    ASSERT_TRUE(doc.DoSave(dir.File("again-" + name), false));
    EXPECT_EQ(travo::test::ReadBytes(dir.File("again-" + name)), travo::test::ReadBytes(dir.File(name)));
  }
}

// A series of table records (imported results kept in one file) starts
// each record with a table's header, not a document's. Saved by the
// program, it opens as saved with no word of damage; cut inside the header
// of its last record, it shows the records before and says where it ends.
TEST_F(StoredDocTest, ASeriesOfTableRecordsOpensAsSavedAndCutKeepsTheRecordsBefore) {
  CMeasurementSeries series;
  for (int record = 0; record < 3; ++record) {
    CMeasurementTable table;
    table.SetCellTypeDouble();
    ASSERT_EQ(table.SetSize(4, 2), 0);
    for (int row = 0; row < 4; ++row) {
      *table.GetDoubleCell(row, 0) = 1550.0 + row;
      *table.GetDoubleCell(row, 1) = 10.0 * record + row + 0.5;
    }
    table.SetMeasurementType(travo::records::kTypeCdResult);
    ASSERT_EQ(series.Add(table), 0);
  }
  const std::string whole = dir.File("tables.tvb");
  ASSERT_EQ(series.SaveFile(whole), 0);
  const std::vector<uint8_t> bytes = travo::test::ReadBytes(whole);

  auto shownCells = [](CStoredDoc& doc, int records) {
    ASSERT_NE(doc.GetSeries(), nullptr);
    ASSERT_EQ(doc.GetSeries()->GetCount(), records);
    for (int record = 0; record < records; ++record) {
      auto* table = dynamic_cast<CMeasurementTable*>(doc.GetSeries()->GetAt(record));
      ASSERT_NE(table, nullptr) << record;
      ASSERT_EQ(table->GetRowCount(), 4) << record;
      for (int row = 0; row < 4; ++row)
        EXPECT_EQ(table->GetCellValue(row, 1), 10.0 * record + row + 0.5) << record << " " << row;
    }
  };
  {
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(whole));
    EXPECT_EQ(doc.GetDamage(), "");
    shownCells(doc, 3);
  }

  // Where the third record starts: the third table tag in the file.
  const uint8_t tag[4] = {0x19, 0x73, 0x00, 0x25};
  std::vector<size_t> starts;
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), tag, tag + 4)) != bytes.end(); ++at)
    starts.push_back(static_cast<size_t>(at - bytes.begin()));
  ASSERT_EQ(starts.size(), 3u);
  for (size_t kept : {size_t{0}, size_t{3}, size_t{4}, size_t{7}}) {
    SCOPED_TRACE(kept);
    const std::string cut = dir.File("tables-cut.tvb");
    travo::test::WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + starts[2] + kept));
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(cut));
    EXPECT_NE(doc.GetDamage().find("it ends after 2 of the 3 records of its series"), std::string::npos)
        << doc.GetDamage();
    shownCells(doc, 2);
  }
}

// A file of an ending no reader belongs to opens as an empty document.
// A row count one off or doubled in a whole file is named as what it is and
// never shown as shifted columns; zeros where a crash cut a file (a whole
// header, then nothing but zeros, however many) or a long run of blocks of
// no known kind end the reading at once, with what came before kept and the
// user told.
TEST_F(StoredDocTest, ACountOffOrAZeroTailIsNamedDamageAndReadInBoundedTime) {
  CMeasurementPMD full;
  FillPmd(full, 3, 415);
  full.GetProperties().SetString("Operator", "Ann");
  const std::vector<uint8_t> pmd = Saved(full, "pmd.tvb");
  CMeasurementSOP sop;
  FillSop(sop, 40, 1.0f);
  const std::vector<uint8_t> sopBytes = Saved(sop, "sop.tvb");

  // The first 20 bytes (header, table tag and its counts) and then zeros,
  // as a crash leaves a file; the long one is sparse.
  auto zeroTailed = [&](const std::string& name, uint64_t size) {
    travo::test::WriteBytes(dir.File(name), std::vector<uint8_t>(pmd.begin(), pmd.begin() + 20));
    std::filesystem::resize_file(dir.File(name), size);
    return dir.File(name);
  };
  // The whole table, then a run of blocks of no known kind, with and
  // without the end tag behind them.
  const uint8_t powerTag[4] = {0x19, 0x73, 0x00, 0x23};
  const size_t tableEnd =
      static_cast<size_t>(std::search(pmd.begin(), pmd.end(), std::begin(powerTag), std::end(powerTag)) - pmd.begin());
  auto unknownRun = [&](const std::string& name, bool ended, uint8_t tag = 0x77) {
    std::vector<uint8_t> bytes(pmd.begin(), pmd.begin() + static_cast<std::ptrdiff_t>(tableEnd));
    for (int i = 0; i < 2000; ++i)
      for (uint8_t b :
           {uint8_t{0x19}, uint8_t{0x73}, uint8_t{0x00}, tag, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0}})
        bytes.push_back(b);
    if (ended)
      for (uint8_t b : {0x19, 0x73, 0x00, 0x19, 0, 0, 0, 0}) bytes.push_back(b);
    travo::test::WriteBytes(dir.File(name), bytes);
    return dir.File(name);
  };

  auto paddedAfterTable = [&](const std::string& name) {
    std::vector<uint8_t> bytes(pmd.begin(), pmd.begin() + static_cast<std::ptrdiff_t>(tableEnd));
    bytes.resize(pmd.size() + 4096, 0);
    travo::test::WriteBytes(dir.File(name), bytes);
    return dir.File(name);
  };

  const struct {
    std::string path;
    bool opens;
    int rows;  // shown, when it opens
    std::string told;
  } cases[] = {
      {PatchedCopy(dir, pmd, 0x19730022, 8, 416, "one-more.tvb"), false, 0,
       "its table claims 416 rows of 16 columns, which do not fit its bytes"},
      {PatchedCopy(dir, pmd, 0x19730022, 8, 414, "one-fewer.tvb"), false, 0,
       "its table claims 414 rows of 16 columns, which do not fit its bytes"},
      {PatchedCopy(dir, pmd, 0x19730022, 8, 830, "doubled.tvb"), false, 0, "its table claims 830 rows of 16 columns"},
      {PatchedCopy(dir, sopBytes, 0x19730002, 24, 41, "sop-one-more.tvb"), false, 0,
       "its table claims 41 rows of 4 columns, which do not fit its bytes"},
      {PatchedCopy(dir, sopBytes, 0x19730002, 24, 39, "sop-one-fewer.tvb"), false, 0,
       "its table claims 39 rows of 4 columns, which do not fit its bytes"},
      {PatchedCopy(dir, sopBytes, 0x19730002, 24, 80, "sop-doubled.tvb"), false, 0,
       "table claims 80 rows of 4 columns"},
      // The zeros fill the table's cells: none of them is a value, and
      // without them nothing of a measurement is left to show (its summary
      // gave 0 ps and 0 W).
      {zeroTailed("zero-tail.tvb", 4 << 20), false, 0,
       "from byte 20 on, inside its table of 415 rows, it holds only zeros, as a crash leaves, so nothing of a "
       "measurement remains"},
      {zeroTailed("zero-tail-1g.tvb", 1ull << 30), false, 0,
       "it holds only zeros, as a crash leaves, so nothing of a measurement remains"},
      // Cut right behind the whole table, then zeros: the table is whole.
      {paddedAfterTable("padded-after-table.tvb"), true, 415,
       "from byte 26580 on it holds only zeros, as a crash leaves. It is shown as far as it could be read: 415 rows"},
      {unknownRun("unknown-run-whole.tvb", true), false, 0,
       "its record holds more than 1024 blocks that are repeated or of no known kind"},
      {unknownRun("unknown-run-cut.tvb", false), true, 415,
       "its record holds more than 1024 blocks that are repeated or of no known kind"},
      // A known block again and again is no more of a measurement.
      {unknownRun("title-run-whole.tvb", true, 0x28), false, 0,
       "its record holds more than 1024 blocks that are repeated or of no known kind"},
      {unknownRun("title-run-cut.tvb", false, 0x28), true, 415,
       "its record holds more than 1024 blocks that are repeated or of no known kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t boxes = Boxes().size();
    const auto start = std::chrono::steady_clock::now();
    CStoredDoc doc;
    EXPECT_EQ(doc.OnOpenDocument(c.path), c.opens);
    // Reading millions of zeros as empty blocks took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(Boxes().size(), boxes + 1) << "told once";
    const std::string told = Boxes().back();
    EXPECT_EQ(told.find("The file " + c.path + " is damaged: "), 0u) << told;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_NE(told.find(c.opens ? "shown as far as it could be read" : "not opened"), std::string::npos) << told;
    if (!c.opens) {
      EXPECT_EQ(doc.GetKind(), 0);
      continue;
    }
    auto* shown = dynamic_cast<CMeasurementPMD*>(doc.GetCurrentMeasurement());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetRowCount(), c.rows);
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < 16; ++k) ASSERT_EQ(shown->GetRowFloat(r, k), full.GetRowFloat(r, k)) << r << " " << k;
  }
}

// A file cut short, and the same bytes followed by the zeros a crash or an
// interrupted copy leaves, show every row they hold whole: the zeros are no
// values and no records, and the box says what is shown. A file is refused
// only when no row of a measurement was read whole.
TEST_F(StoredDocTest, ACutFileShowsEveryRowItHoldsWholeWithOrWithoutZerosBehind) {
  CMeasurementPMD full;
  FillPmd(full, 3, 415);
  const std::vector<uint8_t> pmd = Saved(full, "pmd.tvb");
  CMeasurementSOP sop;
  FillSop(sop, 40, 1.0f);
  const std::vector<uint8_t> sopBytes = Saved(sop, "sop.tvb");
  CMeasurementSeries series;
  for (int i = 0; i < 3; ++i) series.Add(full);
  ASSERT_EQ(series.SaveFile(dir.File("series.tvb")), 0);
  const std::vector<uint8_t> seriesBytes = travo::test::ReadBytes(dir.File("series.tvb"));
  const uint8_t documentTag[4] = {0x19, 0x73, 0x08, 0x06};
  const size_t head = static_cast<size_t>(
      std::search(seriesBytes.begin(), seriesBytes.end(), std::begin(documentTag), std::end(documentTag)) -
      seriesBytes.begin());
  const size_t record = (seriesBytes.size() - head) / 3;
  ASSERT_EQ(seriesBytes.size(), head + 3 * record);

  // The first `size` bytes, alone or followed by zeros to beyond the whole
  // file's length.
  auto cut = [&](const std::vector<uint8_t>& bytes, size_t size, bool zeros, const std::string& name) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    if (zeros) part.resize(bytes.size() + 4096, 0);
    travo::test::WriteBytes(dir.File(name), part);
    return dir.File(name);
  };
  constexpr size_t kPmdCells = 20, kSopCells = 36;  // where the tables' values start
  struct Case {
    std::string name;
    const std::vector<uint8_t>& bytes;
    size_t size;
    int records;  // shown; 0: refused
    int rows;     // of the last record shown
    std::string told;
  };
  const Case cases[] = {
      // Column 8 of 16 read for its first 100 rows: every row whose
      // wavelength was read, with what is not held unknown.
      {"pmd-in-table", pmd, kPmdCells + (8 * 415 + 100) * 4, 1, 415, ""},
      {"pmd-in-wavelengths", pmd, kPmdCells + 75 * 4, 1, 75, ""},
      {"pmd-after-table", pmd, kPmdCells + 16 * 415 * 4, 1, 415, ""},
      // The Stokes vectors go column by column: every row whose S0 was
      // read, with the components read and the rest unknown.
      {"sop-in-s3", sopBytes, kSopCells + (3 * 40 + 25) * 4, 1, 40, ""},
      {"sop-in-s1", sopBytes, kSopCells + (40 + 5) * 4, 1, 40, ""},
      {"sop-in-s0", sopBytes, kSopCells + 7 * 4, 1, 7, ""},
      {"sop-at-table", sopBytes, kSopCells, 0, 0, ""},
      {"series-between", seriesBytes, head + 2 * record, 2, 415, "it ends after 2 of the 3 records of its series"},
      {"series-in-third", seriesBytes, head + 2 * record + 8 + 12 + 415 * 4, 3, 415, ""},
  };
  std::map<std::string, std::vector<float>> shownCut;  // the rows each cut file shows
  for (const Case& c : cases) {
    for (bool zeros : {false, true}) {
      const std::string path = cut(c.bytes, c.size, zeros, c.name + (zeros ? "-zeros.tvb" : ".tvb"));
      SCOPED_TRACE(path);
      const size_t boxes = Boxes().size();
      CStoredDoc doc;
      EXPECT_EQ(doc.OnOpenDocument(path), c.records > 0);
      ASSERT_EQ(Boxes().size(), boxes + 1) << "told once";
      const std::string told = Boxes().back();
      EXPECT_EQ(told.find("The file " + path + " is damaged: "), 0u) << told;
      if (!zeros || c.records > 0) {
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
      }
      if (zeros) {
        EXPECT_NE(told.find("it holds only zeros, as a crash leaves"), std::string::npos) << told;
      }
      if (c.records == 0) {
        EXPECT_NE(told.find("so nothing of a measurement remains. It was not opened."), std::string::npos) << told;
        continue;
      }
      ASSERT_NE(doc.GetSeries(), nullptr);
      ASSERT_EQ(doc.GetSeries()->GetCount(), c.records);
      const std::string shown =
          c.records > 1 ? travo::StrFormat(": %d records.", c.records) : travo::StrFormat(": %d rows.", c.rows);
      EXPECT_NE(told.find("It is shown as far as it could be read" + shown), std::string::npos) << told;
      CMeasurementGeneric* last = doc.GetSeries()->GetAt(c.records - 1);
      ASSERT_EQ(last->GetRowCount(), c.rows);
      EXPECT_FALSE(last->GetDamage().empty());
      if (c.records > 1) {
        EXPECT_TRUE(doc.GetSeries()->GetAt(0)->GetDamage().empty()) << "read whole";
      }
      if (auto* read = dynamic_cast<CMeasurementSOP*>(last)) {
        auto component = [](const CStokesVector& v, size_t k) {
          return k == 0 ? v.S0 : k == 1 ? v.S1 : k == 2 ? v.S2 : v.S3;
        };
        const size_t cells = (c.size - kSopCells) / 4;
        for (int r = 0; r < c.rows; ++r)
          for (size_t k = 0; k < 4; ++k) {
            const float value = component(read->GetStokesRows()[r], k);
            if (k * 40 + static_cast<size_t>(r) < cells)
              EXPECT_EQ(value, component(sop.GetStokesRows()[r], k)) << r << " " << k;
            else
              EXPECT_TRUE(std::isnan(value)) << r << " " << k << ": " << value;
          }
        continue;
      }
      // Every value shown is the one saved, the rest unknown (never 0), and
      // the zeros change nothing.
      auto* read = dynamic_cast<CMeasurementPMD*>(last);
      ASSERT_NE(read, nullptr);
      for (int r = 0; r < c.rows; ++r) {
        ASSERT_EQ(read->GetRowFloat(r, 0), full.GetRowFloat(r, 0)) << r;
        for (int k = 1; k < 16; ++k) {
          if (!std::isnan(read->GetRowFloat(r, k))) {
            ASSERT_EQ(read->GetRowFloat(r, k), full.GetRowFloat(r, k)) << r << " " << k;
          }
        }
      }
      if (c.name == "pmd-in-table") {
        for (int r = 0; r < c.rows; ++r) ASSERT_EQ(read->GetRowFloat(r, 1), full.GetRowFloat(r, 1)) << "DGD " << r;
      }
      if (!zeros) {
        shownCut[c.name].resize(static_cast<size_t>(c.rows) * 16);
        for (int r = 0; r < c.rows; ++r)
          for (int k = 0; k < 16; ++k) shownCut[c.name][static_cast<size_t>(r) * 16 + k] = read->GetRowFloat(r, k);
        continue;
      }
      for (int r = 0; r < c.rows; ++r)
        for (int k = 0; k < 16; ++k) {
          const float cutValue = shownCut[c.name][static_cast<size_t>(r) * 16 + k];
          ASSERT_EQ(std::isnan(cutValue), std::isnan(read->GetRowFloat(r, k))) << r << " " << k;
          if (!std::isnan(cutValue)) {
            ASSERT_EQ(read->GetRowFloat(r, k), cutValue) << r << " " << k;
          }
        }
    }
  }
}

// A series whose file was cut inside a record without rows (the last one
// written, as a measurement stopped at once leaves it) shows every record
// with rows before the cut, whole, and says it was cut: at every byte of
// that record, with and without the zeros a crash leaves behind.
TEST_F(StoredDocTest, ASeriesCutInsideARecordWithoutRowsShowsTheRecordsBefore) {
  CMeasurementSOP sop, emptySop;
  FillSop(sop, 8250, 1.0f);
  sop.GetProperties().SetString("Operator", "Ann");
  emptySop.GetProperties().SetString("Operator", "Ann");
  CMeasurementPMD pmd, emptyPmd;
  FillPmd(pmd, 3, 415);
  FillPmd(emptyPmd, 3, 0);
  const struct {
    const char* name;
    std::vector<const CMeasurementGeneric*> records;
    int rows;
  } cases[] = {
      {"sop", {&sop, &emptySop}, 8250},
      {"pmd", {&pmd, &emptyPmd}, 415},
      {"pmd-empty-between", {&pmd, &emptyPmd, &pmd}, 415},
  };
  for (const auto& c : cases) {
    CMeasurementSeries series;
    for (const CMeasurementGeneric* record : c.records) ASSERT_EQ(series.Add(*record), 0);
    const std::string whole = dir.File(std::string(c.name) + ".tvb");
    ASSERT_EQ(series.SaveFile(whole), 0);
    const std::vector<uint8_t> bytes = travo::test::ReadBytes(whole);
    // The record without rows is the second: it starts at the second
    // document tag.
    const uint8_t documentTag[4] = {0x19, 0x73, 0x08, 0x06};
    const auto first = std::search(bytes.begin(), bytes.end(), std::begin(documentTag), std::end(documentTag));
    const auto second = std::search(first + 4, bytes.end(), std::begin(documentTag), std::end(documentTag));
    ASSERT_NE(second, bytes.end());
    const auto third = std::search(second + 4, bytes.end(), std::begin(documentTag), std::end(documentTag));
    const size_t from = static_cast<size_t>(second - bytes.begin());
    const size_t to = static_cast<size_t>(third - bytes.begin());
    for (size_t size = from; size < to; ++size)
      for (bool zeros : {false, true}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        if (zeros) part.resize(bytes.size() + 4096, 0);
        const std::string path = dir.File("cut.tvb");
        travo::test::WriteBytes(path, part);
        SCOPED_TRACE(travo::StrFormat("%s cut at %zu of %zu%s (its record without rows from %zu to %zu)", c.name, size,
                                      bytes.size(), zeros ? ", zeros" : "", from, to));
        CStoredDoc doc;
        ASSERT_EQ(doc.ReadFile(path), 0) << doc.GetDamage();
        // Cut inside the zero length of the last end tag, zeros behind: the
        // file is whole.
        if (!zeros || size < bytes.size() - 4) {
          EXPECT_NE(doc.GetDamage(), "");
        }
        ASSERT_EQ(doc.GetSeries()->GetCount(), 1);
        const CMeasurementGeneric* shown = doc.GetSeries()->GetAt(0);
        ASSERT_EQ(shown->GetRowCount(), c.rows);
        const CMeasurementGeneric& saved = *c.records.front();
        ASSERT_EQ(std::memcmp(shown->GetData(), saved.GetData(), static_cast<size_t>(c.rows) * saved.GetRowSize()), 0);
      }
  }
}

// A series that holds records without rows beside records with rows is
// intact: it opens without a box, shows the records with rows, the first of
// them current, and its note tells how many it does not show; no record
// without rows is shown as a result of 0. They stay the document's: a save
// writes the file back as it was, and the document still shows the same
// records after it. A whole file of nothing but records without rows opens
// as it was saved.
TEST_F(StoredDocTest, RecordsWithoutRowsBesideRecordsWithRowsAreHeldAsideToldAndSaved) {
  CMeasurementPMD empty, full;
  FillPmd(empty, 3, 0);
  FillPmd(full, 3, 373);
  const struct {
    const char* name;
    std::vector<bool> withRows;  // the records in file order
    const char* told;            // "": no note
  } cases[] = {
      {"empty-first", {false, true}, "record 1 of its 2 records holds no rows and is not shown; a save keeps it"},
      {"empty-last", {true, true, false}, "record 3 of its 3 records holds no rows and is not shown; a save keeps it"},
      {"empty-between",
       {true, false, false, true},
       "2 of its 4 records hold no rows (the first is record 2) and are not shown; a save keeps them"},
      {"empties-1024", std::vector<bool>(1024, false),
       "1024 of its 1025 records hold no rows (the first is record 1) and are not shown; a save keeps them"},
      {"only-empty", {false}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> records = c.withRows;
    if (std::string(c.name) == "empties-1024") records.push_back(true);
    CMeasurementSeries series;
    for (bool rows : records) ASSERT_EQ(series.Add(rows ? full : empty), 0);
    const std::string path = dir.File(std::string(c.name) + ".tvb");
    ASSERT_EQ(series.SaveFile(path), 0);
    const size_t boxes = Boxes().size();
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(Boxes().size(), boxes);
    EXPECT_EQ(doc.GetDamage(), "");
    EXPECT_EQ(doc.GetOpenNote(), c.told);
    ASSERT_NE(doc.GetSeries(), nullptr);
    const int shown = *c.told == '\0' ? static_cast<int>(records.size())
                                      : static_cast<int>(std::count(records.begin(), records.end(), true));
    ASSERT_EQ(doc.GetSeries()->GetCount(), shown);
    EXPECT_EQ(doc.GetHeldAsideCount(), static_cast<int>(records.size()) - shown);
    if (*c.told != '\0') {
      for (int i = 0; i < shown; ++i) {
        EXPECT_EQ(doc.GetSeries()->GetAt(i)->GetRowCount(), 373) << i;
        EXPECT_TRUE(doc.GetSeries()->GetAt(i)->GetDamage().empty()) << "read whole";
      }
      EXPECT_EQ(doc.GetCurrentMeasurement(), doc.GetSeries()->GetAt(0));
    }

    // Saved (twice: the records go back aside after each save), the file
    // holds every record in its place again, with its values.
    const std::string again = dir.File(std::string(c.name) + "-again.tvb");
    ASSERT_TRUE(doc.OnSaveDocument(again));
    ASSERT_TRUE(doc.OnSaveDocument(again));
    EXPECT_EQ(doc.GetSeries()->GetCount(), shown);
    EXPECT_EQ(doc.GetHeldAsideCount(), static_cast<int>(records.size()) - shown);
    CMeasurementSeries reread;
    ASSERT_EQ(reread.LoadFile(again, 3), 0);
    ASSERT_EQ(reread.GetCount(), static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
      auto* record = dynamic_cast<CMeasurementPMD*>(reread.GetAt(static_cast<int>(i)));
      ASSERT_NE(record, nullptr);
      ASSERT_EQ(record->GetRowCount(), records[i] ? 373 : 0) << i;
      for (int r = 0; r < record->GetRowCount(); ++r)
        for (int k = 0; k < 16; ++k) ASSERT_EQ(record->GetRowFloat(r, k), full.GetRowFloat(r, k)) << i << " " << r;
    }
  }
}

// Zeros a hole left in a whole PMD table (the table stored column by
// column) are no values. Wavelength cells zeroed inside their column (a run
// of rows, one cell below 0) are no places on the axis: their rows are
// unread. A run of zero cells from inside one column into a later one, or
// from the wavelengths on (a 4 KiB hole over the wavelengths, the DGD and
// the PDL), is damage: its cells are unread, never averaged in as 0. The
// averages are those of the values read, "n/a" where none is, and the open
// says what was left out. Whole columns of zeros, and zeros that end or
// start a column beside them, are the record's values.
TEST_F(StoredDocTest, WavelengthsOfZeroInsideATableLeaveTheirRowsOut) {
  constexpr int kRows = 415;
  CMeasurementPMD full;
  FillPmd(full, 3, kRows);
  // PCD and depolarization not measured: whole columns of 0, side by side;
  // the SOPMD of the last rows and PDL P2 of the first rows 0 (no neighbour
  // for a derivative).
  for (int r = 0; r < kRows; ++r) {
    full.SetRowFloat(r, 14, 0.0f);
    full.SetRowFloat(r, 15, 0.0f);
    if (r >= kRows - 3) full.SetRowFloat(r, 13, 0.0f);
    if (r < 2) full.SetRowFloat(r, 12, 0.0f);
  }
  const std::vector<uint8_t> bytes = Saved(full, "pmd.tvb");
  const uint8_t tableTag[4] = {0x19, 0x73, 0x00, 0x22};
  const auto tag = std::search(bytes.begin(), bytes.end(), std::begin(tableTag), std::end(tableTag));
  ASSERT_NE(tag, bytes.end());
  // The cells follow the tag, the column count and the row count; the
  // wavelengths come first, then the DGD, the PDL and the power.
  const size_t cells = static_cast<size_t>(tag - bytes.begin()) + 12;
  constexpr int kStored[16] = {0, 1, 3, 4, 11, 12, 5, 6, 7, 8, 9, 10, 13, 2, 14, 15};
  const std::string wavelengthsLeft = "of the 415 rows of its table hold a wavelength of 0 or below and are left out";
  // The values left out, and the rows they are in: a run over the end of
  // one column into the next leaves out a cell of each of many rows, no
  // row whole.
  auto zerosLeft = [](size_t values, int rows) {
    return travo::StrFormat(
        "it holds zeros that run over the end of a column of its table: %zu values in %d of its 415 rows are left "
        "out where they are zero",
        values, rows);
  };
  const struct {
    const char* name;
    size_t from;  // bytes from the first wavelength cell
    size_t count;
    uint8_t value;
    std::string what;
    bool pmdRead;  // a DGD is left to average
  } cases[] = {
      {"rows 100-163 zeroed", 100 * 4, 64 * 4, 0x00, "64 " + wavelengthsLeft, true},
      {"one wavelength below 0", 5 * 4, 1, 0xBF, "1 " + wavelengthsLeft, true},  // the sign bit and the exponent
      // 1024 cells: wavelengths 300-414, the DGD, the PDL, the power of rows
      // 0-78, and the power of row 79 beside them, which ends in zero bytes.
      {"4 KiB hole from row 300 on", 300 * 4, 4096, 0x00,
       travo::StrFormat("from byte %zu on ", cells + 300 * 4) + zerosLeft(1025, 415), false},
      {"4 KiB hole at the start of the table", 0, 4096, 0x00,
       travo::StrFormat("from byte %zu on ", cells) + zerosLeft(1024, 415), false},
      // The DGD of rows 200-414, the PDL, the power of rows 0-393 and the
      // cell beside them: never a whole row.
      {"a hole over the end of the DGD into the PDL", (kRows + 200) * 4, 4096, 0x00,
       travo::StrFormat("from byte %zu on ", cells + (kRows + 200) * 4) + zerosLeft(1025, 415), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = bytes;
    std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(cells + c.from), c.count, c.value);
    const std::string path = dir.File(std::string(c.name) + ".tvb");
    travo::test::WriteBytes(path, damaged);
    const size_t boxes = Boxes().size();
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetDamage(), c.what);
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back(),
              "The file " + path + " is damaged: " + c.what + ". It is shown as far as it could be read: 415 rows.");
    auto* shown = dynamic_cast<CMeasurementPMD*>(doc.GetCurrentMeasurement());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetDamage(), c.what);
    ASSERT_EQ(shown->GetRowCount(), kRows);
    // Every value is the one saved or unknown; none that the hole zeroed is
    // shown as 0.
    for (int r = 0; r < kRows; ++r)
      for (int stored = 0; stored < 16; ++stored) {
        const int k = kStored[stored];
        const float value = shown->GetRowFloat(r, k);
        const size_t at = static_cast<size_t>(stored * kRows + r) * 4;
        const bool zeroed = c.value == 0 && at < c.from + c.count && at + 4 > c.from;
        if (zeroed && full.GetRowFloat(r, k) != 0.0f) {
          ASSERT_TRUE(std::isnan(value)) << r << " " << k << ": " << value;
        } else if (!std::isnan(value)) {
          ASSERT_EQ(value, full.GetRowFloat(r, k)) << r << " " << k;
        }
      }
    // The DGD averaged over the steps between rows whose wavelength and DGD
    // were read.
    double sum = 0.0, weights = 0.0;
    for (int r = 1; r < kRows; ++r) {
      const double step = static_cast<double>(shown->GetRowFloat(r, 0)) - shown->GetRowFloat(r - 1, 0);
      const float dgd = shown->GetRowFloat(r, 1);
      if (!(step > 0.0) || std::isnan(dgd)) continue;
      sum += dgd * step;
      weights += step;
    }
    EXPECT_EQ(weights > 0.0, c.pmdRead);
    std::string name;
    ASSERT_EQ(shown->EvaluateResult("PMD", name), 0);
    if (c.pmdRead) {
      EXPECT_NEAR(shown->GetProperties().GetDouble("PMD"), sum / weights, 1e-6 * sum / weights);
    } else {
      EXPECT_TRUE(std::isnan(shown->GetProperties().GetDouble("PMD")));
      EXPECT_EQ(shown->GetProperties().GetStringEx("PMD"), CMeasurementGeneric::kNotAvailable);
    }
  }

  // The whole file: the columns of zeros are its values, and nothing is
  // told.
  CStoredDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(dir.File("pmd.tvb")));
  EXPECT_EQ(doc.GetDamage(), "");
  auto* shown = dynamic_cast<CMeasurementPMD*>(doc.GetCurrentMeasurement());
  ASSERT_NE(shown, nullptr);
  for (int r = 0; r < kRows; ++r)
    for (int k = 0; k < 16; ++k) ASSERT_EQ(shown->GetRowFloat(r, k), full.GetRowFloat(r, k)) << r << " " << k;
}

// An ASCII SOP file cut inside a line, or with zero bytes behind its lines
// (what a crash leaves), shows its whole lines and says that it was cut;
// the cut line is never a row. A save writes back the rows shown. A last
// line without a line end that holds all its numbers is whole; a bad line
// before the last refuses the file.
TEST_F(StoredDocTest, AnAsciiSopFileCutOrEndingInZerosShowsItsWholeLines) {
  std::string whole;
  for (int r = 0; r < 20; ++r) whole += travo::StrFormat("%d.5 0.%d -0.25 0.125\n", r + 1, r % 10);
  const size_t row11 = [&] {
    size_t at = 0;
    for (int r = 0; r < 10; ++r) at = whole.find('\n', at) + 1;
    return at;
  }();
  const std::string zeros(4096, '\0');
  const struct {
    const char* name;
    std::string text;
    int rows;          // shown; 0: not opened
    const char* told;  // the damage; "": none
  } cases[] = {
      {"whole", whole, 20, ""},
      {"no line end behind the last line", whole.substr(0, whole.size() - 1), 20, ""},
      {"cut inside row 11", whole.substr(0, row11 + 9), 10, "its last line is cut"},
      {"cut behind the first number of row 11", whole.substr(0, row11 + 5), 10, "its last line is cut"},
      {"zeros behind the whole lines", whole + zeros, 20, "it ends in 4096 zero bytes"},
      {"NULs behind a cut line", whole.substr(0, row11 + 9) + zeros, 10,
       "its last line is cut and followed by 4096 zero bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("cut.asc");
    travo::test::WriteBytes(path, std::vector<uint8_t>(c.text.begin(), c.text.end()));
    const size_t boxes = Boxes().size();
    CStoredDoc doc;
    ASSERT_EQ(doc.OnOpenDocument(path), c.rows > 0);
    if (c.rows == 0) {
      EXPECT_EQ(Boxes().back(), "Unknown File Format");
      continue;
    }
    EXPECT_EQ(doc.GetDamage(), c.told);
    if (*c.told == '\0') {
      EXPECT_EQ(Boxes().size(), boxes);
    } else {
      ASSERT_EQ(Boxes().size(), boxes + 1);
      EXPECT_EQ(Boxes().back(), travo::StrFormat("The file %s is damaged: %s. It is shown as far as it could be "
                                                 "read: %d rows.",
                                                 path.c_str(), c.told, c.rows));
    }
    ASSERT_EQ(doc.GetKind(), 1);
    auto* shown = dynamic_cast<CMeasurementSOP*>(doc.GetCurrentMeasurement());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetDamage(), c.told);
    ASSERT_EQ(shown->GetRowCount(), c.rows);
    for (int r = 0; r < c.rows; ++r) {
      const CStokesVector v = shown->GetStokes(r);
      EXPECT_EQ(v.S0, static_cast<float>(r + 1.5)) << r;
      EXPECT_EQ(v.S1, static_cast<float>((r % 10) / 10.0)) << r;
      EXPECT_EQ(v.S3, 0.125f) << r;
    }
    // Saved as text and read back: the rows shown, whole.
    ASSERT_TRUE(doc.DoSave(dir.File("again.asc"), false));
    CStoredDoc again;
    ASSERT_TRUE(again.OnOpenDocument(dir.File("again.asc")));
    EXPECT_EQ(again.GetDamage(), "");
    auto* reread = dynamic_cast<CMeasurementSOP*>(again.GetCurrentMeasurement());
    ASSERT_NE(reread, nullptr);
    ASSERT_EQ(reread->GetRowCount(), c.rows);
    for (int r = 0; r < c.rows; ++r) EXPECT_EQ(reread->GetStokes(r).S0, shown->GetStokes(r).S0) << r;
  }
}

// Bytes this process has read through read(2) so far.
uint64_t BytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A SOP file cut at 30 % of its table and extended with a hole of up to
// 16 GiB (the unwritten tail a crash or a sparse copy leaves, which reads
// as zeros) opens as the cut file alone does, and its open reads the real
// part, never the hole.
// A line of the text form that does not hold the numbers of its first line
// holds no value of its row: the row is unknown and the line named, never
// read with its numbers in other columns; a text of which nothing can be
// taken is refused with its damage, never read as a text of another kind.
TEST_F(StoredDocTest, AnAsciiSopLineOfOtherNumbersIsAnUnknownRowNamedByItsLine) {
  CMeasurementSOP sop;
  FillSop(sop, 6, 1.0f);
  sop.SetWavelengthScale(1547.0, 0.5);
  const std::vector<uint8_t> bytes = travo::test::ReadBytes(WriteRecordText(sop, "sop.asc"));
  const std::string whole(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < whole.size(); pos = whole.find('\n', pos) + 1)
    lines.push_back(whole.substr(pos, whole.find('\n', pos) - pos));
  auto joined = [&](std::vector<std::string> text) {
    std::string out;
    for (const std::string& line : text) out += line + "\n";
    return out;
  };
  auto replaced = [&](size_t line, const std::string& by) {
    std::vector<std::string> text = lines;
    text[line] = by;
    return joined(text);
  };
  // A bad byte in the sixth number of the first line: read up to it, the
  // line held five numbers, and every row its wavelength as S0.
  std::string badFirst = lines[0];
  badFirst[badFirst.find_last_of(' ') - 2] = 'x';
  CMeasurementPMD pmd;
  FillPmd(pmd, 2, 2);
  CMemFile pmdText;
  {
    CArchive ar(&pmdText, CArchive::store);
    ASSERT_EQ(pmd.StoreText(ar), 0);
    ar.Close();
  }
  const std::vector<uint8_t> pmdBytes = pmdText.GetBytes();
  // The first five numbers of the only line, without its line end.
  size_t five = 0;
  for (int field = 0; field < 5; ++field) five = lines[0].find_first_not_of(' ', lines[0].find(' ', five));
  const struct {
    const char* name;
    std::string text;
    std::vector<int> shown;  // the row of the whole file each row shows; -1 unknown
    const char* told;        // nullptr: not opened
  } cases[] = {
      {"one number more in a line",
       replaced(3, lines[3] + " 1.036"),
       {0, 1, 2, -1, 4, 5},
       "line 4 does not hold the 7 numbers of its first line: its values are unknown"},
      {"a bad byte in the first line",
       replaced(0, badFirst),
       {-1, 1, 2, 3, 4, 5},
       "line 1 does not hold the 7 numbers of its first line: its values are unknown"},
      {"a line cut before the last",
       joined({lines[0], lines[1], lines[2].substr(0, 20), lines[3], lines[4]}),
       {0, 1, -1, 3, 4},
       "line 3 does not hold the 7 numbers of its first line: its values are unknown"},
      {"lines of a PMD export behind",
       whole + std::string(pmdBytes.begin(), pmdBytes.end()),
       {0, 1, 2, 3, 4, 5, -1, -1},
       "2 of its lines do not hold the 7 numbers of its first line (the first is line 7): their values are "
       "unknown"},
      {"cut inside its only line", lines[0].substr(0, five), {}, nullptr},
  };
  CStoredDoc reference;
  ASSERT_TRUE(reference.OnOpenDocument(dir.File("sop.asc")));
  auto* rows = dynamic_cast<CMeasurementSOP*>(reference.GetCurrentMeasurement());
  ASSERT_NE(rows, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("damaged.asc");
    travo::test::WriteBytes(path, std::vector<uint8_t>(c.text.begin(), c.text.end()));
    CStoredDoc doc;
    const bool opened = doc.OnOpenDocument(path);
    if (!c.told) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(Boxes().back(), travo::StrFormat("The file %s is damaged: its only line has no line end and holds 5 "
                                                 "numbers, fewer than the 7 of a whole line of the widest layout: it "
                                                 "may be cut. It was not opened.",
                                                 path.c_str()));
      continue;
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(doc.GetDamage(), c.told);
    auto* shown = dynamic_cast<CMeasurementSOP*>(doc.GetCurrentMeasurement());
    ASSERT_NE(shown, nullptr) << "read as another kind";
    EXPECT_EQ(shown->GetDamage(), c.told);
    ASSERT_EQ(shown->GetRowCount(), static_cast<int>(c.shown.size()));
    for (size_t r = 0; r < c.shown.size(); ++r) {
      const CStokesVector v = shown->GetStokes(static_cast<int>(r));
      if (c.shown[r] < 0) {
        EXPECT_TRUE(std::isnan(v.S0) && std::isnan(v.S1) && std::isnan(v.S2) && std::isnan(v.S3)) << r;
        continue;
      }
      const CStokesVector want = rows->GetStokes(c.shown[r]);
      EXPECT_EQ(v.S0, want.S0) << r;
      EXPECT_EQ(v.S1, want.S1) << r;
      EXPECT_EQ(v.S3, want.S3) << r;
    }
  }
}

// A bit flipped in the count of a record's property list: a larger count
// left the list without any element (a PER contrast result showed as a PMD
// result), a smaller one without those behind it ("Date"), and neither was
// told. The elements read whole are kept and the damage is told; where
// elements are lost, what the record's results are of cannot be told and
// they read n/a.
TEST_F(StoredDocTest, APropertyListThatDoesNotFitItsBlockIsToldAndKeepsWhatReadsWhole) {
  CMeasurementPMD contrast;
  FillPmd(contrast, 3, 12);
  contrast.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
  contrast.GetProperties().SetDouble("TLSPower", 1.25);
  contrast.EvaluateAllResults();
  contrast.GetProperties().SetString("Date", "2026/12/16 10:00:00");
  const std::vector<uint8_t> whole = Saved(contrast, "contrast.tvb");
  const uint8_t tag[4] = {0x19, 0x73, 0x00, 0x24};
  const size_t block = static_cast<size_t>(std::search(whole.begin(), whole.end(), tag, tag + 4) - whole.begin());
  const size_t count = block + 8;
  const uint32_t elements = seriestest::WordAt(whole, count);
  // The length of the text of "Date", the last element, and of the first
  // element's ("ResultOf"); an element's text length follows its type,
  // flags, value and name.
  const std::string date = "2026/12/16 10:00:00";
  const size_t dateText =
      static_cast<size_t>(std::search(whole.begin(), whole.end(), date.begin(), date.end()) - whole.begin()) - 4;
  const size_t firstElement = block + 12;
  const size_t firstText = firstElement + 20 + std::string(CMeasurementPMD::kResultOfKey).size();
  auto lost = [&](size_t element, uint32_t read) {
    return travo::StrFormat(
        "its properties from byte %zu on cannot be read and are lost: its list counts %u of them, the first %u are "
        "read",
        element, elements, read);
  };
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
    std::string told;
    bool dated;     // "Date" kept
    bool contrast;  // what the result is of kept
  } cases[] = {
      {"count 8 more", count, elements + 8,
       travo::StrFormat("its list of properties at byte %zu counts %u of them where its block holds %u; all are read",
                        block + 4, elements + 8, elements),
       true, true},
      {"count 1 less", count, elements - 1,
       travo::StrFormat("its list of properties at byte %zu counts %u of them where its block holds %u; all are read",
                        block + 4, elements - 1, elements),
       true, true},
      {"the length of the last text", dateText, 0x1000 + 19, lost(dateText - 24, elements - 1), false, true},
      {"the length of the first text", firstText, 0x1000 + 12, lost(firstElement, 0), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = whole;
    seriestest::SetWordAt(bytes, c.at, c.value);
    travo::test::WriteBytes(dir.File("damaged.tvb"), bytes);
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dir.File("damaged.tvb")));
    EXPECT_EQ(doc.GetDamage(), c.told);
    auto* shown = dynamic_cast<CMeasurementPMD*>(doc.GetCurrentMeasurement());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetDamage(), c.told);
    const CPropertyList& properties = shown->GetProperties();
    EXPECT_EQ(properties.Find("Date") != nullptr, c.dated);
    if (c.dated) EXPECT_EQ(properties.GetStringEx("Date"), date);
    if (c.contrast) {
      // Still a contrast result: its mean contrast, and no delay.
      EXPECT_EQ(properties.GetStringEx(CMeasurementPMD::kResultOfKey), CMeasurementPMD::kPerContrastResult);
      EXPECT_EQ(properties.GetDouble("TLSPower", 0.0), 1.25);
      EXPECT_EQ(properties.GetStringEx("Power"), contrast.GetProperties().GetStringEx("Power"));
      EXPECT_EQ(properties.Find("PMD"), nullptr);
    } else {
      // What its results are of is lost: none of them can be had.
      for (const char* key : {"PMD", "AvrgPDL", "Power"}) EXPECT_EQ(properties.GetStringEx(key), "n/a") << key;
    }
  }
}

// A PMD table whose wavelengths never rise (a 4 KiB hole over its whole
// wavelength column) has no averages: "n/a" and told, never 0.000 ps.
TEST_F(StoredDocTest, AWavelengthColumnOfZerosHasNoAveragesAndIsTold) {
  CMeasurementPMD pmd;
  FillPmd(pmd, 3, 40);
  std::vector<uint8_t> bytes = Saved(pmd, "pmd.tvb");
  const uint8_t tag[4] = {0x19, 0x73, 0x00, 0x22};
  const size_t cells = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), tag, tag + 4) - bytes.begin()) + 12;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(cells),
            bytes.begin() + static_cast<std::ptrdiff_t>(cells + 4 * 40), 0);
  travo::test::WriteBytes(dir.File("zeroed.tvb"), bytes);
  CStoredDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(dir.File("zeroed.tvb")));
  const std::string told = "the wavelengths of its 40 rows never rise from one row to the next, so it has no averages";
  EXPECT_EQ(doc.GetDamage(), told);
  auto* shown = dynamic_cast<CMeasurementPMD*>(doc.GetCurrentMeasurement());
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetRowCount(), 40);
  EXPECT_EQ(shown->GetRowFloat(7, 1), pmd.GetRowFloat(7, 1));  // the DGD column is whole
  for (const char* key : {"PMD", "AvrgPDL", "SOPMD", "PCD", "Depol", "Power"}) {
    EXPECT_EQ(shown->GetProperties().GetStringEx(key), "n/a") << key;
    EXPECT_TRUE(std::isnan(shown->GetProperties().GetDouble(key, 0.0))) << key;
  }
}

// A read that fails (a failing disk, stick or share) is told and ends
// nothing: no exception leaves the readers, the document stays empty, and
// the readers of one record or series answer 79.
TEST_F(StoredDocTest, AReadErrorIsToldAndNeverThrown) {
  CMeasurementPMD pmd;
  FillPmd(pmd, 3, 40);
  const std::vector<uint8_t> bytes = Saved(pmd, "pmd.tvb");
  WriteRecordText(pmd, "pmd.asc");
  for (const char* name : {"pmd.tvb", "pmd.asc"})
    for (const uint64_t failAt : {uint64_t{0}, uint64_t{bytes.size() / 2}}) {
      SCOPED_TRACE(travo::StrFormat("%s from byte %llu", name, static_cast<unsigned long long>(failAt)));
      seriestest::FailingFile file;
      ASSERT_TRUE(file.Open(dir.File(name), CFile::modeRead | CFile::typeBinary));
      file.failAt = failAt;
      CStoredDoc doc;
      int status = 0;
      EXPECT_NO_THROW(status = doc.ReadFrom(file));
      EXPECT_NE(status, 0);
      EXPECT_EQ(doc.GetReadError(),
                "Could Not Open File: " + dir.File(name) + " could not be read (Input/output error)");
      EXPECT_EQ(doc.GetCurrentMeasurement(), nullptr);
      EXPECT_FALSE(doc.FinishOpen(dir.File(name), status));
      EXPECT_EQ(Boxes().back(), "Could Not Open File: " + dir.File(name) +
                                    " could not be read (Input/output error). It was not opened.");
    }
  // A name that leads to memory the process cannot read: its first read
  // fails with EIO.
  std::filesystem::create_symlink("/proc/self/mem", dir.File("failing.tvb"));
  CStoredDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(dir.File("failing.tvb")));
  EXPECT_EQ(doc.GetReadError(),
            "Could Not Open File: " + dir.File("failing.tvb") + " could not be read (Input/output error)");
  CMeasurementPMD record;
  EXPECT_EQ(record.LoadFile(dir.File("failing.tvb")), 79);
  CMeasurementSeries series;
  EXPECT_EQ(series.LoadFile(dir.File("failing.tvb"), 3), 79);
}

TEST_F(StoredDocTest, AHoleAtTheEndOfAFileIsNeverRead) {
  CMeasurementSOP sop;
  FillSop(sop, 4000, 1.0f);
  const std::vector<uint8_t> whole = Saved(sop, "sop.tvb");
  constexpr size_t kSopCells = 36;
  const size_t cut = kSopCells + (4 * 4000 * 3 / 10) * 4;
  travo::test::WriteBytes(dir.File("cut.tvb"), {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
  CStoredDoc alone;
  ASSERT_TRUE(alone.OnOpenDocument(dir.File("cut.tvb")));
  ASSERT_EQ(alone.GetCurrentMeasurement()->GetRowCount(), 4000);

  for (uint64_t gib : {1, 16}) {
    SCOPED_TRACE(gib);
    const std::string path = dir.File(travo::StrFormat("holed-%llu.tvb", static_cast<unsigned long long>(gib)));
    travo::test::WriteBytes(path, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)});
    const uint64_t length = gib << 30;
    {
      CFile file(path, CFile::modeReadWrite);
      file.SetLength(length);
      // Where the file system keeps no holes the tail would be real zeros.
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      if (static_cast<uint64_t>(st.st_blocks) * 512 >= length / 2) GTEST_SKIP() << "no sparse files here";
    }
    const size_t boxes = Boxes().size();
    const uint64_t before = BytesReadByProcess();
    CStoredDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    const uint64_t read = BytesReadByProcess() - before;
    EXPECT_LT(read, 4 * cut + (uint64_t{8} << 20)) << "bytes read for a file of " << cut << " real bytes";
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_NE(Boxes().back().find(travo::StrFormat("from byte %zu on, inside its table of 4000 rows, it holds only "
                                                   "zeros, as a crash leaves",
                                                   cut)),
              std::string::npos)
        << Boxes().back();
    auto* shown = dynamic_cast<CMeasurementSOP*>(doc.GetCurrentMeasurement());
    auto* expected = dynamic_cast<CMeasurementSOP*>(alone.GetCurrentMeasurement());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetRowCount(), expected->GetRowCount());
    for (int r = 0; r < shown->GetRowCount(); ++r) {
      const CStokesVector a = shown->GetStokes(r), b = expected->GetStokes(r);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << r;
    }
    std::filesystem::remove(path);
  }
}

// A series of a million records without rows (16 bytes each: a header and an
// end tag) is no measurement: the reading stops at the bound with the damage
// named, and never holds a record object per block.
TEST_F(StoredDocTest, ASeriesOfEmptyRecordsIsRefusedAtItsBound) {
  CMemFile memory;
  {
    CArchive ar(&memory, CArchive::store);
    for (uint32_t word : {0x19730018u, 4u, 1000000u, 0x19730024u}) WriteUInt32BE(ar, word);
    CPropertyList none;
    none.SerializeStream(ar);
    for (int i = 0; i < 1000000; ++i)
      for (uint32_t word : {0x19730806u, 4u, 0x19730019u, 0u}) WriteUInt32BE(ar, word);
    ar.Close();
  }
  travo::test::WriteBytes(dir.File("empty-records.tvb"), memory.GetBytes());
  const auto start = std::chrono::steady_clock::now();
  CStoredDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(dir.File("empty-records.tvb")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(Boxes().empty());
  EXPECT_NE(Boxes().back().find("its series holds more than 1024 records without rows. It was not opened."),
            std::string::npos)
      << Boxes().back();
}

// A file of many one-row records opens in at most four times its bytes:
// what a record costs besides its rows (the record, its property list, the
// names of its results and data sets) is paid per record, so a cost that
// every record repeats shows here. The heap is counted in this process
// around the open, a test of its own; SOP rows and both PMD types, with
// results in the file or to be evaluated, and with the properties a
// measurement leaves.
TEST_F(StoredDocTest, ASeriesOfManyOneRowRecordsOpensInAtMostFourTimesItsBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
  constexpr int kRecords = 20000;
  const struct {
    int kind;
    bool evaluated;  // the file holds the results (a measurement's save)
    bool dated;      // with a date and a time count, as a measurement leaves
  } cases[] = {{1, false, false}, {1, false, true},  {2, false, false},
               {2, true, true},   {3, false, false}, {3, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.evaluated ? ", evaluated" : "")
                                    << (c.dated ? ", dated" : ""));
    CMeasurementSOP sop;
    CMeasurementPMD pmd;
    CMeasurementGeneric* record = &sop;
    if (c.kind == 1) {
      FillSop(sop, 1, 1.0f);
    } else {
      FillPmd(pmd, c.kind, 1);
      record = &pmd;
    }
    if (c.evaluated) record->EvaluateAllResults();
    if (c.dated) {
      record->GetProperties().SetString("Date", "15.12.2026 17:55:14");
      record->GetProperties().SetDouble("TimeCount", 12.5);
    }
    const std::string path = dir.File("many.tvb");
    {
      CMeasurementSeries series;
      for (int i = 0; i < kRecords; ++i) ASSERT_EQ(series.Add(*record), 0);
      ASSERT_EQ(series.SaveFile(path), 0);
    }
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    const size_t before = mallinfo2().uordblks;
    auto doc = std::make_unique<CStoredDoc>();
    ASSERT_EQ(doc->ReadFile(path), 0);
    ASSERT_NE(doc->GetSeries(), nullptr);
    ASSERT_EQ(doc->GetSeries()->GetCount(), kRecords);
    const double held = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
    EXPECT_LE(held / bytes, 4.0) << held / kRecords << " bytes held per record of " << bytes / kRecords;
    // Looking at one record costs that record, not the series.
    EXPECT_EQ(doc->GetSeries()->GetAt(kRecords - 1)->GetRowCount(), 1);
  }
}

TEST_F(StoredDocTest, AFileOfAnotherEndingOpensEmpty) {
  travo::test::WriteText(dir.File("notes.txt"), "1 2 3 4\n");
  CStoredDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(dir.File("notes.txt")));
  EXPECT_EQ(doc.GetKind(), 0);
  EXPECT_EQ(doc.GetSeries(), nullptr);
  EXPECT_EQ(doc.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(doc.GetPathName(), dir.File("notes.txt"));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(events.DeviceEvents().size(), 1u);
  // Nothing is written under such an ending.
  EXPECT_FALSE(doc.DoSave(dir.File("notes.txt"), false));
  EXPECT_EQ(travo::test::ReadText(dir.File("notes.txt")), "1 2 3 4\n");
}

TEST_F(StoredDocTest, SavesInTheFormOfTheExtensionWithoutEverLosingTheLastFile) {
  CMeasurementPMD full;
  FillPmd(full, 3, 3);
  ASSERT_EQ(full.SaveBinaryFile(dir.File("full.tvb")), 0);
  CStoredDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(dir.File("full.tvb")));

  for (const char* name : {"copy.tvb", "copy.asc"}) {
    ASSERT_TRUE(doc.DoSave(dir.File(name), false)) << name;
    CStoredDoc again;
    ASSERT_TRUE(again.OnOpenDocument(dir.File(name))) << name;
    EXPECT_EQ(again.GetKind(), 3);
    EXPECT_EQ(static_cast<CMeasurementPMD*>(again.GetCurrentMeasurement())->GetRowFloat(2, 15), 245.0f);
  }
  EXPECT_EQ(doc.GetPathName(), dir.File("full.tvb"));  // not replaced

  // Forms nobody writes fail, and the file that was there stays as it was.
  const std::string pmr = dir.File("result.pmr");
  travo::test::WriteText(pmr, "the original result file");
  EXPECT_FALSE(doc.DoSave(pmr, true));
  EXPECT_FALSE(doc.DoSave(dir.File("other.dat"), true));
  EXPECT_EQ(travo::test::ReadText(pmr), "the original result file");
  EXPECT_FALSE(std::filesystem::exists(dir.File("other.dat")));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Failed to save document " + pmr + ".",
                                               "Failed to save document " + dir.File("other.dat") + "."}));
  // An empty document has nothing to write.
  CStoredDoc empty;
  ASSERT_TRUE(empty.OnNewDocument());
  EXPECT_FALSE(empty.DoSave(dir.File("empty.tvb"), true));
  EXPECT_FALSE(std::filesystem::exists(dir.File("empty.tvb")));
  EXPECT_EQ(counters.GetSaveInProgress(), 0);
  // Nothing but the files written is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

// A record, a series and a document write their files the one way the
// program saves a whole file: through a link into the file it leads to, the
// link kept; onto a pipe not at all (79), the pipe left a pipe.
TEST_F(StoredDocTest, RecordsSeriesAndDocumentsSaveTheOneWay) {
  namespace fs = std::filesystem;
  CMeasurementPMD full;
  FillPmd(full, 3, 3);
  ASSERT_EQ(full.SaveBinaryFile(dir.File("full.tvb")), 0);
  CMeasurementSeries series;
  series.Add(full);
  series.Add(full);
  CStoredDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(dir.File("full.tvb")));
  const struct {
    std::string name;
    std::function<int(const std::string&)> save;
  } writers[] = {
      {"record", [&](const std::string& path) { return full.SaveBinaryFile(path); }},
      {"series", [&](const std::string& path) { return series.SaveFile(path); }},
      {"document", [&](const std::string& path) { return doc.WriteCopy(path) ? 0 : 79; }},
  };
  fs::create_directory(dir.Path() / "real");
  const std::string pipe = dir.File("pipe.tvb");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    const std::string direct = dir.File(writer.name + ".tvb");
    const std::string target = dir.File("real/" + writer.name + ".tvb");
    const std::string link = dir.File(writer.name + "-link.tvb");
    ASSERT_EQ(writer.save(direct), 0);
    travo::test::WriteText(target, "old");
    fs::create_symlink(target, link);
    EXPECT_EQ(writer.save(link), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(travo::test::ReadBytes(target), travo::test::ReadBytes(direct));
    EXPECT_EQ(writer.save(pipe), 79);
    EXPECT_TRUE(fs::is_fifo(pipe));
  }
}

// The document only writes where it is told: asking for a file is the
// document windows' part.
TEST_F(StoredDocTest, ASaveWithoutAPathAsksNobodyAndWritesNothing) {
  CStoredDoc doc;
  CMeasurementSOP sop;
  FillSop(sop, 2, 1.0f);
  ASSERT_EQ(doc.Add(sop), 0);
  documents.SetDocumentFolder(dir.Path().string() + "/");
  EXPECT_FALSE(doc.DoSave("", true));
  EXPECT_TRUE(prompts.Requests().empty());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
  EXPECT_EQ(counters.GetSaveInProgress(), 0);
}

TEST_F(StoredDocTest, RecordsSeriesAndDevices) {
  CStoredDoc doc;
  EXPECT_EQ(doc.GetSeries(), nullptr);
  EXPECT_EQ(doc.GetCurrentMeasurement(), nullptr);
  EXPECT_EQ(doc.ExportCurrent(), 17);
  CMeasurementPMD pmd;
  FillPmd(pmd, 3, 2);
  ASSERT_EQ(doc.Add(pmd), 0);
  ASSERT_EQ(doc.Add(pmd), 0);
  EXPECT_EQ(doc.GetKind(), 3);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetCurrentMeasurement(), doc.GetSecondSeries().GetAt(1));
  CMeasurementGeneric other;
  EXPECT_EQ(doc.Add(other), -1);
  EXPECT_EQ(doc.GetKind(), 3);

  CMeasurementSOP device;  // any object stands for the device
  documents.SetRebuiltGalleryDevice(&doc, &device);
  EXPECT_EQ(doc.FindOwningDevice(), &device);  // found after one rebuild
  EXPECT_EQ(doc.FindOwningDevice(), &device);
  const auto calls = documents.AppCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RebuildGallery"), 1);

  doc.OnCloseDocument();
  EXPECT_EQ(doc.GetSeries(), nullptr);
  EXPECT_EQ(documents.AppCalls().back(), "RemoveGalleryDevices");
}

// Whether a file just read goes to the post-processing bar is the document
// windows' decision: reading asks nothing of the bars.
TEST_F(StoredDocTest, ReadingAFileOffersItToNoBar) {
  CMeasurementPMD pmd;
  FillPmd(pmd, 2, 2);
  ASSERT_EQ(pmd.SaveBinaryFile(dir.File("pmd.tvb")), 0);
  documents.SetPostProcessing(true, true);
  CStoredDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(dir.File("pmd.tvb")));
  for (const std::string& call : documents.AppCalls()) {
    EXPECT_NE(call, "OfferToPostProcessBar");
    EXPECT_EQ(call.rfind("ShowApplicationXMLBar", 0), std::string::npos) << call;
  }
}

// Saving one result (ResultFile.h): one form on disk whichever way it is
// saved, read back by both readers; the text form for ".asc" names; nothing
// left behind when a save cannot be made.
class ResultFileTest : public StoredDocTest {
 protected:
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

    std::unique_ptr<CMeasurementGeneric> loaded =
        CMeasurementGeneric::CreateByName(record->GetRuntimeClass()->m_lpszClassName);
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
  ASSERT_TRUE(travo::SaveResultFile(sop, dir.File("titled.tvb")) == 0 &&
              reopened.OnOpenDocument(dir.File("titled.tvb")));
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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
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

namespace {

// The history copy of a run lost on a full disk is told where the user
// looks, not only in the log (which is on the same disk).
TEST(HistoryCopy, AFullDiskIsToldInTheStatusBarAndABox) {
  travo::test::TempDir dir;
  const std::string name = dir.File("20261214_000001.tvb");
  const int result = travo::test::OnFullDisk(
      dir.Path().string(), 16 * 1024, [] {},
      [&] {
        travo::ResetLostWrites();
        travo::RecordingAppStatus status;
        travo::ScopedAppStatus statusScope(status);
        travo::RecordingAppCounters counters;
        travo::ScopedAppCounters countersScope(counters);
        travo::ManualGuiDispatcher gui;
        travo::ScopedGuiDispatcher guiScope(gui);
        CMeasurementPMD record;
        FillPmd(record, 3, 415);
        if (record.SaveHistoryFile(name) == 0) return 1;
        gui.RunPending();
        const auto texts = status.StatusTexts();
        if (texts.empty() || texts.back().text.rfind("History copy " + name + " not saved: ", 0) != 0 ||
            texts.back().text.find("No space left on device") == std::string::npos)
          return 2;
        if (counters.MessageBoxes().size() != 1 || counters.MessageBoxes()[0].text != texts.back().text) return 3;
        if (std::filesystem::exists(name)) return 4;
        return 0;
      });
  if (result == travo::test::kNoFullDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, 0) << "1: saved, 2: not in the status bar, 3: not one box, 4: a partial file";
}

}  // namespace

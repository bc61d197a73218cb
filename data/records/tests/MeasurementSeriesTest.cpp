// The measurement series: items and their properties, the series stream and
// its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "RecordsTestSupport.h"
#include "StreamPrimitives.h"
#include "services/AppStatus.h"

using recordtest::Bytes;

namespace {

void FillSop(CMeasurementSOP& record, int rows, float s0) {
  ASSERT_EQ(record.SetRowCount(rows), 0);
  for (int r = 0; r < rows; ++r) record.GetStokesRows()[r] = CStokesVector(s0 + r, 0.5f, 0.25f, 0.125f);
}

void FillPmd(CMeasurementPMD& record, int type, int rows) {
  record.SetMeasurementType(type);
  ASSERT_EQ(record.SetRowCount(rows), 0);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < 16; ++k) record.SetRowFloat(r, k, k == 0 ? 1550.0f + r : 10.0f * type + k);
}

std::vector<uint8_t> StoreSeries(CMeasurementSeries& series, int kind) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  EXPECT_EQ(series.SerializeStream(ar, kind), 0);
  ar.Close();
  return file.GetBytes();
}

int LoadSeries(CMeasurementSeries& series, std::vector<uint8_t> bytes, int kind, uint64_t* position = nullptr) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  int status = series.SerializeStream(ar, kind);
  if (position) *position = ar.GetPosition();
  return status;
}

TEST(MeasurementSeries, GetAtAndAdd) {
  CMeasurementSeries series;
  EXPECT_EQ(series.GetAt(0), nullptr);
  EXPECT_EQ(series.GetAt(-1), nullptr);

  CMeasurementSOP sop;
  FillSop(sop, 2, 1.0f);
  sop.GetProperties().SetString("Title", "Run 7");
  sop.GetProperties().SetString("Comment", "");
  sop.GetProperties().SetString("Date", "today");
  ASSERT_EQ(series.Add(sop), 0);
  EXPECT_NE(series.GetAt(0), &sop);  // a clone
  EXPECT_EQ(series.GetProperties().GetStringEx("Title"), "Run 7");
  EXPECT_EQ(series.GetProperties().Find("Comment"), nullptr);
  EXPECT_EQ(series.GetAt(0)->GetProperties().Find("Title"), nullptr);
  EXPECT_EQ(series.GetAt(0)->GetProperties().Find("Comment"), nullptr);
  EXPECT_EQ(series.GetAt(0)->GetProperties().GetStringEx("Date"), "today");

  sop.GetProperties().SetString("Title", "");
  CMeasurementPMD pmd;
  ASSERT_EQ(series.Add(sop), 0);
  ASSERT_EQ(series.Add(pmd), 0);
  EXPECT_EQ(series.GetProperties().GetStringEx("Title"), "Run 7");
  EXPECT_STREQ(series.GetAt(2)->GetRuntimeClass()->m_lpszClassName, "CMeasurementPMD");
  // Records of no storable kind, the raw Mueller-matrix-method record among
  // them, are not added.
  CMeasurementGeneric other;
  CMeasurementPMDMMME raw;
  raw.SetRowCount(1);
  EXPECT_EQ(series.Add(other), -1);
  EXPECT_EQ(series.Add(raw), -1);
  EXPECT_EQ(series.GetCount(), 3);

  EXPECT_EQ(series.GetAt(-1), series.GetAt(0));
  EXPECT_EQ(series.GetAt(5), series.GetAt(2));
  series.SetCurrentIndex(9);
  EXPECT_EQ(series.GetAt(-1), series.GetAt(2));

  CMeasurementSeries copy;
  copy.CopyFrom(series);
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy.GetProperties().GetStringEx("Title"), "Run 7");
  series.RemoveAll(true);
  EXPECT_EQ(series.GetCount(), 0);
  EXPECT_EQ(series.GetProperties().GetStringEx("Title"), "Run 7");
}

TEST(MeasurementSeries, StreamStartsWithTheSeriesHeader) {
  CMeasurementSeries series;
  CMeasurementSOP sop;
  FillSop(sop, 1, 1.0f);
  for (int i = 0; i < 3; ++i) series.Add(sop);
  const std::vector<uint8_t> bytes = StoreSeries(series, 1);
  const std::vector<uint8_t> head = {0x19, 0x73, 0x00, 0x18, 0, 0, 0, 4, 0, 0, 0, 3, 0x19, 0x73, 0x00, 0x24};
  ASSERT_GT(bytes.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), head);

  CMeasurementSeries empty;
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  EXPECT_EQ(empty.SerializeStream(ar, 1), 17);
  ar.Close();
  EXPECT_EQ(file.GetLength(), 0u);
}

// A series of each kind reads back from its file with its kind.
TEST(MeasurementSeries, EveryKindRoundTripsThroughAFile) {
  travo::test::TempDir dir;
  CMeasurementSOP sop;
  FillSop(sop, 3, 2.0f);
  sop.GetProperties().SetString("Operator", "Eve");
  CMeasurementPMD basic, full;
  FillPmd(basic, 2, 2);
  FillPmd(full, 3, 4);
  CMeasurementTable table;
  table.SetCellTypeDouble();
  table.SetSize(2, 2);
  *table.GetDoubleCell(1, 1) = 42.0;
  table.SetMeasurementType(5);
  const struct {
    const CMeasurementGeneric* record;
    int kind;
  } cases[] = {{&sop, 1}, {&basic, 2}, {&full, 3}, {&table, 5}};
  for (const auto& c : cases) {
    CMeasurementSeries series;
    ASSERT_EQ(series.Add(*c.record), 0);
    ASSERT_EQ(series.Add(*c.record), 0);
    const std::string path = dir.File("series.tvb");
    ASSERT_EQ(series.SaveFile(path), 0) << c.kind;
    CMeasurementSeries back;
    ASSERT_EQ(back.LoadFile(path, c.kind), 0) << c.kind;
    ASSERT_EQ(back.GetCount(), 2) << c.kind;
    EXPECT_EQ(back.GetAt(1)->GetMeasurementType(), c.kind);
    EXPECT_EQ(back.GetAt(1)->GetRowCount(), c.record->GetRowCount());
  }
  CMeasurementSeries back;
  ASSERT_EQ(back.LoadFile(dir.File("series.tvb"), 4), 0);  // a table is a table for both table kinds
  EXPECT_EQ(static_cast<CMeasurementTable*>(back.GetAt(1))->GetCellValue(1, 1), 42.0);
}

// A file that counts what its reader asks of it.
class CountingFile : public CFile {
 public:
  unsigned Read(void* buffer, unsigned count) override {
    ++calls;
    const unsigned got = CFile::Read(buffer, count);
    bytesRead += got;
    return got;
  }
  uint64_t Seek(int64_t offset, unsigned from) override {
    ++calls;
    return CFile::Seek(offset, from);
  }
  uint64_t calls = 0;
  uint64_t bytesRead = 0;
};

// A series of many small records reads its file about once, in order,
// whatever the kind: every record re-reading the archive's buffer, or
// seeking for every block, made the records cost more than their bytes
// (a hundred thousand of them took half a minute).
TEST(MeasurementSeries, ManySmallRecordsReadTheirFileOnce) {
  travo::test::TempDir dir;
  constexpr int kRecords = 2000;
  const struct {
    int kind;
    int rows;
  } shapes[] = {{1, 1}, {2, 1}, {3, 1}, {1, 40}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << "kind " << shape.kind << ", rows " << shape.rows);
    CMeasurementSeries series;
    CMeasurementSOP sop;
    CMeasurementPMD pmd;
    if (shape.kind == 1) {
      FillSop(sop, shape.rows, 1.0f);
    } else {
      FillPmd(pmd, shape.kind, shape.rows);
    }
    for (int i = 0; i < kRecords; ++i)
      ASSERT_EQ(series.Add(shape.kind == 1 ? static_cast<CMeasurementGeneric&>(sop) : pmd), 0);
    const std::string path = dir.File("many.tvb");
    ASSERT_EQ(series.SaveFile(path), 0);
    const uint64_t size = std::filesystem::file_size(path);

    CountingFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeRead));
    CArchive ar(&file, CArchive::load, 4096);
    CMeasurementSeries back;
    ASSERT_EQ(back.SerializeStream(ar, shape.kind), 0);
    ASSERT_EQ(back.GetCount(), kRecords);
    EXPECT_EQ(back.GetAt(kRecords - 1)->GetRowCount(), shape.rows);
    // About one pass over the bytes, a buffer at a time (a look ahead over a
    // buffer's end may read a buffer again), and a look at the tail; not a
    // buffer or a seek per record.
    EXPECT_LE(file.bytesRead, 2 * size + 2 * 4096);
    EXPECT_LE(file.calls, size / 1024 + 16);
  }
}

// Reading or writing a series shows the share of its records done in the
// status bar while it goes; over, it leaves no figure standing (a series of
// two left "50 %" there, after every activation that read the stored
// references).
TEST(MeasurementSeries, TheProgressShownEndsWithTheReadOrWrite) {
  CMeasurementSOP sop;
  FillSop(sop, 3, 2.0f);
  CMeasurementSeries series;
  ASSERT_EQ(series.Add(sop), 0);
  ASSERT_EQ(series.Add(sop), 0);
  travo::RecordingAppStatus status;
  travo::ScopedAppStatus scope(status);
  const std::vector<uint8_t> bytes = StoreSeries(series, 1);
  EXPECT_EQ(status.StatusProgress(), (std::vector<double>{0.0, 50.0, 0.0}));
  CMeasurementSeries back;
  ASSERT_EQ(LoadSeries(back, bytes, 1), 0);
  EXPECT_EQ(status.StatusProgress(), (std::vector<double>{0.0, 50.0, 0.0, 0.0, 50.0, 0.0}));
  // A read that fails on the way ends its figure too.
  CMeasurementSeries refused;
  EXPECT_NE(LoadSeries(refused, bytes, 2), 0);
  EXPECT_EQ(status.StatusProgress().back(), 0.0);
}

// The kind fixes the class of every record: a file whose later record is
// of another class fails the kind, handed back where it started with the
// records read before it.
TEST(MeasurementSeries, ALaterRecordOfAnotherClassFailsTheKind) {
  CMeasurementSOP sop;
  FillSop(sop, 3, 2.0f);
  CMeasurementPMD basic, full;
  FillPmd(basic, 2, 2);
  FillPmd(full, 3, 4);
  CMeasurementSeries sopThenPmd, basicThenFull;
  sopThenPmd.Add(sop);
  sopThenPmd.Add(basic);
  basicThenFull.Add(basic);
  basicThenFull.Add(full);

  CMeasurementSeries series;
  uint64_t position = 1;
  EXPECT_EQ(LoadSeries(series, StoreSeries(sopThenPmd, 1), 1, &position), -1);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(series.GetCount(), 1);
  EXPECT_EQ(LoadSeries(series, StoreSeries(basicThenFull, 2), 2, &position), -1);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(LoadSeries(series, StoreSeries(basicThenFull, 2), 3), -1);

  // A table behind PMD records is no PMD record at all.
  CMeasurementTable table;
  table.SetCellTypeDouble();
  table.SetSize(1, 1);
  CMeasurementSeries pmdThenTable;
  pmdThenTable.Add(basic);
  pmdThenTable.Add(table);
  EXPECT_THROW(LoadSeries(series, StoreSeries(pmdThenTable, 2), 2), CArchiveException);
}

TEST(MeasurementSeries, AFileOfAnotherKindIsHandedBackWhereItStarted) {
  CMeasurementSeries pmd;
  CMeasurementPMD record;
  FillPmd(record, 3, 2);
  pmd.Add(record);
  pmd.Add(record);
  // Behind a prefix, so that "where it started" is not the file's start.
  Bytes bytes;
  bytes.U32(0xABCDEF01).Raw(StoreSeries(pmd, 3));

  CMeasurementSeries series;
  CMemFile file(const_cast<uint8_t*>(bytes.Get().data()), static_cast<unsigned>(bytes.Size()));
  CArchive ar(&file, CArchive::load);
  uint32_t prefix;
  ReadUInt32BE(ar, prefix);
  EXPECT_EQ(series.SerializeStream(ar, 9), 17);  // unknown kind
  EXPECT_EQ(ar.GetPosition(), 4u);
  EXPECT_EQ(series.SerializeStream(ar, 1), -1);
  EXPECT_EQ(ar.GetPosition(), 4u);
  EXPECT_EQ(series.SerializeStream(ar, 2), -1);
  EXPECT_EQ(ar.GetPosition(), 4u);
  EXPECT_EQ(series.SerializeStream(ar, 3), 0);
  EXPECT_EQ(series.GetCount(), 2);
  EXPECT_EQ(ar.GetPosition(), bytes.Size());
}

TEST(MeasurementSeries, ASingleRecordFileIsASeriesOfOne) {
  CMeasurementPMD record;
  FillPmd(record, 2, 3);
  record.GetProperties().SetString("Title", "alone");
  CMeasurementSeries series;
  series.GetProperties().SetString("Stale", "x");
  ASSERT_EQ(LoadSeries(series, recordtest::Store(record), 2), 0);
  ASSERT_EQ(series.GetCount(), 1);
  EXPECT_EQ(series.GetAt(0)->GetRowCount(), 3);
  // The record's title moved up; nothing else is in the series' list.
  EXPECT_EQ(series.GetProperties().GetCount(), 1);
  EXPECT_EQ(series.GetProperties().GetStringEx("Title"), "alone");
}

TEST(MeasurementSeries, StreamsThatAreNoSeries) {
  // A count no file of this size can hold, and a record without its header.
  const Bytes cases[] = {
      Bytes().U32(0x19730018).U32(4).U32(0x7FFFFFFF).U32(0x19730024).U32(4).U32(0),
      Bytes().U32(0x19730018).U32(4).U32(1).U32(0x19730024).U32(4).U32(0).U32(0x12345678).U32(0),
  };
  for (const Bytes& bytes : cases) {
    CMeasurementSeries series;
    EXPECT_THROW(LoadSeries(series, bytes.Get(), 1), CArchiveException);
  }
}

TEST(MeasurementSeries, FilesReportWhatTheyCannotDo) {
  travo::test::TempDir dir;
  CMeasurementSeries series;
  const std::string path = dir.File("kept.tvb");
  travo::test::WriteText(path, "last good");
  // An empty series saves an empty file.
  EXPECT_EQ(series.SaveFile(path), 0);
  EXPECT_EQ(travo::test::ReadText(path), "");

  CMeasurementSOP sop;
  FillSop(sop, 1, 1.0f);
  series.Add(sop);
  EXPECT_EQ(series.SaveFile(dir.File("no/such/folder/x.tvb")), 79);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  EXPECT_EQ(series.LoadFile(dir.File("missing.tvb"), 1), 79);
  // A read error (this process's memory file: EIO) is no other kind.
  EXPECT_EQ(series.LoadFile("/proc/self/mem", 1), 79);
  EXPECT_EQ(series.LoadFile(path, 1), 69);  // not a series
  EXPECT_EQ(series.GetCount(), 0);          // every reader empties the series first
  series.Add(sop);
  ASSERT_EQ(series.SaveFile(dir.File("sop.tvb")), 0);
  EXPECT_EQ(series.LoadFile(dir.File("sop.tvb"), 2), 69);  // another kind
  EXPECT_EQ(series.LoadFile(dir.File("sop.tvb"), 1), 0);
}

TEST(MeasurementSeries, TextFormsAndImports) {
  CMeasurementSeries series;
  CMemFile memory;
  CArchive store(&memory, CArchive::store);
  EXPECT_EQ(series.SerializeItems(store, 1), 17);
  EXPECT_EQ(series.LoadPmdResult(store), 17);
  CMeasurementSOP sop;
  FillSop(sop, 2, 1.0f);
  series.Add(sop);
  series.Add(sop);
  EXPECT_EQ(series.LoadPmdResult(store), 64);
  EXPECT_EQ(series.LoadTextResult(store), 64);
  EXPECT_EQ(series.SerializeItems(store, 1), 0);
  store.Close();
  std::vector<uint8_t> text = memory.GetBytes();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

  // Reading keeps the first record's text.
  CMeasurementSeries back;
  CMemFile in(text.data(), static_cast<unsigned>(text.size()));
  CArchive load(&in, CArchive::load);
  ASSERT_EQ(back.SerializeItems(load, 1), 0);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetAt(0)->GetRowCount(), 4);

  CFile pmr;
  ASSERT_TRUE(pmr.Open(std::string(FIDDOCK_FIXTURE_DIR) + "/complete.pmr", CFile::modeRead | CFile::typeBinary));
  CArchive result(&pmr, CArchive::load);
  ASSERT_EQ(back.LoadPmdResult(result), 0);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetAt(0)->GetMeasurementType(), 4);
}

}  // namespace

namespace {

// Every value a reader of a series sees: each record's properties in order
// (names and shown texts, the results among them), and the bytes the
// records write (a save, "MeasurementGet") before and after they were
// looked at. The records hold results from an earlier evaluation that the
// reading replaces, a loss record whose file still says "Power", a PER
// contrast record that has no delay, a full PMD record and an SOP record.
std::string Shown(const CMeasurementGeneric& record) {
  std::string text;
  const CPropertyList& properties = record.GetProperties();
  for (int i = 0; i < properties.GetCount(); ++i) {
    CPropertyElement* element = properties.GetElement(i);
    text += element->m_Name + "=" + element->FormatValue() + ";";
  }
  return text;
}

std::vector<uint8_t> RecordBytes(CMeasurementGeneric& record) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  record.Serialize(ar);
  ar.Close();
  return file.GetBytes();
}

TEST(MeasurementSeries, WhatARecordShowsAndWritesIsTheSameWhetherAskedFirstOrSavedFirst) {
  CMeasurementPMD power, loss, contrast, full;
  FillPmd(power, 2, 3);
  power.GetProperties().SetString("Date", "today");
  FillPmd(loss, 2, 3);
  loss.EvaluateAllResults();  // its file keeps "Power" from then
  loss.SetAbsolutePower(0);
  FillPmd(contrast, 2, 3);
  contrast.EvaluateAllResults();
  contrast.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
  FillPmd(full, 3, 2);
  CMeasurementSOP sop;
  FillSop(sop, 2, 1.0f);
  sop.GetProperties().SetString("Date", "yesterday");

  const std::string power3 = "PMD=21.000 ps;AvrgPDL=23.00 dB;Power=24.000 mW (13.80 dBm);";
  const struct {
    std::vector<const CMeasurementGeneric*> records;
    int kind;
    std::vector<std::string> shown;
  } cases[] = {
      {{&power, &loss, &contrast},
       2,
       {"Date=today;" + power3, "PMD=21.000 ps;AvrgPDL=23.00 dB;Loss=24.000 (13.80 dB);",
        "AvrgPDL=23.00 dB;Power=24.000 (13.80 dB);ResultOf=PER Contrast;"}},
      {{&full},
       3,
       {"AvrgPDL=33.00 dB;PMD=31.000 ps;SOPMD=43.00 ps^2;PCD=44.00 ps^2;Depol=45.00 ps^2;"
        "Power=34.000 mW (15.31 dBm);"}},
      {{&sop}, 1, {"Date=yesterday;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    CMeasurementSeries series;
    for (const CMeasurementGeneric* record : c.records) ASSERT_EQ(series.Add(*record), 0);
    const std::vector<uint8_t> file = StoreSeries(series, c.kind);

    // Shown first, then written; and written first, then shown.
    CMeasurementSeries asked, saved;
    ASSERT_EQ(LoadSeries(asked, file, c.kind), 0);
    ASSERT_EQ(LoadSeries(saved, file, c.kind), 0);
    ASSERT_EQ(asked.GetCount(), static_cast<int>(c.records.size()));
    for (int i = 0; i < asked.GetCount(); ++i) EXPECT_EQ(Shown(*asked.GetAt(i)), c.shown[i]) << "record " << i;
    const std::vector<uint8_t> savedFile = StoreSeries(saved, c.kind);
    EXPECT_EQ(StoreSeries(asked, c.kind), savedFile);
    for (int i = 0; i < saved.GetCount(); ++i) {
      const std::vector<uint8_t> before = RecordBytes(*saved.GetAt(i));
      EXPECT_EQ(Shown(*saved.GetAt(i)), c.shown[i]) << "record " << i;
      EXPECT_EQ(RecordBytes(*saved.GetAt(i)), before) << "record " << i;
      EXPECT_EQ(RecordBytes(*asked.GetAt(i)), before) << "record " << i;
    }
    // What was saved reads back as it showed.
    CMeasurementSeries again;
    ASSERT_EQ(LoadSeries(again, savedFile, c.kind), 0);
    for (int i = 0; i < again.GetCount(); ++i) EXPECT_EQ(Shown(*again.GetAt(i)), c.shown[i]) << "record " << i;
    EXPECT_EQ(StoreSeries(again, c.kind), savedFile);
  }
}

// A series cut between its records: the last record read says so, and its
// results are those its rows give (one row: no step to average over).
TEST(MeasurementSeries, TheLastRecordOfASeriesCutBetweenRecordsKeepsItsResults) {
  CMeasurementPMD record;
  FillPmd(record, 2, 1);
  CMeasurementSeries two, three;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(two.Add(record), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(three.Add(record), 0);
  std::vector<uint8_t> bytes = StoreSeries(three, 2);
  bytes.resize(StoreSeries(two, 2).size());
  CMeasurementSeries back;
  ASSERT_EQ(LoadSeries(back, bytes, 2), 0);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetAt(0)->GetDamage(), "");
  EXPECT_NE(back.GetAt(1)->GetDamage(), "");
  const std::string zero = "PMD=0.000 ps;AvrgPDL=0.00 dB;Power=0 W (-200.00 dBm);";
  EXPECT_EQ(Shown(*back.GetAt(0)), zero);
  EXPECT_EQ(Shown(*back.GetAt(1)), zero);
}

// A read record's results are evaluated by whichever thread asks first:
// threads that ask the same records at once all see the evaluated list,
// evaluated once (the results once each, in their order).
TEST(MeasurementSeries, RecordsAskedFromSeveralThreadsAtOnceShowTheirResultsOnce) {
  CMeasurementPMD record;
  FillPmd(record, 2, 3);
  record.GetProperties().SetString("Date", "today");
  CMeasurementSeries series;
  constexpr int kRecords = 200;
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(series.Add(record), 0);
  CMeasurementSeries back;
  ASSERT_EQ(LoadSeries(back, StoreSeries(series, 2), 2), 0);
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Every other thread from the end, so that the threads meet.
      for (int i = 0; i < kRecords; ++i) {
        const CMeasurementGeneric& item = *back.GetAt(t % 2 ? kRecords - 1 - i : i);
        seen[t].push_back(item.GetProperties().GetStringEx("PMD"));
      }
    });
  for (auto& thread : threads) thread.join();
  for (const auto& texts : seen) EXPECT_EQ(texts, std::vector<std::string>(kRecords, "21.000 ps"));
  for (int i = 0; i < kRecords; ++i)
    ASSERT_EQ(Shown(*back.GetAt(i)), "Date=today;PMD=21.000 ps;AvrgPDL=23.00 dB;Power=24.000 mW (13.80 dBm);") << i;
}

}  // namespace

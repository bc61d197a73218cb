// The .tvb form of SOP records: our writer against fixtures written from the
// documented layout by tvb_fixtures.py, and the reader against those and
// against broken streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "RecordsTestSupport.h"
#include "TvbFormat.h"

using recordtest::Bytes;
using recordtest::Fixture;
using recordtest::Load;
using recordtest::Store;
using recordtest::Warnings;
namespace tvb = travo::tvb;

namespace {

void Fill(CMeasurementSOP& record, const std::vector<CStokesVector>& rows) {
  ASSERT_EQ(record.SetRowCount(static_cast<int>(rows.size())), 0);
  for (size_t i = 0; i < rows.size(); ++i) record.GetStokesRows()[i] = rows[i];
}

const std::vector<CStokesVector> kRows = {{1.0f, 0.5f, 0.25f, -0.5f}, {2, 1, 0, 0}, {4, 0, 0, 4}};

void ThreeRowRecord(CMeasurementSOP& record) {
  Fill(record, kRows);
  record.SetWavelengthScale(1550, 0.5);
  record.SetTimeScale(0.25, 0);
  record.SetTitle("Sweep A");
  record.GetProperties().SetString("Operator", "Ann");
  record.GetProperties().SetDouble("SamplingRate", 100);
  record.GetMarkers().XMarkerAdd(0, 5 | CXYMarker::flagWavelengthAxis)->SetWavelength(1550.5);
  record.GetMarkers().XMarkerGetAt(0)->m_strName = "A";
}

class TvbRecords : public ::testing::Test {
 protected:
  travo::RecordingAppLog app;
  travo::ScopedAppLog scoped{app};
};

TEST_F(TvbRecords, WriterMatchesTheDocumentedLayout) {
  CMeasurementSOP record;
  ThreeRowRecord(record);
  EXPECT_EQ(Store(record), Fixture("sop_three_rows.tvb"));

  // With a wavelength log and a nested record, whose length field counts
  // every byte up to the next tag.
  CMeasurementSOP withSub;
  Fill(withSub, kRows);
  withSub.SetWavelengthScale(1550, 0.5);
  CLambdaLog& log = withSub.GetLambdaLog();
  log.SetSize(3);
  log.GetWavelengths()[0] = 1550.0e-9;
  log.GetWavelengths()[1] = 1550.5e-9;
  log.GetWavelengths()[2] = 1551.0e-9;
  log.m_dStart = 1550;
  log.m_dStop = 1551;
  log.m_dSpeed = 5;
  log.m_dStep = 0.5;
  log.m_dExtraA = 2.0;
  log.m_dExtraC = 1.5;
  log.SetAuxCount(2);
  log.GetAuxData()[0] = -3;
  log.GetAuxData()[1] = 7;
  auto sub = std::make_unique<CMeasurementSOP>();
  Fill(*sub, {{1, 1, 0, 0}});
  sub->SetWavelengthScale(1310, 0);
  sub->SetTitle("Ref");
  withSub.AddSubData(std::move(sub));
  EXPECT_EQ(Store(withSub), Fixture("sop_log_and_sub.tvb"));
}

TEST_F(TvbRecords, ReaderTakesTheDocumentedLayout) {
  CMeasurementSOP record;
  ASSERT_EQ(Load(record, Fixture("sop_three_rows.tvb")), 0);
  ASSERT_EQ(record.GetRowCount(), 3);
  EXPECT_EQ(record.GetStokes(0).S3, -0.5f);
  EXPECT_EQ(record.GetStokes(2).S0, 4.0f);
  EXPECT_EQ(record.GetWavelengthStart(), 1550.0);
  EXPECT_EQ(record.GetWavelengthStep(), 0.5);
  EXPECT_EQ(record.GetTimeOffset(), 0.25);
  EXPECT_EQ(record.GetTitle(), "Sweep A");
  EXPECT_EQ(record.GetProperties().GetStringEx("Operator"), "Ann");
  EXPECT_EQ(record.GetProperties().GetDouble("SamplingRate"), 100.0);
  ASSERT_EQ(record.GetMarkers().GetCount(), 1);
  EXPECT_EQ(record.GetMarkers().XMarkerGetAt(0)->m_strName, "A");
  EXPECT_EQ(record.GetMarkers().XMarkerGetAt(0)->GetXPosition(), 1550.5);
  EXPECT_EQ(record.GetMeasurementType(), 1);
  EXPECT_TRUE(Warnings(app).empty());

  CMeasurementSOP withSub;
  ASSERT_EQ(Load(withSub, Fixture("sop_log_and_sub.tvb")), 0);
  EXPECT_EQ(withSub.GetLambdaLog().GetCount(), 3);
  EXPECT_EQ(withSub.GetLambdaLog().GetAuxData()[0], -3);
  EXPECT_EQ(withSub.GetXValue(1, 1), 1550.5);  // from the log
  auto* sub = DynamicDowncast<CMeasurementSOP>(withSub.FindSubData("Ref"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetRowCount(), 1);
  // One row stores equal start and end: no step, and no 0/0.
  EXPECT_EQ(sub->GetWavelengthStart(), 1310.0);
  EXPECT_EQ(sub->GetWavelengthStep(), 0.0);
  EXPECT_EQ(Store(withSub), Fixture("sop_log_and_sub.tvb"));
}

TEST_F(TvbRecords, OlderFileWithoutEndTag) {
  CMeasurementSOP record;
  ASSERT_EQ(Load(record, Fixture("sop_legacy.tvb")), 0);
  EXPECT_EQ(record.GetRowCount(), 11);
  // A range from 0 is a time range.
  EXPECT_EQ(record.GetWavelengthStep(), 0.0);
  EXPECT_EQ(record.GetTimeStep(), 1.0);
  EXPECT_EQ(record.SelectValidXAxis(), 2);
  const CPropertyList& p = record.GetProperties();
  EXPECT_EQ(p.GetDouble("SamplingRate"), 250.0);
  EXPECT_EQ(p.GetDouble("PeakPower"), 4.0);
  EXPECT_EQ(p.GetDouble("SweepRate"), 40.0);
  EXPECT_EQ(p.GetDouble("TLSPower"), -3.5);
  EXPECT_EQ(p.GetStringEx("Comment"), "old");
  std::vector<std::string> warnings = Warnings(app);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Unkown Tag: 0x19730099, Skipping 12 Bytes");
  EXPECT_NE(warnings[1].find("File ends before the end of the record"), std::string::npos);
}

TEST_F(TvbRecords, AnotherDocumentTypeIsHandedBackUntouched) {
  CMeasurementSOP record;
  record.SetTitle("kept");
  record.GetProperties().SetString("Own", "kept");
  uint64_t position = 99;
  EXPECT_EQ(Load(record, Fixture("pmd_header.tvb"), &position), -1);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(record.GetTitle(), "kept");
  EXPECT_EQ(record.GetProperties().GetStringEx("Own"), "kept");
}

TEST_F(TvbRecords, BadHeaderAndBadTableRaiseBadIndex) {
  Bytes notARecord;
  notARecord.U32(0x12345678).U32(2);
  Bytes fiveColumns;
  fiveColumns.U32(tvb::kTagDocument).U32(2).U32(tvb::kTagSopTable).U32(2).U32(1).F32(1).F32(2).U32(5).U32(0);
  for (const Bytes* b : {&notARecord, &fiveColumns}) {
    CMeasurementSOP record;
    try {
      Load(record, b->Get());
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
  }
}

// Nested records that are not understood are skipped by their length, and
// the record goes on with what follows them.
TEST_F(TvbRecords, NestedRecordsNotUnderstoodAreSkippedByTheirLength) {
  CMeasurementSOP record;
  ASSERT_EQ(Load(record, Fixture("sop_unknown_nested.tvb")), 0);
  EXPECT_EQ(record.GetRowCount(), 3);
  EXPECT_EQ(record.GetSubDataCount(), 0);
  EXPECT_EQ(record.GetTitle(), "after");
  EXPECT_EQ(Warnings(app), (std::vector<std::string>{"Could not load SubData", "Could not load SubData"}));
}

Bytes Header() {
  Bytes b;
  b.U32(tvb::kTagDocument).U32(2);
  return b;
}

Bytes Table(const std::vector<CStokesVector>& rows, float start, float end) {
  Bytes b;
  b.U32(tvb::kTagSopTable).U32(2).U32(1).F32(start).F32(end).U32(4).U32(static_cast<uint32_t>(rows.size()));
  for (const CStokesVector& v : rows) b.F32(v.S0);
  for (const CStokesVector& v : rows) b.F32(v.S1);
  for (const CStokesVector& v : rows) b.F32(v.S2);
  for (const CStokesVector& v : rows) b.F32(v.S3);
  return b;
}

TEST_F(TvbRecords, StoredRangesBecomeAxes) {
  struct Case {
    float start, end;
    int rows;
    double wavelengthStart, wavelengthStep, timeStep;
  };
  const Case cases[] = {
      {1550, 1551, 3, 1550, 0.5, 0}, {0, 10, 11, 0, 0, 1},                 // from 0: a time range
      {0.5, 10, 3, 0, 0, 0},                                               // at or below 1: no wavelength axis
      {1550, 1550, 1, 1550, 0, 0},   {1550, 1550.000001f, 3, 1550, 0, 0},  // a step of no more than 1e-6 nm
  };
  for (const Case& c : cases) {
    CMeasurementSOP record;
    std::vector<CStokesVector> rows(static_cast<size_t>(c.rows), CStokesVector(1, 0, 0, 1));
    Bytes b = Header();
    b.Raw(Table(rows, c.start, c.end).Get()).U32(tvb::kTagEnd).U32(0);
    ASSERT_EQ(Load(record, b.Get()), 0);
    EXPECT_EQ(record.GetWavelengthStart(), c.wavelengthStart) << c.start;
    EXPECT_EQ(record.GetWavelengthStep(), c.wavelengthStep) << c.start;
    EXPECT_EQ(record.GetTimeStep(), c.timeStep) << c.start;
  }
}

// A class whose buffer never grows, as when memory runs out.
class NoMemorySOP : public CMeasurementSOP {
 public:
  int Reserve(int) override { return 1; }
};

TEST_F(TvbRecords, RowsThatCannotBeHadFailTheRecord) {
  Bytes b = Header();
  b.Raw(Table(kRows, 1550, 1551).Get()).U32(tvb::kTagTitle).U32(1).Text("x").U32(tvb::kTagEnd).U32(0);
  NoMemorySOP record;
  try {
    Load(record, b.Get());
    ADD_FAILURE() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_NE(e.m_cause, CArchiveException::endOfFile);
  }
  EXPECT_EQ(record.GetTitle(), "");  // the values were not taken for tags
}

// The table goes column by column: a file cut inside it keeps every row
// whose S0 it reaches, each component it holds as saved and the others
// unknown, never 0.
TEST_F(TvbRecords, FileCutInsideTheTableKeepsEveryValueItHolds) {
  Bytes b = Header();
  b.Raw(Table(kRows, 1550, 1551).Get());
  const std::vector<uint8_t> whole = b.Get();
  const size_t firstCell = Header().Get().size() + 28;
  const int rows = static_cast<int>(kRows.size());
  auto component = [](const CStokesVector& v, int k) { return k == 0 ? v.S0 : k == 1 ? v.S1 : k == 2 ? v.S2 : v.S3; };
  // Cells read (the file ends two bytes into the next): in S3, in S1, in
  // S0, none.
  for (int cells : {10, 4, 2, 0}) {
    SCOPED_TRACE(cells);
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(firstCell + cells * 4 + 2));
    CMeasurementSOP record;
    EXPECT_EQ(Load(record, bytes), 0);
    const int kept = std::min(cells, rows);
    ASSERT_EQ(record.GetRowCount(), kept);
    for (int r = 0; r < kept; ++r)
      for (int k = 0; k < 4; ++k) {
        const float read = component(record.GetStokesRows()[r], k);
        if (k * rows + r < cells)
          EXPECT_EQ(read, component(kRows[static_cast<size_t>(r)], k)) << r << " " << k;
        else
          EXPECT_TRUE(std::isnan(read)) << r << " " << k << ": " << read;
      }
  }

  // A row count no file could hold allocates nothing.
  Bytes huge = Header();
  huge.U32(tvb::kTagSopTable).U32(2).U32(1).F32(1550).F32(1551).U32(4).U32(0x7FFFFFFF);
  CMeasurementSOP fresh;
  EXPECT_EQ(Load(fresh, huge.Get()), 0);
  EXPECT_EQ(fresh.GetRowCount(), 0);
  EXPECT_EQ(fresh.GetCapacity(), 0);
}

TEST_F(TvbRecords, ObsoleteSettingsRecord) {
  struct Case {
    uint32_t count;
    uint32_t listedValues;  // doubles of the list within the length
    bool withTlsPower;
    double tlsPower;
  };
  const Case cases[] = {
      {0, 0, false, 0.0},   // L = 40 + 4: the five leading values only
      {25, 25, true, 6.5},  // more values than the 20 slots: read and dropped
      {3, 3, false, 0.0},
  };
  for (const Case& c : cases) {
    Bytes payload;
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) payload.F64(v);
    payload.U32(c.count);
    for (uint32_t i = 0; i < c.listedValues; ++i) payload.F64(100 + i);
    if (c.withTlsPower) payload.F64(c.tlsPower);
    Bytes b = Header();
    b.U32(tvb::kTagSopSettings).U32(static_cast<uint32_t>(payload.Size())).Raw(payload.Get());
    b.U32(tvb::kTagTitle).U32(2).Text("ok").U32(tvb::kTagEnd).U32(0);
    CMeasurementSOP record;
    ASSERT_EQ(Load(record, b.Get()), 0) << c.count;
    EXPECT_EQ(record.GetProperties().GetDouble("PeakRange"), 2.0);
    EXPECT_EQ(record.GetProperties().GetDouble("SweepRate"), 5.0);
    EXPECT_EQ(record.GetProperties().GetDouble("TLSPower", -1), c.tlsPower) << c.count;
    EXPECT_EQ(record.GetTitle(), "ok") << c.count;
  }
  // L = 40: no count, no TLS power.
  Bytes b = Header();
  b.U32(tvb::kTagSopSettings).U32(40);
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) b.F64(v);
  b.U32(tvb::kTagEnd).U32(0);
  CMeasurementSOP record;
  ASSERT_EQ(Load(record, b.Get()), 0);
  EXPECT_EQ(record.GetProperties().GetDouble("Wavelength"), 4.0);
  EXPECT_EQ(record.GetProperties().GetDouble("TLSPower", -1), 0.0);
}

// Blocks the reader cannot use are skipped by their own lengths.
TEST_F(TvbRecords, UnreadableBlocksKeepTheReaderInStep) {
  Bytes foreignMarkers;
  foreignMarkers.U32(tvb::kTagMarkers).U32(10).Text("0123456789");
  Bytes corruptProperties;
  corruptProperties.U32(tvb::kTagProperties).U32(8).U32(5).U32(1);  // 5 elements in 4 bytes
  Bytes corruptLog;
  corruptLog.U32(tvb::kTagLambdaLog).U32(48);
  for (int i = 0; i < 5; ++i) corruptLog.F64(0);
  corruptLog.U32(9).U32(0);  // 9 wavelengths in a 48-byte payload
  struct Case {
    const char* what;
    const Bytes* block;
    const char* warning;
  };
  const Case cases[] = {
      {"foreign markers", &foreignMarkers, "Unknown marker block, Skipping 10 Bytes"},
      {"corrupt properties", &corruptProperties, "Could not load Properties, Skipping 8 Bytes"},
      {"corrupt wavelength log", &corruptLog, "Could not load wavelength log"},
  };
  for (const Case& c : cases) {
    travo::RecordingAppLog local;
    travo::ScopedAppLog scopedLocal(local);
    Bytes b = Header();
    b.Raw(Table(kRows, 1550, 1551).Get()).Raw(c.block->Get());
    b.U32(tvb::kTagTitle).U32(4).Text("next").U32(tvb::kTagEnd).U32(0);
    CMeasurementSOP record;
    ASSERT_EQ(Load(record, b.Get()), 0) << c.what;
    EXPECT_EQ(record.GetTitle(), "next") << c.what;
    EXPECT_EQ(record.GetRowCount(), 3) << c.what;
    EXPECT_EQ(Warnings(local), std::vector<std::string>{c.warning}) << c.what;
  }
}

TEST_F(TvbRecords, UnknownTagLongerThanTheFileEndsTheRecord) {
  Bytes b = Header();
  b.Raw(Table(kRows, 1550, 1551).Get()).U32(0x19730077).U32(1000).Text("short");
  CMeasurementSOP record;
  EXPECT_EQ(Load(record, b.Get()), 0);
  EXPECT_EQ(record.GetRowCount(), 3);
}

// Nesting deeper than any file of ours: no unbounded recursion.
TEST_F(TvbRecords, DeepNestingIsCut) {
  std::vector<uint8_t> inner = Header().U32(tvb::kTagEnd).U32(0).Get();
  for (int level = 0; level < 2000; ++level) {
    Bytes outer = Header();
    outer.U32(tvb::kTagSubRecord).U32(static_cast<uint32_t>(inner.size())).Raw(inner).U32(tvb::kTagEnd).U32(0);
    inner = outer.Get();
  }
  CMeasurementSOP record;
  EXPECT_EQ(Load(record, inner), 0);
  int depth = 0;
  for (CMeasurementGeneric* r = &record; r->GetSubDataCount() > 0; r = r->GetSubDataAt(0)) ++depth;
  EXPECT_LE(depth, tvb::kMaxNesting);
}

TEST_F(TvbRecords, RoundTripOfEverything) {
  CMeasurementSOP record;
  ThreeRowRecord(record);
  record.GetLambdaLog().SetSize(3);
  record.GetProperties().SetFloatArray("Curve", CFloatArray());
  record.GetMarkers().XMarkerAdd(7, 6 | CXYMarker::flagSelected)->m_strName = "B";
  auto sub = std::make_unique<CMeasurementSOP>();
  Fill(*sub, {{9, 0, 0, 9}});
  sub->SetTitle("inner");
  sub->AddSubData(std::make_unique<CMeasurementSOP>());
  record.AddSubData(std::move(sub));
  std::vector<uint8_t> bytes = Store(record);
  CMeasurementSOP back;
  ASSERT_EQ(Load(back, bytes), 0);
  EXPECT_EQ(Store(back), bytes);
  ASSERT_EQ(back.GetMarkers().GetCount(), 2);
  EXPECT_EQ(back.GetMarkers().XMarkerGetAt(1)->m_nType, 6);
  EXPECT_EQ(back.GetMarkers().XMarkerGetAt(1)->m_dwFlags, CXYMarker::flagSelected);
  EXPECT_EQ(back.FindSubData("inner")->GetSubDataCount(), 1);
  EXPECT_TRUE(Warnings(app).empty());
}

// The table is converted four rows at a time, read in blocks of 65536 rows
// and written in bands of 2^20 rows (16 MiB): counts around those steps give
// the documented layout (each column whole, big-endian) bit for bit, and come
// back bit for bit, odd values included.
TEST_F(TvbRecords, TablesOfAnySizeKeepTheLayoutAndEveryBit) {
  constexpr size_t kHeaderBytes = 36;  // document, table tag, range, columns, rows
  for (int rows : {4, 5, 7, 8, 65536 + 5, (1 << 20) + 5}) {
    SCOPED_TRACE(rows);
    CMeasurementSOP record;
    ASSERT_EQ(record.SetRowCount(rows), 0);
    std::vector<uint32_t> bits(static_cast<size_t>(rows) * 4);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint32_t>(i * 2654435761u);
    bits[1] = 0x7FC01234;  // a NaN with a payload
    bits[2] = 0x80000000;  // -0
    std::memcpy(record.GetData(), bits.data(), bits.size() * 4);

    const std::vector<uint8_t> bytes = Store(record);
    ASSERT_GE(bytes.size(), kHeaderBytes + bits.size() * 4);
    bool layout = true;
    for (size_t c = 0; c < 4 && layout; ++c) {
      for (size_t r = 0; r < static_cast<size_t>(rows) && layout; ++r) {
        const uint8_t* at = &bytes[kHeaderBytes + (c * static_cast<size_t>(rows) + r) * 4];
        const uint32_t stored = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
        layout = stored == bits[r * 4 + c];
      }
    }
    EXPECT_TRUE(layout);

    CMeasurementSOP back;
    ASSERT_EQ(Load(back, bytes), 0);
    ASSERT_EQ(back.GetRowCount(), rows);
    EXPECT_EQ(std::memcmp(back.GetData(), bits.data(), bits.size() * 4), 0);
  }
}

TEST_F(TvbRecords, SharedPayloadHelpers) {
  // A flag payload longer than its int32 is read and its rest skipped.
  Bytes b;
  b.U32(0x01020304).U32(0xAAAAAAAA).U32(0x0BADF00D);
  std::vector<uint8_t> bytes = b.Get();
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  int32_t value = 0;
  EXPECT_TRUE(tvb::ReadInt32Payload(ar, 8, value));
  EXPECT_EQ(value, 0x01020304);
  EXPECT_EQ(ar.ReadBigEndian<uint32_t>(), 0x0BADF00Du);

  // Columns beyond those a reader keeps are read and dropped: two rows of
  // three columns, the middle one dropped, into rows of two floats.
  Bytes t;
  t.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).U32(0x0BADF00D);
  bytes = t.Get();
  CMemFile tableFile(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive in(&tableFile, CArchive::load);
  float kept[4] = {0, 0, 0, 0};
  const int offsets[3] = {0, -1, 1};
  tvb::ReadFloatTable(in, kept, 2, 2, offsets, 3);
  EXPECT_EQ(std::vector<float>(kept, kept + 4), (std::vector<float>{1, 5, 2, 6}));
  EXPECT_EQ(in.ReadBigEndian<uint32_t>(), 0x0BADF00Du);
  EXPECT_THROW(tvb::RequireTable(in, 16, 0x7FFFFFFF, 4), CArchiveException);
}

// A memory file that counts what its reader asks of it: the work a read
// does, whatever the machine's speed.
class CountingFile : public CMemFile {
 public:
  using CMemFile::CMemFile;
  unsigned Read(void* buffer, unsigned count) override {
    ++calls;
    return CMemFile::Read(buffer, count);
  }
  uint64_t Seek(int64_t offset, unsigned from) override {
    ++calls;
    return CMemFile::Seek(offset, from);
  }
  long calls = 0;
};

// A PMD result of 415 rows with `blocks` blocks of 8 bytes behind its table
// (a title again and again, blocks of no known kind, or both in turn); with
// `whole` it ends as the program writes a record, with its end tag.
std::vector<uint8_t> ResultWithBlocks(const std::string& kind, int blocks, bool whole) {
  CMeasurementPMD record;
  record.SetMeasurementType(CMeasurementPMD::kTypeFull);
  record.SetRowCount(415);
  for (int r = 0; r < 415; ++r)
    for (int k = 0; k < 16; ++k) record.SetRowFloat(r, k, k == 0 ? 1520.0f + r : 0.5f * k);
  std::vector<uint8_t> saved = Store(record);
  const uint8_t powerTag[4] = {0x19, 0x73, 0x00, 0x23};
  const auto tableEnd = std::search(saved.begin(), saved.end(), std::begin(powerTag), std::end(powerTag));
  Bytes run;
  for (int i = 0; i < blocks; ++i) {
    const bool title = kind == "titles" || (kind == "mixed" && i % 2 == 0);
    run.U32(title ? tvb::kTagTitle : 0x19730077).U32(0);
  }
  std::vector<uint8_t> bytes(saved.begin(), tableEnd);
  const std::vector<uint8_t> middle = run.Get();
  bytes.insert(bytes.end(), middle.begin(), middle.end());
  bytes.insert(bytes.end(), tableEnd, saved.end());
  if (!whole) bytes.resize(bytes.size() - 8);
  return bytes;
}

// A file of millions of blocks held the program for a minute, and the limit
// on blocks of no known kind came only after a walk over all of them. A
// measurement holds each kind of block once (and a few sub-records): the
// reader stops where the blocks beyond that pass the limit, repeats of a
// known kind counted too, so its work does not grow with the blocks behind.
TEST_F(TvbRecords, ManyBlocksAreReadInBoundedWork) {
  for (const std::string kind : {"titles", "unknown", "mixed"}) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(kind + (whole ? " whole" : " cut"));
      std::map<int, long> calls;
      for (const int blocks : {20000, 200000}) {
        std::vector<uint8_t> bytes = ResultWithBlocks(kind, blocks, whole);
        CountingFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
        CArchive ar(&file, CArchive::load, 4096);
        CMeasurementPMD read;
        if (whole) {
          // A whole file that holds them is refused, named.
          try {
            read.WriteBinary(ar, CMeasurementPMD::kTypeFull);
            ADD_FAILURE() << "a record of " << blocks << " blocks was taken";
          } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
          }
        } else {
          // One cut short keeps what came before them.
          EXPECT_EQ(read.WriteBinary(ar, CMeasurementPMD::kTypeFull), 0);
          EXPECT_EQ(read.GetRowCount(), 415);
        }
        EXPECT_NE(ar.GetDamage().find("its record holds more than 1024 blocks that are repeated or of no known kind"),
                  std::string::npos)
            << ar.GetDamage();
        calls[blocks] = file.calls;
      }
      EXPECT_EQ(calls[200000], calls[20000]) << "file calls for 20000 blocks: " << calls[20000];
    }
  }
  // A record the program writes holds a few sub-records: those stay far
  // within the limit and are all read.
  CMeasurementPMD withSubs;
  withSubs.SetMeasurementType(CMeasurementPMD::kTypeFull);
  withSubs.SetRowCount(2);
  for (const char* title : {"Raw", "Reference", "Internal"}) {
    auto sub = std::make_unique<CMeasurementSOP>();
    Fill(*sub, kRows);
    sub->SetTitle(title);
    withSubs.AddSubData(std::move(sub));
  }
  CMeasurementPMD back;
  EXPECT_EQ(Load(back, Store(withSubs), nullptr, CMeasurementPMD::kTypeFull), 0);
  EXPECT_EQ(back.GetSubDataCount(), 3);
}

// A read that is given up (the program closing) ends at its next block, as
// a failure of the file, never as a record cut short.
TEST_F(TvbRecords, AGivenUpReadEndsAtItsNextBlock) {
  std::vector<uint8_t> bytes = ResultWithBlocks("titles", 10, true);
  int asked = 0;
  tvb::CancelScope cancel([&asked] { return ++asked > 2; });
  CountingFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  CMeasurementPMD read;
  try {
    read.WriteBinary(ar, CMeasurementPMD::kTypeFull);
    ADD_FAILURE() << "the read went on";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::genericException);
  }
  EXPECT_EQ(asked, 3);
}

}  // namespace

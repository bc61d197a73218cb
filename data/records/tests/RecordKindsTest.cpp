// The table of storable kinds against the readers and writers that dispatch
// on it, and the record calls named by their direction.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "RecordKinds.h"
#include "ResultFile.h"
#include "SeriesTestSupport.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "TvbFormat.h"

namespace records = travo::records;

namespace {

// A record of the kind with a few rows of its class.
std::unique_ptr<CMeasurementGeneric> Filled(const records::RecordKind& kind) {
  std::unique_ptr<CMeasurementGeneric> record = kind.make();
  if (auto* sop = DynamicDowncast<CMeasurementSOP>(record.get())) {
    seriestest::FillSop(*sop, 3, 1.0f);
  } else if (auto* pmd = DynamicDowncast<CMeasurementPMD>(record.get())) {
    seriestest::FillPmd(*pmd, kind.type, 3);
  } else if (auto* table = DynamicDowncast<CMeasurementTable>(record.get())) {
    table->SetCellTypeDouble();
    EXPECT_EQ(table->SetSize(3, 2), 0);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) *table->GetDoubleCell(r, c) = r + 0.5 * c;
  }
  record->SetMeasurementType(kind.type);
  // Its results as a read record shows them, so that every save of it is
  // the same bytes.
  record->EvaluateAllResults();
  return record;
}

std::vector<uint8_t> Stored(const std::function<void(CArchive&)>& write) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  write(ar);
  ar.Close();
  return file.GetBytes();
}

// A record of every kind saved as a series opens as a document into the
// series its kind names, as a record of its class, with its rows; the same
// record saved by the document again is the same bytes.
TEST(RecordKindsTest, EveryKindOpensIntoItsSeriesAndSavesTheSameBytes) {
  travo::test::TempDir dir;
  for (const records::RecordKind& kind : records::Kinds()) {
    SCOPED_TRACE(kind.name);
    CMeasurementSeries series;
    ASSERT_EQ(series.Add(*Filled(kind)), 0);
    const std::string path = dir.File(std::string("kind") + std::to_string(kind.type) + ".tvb");
    ASSERT_EQ(series.SaveFile(path), 0);

    CStoredDoc document;
    ASSERT_EQ(document.ReadFile(path), 0);
    const records::RecordKind* opened = records::FindKind(document.GetKind());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->series, kind.series);
    CMeasurementSeries* held = document.GetSeries();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->GetCount(), 1);
    EXPECT_TRUE(kind.holds(*held->GetAt(0)));
    EXPECT_EQ(held->GetAt(0)->GetRowCount(), 3);
    // Every other series of the document is empty.
    const CMeasurementSeries* all[] = {&document.GetFirstSeries(), &document.GetSecondSeries(),
                                       &document.GetThirdSeries()};
    for (int i = 0; i < records::kSeriesCount; ++i) {
      if (i != kind.series) {
        EXPECT_EQ(all[i]->GetCount(), 0) << "series " << i;
      }
    }

    const std::string again = dir.File(std::string("again") + std::to_string(kind.type) + ".tvb");
    ASSERT_TRUE(document.WriteCopy(again));
    EXPECT_EQ(travo::test::ReadBytes(again), travo::test::ReadBytes(path));
  }
}

// Every measurement type and every document id a record header carries has
// its row: a kind added beside the table (a type constant, a record class's
// header id) and not in it fails here.
TEST(RecordKindsTest, EveryTypeAndDocumentIdHasItsRow) {
  for (int type = records::kTypeSop; type <= records::kTypeCdResult; ++type) {
    const records::RecordKind* kind = records::FindKind(type);
    ASSERT_NE(kind, nullptr) << "type " << type;
    EXPECT_EQ(kind->type, type);
  }
  for (uint32_t id = travo::tvb::kDocSopRead; id <= travo::tvb::kDocPmdFull; ++id) {
    const records::RecordKind* kind = records::FindDocumentKind(id);
    ASSERT_NE(kind, nullptr) << "document id " << id;
    // The record class of the kind writes the id that finds it (the
    // SOP record reads both of its own but writes the second).
    const std::unique_ptr<CMeasurementGeneric> record = records::NewRecord(*kind);
    std::vector<uint8_t> bytes = Stored([&](CArchive& ar) { record->StoreTvb(ar, kind->type); });
    ASSERT_GE(bytes.size(), 8u);
    const uint32_t written = uint32_t{bytes[4]} << 24 | uint32_t{bytes[5]} << 16 | uint32_t{bytes[6]} << 8 | bytes[7];
    EXPECT_EQ(records::FindDocumentKind(written), kind) << "document id " << id;
  }
  EXPECT_EQ(records::FindDocumentKind(0), nullptr);
  EXPECT_EQ(records::FindDocumentKind(travo::tvb::kDocPmdFull + 1), nullptr);
}

// Every kind through each road that chooses by the kind: the maker, the
// one add into the document's series, the text rows of a result file and
// their reading back. Measured kinds take every road; imported ones (the
// tables) are added and saved as a series but have no text rows.
TEST(RecordKindsTest, EveryKindTakesEveryRoadThatChoosesByTheKind) {
  travo::test::TempDir dir;
  for (const records::RecordKind& kind : records::Kinds()) {
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<CMeasurementGeneric> made = records::NewRecord(kind);
    EXPECT_TRUE(kind.holds(*made));
    EXPECT_EQ(made->GetMeasurementType(), kind.type);
    EXPECT_EQ(records::KindOfRecord(*made), &kind);

    const std::unique_ptr<CMeasurementGeneric> record = Filled(kind);
    EXPECT_EQ(records::KindOfRecord(*record), &kind);
    EXPECT_EQ(records::MeasuredKindOf(record.get()), kind.measured ? &kind : nullptr);
    EXPECT_EQ(records::HoldsStokes(record.get()), kind.content == records::Content::kStokes);

    CStoredDoc document;
    ASSERT_EQ(document.Add(*record), 0);
    ASSERT_EQ(document.Add(*record), 0);
    EXPECT_EQ(document.GetKind(), kind.type);
    EXPECT_EQ(document.KindRow(), &kind);
    EXPECT_TRUE(document.IsModified());
    CMeasurementSeries* all[] = {&document.GetFirstSeries(), &document.GetSecondSeries(), &document.GetThirdSeries()};
    ASSERT_EQ(document.GetSeries(), all[kind.series]);
    for (int i = 0; i < records::kSeriesCount; ++i) EXPECT_EQ(all[i]->GetCount(), i == kind.series ? 2 : 0);
    EXPECT_EQ(document.GetCurrentMeasurement(), document.GetSeries()->GetAt(1));
    EXPECT_EQ(document.GetCurrentMeasurement()->GetRowCount(), 3);

    const std::string text = dir.File(std::string("text") + std::to_string(kind.type) + ".asc");
    if (!kind.measured) {
      EXPECT_EQ(travo::SaveResultFile(*record, text), 17);
      EXPECT_FALSE(std::filesystem::exists(text));
      continue;
    }
    ASSERT_EQ(travo::SaveResultFile(*record, text), 0);
    // The text rows are the document's text form of the record.
    CStoredDoc one;
    ASSERT_EQ(one.Add(*record), 0);
    const std::string copy = dir.File(std::string("copy") + std::to_string(kind.type) + ".asc");
    ASSERT_TRUE(one.WriteCopy(copy));
    EXPECT_EQ(travo::test::ReadBytes(text), travo::test::ReadBytes(copy));
    // And they read back, every row. (A PMD record's five columns read as
    // the SOP text form, which is tried first, so the kind is not asked.)
    CStoredDoc read;
    ASSERT_EQ(read.ReadFile(text), 0);
    ASSERT_NE(read.GetCurrentMeasurement(), nullptr);
    EXPECT_EQ(read.GetCurrentMeasurement()->GetRowCount(), 3);
  }
  // A record of no storable class goes nowhere.
  CMeasurementGeneric base;
  CStoredDoc document;
  EXPECT_EQ(document.Add(base), CMeasurementSeries::kNotStorable);
  EXPECT_EQ(document.GetKind(), 0);
  EXPECT_EQ(document.KindRow(), nullptr);
  EXPECT_EQ(records::MeasuredKindOf(&base), nullptr);
  EXPECT_EQ(records::MeasuredKindOf(nullptr), nullptr);
  EXPECT_EQ(travo::SaveResultFile(base, dir.File("base.asc")), 17);
}

// A record is cloned into a series as its kind's class; a record of no
// storable class is refused.
TEST(RecordKindsTest, TheSeriesClonesByTheKindOfTheRecord) {
  for (const records::RecordKind& kind : records::Kinds()) {
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<CMeasurementGeneric> record = Filled(kind);
    EXPECT_EQ(records::KindOf(*record)->make()->GetRuntimeClass(), record->GetRuntimeClass());
    CMeasurementSeries series;
    ASSERT_EQ(series.Add(*record), 0);
    EXPECT_EQ(series.GetAt(0)->GetRuntimeClass(), record->GetRuntimeClass());
  }
  CMeasurementGeneric base;
  EXPECT_EQ(records::KindOf(base), nullptr);
  CMeasurementSeries series;
  EXPECT_EQ(series.Add(base), CMeasurementSeries::kNotStorable);
  EXPECT_EQ(series.GetCount(), 0);
}

// The calls named by their direction do what the name says and refuse an
// archive of the other direction without touching it: no byte written into
// a storing archive by a Load, no byte read (and no row changed) by a Store
// on a loading one.
TEST(RecordKindsTest, DirectionNamedCallsRefuseAnArchiveOfTheOtherWay) {
  struct Call {
    const char* name;
    bool stores;
    std::function<int(CMeasurementGeneric&, CArchive&)> run;
  };
  const Call calls[] = {
      {"StoreTvb", true, [](CMeasurementGeneric& r, CArchive& ar) { return r.StoreTvb(ar, r.GetMeasurementType()); }},
      {"LoadTvb", false, [](CMeasurementGeneric& r, CArchive& ar) { return r.LoadTvb(ar, r.GetMeasurementType()); }},
      {"StoreText", true, [](CMeasurementGeneric& r, CArchive& ar) { return r.StoreText(ar); }},
      {"LoadText", false, [](CMeasurementGeneric& r, CArchive& ar) { return r.LoadText(ar); }},
  };
  for (const records::RecordKind& kind : records::Kinds()) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(kind.name) + " " + call.name);
      const std::unique_ptr<CMeasurementGeneric> record = Filled(kind);
      if (call.stores) {
        // Given a loading archive over a stored record.
        std::vector<uint8_t> bytes =
            Stored([&](CArchive& ar) { record->WriteBinary(ar, record->GetMeasurementType()); });
        CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
        CArchive ar(&file, CArchive::load, 4096);
        const std::unique_ptr<CMeasurementGeneric> empty = kind.make();
        EXPECT_EQ(call.run(*empty, ar), CMeasurementGeneric::kNotSupported);
        EXPECT_EQ(ar.GetPosition(), 0u);
        EXPECT_EQ(empty->GetRowCount(), 0);
      } else {
        // Given a storing archive.
        EXPECT_TRUE(Stored([&](CArchive& ar) {
                      EXPECT_EQ(call.run(*record, ar), CMeasurementGeneric::kNotSupported);
                    }).empty());
        EXPECT_EQ(record->GetRowCount(), 3);
      }
    }
    // Their own way, they are the record's own calls, byte for byte.
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<CMeasurementGeneric> record = Filled(kind);
    const int type = record->GetMeasurementType();
    EXPECT_EQ(Stored([&](CArchive& ar) { EXPECT_EQ(record->StoreTvb(ar, type), 0); }),
              Stored([&](CArchive& ar) { record->WriteBinary(ar, type); }));
    EXPECT_EQ(Stored([&](CArchive& ar) { EXPECT_EQ(record->StoreText(ar), 0); }),
              Stored([&](CArchive& ar) { record->ReadAscii(ar); }));
  }
}

}  // namespace

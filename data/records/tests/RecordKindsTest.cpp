// The table of storable kinds against the readers and writers that dispatch
// on it, and the record calls named by their direction.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "RecordKinds.h"
#include "SeriesTestSupport.h"
#include "StoredDoc.h"
#include "TestSupport.h"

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

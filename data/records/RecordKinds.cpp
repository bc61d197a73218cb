/*
 * Maps measurement types, record classes, document ids and file extensions to rows of one constant
 * table, so supporting a kind is a matter of its row. Lookups scan the rows in order and return a
 * pointer into the table, which lives as long as the program and is not to be freed, or null when
 * no row matches. Several types share one record class, so lookups by class alone and by type can
 * give different rows for the same record. Two compile-time checks guard the series numbers and
 * document ids.
 */
#include "RecordKinds.h"

#include <algorithm>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "TvbFormat.h"

namespace travo::records {

namespace {

template <class Record>
std::unique_ptr<CMeasurementGeneric> Make() {
  return std::make_unique<Record>();
}

template <class Record>
bool Holds(const CMeasurementGeneric& record) {
  return DynamicDowncast<Record>(&record) != nullptr;
}

// Taking the member as a template argument yields a plain function that fits the importResult
// pointer. The cast is unchecked, so the record must come from the make of the same row.
template <int (CMeasurementTable::*import)(CArchive&)>
int ImportInto(CMeasurementGeneric& record, CArchive& ar) {
  // `make` of a kind with an importer gives a table record.
  return (static_cast<CMeasurementTable&>(record).*import)(ar);
}

// Where two rows share a class, the earlier one wins every match by class: a PMD record gives type
// 2, a table type 4.
constexpr RecordKind kKinds[] = {
    {kTypeSop,
     0,
     "SOP",
     Make<CMeasurementSOP>,
     Holds<CMeasurementSOP>,
     true,
     nullptr,
     nullptr,
     Content::kStokes,
     true,
     {tvb::kDocSopRead, tvb::kDocSop}},
    {kTypePmdBasic,
     1,
     "PMD",
     Make<CMeasurementPMD>,
     Holds<CMeasurementPMD>,
     true,
     nullptr,
     nullptr,
     Content::kPmd,
     true,
     {tvb::kDocPmdBasic, 0}},
    {kTypePmdFull,
     1,
     "PMD (full)",
     Make<CMeasurementPMD>,
     Holds<CMeasurementPMD>,
     false,
     nullptr,
     nullptr,
     Content::kFullPmd,
     true,
     {tvb::kDocPmdFull, 0}},
    {kTypePmdResult,
     2,
     "PMD result",
     Make<CMeasurementTable>,
     Holds<CMeasurementTable>,
     false,
     ".pmr",
     ImportInto<&CMeasurementTable::ImportPmdResult>,
     Content::kColumns,
     false,
     {0, 0}},
    {kTypeCdResult,
     2,
     "CD result",
     Make<CMeasurementTable>,
     Holds<CMeasurementTable>,
     false,
     ".cd",
     ImportInto<&CMeasurementTable::ImportTextResult>,
     Content::kColumns,
     false,
     {0, 0}},
};

constexpr bool SeriesInRange() {
  for (const RecordKind& kind : kKinds)
    if (kind.series < 0 || kind.series >= kSeriesCount) return false;
  return true;
}
static_assert(SeriesInRange(), "every kind names one of the stored document's series");

// Zero is exempt because several rows use it as filler, and a row is not compared with itself.
constexpr bool DocumentIdsUnique() {
  for (const RecordKind& a : kKinds)
    for (const RecordKind& b : kKinds)
      for (uint32_t id : a.documentIds)
        for (uint32_t other : b.documentIds)
          if (&a != &b && id != 0 && id == other) return false;
  return true;
}
static_assert(DocumentIdsUnique(), "a document id names the records of one kind");

}  // namespace

std::span<const RecordKind> Kinds() { return kKinds; }

const RecordKind* FindKind(int type) {
  const auto* found =
      std::find_if(std::begin(kKinds), std::end(kKinds), [type](const RecordKind& kind) { return kind.type == type; });
  return found == std::end(kKinds) ? nullptr : found;
}

const RecordKind* KindOf(const CMeasurementGeneric& record) {
  for (const RecordKind& kind : kKinds)
    if (kind.holds(record)) return &kind;
  return nullptr;
}

// A PMD record of type 3 gets the full row, which KindOf alone would miss. A SOP record marked
// type 2 fails that row's class test and falls back to the SOP row.
const RecordKind* KindOfRecord(const CMeasurementGeneric& record) {
  const RecordKind* own = FindKind(record.GetMeasurementType());
  return own && own->holds(record) ? own : KindOf(record);
}

const RecordKind* MeasuredKindOf(const CMeasurementGeneric* record) {
  const RecordKind* kind = record ? KindOfRecord(*record) : nullptr;
  return kind && kind->measured ? kind : nullptr;
}

const RecordKind* FindDocumentKind(uint32_t documentId) {
  // Without this, 0 would match the filler in the basic PMD row.
  if (documentId == 0) return nullptr;
  for (const RecordKind& kind : kKinds)
    if (std::find(std::begin(kind.documentIds), std::end(kind.documentIds), documentId) != std::end(kind.documentIds))
      return &kind;
  return nullptr;
}

std::unique_ptr<CMeasurementGeneric> NewRecord(const RecordKind& kind) {
  std::unique_ptr<CMeasurementGeneric> record = kind.make();
  // The class alone does not settle the type, as PMD records serve types 2 and 3.
  record->SetMeasurementType(kind.type);
  return record;
}

bool HoldsStokes(const CMeasurementGeneric* record) {
  const RecordKind* kind = record ? KindOf(*record) : nullptr;
  return kind && kind->content == Content::kStokes;
}

bool HoldsPmdResults(const RecordKind& kind) {
  return kind.content == Content::kPmd || kind.content == Content::kFullPmd;
}

const RecordKind& TextKind(int type) {
  const RecordKind* kind = FindKind(type);
  // Type 3 does not read text, so it yields the type 2 row, as does an unknown type. The fallback
  // is dereferenced unchecked, so that row must stay in the table.
  return kind && kind->readsText ? *kind : *FindKind(kTypePmdBasic);
}

const RecordKind* FindResultKind(const std::string& extension) {
  for (const RecordKind& kind : kKinds)
    if (kind.resultExtension && extension == kind.resultExtension) return &kind;
  return nullptr;
}

FileForm FormOf(const std::string& extension) {
  if (extension == kStreamExtension) return FileForm::kStream;
  if (extension == kTextExtension) return FileForm::kText;
  return FindResultKind(extension) ? FileForm::kResult : FileForm::kNone;
}

}  // namespace travo::records

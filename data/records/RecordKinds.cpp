#include "RecordKinds.h"

#include <algorithm>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"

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

template <int (CMeasurementTable::*import)(CArchive&)>
int ImportInto(CMeasurementGeneric& record, CArchive& ar) {
  // `make` of a kind with an importer gives a table record.
  return (static_cast<CMeasurementTable&>(record).*import)(ar);
}

constexpr RecordKind kKinds[] = {
    {kTypeSop, 0, "SOP", Make<CMeasurementSOP>, Holds<CMeasurementSOP>, true, nullptr, nullptr},
    {kTypePmdBasic, 1, "PMD", Make<CMeasurementPMD>, Holds<CMeasurementPMD>, true, nullptr, nullptr},
    {kTypePmdFull, 1, "PMD (full)", Make<CMeasurementPMD>, Holds<CMeasurementPMD>, false, nullptr, nullptr},
    {kTypePmdResult, 2, "PMD result", Make<CMeasurementTable>, Holds<CMeasurementTable>, false, ".pmr",
     ImportInto<&CMeasurementTable::ImportPmdResult>},
    {kTypeCdResult, 2, "CD result", Make<CMeasurementTable>, Holds<CMeasurementTable>, false, ".cd",
     ImportInto<&CMeasurementTable::ImportTextResult>},
};

constexpr bool SeriesInRange() {
  for (const RecordKind& kind : kKinds)
    if (kind.series < 0 || kind.series >= kSeriesCount) return false;
  return true;
}
static_assert(SeriesInRange(), "every kind names one of the stored document's series");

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

const RecordKind& TextKind(int type) {
  const RecordKind* kind = FindKind(type);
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

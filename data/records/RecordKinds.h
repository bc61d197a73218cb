// The storable record kinds, in one table: what every place that treats
// records by their kind asks. The readers and writers of stored records
// (the series' clone of a record it is given, its text and stream readers,
// the class of a sub-record by its document id, the stored document's
// series, the kinds it tries on a .tvb file and the forms it takes by a
// file's extension), the one add of a record to a document, the maker of a
// record of a document's kind, and what the windows, the gallery and the
// tools do with a document (its content, whether it was measured).
//
// A kind is a measurement type (GetMeasurementType) with the record class
// that keeps it and the stored document's series that holds it. To add one:
// a row in kKinds (RecordKinds.cpp), a class that overrides ReadAscii and
// WriteBinary (registered for creation by name as the others are), and its
// tags in docs/records.md; nothing else chooses by the kind (the steps are in
// docs/ARCHITECTURE.md, "Adding a record kind"). The order of the rows is
// the order in which a .tvb file is tried and a text file read, and the
// order in which a record is matched to a class (a record of a class derived
// from a storable one is kept as the first row's class that holds it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class CArchive;
class CMeasurementGeneric;

namespace travo::records {

// The measurement types of the storable kinds.
inline constexpr int kTypeSop = 1;
inline constexpr int kTypePmdBasic = 2;
inline constexpr int kTypePmdFull = 3;
inline constexpr int kTypePmdResult = 4;
inline constexpr int kTypeCdResult = 5;

// The stored document's series, one per record class.
inline constexpr int kSeriesCount = 3;

// What the records of a kind hold, for what is shown and done with them.
enum class Content {
  // Stokes rows: shown on the sphere first; a wavelength sweep of them is
  // what a PDL calibration takes.
  kStokes,
  // PMD results over wavelength: shown from their DGD curve; they may carry
  // the raw SOP record they were evaluated from.
  kPmd,
  // The same with the full evaluation (second order, PSP, ...): the plots of
  // those, and what the PMD post-processing takes.
  kFullPmd,
  // Named columns of an imported result: a plot per column.
  kColumns,
};

struct RecordKind {
  int type;
  // Which of the stored document's series (0 .. kSeriesCount - 1) holds it.
  int series;
  const char* name;
  // An empty record of the kind's class.
  std::unique_ptr<CMeasurementGeneric> (*make)();
  // True for a record of the kind's class or of a class derived from it.
  bool (*holds)(const CMeasurementGeneric& record);
  // A ".asc" file is tried as this kind's text form (in table order).
  bool readsText;
  // The result file that is imported as this kind (".pmr"), or null; its
  // importer reads the file into a record made by `make`.
  const char* resultExtension;
  int (*importResult)(CMeasurementGeneric& record, CArchive& ar);
  Content content;
  // Measured rather than imported: a document of the kind is a series the
  // user steps through record by record; a record of it is shown in a new
  // stored document, saved as text rows and quick-saved; a series import
  // makes its records.
  bool measured;
  // The document ids (TvbFormat.h) the stream header of its records
  // carries when stored on its own or as a sub-record; 0 for none (a table
  // record has a header of its own).
  uint32_t documentIds[2];
};

// The file forms of a stored document, by the file's extension.
inline constexpr const char* kStreamExtension = ".tvb";
inline constexpr const char* kTextExtension = ".asc";
enum class FileForm { kNone, kStream, kText, kResult };

// Every kind, in table order.
std::span<const RecordKind> Kinds();
// The kind of a measurement type; null for a type no storable kind has.
const RecordKind* FindKind(int type);
// The first kind whose class holds `record`; null for a record of no
// storable class.
const RecordKind* KindOf(const CMeasurementGeneric& record);
// The kind of a record of a stored document's series: the kind of its
// measurement type when that kind's class holds the record, else the first
// whose class does (KindOf); null for a record of no storable class.
const RecordKind* KindOfRecord(const CMeasurementGeneric& record);
// KindOfRecord of a record of a measured kind; null for none, a record of
// no storable class or of an imported kind.
const RecordKind* MeasuredKindOf(const CMeasurementGeneric* record);
// The kind whose records carry `documentId` in their stream header; null
// for an id no record carries.
const RecordKind* FindDocumentKind(uint32_t documentId);
// An empty record of the kind, of its measurement type.
std::unique_ptr<CMeasurementGeneric> NewRecord(const RecordKind& kind);
// True for a record of a kind of Stokes rows (of the SOP class or one
// derived from it); false for null.
bool HoldsStokes(const CMeasurementGeneric* record);
// True for the kinds of PMD results (basic or full).
bool HoldsPmdResults(const RecordKind& kind);
// The kind whose class reads the text form asked for by `type`: its own
// when it reads text, else the PMD record's, which takes a plain table of
// numbers.
const RecordKind& TextKind(int type);
// The kind a result file of `extension` (lower case, with its dot) is
// imported as; null when none is.
const RecordKind* FindResultKind(const std::string& extension);
// The form of a file with `extension` (lower case, with its dot).
FileForm FormOf(const std::string& extension);

}  // namespace travo::records

// The storable record kinds, in one table: what every reader and writer of
// stored records dispatches on (the series' clone of a record it is given,
// its text and stream readers, the stored document's series, the kinds it
// tries on a .tvb file and the forms it takes by a file's extension).
//
// A kind is a measurement type (GetMeasurementType) with the record class
// that keeps it and the stored document's series that holds it. To add one:
// a row in kKinds (RecordKinds.cpp), a class that overrides ReadAscii and
// WriteBinary (registered for creation by name as the others are), and its
// tags in docs/records.md; nothing else dispatches on the kind. The order of
// the rows is the order in which a .tvb file is tried and a text file read,
// and the order in which a record is matched to a class (a record of a class
// derived from a storable one is kept as the first row's class that holds
// it).
#pragma once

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

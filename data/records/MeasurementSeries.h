// CMeasurementSeries: the records of one repeated or serial measurement.
//
// An ordered list of records that the series owns, all clones of what was
// added, together with one property list for the whole run: "Title",
// "Comment" and "Operator" of every added record move up into it. Only the
// three storable kinds are kept: SOP, PMD and table records.
//
// The series stream (one .tvb file of several records), big-endian:
//   0x19730018, 4, record count N, 0x19730024 and the series' property
//   stream, then the N records each as its kind writes itself.
// The stream does not name the record class: the caller names it with the
// kind (the measurement type: 1 SOP, 2 and 3 PMD, 4 and 5 table records;
// the table of kinds is RecordKinds.h), which fixes the class of every record, and every record checks its own
// header against it, so that a reader can try the kinds in turn on one
// file. A record of another class fails the kind. A file of one record
// without the series header reads as a series of that record.
//
// Exports (SeriesExport.cpp): comma-separated text with one column per
// record and quantity, and the MATLAB structure array "DataSeries".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Archive.h"
#include "MeasurementGeneric.h"
#include "PropertyList.h"

class CObject;

class CMeasurementSeries {
 public:
  enum : int {
    kOk = 0,
    kNotSupported = 17,
    kUnsupportedOperation = 64,
    kBadFile = 69,
    kCannotOpen = 79,
    kCancelled = 87,
    kNotStorable = -1,
  };
  // A series stream naming more records than this is not one.
  static constexpr uint32_t kMaxItems = uint32_t{1} << 22;
  // A series stream holding more records without rows than this is taken for
  // damage from the first record beyond: no measurement writes them.
  static constexpr uint32_t kMaxEmptyRecords = 1024;

  CMeasurementSeries() = default;
  virtual ~CMeasurementSeries();
  CMeasurementSeries(const CMeasurementSeries&) = delete;
  CMeasurementSeries& operator=(const CMeasurementSeries&) = delete;

  // Empties this series, adds clones of the other's records and copies its
  // property list; 0.
  virtual int CopyFrom(const CMeasurementSeries& other);
  // The records' text forms: storing writes every record's text (17 for an
  // empty series); loading reads one record of the kind (1 SOP, else PMD).
  virtual int SerializeItems(CArchive& ar, int kind);
  // The result file of the archive imported as one record of `kind` (the
  // kind's importer, RecordKinds.h); 64 (or 17 when empty) on a storing
  // archive, 17 for a kind that imports no result file.
  int ImportResult(CArchive& ar, int kind);
  // ImportResult of the PMD result (kind 4) and the text result (kind 5).
  virtual int LoadPmdResult(CArchive& ar);
  virtual int LoadTextResult(CArchive& ar);
  // The series stream. Writing: 17 for an empty series, else the first
  // non-zero status of a record. Reading: the first non-zero status of a
  // record (the archive is then back where it started and the records read
  // before stay), 17 for an unknown kind; archive exceptions pass.
  virtual int SerializeStream(CArchive& ar, int kind);
  // The stream into a new file that replaces `path` only when it is
  // complete; an empty series writes an empty file. 0; the first non-zero
  // status of a record's writer (the file is then not replaced); 79 when
  // the file cannot be written.
  virtual int SaveFile(const std::string& path);
  // 0; 79 when the file cannot be opened or a read of it fails; 69 when it
  // does not read as a series of the kind.
  virtual int LoadFile(const std::string& path, int kind);
  // The engine export of the whole series (after a question) or of one
  // record; see SeriesExport.cpp. The status of the export that ran; 17
  // when none did.
  virtual int ExportSeries(int flags, const std::string& path);
  // "DataSeries(i).Data" of every record in the numeric engine, saved as
  // "Data" to `path` when given. 0; 17 when the engine was not available;
  // 79 when the engine could not save the file.
  virtual int ExportMatlab(int flags, const std::string& path);
  virtual void EvaluateAllResults();
  // Asks what to export and where; the status of a text export or of a
  // MATLAB export that could not save its file (both shown in the error
  // box "Could not write file."), else 17.
  virtual int ExportDialog(CObject* owner);
  // The series as comma-separated text: 0; 17 empty; 64 records of
  // different classes or row counts, or table records; 79 the file cannot
  // be written; 87 cancelled (the file is written).
  virtual int ExportCsv(const std::string& path);
  // The text layouts, appended to `out`; they need at least one record and
  // equal row counts (ExportCsv checks).
  virtual void WriteSopSeriesText(std::string& out);
  virtual void WritePmdSeriesText(std::string& out);
  // The label, then the key's value of every record (`repeat` times each),
  // separated by the list separator, and a line feed.
  virtual void WritePropertyRow(std::string& out, const std::string& label, const std::string& key, int repeat);

  int GetCount() const { return static_cast<int>(m_Items.size()); }
  // A negative index is the current index; an index beyond the records
  // gives the last record; null for an empty series.
  CMeasurementGeneric* GetAt(int index) const;
  CMeasurementGeneric* GetItem(int index) const { return GetAt(index); }
  // Clones the record (a SOP, PMD or table record) and appends the clone;
  // 0, or -1 for a record of another class (nothing added).
  int Add(const CMeasurementGeneric& record);
  void RemoveAt(int index);
  // Takes the record at `index` out of the series, as it is (null for no
  // such index); the current index stays.
  std::unique_ptr<CMeasurementGeneric> TakeAt(int index);
  // Puts a record taken out with TakeAt back at `index` (at the end when
  // beyond the records); ignored for null.
  void PutBack(int index, std::unique_ptr<CMeasurementGeneric> record);
  // Removes every record; the property list too unless `keepProperties`.
  void RemoveAll(bool keepProperties = false);

  CPropertyList& GetProperties() { return m_Properties; }
  const CPropertyList& GetProperties() const { return m_Properties; }
  int GetCurrentIndex() const { return m_nCurrent; }
  void SetCurrentIndex(int index) { m_nCurrent = index; }

  // The last path the series export dialog was confirmed with, for the run.
  static std::string& LastExportPath();

 private:
  // Appends a record of a storable kind that the series owns already, its
  // Title, Comment and Operator moved up into the series.
  void AddOwned(std::unique_ptr<CMeasurementGeneric> record);
  void ReadSeriesProperties(CArchive& ar);

  CPropertyList m_Properties;
  int m_nCurrent = 0;
  std::vector<std::unique_ptr<CMeasurementGeneric>> m_Items;
};

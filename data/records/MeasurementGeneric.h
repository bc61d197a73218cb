// CMeasurementGeneric: the base of every measurement record.
//
// A record is a growable buffer of fixed-size rows (one row per data point;
// the kind sets the row size, and a copy from a record of another kind
// takes that kind's rows with their size, so every accessor goes by
// GetRowSize()), two linear x-axis scalings (wavelength and
// time), a property list of named values, the names of the data sets it
// offers as tables, owned sub-records known by their titles, the user's
// markers, and the keys and titles of the results it can evaluate.
//
// A series may hold a hundred thousand records of a row each, so a record
// keeps nothing per record that its kind has in common: the result keys and
// titles and the data-set names are the kind's shared tables (a record's own
// copy of the names is made only when it changes them), and a record read
// from a file evaluates its results into its properties when they are first
// asked for (GetProperties, or anything that reads or writes them), not when
// it is read. What the properties show and what the record writes are the
// same either way.
//
// Records are stored as .tvb records (see TvbFormat.h and docs/records.md):
// each kind's WriteBinary writes when the archive stores and reads when it
// loads; this base supplies the generic tags (ReadTag), the guarded reading
// loop and the nesting of sub-records (WriteSubData, LoadSubData). Record
// kinds register for creation by name; the base creates sub-records through
// that registry, so a kind that is not linked in is skipped like a record
// that is not understood.
//
// Status codes: 0 done, 1 row buffer could not grow, 3 result not
// available, 17 not supported / unknown data set / cancelled, 69 not a
// document of the expected type or not readable, 79 file cannot be opened
// or created, 87 file dialog cancelled, -1 from a reader whose header names
// another document type.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Archive.h"
#include "Object.h"
#include "PropertyList.h"
#include "XYMarker.h"

namespace travo::tvb {
class BlockBudget;
}

class CMeasurementSeries;

class CMeasurementGeneric : public CObject {
  DECLARE_DYNCREATE(CMeasurementGeneric)

 public:
  // The results a record kind evaluates: keys and user-visible titles, in
  // order. One table per kind (and type), shared by all its records.
  struct ResultNames {
    std::vector<std::string> keys;
    std::vector<std::string> titles;
  };
  enum : int {
    kOk = 0,
    kBufferFailed = 1,
    kNoResult = 3,
    kNotSupported = 17,
    kBadFile = 69,
    kCannotOpen = 79,
    kCancelled = 87,
    kOtherDocument = -1,
  };
  // X-axis kinds.
  enum : int { axisPoints = 0, axisWavelength = 1, axisTime = 2, axisFrequency = 3 };
  // CopyFrom flags.
  enum : int { copyKeepProperties = 1, copyMergeProperties = 2, copyNoSubData = 4 };
  // The largest row buffer a record takes (4 GiB: 268 million SOP rows).
  // Larger requests are refused by size, whatever the allocator would say:
  // an allocator that does not return null (an address-sanitizer build, an
  // overcommitting kernel) must never be asked for them.
  static constexpr int64_t kMaxBufferBytes = int64_t{1} << 32;

  CMeasurementGeneric();
  ~CMeasurementGeneric() override;
  CMeasurementGeneric(const CMeasurementGeneric&) = delete;
  CMeasurementGeneric& operator=(const CMeasurementGeneric&) = delete;

  // --- Virtual operations.
  // WriteBinary(archive, GetMeasurementType()) in both directions.
  void Serialize(CArchive& ar) override;
  // CopyData, then properties by the flags, markers, and (unless
  // copyNoSubData) deep copies of the sub-records and the data-set names.
  virtual int CopyFrom(const CMeasurementGeneric& other, int flags);
  // Rows, scalings, measurement type and title.
  virtual int CopyData(const CMeasurementGeneric& other);
  virtual int GetRowCount() const { return m_nRowCount; }
  // Grows the buffer when needed (Reserve); new rows are not cleared. 1 when
  // the rows cannot be had (the record keeps what it had), else 0.
  virtual int SetRowCount(int n);
  virtual int RemoveFirstRows(int n);
  virtual int RemoveLastRows(int n);
  // Row count 0, scalings 0, properties emptied; the buffer is freed only
  // with the flag.
  virtual int Reset(int freeBuffer);
  virtual uint8_t* GetData() {
    ResolveResults();
    return m_pData;
  }
  virtual const uint8_t* GetData() const { return m_pData; }
  virtual int GetRowSize() const { return m_nRowSize; }
  // Text form; the base supports none (17). Runs both ways: it writes the
  // text on a storing archive and reads it on a loading one.
  virtual int ReadAscii(CArchive& ar);
  // .tvb record; the base stores no record (17). Runs both ways as well:
  // it writes on a storing archive and reads on a loading one.
  virtual int WriteBinary(CArchive& ar, int expectedType);
  // The two above by the way the caller means: each runs only on an
  // archive of its direction and refuses (17, the archive untouched) one of
  // the other, so that a reader never writes over what it was to read.
  int StoreText(CArchive& ar);
  int LoadText(CArchive& ar);
  int StoreTvb(CArchive& ar, int type);
  int LoadTvb(CArchive& ar, int expectedType);
  // Every sub-record as a 0x19730027 record; 0.
  virtual int WriteSubData(CArchive& ar);
  // Writes every sub-record as a 0x19730027 record with the given length
  // placeholder and expected type. A sub-record that cannot write itself
  // (a kind that stores no record, a table whose rows are no cells) is
  // framed all the same, so the stream stays readable, and is named in a
  // log warning; the record itself still saves, so one unstorable part
  // never costs the whole measurement.
  void WriteSubRecords(CArchive& ar, uint32_t placeholder, int expectedType);
  // The tags every record kind writes before its own closing ones: the title
  // (when there is one), the property list and the chart markers.
  void WriteTitlePropertiesMarkers(CArchive& ar);
  virtual int ReservedHook() { return 0; }
  // Reads one tagged record whose tag was read; 1 for the end tag, else 0.
  virtual int ReadTag(CArchive& ar, uint32_t tag);
  // Moves the x-axis kind on until HasXAxis accepts it; the kind.
  virtual int SelectValidXAxis();
  // Sets the kind (0 for one outside 0..3), selects a valid one, and gives
  // the result to every sub-record; the kind.
  virtual int SetXAxisKind(int kind);
  // x of a row on an axis kind (negative: the current kind).
  virtual double GetXValue(int row, int kind = -1);
  virtual bool HasXAxis(int kind);
  // Caption template with "%c" for the unit prefix letter.
  virtual std::string GetXAxisLabel();
  virtual void GetResultNames(std::vector<std::string>& keys, std::vector<std::string>& titles) const;
  virtual bool HasResult(const std::string& key) const;
  // Results not yet evaluated after a read are evaluated first (in key
  // order, as the read would have), then the key's; the kinds call the base
  // first.
  virtual int EvaluateResult(const std::string& key, std::string& text);
  // Every result key in order; the first non-zero status, or 0.
  virtual int EvaluateAllResults();
  // Keys and titles picked by index; indexes out of range are skipped.
  virtual void GetSummaryRows(const std::vector<int>& indexes, std::vector<std::string>& keys,
                              std::vector<std::string>& titles) const;
  // The kinds that offer these override them; the base says it cannot.
  // 0, or the status of a failed export (the user was told).
  virtual int ExportExcel();
  // 0 exported, 17 not (the base shows why).
  virtual int ExportMatlab(int flags, const std::string& file);
  // ChooseDataSet, then WriteDataSetMatrix.
  virtual int ExportDataSetMatrix(const std::string& path, std::string* error = nullptr);
  // Every row as "%.7lg " per value and a line feed; 0, or 79 with `error`,
  // when given, naming the file and why it could not be written.
  virtual int WriteDataSetMatrix(const std::string& path, int rows, int columns, const double* values,
                                 const std::vector<std::string>& titles, std::string* error = nullptr);
  // The comma-separated form (WriteAsciiFile) saved to the path; 0, or 79.
  virtual int SaveAscii(const std::string& path, int rows, int columns, const double* values,
                        const std::vector<std::string>& titles);
  // ChooseDataSet, then SaveAscii.
  virtual int SaveAsciiDataSet(const std::string& path);
  // Column titles and rows ("%.8lg", the locale's decimal separator), columns
  // separated by the list separator; appended to `out`.
  virtual void WriteAsciiFile(std::string& out, int rows, int columns, const double* values,
                              const std::vector<std::string>& titles);
  virtual void SetMeasurementType(int type) { m_nMeasurementType = type; }
  // The data-set names for which HasDataSet holds, in list order.
  virtual void GetAvailableDataSets(std::vector<std::string>& names);
  // A table of doubles, row-major rows x columns, with column titles. The
  // base answers from the sub-record with that title; 17 when there is none.
  virtual int GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                              std::vector<std::string>& titles);
  // A sub-record of that title that is a table record exists.
  virtual bool HasDataSet(const std::string& name);
  // The one available data set, or the user's choice among several; 17 when
  // the user cancels.
  virtual int ChooseDataSet(int& rows, int& columns, std::vector<double>& values, std::vector<std::string>& titles);
  // The export file dialog: by the chosen file's extension the data set as
  // a matrix (".asc"), as comma-separated text (".csv"), to the numeric
  // engine and a MAT-file (".mat") or as a report (".htm", ".rtf"). The
  // status of the export; 87 when the dialog is cancelled, 17 for another
  // extension. `owner` is the device that shows the record, or null.
  virtual int ExportDialog(CObject* owner = nullptr);
  // The record as a report file through the application's report generator.
  virtual int ExportToFile(const std::string& path, CMeasurementGeneric& record);
  virtual std::string GetIconFile() const;
  // n zeroed rows in front of the others.
  virtual int InsertRowsAtFront(int n);
  // Room for `extra` more rows, the capacity rounded up to the growth step.
  // 1 when the buffer cannot grow; the rows it holds are kept then. A buffer
  // beyond kMaxBufferBytes is refused before the allocator is asked.
  virtual int Reserve(int extra);

  // --- Record data.
  int GetMeasurementType() const { return m_nMeasurementType; }
  const std::string& GetTitle() const;
  void SetTitle(const std::string& title);
  int GetCapacity() const { return m_nCapacity; }
  void SetGrowthStep(int step) { m_nGrowthStep = step > 0 ? step : 1; }
  int GetXAxisKind() const { return m_nXAxisKind; }
  double GetTimeOffset() const { return m_dTimeOffset; }
  double GetTimeStep() const { return m_dTimeStep; }
  double GetWavelengthStart() const { return m_dWavelengthStart; }
  double GetWavelengthStep() const { return m_dWavelengthStep; }
  void SetTimeScale(double offset, double step) {
    m_dTimeOffset = offset;
    m_dTimeStep = step;
  }
  void SetWavelengthScale(double start, double step) {
    m_dWavelengthStart = start;
    m_dWavelengthStep = step;
  }
  // The properties with the results evaluated (see the file comment).
  CPropertyList& GetProperties() {
    ResolveResults();
    return m_Properties;
  }
  const CPropertyList& GetProperties() const {
    ResolveResults();
    return m_Properties;
  }
  CXYMarkerArray& GetMarkers() { return OwnExtras().markers; }
  const CXYMarkerArray& GetMarkers() const;
  // The record's own list (a copy of the kind's, made on first use here).
  std::vector<std::string>& GetDataSetNameList();
  const std::vector<std::string>& GetDataSetNames() const { return *m_DataSetNames; }
  // Zero-fills one row (nothing for a row outside the buffer).
  void ClearBuffer(int row);
  // Row whose wavelength is nearest to x (the first of equals); -1 when empty.
  int FindNearestIndex(double x);

  // --- Sub-records (owned).
  // Deletes the sub-records of the same (non-empty) title, then appends.
  void AddSubData(std::unique_ptr<CMeasurementGeneric> record);
  CMeasurementGeneric* FindSubData(const std::string& title) const;
  CMeasurementGeneric* FindSubTable(const std::string& title) const;
  void RemoveSubData(const std::string& title);
  void DeleteAllSubData();
  int GetSubDataCount() const { return static_cast<int>(SubData().size()); }
  CMeasurementGeneric* GetSubDataAt(int index) const;
  // Reads one nested stored record (document header or table tag) and
  // returns it; null when it is of no kind this program reads, or cannot be
  // read (the archive position is then undefined: callers frame it).
  std::unique_ptr<CMeasurementGeneric> LoadSubData(CArchive& ar);

  // --- Files.
  // Writes the record to a new file that replaces the path only when it is
  // complete; 0, or 79 (`error`, when given, says why).
  int SaveBinaryFile(const std::string& path, std::string* error = nullptr);
  // Every stored file of the data layer is written this way: `write` fills
  // an archive over a temporary file beside `path`, which replaces the file
  // only when `write` returned kOk and the bytes are on disk (through a
  // symbolic link: the file it leads to; only a regular file is replaced).
  // The status of `write` when not kOk; kCannotOpen when the file could not
  // be written (`error` says why), the old file then untouched.
  static int SaveThroughArchive(const std::string& path, const std::function<int(CArchive&)>& write,
                                std::string* error = nullptr);
  // 0; 79 when the file cannot be opened or the system cannot read its
  // bytes (a read error, logged with its cause); 69 when it is not a record
  // of this kind.
  int LoadFile(const std::string& path);
  int QuickSave();
  // The one writer of a result's history copy: into `name`, a name the
  // application handed out for it earlier (a worker writing a copy gets it
  // from the GUI thread), or else the next history name. 17 when there is
  // none; any failure is logged as "History File not saved !".
  int SaveHistoryFile(const std::string& name = std::string());
  // ReadAscii on the file: its status; 79 when it cannot be opened or read
  // (a read error), 69 when its text cannot be taken.
  int LoadAscii(const std::string& path);
  int LoadAsciiWithDialog();
  // Copies the snapshot title, operator and comment of the application's
  // settings into the properties; 1 when copied, else the options dialog's
  // result.
  int ApplySnapshotInfo();

  // A record kind by its registered class name; null when none is linked in.
  static std::unique_ptr<CMeasurementGeneric> CreateByName(const char* className);
  // True when the record is of the registered class `className` or derives
  // from it (false when no such class is registered).
  bool IsKindOfName(const char* className) const;

  // What was wrong with the file this record was read from (a file cut
  // inside it, zeros in place of its data), for the views and reports that
  // show it: empty for a record read whole or measured. Not stored, not
  // copied: a record saved again is whole.
  const std::string& GetDamage() const;
  // How a result the rows cannot give, and the damage, are shown beside the
  // results (the chart's summary, a report's page).
  static constexpr const char* kNotAvailable = "n/a";
  static constexpr const char* kDamagedLabel = "Damaged file";
  static constexpr const char* kDamagedText = "shown as far as it could be read";
  // Results still to be evaluated are evaluated first when the damage
  // changes whether the record is damaged: they are those of the rows as
  // read, which the record showed before it was told.
  void SetDamage(const std::string& what);

 protected:
  // The tag loop of every reader: reads tags until ReadTag returns non-zero.
  // A file that ends inside the loop ends the record there (what was read is
  // kept, a warning names the file); other archive exceptions pass on.
  void ReadTagLoop(CArchive& ar);
  // One block of a tag loop: its tag, counted in `blocks`, then ReadTag;
  // true for the end tag. Past the budget the reading ends as at damage.
  bool ReadBlock(CArchive& ar, travo::tvb::BlockBudget& blocks);
  // A record holds one table: a second one of the same tag (the next
  // record's, read into this one behind a length a flipped bit made larger)
  // is no part of it, and ends the reading as other bytes do.
  void RefuseSecondTable(CArchive& ar);
  // Frees the buffer.
  void FreeBuffer();
  // The kind's result table (static storage); the results follow it.
  void SetResultNames(const ResultNames& names);
  // The kind's data-set names (static storage), shared until changed.
  void SetDataSetNames(const std::shared_ptr<std::vector<std::string>>& names) { m_DataSetNames = names; }
  // Instead of evaluating at the end of a read: the results are evaluated
  // when first asked for (nothing for a kind without results).
  void DeferResults();
  bool ResultsDeferred() const { return m_bResultsPending.load(std::memory_order_acquire); }
  // Elements of the record's property list were lost to the damage of the
  // file it was read from, or the whole list (a file cut before it): what
  // its results are of may be among them ("ResultOf").
  bool PropertiesLost() const { return m_pExtras && m_pExtras->propertiesLost; }
  // Evaluates deferred results (once, whichever thread asks first). Called
  // before anything the results are evaluated from changes (rows, type,
  // damage, flags), so that they are those of the record as read.
  void ResolveResults() const;
  // Writes the property list as the record's results would show it, keeping
  // deferred results deferred (a save or a "MeasurementGet" of a series read
  // costs no results held).
  void WriteProperties(CArchive& ar);

  double m_dTimeOffset = 0.0;
  double m_dTimeStep = 0.0;
  double m_dWavelengthStart = 0.0;
  double m_dWavelengthStep = 0.0;
  // Mutable: a const reader may evaluate deferred results into it.
  mutable CPropertyList m_Properties;
  std::shared_ptr<std::vector<std::string>> m_DataSetNames;
  int m_nMeasurementType = 0;
  // Results read but not yet evaluated (see DeferResults).
  mutable std::atomic<bool> m_bResultsPending{false};
  // Set while deferred results are evaluated (under the resolving lock).
  bool m_bResolving = false;
  // The running tag loop met the property list (a file cut before it lost
  // it whole).
  bool m_bPropertiesRead = false;
  // The blocks the running tag loop of this record counts (null outside it).
  travo::tvb::BlockBudget* m_pBlocks = nullptr;
  int m_nRowCount = 0;
  int m_nCapacity = 0;
  int m_nRowSize = 0;
  uint8_t* m_pData = nullptr;  // capacity x row size bytes, C heap
  int m_nGrowthStep = 1;
  int m_nXAxisKind = axisWavelength;
  const ResultNames* m_pResultNames;

 private:
  // The series moves the run's properties up from a record it reads
  // without evaluating its results.
  friend class CMeasurementSeries;
  using SubRecords = std::vector<std::unique_ptr<CMeasurementGeneric>>;
  // Title, damage, markers and sub-records, which few records of a long
  // series have: held apart, so that a record without them costs a pointer.
  struct Extras {
    std::string title;
    std::string damage;
    // Elements of the property list were lost to damage: what the record's
    // results are of cannot be told.
    bool propertiesLost = false;
    CXYMarkerArray markers;
    SubRecords subData;
  };
  Extras& OwnExtras();
  // Every result key in order, evaluated into the properties.
  int EvaluateKeys();
  // Evaluates deferred results under the resolving lock; their status.
  int ResolveLocked();
  const SubRecords& SubData() const;
  SubRecords& SubData() { return OwnExtras().subData; }
  std::unique_ptr<Extras> m_pExtras;

  // Opens the file for reading, runs `read` on an archive over it and logs
  // "File loaded" on success; an exception of the file layers gives kBadFile.
  int LoadThroughArchive(const std::string& path, const std::function<int(CArchive&)>& read);
  void ReadPropertiesTag(CArchive& ar);
  void ReadSubRecordTag(CArchive& ar);
  void ReadTableTag(CArchive& ar);
};

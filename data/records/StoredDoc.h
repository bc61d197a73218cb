// CStoredDoc: a measurement file opened from disk, as a document.
//
// The document holds three series, one per record family, and a kind that
// says which one is in use (the table of kinds, RecordKinds.h, says which
// kind goes where and which extension reads which form):
//   kind 1: first series (SOP records)
//   kind 2, 3: second series (PMD records, basic or full results)
//   kind 4, 5: third series (table records: imported PMD results, imported
//              chromatic-dispersion results)
// It is opened by the file's extension (compared without regard to case):
// ".tvb" series streams (the five kinds tried in order, each from the start
// of the file), ".pmr" and ".cd" result files through Fiddock, ".asc" record
// text (SOP first, then PMD). A file of any other ending opens as an empty
// document of kind 0 (nothing is read). A file none of its readers takes
// fails to open; no partial document stays.
//
// Saves write a new file beside the target and rename it over the target
// only when it is complete, so a failed save never destroys the last good
// file. A document saves in the form of the target's extension: ".tvb" or
// ".asc"; result files and other endings cannot be written.
//
// This is the model only: the shell's windows show it, and the application
// is told through travo::AppDeviceEvents() whenever the set of open documents
// changes (device-state flag, then the device event 8).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Archive.h"
#include "MeasurementSeries.h"
#include "Object.h"
#include "RecordKinds.h"

namespace travo {
class INumericEngine;
}

class CStoredDoc : public CObject {
  DECLARE_DYNCREATE(CStoredDoc)

 public:
  enum : int { kOk = 0, kNotSupported = 17, kUnsupportedOperation = 64, kBadFile = 69, kCannotOpen = 79 };

  CStoredDoc() = default;
  ~CStoredDoc() override = default;

  // --- Document steps.
  // An empty document; the application is told.
  virtual bool OnNewDocument();
  // Reads the file; false (after telling the user) when it cannot be opened
  // or read; the document is then empty. A file of an ending no reader
  // belongs to opens empty, kind 0. Only a regular file is opened: a pipe or
  // device is refused before it is opened, so no open waits for a peer. A
  // damaged file (a table count its bytes cannot back, a record cut short)
  // is named in a message box: refused when its count is wrong, shown as far
  // as it goes when it was cut; GetDamage then says what was wrong.
  virtual bool OnOpenDocument(const std::string& path);
  // OnOpenDocument in its two halves. ReadFile reads the file into the
  // document and touches nothing else (no box, no window; the log and the
  // status bar's progress at most), so that it may run on a worker thread
  // while the windows go on; its status goes to FinishOpen, which does the
  // rest on the GUI thread: tells the user and takes the path. FinishOpen is
  // true when the document opened. Where a damaged file left a record
  // without rows, that record is left out, and a file with none left is not
  // opened ("..., so nothing of a measurement remains").
  int ReadFile(const std::string& path);
  // ReadFile's reading of a file it opened, closed behind. A read that
  // fails (a failing disk, stick or share) is told, never thrown: the
  // document stays empty, GetDamage says "could not be read: <why>", and
  // FinishOpen tells the user (the command server answers 79).
  int ReadFrom(CFile& file);
  bool FinishOpen(const std::string& path, int status);
  // What the last OnOpenDocument found wrong with its file; empty when
  // nothing.
  const std::string& GetDamage() const { return m_strDamage; }
  // Why the system could not read the last file's bytes (a failing disk, a
  // stick pulled): "Could Not Open File: <path> could not be read (<cause>)",
  // the text of the box that says so; empty when it read. Such a file is
  // not opened and is no damage: its bytes may be whole.
  const std::string& GetReadError() const { return m_strReadError; }
  // What else the last open of an intact file has to tell, for the line
  // that says it opened (not a box): "record 1 of its 2 records holds no
  // rows and is not shown; a save keeps it". Such records are held aside,
  // out of the series, and a save writes them back in their places. Empty
  // when nothing.
  const std::string& GetOpenNote() const { return m_strNote; }
  // How many records of the series are held aside.
  int GetHeldAsideCount() const { return static_cast<int>(m_HeldAside.size()); }
  // Writes the file; false (after telling the user) when it cannot be
  // written; the file on disk is then as it was.
  virtual bool OnSaveDocument(const std::string& path);
  // Writes the document to `path` in the form of its extension without
  // asking or telling anyone and without touching the document (its path,
  // its modified flag): a copy, as the shutdown on a stop signal keeps of
  // an unsaved document. False when nothing complete was written.
  // `error`, when given, says why.
  bool WriteCopy(const std::string& path, std::string* error = nullptr);
  // Empties the document, removes the gallery devices; the application is
  // told.
  virtual void OnCloseDocument();
  // Reads or writes the form of the archive file's extension; raises
  // CArchiveException (badIndex) when the file is not read or written.
  void Serialize(CArchive& ar) override;
  // The same for the form of `path`'s extension; 0, or the status of the
  // failure (-1 when the user was told already).
  int SerializeAs(CArchive& ar, const std::string& path);
  // Saves to `path` (OnSaveDocument); with `replace` the document takes the
  // path. False when the save fails, and for an empty path: which file a
  // document without one goes to, the document windows ask the user
  // (shell/documents).
  virtual bool DoSave(const std::string& path, bool replace);

  // --- Records.
  // A copy into the series of the record's kind (travo::records::
  // KindOfRecord); the status of CMeasurementSeries::Add, -1 (nothing added)
  // for a record of no storable kind. On success the copy is the current
  // record, the document is modified and its kind is the record's.
  int Add(const CMeasurementGeneric& measurement);
  // The series of the kind; null for kind 0.
  CMeasurementSeries* GetSeries();
  // The current record of that series; null when there is none.
  CMeasurementGeneric* GetCurrentMeasurement();
  int GetKind() const { return m_nKind; }
  // The table's row of the kind (RecordKinds.h): what is shown and done
  // with the document is asked of it. Null for kind 0.
  const travo::records::RecordKind* KindRow() const { return travo::records::FindKind(m_nKind); }
  // The series by the kinds they hold (RecordKinds.h): SOP, PMD, tables.
  CMeasurementSeries& GetFirstSeries() { return m_Series[0]; }
  CMeasurementSeries& GetSecondSeries() { return m_Series[1]; }
  CMeasurementSeries& GetThirdSeries() { return m_Series[2]; }

  // --- Commands.
  // The gallery device that shows this document; the gallery is rebuilt
  // once when none does. Null when still none.
  CObject* FindOwningDevice();
  // The series' export dialog; its status (17 without a series).
  int ExportCurrent();
  // The series' engine export without a file.
  void ExportSeries();
  // True for a document of Stokes records (kind 1) whose current record is
  // a sweep over wavelength: what a PDL calibration needs.
  bool HasWavelengthSweep();
  // PDL calibration of that sweep in the numeric engine `engine` (taken by
  // the caller): the rows' Stokes values, their wavelengths, `resolution`
  // (nm) and the text of a calibration file (empty for none) go in, the
  // script DoCalibratePDL1 runs, and `output` gets its "CalFileOut"
  // (`haveOutput` says whether the engine gave one). 0 when the script ran,
  // -1 when it failed or the document holds no wavelength sweep. Asking the
  // user and telling the outcome are the document windows' part
  // (travo::RunPdlCalibration).
  int CalibratePdl(travo::INumericEngine& engine, double resolution, const std::string& calibration,
                   std::string& output, bool& haveOutput);

  // --- Framework data.
  const std::string& GetPathName() const { return m_strPathName; }
  // With `addToRecent` the path goes on the recent-file list.
  void SetPathName(const std::string& path, bool addToRecent = true);
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

 private:
  static constexpr int kReported = -1;
  // ReadFile's statuses of a file that was not opened.
  static constexpr int kNotAFile = -2;
  static constexpr int kOpenFailed = -3;
  // The system could not read the file's bytes (m_strReadError says why).
  static constexpr int kReadFailed = -4;

  void DeleteContents();
  void TellApplication();
  // The reading half of SerializeAs.
  int ReadAs(CArchive& ar, const std::string& path);
  // The box of an ASCII file of no known form, once ReadAs found one.
  void TellUnknownForm();
  // What a damaged file shows, for its box: ": 373 rows", ": 3 records".
  std::string ShownText();
  int ReadBinary(CArchive& ar);
  int ReadAsciiForm(CArchive& ar);
  int Store(CArchive& ar, bool ascii);
  // Writes the file atomically; true when complete, else `status` says why
  // (kReported: the user was told already) and `error`, when given, what
  // kept the file from being written.
  bool WriteTo(const std::string& path, int& status, std::string* error = nullptr);

  // A record held out of its series, with the place it had there.
  struct HeldRecord {
    int index = 0;
    std::unique_ptr<CMeasurementGeneric> record;
  };

  int m_nKind = 0;
  // One series per record class, as the table of kinds assigns them.
  CMeasurementSeries m_Series[travo::records::kSeriesCount];
  std::string m_strPathName;
  std::string m_strDamage;
  std::string m_strReadError;
  std::string m_strNote;
  // The records without rows of an intact file, first to last, and the
  // series they were taken from.
  std::vector<HeldRecord> m_HeldAside;
  CMeasurementSeries* m_pHeldSeries = nullptr;
  bool m_bModified = false;
  bool m_bUnknownForm = false;
};

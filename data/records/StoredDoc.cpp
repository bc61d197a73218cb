#include "StoredDoc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "AtomicFile.h"
#include "File.h"
#include "FileUtils.h"
#include "Format.h"
#include "NumericEngine.h"
#include "PromptHost.h"
#include "ReadError.h"
#include "RecordKinds.h"
#include "ResultFile.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "TvbFormat.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"

namespace tvb = travo::tvb;
namespace records = travo::records;

namespace {

std::string LowerExtension(const std::string& path) {
  std::string extension;
  SplitExtension(GetFileNameOfPath(path), extension);
  return travo::ToLowerAscii(extension);
}

void Tell(const std::string& text, unsigned icon) { travo::AppCounters().AppMessageBox(text, travo::MB_OK | icon); }

// Restores a record's x-axis kind when it goes out of scope.
class AxisScope {
 public:
  AxisScope(CMeasurementGeneric& record, int kind) : m_record(record), m_saved(record.GetXAxisKind()) {
    record.SetXAxisKind(kind);
  }
  ~AxisScope() { m_record.SetXAxisKind(m_saved); }
  AxisScope(const AxisScope&) = delete;
  AxisScope& operator=(const AxisScope&) = delete;

 private:
  CMeasurementGeneric& m_record;
  int m_saved;
};

// Raises the application's save-in-progress count for the life of the
// object.
class SaveScope {
 public:
  SaveScope() { travo::AppCounters().RaiseSaveInProgress(); }
  ~SaveScope() { travo::AppCounters().LowerSaveInProgress(); }
  SaveScope(const SaveScope&) = delete;
  SaveScope& operator=(const SaveScope&) = delete;
};

}  // namespace

IMPLEMENT_DYNCREATE(CStoredDoc, CObject)

void CStoredDoc::TellApplication() {
  travo::IAppDeviceEvents& app = travo::AppDeviceEvents();
  app.SetDeviceStateChanged();
  app.BroadcastDeviceEvent(nullptr, travo::kDeviceEventDocumentsChanged, 0);
}

void CStoredDoc::DeleteContents() {
  m_HeldAside.clear();
  m_pHeldSeries = nullptr;
  for (CMeasurementSeries& series : m_Series) series.RemoveAll(false);
  m_nKind = 0;
}

void CStoredDoc::SetPathName(const std::string& path, bool addToRecent) {
  m_strPathName = path;
  if (addToRecent) travo::AppDocuments().AddToRecentFileList(path);
}

// --- Document steps --------------------------------------------------------------

bool CStoredDoc::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  m_bModified = false;
  TellApplication();
  return true;
}

void CStoredDoc::OnCloseDocument() {
  DeleteContents();
  travo::AppDocuments().RemoveGalleryDevices();
  TellApplication();
}

bool CStoredDoc::OnOpenDocument(const std::string& path) { return FinishOpen(path, ReadFile(path)); }

int CStoredDoc::ReadFile(const std::string& path) {
  CFile file;
  CFileException openError;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary, &openError)) {
    DeleteContents();
    m_strDamage.clear();
    m_strNote.clear();
    m_bUnknownForm = false;
    return openError.m_cause == CFileException::notRegularFile || openError.m_lOsError == EISDIR ? kNotAFile
                                                                                                 : kOpenFailed;
  }
  return ReadFrom(file);
}

int CStoredDoc::ReadFrom(CFile& file) {
  DeleteContents();
  m_strDamage.clear();
  m_strReadError.clear();
  m_strNote.clear();
  m_bUnknownForm = false;
  int status;
  std::string damage;
  try {
    CArchive ar(&file, CArchive::load, 4096);
    status = ReadAs(ar, file.GetFilePath());
    damage = ar.GetDamage();
    ar.Close();
    file.Close();
  } catch (const CFileException& error) {
    // The system could not read the bytes: nothing of them is taken, and
    // no reader's guess about their kind is told.
    file.Abort();
    DeleteContents();
    m_strDamage.clear();
    m_bUnknownForm = false;
    m_strReadError = travo::ReadErrorText(file.GetFilePath(), error);
    return kReadFailed;
  } catch (const CException&) {
    file.Abort();
    status = kBadFile;
  } catch (const std::exception&) {
    // Bytes no reader was ready for (a size that cannot be held): not
    // opened, and the program goes on.
    file.Abort();
    status = kBadFile;
  }
  if (status == kBadFile && !m_strDamage.empty()) damage = m_strDamage;
  m_strDamage = damage;
  // No partial document stays open.
  if (status != kOk) DeleteContents();
  return status;
}

bool CStoredDoc::FinishOpen(const std::string& path, int status) {
  if (status == kReadFailed) {
    Tell(m_strReadError + ". It was not opened.", travo::MB_ICONEXCLAMATION);
    return false;
  }
  if (status == kNotAFile || status == kOpenFailed) {
    // A pipe or device would have kept the program waiting for a peer;
    // say why nothing opens.
    if (status == kNotAFile)
      Tell(travo::StrFormat("%s is not a file (a folder, pipe, socket or device): not opened.", path.c_str()),
           travo::MB_ICONEXCLAMATION);
    else
      Tell("Failed to open document.", travo::MB_ICONEXCLAMATION);
    return false;
  }
  TellUnknownForm();
  TellApplication();
  if (status != kOk) {
    if (!m_strDamage.empty())
      Tell(travo::StrFormat("The file %s is damaged: %s. It was not opened.", path.c_str(), m_strDamage.c_str()),
           travo::MB_ICONEXCLAMATION);
    else if (status != kReported)
      Tell("Unexpected file format.", travo::MB_ICONEXCLAMATION);
    return false;
  }
  // What could be read is shown, and the user knows it is not all of it.
  if (!m_strDamage.empty())
    Tell(travo::StrFormat("The file %s is damaged: %s. It is shown as far as it could be read%s.", path.c_str(),
                          m_strDamage.c_str(), ShownText().c_str()),
         travo::MB_ICONEXCLAMATION);
  SetPathName(path, true);
  m_bModified = false;
  return true;
}

std::string CStoredDoc::ShownText() {
  CMeasurementSeries* series = GetSeries();
  if (!series || series->GetCount() == 0) return {};
  if (series->GetCount() > 1) return travo::StrFormat(": %d records", series->GetCount());
  return travo::StrFormat(": %d rows", series->GetAt(0)->GetRowCount());
}

void CStoredDoc::TellUnknownForm() {
  if (!m_bUnknownForm) return;
  m_bUnknownForm = false;
  Tell("Unknown File Format", travo::MB_ICONEXCLAMATION);
}

bool CStoredDoc::WriteTo(const std::string& path, int& status, std::string* error) {
  status = CMeasurementGeneric::SaveThroughArchive(
      path, [&](CArchive& ar) { return SerializeAs(ar, path); }, error);
  return status == kOk;
}

bool CStoredDoc::OnSaveDocument(const std::string& path) {
  int status = kOk;
  std::string error;
  if (WriteTo(path, status, &error)) {
    m_bModified = false;
    return true;
  }
  if (status != kReported) Tell(travo::FailedSaveText(path, error), travo::MB_ICONEXCLAMATION);
  return false;
}

bool CStoredDoc::WriteCopy(const std::string& path, std::string* error) {
  SaveScope saving;
  int status = kOk;
  return WriteTo(path, status, error);
}

bool CStoredDoc::DoSave(const std::string& path, bool replace) {
  SaveScope saving;
  // A document without a file is saved once the user has named one; asking
  // is the document windows' part.
  if (path.empty()) return false;
  if (!OnSaveDocument(path)) return false;
  if (replace) SetPathName(path, true);
  TellApplication();
  return true;
}

// --- Reading and writing -----------------------------------------------------------

void CStoredDoc::Serialize(CArchive& ar) {
  if (SerializeAs(ar, tvb::ArchivePath(ar)) != kOk) tvb::ThrowBadRecord(ar);
}

int CStoredDoc::SerializeAs(CArchive& ar, const std::string& path) {
  int status = kNotSupported;
  if (ar.IsLoading()) {
    status = ReadAs(ar, path);
    TellUnknownForm();
  } else {
    const std::string extension = LowerExtension(path);
    // Nothing is written under another ending: that would leave an empty
    // file. A result file is imported only: its importer refuses a storing
    // archive.
    switch (records::FormOf(extension)) {
      case records::FileForm::kStream:
      case records::FileForm::kText:
        status = Store(ar, records::FormOf(extension) == records::FileForm::kText);
        break;
      case records::FileForm::kResult: {
        const records::RecordKind& kind = *records::FindResultKind(extension);
        status = m_Series[kind.series].ImportResult(ar, kind.type);
        break;
      }
      case records::FileForm::kNone:
        break;
    }
  }
  TellApplication();
  return status;
}

int CStoredDoc::ReadAs(CArchive& ar, const std::string& path) {
  const std::string extension = LowerExtension(path);
  switch (records::FormOf(extension)) {
    case records::FileForm::kStream:
      return ReadBinary(ar);
    case records::FileForm::kText:
      return ReadAsciiForm(ar);
    case records::FileForm::kResult: {
      const records::RecordKind& kind = *records::FindResultKind(extension);
      const int status = m_Series[kind.series].ImportResult(ar, kind.type);
      if (status == kOk) m_nKind = kind.type;
      return status;
    }
    case records::FileForm::kNone:
      break;
  }
  // A file of any other ending opens with nothing read (kind 0).
  return kOk;
}

int CStoredDoc::ReadBinary(CArchive& ar) {
  m_nKind = 0;
  // The damage the kind that recognised the file found in it: a kind that
  // fails on a file of another kind notes none.
  std::string damage;
  // The kinds in table order, each into its series.
  for (const records::RecordKind& kind : records::Kinds()) {
    ar.ClearDamage();
    try {
      // Every attempt reads the file from its start.
      tvb::SeekTo(ar, 0);
      if (m_Series[kind.series].SerializeStream(ar, kind.type) == kOk) {
        m_nKind = kind.type;
        damage = ar.GetDamage();
        break;
      }
    } catch (const CArchiveException&) {
      // Not a series of this kind: the next one is tried.
    }
    if (damage.empty()) damage = ar.GetDamage();
  }
  ar.ClearDamage();
  if (!damage.empty()) ar.NoteDamage(damage);
  if (m_nKind == 0) {
    m_strDamage = damage;
    return kBadFile;
  }
  // What failed attempts left in the other series is no part of the file.
  for (CMeasurementSeries& series : m_Series)
    if (&series != GetSeries()) series.RemoveAll(false);
  // A record without rows holds nothing that was measured: shown, its
  // results would read as zeros, and a series opens at such a record as at
  // any other. Only the records with rows are shown. In an intact file such
  // records are part of what was saved: they are held aside, told in the
  // open's note, and written back in their places by a save. Where a
  // damaged file held no rows of a record (zeros or other bytes in their
  // place), they are no measurement and are left out, told with the damage.
  // A whole file of nothing but such records opens as it was saved; a
  // damaged one with none left is no measurement.
  CMeasurementSeries* series = GetSeries();
  const int count = series->GetCount();
  if (count == 0 && !damage.empty()) {
    m_nKind = 0;
    m_strDamage = damage + ", so nothing of a measurement remains";
    return kBadFile;
  }
  int empty = 0, firstEmpty = -1;
  for (int i = 0; i < count; ++i) {
    if (series->GetAt(i)->GetRowCount() != 0) continue;
    if (firstEmpty < 0) firstEmpty = i;
    ++empty;
  }
  if (empty == 0 || (damage.empty() && empty == count)) return kOk;
  const std::string told =
      empty == 1 ? travo::StrFormat("record %d of its %d records holds no rows and is not shown", firstEmpty + 1, count)
                 : travo::StrFormat("%d of its %d records hold no rows (the first is record %d) and are not shown",
                                    empty, count, firstEmpty + 1);
  if (damage.empty()) {
    for (int i = count - 1; i >= 0; --i)
      if (series->GetAt(i)->GetRowCount() == 0) m_HeldAside.push_back({i, series->TakeAt(i)});
    // Put back first to last, each into the place it had.
    std::reverse(m_HeldAside.begin(), m_HeldAside.end());
    m_pHeldSeries = series;
    m_strNote = told + (empty == 1 ? "; a save keeps it" : "; a save keeps them");
    return kOk;
  }
  for (int i = count - 1; i >= 0; --i)
    if (series->GetAt(i)->GetRowCount() == 0) series->RemoveAt(i);
  if (series->GetCount() == 0) {
    m_nKind = 0;
    m_strDamage = damage + ", so nothing of a measurement remains";
    return kBadFile;
  }
  return kOk;
}

int CStoredDoc::ReadAsciiForm(CArchive& ar) {
  // The kinds with a text form in table order, each from the beginning of
  // the file.
  for (const records::RecordKind& kind : records::Kinds()) {
    if (!kind.readsText) continue;
    tvb::SeekTo(ar, 0);
    CMeasurementSeries& series = m_Series[kind.series];
    if (series.SerializeItems(ar, kind.type) == kOk && series.GetAt(0)) {
      // The text may say which type of its class it is (a PMD table with
      // all the matrix columns).
      const records::RecordKind* read = records::FindKind(series.GetAt(0)->GetMeasurementType());
      m_nKind = read && read->series == kind.series ? read->type : kind.type;
      return kOk;
    }
    series.RemoveAll(false);
    // A text of this kind's form that is damaged beyond reading is told as
    // such, never read again as a text of another form.
    if (!ar.GetDamage().empty()) {
      m_strDamage = ar.GetDamage();
      return kBadFile;
    }
  }
  m_bUnknownForm = true;
  return kReported;
}

int CStoredDoc::Store(CArchive& ar, bool ascii) {
  CMeasurementSeries* series = GetSeries();
  // A document without records has nothing to write.
  if (!series) return kNotSupported;
  // The records held aside go back into their places for the write and
  // out again after it, however it ends.
  const bool held = series == m_pHeldSeries && !m_HeldAside.empty();
  struct HeldBack {
    CMeasurementSeries& series;
    std::vector<HeldRecord>& records;
    bool active;
    std::vector<int> places;
    HeldBack(CMeasurementSeries& s, std::vector<HeldRecord>& r, bool a) : series(s), records(r), active(a) {
      if (!active) return;
      for (HeldRecord& record : records) {
        const int place = std::min(record.index, series.GetCount());
        places.push_back(place);
        series.PutBack(place, std::move(record.record));
      }
    }
    ~HeldBack() {
      if (!active) return;
      for (size_t i = records.size(); i-- > 0;) records[i].record = series.TakeAt(places[i]);
    }
    HeldBack(const HeldBack&) = delete;
    HeldBack& operator=(const HeldBack&) = delete;
  } back(*series, m_HeldAside, held);
  return ascii ? series->SerializeItems(ar, 0) : series->SerializeStream(ar, m_nKind);
}

// --- Records -------------------------------------------------------------------

int CStoredDoc::Add(const CMeasurementGeneric& measurement) {
  const records::RecordKind* kind = records::KindOfRecord(measurement);
  if (!kind) return CMeasurementSeries::kNotStorable;
  CMeasurementSeries& series = m_Series[kind->series];
  const int status = series.Add(measurement);
  if (status != kOk) return status;
  series.SetCurrentIndex(series.GetCount() - 1);
  m_bModified = true;
  m_nKind = kind->type;
  return kOk;
}

CMeasurementSeries* CStoredDoc::GetSeries() {
  const records::RecordKind* kind = records::FindKind(m_nKind);
  return kind ? &m_Series[kind->series] : nullptr;
}

CMeasurementGeneric* CStoredDoc::GetCurrentMeasurement() {
  CMeasurementSeries* series = GetSeries();
  return series ? series->GetAt(-1) : nullptr;
}

// --- Commands ------------------------------------------------------------------

CObject* CStoredDoc::FindOwningDevice() {
  travo::IAppDocuments& app = travo::AppDocuments();
  if (CObject* device = app.FindGalleryDevice(this)) return device;
  app.RebuildGallery();
  return app.FindGalleryDevice(this);
}

int CStoredDoc::ExportCurrent() {
  CMeasurementSeries* series = GetSeries();
  return series ? series->ExportDialog(FindOwningDevice()) : kNotSupported;
}

void CStoredDoc::ExportSeries() {
  if (CMeasurementSeries* series = GetSeries()) series->ExportSeries(0, std::string());
}

bool CStoredDoc::HasWavelengthSweep() {
  CMeasurementGeneric* measurement = GetCurrentMeasurement();
  const records::RecordKind* kind = KindRow();
  return kind && kind->content == records::Content::kStokes && measurement &&
         measurement->HasXAxis(CMeasurementGeneric::axisWavelength);
}

int CStoredDoc::CalibratePdl(travo::INumericEngine& engine, double resolution, const std::string& calibration,
                             std::string& output, bool& haveOutput) {
  haveOutput = false;
  if (!HasWavelengthSweep()) return -1;
  CMeasurementGeneric* measurement = GetCurrentMeasurement();
  const int rows = measurement->GetRowCount();
  // The first four floats of every row, read through the record's row size
  // (rows taken over from another kind need not be four floats wide).
  std::vector<float> sop(static_cast<size_t>(rows) * 4, 0.0f);
  const size_t rowSize = measurement->GetRowSize() > 0 ? static_cast<size_t>(measurement->GetRowSize()) : 0;
  const uint8_t* data = measurement->GetData();
  for (int r = 0; r < rows && data; ++r)
    for (size_t k = 0; k < 4 && (k + 1) * sizeof(float) <= rowSize; ++k)
      std::memcpy(&sop[static_cast<size_t>(r) * 4 + k], data + static_cast<size_t>(r) * rowSize + k * sizeof(float),
                  sizeof(float));
  std::vector<double> wavelength(static_cast<size_t>(rows));
  {
    AxisScope axis(*measurement, CMeasurementGeneric::axisWavelength);
    for (int r = 0; r < rows; ++r) wavelength[static_cast<size_t>(r)] = measurement->GetXValue(r, -1);
  }
  engine.PutString("CalFile", calibration);
  engine.PutMatrix("Resolution", &resolution, 1, 1);
  engine.PutMatrixFloat("SOP", sop.data(), rows, 4);
  engine.PutMatrix("Wavelength", wavelength.data(), 1, rows);
  const bool ran = engine.EvalString(
                       "[PDLMatrixCalWavelengthScale,PDLMatrixCalPDLdB,PDLMatrixCalPDLPSP,CalFileOut]="
                       "DoCalibratePDL1(SOP,Wavelength,Resolution,CalFile);") == 1;
  haveOutput = engine.GetString("CalFileOut", output) == 1;
  return ran ? kOk : -1;
}

#include "MeasurementSeries.h"

#include <algorithm>
#include <cstring>

#include "File.h"
#include "Format.h"
#include "RecordKinds.h"
#include "StreamPrimitives.h"
#include "TvbFormat.h"
#include "services/AppLog.h"
#include "services/AppStatus.h"

namespace tvb = travo::tvb;
namespace records = travo::records;

namespace {

void Warn(const std::string& text, int line) { travo::AppLog().LogWarning(text, __FILE__, line); }

// A new empty record of the class that keeps `record`, or null when the
// record is of no storable kind. A record of a class derived from a
// storable one gets the storable class itself.
std::unique_ptr<CMeasurementGeneric> NewStorable(const CMeasurementGeneric& record) {
  const records::RecordKind* kind = records::KindOf(record);
  return kind ? kind->make() : nullptr;
}

// The share of a series' records done, for the status bar: told only when
// its whole percent moves, so that a series of a million records tells it a
// hundred times, never once per record.
class ShareShown {
 public:
  ShareShown(travo::IAppStatus& app, uint64_t count) : m_app(app), m_count(count) {}
  void Show(uint64_t done) {
    const int percent = m_count ? static_cast<int>(done * 100 / m_count) : 0;
    if (percent == m_shown) return;
    m_shown = percent;
    m_app.SetStatusProgress(static_cast<double>(done) / static_cast<double>(m_count) * 100.0);
  }

 private:
  travo::IAppStatus& m_app;
  uint64_t m_count;
  int m_shown = -1;
};

}  // namespace

CMeasurementSeries::~CMeasurementSeries() { RemoveAll(false); }

std::string& CMeasurementSeries::LastExportPath() {
  static std::string path;
  return path;
}

CMeasurementGeneric* CMeasurementSeries::GetAt(int index) const {
  if (m_Items.empty()) return nullptr;
  if (index < 0) index = m_nCurrent;
  if (index < 0 || index >= GetCount()) index = GetCount() - 1;
  return m_Items[static_cast<size_t>(index)].get();
}

void CMeasurementSeries::AddOwned(std::unique_ptr<CMeasurementGeneric> record) {
  // The list as read: these keys are no results, and a read record's
  // results stay deferred until they are asked for.
  CPropertyList& properties = record->m_Properties;
  for (const char* key : {"Title", "Comment", "Operator"}) {
    const std::string text = properties.GetStringEx(key);
    if (!text.empty()) m_Properties.SetString(key, text);
    properties.Remove(key);
  }
  m_Items.push_back(std::move(record));
}

int CMeasurementSeries::Add(const CMeasurementGeneric& record) {
  std::unique_ptr<CMeasurementGeneric> clone = NewStorable(record);
  if (!clone) return kNotStorable;
  clone->CopyFrom(record, 0);
  AddOwned(std::move(clone));
  return kOk;
}

void CMeasurementSeries::RemoveAt(int index) {
  if (index < 0 || index >= GetCount()) return;
  m_Items.erase(m_Items.begin() + index);
}

std::unique_ptr<CMeasurementGeneric> CMeasurementSeries::TakeAt(int index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  std::unique_ptr<CMeasurementGeneric> record = std::move(m_Items[static_cast<size_t>(index)]);
  m_Items.erase(m_Items.begin() + index);
  return record;
}

void CMeasurementSeries::PutBack(int index, std::unique_ptr<CMeasurementGeneric> record) {
  if (!record) return;
  const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), m_Items.size());
  m_Items.insert(m_Items.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
}

void CMeasurementSeries::RemoveAll(bool keepProperties) {
  // Last first: removing the first of a hundred thousand records moves all
  // the others each time.
  while (!m_Items.empty()) m_Items.pop_back();
  if (!keepProperties) m_Properties.RemoveAll();
}

int CMeasurementSeries::CopyFrom(const CMeasurementSeries& other) {
  if (&other == this) return kOk;
  RemoveAll(false);
  for (const auto& item : other.m_Items) Add(*item);
  m_Properties.CopyFrom(other.m_Properties);
  return kOk;
}

void CMeasurementSeries::EvaluateAllResults() {
  for (const auto& item : m_Items) item->EvaluateAllResults();
}

// --- Text forms and imports ----------------------------------------------------

int CMeasurementSeries::SerializeItems(CArchive& ar, int kind) {
  if (ar.IsStoring()) {
    if (m_Items.empty()) return kNotSupported;
    int status = kOk;
    for (size_t i = 0; i < m_Items.size() && status == kOk; ++i) status = m_Items[i]->StoreText(ar);
    return status;
  }
  RemoveAll(false);
  Add(*records::TextKind(kind).make());
  return m_Items.front()->LoadText(ar);
}

int CMeasurementSeries::ImportResult(CArchive& ar, int kind) {
  if (ar.IsStoring()) return m_Items.empty() ? kNotSupported : kUnsupportedOperation;
  const records::RecordKind* imported = records::FindKind(kind);
  if (!imported || !imported->importResult) return kNotSupported;
  RemoveAll(false);
  Add(*imported->make());
  return imported->importResult(*m_Items.front(), ar);
}

int CMeasurementSeries::LoadPmdResult(CArchive& ar) { return ImportResult(ar, records::kTypePmdResult); }

int CMeasurementSeries::LoadTextResult(CArchive& ar) { return ImportResult(ar, records::kTypeCdResult); }

// --- The series stream ---------------------------------------------------------

void CMeasurementSeries::ReadSeriesProperties(CArchive& ar) {
  // Framed by its own length, so that a list that does not fit it leaves
  // the reader in step; the damage is noted on the archive.
  tvb::ReadPropertyBlock(ar, m_Properties);
}

namespace {

// The words a record starts with: the document header with its id, or a
// table record's header of its own. Which of them the series' kind takes is
// its class's to say (a record of another class fails the kind); anything
// else is no record at all.
bool IsRecordTag(uint32_t word) { return word == tvb::kTagDocument || word == tvb::kTagTable; }

// The 8-byte header of what starts here, read without moving on: its tag
// and the word behind it (a document's type); false when fewer than 8 bytes
// are left.
bool PeekHeader(CArchive& ar, uint32_t& tag, uint32_t& next) {
  if (ar.GetRemaining() < 8) return false;
  const uint64_t position = ar.GetPosition();
  ReadUInt32BE(ar, tag);
  ReadUInt32BE(ar, next);
  tvb::SeekTo(ar, position);
  return true;
}

// True when the header of a record of `kind`'s own form starts here: a
// table's for the table kinds, a document's for the others.
bool RecordOfKindFollows(CArchive& ar, const travo::records::RecordKind& kind) {
  uint32_t tag = 0, next = 0;
  return PeekHeader(ar, tag, next) && IsRecordTag(tag) && (tag == tvb::kTagTable) == (kind.documentIds[0] == 0);
}

// True when the data of the archive's file end before a whole record
// header at `at` (the archive's position): nothing but the first bytes of a
// record's tag and of what follows it (a document's type, whose high bytes
// are 0; a table's length, any bytes), then zeros or the end of the file.
bool HeaderCutAt(CArchive& ar, uint64_t at) {
  const uint64_t end = tvb::DataEnd(ar);
  if (end <= at) return true;
  if (end - at >= 8) return false;
  const unsigned have = static_cast<unsigned>(end - at);
  uint8_t bytes[8] = {};
  ar.ReadExact(bytes, have);
  tvb::SeekTo(ar, at);
  static constexpr uint8_t kDocument[7] = {0x19, 0x73, 0x08, 0x06, 0, 0, 0};
  static constexpr uint8_t kTable[4] = {0x19, 0x73, 0x00, 0x25};
  return std::equal(bytes, bytes + have, kDocument) || std::equal(bytes, bytes + std::min(have, 4u), kTable);
}

}  // namespace

int CMeasurementSeries::SerializeStream(CArchive& ar, int kind) {
  // The share of the records done, shown while they are read or written,
  // belongs to this call: over, however it ends, none stays standing.
  struct ProgressShown {
    travo::IAppStatus& app;
    ~ProgressShown() { app.SetStatusProgress(0.0); }
  } shown{travo::AppStatus()};
  return ar.IsStoring() ? StoreStream(ar, kind) : LoadStream(ar, kind);
}

int CMeasurementSeries::StoreStream(CArchive& ar, int kind) {
  if (m_Items.empty()) return kNotSupported;
  const size_t n = m_Items.size();
  ShareShown progress(travo::AppStatus(), n);
  WriteUInt32BE(ar, tvb::kTagSeries);
  WriteUInt32BE(ar, 4);
  WriteUInt32BE(ar, static_cast<uint32_t>(n));
  WriteUInt32BE(ar, tvb::kTagProperties);
  m_Properties.SerializeStream(ar);
  int status = kOk;
  for (size_t i = 0; i < n && status == kOk; ++i) {
    progress.Show(i);
    status = m_Items[i]->StoreTvb(ar, kind);
  }
  return status;
}

void CMeasurementSeries::ReadStreamHeader(CArchive& ar, uint32_t& count, bool& series) {
  uint32_t word;
  try {
    ReadUInt32BE(ar, word);
    if (word == tvb::kTagSeries) {
      series = true;
      uint32_t length;
      ReadUInt32BE(ar, length);
      ReadUInt32BE(ar, count);
      // Zeros a crash left in place of the header's counts hold no series.
      if (ar.GetPosition() > tvb::DataEnd(ar))
        ar.NoteDamage(travo::StrFormat("from byte %llu on it holds only zeros, as a crash leaves",
                                       static_cast<unsigned long long>(tvb::DataEnd(ar))));
      // Every record takes at least its 8-byte header; a file cut short
      // ends its series where it ends.
      if (count > kMaxItems || (uint64_t{count} * 8 > ar.GetRemaining() && tvb::EndsWithEndTag(ar)))
        tvb::ThrowBadRecord(ar);
    } else {
      // A single record without the series header.
      tvb::SeekTo(ar, ar.GetPosition() - 4);
    }
    ReadUInt32BE(ar, word);
    if (word == tvb::kTagProperties)
      ReadSeriesProperties(ar);
    else
      tvb::SeekTo(ar, ar.GetPosition() - 4);
  } catch (const CArchiveException& e) {
    // A file that ends inside the series' header and properties holds no
    // record; it is told as cut, not taken for a file of another form. (An
    // empty file is what an empty series saves.)
    if (e.m_cause == CArchiveException::endOfFile && ar.GetPosition() + ar.GetRemaining() > 0)
      ar.NoteDamage("it ends inside the header of its series");
    throw;
  }
}

int CMeasurementSeries::LoadStream(CArchive& ar, int kind) {
  const uint64_t start = ar.GetPosition();
  RemoveAll(false);
  uint32_t count = 1;
  bool series = false;
  ReadStreamHeader(ar, count, series);

  int status = kNotSupported;
  if (const records::RecordKind* recordKind = records::FindKind(kind)) {
    status = kOk;
    ShareShown progress(travo::AppStatus(), count);
    uint32_t empty = 0;
    // The kind fixes the class of every record: a record of another class
    // fails the kind, which leaves the file to the next kind a reader tries.
    for (uint32_t i = 0; status == kOk; ++i) {
      tvb::CheckCancelled(ar);
      const uint64_t at = ar.GetPosition();
      // Records behind those the header counts (a count a hole zeroed or
      // cut down) are the file's too: shown, and the count told as wrong.
      // A series header and no record where one must start (a length in
      // its properties or a record's header a hole zeroed) is a damaged
      // series, not another form.
      if ((i > 0 || series) && i < count && !HeaderCutAt(ar, at)) {
        uint32_t tag = 0, type = 0;
        if (!PeekHeader(ar, tag, type) || !IsRecordTag(tag))
          ar.NoteDamage(travo::StrFormat("at byte %llu it holds bytes that are no part of a record",
                                         static_cast<unsigned long long>(at)));
        else if (tag == tvb::kTagDocument && !records::FindDocumentKind(type))
          ar.NoteDamage(travo::StrFormat("at byte %llu its record is of type %u, which no record is",
                                         static_cast<unsigned long long>(at), type));
      }
      if (i >= count) {
        if (!series || i >= kMaxItems || !RecordOfKindFollows(ar, *recordKind)) break;
        if (i == count) ar.NoteDamage(travo::StrFormat("its series counts %u records, and more follow them", count));
      }
      // A series whose file was cut between its records (or whose last
      // records are zeros a crash left) keeps the records before; so does
      // one whose data end inside the 8-byte header of the next.
      if ((i > 0 || series) && HeaderCutAt(ar, at)) {
        std::string what = travo::StrFormat("it ends after %u of the %u records of its series", i, count);
        if (ar.GetRemaining() > 0)
          what += travo::StrFormat("; from byte %llu on it holds only zeros, as a crash leaves",
                                   static_cast<unsigned long long>(std::max(at, tvb::DataEnd(ar))));
        ar.NoteDamage(what);
        // The record shown last says that the file goes on no further.
        if (!m_Items.empty() && m_Items.back()->GetDamage().empty()) m_Items.back()->SetDamage(ar.GetDamage());
        break;
      }
      progress.Show(i);
      std::unique_ptr<CMeasurementGeneric> record = recordKind->make();
      const std::string before = ar.GetDamage();
      try {
        status = record->LoadTvb(ar, kind);
      } catch (const CArchiveException& e) {
        // A file cut inside the header of a record behind others of this
        // kind (a measurement that stopped as it began its next record)
        // ends there, as one cut between its records: what came before is
        // whole and shown.
        if (e.m_cause != CArchiveException::endOfFile) throw;
        // The first record cut so: nothing of a measurement to show, but
        // the file is told as cut.
        ar.NoteDamage(travo::StrFormat("it ends inside record %u of the %u records of its series", i + 1, count));
        if (i == 0) throw;
        if (!m_Items.empty() && m_Items.back()->GetDamage().empty()) m_Items.back()->SetDamage(ar.GetDamage());
        break;
      }
      if (status != kOk) break;
      if (ar.GetDamage() != before) record->SetDamage(ar.GetDamage());
      // A record without rows holds no measurement; a run of them is what a
      // crafted or broken file looks like, and holding each costs memory.
      if (record->GetRowCount() == 0 && ++empty > kMaxEmptyRecords) {
        const std::string what =
            travo::StrFormat("from byte %llu on its series holds more than %u records without rows",
                             static_cast<unsigned long long>(at), kMaxEmptyRecords);
        if (tvb::EndsWithEndTag(ar)) tvb::DamagedRecord(ar, what);
        ar.NoteDamage(what);
        if (!m_Items.empty() && m_Items.back()->GetDamage().empty()) m_Items.back()->SetDamage(ar.GetDamage());
        break;
      }
      AddOwned(std::move(record));
    }
    // Bytes behind the series that are no record (a header a hole zeroed
    // counts none) are damage, not nothing.
    if (status == kOk && ar.GetPosition() < tvb::DataEnd(ar))
      ar.NoteDamage(travo::StrFormat("from byte %llu on it holds bytes that are no part of its series",
                                     static_cast<unsigned long long>(ar.GetPosition())));
  }
  // Back to where the stream started, so that the caller can try another
  // kind on the same file.
  if (status != kOk) tvb::SeekTo(ar, start);
  return status;
}

int CMeasurementSeries::SaveFile(const std::string& path) {
  std::string error;
  const int status = CMeasurementGeneric::SaveThroughArchive(
      path,
      [this](CArchive& ar) {
        // An empty series is an empty file.
        return m_Items.empty() ? kOk : SerializeStream(ar, m_Items.front()->GetMeasurementType());
      },
      &error);
  if (status == kCannotOpen && !error.empty())
    Warn(travo::StrFormat("Could not save %s: %s", path.c_str(), error.c_str()), __LINE__);
  return status;
}

int CMeasurementSeries::LoadFile(const std::string& path, int kind) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return kCannotOpen;
  int status = kOk;
  try {
    CArchive ar(&file, CArchive::load, 4096);
    status = SerializeStream(ar, kind);
    ar.Close();
    file.Close();
  } catch (const CFileException&) {
    // The system could not read the bytes: no answer about their kind.
    file.Abort();
    return kCannotOpen;
  } catch (const CException&) {
    // A file cut inside a word, a record without its header: not a series
    // of the kind.
    file.Abort();
    status = kBadFile;
  }
  return status == kOk ? kOk : kBadFile;
}

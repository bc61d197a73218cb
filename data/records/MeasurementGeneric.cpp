/*
 * Gives measurement records their shared base: a growable buffer of raw rows, x axis scales,
 * properties, sub-records, and loading and saving. LoadTvb and StoreTvb both lead to WriteBinary,
 * which a kind supplies for the two directions; ReadTagLoop, ReadBlock and ReadTag take tagged
 * blocks apart, and LoadSubData does the same for nested records. Results may be deferred:
 * ResolveResults evaluates them under one lock, and the methods that change the row count, apart
 * from Reset, call it first, so results come from the rows as they were. Title, markers, damage
 * and sub-records live in a block allocated on first use.
 */
#include "MeasurementGeneric.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "AtomicFile.h"
#include "File.h"
#include "Format.h"
#include "PromptHost.h"
#include "ReadError.h"
#include "RecordKinds.h"
#include "StreamPrimitives.h"
#include "TvbFormat.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/LostWrites.h"

namespace tvb = travo::tvb;

namespace {

// A value of an exported matrix: "%.7lg" where that reads back as the same
// value, else as few more digits as do. The tables hold float32 values, so
// a value that is a float needs at most 9 digits; the wavelengths of a fine
// sweep lie closer together than 7 digits tell apart, and rows that differ
// must not read alike.
std::string MatrixNumber(double value) {
  // NaN equals nothing, itself included, so the search below could not accept any text for it.
  if (!std::isfinite(value)) return travo::StrFormat("%.7lg", value);
  const bool isFloat = static_cast<double>(static_cast<float>(value)) == value;
  // The shortest text that reads back wins. The double 1550.0001 prints as 1550 with 7 digits,
  // which reads back as another value, so it gets 8 digits. The float nearest 0.1 is accepted as
  // 0.1, because a float is compared after reading back as a float.
  for (int digits = 7; digits < 17; ++digits) {
    const std::string text = travo::StrFormat("%.*lg", digits, value);
    if (isFloat ? std::strtof(text.c_str(), nullptr) == static_cast<float>(value)
                : std::strtod(text.c_str(), nullptr) == value)
      return text;
  }
  // 17 significant digits identify an IEEE double, so this last form needs no test.
  return travo::StrFormat("%.17lg", value);
}

constexpr double kSpeedOfLight = 299792458.0;

void Warn(const std::string& text, int line) { travo::AppLog().LogWarning(text, __FILE__, line); }

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash stays with the folder, so the two parts joined give the path again: data/a.asc splits
// into data/ and a.asc. A path without a slash has an empty folder.
std::string FolderPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Text saves go through a temporary file, so a failed save never destroys
// the last good file.
int SaveText(const std::string& path, const std::string& text, std::string* error = nullptr) {
  return travo::WriteFileAtomically(path, text, error) ? CMeasurementGeneric::kOk : CMeasurementGeneric::kCannotOpen;
}

// Stands in for a kind without results, so m_pResultNames points to a table from construction on
// and is used without a null test.
const CMeasurementGeneric::ResultNames kNoResults;

// One list shared by the records that keep the default. The static pointer holds a reference of
// its own, so a record's use count is at least 2 here and GetDataSetNameList copies the list
// before it is changed.
const std::shared_ptr<std::vector<std::string>>& DefaultDataSetNames() {
  static const auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Default"});
  return names;
}

// Returned by reference for the title or damage of a record without extras, so it must outlive the
// call.
const std::string kNoText;

// Deferred results of any record are evaluated under this lock: two threads
// that ask one record at once get one evaluation. Recursive: a kind's
// evaluation may read another record that defers its own.
std::recursive_mutex& ResolveLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

IMPLEMENT_DYNCREATE(CMeasurementGeneric, CObject)

CMeasurementGeneric::CMeasurementGeneric() : m_DataSetNames(DefaultDataSetNames()), m_pResultNames(&kNoResults) {}

CMeasurementGeneric::~CMeasurementGeneric() { FreeBuffer(); }

// Releases with free because Reserve allocates with realloc. The row count is not touched: callers
// that go on using the record set it to 0 themselves.
void CMeasurementGeneric::FreeBuffer() {
  std::free(m_pData);
  m_pData = nullptr;
  m_nCapacity = 0;
}

// The caller owns the result. An object of the right name that is no measurement record is deleted
// here, as nobody else holds it.
std::unique_ptr<CMeasurementGeneric> CMeasurementGeneric::CreateByName(const char* className) {
  CObject* object = CRuntimeClass::CreateObject(className);
  auto* record = DynamicDowncast<CMeasurementGeneric>(object);
  if (!record) {
    delete object;
    return nullptr;
  }
  return std::unique_ptr<CMeasurementGeneric>(record);
}

// A class name that is not registered gives false, the same as a class the record does not derive
// from.
bool CMeasurementGeneric::IsKindOfName(const char* className) const {
  const CRuntimeClass* cls = CRuntimeClass::FromName(className);
  return cls && IsKindOf(cls);
}

void CMeasurementGeneric::Serialize(CArchive& ar) { WriteBinary(ar, GetMeasurementType()); }

// --- Row buffer --------------------------------------------------------------

int CMeasurementGeneric::Reserve(int extra) {
  // Summed in 64 bits, so a large extra cannot overflow. A negative extra counts as 0.
  int64_t needed = int64_t{m_nRowCount} + std::max(extra, 0);
  if (needed <= m_nCapacity) return kOk;
  int64_t step = std::max(m_nGrowthStep, 1);
  // Rounded up to a multiple of the growth step, so that adding rows one by one does not
  // reallocate each time: 1001 rows with a step of 500 give (1001 + 499) / 500 * 500 = 1500.
  int64_t capacity = (needed + step - 1) / step * step;
  // The row size is tested here because the next check divides by it. The capacity must also fit
  // the int it is stored in.
  if (m_nRowSize <= 0 || capacity > std::numeric_limits<int32_t>::max()) return kBufferFailed;
  // capacity x row size by division, so that the test itself cannot overflow.
  if (capacity > kMaxBufferBytes / m_nRowSize) return kBufferFailed;
  // A failed reallocation leaves the old block (and its rows) in place.
  void* grown = std::realloc(m_pData, static_cast<size_t>(capacity) * static_cast<size_t>(m_nRowSize));
  if (!grown) return kBufferFailed;
  // realloc may have moved the block, so pointers into the old rows are no longer valid. The added
  // rows are not zeroed.
  m_pData = static_cast<uint8_t*>(grown);
  m_nCapacity = static_cast<int>(capacity);
  return kOk;
}

int CMeasurementGeneric::SetRowCount(int n) {
  if (n < 0) return kBufferFailed;
  // Deferred results belong to the rows as they are now, so they are evaluated before the count
  // changes.
  ResolveResults();
  if (n > m_nRowCount) {
    int status = Reserve(n - m_nRowCount);
    if (status != kOk) return status;
  }
  if (n > m_nCapacity) return kBufferFailed;  // the rows there are stay
  m_nRowCount = n;
  return (n != 0 && !m_pData) ? kBufferFailed : kOk;
}

int CMeasurementGeneric::InsertRowsAtFront(int n) {
  if (n <= 0) return kOk;
  ResolveResults();
  int old = m_nRowCount;
  // Tested in 64 bits, because the int sum passed to SetRowCount would otherwise overflow.
  if (int64_t{old} + n > std::numeric_limits<int32_t>::max()) return kBufferFailed;
  int status = SetRowCount(old + n);
  if (status != kOk) return status;
  size_t rowSize = static_cast<size_t>(m_nRowSize);
  // Done after SetRowCount, which may move the block. The ranges overlap, hence memmove: inserting
  // 3 rows before 10 moves rows 0 to 9 to 3 to 12, and rows 0 to 2 are then zeroed.
  std::memmove(m_pData + static_cast<size_t>(n) * rowSize, m_pData, static_cast<size_t>(old) * rowSize);
  std::memset(m_pData, 0, static_cast<size_t>(n) * rowSize);
  return kOk;
}

int CMeasurementGeneric::RemoveFirstRows(int n) {
  if (n <= 0) return kOk;
  ResolveResults();
  // Removing as many rows as there are, or more, empties the record. The buffer and its capacity
  // stay for later rows.
  if (n >= m_nRowCount) {
    m_nRowCount = 0;
    return kOk;
  }
  size_t rowSize = static_cast<size_t>(m_nRowSize);
  // The remaining rows move to the front: taking 3 of 10 copies rows 3 to 9 onto 0 to 6. Source
  // and target can overlap.
  std::memmove(m_pData, m_pData + static_cast<size_t>(n) * rowSize, static_cast<size_t>(m_nRowCount - n) * rowSize);
  m_nRowCount -= n;
  return kOk;
}

int CMeasurementGeneric::RemoveLastRows(int n) {
  if (n <= 0) return kOk;
  ResolveResults();
  // Just the count changes. The bytes of the removed rows stay in the buffer, and growing the
  // count again would uncover them with their old contents.
  m_nRowCount = n >= m_nRowCount ? 0 : m_nRowCount - n;
  return kOk;
}

int CMeasurementGeneric::Reset(int freeBuffer) {
  m_nRowCount = 0;
  m_dTimeOffset = m_dTimeStep = m_dWavelengthStart = m_dWavelengthStep = 0.0;
  // The deferral is dropped and not resolved, since the rows and properties it was for are
  // discarded. Title, markers, damage and sub-records are not touched by a reset.
  m_bResultsPending.store(false, std::memory_order_release);
  m_Properties.RemoveAll();
  if (freeBuffer) FreeBuffer();
  return kOk;
}

void CMeasurementGeneric::ClearBuffer(int row) {
  // Bounded by the capacity and not by the row count, so a reserved row can be zeroed before it is
  // counted.
  if (row < 0 || row >= m_nCapacity || !m_pData) return;
  std::memset(m_pData + static_cast<size_t>(row) * static_cast<size_t>(m_nRowSize), 0, static_cast<size_t>(m_nRowSize));
}

// --- Copies ------------------------------------------------------------------

int CMeasurementGeneric::CopyData(const CMeasurementGeneric& other) {
  if (&other == this) return kOk;
  // Evaluates this record's own deferred results while its old rows are still there.
  ResolveResults();
  // The capacity counts rows of the old size: 100 rows of 8 bytes would pass for 100 rows of 16.
  // The buffer is therefore given up before the row size changes.
  if (other.m_nRowSize != m_nRowSize) {
    FreeBuffer();
    m_nRowCount = 0;
    m_nRowSize = other.m_nRowSize;
  }
  // On failure the scales, type and title below are not copied.
  int status = SetRowCount(other.m_nRowCount);
  if (status != kOk) return status;
  if (m_nRowCount > 0)
    std::memcpy(m_pData, other.m_pData, static_cast<size_t>(m_nRowCount) * static_cast<size_t>(m_nRowSize));
  m_dTimeOffset = other.m_dTimeOffset;
  m_dTimeStep = other.m_dTimeStep;
  m_dWavelengthStart = other.m_dWavelengthStart;
  m_dWavelengthStep = other.m_dWavelengthStep;
  m_nMeasurementType = other.m_nMeasurementType;
  SetTitle(other.GetTitle());
  return kOk;
}

int CMeasurementGeneric::CopyFrom(const CMeasurementGeneric& other, int flags) {
  if (&other == this) return kOk;
  int status = CopyData(other);
  if (status != kOk) return status;
  // Without either flag the properties are replaced. With the merge flag they are merged, also
  // when the keep flag is set as well; with the keep flag alone they stay as they are.
  if (!(flags & (copyKeepProperties | copyMergeProperties)))
    GetProperties().CopyFrom(other.GetProperties());
  else if (flags & copyMergeProperties)
    GetProperties().Merge(other.GetProperties());
  // Asking for the writable markers would create the extras, so that is avoided when both sides
  // have nothing. An existing list is overwritten even by an empty one.
  if (m_pExtras || other.GetMarkers().GetCount() > 0) GetMarkers() = other.GetMarkers();
  if (!(flags & copyNoSubData)) {
    // Copies first: `other` may itself be one of the sub-records replaced.
    std::vector<std::unique_ptr<CMeasurementGeneric>> copies;
    for (const auto& sub : other.SubData()) {
      // Created from the runtime class, so the copy is of the same kind as its source. A class
      // that cannot be created by name is left out.
      auto copy = CreateByName(sub->GetRuntimeClass()->m_lpszClassName);
      if (!copy) continue;
      copy->CopyFrom(*sub, 0);
      copies.push_back(std::move(copy));
    }
    // Taken before the sub-records are replaced, because that assignment may destroy other. Past
    // it, other must not be read any more.
    std::shared_ptr<std::vector<std::string>> names = other.m_DataSetNames;
    if (m_pExtras || !copies.empty()) SubData() = std::move(copies);
    m_DataSetNames = std::move(names);
  }
  return kOk;
}

// --- X axis ------------------------------------------------------------------

bool CMeasurementGeneric::HasXAxis(int kind) {
  // Frequency is computed from the wavelength scale, so the two share one condition. A step of 0
  // means that the scale is not set.
  switch (kind) {
    case axisPoints:
      return true;
    case axisWavelength:
    case axisFrequency:
      return m_dWavelengthStep != 0.0;
    case axisTime:
      return m_dTimeStep != 0.0;
    default:
      return false;
  }
}

int CMeasurementGeneric::SelectValidXAxis() {
  int kind = m_nXAxisKind;
  // Tries the present kind first and then the following ones in a circle. Points need no scale and
  // are accepted by HasXAxis, so they are the last resort.
  for (int tries = 0; tries < 4 && !HasXAxis(kind); ++tries) kind = (kind + 1) % 4;
  if (!HasXAxis(kind)) kind = axisPoints;
  if (kind != m_nXAxisKind) {
    m_nXAxisKind = kind;
    // The const list is asked for because the writable one would create the extras of a record
    // that has none.
    for (const auto& sub : std::as_const(*this).SubData()) sub->SetXAxisKind(kind);
  }
  return kind;
}

int CMeasurementGeneric::SetXAxisKind(int kind) {
  if (kind < axisPoints || kind > axisFrequency) kind = axisPoints;
  m_nXAxisKind = kind;
  SelectValidXAxis();
  // SelectValidXAxis passes the kind on just when it had to change it, so it is passed on here for
  // the case where the wanted kind was valid. A sub-record without a matching scale picks another
  // kind for itself.
  for (const auto& sub : std::as_const(*this).SubData()) sub->SetXAxisKind(m_nXAxisKind);
  return m_nXAxisKind;
}

double CMeasurementGeneric::GetXValue(int row, int kind) {
  // A negative kind means the axis now selected.
  if (kind < 0) kind = m_nXAxisKind;
  switch (kind) {
    case axisPoints:
      return row;
    case axisWavelength:
      return row * m_dWavelengthStep + m_dWavelengthStart;
    case axisTime:
      return row * m_dTimeStep + m_dTimeOffset;
    case axisFrequency:
      // The scale is in nm and the result in Hz: 1550 nm gives 299792458 / 1.55e-6, about
      // 1.934e14.
      return kSpeedOfLight / ((row * m_dWavelengthStep + m_dWavelengthStart) * 1e-9);
    default:
      return 0.0;
  }
}

std::string CMeasurementGeneric::GetXAxisLabel() {
  switch (m_nXAxisKind) {
    case axisPoints:
      return "Datapoints [%cpts]";
    case axisWavelength:
      return "Wavelength [%cm]";
    case axisTime:
      return "Time [%cs]";
    case axisFrequency:
      return "Freq [%cHz]";
    default:
      return {};
  }
}

// Searches the wavelength axis whatever axis is selected, and gives -1 for a record without rows.
// The strict comparison keeps the first of equally near rows. With start 1500 and step 0.5, x =
// 1500.6 gives row 1, which is 0.1 away, while row 2 is 0.4 away.
int CMeasurementGeneric::FindNearestIndex(double x) {
  int best = -1;
  double bestDistance = 0.0;
  for (int row = 0; row < GetRowCount(); ++row) {
    double distance = std::fabs(GetXValue(row, axisWavelength) - x);
    if (best < 0 || distance < bestDistance) {
      best = row;
      bestDistance = distance;
    }
  }
  return best;
}

std::string CMeasurementGeneric::GetIconFile() const {
  switch (m_nMeasurementType) {
    case 1:
      return "Poincare.ico";
    case 4:
    case 5:
      return "Zazarav.ico";
    default:
      return {};
  }
}

// --- Results -----------------------------------------------------------------

void CMeasurementGeneric::GetResultNames(std::vector<std::string>& keys, std::vector<std::string>& titles) const {
  keys = m_pResultNames->keys;
  titles = m_pResultNames->titles;
}

// Tells whether the kind declares the key, not whether a value for it could be evaluated.
bool CMeasurementGeneric::HasResult(const std::string& key) const {
  const std::vector<std::string>& keys = m_pResultNames->keys;
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

int CMeasurementGeneric::EvaluateResult(const std::string&, std::string&) {
  ResolveResults();
  return kNoResult;
}

void CMeasurementGeneric::SetResultNames(const ResultNames& names) {
  // Deferred results belong to the old table, so they are evaluated before the switch. Just the
  // address is kept: the new table must outlive its use by this record.
  if (&names != m_pResultNames) ResolveResults();
  m_pResultNames = &names;
}

void CMeasurementGeneric::DeferResults() {
  // A kind without keys has nothing to evaluate and stays out of the lock. The release store pairs
  // with the acquire load in ResolveResults, so a thread that sees the flag also sees the data
  // written before it.
  if (!m_pResultNames->keys.empty()) m_bResultsPending.store(true, std::memory_order_release);
}

// Cheap when nothing is deferred: one atomic load and no lock. Otherwise the flag is tested again
// under the lock, because another thread may have finished the evaluation while this one waited.
void CMeasurementGeneric::ResolveResults() const {
  if (!m_bResultsPending.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(ResolveLock());
  // The evaluation running on this thread reads the properties itself.
  if (!m_bResultsPending.load(std::memory_order_relaxed) || m_bResolving) return;
  // Only a record that was read defers, and a read needs a record that is
  // not const: evaluating into it is no write to a const object.
  const_cast<CMeasurementGeneric*>(this)->ResolveLocked();
}

// The caller holds the resolve lock and has seen that results are pending. m_bResolving lets the
// evaluation call methods that themselves call ResolveResults without starting over, as the lock
// is recursive and would not stop the same thread.
int CMeasurementGeneric::ResolveLocked() {
  // Deferred until the list is whole: another thread that asks meanwhile
  // waits for the lock instead of reading a list half evaluated.
  m_bResolving = true;
  const int status = EvaluateKeys();
  m_bResolving = false;
  m_bResultsPending.store(false, std::memory_order_release);
  return status;
}

// Deferred results are evaluated once here and their status is returned. If nothing is deferred,
// the keys are evaluated again, so the call also serves as a refresh.
int CMeasurementGeneric::EvaluateAllResults() {
  if (m_bResultsPending.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> lock(ResolveLock());
    if (m_bResultsPending.load(std::memory_order_relaxed) && !m_bResolving) return ResolveLocked();
  }
  return EvaluateKeys();
}

int CMeasurementGeneric::EvaluateKeys() {
  int first = kOk;
  // The table is the kind's, never changed while it is in use.
  const std::vector<std::string>& keys = m_pResultNames->keys;
  for (const std::string& key : keys) {
    std::string text;
    int status = EvaluateResult(key, text);
    // A failing key does not stop the rest. The first failure is what the caller gets.
    if (status != kOk && first == kOk) first = status;
  }
  return first;
}

void CMeasurementGeneric::GetSummaryRows(const std::vector<int>& indexes, std::vector<std::string>& keys,
                                         std::vector<std::string>& titles) const {
  keys.clear();
  titles.clear();
  const std::vector<std::string>& resultKeys = m_pResultNames->keys;
  const std::vector<std::string>& resultTitles = m_pResultNames->titles;
  for (int index : indexes) {
    // An index outside the table is dropped, so the two lists match each other but not necessarily
    // the positions in indexes: 0, 9, 2 on a table of three keys gives two rows. A missing title
    // becomes an empty one.
    if (index < 0 || static_cast<size_t>(index) >= resultKeys.size()) continue;
    keys.push_back(resultKeys[static_cast<size_t>(index)]);
    titles.push_back(index < static_cast<int>(resultTitles.size()) ? resultTitles[static_cast<size_t>(index)]
                                                                   : std::string());
  }
}

// --- Names and damage ----------------------------------------------------------

CMeasurementGeneric::Extras& CMeasurementGeneric::OwnExtras() {
  // Created on the first write, so a plain record carries a null pointer instead of empty lists
  // and texts.
  if (!m_pExtras) m_pExtras = std::make_unique<Extras>();
  return *m_pExtras;
}

// Reading through this const form never allocates: a record without extras shows one shared empty
// list. Code that just looks uses std::as_const to reach it.
const CMeasurementGeneric::SubRecords& CMeasurementGeneric::SubData() const {
  static const SubRecords kNone;
  return m_pExtras ? m_pExtras->subData : kNone;
}

const CXYMarkerArray& CMeasurementGeneric::GetMarkers() const {
  static const CXYMarkerArray kNone;
  return m_pExtras ? m_pExtras->markers : kNone;
}

const std::string& CMeasurementGeneric::GetTitle() const { return m_pExtras ? m_pExtras->title : kNoText; }

void CMeasurementGeneric::SetTitle(const std::string& title) {
  // An empty title on a record without extras is already the state it has, so nothing is
  // allocated.
  if (m_pExtras || !title.empty()) OwnExtras().title = title;
}

const std::string& CMeasurementGeneric::GetDamage() const { return m_pExtras ? m_pExtras->damage : kNoText; }

void CMeasurementGeneric::SetDamage(const std::string& what) {
  // Whether a record is damaged can matter to its evaluation, so pending results are resolved
  // before it changes from undamaged to damaged or back. A mere change of the wording does not
  // need that.
  if (GetDamage().empty() != what.empty()) ResolveResults();
  if (m_pExtras || !what.empty()) OwnExtras().damage = what;
}

// Copied on write: after CopyFrom two records share one list, and changing it in place would
// change the names of both.
std::vector<std::string>& CMeasurementGeneric::GetDataSetNameList() {
  // The kind's table is held by its owner as well: shared until changed.
  if (m_DataSetNames.use_count() != 1) m_DataSetNames = std::make_shared<std::vector<std::string>>(*m_DataSetNames);
  return *m_DataSetNames;
}

// --- Sub-records ---------------------------------------------------------------

void CMeasurementGeneric::AddSubData(std::unique_ptr<CMeasurementGeneric> record) {
  if (!record) return;
  const std::string title = record->GetTitle();
  SubRecords& subData = SubData();
  // A titled record replaces those with the same title, and pointers to them from FindSubData end
  // here. Untitled records are kept side by side.
  if (!title.empty()) std::erase_if(subData, [&](const auto& sub) { return sub->GetTitle() == title; });
  subData.push_back(std::move(record));
}

// Gives the first match. The pointer stays owned by this record and is valid until that sub-record
// is replaced or removed.
CMeasurementGeneric* CMeasurementGeneric::FindSubData(const std::string& title) const {
  for (const auto& sub : std::as_const(*this).SubData())
    if (sub->GetTitle() == title) return sub.get();
  return nullptr;
}

// Tests the class as well, so a record of another kind with this title is passed over and the
// search goes on.
CMeasurementGeneric* CMeasurementGeneric::FindSubTable(const std::string& title) const {
  for (const auto& sub : std::as_const(*this).SubData())
    if (sub->GetTitle() == title && sub->IsKindOfName("CMeasurementTable")) return sub.get();
  return nullptr;
}

void CMeasurementGeneric::RemoveSubData(const std::string& title) {
  if (!m_pExtras) return;
  SubRecords& subData = m_pExtras->subData;
  auto it = std::find_if(subData.begin(), subData.end(), [&](const auto& sub) { return sub->GetTitle() == title; });
  if (it != subData.end()) subData.erase(it);
}

void CMeasurementGeneric::DeleteAllSubData() {
  if (m_pExtras) m_pExtras->subData.clear();
}

CMeasurementGeneric* CMeasurementGeneric::GetSubDataAt(int index) const {
  if (index < 0 || index >= GetSubDataCount()) return nullptr;
  return std::as_const(*this).SubData()[static_cast<size_t>(index)].get();
}

// --- .tvb records ------------------------------------------------------------

int CMeasurementGeneric::WriteBinary(CArchive&, int) { return kNotSupported; }

// WriteBinary reads or writes by the direction of the archive. StoreTvb and LoadTvb check that
// direction first, so a request to save cannot turn into a load, nor the reverse.
int CMeasurementGeneric::StoreTvb(CArchive& ar, int type) {
  return ar.IsStoring() ? WriteBinary(ar, type) : kNotSupported;
}

int CMeasurementGeneric::LoadTvb(CArchive& ar, int expectedType) {
  return ar.IsLoading() ? WriteBinary(ar, expectedType) : kNotSupported;
}

int CMeasurementGeneric::WriteSubData(CArchive& ar) {
  WriteSubRecords(ar, 0x1234567A, 0);
  return kOk;
}

void CMeasurementGeneric::WriteSubRecords(CArchive& ar, uint32_t placeholder, int expectedType) {
  for (const auto& sub : std::as_const(*this).SubData()) {
    WriteUInt32BE(ar, tvb::kTagSubRecord);
    tvb::LengthPatch length(ar, placeholder);
    const int written = sub->StoreTvb(ar, expectedType);
    // Finished before the status is looked at, so a sub-record that refused still has its block
    // closed. The refusal is logged and the other sub-records are written.
    length.Finish();
    if (written != kOk)
      Warn(travo::StrFormat("SubData \"%s\" (%s) not saved: %d", sub->GetTitle().c_str(),
                            sub->GetRuntimeClass()->m_lpszClassName, written),
           __LINE__);
  }
}

void CMeasurementGeneric::WriteTitlePropertiesMarkers(CArchive& ar) {
  const std::string& title = GetTitle();
  // A missing title writes no block. Properties and markers are written even when empty.
  if (!title.empty()) {
    WriteUInt32BE(ar, tvb::kTagTitle);
    WriteUInt32BE(ar, static_cast<uint32_t>(title.size()));
    WriteStringBytes(ar, title);
  }
  WriteUInt32BE(ar, tvb::kTagProperties);
  WriteProperties(ar);
  if (m_pExtras) {
    m_pExtras->markers.SerializeTvb(ar);
  } else {
    // A temporary empty list writes the block, so that saving does not create extras in the
    // record.
    CXYMarkerArray none;
    none.SerializeTvb(ar);
  }
}

void CMeasurementGeneric::WriteProperties(CArchive& ar) {
  // Without deferred results the list is already complete and is written directly.
  if (!ResultsDeferred()) {
    m_Properties.SerializeStream(ar);
    return;
  }
  // The results are evaluated into a copy of the list that is written and
  // dropped. The copy is the list's own stream read back: names are unique
  // in a list that was read, so the copy is the list, flags and all.
  CMemFile memory;
  {
    CArchive out(&memory, CArchive::store);
    m_Properties.SerializeStream(out);
    // Closed before the bytes are fetched, so that what the archive still buffers has reached the
    // memory file.
    out.Close();
  }
  std::vector<uint8_t> stream = memory.GetBytes();
  CPropertyList shown;
  CMemFile copy(stream.data(), static_cast<unsigned>(stream.size()));
  CArchive in(&copy, CArchive::load);
  shown.SerializeStream(in);
  // Held until the lists are swapped back, so no other thread evaluates this record in between.
  std::lock_guard<std::recursive_mutex> lock(ResolveLock());
  // Still deferred all along: a reader on another thread waits for the lock
  // and never sees the copy.
  m_Properties.Swap(shown);
  // The evaluation works on the swapped-in copy. With this set, its own calls to ResolveResults
  // return at once instead of evaluating again.
  m_bResolving = true;
  EvaluateKeys();
  m_bResolving = false;
  m_Properties.SerializeStream(ar);
  // The original list comes back without results. The pending flag was not cleared, so the record
  // is still deferred after a save.
  m_Properties.Swap(shown);
}

bool CMeasurementGeneric::ReadBlock(CArchive& ar, tvb::BlockBudget& blocks) {
  tvb::CheckCancelled(ar);
  // Taken before the tag is read, so an error can name the place where the tag should have been.
  const uint64_t at = ar.GetPosition();
  uint32_t tag;
  ReadUInt32BE(ar, tag);
  if (!tvb::IsTag(tag)) tvb::NoRecordFrom(ar, at);
  blocks.Visit(ar, tag, at);
  // ReadTag and RefuseSecondTable reach the budget of the running loop through this member.
  // Restore puts the former one back on leaving, also when an exception passes through.
  tvb::BlockBudget* outer = std::exchange(m_pBlocks, &blocks);
  struct Restore {
    CMeasurementGeneric& record;
    tvb::BlockBudget* outer;
    ~Restore() { record.m_pBlocks = outer; }
  } restore{*this, outer};
  // True when the end tag was read, which stops ReadTagLoop.
  return ReadTag(ar, tag) != 0;
}

void CMeasurementGeneric::ReadTagLoop(CArchive& ar) {
  tvb::BlockBudget blocks;
  // A record read again merges the file's properties into what it showed.
  ResolveResults();
  // Marks from an earlier read are cleared directly. Nothing is pending any more at this point, so
  // SetDamage is not needed.
  if (m_pExtras) {
    m_pExtras->damage.clear();
    m_pExtras->propertiesLost = false;
  }
  m_bPropertiesRead = false;
  try {
    while (!ReadBlock(ar, blocks)) {
    }
  } catch (const CArchiveException& e) {
    // Other causes mean that the data is no valid record, and they go on to the caller.
    if (e.m_cause != CArchiveException::endOfFile) throw;
    // A file cut short (or one without an end tag) keeps what was read; the
    // user is told that it is not all there. The record knows it before its
    // results are evaluated: what it lost is no value of 0.
    ar.NoteDamage("it ends before the end of a record");
    // Written without SetDamage, which would first resolve what is pending.
    OwnExtras().damage = ar.GetDamage();
    // Its properties are behind its table: cut before them, it lost them.
    if (!m_bPropertiesRead) OwnExtras().propertiesLost = true;
    // Nothing behind the cut is read: a word or block the file ended inside
    // may have left the archive before it, where a series would look for
    // its next record.
    tvb::SeekTo(ar, ar.GetPosition() + ar.GetRemaining());
    Warn(travo::StrFormat("File ends before the end of the record, loaded up to there: %s",
                          tvb::ArchivePath(ar).c_str()),
         __LINE__);
  }
}

int CMeasurementGeneric::ReadTag(CArchive& ar, uint32_t tag) {
  switch (tag) {
    case tvb::kTagObsoleteDouble: {
      // This block has no length word, just the 8 bytes of the value. They are read so that the
      // next tag lines up.
      double dropped;
      ReadDoubleBE(ar, dropped);
      return 0;
    }
    case tvb::kTagTimeScale:
      tvb::ReadDoublePairPayload(ar, tvb::ReadLength(ar), m_dTimeOffset, m_dTimeStep);
      return 0;
    case tvb::kTagEnd: {
      uint32_t length;
      // The end tag carries a length word too. Reading it leaves the archive right behind the
      // record.
      ReadUInt32BE(ar, length);
      return 1;
    }
    case tvb::kTagProperties:
      ReadPropertiesTag(ar);
      return 0;
    case tvb::kTagTable:
      ReadTableTag(ar);
      return 0;
    case tvb::kTagSubRecord:
      ReadSubRecordTag(ar);
      return 0;
    case tvb::kTagTitle: {
      uint32_t n;
      ReadUInt32BE(ar, n);
      std::string title;
      ReadStringBytes(ar, title, n);
      SetTitle(title);
      return 0;
    }
    case tvb::kTagWavelengthScale:
      tvb::ReadDoublePairPayload(ar, tvb::ReadLength(ar), m_dWavelengthStart, m_dWavelengthStep);
      return 0;
    case tvb::kTagMarkers: {
      uint32_t length = tvb::ReadLength(ar);
      // SerializeTvb reads the tag and the length itself, so the position goes back over both
      // words, 4 bytes each. The length was read ahead for the warning.
      tvb::SeekTo(ar, ar.GetPosition() - 8);
      // Read apart: most records hold no markers, and keep no room for them.
      CXYMarkerArray markers;
      if (markers.SerializeTvb(ar) != 0)
        Warn(travo::StrFormat("Unknown marker block, Skipping %u Bytes", length), __LINE__);
      if (m_pExtras || markers.GetCount() > 0) GetMarkers() = markers;
      return 0;
    }
    default: {
      // A file of zeros or noise reads as a run of such tags.
      if (m_pBlocks) m_pBlocks->Unknown(ar);
      uint32_t length = tvb::ReadLength(ar);
      // The length word makes it possible to step over a block whose meaning is not known, so
      // newer files still load.
      tvb::Skip(ar, length);
      Warn(travo::StrFormat("Unkown Tag: 0x%X, Skipping %d Bytes", tag, static_cast<int>(length)), __LINE__);
      return 0;
    }
  }
}

void CMeasurementGeneric::RefuseSecondTable(CArchive& ar) {
  if (!m_pBlocks || !m_pBlocks->Repeated()) return;
  // Assumes that just the tag word was read, and so points back to the start of the second table.
  const uint64_t at = ar.GetPosition() - 4;
  tvb::NoRecordFrom(
      ar, at, travo::StrFormat("at byte %llu its record holds a second table", static_cast<unsigned long long>(at)));
}

void CMeasurementGeneric::ReadPropertiesTag(CArchive& ar) {
  // Framed by its own length: a list that does not fit it leaves the
  // record's reader in step, and what it lost is told with the record.
  const uint64_t at = ar.GetPosition();
  bool lost = false;
  const std::string damage = tvb::ReadPropertyBlock(ar, m_Properties, &lost);
  // Set even if the list turns out damaged: the block was reached, so a later cut in the file did
  // not cost the record its properties.
  m_bPropertiesRead = true;
  if (damage.empty()) return;
  if (lost) OwnExtras().propertiesLost = true;
  // The position was taken before the length word, so its 4 bytes are deducted. A block of 104
  // bytes in total is reported as 100.
  Warn(travo::StrFormat("Could not load Properties, Skipping %llu Bytes",
                        static_cast<unsigned long long>(ar.GetPosition() - at - 4)),
       __LINE__);
  // The first damage found is the one that is kept.
  if (GetDamage().empty()) SetDamage(damage);
}

void CMeasurementGeneric::ReadSubRecordTag(CArchive& ar) {
  uint32_t length;
  ReadUInt32BE(ar, length);
  const uint64_t start = ar.GetPosition();
  // A length beyond the end of the file does not stop the attempt: what can be loaded is added
  // first, and the end of file is raised afterwards for ReadTagLoop to note.
  const bool framed = length <= ar.GetRemaining();
  std::unique_ptr<CMeasurementGeneric> record = LoadSubData(ar);
  if (record)
    AddSubData(std::move(record));
  else
    Warn("Could not load SubData", __LINE__);
  // The length frames the nested record: whatever its reader made of it,
  // reading goes on behind it.
  if (!framed) ar.ThrowEndOfFile();
  if (ar.GetPosition() != start + length) tvb::SeekTo(ar, start + length);
}

void CMeasurementGeneric::ReadTableTag(CArchive& ar) {
  const uint64_t tagPosition = ar.GetPosition() - 4;
  uint32_t length;
  ReadUInt32BE(ar, length);
  const bool framed = length <= ar.GetRemaining();
  // Unlike a wrapped sub-record, a table begins with this very tag. LoadSubData must see it, so
  // the position goes back before the tag.
  tvb::SeekTo(ar, tagPosition);
  std::unique_ptr<CMeasurementGeneric> record = LoadSubData(ar);
  if (record)
    AddSubData(std::move(record));
  else
    Warn("Could not load SubData", __LINE__);
  if (!framed) ar.ThrowEndOfFile();
  // Counted from the tag: its 4 bytes, 4 for the length, then the payload. A tag at 100 with
  // length 50 ends at 158.
  const uint64_t end = tagPosition + 8 + length;
  if (ar.GetPosition() != end) tvb::SeekTo(ar, end);
}

// Looks at the first word to choose a class and then goes back, because the record's own reader
// expects that word. Null means not loaded; the archive may then stand anywhere in the block, and
// the callers seek to its end.
std::unique_ptr<CMeasurementGeneric> CMeasurementGeneric::LoadSubData(CArchive& ar) {
  tvb::NestingGuard nesting;
  const uint64_t start = ar.GetPosition();
  uint32_t word;
  ReadUInt32BE(ar, word);
  std::unique_ptr<CMeasurementGeneric> record;
  int expected = 0;
  if (word == tvb::kTagDocument) {
    uint32_t id;
    ReadUInt32BE(ar, id);
    tvb::SeekTo(ar, start);
    // The document id names the sub-record's kind, and so its class.
    if (const travo::records::RecordKind* kind = travo::records::FindDocumentKind(id)) {
      record = kind->make();
      expected = kind->type;
    }
  } else if (word == tvb::kTagTable) {
    tvb::SeekTo(ar, start);
    record = CreateByName("CMeasurementTable");
  } else {
    tvb::SeekTo(ar, start);
  }
  // Records nested too deeply are refused here, before their reader can recurse further.
  if (!record || !nesting.Allowed()) return nullptr;
  try {
    if (record->LoadTvb(ar, expected) != kOk) return nullptr;
  } catch (const CArchiveException& e) {
    // An end of file concerns the enclosing record as well and goes on to it. Other faults cost
    // just this sub-record.
    if (e.m_cause == CArchiveException::endOfFile) throw;
    return nullptr;
  }
  return record;
}

// --- Files -------------------------------------------------------------------

int CMeasurementGeneric::SaveThroughArchive(const std::string& path, const std::function<int(CArchive&)>& write,
                                            std::string* error) {
  int status = kOk;
  const bool saved = travo::WriteFileAtomically(
      path,
      [&](CFile& file) {
        CArchive ar(&file, CArchive::store, 65536);
        status = write(ar);
        // Closed inside the callback, so that buffered bytes are written before the file is
        // accepted. A false result keeps the previous file in place.
        ar.Close();
        return status == kOk;
      },
      error);
  if (status != kOk) {
    // The writer's own refusal (a form it does not write) is its status,
    // no fault of the file.
    if (error) error->clear();
    return status;
  }
  return saved ? kOk : kCannotOpen;
}

int CMeasurementGeneric::SaveBinaryFile(const std::string& path, std::string* error) {
  return SaveThroughArchive(
      path, [this](CArchive& ar) { return StoreTvb(ar, GetMeasurementType()); }, error);
}

int CMeasurementGeneric::LoadFile(const std::string& path) {
  // Whatever reason the record gives for not loading, the caller sees a bad file. A file that
  // cannot be opened or read keeps its own status.
  return LoadThroughArchive(path,
                            [this](CArchive& ar) { return LoadTvb(ar, GetMeasurementType()) == kOk ? kOk : kBadFile; });
}

int CMeasurementGeneric::QuickSave() {
  travo::IAppLog& log = travo::AppLog();
  std::string name = travo::AppEnvironment().GetQuickSaveName();
  // No name from the environment means that nothing is saved, reported as not supported. The
  // device state is announced as changed after a successful save.
  int status = name.empty() ? kNotSupported : SaveBinaryFile(name);
  if (status == kOk) {
    log.LogInfoCustomer(travo::StrFormat("Saved as %s", FileNamePart(name).c_str()), __FILE__, __LINE__);
    travo::AppDeviceEvents().SetDeviceStateChanged();
  } else {
    log.LogInfoCustomer("File not saved !", __FILE__, __LINE__);
  }
  return status;
}

int CMeasurementGeneric::SaveHistoryFile(const std::string& given) {
  // A given name takes precedence over the one from the environment. If both are empty, the
  // failure is logged but not told as a lost write, as there is no file to name.
  const std::string name = given.empty() ? travo::AppEnvironment().GetHistorySaveName() : given;
  std::string error;
  const int status = name.empty()
                         ? kNotSupported
                         : SaveThroughArchive(
                               name, [this](CArchive& ar) { return StoreTvb(ar, GetMeasurementType()); }, &error);
  if (status != kOk) Warn("History File not saved !", __LINE__);
  // The copy is the program's own: nobody else tells the user it is missing.
  if (status != kOk && !name.empty())
    travo::TellLostWrite(travo::LostWrite::kHistoryCopy,
                         travo::StrFormat("History copy %s not saved: %s", name.c_str(),
                                          error.empty() ? "it could not be written" : error.c_str()));
  return status;
}

int CMeasurementGeneric::ReadAscii(CArchive&) { return kNotSupported; }

// ReadAscii serves both directions, like WriteBinary, and the direction of the archive is checked
// in the same way.
int CMeasurementGeneric::StoreText(CArchive& ar) { return ar.IsStoring() ? ReadAscii(ar) : kNotSupported; }

int CMeasurementGeneric::LoadText(CArchive& ar) { return ar.IsLoading() ? ReadAscii(ar) : kNotSupported; }

int CMeasurementGeneric::LoadAscii(const std::string& path) {
  return LoadThroughArchive(path, [this](CArchive& ar) { return LoadText(ar); });
}

int CMeasurementGeneric::LoadThroughArchive(const std::string& path, const std::function<int(CArchive&)>& read) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return kCannotOpen;
  int status;
  try {
    CArchive ar(&file, CArchive::load, 4096);
    status = read(ar);
    // Closed inside the try block, so a fault on closing is turned into a status as well.
    ar.Close();
    file.Close();
  } catch (const CFileException& error) {
    // The system could not read the bytes: told as a file that cannot be
    // opened, never as a record of another kind.
    file.Abort();
    travo::AppLog().LogWarning(travo::ReadErrorText(path, error), __FILE__, __LINE__);
    status = kCannotOpen;
  } catch (const CException&) {
    // A record this kind cannot read: reported, not loaded.
    file.Abort();
    status = kBadFile;
  }
  if (status == kOk) travo::AppLog().LogInfo(travo::StrFormat("File loaded: %s", path.c_str()), __FILE__, __LINE__);
  return status;
}

int CMeasurementGeneric::LoadAsciiWithDialog() {
  travo::IAppSettings& app = travo::AppSettings();
  travo::FileDialogRequest request;
  request.open = true;
  request.filter = "ASCII Files (*.asc;*.txt;*.csv)|*.asc;*.txt;*.csv|All Files (*.*)|*.*||";
  request.folder = app.GetSettingString("DefaultPaths", "AsciiLoad", "");
  bool chosen;
  {
    travo::ScopedMessageBoxCount modal;
    chosen = travo::PromptHost().FileDialog(request);
  }
  if (!chosen || request.paths.empty()) return kCancelled;
  // Just the first path is used, even if the dialog returned several.
  std::string path = request.paths.front();
  // A typed name without extension means the default one.
  if (!FileExists(path) && FileNamePart(path).find('.') == std::string::npos && FileExists(path + ".asc"))
    path += ".asc";
  // The folder is remembered before loading, so the next dialog opens there even if this file
  // turns out unreadable.
  app.WriteSettingString("DefaultPaths", "AsciiLoad", FolderPart(path));
  return LoadAscii(path);
}

int CMeasurementGeneric::ApplySnapshotInfo() {
  travo::IAppSettings& app = travo::AppSettings();
  // The snapshot values live at the top level of the settings store.
  if (app.GetSettingString("", "SnpTitle", "").empty()) {
    int result = travo::AppEnvironment().ShowOptionsDialog(6);
    // Anything but 1 from the dialog is passed on, and the properties stay unchanged. After a 1
    // the settings are read again below, since the dialog may have changed them.
    if (result != 1) return result;
  }
  CPropertyList& properties = GetProperties();
  properties.SetString("Operator", app.GetSettingString("", "SnpOperator", ""));
  properties.SetString("Title", app.GetSettingString("", "SnpTitle", ""));
  properties.SetString("Comment", app.GetSettingString("", "SnpComment", ""));
  return 1;
}

// --- Data sets and exports ---------------------------------------------------

void CMeasurementGeneric::GetAvailableDataSets(std::vector<std::string>& names) {
  names.clear();
  // A copy: HasDataSet of a kind may look at anything of the record.
  const std::vector<std::string> all = *m_DataSetNames;
  for (const std::string& name : all)
    if (HasDataSet(name)) names.push_back(name);
}

// By default a data set is a sub-table whose title is the name of the set.
bool CMeasurementGeneric::HasDataSet(const std::string& name) { return FindSubTable(name) != nullptr; }

int CMeasurementGeneric::GetDataSetNames(const std::string& name, int& rows, int& columns, std::vector<double>& values,
                                         std::vector<std::string>& titles) {
  // Forwards to the sub-record of that title and asks it for its own Default set, so the values
  // come from the sub-record's implementation. Without such a sub-record the set is not supported.
  CMeasurementGeneric* sub = FindSubData(name);
  if (!sub) return kNotSupported;
  return sub->GetDataSetNames("Default", rows, columns, values, titles);
}

int CMeasurementGeneric::ChooseDataSet(int& rows, int& columns, std::vector<double>& values,
                                       std::vector<std::string>& titles) {
  std::vector<std::string> names;
  GetAvailableDataSets(names);
  // Used when no set is available. A single set is taken without asking, and the user is asked
  // when there are several.
  std::string choice = "Default";
  if (names.size() == 1) {
    choice = names.front();
  } else if (names.size() > 1) {
    travo::ListChoiceRequest request;
    request.prompt = "Choose data set";
    request.items = names;
    request.singleSelection = true;
    int result;
    {
      // The scope ends with the dialog, so the count covers just the time it is open.
      travo::ScopedMessageBoxCount modal;
      result = travo::PromptHost().ChooseFromList(request);
    }
    if (result != travo::IDOK || request.selection < 0 || request.selection >= static_cast<int>(names.size()))
      return kNotSupported;
    choice = names[static_cast<size_t>(request.selection)];
  }
  return GetDataSetNames(choice, rows, columns, values, titles);
}

int CMeasurementGeneric::ExportExcel() {
  travo::AppCounters().AppMessageBox("Excel export not supported for this document type.",
                                     travo::MB_OK | travo::MB_ICONEXCLAMATION);
  return kNotSupported;
}

int CMeasurementGeneric::ExportMatlab(int, const std::string&) {
  travo::AppCounters().AppMessageBox("MATLAB export not supported for this document type.",
                                     travo::MB_OK | travo::MB_ICONEXCLAMATION);
  return kNotSupported;
}

// Writes a line of titles and then the rows, with the separators of the locale. The values lie row
// by row, so column c of row r is at r * columns + c.
void CMeasurementGeneric::WriteAsciiFile(std::string& out, int rows, int columns, const double* values,
                                         const std::vector<std::string>& titles) {
  travo::IAppLocale& app = travo::AppLocale();
  const char list = app.GetListSeparator();
  const char decimal = app.GetDecimalSeparator();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) out += list;
    out += titles[i];
  }
  out += '\n';
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += list;
      std::string number = travo::StrFormat("%.8lg", values[static_cast<size_t>(r) * columns + c]);
      // The number is formatted with a point and then changed to the locale's sign: with a decimal
      // comma and a semicolon as list separator, 1.5 and 2.25 become 1,5;2,25.
      std::replace(number.begin(), number.end(), '.', decimal);
      out += number;
    }
    out += '\n';
  }
}

int CMeasurementGeneric::SaveAscii(const std::string& path, int rows, int columns, const double* values,
                                   const std::vector<std::string>& titles) {
  std::string text;
  WriteAsciiFile(text, rows, columns, values, titles);
  return SaveText(path, text);
}

int CMeasurementGeneric::WriteDataSetMatrix(const std::string& path, int rows, int columns, const double* values,
                                            const std::vector<std::string>&, std::string* error) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    // Unlike WriteAsciiFile this form has no titles, keeps the decimal point and puts a space
    // behind every number, the last of a row included.
    for (int c = 0; c < columns; ++c) text += MatrixNumber(values[static_cast<size_t>(r) * columns + c]) + ' ';
    text += '\n';
  }
  return SaveText(path, text, error);
}

int CMeasurementGeneric::ExportDataSetMatrix(const std::string& path, std::string* error) {
  int rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  int status = ChooseDataSet(rows, columns, values, titles);
  // If the choice is cancelled or the set is missing, no file is written and an existing one
  // stays.
  if (status != kOk) return status;
  return WriteDataSetMatrix(path, rows, columns, values.data(), titles, error);
}

// Makes the same choice as ExportDataSetMatrix, but writes the titled text with the separators of
// the locale.
int CMeasurementGeneric::SaveAsciiDataSet(const std::string& path) {
  int rows = 0, columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  int status = ChooseDataSet(rows, columns, values, titles);
  if (status != kOk) return status;
  return SaveAscii(path, rows, columns, values.data(), titles);
}

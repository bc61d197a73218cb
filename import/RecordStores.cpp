#include "RecordStores.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "BinFile.h"

namespace {

constexpr double kPi = 3.14159265359;

struct IntBounds {
  int64_t min, def, max;
};
struct DoubleBounds {
  double min, def, max;
};

constexpr IntBounds kTraceParamBounds[18] = {
    {-199000, -30000, 199000},  {1, 2000, 99000},         {0, 0, 1000000000}, {1, 1, 1000000},
    {-200000000, 0, 200000000}, {1, 1000, 200000000},     {0, 0, 1000000000}, {1, 1, 1000000},
    {0, 0, 1000000000},         {1, 100, 1000000},        {0, 0, 1000},       {1, 1, 100},
    {0, 0, 1000000000},         {1, 1, 1000000},          {0, 0, 1000000000}, {1, 1, 1000000},
    {INT32_MIN, 0, INT32_MAX},  {INT32_MIN, 0, INT32_MAX}};

constexpr IntBounds kParIntBounds[20] = {{1450000, 1575000, 1650000},  // CENTER
                                         {1, 100000, 200000},          // SPAN
                                         {1450000, 1525000, 1649000},  // START
                                         {1451000, 1620000, 1650000},  // STOP
                                         {0, 0, 1},                    // MAXDGDTRACE
                                         {INT32_MIN, 0, INT32_MAX},    // GEN_PAR_1..5
                                         {INT32_MIN, 0, INT32_MAX},
                                         {INT32_MIN, 0, INT32_MAX},
                                         {INT32_MIN, 0, INT32_MAX},
                                         {INT32_MIN, 0, INT32_MAX},
                                         {0, 0, 1},           // DEBUG_MODE
                                         {0, 0, INT32_MAX},   // CURR_SWEEP
                                         {0, 10, 999},        // NUM_AVERAGES
                                         {0, 0, 999},         // PAUSE
                                         {0, 0, 32767},       // LAST_ERROR
                                         {0, 30, 1000},       // Max_WL_Dev
                                         {0, 1, 1},           // SNR_Auto
                                         {0, 10000, 115000},  // PMD_Limit
                                         {0, 30000, 300000},  // DGD_Limit
                                         {0, 0, 60000000}};   // Loss_Limit

constexpr DoubleBounds kParDoubleBounds[7] = {{0.0, 20.0, 100.0},                        // DELTA_P
                                              {-60.0, -30.0, 20.0},                      // DetectionTreshold
                                              {0.0, 20.0, 100.0},                        // Min_SNR
                                              {-60.0, -30.0, 20.0},                      // Min_Power
                                              {-60.0, 10.0, 20.0},                       // Max_Power
                                              {0.1, 80.0, 40000.0},                      // FiberLength
                                              {299500000.0, 299792458.0, 300100000.0}};  // LIGHT_SPEED

constexpr uint8_t kDisplayDefaults[15] = {4, 1, 4, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1};

int ClampSlot(int slot) { return slot < 0 ? 0 : (slot >= kMeasSlots ? kMeasSlots - 1 : slot); }

int CurrentSlot() { return Stores().slot.Current(); }

int32_t SaturateToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

RecordStores g_stores;

}  // namespace

// ---------------------------------------------------------------------------
// Payload reader

bool PayloadReader::Skip(uint32_t bytes) {
  if (Remaining() < bytes) return false;
  m_pos += bytes;
  return true;
}

bool PayloadReader::U8(uint8_t& v) {
  if (Remaining() < 1) return false;
  v = m_data[m_pos++];
  return true;
}

bool PayloadReader::U16(uint16_t& v) {
  if (Remaining() < 2) return false;
  v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
  m_pos += 2;
  return true;
}

bool PayloadReader::I16(int16_t& v) {
  uint16_t u;
  if (!U16(u)) return false;
  v = static_cast<int16_t>(u);
  return true;
}

bool PayloadReader::U32(uint32_t& v) {
  if (Remaining() < 4) return false;
  v = static_cast<uint32_t>(m_data[m_pos]) | (static_cast<uint32_t>(m_data[m_pos + 1]) << 8) |
      (static_cast<uint32_t>(m_data[m_pos + 2]) << 16) | (static_cast<uint32_t>(m_data[m_pos + 3]) << 24);
  m_pos += 4;
  return true;
}

bool PayloadReader::I32(int32_t& v) {
  uint32_t u;
  if (!U32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool PayloadReader::Chars(char* out, uint32_t count) {
  if (Remaining() < count) return false;
  std::memcpy(out, m_data + m_pos, count);
  m_pos += count;
  return true;
}

bool PayloadReader::Text(std::string& out, size_t maxChars) {
  const void* end = std::memchr(m_data + m_pos, 0, Remaining());
  if (end == nullptr) return false;
  const size_t len = static_cast<const unsigned char*>(end) - (m_data + m_pos);
  out.assign(reinterpret_cast<const char*>(m_data + m_pos), len < maxChars ? len : maxChars);
  m_pos += static_cast<uint32_t>(len + 1);
  return true;
}

// ---------------------------------------------------------------------------
// 16-bit item array

bool CDynArray16::NewArray(uint32_t items) {
  Free();
  if (4ull * items >= GetMaxMem()) return false;
  pArray.reset(new (std::nothrow) uint16_t[kMaxTracePoints]());
  if (!pArray) return false;
  capacity = kMaxTracePoints;
  numItems = items < kMaxTracePoints ? items : kMaxTracePoints;
  return true;
}

bool CDynArray16::SetNumItems(uint32_t n, bool keep) {
  if (n > kMaxTracePoints) n = kMaxTracePoints;
  if (pArray && n <= capacity) {
    numItems = n;
    return true;
  }
  std::unique_ptr<uint16_t[]> fresh(new (std::nothrow) uint16_t[kMaxTracePoints]());
  if (!fresh) return false;
  if (keep && pArray) std::memcpy(fresh.get(), pArray.get(), sizeof(uint16_t) * (numItems < n ? numItems : n));
  pArray = std::move(fresh);
  capacity = kMaxTracePoints;
  numItems = n;
  return true;
}

void CDynArray16::Free() {
  pArray.reset();
  numItems = 0;
  capacity = 0;
}

// ---------------------------------------------------------------------------
// Enumerator and setter protocol

int CRecordStore::Enumerate(const char** block, char subId[3], uint32_t* maxSize) {
  if (m_countdown <= 0 || m_countdown > m_count) m_countdown = m_count;
  const SubBlockRef& ref = m_list[m_count - m_countdown];
  *block = ref.block;
  subId[0] = ref.subId[0];
  subId[1] = ref.subId[1];
  subId[2] = '\0';
  *maxSize = ref.maxSize;
  if (--m_countdown == 0) {
    m_countdown = m_count;
    return 0;
  }
  return m_countdown;
}

void CRecordStore::Set(int number, const unsigned char* data, uint32_t size) {
  const int index = m_count - 1 - number;
  if (index < 0 || index >= m_count || data == nullptr) return;
  PayloadReader payload(data, size);
  SetSubBlock(index, payload);
}

// ---------------------------------------------------------------------------
// Display settings

namespace {
const CRecordStore::SubBlockRef kDisplayRefs[] = {{"FxdParams", "DP", kUnlimitedSubBlockSize}};
}

XDisplay::XDisplay() : CRecordStore(kDisplayRefs, 1) {}

int XDisplay::Init() {
  ResetEnumerator();
  for (LDisplay& d : slots) {
    std::memcpy(d.settings, kDisplayDefaults, sizeof d.settings);
    d.further = 0;
    std::memset(d.markerZoom, 0, sizeof d.markerZoom);
    std::memset(d.extra, 0, sizeof d.extra);
  }
  return 0;
}

void XDisplay::SetSubBlock(int, PayloadReader& p) {
  LDisplay& d = slots[CurrentSlot()];
  if (!p.Skip(4)) return;
  uint32_t further;
  if (!p.U32(further)) return;
  d.further = further;
  d.settings[kDispAutoUserOffset] = 1;
  for (int32_t& v : d.markerZoom)
    if (!p.I32(v)) return;
  for (int32_t& v : d.extra)
    if (!p.I32(v)) return;
  if (!p.Skip(5 * 4)) return;
  if (!p.U8(d.settings[kDispZoomMode])) return;
  p.U8(d.settings[kDispActMark]);
}

// ---------------------------------------------------------------------------
// Measurement parameters

namespace {
const CRecordStore::SubBlockRef kParRefs[] = {{"FxdParams", "FL", kUnlimitedSubBlockSize},
                                              {"FxdParams", "MS", kUnlimitedSubBlockSize},
                                              {"FxdParams", "MM", kUnlimitedSubBlockSize},
                                              {"FxdParams", "AN", kUnlimitedSubBlockSize},
                                              {"FxdParams", "PF", kUnlimitedSubBlockSize}};
}

XMeasPar::XMeasPar() : CRecordStore(kParRefs, 5) {}

int XMeasPar::Init() {
  ResetEnumerator();
  for (int s = 0; s < kMeasSlots; ++s) {
    LMeasPar& p = slots[s];
    for (int f = 0; f < 20; ++f) p.ival[f] = static_cast<int32_t>(kParIntBounds[f].def);
    for (int f = 0; f < 7; ++f) p.dval[f] = kParDoubleBounds[f].def;
    p.mode = 0;
    p.lastRange = kParCenter;
    p.extra[0] = 2;
    p.extra[1] = 1;
    SetRange(s, kParStart, p.ival[kParStart]);
    SetRange(s, kParStop, p.ival[kParStop]);
  }
  return 0;
}

bool XMeasPar::SetInt(int slot, int field, int64_t value) {
  if (field < 0 || field >= kParFirstDouble) return false;
  const IntBounds& b = kParIntBounds[field];
  if (value < b.min || value > b.max) return false;
  slots[ClampSlot(slot)].ival[field] = static_cast<int32_t>(value);
  return true;
}

bool XMeasPar::SetDouble(int slot, int field, double value) {
  if (field < kParFirstDouble || field >= kParFieldCount) return false;
  const DoubleBounds& b = kParDoubleBounds[field - kParFirstDouble];
  if (!(value >= b.min && value <= b.max)) return false;
  slots[ClampSlot(slot)].dval[field - kParFirstDouble] = value;
  return true;
}

bool XMeasPar::SetMode(int slot, int mode) {
  if (mode < -1 || mode > 3) return false;
  slots[ClampSlot(slot)].mode = mode;
  return true;
}

void XMeasPar::SetRange(int slot, int field, int64_t value) {
  if (field < kParCenter || field > kParStop) return;
  slot = ClampSlot(slot);
  const int32_t* v = slots[slot].ival;
  auto set = [&](int f, int64_t x) { SetInt(slot, f, x); };
  const int last = slots[slot].lastRange;
  auto pair = [&](int a, int b) { return (field == a && last == b) || (field == b && last == a); };

  set(field, value);
  if (field == last && (field == kParCenter || field == kParSpan)) {
    // CENTER or SPAN set twice in a row: nothing to derive.
  } else if (pair(kParCenter, kParSpan)) {
    set(kParStart, int64_t{v[kParCenter]} - v[kParSpan] / 2);
    set(kParStop, int64_t{v[kParCenter]} + v[kParSpan] / 2);
    set(kParCenter, (int64_t{v[kParStart]} + v[kParStop]) / 2);
    set(kParSpan, int64_t{v[kParStop]} - v[kParStart]);
  } else if (pair(kParStart, kParCenter)) {
    set(kParStop, 2 * int64_t{v[kParCenter]} - v[kParStart]);
    set(kParSpan, 2 * (int64_t{v[kParCenter]} - v[kParStart]));
    set(kParCenter, (int64_t{v[kParStart]} + v[kParStop]) / 2);
  } else if (pair(kParStop, kParCenter)) {
    set(kParStart, 2 * int64_t{v[kParCenter]} - v[kParStop]);
    set(kParSpan, 2 * (int64_t{v[kParStop]} - v[kParCenter]));
    set(kParCenter, (int64_t{v[kParStart]} + v[kParStop]) / 2);
  } else if (pair(kParStart, kParSpan)) {
    set(kParStop, int64_t{v[kParStart]} + v[kParSpan]);
    set(kParCenter, int64_t{v[kParStart]} + v[kParSpan] / 2);
    set(kParSpan, int64_t{v[kParStop]} - v[kParStart]);
  } else if (pair(kParStop, kParSpan)) {
    set(kParStart, int64_t{v[kParStop]} - v[kParSpan]);
    set(kParCenter, int64_t{v[kParStop]} - v[kParSpan] / 2);
    set(kParSpan, int64_t{v[kParStop]} - v[kParStart]);
  } else {
    // START with STOP, or either of them set twice.
    set(kParCenter, (int64_t{v[kParStart]} + v[kParStop]) / 2);
    set(kParSpan, int64_t{v[kParStop]} - v[kParStart]);
  }
  slots[slot].lastRange = field;
}

void XMeasPar::SetSubBlock(int index, PayloadReader& p) {
  const int slot = CurrentSlot();
  switch (index) {
    case 0: {  // FL: measurement time stamp
      uint32_t stamp;
      if (p.U32(stamp)) Stores().docu.slots[slot].general[1] = stamp;
      break;
    }
    case 1: {  // MS: start and stop in fm, max-hold trace
      uint32_t start, stop;
      int32_t maxDgd;
      if (!p.U32(start)) break;
      SetRange(slot, kParStart, start / 1000u);
      if (!p.U32(stop)) break;
      SetRange(slot, kParStop, stop / 1000u);
      if (p.I32(maxDgd)) SetInt(slot, kParMaxDgdTrace, maxDgd);
      break;
    }
    case 2: {  // MM: mode word, averages, current sweep, pause
      char mode[6];
      if (!p.Chars(mode, 6)) break;
      if (std::memcmp(mode, "single", 6) == 0)
        SetMode(slot, 0);
      else if (std::memcmp(mode, "realtm", 6) == 0)
        SetMode(slot, 1);
      else
        SetMode(slot, 2);
      int32_t v;
      if (!p.I32(v)) break;
      SetInt(slot, kParNumAverages, v);
      if (!p.I32(v)) break;
      SetInt(slot, kParCurrSweep, v);
      if (p.I32(v)) SetInt(slot, kParPause, v);
      break;
    }
    case 3: {  // AN: fibre length in m
      uint32_t metres;
      if (p.U32(metres)) SetDouble(slot, kParFiberLength, metres / 1000.0);
      break;
    }
    case 4: {  // PF: limits
      int32_t v;
      for (int f : {kParPmdLimit, kParDgdLimit, kParLossLimit}) {
        if (!p.I32(v)) break;
        SetInt(slot, f, v);
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Measurement results

namespace {
const CRecordStore::SubBlockRef kResultRefs[] = {
    {"Results", "PM", kUnlimitedSubBlockSize}, {"Results", "DG", kUnlimitedSubBlockSize},
    {"Results", "LO", kUnlimitedSubBlockSize}, {"Results", "MD", kUnlimitedSubBlockSize},
    {"Results", "DO", kUnlimitedSubBlockSize}, {"Results", "PC", kUnlimitedSubBlockSize},
    {"Results", "DP", kUnlimitedSubBlockSize}, {"Results", "IR", kUnlimitedSubBlockSize}};
// First result and count of each result sub-block before "IR".
constexpr int kResultFirst[7] = {0, 4, 6, 9, 11, 14, 17};
constexpr int kResultCount[7] = {4, 2, 3, 2, 3, 3, 3};
constexpr int kResultSOPMD = 2;
}  // namespace

XMeasResults::XMeasResults() : CRecordStore(kResultRefs, 8) {}

int XMeasResults::Init() {
  ResetEnumerator();
  for (LMeasResults& r : slots) {
    std::memset(r.result, 0, sizeof r.result);
    std::memset(r.valid, 1, sizeof r.valid);
  }
  return 0;
}

void XMeasResults::SetSubBlock(int index, PayloadReader& p) {
  const int slot = CurrentSlot();
  LMeasResults& r = slots[slot];
  if (index == 7) {  // IR: valid flags
    for (int i = 0; i < 20; ++i) {
      uint16_t word;
      if (!p.U16(word)) break;
      r.valid[i] = word != 0 ? 1 : 0;
    }
    return;
  }
  for (int i = 0; i < kResultCount[index]; ++i) {
    int32_t value;
    if (!p.I32(value)) break;
    const int n = kResultFirst[index] + i;
    if (n == kResultSOPMD && NeedsSecondOrderConversion(slot)) {
      const LMeasPar& par = Stores().par.slots[slot];
      const double center = par.ival[kParCenter];
      const double lightSpeed = par.dval[kParLightSpeed - kParFirstDouble];
      value = SaturateToInt32(std::trunc(value * center * center / 2 / kPi / lightSpeed / 1000 + 0.5));
    }
    r.result[n] = value;
    r.valid[n] = 1;
  }
}

// ---------------------------------------------------------------------------
// Measurement traces

namespace {
const CRecordStore::SubBlockRef kTraceRefs[] = {
    {"DataPts", "DG", kMaxTracePayload}, {"DataPts", "LO", kMaxTracePayload}, {"DataPts", "2P", kMaxTracePayload},
    {"DataPts", "MD", kMaxTracePayload}, {"DataPts", "DO", kMaxTracePayload}, {"DataPts", "PC", kMaxTracePayload},
    {"DataPts", "DP", kMaxTracePayload}, {"DataPts", "DR", kMaxTracePayload}};
}

XMeasTrace::XMeasTrace() : CRecordStore(kTraceRefs, 8) {}

int XMeasTrace::Init() {
  ResetEnumerator();
  std::memset(present, 0, sizeof present);
  for (LMeasTrace& t : slots) {
    for (CDynArray16& a : t.traces)
      if (!a.NewArray(0)) return 1;
    for (int i = 0; i < 18; ++i) t.param[i] = static_cast<int32_t>(kTraceParamBounds[i].def);
    std::memset(t.enable, 0, sizeof t.enable);
  }
  return 0;
}

void XMeasTrace::DeInit() {
  for (LMeasTrace& t : slots)
    for (CDynArray16& a : t.traces) a.Free();
  std::memset(present, 0, sizeof present);
}

bool XMeasTrace::SetParam(int slot, int index, int64_t value) {
  if (index < 0 || index >= 18) return false;
  const IntBounds& b = kTraceParamBounds[index];
  if (value < b.min || value > b.max) return false;
  slots[ClampSlot(slot)].param[index] = static_cast<int32_t>(value);
  return true;
}

void XMeasTrace::SetSubBlock(int index, PayloadReader& p) {
  const int slot = CurrentSlot();
  LMeasTrace& t = slots[slot];
  if (index == 7) {  // DR: enable words
    for (int k = 0; k < 8; ++k) {
      uint16_t word;
      if (!p.U16(word)) break;
      t.enable[k] = word != 0 ? 1 : 0;
    }
    return;
  }
  const int k = index;
  uint32_t count;
  int32_t offset;
  int16_t scale;
  if (!p.U32(count) || !p.I32(offset) || !p.I16(scale)) return;
  if (count > kMaxTracePoints) count = kMaxTracePoints;
  // A payload cut short (or lying about its count) delivers fewer points
  // than announced; only the delivered points count as data.
  const uint32_t delivered = p.Remaining() / 2;
  if (count > delivered) count = delivered;
  CDynArray16& trace = t.traces[k];
  if (!trace.SetNumItems(count, false)) return;
  for (uint32_t i = 0; i < count; ++i) p.U16(trace.pArray[i]);
  SetParam(slot, 2 * k + 2, offset);
  SetParam(slot, 2 * k + 3, scale);
  t.enable[k] = 1;
  if (count == 0) return;
  present[slot][k] = 1;
  present[slot][7] = 1;
  if (k == kTraceSOPMD && NeedsSecondOrderConversion(slot)) ConvertSecondOrder(slot);
}

void XMeasTrace::ConvertSecondOrder(int slot) {
  CDynArray16& trace = slots[slot].traces[kTraceSOPMD];
  const LMeasPar& par = Stores().par.slots[slot];
  const double start = par.ival[kParStart];
  const double span = par.ival[kParSpan];
  const double lightSpeed = par.dval[kParLightSpeed - kParFirstDouble];
  const uint32_t n = trace.GetNumItems();
  for (uint32_t i = 0; i < n; ++i) {
    // A single point sits at START.
    const double lambda = n > 1 ? start + i * span / (n - 1) : start;
    const double factor = lambda * lambda / 2 / kPi / lightSpeed / 1000;
    const double converted = std::trunc(trace.pArray[i] * factor / 2 + 0.5);
    trace.pArray[i] = static_cast<uint16_t>(converted < 0 ? 0 : (converted > 65535 ? 65535 : converted));
  }
  SetParam(slot, 7, int64_t{slots[slot].param[7]} * 2);
}

// ---------------------------------------------------------------------------
// Trace documentation

namespace {
const CRecordStore::SubBlockRef kDocuRefs[] = {
    {"GenParams", "GC", kUnlimitedSubBlockSize}, {"GenParams", "IF", kUnlimitedSubBlockSize},
    {"SupParams", "MI", kUnlimitedSubBlockSize}, {"SupParams", "TX", kUnlimitedSubBlockSize},
    {"SupParams", "MF", kUnlimitedSubBlockSize}, {"SupParams", "AN", kUnlimitedSubBlockSize}};
constexpr size_t kLabelChars = 16;
constexpr size_t kCommentChars = 42;
constexpr size_t kTextChars = 24;
}  // namespace

XTraceDocu::XTraceDocu() : CRecordStore(kDocuRefs, 6) {}

int XTraceDocu::Init() {
  ResetEnumerator();
  for (LTraceDocu& d : slots) {
    std::memset(d.general, 0, sizeof d.general);
    const int32_t tx[5] = {100000, 1500000, 1600000, 0, 0};
    std::memcpy(d.tx, tx, sizeof d.tx);
    for (std::string& s : d.labels) s.clear();
    for (std::string& s : d.comments) s.clear();
    for (std::string& s : d.texts) s.clear();
    d.texts[0] = "UNNAMED";
  }
  return 0;
}

void XTraceDocu::SetSubBlock(int index, PayloadReader& p) {
  LTraceDocu& d = slots[CurrentSlot()];
  std::string skipped;
  switch (index) {
    case 0:  // GC: nothing kept
      break;
    case 1: {  // IF: labels and comments
      int16_t count;
      if (!p.I16(count)) break;
      if (count > 5) count = 5;
      for (int i = 0; i < count; ++i) {
        if (!p.Text(d.labels[i], kLabelChars)) break;
        if (!p.Text(d.comments[i], kCommentChars)) break;
      }
      break;
    }
    case 2:  // MI: module texts
      if (!p.Text(skipped, kTextChars)) break;
      if (!p.Text(d.texts[7], kTextChars) || !p.Text(d.texts[8], kTextChars) || !p.Text(d.texts[9], kTextChars)) break;
      p.Text(skipped, kTextChars);
      break;
    case 3: {  // TX: transmitter texts and values
      for (int i = 10; i <= 14; ++i)
        if (!p.Text(d.texts[i], kTextChars)) return;
      for (int i = 0; i < 4; ++i)
        if (!p.I32(d.tx[i])) return;
      break;
    }
    case 4:  // MF: mainframe texts
      for (int i = 1; i <= 3; ++i)
        if (!p.Text(d.texts[i], kTextChars)) break;
      break;
    case 5:  // AN: application texts
      if (p.Text(d.texts[4], kTextChars)) p.Text(d.texts[6], kTextChars);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Set-up, view

RecordStores& Stores() { return g_stores; }

int InitRecordStores() {
  RecordStores& s = g_stores;
  if (s.slot.Init() != 0) return 1;
  if (s.display.Init() != 0) return 1;
  if (s.par.Init() != 0) return 1;
  if (s.results.Init() != 0) return 1;
  if (s.traces.Init() != 0) return 1;
  if (s.docu.Init() != 0) return 1;
  if (s.config.Init() != 0) return 1;
  return 0;
}

void DeInitRecordStores() {
  RecordStores& s = g_stores;
  s.config.DeInit();
  s.docu.DeInit();
  s.traces.DeInit();
  s.results.DeInit();
  s.par.DeInit();
  s.display.DeInit();
}

std::array<CRecordStore*, 5> RecallStores() {
  RecordStores& s = g_stores;
  return {&s.docu, &s.par, &s.display, &s.traces, &s.results};
}

bool NeedsSecondOrderConversion(int slot) { return g_stores.docu.slots[ClampSlot(slot)].texts[6] != "1.02"; }

CMeasRecordView::CMeasRecordView() {
  const int slot = CurrentSlot();
  trace = &g_stores.traces.slots[slot];
  std::memcpy(present, g_stores.traces.present[slot], sizeof present);
  display = &g_stores.display.slots[slot];
  par = &g_stores.par.slots[slot];
  results = &g_stores.results.slots[slot];
  docu = &g_stores.docu.slots[slot];
}

bool CMeasRecordView::TracePresent(int k) const {
  return k >= 0 && k < kTraceCount && present[k] != 0 && trace->traces[k].GetNumItems() > 0;
}

double CMeasRecordView::TraceValue(int k, uint32_t r) const {
  static constexpr double kFactor[kTraceCount] = {0.001, 0.000001, 0.001, 0.001, 0.1, 0.001, 0.001};
  const CDynArray16& a = trace->traces[k];
  if (a.GetNumItems() == 0) return 0.0;
  const uint16_t raw = r < a.GetNumItems() ? a.pArray[r] : a.pArray[0];
  const double f = kFactor[k];
  return trace->param[2 * k + 3] * f * raw + trace->param[2 * k + 2] * f;
}

int32_t CMeasRecordView::TracePosition(uint32_t r, uint32_t pointCount) const {
  uint32_t n = trace->traces[kTraceDGD].GetNumItems();
  if (n == 0) n = pointCount;
  if (n == 0) return 0;
  const int32_t start = par->ival[kParStart];
  const int32_t stop = par->ival[kParStop];
  double step = n > 1 ? static_cast<double>(stop - start) / (n - 1) : 0.0;
  if (step < 0) step = 0;
  const int32_t position = static_cast<int32_t>(std::trunc(start + r * step + 0.5));
  return position > stop ? stop : position;
}

bool CMeasRecordView::MaxHold() const { return par->ival[kParMaxDgdTrace] == 1 && par->mode != 0; }

// Process-wide record stores of a PMD measurement, filled from the
// sub-blocks of a PMD result file and read by the import through a record
// view: trace documentation, measurement parameters, display settings,
// measurement traces and measurement results, one record per measurement slot.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

constexpr int kMeasSlots = 2;
constexpr int kTraceCount = 7;  // DGD, loss, 2nd order, max DGD, DOP, PCD, depolarization
constexpr uint32_t kMaxTracePoints = 3500;
constexpr uint32_t kMaxTracePayload = 7000;

enum TraceNumber { kTraceDGD = 0, kTraceLoss, kTraceSOPMD, kTraceMaxDGD, kTraceDOP, kTracePCD, kTraceDepol };

// Parameter fields of the measurement-parameter record.
enum MeasParField {
  kParCenter = 0,
  kParSpan = 1,
  kParStart = 2,
  kParStop = 3,
  kParMaxDgdTrace = 4,
  kParDebugMode = 10,
  kParCurrSweep = 11,
  kParNumAverages = 12,
  kParPause = 13,
  kParPmdLimit = 17,
  kParDgdLimit = 18,
  kParLossLimit = 19,
  kParFirstDouble = 20,
  kParFiberLength = 25,
  kParLightSpeed = 26,
  kParFieldCount = 27,
};

// Reads little-endian fields of a sub-block payload; every read takes a field
// only when the payload holds it whole.
class PayloadReader {
 public:
  PayloadReader(const unsigned char* data, uint32_t size) : m_data(data), m_size(size) {}
  bool Skip(uint32_t bytes);
  bool U8(uint8_t& v);
  bool U16(uint16_t& v);
  bool I16(int16_t& v);
  bool U32(uint32_t& v);
  bool I32(int32_t& v);
  bool Chars(char* out, uint32_t count);
  // A zero-terminated text, cut to maxChars; false when the terminator is
  // missing from the payload.
  bool Text(std::string& out, size_t maxChars);
  uint32_t Remaining() const { return m_size - m_pos; }

 private:
  const unsigned char* m_data;
  uint32_t m_size;
  uint32_t m_pos = 0;
};

// An array of 16-bit items with a fixed capacity of kMaxTracePoints.
class CDynArray16 {
 public:
  bool NewArray(uint32_t items);
  bool SetNumItems(uint32_t n, bool keep);
  void Free();
  uint32_t GetNumItems() const { return numItems; }
  uint16_t Get(uint32_t index) const { return index < numItems ? pArray[index] : 0; }

  std::unique_ptr<uint16_t[]> pArray;
  uint32_t numItems = 0;
  uint32_t capacity = 0;
};

struct LMeasTrace {
  CDynArray16 traces[kTraceCount];
  int32_t param[18];
  int32_t enable[8];
};

struct LMeasPar {
  int32_t ival[20];
  double dval[7];
  int32_t mode;       // -1..3: 0 single sweep, 1 continuous, 2 averaging
  int32_t lastRange;  // range field set last (0..3)
  int32_t extra[2];
};

struct LMeasResults {
  int32_t result[20];
  uint8_t valid[20];
};

struct LDisplay {
  uint8_t settings[15];
  uint32_t further;
  int32_t markerZoom[40];
  int32_t extra[2];
};

enum DisplaySetting { kDispZoomMode = 2, kDispActMark = 3, kDispAutoUserOffset = 6 };

struct LTraceDocu {
  uint32_t general[5];  // word 1: measurement time stamp (seconds since 1970)
  int32_t tx[5];        // 1 start (pm), 2 stop (pm), 3 output power (micro-dBm)
  std::string labels[6];
  std::string comments[6];
  std::string texts[16];
};

// Enumerator and setter through which CActBinFile::Recall feeds a store.
class CRecordStore {
 public:
  virtual ~CRecordStore() = default;
  // Names the next sub-block wanted and returns the number to hand to Set;
  // 0 marks the last one.
  int Enumerate(const char** block, char subId[3], uint32_t* maxSize);
  void Set(int number, const unsigned char* data, uint32_t size);

  struct SubBlockRef {
    const char* block;
    const char* subId;
    uint32_t maxSize;
  };

 protected:
  CRecordStore(const SubBlockRef* list, int count) : m_list(list), m_count(count), m_countdown(count) {}
  void ResetEnumerator() { m_countdown = m_count; }
  virtual void SetSubBlock(int index, PayloadReader& payload) = 0;

 private:
  const SubBlockRef* m_list;
  int m_count;
  int m_countdown;
};

class XMeasSlot {
 public:
  int Init() {
    m_current = 0;
    return 0;
  }
  int Current() const { return m_current; }

 private:
  int m_current = 0;
};

class XDisplay : public CRecordStore {
 public:
  XDisplay();
  int Init();
  void DeInit() {}
  LDisplay slots[kMeasSlots];

 protected:
  void SetSubBlock(int index, PayloadReader& payload) override;
};

class XMeasPar : public CRecordStore {
 public:
  XMeasPar();
  int Init();
  void DeInit() {}
  // Bounded setters: a value outside the field's bounds is ignored (false).
  bool SetInt(int slot, int field, int64_t value);
  bool SetDouble(int slot, int field, double value);
  bool SetMode(int slot, int mode);
  // Sets CENTER, SPAN, START or STOP and derives the other two from this
  // field and the one set last.
  void SetRange(int slot, int field, int64_t value);
  LMeasPar slots[kMeasSlots];

 protected:
  void SetSubBlock(int index, PayloadReader& payload) override;
};

class XMeasResults : public CRecordStore {
 public:
  XMeasResults();
  int Init();
  void DeInit() {}
  LMeasResults slots[kMeasSlots];

 protected:
  void SetSubBlock(int index, PayloadReader& payload) override;
};

class XMeasTrace : public CRecordStore {
 public:
  XMeasTrace();
  int Init();
  void DeInit();
  bool SetParam(int slot, int index, int64_t value);
  LMeasTrace slots[kMeasSlots];  // kept together as one LMeasTraceM
  uint8_t present[kMeasSlots][8];

 protected:
  void SetSubBlock(int index, PayloadReader& payload) override;

 private:
  void ConvertSecondOrder(int slot);
};

class XTraceDocu : public CRecordStore {
 public:
  XTraceDocu();
  int Init();
  void DeInit() {}
  LTraceDocu slots[kMeasSlots];

 protected:
  void SetSubBlock(int index, PayloadReader& payload) override;
};

class XConfig {
 public:
  int Init() { return 0; }
  void DeInit() {}
};

struct RecordStores {
  XMeasSlot slot;
  XDisplay display;
  XMeasPar par;
  XMeasResults results;
  XMeasTrace traces;
  XTraceDocu docu;
  XConfig config;
};

RecordStores& Stores();
// Initialises every store to its defaults; 0 on success.
int InitRecordStores();
void DeInitRecordStores();
// The stores in the order CActBinFile::Recall feeds them.
std::array<CRecordStore*, 5> RecallStores();

// Whether the second-order values of a file need converting on arrival: all
// but application firmware "1.02" store them in the older unit.
bool NeedsSecondOrderConversion(int slot);

// One import's view of the current slot's records.
class CMeasRecordView {
 public:
  CMeasRecordView();

  bool TracePresent(int k) const;
  uint32_t PointCount(int k) const { return trace->traces[k].GetNumItems(); }
  // Point r of trace k in its unit (ps, dB, ps^2, ps, %, ps/nm, ps^2).
  double TraceValue(int k, uint32_t r) const;
  // Wavelength of point r in pm, spread over START..STOP by the DGD trace's
  // point count (pointCount when the DGD trace has none).
  int32_t TracePosition(uint32_t r, uint32_t pointCount) const;
  bool MaxHold() const;

  LMeasTrace* trace;
  uint8_t present[8];
  LDisplay* display;
  LMeasPar* par;
  LMeasResults* results;
  LTraceDocu* docu;
};

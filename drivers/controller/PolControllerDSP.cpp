#include "PolControllerDSP.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "Clock.h"
#include "EmulatedBench.h"
#include "Format.h"
#include "MeasurementTable.h"
#include "PromptHost.h"
#include "Rand.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CDriverPolControllerDSP, CVelkDriverGeneric)

namespace {

constexpr float kTwoPi = 6.2831855f;

// Request addresses of the controller (class, command, module).
constexpr int kClassController = 4;
constexpr int kOpSequenceBlock = 2;
constexpr int kOpChannelBlock = 3;
constexpr int kOpChannelValues = 5;
constexpr int kOpReadChannels = 7;
constexpr int kOpScramblingMode = 9;
constexpr int kOpWaveplateBlock = 11;
constexpr int kClassSystem = 6;
constexpr int kOpStabilizer = 41;

// AdjustPolarization's acquisition: 512 samples, the coverage test looks at
// the five rows after the middle.
constexpr int kAdjustSamples = 512;
constexpr int kAdjustMinRows = kAdjustSamples / 2 + 6;
constexpr int kAdjustFirstRow = kAdjustSamples / 2 + 1;
constexpr int kAdjustLastRow = kAdjustSamples / 2 + 5;
constexpr int kAdjustReadRetries = 16;
constexpr int kAdjustNeeded = 3;
constexpr double kAdjustDistance = 0.7;

void AppendFloat(std::vector<uint8_t>& payload, float value) {
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  payload.insert(payload.end(), bytes, bytes + 4);
}

int FloatBits(float value) {
  int bits = 0;
  std::memcpy(&bits, &value, 4);
  return bits;
}

float BitsFloat(int bits) {
  float value = 0;
  std::memcpy(&value, &bits, 4);
  return value;
}

// A payload of `bytes` bytes, or none when it cannot be had.
bool Reserve(std::vector<uint8_t>& payload, size_t bytes) {
  try {
    payload.reserve(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

const char* const kScramblingNames[] = {"POLCONSCRAMBLER_OFF",     "POLCONSCRAMBLER_RANDOM", "POLCONSCRAMBLER_SEQ",
                                        "POLCONSCRAMBLER_FAST",    "POLCONSCRAMBLER_ROT",    "POLCONSCRAMBLER_TLSXMIT",
                                        "POLCONSCRAMBLER_SOPXMIT", "POLCONSCRAMBLER_INC",    "POLCONSCRAMBLER_RELOAD"};
const char* const kSyncNames[] = {"POLCONSYNC_REPEAT", "POLCONSYNC_ONESHOT"};
const char* const kTimebaseNames[] = {"POLCONTIMEBASE_TIMER", "POLCONTIMEBASE_ADC", "POLCONTIMEBASE_EXT"};
const char* const kStartNames[] = {"POLCONSEQSTART_AUTO", "POLCONSEQSTART_EXT", "POLCONSEQSTART_POLMET"};

// "<label><name>" for a value of the table, else "<label><value> !!!".
template <size_t N>
std::string NamedLine(const char* label, int value, const char* const (&names)[N]) {
  if (value >= 0 && static_cast<size_t>(value) < N) return std::string(label) + names[value] + "\r\n";
  return travo::StrFormat("%s%d !!!\r\n", label, value);
}

}  // namespace

CDriverPolControllerDSP::CDriverPolControllerDSP() : CVelkDriverGeneric() { AddModels(); }

CDriverPolControllerDSP::CDriverPolControllerDSP(int emulation) : CVelkDriverGeneric(emulation, 0) { AddModels(); }

CDriverPolControllerDSP::~CDriverPolControllerDSP() = default;

void CDriverPolControllerDSP::AddModels() {
  for (const char* model : {"KX-3", "KX-8", "KX-10", "KX-4", "KX-5", "KX-6", "KX-7", "KX-12"})
    AddAcceptedModel(model, "00.000");
}

// --- Driver base --------------------------------------------------------------

int CDriverPolControllerDSP::Connect() {
  int r = CVelkDriverGeneric::Connect();
  // The emulated controller works at the wavelength of the emulated laser
  // and polarimeter.
  if (IsEmulation() && r == 0) m_Wavelength = kEmulatedWavelengthNm;
  if (IsEmulation() || r != 0 || GetSlot() != 1) return r;
  r = SetScramblingMode(0);
  if (r == 0) r = ReadSettings();
  if (r == 0) r = CommonVariableGetFloat(3, 1, 0, m_Wavelength);
  if (r != 0) Disconnect();
  return r;
}

int CDriverPolControllerDSP::Disconnect() { return CVelkDriverGeneric::Disconnect(); }

int CDriverPolControllerDSP::Lock() { return CVelkDriverGeneric::Lock(); }

void CDriverPolControllerDSP::Unlock() { CVelkDriverGeneric::Unlock(); }

int CDriverPolControllerDSP::DumpState(std::vector<std::string>& lines) {
  if (!IsConnected()) return 0;
  lines.clear();
  auto readInt = [&](int g, int i) {
    int v = 0;
    CommonVariableGetInt(g, i, 0, v);
    return v;
  };
  auto readFloat = [&](int g, int i) {
    float v = 0;
    CommonVariableGetFloat(g, i, 0, v);
    return static_cast<double>(v);
  };
  lines.push_back(travo::StrFormat("RepRate           : %.5f kHz\r\n", readFloat(4, 5)));
  lines.push_back(NamedLine("ScramblingMode    : ", readInt(4, 6), kScramblingNames));
  lines.push_back(NamedLine("Synchronization   : ", readInt(4, 7), kSyncNames));
  lines.push_back(NamedLine("Timebase          : ", readInt(4, 8), kTimebaseNames));
  lines.push_back(NamedLine("SeqStartTrigger   : ", readInt(4, 9), kStartNames));
  const int config = readInt(4, 10);
  static const struct {
    const char* format;
    int bit;
  } kConfigLines[] = {
      {"Config            : POLCONDRIFTCOMP     =%d\r\n", 0x40},
      {"                  : POLCONRETRIG        =%d\r\n", 0x20},
      {"                  : POLCONOVERSAMP_AUTO =%d\r\n", 0x10},
      {"                  : POLCONLOAD_EDMA_AUTO=%d\r\n", 0x08},
      {"                  : POLCONLOAD_EDMA     =%d\r\n", 0x04},
      {"                  : POLCONDAC_EDMA_AUTO =%d\r\n", 0x02},
      {"                  : POLCONDAC_EDMA      =%d\r\n", 0x01},
  };
  for (const auto& line : kConfigLines) lines.push_back(travo::StrFormat(line.format, (config & line.bit) ? 1 : 0));
  lines.push_back(travo::StrFormat("Prescaler         : %d\r\n", readInt(4, 11)));
  lines.push_back(travo::StrFormat("Holdoff Delay     : %d us\r\n", readInt(4, 12)));
  lines.push_back(travo::StrFormat("SeqLength         : %d\r\n", readInt(4, 13)));
  lines.push_back(travo::StrFormat("Oversampling      : %d\r\n", readInt(4, 14)));
  lines.push_back(travo::StrFormat("TimerShift        : %d\r\n", readInt(4, 15)));
  lines.push_back(travo::StrFormat("SuggPolMetRate    : %.4f\r\n", readFloat(4, 17)));
  lines.push_back(travo::StrFormat("SuggPolMetOverSmp : %d\r\n", readInt(4, 18)));
  return 0;
}

int CDriverPolControllerDSP::ReadSettings() {
  int r = CVelkDriverGeneric::ReadSettings();
  if (r != 0 || IsEmulation()) return r;
  m_bSettingsRead = 0;
  short hardware = 0;
  r = CommonVariableGetShort(0, 2, 0, hardware);
  if (r != 0) return r;
  switch (hardware) {
    case 0:
      m_ChannelCount = 6;
      break;
    case 1:
      m_ChannelCount = 4;
      break;
    case 2:
      m_ChannelCount = 5;
      break;
    default:
      m_ChannelCount = 0;
      break;
  }
  struct IntSetting {
    int group;
    int id;
    int* member;
  };
  if ((r = CommonVariableGetInt(4, 13, 0, m_SeqLength)) != 0) return r;
  if ((r = CommonVariableGetFloat(4, 5, 0, m_RepetitionRate)) != 0) return r;
  const IntSetting settings[] = {{4, 6, &m_ScramblingMode},  {4, 7, &m_Synchronization}, {4, 8, &m_TimeBase},
                                 {4, 9, &m_SeqStartTrigger}, {4, 10, &m_Config},         {4, 11, &m_Prescaler},
                                 {4, 12, &m_HoldOff},        {4, 15, &m_TimerShift},     {2, 15, &m_StatusWord}};
  for (const IntSetting& s : settings)
    if ((r = CommonVariableGetInt(s.group, s.id, 0, *s.member)) != 0) return r;
  int mode = 0;
  r = QueryScramblingMode(&mode);
  if (r == 0) m_bSettingsRead = 1;
  return r;
}

// --- Operations this class adds ----------------------------------------------

int CDriverPolControllerDSP::GetStatusWord(int* word) {
  if (travo::EmulationModeSetting()) {
    *word = 0;
    return 0;
  }
  if (!m_bSettingsRead) ReadSettings();
  *word = m_StatusWord;
  return 0;
}

int CDriverPolControllerDSP::SetConfigBit(int bit, int on) {
  int config = 0;
  int r = GetConfig(&config);
  if (r != 0) return r;
  const int changed = on ? (config | bit) : (config & ~bit);
  return changed == config ? 0 : SetConfig(changed);
}

int CDriverPolControllerDSP::SetDriftCompensation(int on) { return SetConfigBit(0x40, on); }

int CDriverPolControllerDSP::SetOversamplingAuto(int on) { return SetConfigBit(0x10, on); }

int CDriverPolControllerDSP::MeasureWithPolarimeter(int* value, int column) {
  *value = -1;
  int r = CommonVariableSetFloat(3, 7, 0, 50.0f);
  if (r == 0) r = CommonVariableSetInt(3, 16, 0, 100);
  if (r == 0) r = SetAcquisitionState(3);
  if (r != 0) return r;
  CMeasurementTable table;
  constexpr int kMaxReads = 101;
  for (int reads = 1;; ++reads) {
    r = ReadAcquisitionBlock(3, table);
    if (r != kDataNotReady || reads >= kMaxReads) break;
    travo::Clock().Sleep(2);
  }
  if (r == 0 && table.GetRowCount() > 0) {
    const int16_t* cell = table.GetShortCell(table.GetRowCount() - 1, column);
    if (cell) *value = *cell;
  }
  return r;
}

int CDriverPolControllerDSP::SetStabilizer(int on) {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) return 0;
  int r = CommonVariableSetFloat(3, 1, 0, m_Wavelength);
  if (r != 0) return r;
  std::vector<uint8_t> payload;
  AppendInt(payload, static_cast<uint32_t>(on));
  return Request(kClassSystem, kOpStabilizer, 13, payload);
}

// --- Scrambling mode ---------------------------------------------------------

int CDriverPolControllerDSP::SetScramblingMode(int mode) {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) {
    // The emulated controller keeps what it was told, as the instrument does.
    if (mode != 33) m_ScramblingMode = mode;
    return 0;
  }
  int hardware = 0;
  switch (mode) {
    case 7:
    case 8: {
      hardware = 2;
      int rows = 0, columns = 0;
      float* orientation = nullptr;
      float* retardation = nullptr;
      if (LoadSequence(&rows, &columns, &orientation, &retardation) == 1) {
        WriteWaveplateBlock(orientation, retardation, columns, rows);
        delete[] orientation;
        delete[] retardation;
      }
      break;
    }
    case 10:
      hardware = 1;
      break;
    case 32:
      hardware = 2;
      break;
    case 33:
      hardware = 8;
      break;
    default:
      hardware = 0;
      break;
  }
  if (mode != 33) m_ScramblingMode = mode;
  std::vector<uint8_t> payload;
  AppendInt(payload, static_cast<uint32_t>(hardware));
  int r = Request(kClassController, kOpScramblingMode, 13, payload);
  m_bSettingsRead = 0;
  return r;
}

int CDriverPolControllerDSP::QueryScramblingMode(int* mode) {
  int hardware = -1;  // emulation reads nothing: the cached code stays
  int r = CommonVariableGetInt(4, 6, 0, hardware);
  if (r != 0) return r;
  *mode = m_ScramblingMode;
  switch (hardware) {
    case 0:
      m_ScramblingMode = 0;
      break;
    case 1:
      m_ScramblingMode = 10;
      break;
    case 2:
      // A sequence mode stays as the user chose it.
      if (m_ScramblingMode != 32 && m_ScramblingMode != 7) m_ScramblingMode = 32;
      break;
    default:
      break;
  }
  *mode = m_ScramblingMode;
  return 0;
}

int CDriverPolControllerDSP::GetScramblingMode(int* mode) { return GetCached(m_ScramblingMode, mode); }

// --- Cached settings ---------------------------------------------------------

template <typename T>
int CDriverPolControllerDSP::GetCached(const T& member, T* value) {
  if (!m_bSettingsRead) {
    int r = ReadSettings();
    if (r != 0) return r;
  }
  *value = member;
  return 0;
}

int CDriverPolControllerDSP::SetCachedInt(int& member, int id, int value) {
  member = value;
  // The emulated controller keeps the value without traffic, so that what a
  // bar sent reads back as sent.
  if (IsEmulation()) return 0;
  int r = CommonVariableSetInt(4, id, 0, value);
  m_bSettingsRead = 0;
  return r;
}

int CDriverPolControllerDSP::SetSeqLength(int length) { return SetCachedInt(m_SeqLength, 13, length); }
int CDriverPolControllerDSP::GetSeqLength(int* length) { return GetCached(m_SeqLength, length); }

int CDriverPolControllerDSP::SetRepetitionRate(float kHz) {
  m_RepetitionRate = kHz;
  if (IsEmulation()) return 0;
  int r = CommonVariableSetFloat(4, 5, 0, kHz);
  m_bSettingsRead = 0;
  return r;
}
int CDriverPolControllerDSP::GetRepetitionRate(float* kHz) { return GetCached(m_RepetitionRate, kHz); }

int CDriverPolControllerDSP::SetSynchronization(int mode) {
  if (mode < 0 || mode > 5) return kNotSupported;
  int r = SetCachedInt(m_Synchronization, 7, mode % 2);
  const int start = SetCachedInt(m_SeqStartTrigger, 9, mode / 2);
  return r != 0 ? r : start;
}

int CDriverPolControllerDSP::GetSynchronization(int* mode) {
  int sync = 0;
  int r = GetCached(m_Synchronization, &sync);
  if (r != 0) return r;
  *mode = sync + 2 * m_SeqStartTrigger;
  return 0;
}

int CDriverPolControllerDSP::SetTimeBase(int base) {
  // The controller knows its timer, the polarimeter's clock and an external
  // clock (0 to 2); another code would leave the sequence without a clock.
  if (base < kTimeBaseTimer || base > kTimeBaseExternal) return kNotSupported;
  return SetCachedInt(m_TimeBase, 8, base);
}
int CDriverPolControllerDSP::GetTimeBase(int* base) { return GetCached(m_TimeBase, base); }
int CDriverPolControllerDSP::SetConfig(int flags) { return SetCachedInt(m_Config, 10, flags); }
int CDriverPolControllerDSP::GetConfig(int* flags) { return GetCached(m_Config, flags); }
int CDriverPolControllerDSP::SetPrescaler(int prescaler) { return SetCachedInt(m_Prescaler, 11, prescaler); }
int CDriverPolControllerDSP::GetPrescaler(int* prescaler) { return GetCached(m_Prescaler, prescaler); }
int CDriverPolControllerDSP::SetHoldOff(int microseconds) { return SetCachedInt(m_HoldOff, 12, microseconds); }
int CDriverPolControllerDSP::GetHoldOff(int* microseconds) { return GetCached(m_HoldOff, microseconds); }
int CDriverPolControllerDSP::SetTimerShift(int shift) { return SetCachedInt(m_TimerShift, 15, shift); }
int CDriverPolControllerDSP::GetTimerShift(int* shift) { return GetCached(m_TimerShift, shift); }

int CDriverPolControllerDSP::SetOversampling(int count, int automatic) {
  if (IsEmulation()) {
    m_Oversampling = count;
    return 0;
  }
  int r = SetOversamplingAuto(automatic);
  if (r != 0) return r;
  return SetCachedInt(m_Oversampling, 14, count);
}

int CDriverPolControllerDSP::GetOversampling(int* count) { return GetCached(m_Oversampling, count); }

int CDriverPolControllerDSP::SetSyncParam(int synchronization, int startTrigger) {
  if (synchronization < 0 || synchronization > 1 || startTrigger < 0 || startTrigger > 2) return kNotSupported;
  return SetSynchronization(synchronization + 2 * startTrigger);
}

// --- Channels ----------------------------------------------------------------

int CDriverPolControllerDSP::GetChannelCount() { return m_ChannelCount; }

float CDriverPolControllerDSP::GetMaxRetardation() { return kTwoPi; }

int CDriverPolControllerDSP::ChannelsInCache() const {
  return m_ChannelCount < 0 ? 0 : (m_ChannelCount > kMaxChannels ? kMaxChannels : m_ChannelCount);
}

int CDriverPolControllerDSP::SendChannelValues() {
  std::vector<uint8_t> payload;
  for (int c = 0; c < ChannelsInCache(); ++c) AppendFloat(payload, m_ChannelValues[c]);
  return Request(kClassController, kOpChannelValues, 16, payload);
}

int CDriverPolControllerDSP::SetChannelValue(int channel, float value) {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) {
    // The emulated light follows the emulated controller's channels, and
    // the controller reports them as set.
    if (channel >= 0 && channel < ChannelsInCache()) {
      m_ChannelValues[channel] = value;
      travo::emulated::SetControllerChannel(channel, value);
    }
    return 0;
  }
  if (channel < 0 || channel >= ChannelsInCache()) return kOutOfRange;
  m_ChannelValues[channel] = value;
  return SendChannelValues();
}

int CDriverPolControllerDSP::SetChannelValues(const float* values) {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) {
    for (int c = 0; c < ChannelsInCache(); ++c) m_ChannelValues[c] = values[c];
    travo::emulated::SetControllerChannels(values, ChannelsInCache());
    return 0;
  }
  for (int c = 0; c < ChannelsInCache(); ++c) m_ChannelValues[c] = values[c];
  return SendChannelValues();
}

int CDriverPolControllerDSP::ReadChannelValues(float* values) {
  if (!IsConnected()) return kNotConnected;
  const int count = ChannelsInCache();
  if (IsEmulation()) {
    for (int c = 0; c < count; ++c) values[c] = m_ChannelValues[c];
    return 0;
  }
  int status = 0;
  int r = Request(kClassController, kOpReadChannels, 6, {}, [&](const Reply& reply) {
    const int floats = reply.length / 4;
    if (floats > count) {
      status = kOutOfRange;
      return;
    }
    for (int c = 0; c < floats; ++c) {
      std::memcpy(&m_ChannelValues[c], reply.data + 4 * c, 4);
      values[c] = m_ChannelValues[c];
    }
  });
  return r != 0 ? r : status;
}

// --- Sequences ---------------------------------------------------------------

int CDriverPolControllerDSP::WriteSequenceBlock(const short* dacValues, int columns, int rows) {
  if (!IsConnected()) return kNotConnected;
  if (rows == 0) return 0;
  if (rows < 0 || columns < 0 || columns > 0xFFFF || (!dacValues && columns > 0)) return kOutOfRange;
  // The emulated controller keeps the length it was sent, as the instrument
  // does: a bar that uploads a sequence reads that length back.
  if (IsEmulation()) {
    m_SeqLength = rows;
    return 0;
  }
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  std::vector<uint8_t> payload;
  if (!Reserve(payload, 2 + 2 * cells)) return kNoMemory;
  AppendShort(payload, static_cast<uint16_t>(columns));
  for (size_t i = 0; i < cells; ++i) AppendShort(payload, static_cast<uint16_t>(dacValues[i]));
  m_SeqLength = rows;
  return Request(kClassController, kOpSequenceBlock, 9, payload);
}

int CDriverPolControllerDSP::WriteChannelBlock(const float* values, int channels, int rows) {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) return 0;
  if (rows < 0 || channels < 0 || (!values && rows > 0 && channels > 0)) return kOutOfRange;
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(channels);
  std::vector<uint8_t> payload;
  if (!Reserve(payload, 4 + 4 * cells)) return kNoMemory;
  AppendInt(payload, static_cast<uint32_t>(channels));
  for (size_t i = 0; i < cells; ++i) AppendFloat(payload, values[i]);
  return Request(kClassController, kOpChannelBlock, 16, payload);
}

int CDriverPolControllerDSP::WriteWaveplateBlock(const float* orientation, const float* retardation, int columns,
                                                 int rows) {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) return 0;
  if (rows < 0 || columns < 0 || ((!orientation || !retardation) && rows > 0 && columns > 0)) return kOutOfRange;
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  std::vector<uint8_t> payload;
  if (!Reserve(payload, 4 + 8 * cells)) return kNoMemory;
  AppendInt(payload, static_cast<uint32_t>(columns));
  for (size_t i = 0; i < cells; ++i) {
    AppendFloat(payload, orientation[i]);
    AppendFloat(payload, retardation[i]);
  }
  return Request(kClassController, kOpWaveplateBlock, 16, payload);
}

float CDriverPolControllerDSP::DefaultRetardation(int column) { return column == 2 ? 0.5f : 0.25f; }

int CDriverPolControllerDSP::LoadSequence(int* rows, int* columns, float** orientation, float** retardation) {
  travo::IAppSettings& settings = travo::AppSettings();
  *orientation = nullptr;
  *retardation = nullptr;
  *columns = settings.GetSettingInt(kSettingsSection, "SeqCols", 0);
  *rows = settings.GetSettingInt(kSettingsSection, "SeqSize", 0);
  if (*columns < 1 || *rows < 1) return 0;
  // Settings that no controller wrote are not taken for a sequence.
  const long long cells = static_cast<long long>(*rows) * *columns;
  if (cells > kMaxStoredCells) return 0;
  auto orient = std::make_unique<float[]>(static_cast<size_t>(cells));
  auto retard = std::make_unique<float[]>(static_cast<size_t>(cells));
  for (int r = 0; r < *rows; ++r) {
    for (int c = 0; c < *columns; ++c) {
      const size_t at = static_cast<size_t>(r) * static_cast<size_t>(*columns) + static_cast<size_t>(c);
      orient[at] = BitsFloat(
          settings.GetSettingInt(kSettingsSection, travo::StrFormat("SeqOrient%02d_%02d", r, c), FloatBits(0.0f)));
      retard[at] = BitsFloat(settings.GetSettingInt(kSettingsSection, travo::StrFormat("SeqRetard%02d_%02d", r, c),
                                                    FloatBits(DefaultRetardation(c))));
    }
  }
  *orientation = orient.release();
  *retardation = retard.release();
  return 1;
}

int CDriverPolControllerDSP::SaveSequence(int rows, int columns, const float* orientation, const float* retardation) {
  // A sequence that could not be loaded back is not written: each cell is
  // two settings.
  if (static_cast<long long>(rows) * columns > kMaxStoredCells) return 0;
  travo::IAppSettings& settings = travo::AppSettings();
  settings.WriteSettingInt(kSettingsSection, "SeqCols", columns);
  settings.WriteSettingInt(kSettingsSection, "SeqSize", rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const size_t at = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
      settings.WriteSettingInt(kSettingsSection, travo::StrFormat("SeqOrient%02d_%02d", r, c),
                               FloatBits(orientation ? orientation[at] : 0.0f));
      settings.WriteSettingInt(kSettingsSection, travo::StrFormat("SeqRetard%02d_%02d", r, c),
                               FloatBits(retardation ? retardation[at] : DefaultRetardation(c)));
    }
  }
  return 1;
}

// --- AdjustPolarization ------------------------------------------------------

int CDriverPolControllerDSP::ReadAdjustment(CVelkDriverPolarimeter& polarimeter) {
  // Retries are counted for failed reads only: the instrument's own "not
  // ready" is waited for, but no longer than the driver's time-out.
  int timeout = GetTimeout();
  if (timeout < 1) timeout = m_Timeout;
  const uint32_t start = travo::Clock().GetTickCount();
  int budget = kAdjustReadRetries;
  int r = 0;
  for (;;) {
    int done = 0;
    r = polarimeter.ReadMeasurement(&done, -1, 0x7FFFFFFF);
    if (r != 0 && r != kDataNotReady) {
      polarimeter.SetAcquisitionActive(1);
      r = kDataNotReady;
      --budget;
    }
    travo::Clock().Sleep(10);
    if (r != kDataNotReady) break;
    if (budget <= 0 || travo::Clock().GetTickCount() - start >= static_cast<uint32_t>(timeout)) return kNoUsableData;
  }
  if (polarimeter.GetAcquisition().GetRowCount() <= kAdjustMinRows) return kNoUsableData;
  return 0;
}

int CDriverPolControllerDSP::CountReferencesFound(CVelkDriverPolarimeter& polarimeter) {
  static const double kReferences[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const CMeasurementSOP& measurement = polarimeter.GetAcquisition();
  int found = 0;
  for (const auto& reference : kReferences) {
    for (int row = kAdjustFirstRow; row <= kAdjustLastRow; ++row) {
      const CStokesVector s = measurement.GetStokes(row);
      const double d1 = s.S1 / s.S0 - reference[0];
      const double d2 = s.S2 / s.S0 - reference[1];
      const double d3 = s.S3 / s.S0 - reference[2];
      if (std::sqrt(d1 * d1 + d2 * d2 + d3 * d3) < kAdjustDistance) {
        ++found;
        break;
      }
    }
  }
  return found;
}

int CDriverPolControllerDSP::AdjustPolarization(CVelkDriverPolarimeter* polarimeter) {
  std::unique_ptr<travo::IProgressWindow> progress =
      travo::PromptHost().OpenProgress("Adjusting polarization controller ...");
  int result = 0;
  int percent = 0;
  for (;;) {
    percent += 10;
    if (percent > 100) percent = 0;
    progress->SetPercent(percent);
    if (m_RepetitionRate == 0.0f) {
      SetSynchronization(0);
      SetHoldOff(0);
    } else {
      SetSynchronization(2);
      SetHoldOff(310);
    }
    m_ScramblingMode = 8;
    result = SetScramblingMode(8);
    if (result != 0 || !polarimeter) break;

    int savedOversampling = 0;
    polarimeter->CommonVariableGetInt(3, 6, 0, savedOversampling);
    if (m_RepetitionRate != 0.0f) {
      polarimeter->SetSamplingRate(m_RepetitionRate, nullptr);
      polarimeter->CommonVariableSetInt(3, 6, 0, 6);
    }
    travo::Clock().Sleep(100);
    polarimeter->StopAcquisition();
    polarimeter->CommonVariableSetInt(3, 16, 0, kAdjustSamples);
    polarimeter->CommonVariableSetInt(3, 3, 0, 0);
    polarimeter->SetAcquisitionActive(1);
    result = ReadAdjustment(*polarimeter);
    int found = 0;
    if (result == 0) {
      found = CountReferencesFound(*polarimeter);
      progress->SetText(travo::StrFormat("Adjusting polarization controller: %d/%d SOPs found", found, kAdjustNeeded));
    }
    polarimeter->CommonVariableSetInt(3, 6, 0, savedOversampling);
    if (result != 0 || found >= kAdjustNeeded) break;

    // Not enough of the sphere covered: new random plates for the next pass.
    const int channels = ChannelsInCache();
    std::vector<float> values(static_cast<size_t>(channels) * 6);
    // Retardations of several turns: the plates are periodic, and the wider
    // spread scatters the output over the sphere faster than one turn would.
    constexpr float kPi = 3.1415927f;
    for (float& v : values) v = static_cast<float>(travo::Rand()) / 32767.0f * GetMaxRetardation() * 2.0f * kPi;
    result = WriteChannelBlock(values.data(), channels, 6);
    SaveSequence(6, channels, values.data(), nullptr);
    if (result != 0 || progress->IsCancelled()) break;
  }
  progress->Close();
  return result;
}

std::string CDriverPolControllerDSP::GetIdString() { return GetSerialNumber(); }

int CDriverPolControllerDSP::GetModeCode(int flag) { return flag ? 3 : 2; }

// Service operations of the polarimeter driver: the raw sample memory and
// its conversion with the instrument's calibration header, a system value
// for the debug display and the dark operation.
#include <algorithm>
#include <cstring>

#include "Format.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppLog.h"

namespace {

template <class T>
T ReadLittle(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

float CVelkDriverPolarimeter::CalDataHeader::Temperature() const { return ReadLittle<float>(bytes.data() + 1852); }
float CVelkDriverPolarimeter::CalDataHeader::CentreWavelength() const { return ReadLittle<float>(bytes.data() + 1860); }
float CVelkDriverPolarimeter::CalDataHeader::Span() const { return ReadLittle<float>(bytes.data() + 1864); }
int32_t CVelkDriverPolarimeter::CalDataHeader::EntryCount() const { return ReadLittle<int32_t>(bytes.data() + 1868); }

int CVelkDriverPolarimeter::LoadDebugMemory() {
  std::lock_guard lock(m_Lock);
  int32_t size = 0;
  int r = QuerySystemBlock19(size);
  if (r != 0) throw r;
  if (size == 0) throw static_cast<int>(kBufferTooSmall);
  r = QuerySystemBlock18();
  if (r != 0) throw r;
  m_DebugMemory = GetSystemBlock();
  travo::AppLog().LogInfo("Debug Memory Loaded", __FILE__, __LINE__);
  return 0;
}

int CVelkDriverPolarimeter::ReadCalDataHeader(CalDataHeader& header, std::vector<CalDataEntry>& entries) {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) return 0;
  std::vector<uint8_t> payload;
  AppendInt(payload, 0);
  // A header cut short would leave its wavelengths and count unread: such a
  // reply gives 10. Only the entries the reply really holds are taken,
  // however many the header names.
  return PolRequest(
      2, 6, payload,
      [&](const Reply& reply) {
        std::memcpy(header.bytes.data(), reply.data, kCalHeaderBytes);
        const int32_t named = std::max<int32_t>(header.EntryCount(), 0);
        const int32_t held = (reply.length - kCalHeaderBytes) / kCalEntryBytes;
        entries.assign(static_cast<size_t>(std::min(named, held)), CalDataEntry{});
        for (size_t i = 0; i < entries.size(); ++i)
          std::memcpy(&entries[i], reply.data + kCalHeaderBytes + i * kCalEntryBytes, kCalEntryBytes);
      },
      kCalHeaderBytes);
}

void CVelkDriverPolarimeter::ConvertDebugMemory(double wavelengthA, double wavelengthB) {
  std::lock_guard lock(m_Lock);
  int r = ReadCalDataHeader(m_CalDataHeader, m_CalDataEntries);
  if (r != 0) throw r;
  travo::AppLog().LogInfo(travo::StrFormat("Debug CalDataHeader Loaded: T=%.2f°", m_CalDataHeader.Temperature()),
                          __FILE__, __LINE__);
  // Without entries there is nothing to convert with.
  if (m_CalDataEntries.empty()) throw static_cast<int>(kOutsideCalibration);
  const size_t n = m_DebugMemory.size() / 8;
  if (m_DebugMeasurement.SetRowCount(static_cast<int>(n)) != 0) throw static_cast<int>(kBufferTooSmall);
  CStokesVector* rows = m_DebugMeasurement.GetStokesRows();
  CalDataEntry entry;
  for (size_t i = 0; i < n; ++i) {
    // The samples run from A towards B.
    const double wavelength =
        n == 1 ? wavelengthA : wavelengthA + static_cast<double>(i) * (wavelengthB - wavelengthA) / (n - 1);
    uint16_t raw[4];
    std::memcpy(raw, m_DebugMemory.data() + 8 * i, sizeof raw);
    // A sample outside the calibration data has no Stokes vector: 0.
    CStokesVector out;
    if (GetCalEntry(static_cast<float>(wavelength), entry) == 0) {
      ConvertRawSample(raw, entry, out);
    } else {
      for (uint16_t& word : raw) word &= 0x0FFF;
    }
    std::memcpy(m_DebugMemory.data() + 8 * i, raw, sizeof raw);
    rows[i] = out;
  }
  WriteAcquisitionInfo(m_DebugMeasurement);
}

int CVelkDriverPolarimeter::GetCalEntry(float wavelength, CalDataEntry& out) const {
  const size_t k = m_CalDataEntries.size();
  if (k == 0) return kOutsideCalibration;
  const double centre = m_CalDataHeader.CentreWavelength();
  const double span = m_CalDataHeader.Span();
  const double lo = centre - span / 2;
  if (k < 2) {
    if (wavelength < lo || wavelength > centre + span / 2) return kOutsideCalibration;
    out = m_CalDataEntries[0];
    return 0;
  }
  for (size_t i = 0; i < k; ++i) {
    const double lower = lo + static_cast<double>(i) * span;
    if (wavelength >= lower && wavelength < lower + span) {
      out = m_CalDataEntries[i];
      const float advance = static_cast<float>(wavelength - lower);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.matrix[r][c] += advance * out.slope[r][c];
      return 0;
    }
  }
  out = wavelength < lo ? m_CalDataEntries[0] : m_CalDataEntries[k - 1];
  return 0;
}

void CVelkDriverPolarimeter::ConvertRawSample(uint16_t raw[4], const CalDataEntry& entry, CStokesVector& out) const {
  int16_t d[4];
  for (int j = 0; j < 4; ++j) {
    raw[j] &= 0x0FFF;
    d[j] = static_cast<int16_t>(raw[j] - entry.offset[j]);
  }
  float s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = 0.0f;
    for (int j = 0; j < 4; ++j) s[i] += d[j] * entry.matrix[i][j];
  }
  out = CStokesVector(s[0], s[1], s[2], s[3]);
}

int CVelkDriverPolarimeter::ReadSystemValue14(float* value) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) {
    *value = 20.0f;
    return 0;
  }
  float read = 0.0f;
  r = CommonVariableGetFloat(0, 14, 0, read);
  if (r == 0) {
    *value = read;
    m_SystemValue14 = read;
  }
  return r;
}

int CVelkDriverPolarimeter::RunDarkOperation() {
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) return 0;
  m_bSettingsRead = 0;
  std::vector<uint8_t> payload;
  AppendInt(payload, 0);
  return PolRequest(35, 13, payload);
}

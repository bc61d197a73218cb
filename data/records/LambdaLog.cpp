/*
 * Keeps the wavelengths logged during a laser sweep and turns a time into a wavelength by linear
 * interpolation. GetWavelengthAtTime needs the points, speed, step and time offset in place, and
 * BuildSampleGrid calls it for each sample, so the grid is built after they are set. WriteToBuffer
 * and ReadFromBuffer move the log through a flat buffer without the grid; Serialize uses a
 * big-endian stream with it, and parses into a separate log that replaces this one once complete.
 * The mode hop checks compare differences of neighbouring points with their mean.
 */
#include "LambdaLog.h"

#include <cmath>
#include <cstring>
#include <new>

#include "File.h"
#include "StreamPrimitives.h"
#include "TvbFormat.h"

namespace {

// Resizes to n values, or empties the vector and gives -1.
template <class T>
int Allocate(std::vector<T>& values, int n) {
  if (n == static_cast<int>(values.size())) return 0;
  // clear() alone keeps the storage, so shrink_to_fit asks for its release before the new block is
  // requested. The old values are lost from here on, also when the resize fails.
  values.clear();
  values.shrink_to_fit();
  if (n < 0 || n > CLambdaLog::kMaxPoints) return -1;
  try {
    values.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    values.clear();
    return -1;
  }
  return 0;
}

// A count carried as a double in a transfer buffer: a finite value from 0 to
// the maximum, truncated as the instrument's integer.
bool CountFromDouble(double value, int& count) {
  // Tested before the conversion, because a double outside the int range has no defined
  // conversion. 1000.9 gives 1000, while -0.5 and NaN are refused.
  if (!std::isfinite(value) || value < 0.0 || value > CLambdaLog::kMaxPoints) return false;
  count = static_cast<int>(value);
  return true;
}

// The index counts doubles, so index 5 reads bytes 40 to 47. memcpy is used because the buffer
// need not be aligned for a double.
double DoubleAt(const unsigned char* buffer, size_t index) {
  double value;
  std::memcpy(&value, buffer + index * sizeof(double), sizeof value);
  return value;
}

void PutDouble(unsigned char* buffer, size_t index, double value) {
  std::memcpy(buffer + index * sizeof(double), &value, sizeof value);
}

// The file form's payload, read from memory with the bytes left counted.
class PayloadReader {
 public:
  PayloadReader(CArchive& ar, uint64_t length) : m_ar(ar), m_left(length) {}
  uint64_t Left() const { return m_left; }
  double Double() {
    Take(8);
    double v;
    ReadDoubleBE(m_ar, v);
    return v;
  }
  uint32_t UInt32() {
    Take(4);
    uint32_t v;
    ReadUInt32BE(m_ar, v);
    return v;
  }
  // A count of `size`-byte values that the payload can still hold.
  int Count(uint64_t size) {
    uint32_t n = UInt32();
    // size has 64 bits, so n * size cannot wrap. The count word is already deducted: with 20 bytes
    // left behind it, a count of 3 doubles needs 24 and is refused.
    if (n > static_cast<uint32_t>(CLambdaLog::kMaxPoints) || n * size > m_left) travo::tvb::ThrowBadRecord(m_ar);
    return static_cast<int>(n);
  }

 private:
  void Take(uint64_t n) {
    if (n > m_left) travo::tvb::ThrowBadRecord(m_ar);
    m_left -= n;
  }
  CArchive& m_ar;
  uint64_t m_left;
};

}  // namespace

void CLambdaLog::Reset() {
  m_wavelengths = {};
  m_grid = {};
  m_aux = {};
  m_dTimeOffset = 0.0005;
  m_dStart = m_dStop = m_dSpeed = m_dStep = 0.0;
  m_dExtraA = m_dExtraB = m_dExtraC = 0.0;
}

int CLambdaLog::SetSize(int n) { return Allocate(m_wavelengths, n); }
int CLambdaLog::SetAuxCount(int n) { return Allocate(m_aux, n); }

void CLambdaLog::Copy(const CLambdaLog& other) {
  if (this == &other) return;
  // Sizing first lets the assignment reuse that storage, so a failed allocation is caught inside
  // Allocate. The parameters go with the wavelengths; the grid and the auxiliary values are
  // handled on their own, and one that cannot be allocated ends up empty.
  if (SetSize(other.GetCount()) == 0) {
    m_wavelengths = other.m_wavelengths;
    m_dStart = other.m_dStart;
    m_dStop = other.m_dStop;
    m_dSpeed = other.m_dSpeed;
    m_dStep = other.m_dStep;
    m_dTimeOffset = other.m_dTimeOffset;
    m_dExtraA = other.m_dExtraA;
    m_dExtraB = other.m_dExtraB;
    m_dExtraC = other.m_dExtraC;
  }
  if (Allocate(m_grid, other.GetGridCount()) == 0) m_grid = other.m_grid;
  if (SetAuxCount(other.GetAuxCount()) == 0) m_aux = other.m_aux;
}

double CLambdaLog::GetWavelengthAtTime(double t, int outsideMarker) const {
  const int count = GetCount();
  if (count >= 2 && m_dStep != 0.0) {
    // Position in points: nm swept over nm per point. With speed 100, step 0.01 and offset 0.0005,
    // t = 0.010025 gives 1.0525 / 0.01 = 105.25, a quarter of the way from point 105 to 106.
    double x = (t + m_dTimeOffset) * m_dSpeed / m_dStep;
    // Truncation toward zero: just before the first point still interpolates
    // from it. Checked before the conversion, so no value can overflow it.
    if (x > -1.0 && x < static_cast<double>(count - 1)) {
      // x is below count - 1, so i + 1 stays in the array: for 5 points i is at most 3. An x
      // exactly on the last point goes to the fallback, and so does NaN.
      int i = static_cast<int>(x);
      const double* w = m_wavelengths.data();
      return w[i] + (x - i) * (w[i + 1] - w[i]);
    }
  }
  return outsideMarker ? -1.0 : (t * m_dSpeed + m_dStart) * 1e-9;
}

int CLambdaLog::BuildSampleGrid(double t0, double t1, double dt) {
  if (!(dt > 0.0) || !std::isfinite(dt)) return -1;
  // The added half makes the later truncation round: 9.8 steps become 10.3 and give 10 samples. A
  // t1 before t0 gives an empty grid, which is no failure.
  double span = (t1 - t0) / dt + 0.5;
  if (!std::isfinite(span) || span > kMaxPoints) return -1;
  int n = span > 0.0 ? static_cast<int>(span) : 0;
  if (Allocate(m_grid, n) != 0) return -1;
  // The time is computed from k, so rounding errors do not add up along the grid. Marker 0 gives
  // samples outside the log the nominal wavelength instead of -1.
  for (int k = 0; k < n; ++k) m_grid[static_cast<size_t>(k)] = GetWavelengthAtTime(k * dt + t0, 0);
  return 0;
}

// 88 and 48 are headers of 11 and 6 doubles. 1000 points with 10 auxiliary values need 20 + 8000 +
// 88 = 8108 bytes.
size_t CLambdaLog::GetBufferSize() const {
  if (!m_aux.empty()) return m_aux.size() * 2 + m_wavelengths.size() * 8 + 88;
  return m_wavelengths.size() * 8 + 48;
}

int CLambdaLog::WriteToBuffer(void* buffer, size_t bytes) const {
  if (!buffer || bytes < GetBufferSize()) return -1;
  auto* b = static_cast<unsigned char*>(buffer);
  const size_t count = m_wavelengths.size();
  PutDouble(b, 0, static_cast<double>(count));
  size_t first;
  if (m_aux.empty()) {
    PutDouble(b, 1, m_dStart);
    PutDouble(b, 2, m_dStop);
    PutDouble(b, 3, m_dSpeed);
    PutDouble(b, 4, m_dStep);
    PutDouble(b, 5, m_dTimeOffset);
    first = 6;
  } else {
    // The short form has the start wavelength in this slot; a negative number here is how
    // ReadFromBuffer recognises the long form.
    PutDouble(b, 1, -1.0);
    PutDouble(b, 2, m_dStart);
    PutDouble(b, 3, m_dStop);
    PutDouble(b, 4, m_dSpeed);
    PutDouble(b, 5, m_dStep);
    PutDouble(b, 6, m_dTimeOffset);
    PutDouble(b, 7, m_dExtraA);
    PutDouble(b, 8, m_dExtraB);
    PutDouble(b, 9, m_dExtraC);
    PutDouble(b, 10, static_cast<double>(m_aux.size()));
    first = 11;
  }
  if (count) std::memcpy(b + first * 8, m_wavelengths.data(), count * 8);
  if (!m_aux.empty()) std::memcpy(b + first * 8 + count * 8, m_aux.data(), m_aux.size() * 2);
  return 0;
}

int CLambdaLog::ReadFromBuffer(const void* buffer, size_t bytes) {
  // Everything is checked before the log changes: a short or garbled buffer
  // from an instrument leaves the log as it was.
  if (!buffer || bytes < 16) return kBadBuffer;
  const auto* b = static_cast<const unsigned char*>(buffer);
  int count;
  if (!CountFromDouble(DoubleAt(b, 0), count)) return kBadBuffer;
  const double marker = DoubleAt(b, 1);
  const size_t n = static_cast<size_t>(count);
  if (marker >= 0.0) {
    if (bytes < 48 + n * 8) return kBadBuffer;
    if (SetSize(count) != 0 || SetAuxCount(0) != 0) return -1;
    m_dStart = marker;
    m_dStop = DoubleAt(b, 2);
    m_dSpeed = DoubleAt(b, 3);
    m_dStep = DoubleAt(b, 4);
    m_dTimeOffset = DoubleAt(b, 5);
    m_dExtraA = 2.0;
    m_dExtraB = 0.0;
    if (n) std::memcpy(m_wavelengths.data(), b + 48, n * 8);
    return 0;
  }
  if (!(marker >= -1.0)) return kBadBuffer;  // below -1 or NaN: no form of ours
  // Must hold before slot 10 is read, the last one of the header at bytes 80 to 87. The full
  // length can be tested once that count is known.
  if (bytes < 88 + n * 8) return kBadBuffer;
  int auxCount;
  if (!CountFromDouble(DoubleAt(b, 10), auxCount)) return kBadBuffer;
  const size_t aux = static_cast<size_t>(auxCount);
  if (bytes < 88 + n * 8 + aux * 2) return kBadBuffer;
  if (SetSize(count) != 0 || SetAuxCount(auxCount) != 0) return -1;
  m_dStart = DoubleAt(b, 2);
  m_dStop = DoubleAt(b, 3);
  m_dSpeed = DoubleAt(b, 4);
  m_dStep = DoubleAt(b, 5);
  m_dTimeOffset = DoubleAt(b, 6);
  m_dExtraA = DoubleAt(b, 7);
  m_dExtraB = DoubleAt(b, 8);
  m_dExtraC = DoubleAt(b, 9);
  if (n) std::memcpy(m_wavelengths.data(), b + 88, n * 8);
  if (aux) std::memcpy(m_aux.data(), b + 88 + n * 8, aux * 2);
  return 0;
}

void CLambdaLog::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // 76 is the fixed part, eight doubles and three counts. An auxiliary value takes 4 bytes here,
    // not 2: 100 points and 2 auxiliary values without a grid give 8 + 800 + 76 = 884.
    uint64_t length = m_aux.size() * 4 + (m_wavelengths.size() + m_grid.size()) * 8 + 76;
    WriteUInt32BE(ar, static_cast<uint32_t>(length));
    for (double v : {m_dTimeOffset, m_dStart, m_dStop, m_dSpeed, m_dStep}) WriteDoubleBE(ar, v);
    WriteUInt32BE(ar, static_cast<uint32_t>(m_wavelengths.size()));
    for (double v : m_wavelengths) WriteDoubleBE(ar, v);
    WriteUInt32BE(ar, static_cast<uint32_t>(m_grid.size()));
    for (double v : m_grid) WriteDoubleBE(ar, v);
    WriteDoubleBE(ar, m_dExtraA);
    WriteDoubleBE(ar, m_dExtraB);
    WriteUInt32BE(ar, static_cast<uint32_t>(m_aux.size()));
    // Widened with its sign: -2 is stored as 0xFFFFFFFE, and the reader's cast to 16 bits gives -2
    // again.
    for (int16_t v : m_aux) WriteUInt32BE(ar, static_cast<uint32_t>(static_cast<int32_t>(v)));
    WriteDoubleBE(ar, m_dExtraC);
    return;
  }

  // The payload is taken whole first, so the caller goes on right behind it
  // whatever it holds.
  uint32_t length = travo::tvb::ReadLength(ar);
  std::vector<uint8_t> payload(length);
  if (length) ar.ReadExact(payload.data(), length);
  CMemFile memory(payload.data(), length);
  CArchive in(&memory, CArchive::load);

  CLambdaLog log;
  try {
    PayloadReader r(in, length);
    log.m_dTimeOffset = r.Double();
    log.m_dStart = r.Double();
    log.m_dStop = r.Double();
    log.m_dSpeed = r.Double();
    log.m_dStep = r.Double();
    log.m_wavelengths.resize(static_cast<size_t>(r.Count(8)));
    for (double& v : log.m_wavelengths) v = r.Double();
    log.m_grid.resize(static_cast<size_t>(r.Count(8)));
    for (double& v : log.m_grid) v = r.Double();
    // Older files end after the grid or after the auxiliary values.
    if (r.Left() > 0) {
      // Fields that an older payload lacks keep the 0 given by the constructor of log.
      log.m_dExtraA = r.Double();
      log.m_dExtraB = r.Double();
    }
    if (r.Left() > 0) {
      log.m_aux.resize(static_cast<size_t>(r.Count(4)));
      for (int16_t& v : log.m_aux) v = static_cast<int16_t>(r.UInt32());
    }
    if (r.Left() > 0) log.m_dExtraC = r.Double();
  } catch (const CArchiveException&) {
    Reset();
    travo::tvb::ThrowBadRecord(ar);
  }
  *this = std::move(log);
}

bool CLambdaLog::HasModeHop(double factor) const {
  const int count = GetCount();
  if (count < 2) return false;
  std::vector<double> steps(static_cast<size_t>(count - 1));
  for (size_t i = 0; i + 1 < m_wavelengths.size(); ++i) steps[i] = (m_wavelengths[i + 1] - m_wavelengths[i]) / 1e-9;
  double minimum, maximum, mean, variance;
  GetMinMax(steps.data(), count - 1, minimum, maximum);
  GetMeanVariance(steps.data(), count - 1, mean, variance);
  // Factor 1 allows 0.15 of the mean: for a mean step of 0.01 nm, steps from 0.0085 to 0.0115
  // pass.
  double tolerance = factor / 4 * 0.6 * mean;
  return minimum < mean - tolerance || maximum > mean + tolerance;
}

int CLambdaLog::FindModeHops(CFloatArray& out) const {
  const int count = GetCount();
  if (count < 2) return 0;
  std::vector<double> steps(static_cast<size_t>(count - 1));
  for (size_t i = 0; i + 1 < m_wavelengths.size(); ++i) steps[i] = m_wavelengths[i + 1] - m_wavelengths[i];
  double mean, variance;
  GetMeanVariance(steps.data(), count - 1, mean, variance);
  double threshold = variance > 0.0 ? 2.4 * std::sqrt(variance) : 0.0;
  // Negated so that NaN takes the floor too. For steps of 10 pm with a deviation of 2 pm, 4.8 pm
  // is raised to 15 pm, so steps above 25 pm or below -5 pm are hops.
  if (!(threshold >= 1.5e-11)) threshold = 1.5e-11;
  int hops = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] > mean + threshold || steps[i] < mean - threshold) {
      // steps[i] runs from point i to i + 1. Hops are appended; what out held before stays.
      out.Add(static_cast<float>(m_wavelengths[i]));
      ++hops;
    }
  }
  return hops;
}

void GetMinMax(const double* values, int n, double& min, double& max) {
  min = max = 0.0;
  if (n <= 0) return;
  min = max = values[0];
  for (int i = 1; i < n; ++i) {
    if (values[i] < min) min = values[i];
    if (values[i] > max) max = values[i];
  }
}

void GetMeanVariance(const double* values, int n, double& mean, double& variance) {
  mean = variance = 0.0;
  if (n <= 0) return;
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += values[i];
    squares += values[i] * values[i];
  }
  mean = sum / n;
  // For 1, 2, 3 this is 14 / 2 - (6 / 2) * (6 / 3) = 1.
  if (n >= 2) variance = squares / (n - 1) - (sum / (n - 1)) * (sum / n);
}

// Calibration data of the polarimeter driver: the user calibration, the
// noise floor from the instrument's power calibration per gain, and the
// instrument's own gain vector and matrix.
#include <bit>
#include <cmath>
#include <cstring>

#include "NumMatrix.h"
#include "Rand.h"
#include "VelkDriverPolarimeter.h"

void CVelkDriverPolarimeter::LoadUserCalibration(const char* fileName) {
  std::lock_guard lock(m_Lock);
  if (!fileName || !*fileName) {
    m_UserCalActive = 0;
    m_UserCalFile.clear();
    return;
  }
  // Loaded aside, so that a file that ends early never leaves the previous
  // set's matrices under the new file's name.
  CCalibrationSet loaded;
  if (loaded.LoadFromFile(fileName) != 0) {
    // A file that cannot be read corrects nothing: an unreadable set would
    // otherwise be applied as whatever it held.
    m_UserCalActive = 0;
    m_UserCalFile.clear();
    return;
  }
  m_UserCal.Copy(loaded);
  m_UserCalActive = 1;
  m_UserCalFile = fileName;
}

void CVelkDriverPolarimeter::SetUserCalibration(const CCalibrationSet& set, int index) {
  std::lock_guard lock(m_Lock);
  m_UserCal.Copy(set);
  if (index >= 0) {
    // Only the chosen entry; an index past the set leaves none.
    const bool present = index < set.GetCount();
    m_UserCal.RemoveAll(false);
    if (present) m_UserCal.Add(set.GetEntry(index));
  }
  m_UserCalActive = 1;
  m_UserCalFile = "Default";
}

void CVelkDriverPolarimeter::ApplyCalibration(float* rows, int n) {
  if (!rows || n <= 0) return;
  std::lock_guard lock(m_Lock);
  // Below the noise floor of the present gain the power is not known; it is
  // replaced by a value between half the floor and the floor.
  const int gain = GetChannelGain(0);
  if (gain >= 0 && gain < m_GainCalibration.GetSize()) {
    const float floor = static_cast<float>(m_GainCalibration.GetAt(gain) * 0.4 / 8192.0);
    for (int r = 0; r < n; ++r) {
      float& s0 = rows[4 * static_cast<size_t>(r)];
      if (s0 <= floor) s0 = static_cast<float>((0.5 + 0.5 * travo::Rand() / 32767.0) * floor);
    }
  }
  if (m_UserCalActive && m_UserCal.GetCount() > 0) ApplyCalibrationMatrix(m_UserCal.GetEntry(0), rows, n);
  if (m_RefSOPUse > 0 && m_RefSOPSet.GetCount() > 0) ApplyCalibrationMatrix(m_RefSOPSet.GetEntry(0), rows, n);
}

CVelkDriverPolarimeter::ReferenceSnapshot CVelkDriverPolarimeter::GetReferenceSnapshot() {
  std::lock_guard lock(m_Lock);
  ReferenceSnapshot snapshot;
  const int rows = m_Result.GetRowCount();
  if (rows > 0) {
    snapshot.hasReading = true;
    snapshot.lastReading = m_Result.GetStokes(rows - 1);
  }
  snapshot.mode = m_RefSOPUse;
  if (m_RefSOPSet.GetCount() > 0) {
    snapshot.hasMatrix = true;
    snapshot.matrix = m_RefSOPSet.GetEntry(0);
  }
  return snapshot;
}

void CVelkDriverPolarimeter::SetReference(const CCalibrationMatrix* matrix, int mode) {
  std::lock_guard lock(m_Lock);
  if (matrix) {
    m_RefSOPSet.RemoveAll(false);
    m_RefSOPSet.Add(*matrix);
  }
  m_RefSOPUse = mode;
}

int CVelkDriverPolarimeter::LoadGainCalibration() {
  std::lock_guard lock(m_Lock);
  m_GainCalibration.RemoveAll();
  float factor = 1.0f;
  int r = CommonVariableGetFloat(3, 42, 0, factor);
  if (r != 0) return r;
  std::vector<uint8_t> bytes;
  r = ReadInstrumentFileData("DSPFLASH", "PowerCal00.bin", bytes);
  if (r != 0) return r;
  const float k = std::bit_cast<float>(uint32_t{0x392F2D7A});
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    uint32_t bits = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                    static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    m_GainCalibration.Add(k * std::bit_cast<float>(bits) * factor);
  }
  return 0;
}

double CVelkDriverPolarimeter::GetGainCalibrationValue(int gainIndex) const {
  if (m_GainCalibration.GetSize() == 0) return -1.0;
  // An index beyond the table has no value either.
  if (gainIndex < 0 || gainIndex >= m_GainCalibration.GetSize()) return -1.0;
  return m_GainCalibration.GetAt(gainIndex);
}

int CVelkDriverPolarimeter::ReadGainVector(int channel, float out[4]) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(i + 1);
    return 0;
  }
  int steps = 0;
  r = CommonVariableGetInt(3, 19, 0, steps);
  if (r != 0) return r;
  const int gain = GetChannelGain(channel);
  for (int i = 0; i < 4; ++i) r = CommonVariableGetFloat(3, 20, i + 4 * gain + 4 * channel * steps, out[i]);
  return r;
}

int CVelkDriverPolarimeter::ReadCalibrationMatrix(int channel, CNumMatrix& m) {
  CNumMatrix::Resize(&m, 4, 4);
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) {
    for (uint32_t row = 0; row < 4; ++row)
      for (uint32_t col = 0; col < 4; ++col) m[row][col] = row == col ? row + 1.0 : 0.0;
    return 0;
  }
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float value = 0.0f;
      r = CommonVariableGetFloat(3, 21, col + 4 * row + 16 * channel, value);
      m[row][col] = value;
    }
  return r;
}

int CVelkDriverPolarimeter::CheckCalibration(int channel, float gains[4], double* meanDopError) {
  {
    std::lock_guard lock(m_Lock);
    if (m_Acquisition.GetRowCount() <= 0) return kBufferEmpty;
  }
  ReadGainVector(channel, gains);
  CNumMatrix matrix, inverse, samples, corrected;
  int r = ReadCalibrationMatrix(channel, matrix);
  if (r != 0) return r;
  CNumMatrix::Invert(&matrix, &inverse);
  std::lock_guard lock(m_Lock);
  const uint32_t n = static_cast<uint32_t>(m_Acquisition.GetRowCount());
  CNumMatrix::Resize(&samples, 4, n);
  if (samples.GetCols() != n) return kBufferTooSmall;
  for (uint32_t i = 0; i < n; ++i) {
    const CStokesVector v = m_Acquisition.GetStokes(static_cast<int>(i));
    samples[0][i] = v.S0;
    samples[1][i] = v.S1;
    samples[2][i] = v.S2;
    samples[3][i] = v.S3;
  }
  CNumMatrix::Multiply(&inverse, &samples, &corrected);
  if (meanDopError && corrected.GetCols() == n && corrected.GetRows() == 4) {
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
      const double dop = std::sqrt(corrected[1][i] * corrected[1][i] + corrected[2][i] * corrected[2][i] +
                                   corrected[3][i] * corrected[3][i]) /
                         corrected[0][i];
      sum += (dop - 1.0) * (dop - 1.0);
    }
    *meanDopError = sum / n;
  }
  return r;
}

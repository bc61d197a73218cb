// CLambdaLog: the wavelength log ("LLog") of one laser sweep.
//
// The laser source records its wavelength at equal wavelength steps while it
// sweeps; from those points and the nominal sweep parameters the log gives
// the wavelength at any time of the sweep, and two checks look for mode hops
// (sudden wavelength jumps). Wavelengths in the arrays are in metres; start,
// stop, speed and step are nm, nm and nm/s.
//
// Three outside forms:
// - the transfer buffer that the polarimeter driver exchanges with the
//   instrument (little-endian doubles, short and long form);
// - the file form behind the .tvb tag 0x19730015 (big-endian, length first);
// - plain copies.
// Both readers take the length of what they read and check every count in it
// against that length and a sane maximum before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Archive.h"
#include "FloatArray.h"

class CLambdaLog {
 public:
  // Logs hold a few thousand points; a count above this is not a log.
  static constexpr int kMaxPoints = 1 << 20;
  // Status of ReadFromBuffer for a buffer that is too short or whose counts
  // or form marker are not valid (the log is then unchanged).
  static constexpr int kBadBuffer = -2;

  CLambdaLog() { Reset(); }
  CLambdaLog(const CLambdaLog& other) { Copy(other); }
  CLambdaLog& operator=(const CLambdaLog& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  ~CLambdaLog() = default;

  // No arrays; time offset 0.0005; every other value 0.
  void Reset();
  // The wavelength array to n values (kept when n equals the count, else
  // new and zeroed); 0, or -1 when n is negative, above kMaxPoints or cannot
  // be allocated (the array is then empty).
  int SetSize(int n);
  // The same for the auxiliary values.
  int SetAuxCount(int n);
  bool HasData() const { return !m_wavelengths.empty(); }

  int GetCount() const { return static_cast<int>(m_wavelengths.size()); }
  double* GetWavelengths() { return m_wavelengths.data(); }
  const double* GetWavelengths() const { return m_wavelengths.data(); }
  int GetGridCount() const { return static_cast<int>(m_grid.size()); }
  const double* GetSampleGrid() const { return m_grid.data(); }
  int GetAuxCount() const { return static_cast<int>(m_aux.size()); }
  int16_t* GetAuxData() { return m_aux.data(); }
  const int16_t* GetAuxData() const { return m_aux.data(); }

  // Copies arrays and parameters. A source without a sample grid leaves the
  // copy without one too: a grid belongs to the sweep it was built from.
  void Copy(const CLambdaLog& other);

  // Wavelength (m) at time t (s) of the sweep, interpolated between the
  // logged points. Outside the logged points (and for a log of fewer than two
  // points or a zero step): -1.0 when outsideMarker is set, else the nominal
  // wavelength (t * speed + start) * 1e-9.
  double GetWavelengthAtTime(double t, int outsideMarker) const;
  // The sample grid: the wavelength at t0 + k * dt for k = 0 .. n - 1, n =
  // (t1 - t0) / dt rounded. 0; -1 when dt is not positive, the count is not
  // a sane number, or the grid cannot be allocated (the grid is then empty).
  int BuildSampleGrid(double t0, double t1, double dt);

  // Bytes of the transfer form: aux * 2 + count * 8 + 88 with auxiliary
  // values (long form), else count * 8 + 48 (short form).
  size_t GetBufferSize() const;
  // Writes the transfer form; 0, or -1 (nothing written) when `bytes` is
  // smaller than GetBufferSize().
  int WriteToBuffer(void* buffer, size_t bytes) const;
  // Reads a transfer form of `bytes` bytes; 0, -1 when an array cannot be
  // allocated, kBadBuffer when the buffer is short or not a valid form.
  int ReadFromBuffer(const void* buffer, size_t bytes);

  // File form: writes or reads the log's payload behind tag 0x19730015. A
  // payload that runs past the end of the file raises end of file; one whose
  // counts do not fit its own length raises CArchiveException::badIndex
  // after the whole payload was consumed (the log is then reset), so the
  // caller's reader stays in step.
  void Serialize(CArchive& ar);

  // The check after a sweep: a step (nm) outside mean +- 0.15 * factor *
  // mean. False for fewer than two points.
  bool HasModeHop(double factor) const;
  // Every step outside mean +- max(2.4 * standard deviation, 1.5e-11 m);
  // the wavelength before each such jump is appended to `out`. The number of
  // hops; 0 for fewer than two points.
  int FindModeHops(CFloatArray& out) const;

  double m_dTimeOffset = 0.0005;  // s, added to every time before the lookup
  double m_dStart = 0.0;          // nm
  double m_dStop = 0.0;           // nm
  double m_dSpeed = 0.0;          // nm/s
  double m_dStep = 0.0;           // nm between logged points
  double m_dExtraA = 0.0;         // further sweep parameters, carried unchanged
  double m_dExtraB = 0.0;
  double m_dExtraC = 0.0;

 private:
  std::vector<double> m_wavelengths;  // m, in sweep order
  std::vector<double> m_grid;         // m, at the sample times of a measurement
  std::vector<int16_t> m_aux;
};

// 0, 0 for n = 0; else the smallest and largest value.
void GetMinMax(const double* values, int n, double& min, double& max);
// mean = sum / n; variance = sum of squares / (n - 1) - (sum / (n - 1)) *
// (sum / n), the sample variance. Fewer than two values give variance 0 (and
// no values mean 0).
void GetMeanVariance(const double* values, int n, double& mean, double& variance);

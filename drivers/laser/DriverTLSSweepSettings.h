// CDriverTLSSweepSettings: the settings of one laser sweep.
//
// Drivers keep three copies (what the instrument holds, what callers want
// next, a saved copy the laser-source device restores from) and compare them
// as a whole, so the record is plain data with member-wise equality.
#pragma once

#include <cstdint>

struct CDriverTLSSweepSettings {
  int32_t Valid = 0;           // 1: these settings are known to be in force in the instrument
  int32_t SetupDone = 0;       // 1: the fixed sweep set-up has been sent
  double SweepStart = 1550.0;  // nm
  double SweepStop = 1570.0;   // nm
  double SweepSpeed = 40.0;    // nm/s
  int32_t UseLLog = 0;         // 1: record the wavelength log during the sweep
  int32_t Output = 0;          // optical output path, 0 to 3
  int32_t OutputState = 1;     // 1: laser output on
  double PowerdBm = 0.0;

  bool operator==(const CDriverTLSSweepSettings&) const = default;
  // The same sweep, whatever the two bookkeeping flags (Valid, SetupDone)
  // say: callers fill requested settings without them.
  bool SameSweep(const CDriverTLSSweepSettings& other) const {
    return SweepStart == other.SweepStart && SweepStop == other.SweepStop && SweepSpeed == other.SweepSpeed &&
           UseLLog == other.UseLLog && Output == other.Output && OutputState == other.OutputState &&
           PowerdBm == other.PowerdBm;
  }
};

inline void CopyTLSSweepState(CDriverTLSSweepSettings& target, const CDriverTLSSweepSettings& source) {
  target = source;
}

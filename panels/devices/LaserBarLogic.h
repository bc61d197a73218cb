// The rules of the laser-source bar without widgets: the power shown in dBm,
// the limits of the sweep fields, which controls are enabled or locked for a
// laser state, and how the logging flags follow from a sweep start.
#pragma once

namespace travo::laserbar {

// What the power field shows for a laser without output.
constexpr double kNoPowerDbm = -100.0;
// Distance kept from the sweep table's wavelength limits (nm).
constexpr double kSweepLimitMargin = 0.5;

// A power in W shown in dBm: 10 * log10(P / 1 mW). A laser that reports no
// power (0 W) shows kNoPowerDbm; so does a reading that is no positive,
// finite power, which the logarithm could only turn into NaN or infinity.
double WattsToDbm(double watts);
// The same rule for a power in mW (what the applications keep), and back:
// a power field's dBm as mW.
double MilliwattsToDbm(double milliwatts);
double DbmToMilliwatts(double dBm);

struct EditLimits {
  double min = 0.0;
  double max = 0.0;
};

// The power field's limits: the laser's power limits (W) in dBm.
EditLimits PowerLimitsDbm(double minWatts, double maxWatts);
// The start and stop fields' limits from the sweep table's lowest and
// highest wavelength at the chosen rate: kSweepLimitMargin inside both.
EditLimits SweepFieldLimits(double sweepMinNm, double sweepMaxNm);

// The laser's state as the bar sees it.
struct LaserState {
  bool hasSweepTable = false;  // the laser lists sweep speeds with their ranges
  bool sweepRunning = false;   // the laser reports a sweep in progress
  bool autoStep = false;       // the device steps the wavelength itself
  bool canLambdaLog = false;   // the laser can record a wavelength log
};

// Which controls take input.
struct LaserControls {
  bool sweepFields = false;    // start, stop, sweep rate, cycles
  bool lambdaLogging = false;  // "Lambda Logging"
  bool staticFields = false;   // wavelength, power, step size, step delay
  bool autoStep = false;       // "Auto Step"
  bool showReadings = false;   // wavelength and power show the laser's values
};

// A running sweep or automatic stepping locks the fields that would change
// the laser under it; the sweep controls need a sweep table at all.
LaserControls LaserControlRules(const LaserState& state);

// The device's logging flags for a sweep that starts.
struct SweepLogging {
  int lambdaLogging = 0;      // a wavelength log is taken during the sweep
  int continuousLogging = 0;  // ... and kept running over endless cycles
};

// Logging needs the laser's capability and the ticked box; cycles 0 (an
// endless sweep) with logging makes it continuous.
SweepLogging SweepStartLogging(bool canLambdaLog, bool boxChecked, int cycles);

}  // namespace travo::laserbar

// The laser-source bar's conversions and enable rules.
#include "LaserBarLogic.h"

#include <cmath>

namespace travo::laserbar {

double WattsToDbm(double watts) { return MilliwattsToDbm(watts / 0.001); }

double MilliwattsToDbm(double milliwatts) {
  if (!std::isfinite(milliwatts) || milliwatts <= 0.0) return kNoPowerDbm;
  return 10.0 * std::log10(milliwatts);
}

double DbmToMilliwatts(double dBm) { return std::pow(10.0, dBm / 10.0); }

EditLimits PowerLimitsDbm(double minWatts, double maxWatts) { return {WattsToDbm(minWatts), WattsToDbm(maxWatts)}; }

EditLimits SweepFieldLimits(double sweepMinNm, double sweepMaxNm) {
  return {sweepMinNm + kSweepLimitMargin, sweepMaxNm - kSweepLimitMargin};
}

LaserControls LaserControlRules(const LaserState& state) {
  LaserControls controls;
  const bool locked = state.sweepRunning || state.autoStep;
  controls.sweepFields = state.hasSweepTable && !locked;
  controls.lambdaLogging = state.hasSweepTable && state.canLambdaLog;
  controls.staticFields = !locked;
  controls.autoStep = !state.sweepRunning;
  // While a sweep runs the laser's wavelength moves; stepping shows it.
  controls.showReadings = !(state.sweepRunning && !state.autoStep);
  return controls;
}

SweepLogging SweepStartLogging(bool canLambdaLog, bool boxChecked, int cycles) {
  SweepLogging logging;
  logging.lambdaLogging = canLambdaLog && boxChecked ? 1 : 0;
  logging.continuousLogging = logging.lambdaLogging && cycles == 0 ? 1 : 0;
  return logging;
}

}  // namespace travo::laserbar

#include "SettingDeclarations.h"

#include <cmath>

#include "Format.h"
#include "StreamPrimitives.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace travo::setting {

namespace {

constexpr std::string_view kPMD = "CAlgorithmPMDAdvanced";
constexpr std::string_view kPDL = "CAlgorithmPDL";
constexpr std::string_view kPERContrast = "CAlgorithmPERContrast";
constexpr std::string_view kPoincare = "CAlgorithmPoincareBase";
constexpr std::string_view kDSPController = "CDevicePolControllerDSP";

constexpr Taken kTargets[] = {
    {&kWavelengthStart, kPMD, "WavelengthStart", 1523.0},
    {&kWavelengthStop, kPMD, "WavelengthStop", 1550.0},
    {&kWavelengthStep, kPMD, "WavelengthStep", 0.05},
    {&kNRResolution, kPMD, "Resolution", 1.0},
    {&kResolution, kPMD, ""},
    {&kPowerResolution, kPMD, "PowerResolution", 1.0},
    {&kSweepRate, kPMD, "SweepRateMain", 20.0},
    {&kTLSPower, kPMD, "PowerMain", 1.0},
    {&kCurrentGain, kPMD, ""},
    {&kExtHoldOff, kPMD, ""},
    {&kSamplingPeriod, kPMD, "SamplingPeriod", 10.0},
    {&kSamplingTime, kPMD, "SamplingTime", 5.0},
    {&kSamplingTimeRef, kPMD, "SamplingTimeRef", 0.0},
    {&kLiveWavelength, kPDL, ""},
    {&kWavelengthStart, kPERContrast, "WavelengthStart", 1523.0},
    {&kWavelengthStop, kPERContrast, "WavelengthStop", 1550.0},
    {&kWavelengthStep, kPERContrast, "WavelengthStep", 0.05},
    {&kResolution, kPERContrast, "Resolution", 1.0},
    {&kPowerResolution, kPERContrast, "PowerResolution", 1.0},
    {&kSweepRate, kPERContrast, "SweepRateMain", 20.0},
    {&kTLSPower, kPERContrast, "PowerMain", 1.0},
    {&kCurrentGain, kPERContrast, ""},
    {&kExtHoldOff, kPERContrast, ""},
    // PER contrast has no "Set" for its sampling times.
    {&kSamplingPeriod, kPERContrast, "SamplingPeriod", 10.0, false},
    {&kSamplingTime, kPERContrast, "SamplingTime", 5.0, false},
    {&kSamplingTimeRef, kPERContrast, "SamplingTimeRef", 0.0, false},
    {&kWavelength, kPoincare, "WavelengthStart", 1550.0},
    {&kSweepRange, kPoincare, "SweepRange", 0.0},
    {&kTLSPower, kPoincare, "PowerMain", 1.0},
    {&kCurrentGain, kPoincare, ""},
    {&kSeqLength, kDSPController, ""},
    {&kPrescaler, kDSPController, ""},
    {&kRepetitionRate, kDSPController, ""},
    {&kHoldOff, kDSPController, ""},
};

constexpr std::string_view kPMDBar = "CAlgorithmPMDAdvancedBar";
constexpr std::string_view kPERContrastBar = "CAlgorithmPERContrastBar";
constexpr std::string_view kTimingBar = "CPolControllerTimingBar";
constexpr std::string_view kPoincareBar = "CAlgorithmPoincareBar";
constexpr std::string_view kPoincarePERBar = "CAlgorithmPoincarePERBar";
constexpr std::string_view kPreciseSOPBar = "CAlgorithmPreciseSOPBar";
constexpr std::string_view kScanningFilterBar = "CAlgorithmScanningFilterBar";
constexpr std::string_view kJarnBar = "CAlgorithmPMDJarnBar";
// The bars take the wavelengths of the lasers they work with.
constexpr double kBarWavelengthLow = 300.0;
constexpr double kBarWavelengthHigh = 1700.0;
// The laser power edits show dBm: from -100 dBm up to the declared 1 W.
constexpr double kBarPowerLowDbm = -100.0;
constexpr double kBarPowerHighDbm = 30.0;
// The Jarn bar's sweep: the rates its laser sweeps at.
constexpr double kJarnBarRateLow = 0.1;
constexpr double kJarnBarRateHigh = 100.0;
// The control ids the bars share for the gain and the laser power.
constexpr unsigned kGainEdit = 1135;
constexpr unsigned kPowerEdit = 1031;

constexpr BarEdit kBarEdits[] = {
    {&kWavelengthStart, kPMDBar, 1029, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStop, kPMDBar, 1030, kBarWavelengthLow, kBarWavelengthHigh},
    {&kLiveWavelength, kPMDBar, 1036, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStep, kPMDBar, 1032, 0.001, 10.0},
    {&kSamplingPeriod, kPMDBar, 1034, 2.0, 1000.0},
    {&kSamplingTime, kPMDBar, 1033, 0.0, 1000.0},
    {&kSamplingTimeRef, kPMDBar, 1035, 0.0, 1000.0},
    {&kExtHoldOff, kPMDBar, 1239, 0.0, 50000.0},
    {&kTLSPower, kPMDBar, kPowerEdit, kBarPowerLowDbm, kBarPowerHighDbm, true},
    {&kCurrentGain, kPMDBar, kGainEdit, kCurrentGain.rule.low, kCurrentGain.rule.high},
    {&kWavelengthStart, kPERContrastBar, 1029, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStop, kPERContrastBar, 1030, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStep, kPERContrastBar, 1032, 0.001, 5.0},
    {&kSamplingPeriod, kPERContrastBar, 1034, 2.0, 1000.0},
    {&kSamplingTime, kPERContrastBar, 1033, 0.0, 1000.0},
    {&kSamplingTimeRef, kPERContrastBar, 1035, 0.0, 1000.0},
    {&kExtHoldOff, kPERContrastBar, 1239, 0.0, 50000.0},
    {&kTLSPower, kPERContrastBar, kPowerEdit, kBarPowerLowDbm, kBarPowerHighDbm, true},
    {&kCurrentGain, kPERContrastBar, kGainEdit, kCurrentGain.rule.low, kCurrentGain.rule.high},
    {&kWavelength, kPoincareBar, 1218, kBarWavelengthLow, kBarWavelengthHigh},
    {&kSweepRange, kPoincareBar, 1032, 0.2, 100.0},
    {&kTLSPower, kPoincareBar, kPowerEdit, kBarPowerLowDbm, kBarPowerHighDbm, true},
    {&kCurrentGain, kPoincareBar, kGainEdit, kCurrentGain.rule.low, kCurrentGain.rule.high},
    {&kWavelength, kPoincarePERBar, 1218, kBarWavelengthLow, kBarWavelengthHigh},
    {&kSweepRange, kPoincarePERBar, 1032, 0.2, 100.0},
    {&kTLSPower, kPoincarePERBar, kPowerEdit, kBarPowerLowDbm, kBarPowerHighDbm, true},
    {&kCurrentGain, kPoincarePERBar, kGainEdit, kCurrentGain.rule.low, kCurrentGain.rule.high},
    {&kWavelength, kPreciseSOPBar, 1218, kBarWavelengthLow, kBarWavelengthHigh},
    {&kCurrentGain, kPreciseSOPBar, kGainEdit, kCurrentGain.rule.low, kCurrentGain.rule.high},
    {&kWavelength, kScanningFilterBar, 1218, kBarWavelengthLow, kBarWavelengthHigh},
    {&kCurrentGain, kScanningFilterBar, kGainEdit, kCurrentGain.rule.low, kCurrentGain.rule.high},
    {&kWavelengthStart, kJarnBar, 1029, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStop, kJarnBar, 1030, kBarWavelengthLow, kBarWavelengthHigh},
    {&kSweepRate, kJarnBar, 1031, kJarnBarRateLow, kJarnBarRateHigh},
    {&kResolution, kJarnBar, 1034, 0.0, 100.0},
    {&kCurrentGain, kJarnBar, kGainEdit, kCurrentGain.rule.low, kCurrentGain.rule.high},
    {&kPrescaler, kTimingBar, 1053, 0.0, 65535.0},
    // A rate of 0 stands for "none": the bar sends 1 kHz for it.
    {&kRepetitionRate, kTimingBar, 1054, 0.0, 200.0},
    // Milliseconds to the microsecond (truncated toward zero), up to what
    // the controller holds.
    {&kHoldOff, kTimingBar, 1055, kHoldOff.rule.low, kHoldOff.rule.high},
    // A random sequence is made at once in the length typed.
    {&kSeqLength, kTimingBar, 1056, kSeqLength.rule.low, kSeqLength.rule.high},
};

}  // namespace

std::span<const Taken> DeclaredTargets() { return kTargets; }

std::span<const BarEdit> DeclaredBarEdits() { return kBarEdits; }

double LoadDeclared(const std::string& section, std::string_view target, const Declared& setting) {
  const Taken* taken = nullptr;
  for (const Taken& entry : kTargets)
    if (entry.setting == &setting && entry.target == target && !entry.storedKey.empty()) taken = &entry;
  if (!taken) return 0.0;  // found by the declarations' test
  const std::string key(taken->storedKey);
  const double fallback = taken->storedDefault;
  IAppSettings& store = AppSettings();
  const double value = store.GetSettingDouble(section, key, fallback);
  // Judged by its text; a value kept as a number (no text) by its value.
  std::string stored = store.GetSettingString(section, key, "");
  if (stored.empty()) stored = StrFormat("%.17g", value);
  double number = 0.0;
  if (ParseWholeNumber(stored, number) && std::isfinite(value)) return value;
  // A text edited by hand that is no finite number: the setting keeps its
  // default, and the user is told.
  const std::string text =
      StrFormat("%s has been changed to %s. Reason: the stored value %s is not one it takes",
                std::string(setting.name).c_str(), StrFormat("%.12g", fallback).c_str(), stored.c_str());
  AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  AppStatus().SetStatusMessage(text);
  return fallback;
}

}  // namespace travo::setting

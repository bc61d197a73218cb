#include "SettingDeclarations.h"

#include "Format.h"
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
    {&kWavelengthStart, kPMD, "WavelengthStart"},
    {&kWavelengthStop, kPMD, "WavelengthStop"},
    {&kWavelengthStep, kPMD, "WavelengthStep"},
    {&kNRResolution, kPMD, "Resolution"},
    {&kResolution, kPMD, ""},
    {&kPowerResolution, kPMD, "PowerResolution"},
    {&kSweepRate, kPMD, "SweepRateMain"},
    {&kTLSPower, kPMD, "PowerMain"},
    {&kCurrentGain, kPMD, ""},
    {&kExtHoldOff, kPMD, ""},
    {&kSamplingPeriod, kPMD, "SamplingPeriod"},
    {&kSamplingTime, kPMD, "SamplingTime"},
    {&kSamplingTimeRef, kPMD, "SamplingTimeRef"},
    {&kLiveWavelength, kPDL, ""},
    {&kWavelengthStart, kPERContrast, "WavelengthStart"},
    {&kWavelengthStop, kPERContrast, "WavelengthStop"},
    {&kWavelengthStep, kPERContrast, "WavelengthStep"},
    {&kResolution, kPERContrast, ""},
    {&kPowerResolution, kPERContrast, "PowerResolution"},
    {&kSweepRate, kPERContrast, "SweepRateMain"},
    {&kTLSPower, kPERContrast, "PowerMain"},
    {&kCurrentGain, kPERContrast, ""},
    {&kExtHoldOff, kPERContrast, ""},
    {&kWavelength, kPoincare, "WavelengthStart"},
    {&kSweepRange, kPoincare, "SweepRange"},
    {&kTLSPower, kPoincare, "PowerMain"},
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
// The bars take the wavelengths of the lasers they work with.
constexpr double kBarWavelengthLow = 300.0;
constexpr double kBarWavelengthHigh = 1700.0;

constexpr BarEdit kBarEdits[] = {
    {&kWavelengthStart, kPMDBar, 1029, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStop, kPMDBar, 1030, kBarWavelengthLow, kBarWavelengthHigh},
    {&kLiveWavelength, kPMDBar, 1036, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStep, kPMDBar, 1032, 0.001, 10.0},
    {&kSamplingPeriod, kPMDBar, 1034, 2.0, 1000.0},
    {&kSamplingTime, kPMDBar, 1033, 0.0, 1000.0},
    {&kSamplingTimeRef, kPMDBar, 1035, 0.0, 1000.0},
    {&kExtHoldOff, kPMDBar, 1239, 0.0, 50000.0},
    {&kWavelengthStart, kPERContrastBar, 1029, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStop, kPERContrastBar, 1030, kBarWavelengthLow, kBarWavelengthHigh},
    {&kWavelengthStep, kPERContrastBar, 1032, 0.001, 5.0},
    {&kSamplingPeriod, kPERContrastBar, 1034, 2.0, 1000.0},
    {&kSamplingTime, kPERContrastBar, 1033, 0.0, 1000.0},
    {&kSamplingTimeRef, kPERContrastBar, 1035, 0.0, 1000.0},
    {&kExtHoldOff, kPERContrastBar, 1239, 0.0, 50000.0},
    {&kWavelength, kPoincareBar, 1218, kBarWavelengthLow, kBarWavelengthHigh},
    {&kSweepRange, kPoincareBar, 1032, 0.2, 100.0},
    {&kWavelength, kPoincarePERBar, 1218, kBarWavelengthLow, kBarWavelengthHigh},
    {&kSweepRange, kPoincarePERBar, 1032, 0.2, 100.0},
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

double LoadDeclared(const std::string& section, const std::string& key, const Declared& setting, double fallback) {
  IAppSettings& store = AppSettings();
  const double value = store.GetSettingDouble(section, key, fallback);
  // Judged by its text as "Set" would judge it; a value kept as a number
  // (no text) by its value.
  std::string stored = store.GetSettingString(section, key, "");
  if (stored.empty()) stored = StrFormat("%.17g", value);
  double checked = 0.0;
  if (setting.rule.Takes(stored, checked)) return value;
  // A value edited by hand, or stored by an older version, that "Set" would
  // refuse: the setting keeps its default, and the user is told.
  const std::string text =
      StrFormat("%s has been changed to %s. Reason: the stored value %s is not one it takes",
                std::string(setting.name).c_str(), StrFormat("%.12g", fallback).c_str(), stored.c_str());
  AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  AppStatus().SetStatusMessage(text);
  return fallback;
}

}  // namespace travo::setting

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
constexpr std::string_view kStepped = "CAlgorithmPMDStepped";
constexpr std::string_view kPoincare = "CAlgorithmPoincareBase";
constexpr std::string_view kPoincarePER = "CAlgorithmPoincarePER";
constexpr std::string_view kScanningFilter = "CAlgorithmScanningFilter";
constexpr std::string_view kDSPController = "CDevicePolControllerDSP";
constexpr std::string_view kContScrambling = "CAlgorithmContScrambling";
constexpr std::string_view kLaser = "CDeviceTLS";
constexpr std::string_view kPowerMeter = "CDeviceScalarMeter";
constexpr std::string_view kPolarimeter = "CDevicePolarimeter";

// A class's stored settings in the order its save writes them: a new
// section lists its keys in this order.
constexpr Taken kTargets[] = {
    {&kWavelengthStep, kPMD, "WavelengthStep", 0.05},
    {&kWavelengthStart, kPMD, "WavelengthStart", 1523.0},
    {&kWavelengthStop, kPMD, "WavelengthStop", 1550.0},
    {&kSweepRate, kPMD, "SweepRateMain", 20.0},
    {&kNRResolution, kPMD, "Resolution", 1.0},
    {&kPowerResolution, kPMD, "PowerResolution", 1.0},
    {&kPowerDynamic, kPMD, "PowerDynamic", 10.0, false},
    {&kUseLambdaLog, kPMD, "UseLambdaLogging", 1.0},
    {&kTLSPower, kPMD, "PowerMain", 1.0},
    {&kSamplingPeriod, kPMD, "SamplingPeriod", 10.0},
    {&kSamplingTime, kPMD, "SamplingTime", 5.0},
    {&kSamplingTimeRef, kPMD, "SamplingTimeRef", 0.0},
    {&kUseExternalTrigger, kPMD, "UseExternalTrigger", 0.0},
    {&kRecordTriggerEvents, kPMD, "RecordTriggerEvents", 0.0, false},
    // Kept in the hidden part of the property list, read and written back
    // at once so that the user finds the keys in the store.
    {&kUseInternalRef, kPMD, "UseInternalRef", 1.0, false},
    {&kKeepRawData, kPMD, "KeepRawData", 1.0, false},
    {&kInternalRefValidMinutes, kPMD, "InternalRefValidMinutes", 0.0, false},
    {&kResolution, kPMD, ""},
    {&kCurrentGain, kPMD, ""},
    {&kExtHoldOff, kPMD, ""},
    {&kUseLivePower, kPDL, "UseLivePower", 1.0},
    {&kLiveWavelength, kPDL, "LiveWavelength", 0.0},
    {&kReferenceStepSize, kStepped, "ReferenceStepSize", kHeldDefault, false},
    {&kWavelengthStep, kPERContrast, "WavelengthStep", 0.05},
    {&kWavelengthStart, kPERContrast, "WavelengthStart", 1523.0},
    {&kWavelengthStop, kPERContrast, "WavelengthStop", 1550.0},
    {&kSweepRate, kPERContrast, "SweepRateMain", 20.0},
    {&kResolution, kPERContrast, "Resolution", 1.0},
    {&kPowerResolution, kPERContrast, "PowerResolution", 1.0},
    {&kPowerDynamic, kPERContrast, "PowerDynamic", 10.0, false},
    {&kTLSPower, kPERContrast, "PowerMain", 1.0},
    // PER contrast has no "Set" for its sampling times.
    {&kSamplingPeriod, kPERContrast, "SamplingPeriod", 10.0, false},
    {&kSamplingTime, kPERContrast, "SamplingTime", 5.0, false},
    {&kSamplingTimeRef, kPERContrast, "SamplingTimeRef", 0.0, false},
    {&kUseExternalTrigger, kPERContrast, "UseExternalTrigger", 0.0, false},
    {&kRecordTriggerEvents, kPERContrast, "RecordTriggerEvents", 0.0, false},
    {&kCurrentGain, kPERContrast, ""},
    {&kExtHoldOff, kPERContrast, ""},
    {&kWavelength, kPoincare, "WavelengthStart", 1550.0},
    {&kWavelengthStop, kPoincare, "WavelengthStop", 1560.0, false},
    {&kSweepRate, kPoincare, "SweepRate", 20.0, false},
    {&kSweepRange, kPoincare, "SweepRange", 0.0},
    {&kMeasurementType, kPoincare, "MeasurementType", 0.0, false},
    {&kTLSPower, kPoincare, "PowerMain", 1.0},
    {&kCurrentGain, kPoincare, ""},
    // Read with the value the application holds as default, written back
    // at once, and saved from its property list.
    {&kHeatingTime, kPoincarePER, "HeatingTime", kHeldDefault, false},
    {&kCoolingTime, kPoincarePER, "CoolingTime", kHeldDefault, false},
    {&kSettlingTime, kPoincarePER, "SettlingTime", kHeldDefault, false},
    {&kSpliceAngleAccuracy, kPoincarePER, "SpliceAngleAccuracy", kHeldDefault, false},
    {&kLightSourceAutoOff, kPoincarePER, "LightSourceAutoOff", kHeldDefault, false},
    {&kHeatingTimeAuto, kPoincarePER, "HeatingTimeAuto", kHeldDefault, false},
    // The scanning filter's bar reaches these through the application's
    // accessors: no property of these names.
    {&kCenterIdx, kScanningFilter, "CenterIdx", 450.0, false},
    {&kBandwidth, kScanningFilter, "Bandwidth", 100.0, false},
    {&kRampMin, kScanningFilter, "RampMin", 0.0, false},
    {&kRampMax, kScanningFilter, "RampMax", kConverterSteps, false},
    {&kSeqLength, kDSPController, ""},
    {&kPrescaler, kDSPController, ""},
    {&kRepetitionRate, kDSPController, ""},
    {&kHoldOff, kDSPController, ""},
    {&kTimeBase, kDSPController, ""},
    {&kSynchronization, kDSPController, ""},
    {&kScanrate, kContScrambling, ""},
    {&kSpeedUnit, kContScrambling, "", 0.0, false},
    // The instruments keep these in the instrument (and its driver's
    // property file), not in the settings.
    {&kWavelength, kLaser, ""},
    {&kLaserPower, kLaser, ""},
    {&kWavelength, kPowerMeter, ""},
    {&kAveraging, kPowerMeter, ""},
    {&kTraceSensitivity, kPolarimeter, ""},
};

}  // namespace

std::span<const Taken> DeclaredTargets() { return kTargets; }

namespace {

const Taken* StoredEntry(std::string_view target, const Declared& setting) {
  for (const Taken& entry : kTargets)
    if (entry.setting == &setting && entry.target == target && !entry.storedKey.empty()) return &entry;
  return nullptr;
}

}  // namespace

void SaveDeclared(const std::string& section, std::string_view target, const Declared& setting, double value) {
  const Taken* taken = StoredEntry(target, setting);
  if (!taken) return;
  const std::string key(taken->storedKey);
  if (StoredWhole(setting))
    AppSettings().WriteSettingInt(section, key, static_cast<int>(value));
  else
    AppSettings().WriteSettingDouble(section, key, value);
}

double LoadDeclared(const std::string& section, std::string_view target, const Declared& setting, double held) {
  const Taken* taken = StoredEntry(target, setting);
  if (!taken) return held;  // found by the declarations' test
  const std::string key(taken->storedKey);
  const double fallback = taken->storedDefault == kHeldDefault ? held : taken->storedDefault;
  IAppSettings& store = AppSettings();
  const double value = store.GetSettingDouble(section, key, fallback);
  // Judged by its text; a value kept as a number (no text) by its value.
  std::string stored = store.GetSettingString(section, key, "");
  if (stored.empty()) stored = StrFormat("%.17g", value);
  double number = 0.0;
  if (ParseWholeNumber(stored, number) && std::isfinite(value)) {
    // An integer key reads as the store reads integers (a fraction cut
    // towards 0, a number too large held at the int's limit).
    if (StoredWhole(setting)) return store.GetSettingInt(section, key, static_cast<int>(fallback));
    return value;
  }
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

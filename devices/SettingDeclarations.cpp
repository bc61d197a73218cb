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
  if (const Taken* taken = StoredEntry(target, setting))
    AppSettings().WriteSettingDouble(section, std::string(taken->storedKey), value);
}

double LoadDeclared(const std::string& section, std::string_view target, const Declared& setting) {
  const Taken* taken = StoredEntry(target, setting);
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

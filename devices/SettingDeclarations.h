#pragma once
// The settings that more than one path takes, each declared once: its unit,
// what "Set" takes (kind, limits, what a fraction or a number too large
// gets), and per class the key its settings are stored under with the
// default a missing key gives. The devices' property tables, the bars (which
// bind their controls to these in panels/, SettingBinding.h) and the
// settings loads and saves (LoadDeclared, SaveDeclared) read these;
// DeclaredSettingsTest walks every entry and fails where a path takes other
// limits.
#include <climits>
#include <span>
#include <string>
#include <string_view>

#include "DeviceGeneric.h"

namespace travo::setting {

using Rule = CDeviceGeneric::ValueRule;

struct Declared {
  std::string_view name;  // the property "Get" and "Set" name
  std::string_view unit;  // the unit "Set" takes
  Rule rule;
};

// ---- The measurement applications (PMD family, PER contrast).

inline constexpr Declared kWavelengthStart{"WavelengthStart", "nm", Rule::Corrected()};
inline constexpr Declared kWavelengthStop{"WavelengthStop", "nm", Rule::Corrected()};
inline constexpr Declared kLiveWavelength{"LiveWavelength", "nm", Rule::Wavelength()};
inline constexpr Declared kWavelengthStep{"WavelengthStep", "nm", Rule::Corrected()};
// A resolution of 0 is "Highest" (derived from the range); a power
// resolution of 0 is "Default".
inline constexpr Declared kNRResolution{"NRResolution", "nm", Rule::Resolution()};
inline constexpr Declared kResolution{"Resolution", "nm", Rule::Resolution()};
inline constexpr Declared kPowerResolution{"PowerResolution", "nm", Rule::Resolution()};
inline constexpr Declared kSweepRate{"SweepRate", "nm/s", Rule::Corrected()};
inline constexpr Declared kTLSPower{"TLSPower", "mW", Rule::LaserPower()};
inline constexpr Declared kCurrentGain{"CurrentGain", "", Rule::Gain()};
// The hold-off a remote controller waits after the external trigger.
inline constexpr Declared kExtHoldOff{"ExtHoldOff", "us", Rule::Count()};
inline constexpr Declared kSamplingPeriod{"SamplingPeriod", "ms", Rule::Milliseconds()};
inline constexpr Declared kSamplingTime{"SamplingTime", "ms", Rule::Milliseconds()};
inline constexpr Declared kSamplingTimeRef{"SamplingTimeRef", "ms", Rule::Milliseconds()};

// The switches and read-outs the bars of the PMD family show.
inline constexpr Declared kAutoGain{"AutoGain", "", Rule::Switch()};
inline constexpr Declared kAutoResolution{"AutoResolution", "", Rule::Switch()};
inline constexpr Declared kUseLambdaLog{"UseLambdaLog", "", Rule::Switch()};
inline constexpr Declared kUseExternalTrigger{"UseExternalTrigger", "", Rule::Switch()};
inline constexpr Declared kUseLivePower{"UseLivePower", "", Rule::Switch()};
inline constexpr Declared kSamples{"Samples", "", Rule::Count()};
// The power range a sweep is evaluated over (dB), which "DynamicRange"
// reads and sets as the words "Low", "Med" and "High" (10, 36 and 50 dB);
// the bars' lists offer the levels.
inline constexpr Declared kPowerDynamic{"PowerDynamic", "dB", Rule::Real(0.0, 1e308)};
// Whether a run is divided by a reference taken before (a bar's
// "Reference" list: "None" or one of the references).
inline constexpr Declared kUseReference{"UseReference", "", Rule::Switch()};

// ---- The Poincaré family (polarimeter calibration, PER/PMF, scanning
// filter, precision SOP/DOP).

inline constexpr Declared kWavelength{"Wavelength", "nm", Rule::Wavelength()};
inline constexpr Declared kSweepRange{"SweepRange", "nm", Rule::Real(0.0, 1e308)};
// What a Poincaré measurement sweeps: 0 a fixed wavelength, 1 swept
// around it. No "Get"/"Set" takes it; the bars and the settings do.
inline constexpr Declared kMeasurementType{"MeasurementType", "", Rule::Whole(0.0, 1.0)};
// Precision SOP/DOP: whether its controller scrambles while it acquires.
// No "Get"/"Set" takes it; its bar does.
inline constexpr Declared kScrambling{"Scrambling", "", Rule::Switch()};

// The scanning filter's window over the samples and the ramp its
// controller's 12-bit converter drives.
inline constexpr double kConverterSteps = 4095.0;
inline constexpr Declared kCenterIdx{"CenterIdx", "", Rule::Count()};
inline constexpr Declared kBandwidth{"Bandwidth", "", Rule::Count()};
inline constexpr Declared kRampMin{"RampMin", "", Rule::Whole(0.0, kConverterSteps)};
inline constexpr Declared kRampMax{"RampMax", "", Rule::Whole(0.0, kConverterSteps)};
inline constexpr Declared kUseCenter{"UseCenter", "", Rule::Switch()};
inline constexpr Declared kSwitchInputSOP{"SwitchInputSOP", "", Rule::Switch()};

// ---- The DSP polarization controller.

inline constexpr Declared kSeqLength{"SeqLength", "", Rule::Whole(1, 65535)};
inline constexpr Declared kPrescaler{"Prescaler", "", Rule::Count()};
inline constexpr Declared kRepetitionRate{"RepetitionRate", "kHz", Rule::Positive(1000000.0)};
// The controller counts its hold-off in whole microseconds in an int; "Set"
// takes whole milliseconds ("5" or "5.0"; a fraction is refused, not
// rounded) and "Get" answers the controller's microseconds. A number of
// milliseconds whose microseconds the controller cannot hold, however large,
// is out of its range (13). The bars take milliseconds to the microsecond.
inline constexpr int kHoldOffMicrosecondsPerMs = 1000;
inline constexpr Declared kHoldOff{
    "HoldOff", "ms",
    Rule{Rule::kWholeValue, 0.0, double(INT_MAX) / kHoldOffMicrosecondsPerMs, false, false, CDeviceGeneric::kNoMatch}};

// ---- Where they are taken.

// A class (by its run-time name, subclasses included) whose "Set" takes a
// declared setting, the key its LoadSettings reads it from (empty: not
// stored) and the value a missing key gives; `named` is false where the
// class has no property of that name (only its bar and its load take it).
struct Taken {
  const Declared* setting;
  std::string_view target;
  std::string_view storedKey;
  double storedDefault = 0.0;
  bool named = true;
};
std::span<const Taken> DeclaredTargets();

// The stored value of `setting` for the class `target` (its entry of
// DeclaredTargets) in `section` of the settings store: the declared default
// when nothing is stored, the stored value as it is otherwise (the run's own
// checks correct a value it cannot take, and say so). Only a stored text
// that is no finite number (NaN, an infinity, no number at all) gives the
// default, reported in the customer log and the status line.
double LoadDeclared(const std::string& section, std::string_view target, const Declared& setting);
// Stores `value` of `setting` for the class `target` under its declared key
// in `section`; nothing for a setting the class does not store.
void SaveDeclared(const std::string& section, std::string_view target, const Declared& setting, double value);

}  // namespace travo::setting

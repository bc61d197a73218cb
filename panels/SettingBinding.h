// A bar's controls bound to the settings of its application.
//
// Each setting is declared once in devices/SettingDeclarations.h (its name,
// unit, what "Set" takes, its stored key and default). A bar lists here, per
// control, which setting the control shows and writes, the label the user
// reads beside it, and the range the field takes: the setting's own, or a
// narrower one named for why the bar takes less. CDeviceBarBase walks that
// list in one loop to show, cut, tell and write back every bound control
// (ShowBound, WriteBound), so a new field is one declaration and one binding
// line, and no bar writes a bound setting by a road of its own.
#pragma once

#include <span>
#include <string_view>

#include "SettingDeclarations.h"

namespace travo::bar {

// What a bound control is and how it carries its setting.
enum class Field {
  kNumber,   // a CEditFormat: the number typed ("%d" formats a whole one)
  kDbm,      // a CEditFormat showing a laser power held in mW as dBm
  kCheck,    // a QCheckBox: 1 when ticked, 0 when not
  kChoice,   // a CFormatCombo: the value of the item picked
  kShowOnly  // a CEditFormat the program fills; never written
};

// The range a field takes, in the unit it shows.
struct Range {
  double low = 0.0;
  double high = 0.0;
};

// The range of the setting's own rule (a switch, a list: none).
constexpr Range Declared(const setting::Declared& declared) { return {declared.rule.low, declared.rule.high}; }

// The narrower ranges bars give their fields, each named for its reason.
// The lasers the bars drive sweep within these wavelengths.
inline constexpr Range kLaserWavelengths{300.0, 1700.0};
// A power edit shows dBm: -100 dBm is as good as dark; 40 dBm (10 W) is
// above every laser, whose own maximum the application tells.
inline constexpr Range kLaserPowerDbm{-100.0, 40.0};
// The polarimeter's trace sensitivity: the range its device keeps it in.
inline constexpr Range kTraceSensitivity{setting::kTraceSensitivityLow, setting::kTraceSensitivityHigh};
// What the polarimeter holds (its device keeps a script's value within
// these): the wavelengths it is calibrated for (nm), the sweep rates it
// follows (nm/s) and its gain steps.
inline constexpr Range kPolarimeterWavelengths{setting::kPolarimeterWavelengthLow, setting::kPolarimeterWavelengthHigh};
inline constexpr Range kPolarimeterSweepRates{0.0, setting::kPolarimeterSweepRateHigh};
inline constexpr Range kPolarimeterGainSteps = Declared(setting::kCurrentGain);
// Sampling intervals and times the polarimeter's acquisition takes (ms).
inline constexpr Range kSamplingPeriodMs{2.0, 1000.0};
inline constexpr Range kSamplingTimeMs{0.0, 1000.0};
// The wavelength steps of the PMD family's stepped runs, and the finer ones
// PER contrast steps by.
inline constexpr Range kPMDStepNm{0.001, 10.0};
inline constexpr Range kPERContrastStepNm{0.001, 5.0};
// The sweep around its wavelength a Poincaré measurement takes (nm).
inline constexpr Range kPoincareSweepRangeNm{0.2, 100.0};
// The DSP controller's timing: the prescaler is a 16-bit counter (the
// range "Set" takes); the repetition rates its timer makes (kHz; the
// controller device sends 0 as 1 kHz,
// CDevicePolControllerGeneric::WriteTimerRate).
inline constexpr Range kPrescalerCounts = Declared(setting::kPrescaler);
inline constexpr Range kControllerRateKHz{0.0, 200.0};
// The resolutions the Jarn instrument evaluates with (nm; 0 is "Highest").
inline constexpr Range kJarnResolutionNm{0.0, 100.0};
// The hold-off a remote controller waits after the trigger (us).
inline constexpr Range kExtHoldOffUs{0.0, 50000.0};

struct Binding {
  const setting::Declared* setting;
  unsigned control;
  // The field's label as the user reads it, without its unit: cuts and
  // refusals are told under it.
  std::string_view label;
  Field field;
  Range range{};
  // The name "Set" takes when it is not the one "Get" reads (the PMD family
  // reads "Resolution" and takes "NRResolution").
  std::string_view written{};

  std::string_view ReadName() const { return setting->name; }
  std::string_view WriteName() const { return written.empty() ? setting->name : written; }
  bool IsEdit() const { return field == Field::kNumber || field == Field::kDbm || field == Field::kShowOnly; }
  // The unit the field shows its value in.
  std::string_view Unit() const { return field == Field::kDbm ? std::string_view("dBm") : setting->unit; }
};

// A bar class's bindings, for the tests that walk every bound control.
struct BarBindings {
  std::string_view bar;
  std::span<const Binding> bindings;
};

}  // namespace travo::bar

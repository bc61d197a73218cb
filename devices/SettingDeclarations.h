#pragma once
// The settings that more than one path takes, each declared once: its unit,
// what "Set" takes (kind, limits, what a fraction or a number too large
// gets); each class's table of stored settings gives the key and the
// default a missing key gives. The devices' property tables, the bars (which
// bind their controls to these in panels/, SettingBinding.h) and the
// settings loads and saves (LoadAll and SaveAll over a class's table of
// members) read these;
// DeclaredSettingsTest walks every property made from a declaration and every
// table line, and fails where a path takes other limits. A new setting is one
// declaration and one registration: a member that is stored is one line of
// its class's table (key, default, member, and who reaches it: Reach, which
// AddSettings registers); any other is CDeviceGeneric::AddSetting (the
// member, or a read and a write that carry the setting's side effects).
#include <climits>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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
// the bars' lists offer the levels. Stored as it is.
inline constexpr Declared kPowerDynamic{"PowerDynamic", "dB", Rule::Real(-1e308, 1e308)};
// Whether a run is divided by a reference taken before (a bar's
// "Reference" list: "None" or one of the references).
inline constexpr Declared kUseReference{"UseReference", "", Rule::Switch()};
// Stored only: whether the trigger events are kept in the record, and the
// hidden settings of the PMD family's property list (kept raw data, the
// internal reference and how long it stays valid, the stepped reference's
// step).
inline constexpr Declared kRecordTriggerEvents{"RecordTriggerEvents", "", Rule::Switch()};
inline constexpr Declared kKeepRawData{"KeepRawData", "", Rule::Switch()};
inline constexpr Declared kUseInternalRef{"UseInternalRef", "", Rule::Switch()};
inline constexpr Declared kInternalRefValidMinutes{"InternalRefValidMinutes", "min", Rule::Real(-1e308, 1e308)};
inline constexpr Declared kReferenceStepSize{"ReferenceStepSize", "nm", Rule::Real(-1e308, 1e308)};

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
// The PER/PMF application's oven times (s), the splice angle it aims at
// (deg), and its two switches.
inline constexpr Declared kHeatingTime{"HeatingTime", "s", Rule::Real(-1e308, 1e308)};
inline constexpr Declared kCoolingTime{"CoolingTime", "s", Rule::Real(-1e308, 1e308)};
inline constexpr Declared kSettlingTime{"SettlingTime", "s", Rule::Real(-1e308, 1e308)};
inline constexpr Declared kSpliceAngleAccuracy{"SpliceAngleAccuracy", "deg", Rule::Real(-1e308, 1e308)};
inline constexpr Declared kLightSourceAutoOff{"LightSourceAutoOff", "", Rule::Switch()};
inline constexpr Declared kHeatingTimeAuto{"HeatingTimeAuto", "", Rule::Switch()};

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
// The prescaler goes to the USB controller as 16 bits: a larger count would
// arrive cut to its low 16 bits, so "Set" refuses it (17).
inline constexpr double kPrescalerHighest = 65535.0;
inline constexpr Declared kPrescaler{"Prescaler", "", Rule::Whole(0.0, kPrescalerHighest)};
// The timer's rate: 0 or less is taken and sent as 1 kHz (a timer without a
// rate never steps), told; a rate above 1 GHz is refused.
inline constexpr Declared kRepetitionRate{"RepetitionRate", "kHz", Rule::Real(-1e308, 1000000.0)};
// The controller counts its hold-off in whole microseconds in an int; "Set"
// takes whole milliseconds ("5" or "5.0"; a fraction is refused, not
// rounded) and "Get" answers the controller's microseconds. A number of
// milliseconds whose microseconds the controller cannot hold, however large,
// is out of its range (13). The bars take milliseconds to the microsecond.
inline constexpr int kHoldOffMicrosecondsPerMs = 1000;
inline constexpr Declared kHoldOff{
    "HoldOff", "ms",
    Rule{Rule::kWholeValue, 0.0, double(INT_MAX) / kHoldOffMicrosecondsPerMs, false, false, CDeviceGeneric::kNoMatch}};
// What clocks the controller's sequence (0 its timer, 1 the polarimeter's
// clock, 2 an external one) and what starts it (0 to 5: repeated or once,
// by itself, an external trigger or the polarimeter's); the controller
// refuses other codes (64), and nothing is sent.
inline constexpr Declared kTimeBase{"TimeBase", "", Rule::Flag()};
inline constexpr Declared kSynchronization{"Synchronization", "", Rule::Flag()};

// ---- The instruments' own bars: a laser source, a power meter, a
// polarimeter.

// A laser's output power, in mW (its bar shows dBm). Its wavelength is
// kWavelength. "Get" reads what the laser was last set to or read at.
inline constexpr Declared kLaserPower{"Power", "mW", Rule::LaserPower()};
// A power meter's averaging time, and the wavelength it measures at
// (kWavelength).
inline constexpr Declared kAveraging{"Averaging", "ms", Rule::Milliseconds()};
// The polarimeter's trace sensitivity lies within these: "Set" takes any
// number and the device keeps it within them, saying so; its bar's field
// takes them as its range.
inline constexpr double kTraceSensitivityLow = 0.0;
inline constexpr double kTraceSensitivityHigh = 2.0;
inline constexpr Declared kTraceSensitivity{"TraceSensitivity", "", Rule::Real(-1e308, 1e308)};
// The polarimeter's wavelength (it keeps it within 300 to 1700 nm) and the
// sweep rate it follows (kSweepRate; 0 to 200 nm/s): "Set" takes any number
// and the instrument keeps it within its range, the change reported. Its
// automatic gain is kAutoGain; its gain step any whole number, kept within
// the steps it has (0 to 13), the change reported.
inline constexpr double kPolarimeterWavelengthLow = 300.0;
inline constexpr double kPolarimeterWavelengthHigh = 1700.0;
inline constexpr double kPolarimeterSweepRateHigh = 200.0;
inline constexpr Declared kPolarimeterWavelength{"Wavelength", "nm", Rule::Corrected()};
inline constexpr Declared kGain{"Gain", "", Rule::Flag()};

// ---- Continuous scrambling.

// The scan rate: any number, cut to a whole one and kept within 1 to 1000
// when scrambling starts, each change reported. The unit the estimated SOP
// speed is given in (0 deg/s, 1 deg/ms, 2 rad/s, 3 rad/ms): no "Get"/"Set"
// takes it; its bar does.
inline constexpr Declared kScanrate{"Scanrate", "", Rule::Corrected()};
inline constexpr Declared kSpeedUnit{"SpeedUnit", "", Rule::Whole(0.0, 3.0)};

// ---- Where they are stored.

// What a missing key gives when a class's table says so: the value the class
// holds when it loads.
inline constexpr double kHeldDefault = std::numeric_limits<double>::infinity();

// Where a class stores a declared setting: the key in its section of the
// settings store and what a missing key gives. A setting whose rule takes
// whole numbers is stored as an integer, any other as a double.
struct StoredKey {
  const Declared* setting;
  std::string_view key;
  double fallback = 0.0;  // kHeldDefault: the value held
};

// Whether `setting` is stored as an integer.
constexpr bool StoredWhole(const Declared& setting) {
  return setting.rule.kind == Rule::kWhole || setting.rule.kind == Rule::kWholeValue;
}

// The stored value under `stored` in `section` of the settings store: its
// fallback when nothing is stored (`held` where it says kHeldDefault), the
// stored value as it is otherwise (the run's own checks correct a value it
// cannot take, and say so; a whole one is read as the store reads an
// integer). Only a stored text that is no finite number (NaN, an infinity,
// no number at all) gives the fallback, reported in the customer log and the
// status line.
double LoadStored(const std::string& section, const StoredKey& stored, double held = 0.0);
// Stores `value` under `stored` in `section`.
void SaveStored(const std::string& section, const StoredKey& stored, double value);

// One line of a class's table of stored settings: the declaration, its key
// (the setting's name unless the table gives another) and fallback, and the
// member it loads into and saves from. A setting the user edits in the
// class's property list (kListed; under its key there) is written back as
// soon as it is loaded, so that its key shows in the store for the user to
// edit, and saved from the list (the member where the list has no such
// entry); the class puts the loaded member into its list.
inline constexpr bool kListed = true;
// Who else reaches a stored member, besides its load and save:
// - kStore: nothing, or an accessor of the class's own that does more than
//   keep the member (CDeviceGeneric::AddSetting with read and write);
// - kGetSet: a script's "Get"/"Set" and the bars, on the member as it is;
// - kBar: the bars alone (no "Get"/"Set" names it).
// AddSettings registers the kGetSet and kBar lines, so that such a setting is
// one line: its declaration, key, default and member together.
enum class Reach { kStore, kGetSet, kBar };
template <class Owner>
struct Member {
  StoredKey stored;
  double Owner::*real = nullptr;
  int Owner::*whole = nullptr;
  bool listed = false;
  Reach reach = Reach::kStore;
  constexpr Member(const Declared& declared, double fallback, double Owner::*member, bool inList = false)
      : stored{&declared, declared.name, fallback}, real(member), listed(inList) {}
  constexpr Member(const Declared& declared, double fallback, int Owner::*member, bool inList = false)
      : stored{&declared, declared.name, fallback}, whole(member), listed(inList) {}
  constexpr Member(const Declared& declared, std::string_view key, double fallback, double Owner::*member)
      : stored{&declared, key, fallback}, real(member) {}
  constexpr Member(const Declared& declared, std::string_view key, double fallback, int Owner::*member)
      : stored{&declared, key, fallback}, whole(member) {}
  constexpr Member(const Declared& declared, double fallback, double Owner::*member, Reach reachedBy)
      : stored{&declared, declared.name, fallback}, real(member), reach(reachedBy) {}
  constexpr Member(const Declared& declared, double fallback, int Owner::*member, Reach reachedBy)
      : stored{&declared, declared.name, fallback}, whole(member), reach(reachedBy) {}
  constexpr Member(const Declared& declared, std::string_view key, double fallback, double Owner::*member,
                   Reach reachedBy)
      : stored{&declared, key, fallback}, real(member), reach(reachedBy) {}
  constexpr Member(const Declared& declared, std::string_view key, double fallback, int Owner::*member, Reach reachedBy)
      : stored{&declared, key, fallback}, whole(member), reach(reachedBy) {}

  // A write that does more than keep the member (a command sent, values
  // that depend on it corrected): `Setter`, a member function of the owner
  // given the value its rule took (an int one the whole number) that writes
  // the member itself and answers a status (or none: 0). A script's "Set"
  // (kGetSet) and the bars reach it; the load and the save keep the member
  // as they find it. The line is then the setting's one naming: read from
  // the member, written by the setter.
  template <auto Setter>
  constexpr Member Writes(Reach reachedBy = Reach::kGetSet) const {
    Member line = *this;
    line.write = [](Owner& owner, double value) { return CDeviceGeneric::CallSetter(owner, Setter, value); };
    line.reach = reachedBy;
    return line;
  }
  // The setting is the active owner's alone: 52 while it is not
  // (CDeviceGeneric::kWhileActive).
  constexpr Member WhileActive() const {
    Member line = *this;
    line.also |= CDeviceGeneric::kWhileActive;
    return line;
  }
  // "Get"'s answer from the member, where the setting's reference gives it
  // a form of its own (Fixed3, WholeText, Shortest9).
  constexpr Member Answers(std::string (*form)(double)) const {
    Member line = *this;
    line.format = form;
    return line;
  }

  int (*write)(Owner&, double) = nullptr;
  unsigned also = 0;
  std::string (*format)(double) = nullptr;
};

// The forms of "Get"'s answer the references give some settings.
std::string Fixed3(double value);     // "%.3f"
std::string WholeText(double value);  // "%d" of the whole number
std::string Shortest9(double value);  // "%.9g"

// Registers each line of `table` that a script or a bar reaches (kGetSet,
// kBar) as a setting of `owner` on its member (CDeviceGeneric::AddSetting),
// in the table's order. A class calls it once, in its constructor.
template <class Owner>
void AddSettings(Owner& owner, std::span<const Member<std::type_identity_t<Owner>>> table) {
  for (const auto& line : table) {
    if (line.reach == Reach::kStore) continue;
    const unsigned remote =
        (line.reach == Reach::kGetSet ? CDeviceGeneric::kRemoteGetSet : CDeviceGeneric::kRemoteNone) | line.also;
    if (!line.write && !line.format && !line.also) {
      if (line.real)
        owner.AddSetting(*line.stored.setting, owner.*line.real, remote);
      else
        owner.AddSetting(*line.stored.setting, owner.*line.whole, remote);
      continue;
    }
    CDeviceGeneric::SettingWrite write;
    if (line.write)
      write = [&owner, set = line.write](double value) { return set(owner, value); };
    else if (line.real)
      write = [&member = owner.*line.real](double value) {
        member = value;
        return static_cast<int>(CDeviceGeneric::kOk);
      };
    else
      write = [&member = owner.*line.whole](double value) {
        member = static_cast<int>(value);
        return static_cast<int>(CDeviceGeneric::kOk);
      };
    CDeviceGeneric::SettingRead read;
    if (line.real)
      read = [&member = owner.*line.real](double& value) {
        value = member;
        return true;
      };
    else
      read = [&member = owner.*line.whole](double& value) {
        value = member;
        return true;
      };
    owner.AddSetting(*line.stored.setting, std::move(read), std::move(write), remote,
                     line.format ? CDeviceGeneric::SettingFormat(line.format) : CDeviceGeneric::SettingFormat());
  }
}

// The keys of a table, for those that walk every stored setting.
template <class Owner>
std::vector<StoredKey> KeysOf(std::span<const Member<Owner>> table) {
  std::vector<StoredKey> keys;
  for (const auto& line : table) keys.push_back(line.stored);
  return keys;
}

// Loads every line of `table` into `owner`, in the table's order (the order
// the keys are written back in a new section).
template <class Owner>
void LoadAll(const std::string& section, Owner& owner, std::span<const Member<std::type_identity_t<Owner>>> table) {
  for (const auto& line : table) {
    double value = 0.0;
    if (line.real) {
      value = owner.*line.real = LoadStored(section, line.stored, owner.*line.real);
    } else {
      value = owner.*line.whole = static_cast<int>(LoadStored(section, line.stored, owner.*line.whole));
    }
    if (line.listed) SaveStored(section, line.stored, value);
  }
}

// Saves every line of `table` from `owner`, in the table's order.
template <class Owner>
void SaveAll(const std::string& section, Owner& owner, std::span<const Member<std::type_identity_t<Owner>>> table) {
  CPropertyList* list = owner.GetSettings();
  for (const auto& line : table) {
    double value = line.real ? owner.*line.real : owner.*line.whole;
    if (line.listed && list) {
      const std::string key(line.stored.key);
      value =
          StoredWhole(*line.stored.setting) ? list->GetInt(key, static_cast<int>(value)) : list->GetDouble(key, value);
    }
    SaveStored(section, line.stored, value);
  }
}

}  // namespace travo::setting

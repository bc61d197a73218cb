// The set-up fields both Poincaré bars show (wavelength, sweep range, laser
// power in dBm, gain with its spin and auto gain), their bindings to the
// application's settings (shown and written by CDeviceBarBase::ShowBound and
// WriteBound), and the Apply / busy rules. The gain group alone is shared by
// the other Poincaré-family bars as well. GUI thread only.
#pragma once

#include <span>

#include "SettingBinding.h"

class CAlgorithmPoincareBase;
class CCmdUI;
class CDeviceBarBase;
class CEditFormat;
class CXButtonXP;
class QCheckBox;
class QLabel;

namespace travo {

class UpDownControl;

// The gain group every Poincaré-family bar has: the gain edit, its spin and
// the auto gain box. Each bar places them itself.
struct PoincareGainControls {
  // Auto gain enabled as `enabled`, the gain too where `application` lets it
  // be set; with `automatic` gain the edit is greyed and read-only (a gain
  // typed there would not be written) and, where the gain can be set, its
  // spin is hidden.
  void ShowState(const CAlgorithmPoincareBase& application, bool automatic, bool enabled);
  // The gain greyed and read-only and its spin hidden with `automatic` gain;
  // without it the gain is enabled as the last ShowState let it be.
  void ShowAutoGain(bool automatic);
  // The spin's step: the gain edit stepped by `delta`, unless auto gain is
  // on (the spin's own position never changes); false when it was not.
  bool StepGain(int delta);
  // The gain is the user's to write only while Auto Gain is not ticked.
  bool WritesGain() const;

  CEditFormat* gain = nullptr;
  UpDownControl* gainSpin = nullptr;
  QCheckBox* autoGain = nullptr;
  // Whether the last ShowState let the gain be set at all.
  bool settable = true;
};

// The Control box of the two acquisition bars (Precision SOP/DOP, the
// scanning filter): Take Reference, Run and Stop Measurement.
struct PoincareRunButtons {
  enum RunIds : unsigned { kIdRun = 1170, kIdTakeReference = 1171, kIdStop = 1173, kIdControlBox = 1275 };
  enum RunIcons : int { kIconTakeReference = 302, kIconRun = 301, kIconStop = 300 };
  // The box at (232, 4) with the three buttons, placed in `bar`.
  void Create(CDeviceBarBase& bar);
  void SetIcons();

  CXButtonXP* takeReference = nullptr;
  CXButtonXP* run = nullptr;
  CXButtonXP* stop = nullptr;
};

// The wavelength and gain fields of those two bars; each bar places them and
// binds them (the bar's ShowBound and WriteBound show and write them).
struct PoincareAcquisitionFields : PoincareGainControls {
  // The wavelength enabled where the application lets it be set and it is
  // not busy, the gain group as ShowState with the application's auto gain.
  void ShowEnabling(CAlgorithmPoincareBase& application);

  CEditFormat* wavelength = nullptr;
};

struct PoincareBarFields : PoincareGainControls {
  // The labelled fields in rows 24 pixels apart from `top`, placed in `bar`
  // under the given control ids; the bar gives the wavelength and sweep range
  // the ranges their bar binds them with (CDeviceBarBase::Bind).
  struct Ids {
    unsigned wavelength, wavelengthLabel, sweepRange, sweepRangeLabel, tlsPower, tlsPowerLabel, gain, gainLabel,
        gainSpin, autoGain;
  };
  void Create(CDeviceBarBase& bar, const Ids& ids, int top, int autoGainWidth);

  // After a commit: the gain's read-only state and spin follow the auto gain
  // the application holds.
  void ShowCommitted(CAlgorithmPoincareBase& application);

  CEditFormat* wavelength = nullptr;
  CEditFormat* sweepRange = nullptr;
  QLabel* sweepRangeLabel = nullptr;
  CEditFormat* tlsPower = nullptr;
  QLabel* tlsPowerLabel = nullptr;
};

// The Apply button of both bars: the application's settings saved, the bar
// committed, status 0 shown and the values again.
void ApplyPoincareBarSettings(CDeviceBarBase& bar, CAlgorithmPoincareBase* application);
// An edit left: commit, then show the application's values.
void CommitAndShowPoincareBar(CDeviceBarBase& bar);
// Enabled while the application is (busy = true) or is not busy.
void EnableByPoincareBusy(CCmdUI* cmdUI, CAlgorithmPoincareBase* application, bool busy);

// The fields of the Poincaré-family bars bound to their settings, in the
// order they are written (auto gain before the gain it frees): the sweeping
// bars' (the PER bar's: auto gain, wavelength, sweep range, laser power,
// gain), the Poincaré bar's (those and its mode list) and the precision SOP
// bar's (auto gain, wavelength, gain, scrambling).
std::span<const bar::Binding> PoincareSweepBindings();
std::span<const bar::Binding> PoincareModeBindings();
std::span<const bar::Binding> PoincareFixedBindings();

// The control ids the bound fields have on every bar of the family.
enum PoincareFieldIds : unsigned {
  kPoincareWavelengthId = 1218,
  kPoincareSweepRangeId = 1032,
  kPoincarePowerId = 1031,
  kPoincareGainId = 1135,
  kPoincareAutoGainId = 1136,
  kPoincareModeId = 1225,
  kPoincareScrambleId = 1138,
};

}  // namespace travo

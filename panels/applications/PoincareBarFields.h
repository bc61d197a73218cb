// The set-up fields both Poincaré bars show (wavelength, sweep range, laser
// power in dBm, gain with its spin and auto gain), and the steps both bars
// take with them: showing an application's values, writing the fields into
// it, and the Apply / busy rules. The gain group alone is shared by the other
// Poincaré-family bars as well. GUI thread only.
#pragma once

class CAlgorithmPoincareBase;
class CCmdUI;
class CDeviceBarBase;
class CEditFormat;
class QCheckBox;
class QLabel;

namespace travo {

class UpDownControl;

// The gain group every Poincaré-family bar has: the gain edit, its spin and
// the auto gain box. Each bar places them itself.
struct PoincareGainControls {
  // Auto gain enabled as `enabled`, the gain too where `application` lets it
  // be set; with `automatic` gain the edit is read-only and, where the gain
  // can be set, its spin is hidden.
  void ShowState(const CAlgorithmPoincareBase& application, bool automatic, bool enabled);
  // The gain read-only and its spin hidden with `automatic` gain.
  void ShowAutoGain(bool automatic);
  // The spin's step: the gain edit stepped by `delta`, unless auto gain is
  // on (the spin's own position never changes); false when it was not.
  bool StepGain(int delta);

  CEditFormat* gain = nullptr;
  UpDownControl* gainSpin = nullptr;
  QCheckBox* autoGain = nullptr;
};

struct PoincareBarFields : PoincareGainControls {
  // The labelled fields in rows 24 pixels apart from `top`, placed in `bar`
  // under the given control ids.
  struct Ids {
    unsigned wavelength, wavelengthLabel, sweepRange, sweepRangeLabel, tlsPower, tlsPowerLabel, gain, gainLabel,
        gainSpin, autoGain;
  };
  void Create(CDeviceBarBase& bar, const Ids& ids, int top, int autoGainWidth);

  // Auto gain, wavelength, laser power, gain and sweep range of `application`
  // shown (the gain refreshed first).
  void ShowValues(CAlgorithmPoincareBase& application);
  // Auto gain, wavelength, sweep range, laser power and (without auto gain)
  // the gain written into `application`.
  void WriteValues(CAlgorithmPoincareBase& application);
  // After the application's ApplyChangedSettings: the gain's read-only state
  // and spin follow auto gain, and the corrected wavelength and sweep range
  // are shown.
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

}  // namespace travo

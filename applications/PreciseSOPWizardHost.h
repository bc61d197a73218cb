// How the precision SOP/DOP application reaches its referencing wizard.
//
// The wizard is a modal dialog of the control panels, which sit above the
// applications; the panels install the real one at start-up
// (SetPreciseSOPWizard). Without panels (the applications' tests, a program
// without windows) the quiet default answers Cancel, so a referencing run
// never starts unattended.
//
// One run shows one page and reports the button that ended it; the
// application decides which page comes next. GUI thread only.
#pragma once

#include "services/ScopedService.h"

class CPropertyList;

namespace travo {

// End codes of a wizard run (OK and Cancel, as a dialog ends, then the
// wizard's own Previous and Next).
enum PreciseSOPWizardEnd : int {
  kWizardOK = 1,
  kWizardCancel = 2,
  kWizardPrevious = 4,
  kWizardNext = 11,
};

// Pages: 0 start (keep or clear the other gains' data), 1 power too low,
// 2 move the patchcord, 3 result.
enum PreciseSOPWizardPage : int {
  kWizardPageStart = 0,
  kWizardPagePower = 1,
  kWizardPageMovePatchcord = 2,
  kWizardPageResult = 3,
};

// The wizard options' key of the start page's choice: 1 keeps the other
// gains' calibration data, 0 clears it.
inline constexpr const char* kWizardKeepKey = "KeepPreviousCalData";

// What one run shows besides its page.
struct PreciseSOPWizardRun {
  int page = kWizardPageStart;
  double currentPowerDbm = 0.0;  // page 1
  double minimumPowerDbm = 0.0;  // page 1
  double dopErrorBefore = 0.0;   // page 3, per cent
  double dopErrorAfter = 0.0;    // page 3, per cent
};

class IPreciseSOPWizard {
 public:
  virtual ~IPreciseSOPWizard() = default;
  // Shows the run's page modally (the open message-box count raised while
  // it is up) and returns its end code. Page 0 reads and writes the
  // options' "KeepPreviousCalData" (kWizardKeepKey, int, default 1).
  virtual int RunWizard(CPropertyList* options, const PreciseSOPWizardRun& run) = 0;
};

IPreciseSOPWizard& PreciseSOPWizard();
// Installs the wizard; null restores the default, which answers Cancel.
void SetPreciseSOPWizard(IPreciseSOPWizard* wizard);
using ScopedPreciseSOPWizard = ScopedService<IPreciseSOPWizard, PreciseSOPWizard, SetPreciseSOPWizard>;

}  // namespace travo

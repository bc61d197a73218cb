#include "PreciseSOPWizardHost.h"

namespace travo {
namespace {

class CancellingWizard : public IPreciseSOPWizard {
 public:
  int RunWizard(CPropertyList*, const PreciseSOPWizardRun&) override { return kWizardCancel; }
};

CancellingWizard g_cancelling;
ServiceSlot<IPreciseSOPWizard> g_wizard{&g_cancelling};

}  // namespace

IPreciseSOPWizard& PreciseSOPWizard() { return g_wizard.Get(); }
void SetPreciseSOPWizard(IPreciseSOPWizard* wizard) { g_wizard.Set(wizard); }

}  // namespace travo

#include "services/AppLocale.h"

namespace travo {

namespace {
QuietAppLocale g_quiet;
ServiceSlot<IAppLocale> g_slot{&g_quiet};
}  // namespace

IAppLocale& AppLocale() { return g_slot.Get(); }
void SetAppLocale(IAppLocale* locale) { g_slot.Set(locale); }

}  // namespace travo

#include "NumericEngine.h"

#include <atomic>

namespace travo {

namespace {
UnavailableNumericEngine g_unavailable;
std::atomic<INumericEngine*> g_engine{&g_unavailable};
}  // namespace

INumericEngine& NumericEngine() { return *g_engine.load(); }

void SetNumericEngine(INumericEngine* engine) { g_engine.store(engine ? engine : &g_unavailable); }

}  // namespace travo

#include "services/LostWrites.h"

#include <array>
#include <atomic>

#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppStatus.h"
#include "services/GuiDispatcher.h"

namespace travo {

namespace {

std::array<std::atomic<int>, static_cast<size_t>(LostWrite::kCount)> g_told{};

void ShowBox(const std::string& text) {
  GuiDispatcher().Post([text] { AppCounters().AppMessageBox(text, MB_OK | MB_ICONEXCLAMATION); });
}

}  // namespace

void TellLostWrite(LostWrite kind, const std::string& text) {
  AppStatus().SetStatusMessage(text);
  // One box per kind and session: a settings save fails at every change on
  // a full disk, and a box each time would bury the user.
  if (g_told[static_cast<size_t>(kind)].fetch_add(1) != 0) return;
  ShowBox(text);
}

void TellEarlierLostWrite(const std::string& text) {
  AppStatus().SetStatusMessage(text);
  ShowBox(text);
}

int LostWriteCount(LostWrite kind) { return g_told[static_cast<size_t>(kind)].load(); }

void ResetLostWrites() {
  for (auto& told : g_told) told = 0;
}

}  // namespace travo

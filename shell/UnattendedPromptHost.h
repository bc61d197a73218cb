// The prompt host of a run where no one can answer (the offscreen or
// minimal Qt platform: tests, services): every box is written to standard
// error and answered as DefaultPromptHost does, so nothing waits for a
// person who is not there.
#pragma once

#include "PromptHost.h"

namespace travo {

class UnattendedPromptHost final : public DefaultPromptHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override;
  void ShowWarningPopup(const std::string& text) override;
};

// True on a Qt platform without a screen a person looks at.
bool IsUnattendedPlatform();

}  // namespace travo

// The prompt host of a run where no one can answer (the offscreen or
// minimal Qt platform: tests, services): every box is written to standard
// error and answered as DefaultPromptHost does, so nothing waits for a
// person who is not there.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "PromptHost.h"

class QEventLoop;

namespace travo {

class UnattendedPromptHost final : public DefaultPromptHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override;
  void ShowWarningPopup(const std::string& text) override;
  // A file dialog takes the oldest queued answer, else it is cancelled.
  bool FileDialog(FileDialogRequest& request) override;
  // A list is written with its entries, one a line, and cancelled.
  int ChooseFromList(ListChoiceRequest& request) override;

  // Only the end-to-end tests' probe queues answers (TestProbe.h): a file
  // dialog of an unattended run otherwise always answers as cancelled. An
  // empty path takes the name the dialog offers, as Enter in it does.
  void QueueFileAnswer(std::string path) { m_fileAnswers.push_back(std::move(path)); }
  // Likewise the answer of the next message box (IDYES, IDNO, ...).
  void QueueMessageBoxAnswer(int answer) { m_boxAnswers.push_back(answer); }
  // What each box, warning and never-again box written begins with, unless
  // its caption or text begins with it already: the stop's host writes the
  // program's name ("Travo: ") as every notice line on standard error has.
  void SetLead(std::string lead) { m_lead = std::move(lead); }
  // How many message boxes came up so far.
  int MessageBoxCount() const { return m_boxCount; }
  // With `on`, a message box stays up (its modal loop runs) until holding is
  // turned off, as one nobody clicks yet; off closes those up now. Only the
  // end-to-end tests' probe holds boxes.
  void HoldMessageBoxes(bool on);
  // The texts of the boxes up now, the oldest first.
  const std::vector<std::string>& BoxesUp() const { return m_boxesUp; }

 private:
  // The lead of `line`: none when it begins with it already.
  const char* LeadOf(const std::string& line) const;

  std::string m_lead;
  int m_boxCount = 0;
  bool m_holdBoxes = false;
  std::vector<std::string> m_boxesUp;
  std::vector<QEventLoop*> m_heldLoops;
  std::deque<std::string> m_fileAnswers;
  std::deque<int> m_boxAnswers;
};

// True on a Qt platform without a screen a person looks at.
bool IsUnattendedPlatform();

}  // namespace travo

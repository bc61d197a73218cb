// travo::TestProbe: a test-only window onto the running program for the
// end-to-end tests of the shipped program (e2e/program). It is no part of the
// program a user runs: main() installs it only when the environment holds
// TRAVO_TEST_PROBE=1, which only e2e/support/RunningProgram.h sets. It then
// answers the remote target "TestProbe" (on the GUI thread, as every remote
// command), with what no remote command of the program tells and a user sees
// on the screen:
//
// - "Views": one line per document window of the MDI area, oldest first:
//   kind ("chart" or "sphere"); the target name of the view's device; the
//   plot it shows; its tab labels joined by "|"; the index of the current
//   tab; the identity (as "PlotInfo" gives it) and class name of the record
//   the view draws; for a chart the drawn x and y axis ranges (xmin, xmax,
//   ymin, ymax; "%.9g"); last 1 for the current (active) window, else 0;
//   fields separated by ";".
// - "AxisDialog <step>,<step>,...": on the current chart, the Axis Properties
//   sheet as its menu opens it; each step either types a range into it
//   ("xmin;xmax;ymin;ymax") or presses a button ("Apply", "OK", "Cancel").
//   Answers once the sheet is closed.
// - "AnswerFileDialog <path>": the next file dialog of the program answers
//   `path` (the unattended program's dialogs answer as cancelled otherwise).
// - "AnswerMessageBox <Yes|No|Cancel|OK>": the next message box answers so
//   (otherwise as a box closed without a choice).
// - "PostCommand <id>": the main window runs menu command `id` as a click on
//   its menu entry does, after this answer has gone (File > Exit may end the
//   program).
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

class CRemoteDispatcher;
class QMdiArea;

namespace travo {

class UnattendedPromptHost;

class TestProbe {
 public:
  // True when the environment asks for the probe.
  static bool Wanted();

  // Answers "TestProbe" on `dispatcher` until destroyed. `mdiArea` gives the
  // document windows; `prompts` takes file-dialog answers (null: refused).
  TestProbe(CRemoteDispatcher& dispatcher, std::function<QMdiArea*()> mdiArea, UnattendedPromptHost* prompts);
  ~TestProbe();
  TestProbe(const TestProbe&) = delete;
  TestProbe& operator=(const TestProbe&) = delete;

  int Run(const std::string& command, std::string& reply);
  // What "PostCommand" hands the command to (the main window's queue).
  void SetCommandPoster(std::function<void(unsigned id)> poster) { m_postCommand = std::move(poster); }

 private:
  int Views(std::string& reply) const;
  int AxisDialog(const std::string& steps);

  CRemoteDispatcher& m_dispatcher;
  std::function<QMdiArea*()> m_mdiArea;
  UnattendedPromptHost* m_prompts;
  std::function<void(unsigned id)> m_postCommand;
};

}  // namespace travo

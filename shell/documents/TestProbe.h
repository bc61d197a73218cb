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
// - "SphereText <target>": the title and the text below the read-outs of
//   the first sphere window of that target, as it draws them, separated by
//   a line "--"; 17 without such a window.
// - "PropertiesDialog <step>,<step>,...": on the current chart, the
//   Measurement Properties sheet as its menu opens it; a step "Tick <name>"
//   clicks the box of that row of the "Display Properties" page, the others
//   press a button as above.
// - "Comment": the summary box the current chart shows (empty when none).
// - "AxisLabels": the current chart's x and y axis titles, separated by ";".
// - "AutoScale": its auto-scale buttons for x and y, "1" pressed, as "x;y".
// - "AnswerFileDialog <path>": the next file dialog of the program answers
//   `path` (the unattended program's dialogs answer as cancelled otherwise).
// - "AcceptFileDialog": the next file dialog answers the name it offers, as
//   Enter in it does (as cancelled when it offers none, or a save dialog
//   offers a pattern such as "*.tvb").
// - "FieldText <id>": the text of the shown edit field with control id `id`,
//   or the entry a shown list with that id shows.
// - "ListItems <id>": the entries of the shown list with control id `id`,
//   in order, joined by ";".
// - "Enabled <id>": "1" when the shown control with control id `id` takes
//   input (it and its parents enabled), else "0"; 17 without one.
// - "StatusBar": what the main window's status bar shows: its text, the
//   value of its progress bar (-1 before there is one) and 1 while that bar
//   shows, else 0; fields separated by ";".
// - "Latency": the event loop's latency probe. The first call starts it;
//   each call answers the longest time (ms) since the call before that the
//   GUI thread stayed away from its event loop's wait for events (one run
//   of due events and the handlers they called, up to the next wait), less
//   the time the thread was ready to run and waited for a processor (the
//   scheduler's statistics of the thread) and the time it waited for the
//   disk to take a save's bytes (ThreadDiskFlushNs). Work or a blocking wait on the GUI
//   thread lengthens it; a loaded machine does not, nor does a wait for
//   events that come late. 17 where the event dispatcher is not
//   the GLib one, whose wait the probe sees.
// - "HoldReads <1|0>": with 1, each file read that an open starts (File >
//   Open, the local socket, the report batch) waits on its worker thread
//   before it reads, until "HoldReads 0" or the program stops the read (a
//   stop signal); with 2 also through a stop, until "HoldReads 0" (work
//   that outlasts a stop's time limit); "HoldReads" alone answers how many
//   reads wait now.
// - "HoldMessageBoxes <1|0>": with 1, every message box that comes up stays
//   up, its modal loop running as a box nobody has clicked yet, until
//   "HoldMessageBoxes 0" closes them (answered as without holding);
//   "HoldMessageBoxes" alone answers the texts of the boxes up now, one a
//   line, the oldest first; on a display (boxes a person clicks), the text
//   of each modal message box up and the title of each other modal dialog,
//   one a line.
// - "ClickInBox <button>[;<text>]": on a display, the innermost modal box
//   or dialog up: `text` typed into its first edit field, then its button
//   labelled `button` clicked (after this answer has gone); 17 without one.
// - "HoldBarUpdates <1|0>": with 1, the main window takes the device events
//   that refresh the bars only once "HoldBarUpdates 0" comes, so the bars
//   show what they showed before, as on a GUI thread that has not come
//   round to those events yet.
// - "Ticks": how many periodic passes (the main window's timer ticks that
//   ran the devices' periodic work) the program has made.
// - "Heap": the bytes the program's heap holds in use (every arena's
//   allocated chunks and the chunks mapped on their own), for memory
//   figures that freed but unreturned pages do not blur.
// - "SerialDUT <folder>;<product>;<serial>": on the serial-measurement bar
//   of the PMD family, what a user types and picks there: report generation
//   "PDF", the file folder, product and serial number (each field left as
//   the bar takes it in), then Enter in the serial number, which confirms
//   the DUT.
// - "AnswerMessageBox <Yes|No|Cancel|OK>": the next message box answers so
//   (otherwise as a box closed without a choice).
// - "PostCommand <id>": the main window runs menu command `id` as a click on
//   its menu entry does, after this answer has gone (File > Exit may end the
//   program).
// - "TypeInto <id> <text>": the shown edit field with control id `id` takes
//   the focus and `text`, as a user's typing leaves it (the field is not
//   left yet).
// - "Choose <id> <text>": in the shown list with control id `id`, the entry
//   `text` is picked as a user picks it.
// - "Click <id>": a left click on the shown button with control id `id`. The
//   press takes the focus as a mouse press does; a message box that comes up
//   meanwhile is modal, so the release then lands on the box and the button
//   sees no click, as a user's click goes.
// - "ClickText <text>": the same left click on the shown, enabled label or
//   button whose text is `text` (mnemonic marks left out), as a user clicks
//   on a word of a bar; 17 without one.
// - "BrowseTreeDoubleClick <target>": the browse tree's item of the device
//   with that target name (a trailing "*" matches any end) is double-clicked
//   as a user does it: it runs the item's default menu entry (Activate for a
//   closed instrument). 17 without such an item, or before the program made
//   its browse tree.
// - "PressKey <key>": the key ("Escape", "Ctrl+Tab", ...) pressed and released
//   on the widget with the keyboard focus (the main window without one),
//   through the program's event filters as a typed key goes.
// - "ClickTab <label>": a left click on the tab labelled `label` of the
//   current document window, as a user clicks it; 17 without such a tab.
// - "SelectAll <id>": the shown edit field with control id `id` takes the
//   focus and its whole text is selected, as a user's triple click does.
// - "TypeKeys <text>": each character of `text` pressed and released on the
//   widget with the keyboard focus, as a user types it (over a selection,
//   the first replaces it); 17 without a focus widget.
//
// GUI thread only.
#pragma once

#include <QPointF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CRemoteDispatcher;
class CViewGraph;
class QMdiArea;
class QTimer;
class QWidget;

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
  int StatusBar(std::string& reply) const;
  int Latency(std::string& reply);
  int HoldReads(const std::string& argument, std::string& reply);

  // The latency probe's hook into the event loop's wait and what it
  // measured since the last answer.
  struct LatencyProbe;
  std::unique_ptr<LatencyProbe> m_latency;
  int SphereText(const std::string& target, std::string& reply) const;
  int SerialDUT(const std::string& fields);
  // "TypeInto", "SelectAll", "Choose" and "Click" on the controls of the shown bars.
  int UserInput(const std::string& name, const std::string& argument);
  int ClickText(const std::string& text);
  int ModalBoxesUp(std::string& reply) const;
  int ClickInBox(const std::string& argument);
  // A left click at `point` of `control` (its middle without one). With
  // m_prompts, a message box that comes up at the press takes the release.
  int LeftClick(QWidget& control, std::optional<QPointF> point = std::nullopt);
  int FieldText(const std::string& argument, std::string& reply) const;
  int ListItems(const std::string& argument, std::string& reply) const;
  // Opens the sheet of the chart's `command` and runs the steps on it.
  int RunSheet(unsigned command, const std::string& steps);
  int Comment(std::string& reply) const;
  int AxisLabels(std::string& reply) const;
  int BrowseTreeDoubleClick(const std::string& target);
  int PressKey(const std::string& keyName);
  int TypeKeys(const std::string& text);
  int ClickTab(const std::string& label);
  CViewGraph* CurrentChart() const;

  CRemoteDispatcher& m_dispatcher;
  std::function<QMdiArea*()> m_mdiArea;
  UnattendedPromptHost* m_prompts;
  std::function<void(unsigned id)> m_postCommand;
};

}  // namespace travo

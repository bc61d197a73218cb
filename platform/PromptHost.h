// The one way non-GUI code asks the user something.
//
// Message boxes, list choices, input forms, file dialogs, progress windows and
// warning pop-ups opened below the GUI layers go through PromptHost(). The GUI
// installs a host with real dialogs at start-up; without one the default host
// answers as a user who closes every dialog, and tests install a
// ScriptedPromptHost that answers from a queue and records what was asked.
// Nothing here ever blocks waiting for a person unless a GUI host is installed.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace travo {

// Message-box style bits: one button set, one icon, one default button.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
inline constexpr unsigned MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON1 = 0x0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFBUTTON4 = 0x300;
inline constexpr unsigned MB_DEFMASK = 0xF00;
inline constexpr unsigned MB_APPLMODAL = 0x0;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_TASKMODAL = 0x2000;
inline constexpr unsigned MB_HELP = 0x4000;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;

// Results of message boxes and dialogs.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// The answer of a message box of style `flags` that the user closes without
// choosing: Cancel where the box has it, No for a yes/no box, Abort for an
// abort/retry/ignore box (its only way out that stops), otherwise OK.
int ClosedMessageBoxAnswer(unsigned flags);

// Choose one (or several) entries of a list. 1 = OK, 2 = Cancel.
struct ListChoiceRequest {
  std::string prompt = "Choose From List";  // shown as the dialog's title
  std::vector<std::string> items;
  bool singleSelection = false;
  // In: the row to preselect (-1 none). Out after OK: the first chosen row.
  int selection = -1;
  // Out after OK: every chosen row, ascending.
  std::vector<int> selectedRows;

  // Optional, for a list with icons: per row an icon file of the program's
  // "Devices" folder and a description in the HTML subset; a title for the
  // name column (empty: "Driver") and an optional second column with a text
  // and an icon file per row. Rows these lists do not reach have none. With
  // all of them left empty the request is a plain list.
  std::vector<std::string> icons;
  std::vector<std::string> descriptions;
  std::string columnTitle;
  std::string secondColumnTitle;  // empty: no second column
  std::vector<std::string> secondColumnTexts;
  std::vector<std::string> secondColumnIcons;

  bool HasSecondColumn() const { return !secondColumnTitle.empty(); }
  // Asks for the chooser with icons and descriptions.
  bool HasIconRows() const { return !icons.empty() || !descriptions.empty() || HasSecondColumn(); }
  // Appends one row with its icon file and description.
  void AddRow(const std::string& name, const std::string& icon, const std::string& description);
};

// What a chooser shows of a device: its driver's long name, icon file and
// description, and whether the driver tells slots of a mainframe apart.
struct ChoiceDevice {
  std::string name;
  std::string icon;
  std::string description;
  bool usesSlots = false;
};

// The icon a device row gets when its driver names none.
inline constexpr const char* kDefaultDeviceIcon = "Kestrelon.ico";

// A device's row name: "%s (Slot %d)" when `slot` >= 0 and the device uses
// slots, else the plain name.
std::string ChoiceDeviceName(const ChoiceDevice& device, int slot);
// Appends one row per device: its row name, its icon (kDefaultDeviceIcon
// when empty) and its description.
void AddDeviceRows(ListChoiceRequest& request, const std::vector<ChoiceDevice>& devices, int slot);

// One labelled edit field of an input form. The field holds the text the
// edit shows; numbers are written and read through its display format.
struct InputField {
  std::string label;          // empty hides the field
  std::string format = "%d";  // printf display format of a number
  std::string text;           // the value as shown / as entered
  std::optional<double> minimum;
  std::optional<double> maximum;
  bool remembered = true;  // kept under the form's profile section

  void SetText(const std::string& value) { text = value; }
  const std::string& GetText() const { return text; }
  // Shows `value` through the display format (a format the number cannot be
  // shown with falls back to "%g").
  void SetDouble(double value);
  // The text read as a number, clamped to the limits; 0 (clamped) when the
  // text is not a finite number.
  double GetDouble() const;
};

// One labelled choice box of an input form.
struct InputChoice {
  std::string label;  // empty hides the box
  std::string items;  // entries separated by "|"
  int selection = 0;  // in: preset; out after OK: chosen entry (-1 none)

  // The entries: "a||b" has an empty middle entry, a leading "|" an empty
  // first entry, and one trailing "|" adds no empty last entry.
  std::vector<std::string> Entries() const;
};

// A form of up to four fields and two choice boxes. 1 = OK (answers written
// back into the request), 2 = Cancel (request unchanged).
struct InputFormRequest {
  std::string title = "Input";
  std::string prompt = "Please enter the following values:";
  std::array<InputField, 4> fields;
  std::array<InputChoice, 2> choices;
  // Section of the settings store under which the dialog remembers the
  // entered values; empty: nothing remembered.
  std::string profileSection;
  int helpId = 0;  // 0: no Help button
};

// A file open or save dialog. True with at least one path chosen.
struct FileDialogRequest {
  bool open = true;  // false: save
  std::string title;
  // "Description|*.ext;*.ext2|Other|*.*||"
  std::string filter;
  std::string folder;       // initial folder
  std::string defaultName;  // preset file name
  // Save only: the extension (without its dot) that a chosen name without
  // one gets, as the user means "run1" to be "run1.csv"; empty: none.
  std::string defaultExtension;
  bool multiSelect = false;        // open only
  bool mustExist = true;           // open only: false also takes a name not yet there
  std::vector<std::string> paths;  // out
};

// `path` with ".extension" added when its file name (the part after the last
// '/') has no '.' in it; unchanged when the name or the extension is empty.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

// The folder a file dialog opens in: the request's folder; without one the
// folder of a preset name that has one; else `fallback` (the program's
// document folder), never the process's working folder by accident.
std::string FileDialogStartFolder(const FileDialogRequest& request, const std::string& fallback);

// A modeless progress window with a Cancel button that the operation polls.
class IProgressWindow {
 public:
  virtual ~IProgressWindow() = default;
  virtual void SetText(const std::string& text) = 0;
  // Bar position and "%d%%" text.
  virtual void SetPercent(int percent) = 0;
  // The percentage truncated to a whole number (99.9 shows 99).
  void SetPercentDouble(double percent);
  // Keeps the user interface painting during a long operation.
  virtual void PumpMessages() = 0;
  // Pumps messages, then tells whether Cancel was pressed (it stays pressed).
  virtual bool IsCancelled() = 0;
  virtual void Close() = 0;
};

// Owns a progress window and closes it on every way out of the scope that
// holds it; Close() closes it earlier, and only the first close reaches the
// window. May hold no window (the caller then checks it before use).
class ScopedProgressWindow {
 public:
  ScopedProgressWindow() = default;
  explicit ScopedProgressWindow(std::unique_ptr<IProgressWindow> window) : m_window(std::move(window)) {}
  // Opens a window through the installed prompt host.
  explicit ScopedProgressWindow(const std::string& text);
  ~ScopedProgressWindow() { Close(); }
  ScopedProgressWindow(const ScopedProgressWindow&) = delete;
  ScopedProgressWindow& operator=(const ScopedProgressWindow&) = delete;

  void Close() {
    if (m_window && !m_closed) m_window->Close();
    m_closed = true;
  }
  // One stage of a long operation: its text (null keeps the present one)
  // and percentage; nothing without a window.
  void Stage(const char* text, int percent) {
    if (!m_window) return;
    if (text) m_window->SetText(text);
    m_window->SetPercent(percent);
  }
  IProgressWindow* get() const { return m_window.get(); }
  IProgressWindow* operator->() const { return m_window.get(); }
  IProgressWindow& operator*() const { return *m_window; }
  explicit operator bool() const { return m_window != nullptr; }

 private:
  std::unique_ptr<IProgressWindow> m_window;
  bool m_closed = false;
};

class IPromptHost {
 public:
  virtual ~IPromptHost() = default;
  // The pressed button (IDOK ... IDNO).
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // A box without caption that the user can tell not to show again: `key`
  // names the remembered answer (a box told so is answered from it without
  // being shown), `flags` as for MessageBox, a help id of 0 or more (or any
  // id with the style bit MB_HELP) adds a Help button for that help topic.
  // The pressed or remembered button.
  virtual int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) = 0;
  virtual int ChooseFromList(ListChoiceRequest& request) = 0;
  virtual int InputForm(InputFormRequest& request) = 0;
  virtual bool FileDialog(FileDialogRequest& request) = 0;
  virtual std::unique_ptr<IProgressWindow> OpenProgress(const std::string& text) = 0;
  // A modeless warning that closes itself.
  virtual void ShowWarningPopup(const std::string& text) = 0;
};

// Answers as a user who closes every dialog: message boxes by
// ClosedMessageBoxAnswer, lists, forms and file dialogs cancelled, progress
// windows that are never cancelled, pop-ups dropped.
class DefaultPromptHost : public IPromptHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override;
  int ChooseFromList(ListChoiceRequest& request) override;
  int InputForm(InputFormRequest& request) override;
  bool FileDialog(FileDialogRequest& request) override;
  std::unique_ptr<IProgressWindow> OpenProgress(const std::string& text) override;
  void ShowWarningPopup(const std::string& text) override;
};

IPromptHost& PromptHost();
// Installs a host; null restores the default host. The caller keeps the host
// alive while it is installed.
void SetPromptHost(IPromptHost* host);

class ScopedPromptHost {
 public:
  explicit ScopedPromptHost(IPromptHost& host) : m_previous(&PromptHost()) { SetPromptHost(&host); }
  ~ScopedPromptHost() { SetPromptHost(m_previous); }
  ScopedPromptHost(const ScopedPromptHost&) = delete;
  ScopedPromptHost& operator=(const ScopedPromptHost&) = delete;

 private:
  IPromptHost* m_previous;
};

// ---------------------------------------------------------------------------
// For tests: answers come from per-kind queues; every request is recorded.
// With an empty queue a request is answered as by DefaultPromptHost and
// recorded as unscripted.

enum class PromptKind { MessageBox, ListChoice, InputForm, FileDialog, Progress, WarningPopup, NeverAgainBox };

// What a scripted progress window was told.
struct ProgressLog {
  std::vector<std::string> texts;  // the opening text first
  std::vector<int> percents;
  int polls = 0;  // IsCancelled calls
  bool closed = false;
};

struct PromptRecord {
  PromptKind kind;
  std::string text;                // message, list prompt, form prompt, dialog title, progress or pop-up text
  std::string caption;             // message-box caption, form title
  unsigned flags = 0;              // message-box style
  std::string key;                 // never-again box: the key of its remembered answer
  int helpId = -1;                 // never-again box: its help topic (-1 none)
  std::vector<std::string> items;  // list entries
  ListChoiceRequest list;          // the list as asked (ListChoice)
  int result = 0;                  // the answer given (dialog result; 1/0 for file dialogs)
  bool scripted = false;
  InputFormRequest form;                        // the form as asked (InputForm)
  FileDialogRequest file;                       // the dialog as asked (FileDialog)
  std::shared_ptr<const ProgressLog> progress;  // (Progress)
};

// Values a scripted user types into a form; fields and choices left empty
// keep what the caller preset.
struct InputFormAnswer {
  int result = IDOK;
  std::array<std::optional<std::string>, 4> fields;
  std::array<std::optional<int>, 2> choices;
};

class ScriptedPromptHost : public IPromptHost {
 public:
  void PushMessageBoxResult(int result);
  // The user picks these rows (OK); no rows means the user cancels.
  void PushListChoice(std::vector<int> rows);
  void PushListCancel();
  void PushFormAnswer(InputFormAnswer answer);
  void PushFilePaths(std::vector<std::string> paths);
  void PushFileCancel();
  // The next progress window answers IsCancelled with false for `polls`
  // calls and with true from then on.
  void PushProgressCancelAfter(int polls);
  // The user ticks "do not show again" on the box of `key`, which from then
  // on answers `answer` without being shown (and without being recorded).
  void TickNeverAgain(const std::string& key, int answer = IDOK);

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  // Answered from the message-box queue; recorded as NeverAgainBox with its
  // key and help id.
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override;
  int ChooseFromList(ListChoiceRequest& request) override;
  int InputForm(InputFormRequest& request) override;
  bool FileDialog(FileDialogRequest& request) override;
  std::unique_ptr<IProgressWindow> OpenProgress(const std::string& text) override;
  void ShowWarningPopup(const std::string& text) override;

  std::vector<PromptRecord> Requests() const;
  size_t UnscriptedCount() const;
  // Scripted answers not yet used, over all kinds.
  size_t PendingAnswers() const;

 private:
  PromptRecord& Record(PromptKind kind, bool scripted);

  mutable std::mutex m_mutex;
  std::deque<int> m_messageBoxResults;
  std::deque<std::vector<int>> m_listChoices;
  std::deque<InputFormAnswer> m_formAnswers;
  std::deque<std::optional<std::vector<std::string>>> m_filePaths;
  std::deque<int> m_progressCancelAfter;
  std::map<std::string, int> m_neverAgain;
  std::vector<PromptRecord> m_records;
  DefaultPromptHost m_default;
};

}  // namespace travo

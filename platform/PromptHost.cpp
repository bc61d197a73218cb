#include "PromptHost.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Format.h"
#include "StringUtil.h"

namespace travo {

int ClosedMessageBoxAnswer(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

// ---------------------------------------------------------------------------
// Input-form fields

void InputField::SetDouble(double value) { text = FormatNumber(format, value); }

double InputField::GetDouble() const {
  double value = ParseLeadingNumber(text).value_or(0.0);
  if (!std::isfinite(value)) value = 0.0;
  if (minimum && value < *minimum) value = *minimum;
  if (maximum && value > *maximum) value = *maximum;
  return value;
}

std::vector<std::string> InputChoice::Entries() const {
  std::vector<std::string> entries;
  std::string rest = items;
  while (!rest.empty()) {
    size_t bar = rest.find('|');
    if (bar == std::string::npos) {
      entries.push_back(rest);
      break;
    }
    entries.push_back(rest.substr(0, bar));
    rest.erase(0, bar + 1);
  }
  return entries;
}

std::string FileDialogStartFolder(const FileDialogRequest& request, const std::string& fallback) {
  if (!request.folder.empty()) return request.folder;
  const size_t slash = request.defaultName.rfind('/');
  if (slash != std::string::npos) return request.defaultName.substr(0, slash + 1);
  return fallback;
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (extension.empty() || nameStart == path.size() || path.find('.', nameStart) != std::string::npos) return path;
  return path + "." + extension;
}

void IProgressWindow::SetPercentDouble(double percent) {
  int whole;
  if (std::isnan(percent))
    whole = 0;
  else if (percent >= static_cast<double>(INT_MAX))
    whole = INT_MAX;
  else if (percent <= static_cast<double>(INT_MIN))
    whole = INT_MIN;
  else
    whole = static_cast<int>(percent);
  SetPercent(whole);
}

ScopedProgressWindow::ScopedProgressWindow(const std::string& text) : m_window(PromptHost().OpenProgress(text)) {}

// ---------------------------------------------------------------------------
// Default host

namespace {

class QuietProgressWindow final : public IProgressWindow {
 public:
  void SetText(const std::string&) override {}
  void SetPercent(int) override {}
  void PumpMessages() override {}
  bool IsCancelled() override { return false; }
  void Close() override {}
};

DefaultPromptHost g_defaultHost;
std::atomic<IPromptHost*> g_host{&g_defaultHost};

}  // namespace

int DefaultPromptHost::MessageBox(const std::string&, const std::string&, unsigned flags) {
  return ClosedMessageBoxAnswer(flags);
}

int DefaultPromptHost::NeverAgainMessageBox(const std::string&, const std::string&, unsigned flags, int) {
  return ClosedMessageBoxAnswer(flags);
}

void ListChoiceRequest::AddRow(const std::string& name, const std::string& icon, const std::string& description) {
  // Rows added without icons before keep their places.
  icons.resize(items.size());
  descriptions.resize(items.size());
  items.push_back(name);
  icons.push_back(icon);
  descriptions.push_back(description);
}

std::string ChoiceDeviceName(const ChoiceDevice& device, int slot) {
  if (slot >= 0 && device.usesSlots) return StrFormat("%s (Slot %d)", device.name.c_str(), slot);
  return device.name;
}

void AddDeviceRows(ListChoiceRequest& request, const std::vector<ChoiceDevice>& devices, int slot) {
  for (const ChoiceDevice& device : devices)
    request.AddRow(ChoiceDeviceName(device, slot), device.icon.empty() ? kDefaultDeviceIcon : device.icon,
                   device.description);
}

int DefaultPromptHost::ChooseFromList(ListChoiceRequest&) { return IDCANCEL; }

int DefaultPromptHost::InputForm(InputFormRequest&) { return IDCANCEL; }

bool DefaultPromptHost::FileDialog(FileDialogRequest& request) {
  request.paths.clear();
  return false;
}

std::unique_ptr<IProgressWindow> DefaultPromptHost::OpenProgress(const std::string&) {
  return std::make_unique<QuietProgressWindow>();
}

void DefaultPromptHost::ShowWarningPopup(const std::string&) {}

IPromptHost& PromptHost() { return *g_host.load(std::memory_order_acquire); }

void SetPromptHost(IPromptHost* host) { g_host.store(host ? host : &g_defaultHost, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Scripted host

namespace {

// Used on the thread that opened it, like the real window.
class ScriptedProgressWindow final : public IProgressWindow {
 public:
  ScriptedProgressWindow(std::shared_ptr<ProgressLog> log, std::optional<int> cancelAfter)
      : m_log(std::move(log)), m_cancelAfter(cancelAfter) {}
  ~ScriptedProgressWindow() override { Close(); }

  void SetText(const std::string& text) override { m_log->texts.push_back(text); }
  void SetPercent(int percent) override { m_log->percents.push_back(percent); }
  void PumpMessages() override {}
  bool IsCancelled() override {
    ++m_log->polls;
    if (m_cancelAfter && m_log->polls > *m_cancelAfter) m_cancelled = true;
    return m_cancelled;
  }
  void Close() override { m_log->closed = true; }

 private:
  std::shared_ptr<ProgressLog> m_log;
  std::optional<int> m_cancelAfter;
  bool m_cancelled = false;
};

}  // namespace

void ScriptedPromptHost::PushMessageBoxResult(int result) {
  std::lock_guard lock(m_mutex);
  m_messageBoxResults.push_back(result);
}

void ScriptedPromptHost::PushListChoice(std::vector<int> rows) {
  std::lock_guard lock(m_mutex);
  m_listChoices.push_back(std::move(rows));
}

void ScriptedPromptHost::PushListCancel() { PushListChoice({}); }

void ScriptedPromptHost::PushFormAnswer(InputFormAnswer answer) {
  std::lock_guard lock(m_mutex);
  m_formAnswers.push_back(std::move(answer));
}

void ScriptedPromptHost::PushFilePaths(std::vector<std::string> paths) {
  std::lock_guard lock(m_mutex);
  m_filePaths.emplace_back(std::move(paths));
}

void ScriptedPromptHost::PushFileCancel() {
  std::lock_guard lock(m_mutex);
  m_filePaths.emplace_back(std::nullopt);
}

void ScriptedPromptHost::PushProgressCancelAfter(int polls) {
  std::lock_guard lock(m_mutex);
  m_progressCancelAfter.push_back(std::max(polls, 0));
}

PromptRecord& ScriptedPromptHost::Record(PromptKind kind, bool scripted) {
  PromptRecord& r = m_records.emplace_back();
  r.kind = kind;
  r.scripted = scripted;
  return r;
}

void ScriptedPromptHost::TickNeverAgain(const std::string& key, int answer) {
  std::lock_guard lock(m_mutex);
  m_neverAgain[key] = answer;
}

int ScriptedPromptHost::NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags,
                                             int helpId) {
  std::lock_guard lock(m_mutex);
  auto ticked = m_neverAgain.find(key);
  if (ticked != m_neverAgain.end()) return ticked->second;
  bool scripted = !m_messageBoxResults.empty();
  PromptRecord& r = Record(PromptKind::NeverAgainBox, scripted);
  r.text = text;
  r.flags = flags;
  r.key = key;
  r.helpId = helpId;
  if (scripted) {
    r.result = m_messageBoxResults.front();
    m_messageBoxResults.pop_front();
  } else {
    r.result = m_default.NeverAgainMessageBox(key, text, flags, helpId);
  }
  return r.result;
}

int ScriptedPromptHost::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  std::lock_guard lock(m_mutex);
  bool scripted = !m_messageBoxResults.empty();
  PromptRecord& r = Record(PromptKind::MessageBox, scripted);
  r.text = text;
  r.caption = caption;
  r.flags = flags;
  if (scripted) {
    r.result = m_messageBoxResults.front();
    m_messageBoxResults.pop_front();
  } else {
    r.result = m_default.MessageBox(text, caption, flags);
  }
  return r.result;
}

int ScriptedPromptHost::ChooseFromList(ListChoiceRequest& request) {
  std::lock_guard lock(m_mutex);
  bool scripted = !m_listChoices.empty();
  PromptRecord& r = Record(PromptKind::ListChoice, scripted);
  r.text = request.prompt;
  r.items = request.items;
  r.list = request;
  r.result = IDCANCEL;
  if (!scripted) return r.result;

  // Only rows that exist can be picked; with none picked the user cancels.
  std::vector<int> rows;
  for (int row : m_listChoices.front())
    if (row >= 0 && static_cast<size_t>(row) < request.items.size()) rows.push_back(row);
  m_listChoices.pop_front();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (request.singleSelection && rows.size() > 1) rows.resize(1);
  if (rows.empty()) return r.result;
  request.selection = rows.front();
  request.selectedRows = rows;
  r.result = IDOK;
  return r.result;
}

int ScriptedPromptHost::InputForm(InputFormRequest& request) {
  std::lock_guard lock(m_mutex);
  bool scripted = !m_formAnswers.empty();
  PromptRecord& r = Record(PromptKind::InputForm, scripted);
  r.text = request.prompt;
  r.caption = request.title;
  r.form = request;
  if (!scripted) {
    r.result = m_default.InputForm(request);
    return r.result;
  }
  InputFormAnswer answer = std::move(m_formAnswers.front());
  m_formAnswers.pop_front();
  r.result = answer.result;
  if (answer.result == IDOK) {
    for (size_t i = 0; i < request.fields.size(); ++i)
      if (answer.fields[i]) request.fields[i].text = *answer.fields[i];
    for (size_t i = 0; i < request.choices.size(); ++i)
      if (answer.choices[i]) request.choices[i].selection = *answer.choices[i];
  }
  return r.result;
}

bool ScriptedPromptHost::FileDialog(FileDialogRequest& request) {
  std::lock_guard lock(m_mutex);
  bool scripted = !m_filePaths.empty();
  PromptRecord& r = Record(PromptKind::FileDialog, scripted);
  r.text = request.title;
  r.file = request;
  request.paths.clear();
  if (scripted) {
    std::optional<std::vector<std::string>> paths = std::move(m_filePaths.front());
    m_filePaths.pop_front();
    if (paths) {
      request.paths = std::move(*paths);
      if ((!request.open || !request.multiSelect) && request.paths.size() > 1) request.paths.resize(1);
      // The scripted user types the names, so a save dialog completes them.
      if (!request.open)
        for (std::string& path : request.paths) path = WithDefaultExtension(path, request.defaultExtension);
    }
  }
  r.result = request.paths.empty() ? 0 : 1;
  return r.result != 0;
}

std::unique_ptr<IProgressWindow> ScriptedPromptHost::OpenProgress(const std::string& text) {
  std::lock_guard lock(m_mutex);
  bool scripted = !m_progressCancelAfter.empty();
  PromptRecord& r = Record(PromptKind::Progress, scripted);
  r.text = text;
  auto log = std::make_shared<ProgressLog>();
  log->texts.push_back(text);
  r.progress = log;
  std::optional<int> cancelAfter;
  if (scripted) {
    cancelAfter = m_progressCancelAfter.front();
    m_progressCancelAfter.pop_front();
  }
  return std::make_unique<ScriptedProgressWindow>(std::move(log), cancelAfter);
}

void ScriptedPromptHost::ShowWarningPopup(const std::string& text) {
  std::lock_guard lock(m_mutex);
  // A pop-up asks nothing, so it is never unscripted.
  Record(PromptKind::WarningPopup, true).text = text;
}

std::vector<PromptRecord> ScriptedPromptHost::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_records;
}

size_t ScriptedPromptHost::UnscriptedCount() const {
  std::lock_guard lock(m_mutex);
  return static_cast<size_t>(
      std::count_if(m_records.begin(), m_records.end(), [](const PromptRecord& r) { return !r.scripted; }));
}

size_t ScriptedPromptHost::PendingAnswers() const {
  std::lock_guard lock(m_mutex);
  return m_messageBoxResults.size() + m_listChoices.size() + m_formAnswers.size() + m_filePaths.size() +
         m_progressCancelAfter.size();
}

}  // namespace travo

#include "QtPromptHost.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "DialogLogic.h"
#include "GenericDialogs.h"
#include "InstrumentAddDialog.h"
#include "MessageBoxes.h"
#include "ProgressDialogs.h"
#include "QtText.h"
#include "QueuedCall.h"
#include "services/AppCounters.h"

using travo::FromQString;
using travo::ToDisplayText;
using travo::ToQString;

struct QtPromptHost::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  bool closing = false;        // guarded by mutex
  QObject* context = nullptr;  // lives on the GUI thread; queued calls go to it
  QThread* guiThread = nullptr;
  // GUI thread only:
  QPointer<QWidget> parent;
  std::vector<QPointer<CProgress>> progress;
  QtPromptHost::WaitHooks hooks;  // set before any thread asks
  std::function<std::string()> defaultFolder;
  // The answers of a closed host. They live here, not in the host, because a
  // released thread gives them after the host may already be gone.
  travo::DefaultPromptHost closed;

  bool OnGuiThread() const { return QThread::currentThread() == guiThread; }

  // Queues `task` onto the GUI thread; false once the host is closing.
  bool Post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (closing) return false;
    return travo::PostQueued(context, std::move(task));
  }

  // Runs `task` here on the GUI thread, else queues it.
  void RunOrPost(std::function<void()> task) {
    if (OnGuiThread())
      task();
    else
      Post(std::move(task));
  }

  // Releases every thread that waits for an answer.
  void Close() {
    std::lock_guard lock(mutex);
    closing = true;
    cv.notify_all();
  }

  // Runs a modal prompt on the GUI thread and waits for it. Empty when the
  // host closed before the prompt was answered.
  template <class Result>
  static std::optional<Result> RunModal(const std::shared_ptr<Shared>& shared, std::function<Result()> body) {
    if (shared->OnGuiThread()) return body();
    struct Call {
      bool done = false;
      Result result{};
    };
    auto call = std::make_shared<Call>();
    bool posted = shared->Post([shared, call, body = std::move(body)] {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->closing) return;  // nobody waits for this answer any more
      }
      Result result = body();
      std::lock_guard lock(shared->mutex);
      call->result = std::move(result);
      call->done = true;
      shared->cv.notify_all();
    });
    if (!posted) return std::nullopt;
    if (shared->hooks.waiting) shared->hooks.waiting();
    std::unique_lock lock(shared->mutex);
    shared->cv.wait(lock, [&] { return call->done || shared->closing; });
    if (call->done) return call->result;
    lock.unlock();
    if (shared->hooks.released) shared->hooks.released();
    return std::nullopt;
  }
};

namespace {

QMessageBox::ButtonRole RoleOf(int id) {
  switch (id) {
    case travo::IDYES:
      return QMessageBox::YesRole;
    case travo::IDNO:
      return QMessageBox::NoRole;
    case travo::IDCANCEL:
    case travo::IDABORT:
      return QMessageBox::RejectRole;
    case travo::IDIGNORE:
      return QMessageBox::DestructiveRole;
    default:
      return QMessageBox::AcceptRole;
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (travo::MessageBoxIconForFlags(flags)) {
    case travo::MessageBoxIcon::Error:
      return QMessageBox::Critical;
    case travo::MessageBoxIcon::Question:
      return QMessageBox::Question;
    case travo::MessageBoxIcon::Warning:
      return QMessageBox::Warning;
    case travo::MessageBoxIcon::Information:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int RunMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned flags) {
  travo::ScopedMessageBoxCount count;
  travo::MessageBoxLayout layout = travo::MessageBoxLayoutForFlags(flags);
  QMessageBox box(parent);
  box.setWindowTitle(ToQString(caption));
  box.setText(ToDisplayText(text));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(IconOf(flags));
  std::vector<std::pair<QPushButton*, int>> buttons;
  for (const travo::MessageBoxButton& b : layout.buttons)
    buttons.emplace_back(box.addButton(QString::fromUtf8(b.text), RoleOf(b.id)), b.id);
  box.setDefaultButton(buttons[static_cast<size_t>(layout.defaultIndex)].first);
  for (const auto& [button, id] : buttons)
    if (id == layout.closeAnswer) box.setEscapeButton(button);
  box.exec();
  for (const auto& [button, id] : buttons)
    if (box.clickedButton() == button) return id;
  return layout.closeAnswer;
}

// A list with icons and descriptions: the icon list chooser.
int RunIconListChoice(QWidget* parent, travo::ListChoiceRequest& request) {
  CInstrumentAddDialog dialog(parent);
  dialog.SetTitle(request.prompt);
  if (!request.columnTitle.empty()) dialog.SetFirstColumnTitle(request.columnTitle);
  dialog.LoadIcons(request.items, request.icons, request.descriptions);
  if (request.HasSecondColumn())
    dialog.SetSecondColumn(request.secondColumnTitle, request.secondColumnTexts, request.secondColumnIcons);
  dialog.SetSingleSelection(request.singleSelection);
  dialog.SetPreselection(request.selection);
  if (dialog.exec() != travo::IDOK) return travo::IDCANCEL;
  std::vector<unsigned> rows;
  dialog.GetSelection(rows);
  request.selectedRows.assign(rows.begin(), rows.end());
  request.selection = dialog.GetFirstSelected();
  return travo::IDOK;
}

int RunListChoice(QWidget* parent, travo::ListChoiceRequest& request) {
  travo::ScopedMessageBoxCount count;
  if (request.HasIconRows()) return RunIconListChoice(parent, request);
  CGenericListDialog dialog(parent);
  dialog.SetItems(request.items);
  dialog.SetPrompt(request.prompt);
  dialog.m_singleSelection = request.singleSelection;
  dialog.SetSelection(request.selection);
  if (dialog.exec() != travo::IDOK) return travo::IDCANCEL;
  request.selection = dialog.GetSelection();
  request.selectedRows = dialog.m_selectedRows;
  return travo::IDOK;
}

int RunInputForm(QWidget* parent, travo::InputFormRequest& request) {
  travo::ScopedMessageBoxCount count;
  CGenericInputDialog dialog(parent);
  dialog.setWindowTitle(ToQString(request.title));
  dialog.m_prompt = request.prompt;
  dialog.m_profileSection = request.profileSection;
  dialog.m_helpId = request.helpId;
  for (int i = 0; i < 4; ++i) {
    const travo::InputField& field = request.fields[static_cast<size_t>(i)];
    dialog.m_fieldLabels[static_cast<size_t>(i)] = field.label;
    dialog.m_remember[static_cast<size_t>(i)] = field.remembered ? 1 : 0;
    CEditFormat& edit = dialog.Field(i);
    edit.SetFormat(field.format);
    if (field.minimum) edit.SetMin(*field.minimum);
    if (field.maximum) edit.SetMax(*field.maximum);
    edit.SetText(field.text);
  }
  for (size_t i = 0; i < 2; ++i) {
    dialog.m_comboLabels[i] = request.choices[i].label;
    dialog.m_comboItems[i] = request.choices[i].items;
    dialog.m_comboSelections[i] = request.choices[i].selection;
  }
  if (dialog.exec() != travo::IDOK) return travo::IDCANCEL;
  for (int i = 0; i < 4; ++i) request.fields[static_cast<size_t>(i)].text = dialog.Field(i).GetText();
  for (size_t i = 0; i < 2; ++i) request.choices[i].selection = dialog.m_comboSelections[i];
  return travo::IDOK;
}

bool RunFileDialog(QWidget* parent, travo::FileDialogRequest& request, const std::string& defaultFolder) {
  travo::ScopedMessageBoxCount count;
  QFileDialog dialog(parent, ToQString(request.title), ToQString(travo::FileDialogStartFolder(request, defaultFolder)));
  QStringList filters;
  for (const std::string& f : travo::FileDialogNameFilters(request.filter)) filters << ToQString(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (request.open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                       : request.mustExist ? QFileDialog::ExistingFile
                                           : QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Also makes the overwrite question ask about the completed name.
    dialog.setDefaultSuffix(ToQString(request.defaultExtension));
  }
  if (!request.defaultName.empty()) dialog.selectFile(ToQString(request.defaultName));
  for (;;) {
    request.paths.clear();
    if (dialog.exec() != QDialog::Accepted) return false;
    for (const QString& path : dialog.selectedFiles()) request.paths.push_back(FromQString(path));
    if ((!request.open || !request.multiSelect) && request.paths.size() > 1) request.paths.resize(1);
    if (!request.open)
      for (std::string& path : request.paths) path = travo::WithDefaultExtension(path, request.defaultExtension);
    // A pattern left in the name field (a preset "*.csv") would be written
    // as a file of that name: the user is asked for a real name instead.
    if (!request.open && !request.paths.empty() && travo::HasWildcardName(request.paths.front())) {
      QMessageBox::warning(&dialog, dialog.windowTitle(), ToQString(travo::kWildcardNameRefused));
      continue;
    }
    return !request.paths.empty();
  }
}

// ---------------------------------------------------------------------------

struct ProgressState {
  QPointer<CProgress> dialog;  // GUI thread only
  std::atomic<bool> cancelled{false};
};

// The progress dialog of a host: its Cancel is also seen by the thread
// that polls the window.
class HostedProgress final : public CProgress {
 public:
  HostedProgress(QWidget* parent, std::shared_ptr<ProgressState> state)
      : CProgress(parent), m_state(std::move(state)) {}
  void OnCancel() override {
    CProgress::OnCancel();
    m_state->cancelled = true;
  }

 private:
  std::shared_ptr<ProgressState> m_state;
};

class QtProgressWindow final : public travo::IProgressWindow {
 public:
  QtProgressWindow(std::shared_ptr<QtPromptHost::Shared> shared, std::shared_ptr<ProgressState> state)
      : m_shared(std::move(shared)), m_state(std::move(state)) {}
  ~QtProgressWindow() override { Close(); }

  void SetText(const std::string& text) override {
    Run([text](CProgress& p) { p.SetText(text); });
  }
  void SetPercent(int percent) override {
    Run([percent](CProgress& p) { p.SetPercent(percent); });
  }
  void PumpMessages() override {
    // Another thread's event loop runs by itself.
    if (m_shared->OnGuiThread() && m_state->dialog) m_state->dialog->PumpMessages();
  }
  bool IsCancelled() override {
    PumpMessages();
    return m_state->cancelled;
  }
  void Close() override {
    if (m_closed) return;
    m_closed = true;
    auto state = m_state;
    m_shared->RunOrPost([state] {
      if (!state->dialog) return;
      state->dialog->hide();
      state->dialog->deleteLater();
    });
  }

 private:
  void Run(std::function<void(CProgress&)> action) {
    if (m_closed) return;
    auto state = m_state;
    m_shared->RunOrPost([state, action = std::move(action)] {
      if (state->dialog) action(*state->dialog);
    });
  }

  std::shared_ptr<QtPromptHost::Shared> m_shared;
  std::shared_ptr<ProgressState> m_state;
  bool m_closed = false;
};

}  // namespace

// ---------------------------------------------------------------------------

QtPromptHost::QtPromptHost(QWidget* parent) : m_shared(std::make_shared<Shared>()) {
  m_shared->context = new QObject;
  m_shared->guiThread = QThread::currentThread();
  m_shared->parent = parent;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    Shared* shared = m_shared.get();
    QObject::connect(app, &QCoreApplication::aboutToQuit, m_shared->context, [shared] { shared->Close(); });
  }
}

QtPromptHost::~QtPromptHost() {
  m_shared->Close();
  for (QPointer<CProgress>& p : m_shared->progress) delete p.data();
  m_shared->progress.clear();
  // Queued calls that never ran go with their receiver.
  delete m_shared->context;
  m_shared->context = nullptr;
}

void QtPromptHost::SetWaitHooksForTesting(WaitHooks hooks) { m_shared->hooks = std::move(hooks); }

int QtPromptHost::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  auto shared = m_shared;
  std::optional<int> result = Shared::RunModal<int>(
      shared, [shared, text, caption, flags] { return RunMessageBox(shared->parent, text, caption, flags); });
  return result ? *result : shared->closed.MessageBox(text, caption, flags);
}

int QtPromptHost::NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) {
  auto shared = m_shared;
  // The toolkit's box raises the open message-box count itself.
  std::optional<int> result =
      Shared::RunModal<int>(shared, [key, text, flags, helpId] { return ShowMessageBox(key, text, flags, helpId); });
  return result ? *result : shared->closed.NeverAgainMessageBox(key, text, flags, helpId);
}

int QtPromptHost::ChooseFromList(travo::ListChoiceRequest& request) {
  if (m_shared->OnGuiThread()) return RunListChoice(m_shared->parent, request);
  auto shared = m_shared;
  auto copy = std::make_shared<travo::ListChoiceRequest>(request);
  std::optional<int> result =
      Shared::RunModal<int>(shared, [shared, copy] { return RunListChoice(shared->parent, *copy); });
  if (!result) return shared->closed.ChooseFromList(request);
  request = *copy;
  return *result;
}

int QtPromptHost::InputForm(travo::InputFormRequest& request) {
  if (m_shared->OnGuiThread()) return RunInputForm(m_shared->parent, request);
  auto shared = m_shared;
  auto copy = std::make_shared<travo::InputFormRequest>(request);
  std::optional<int> result =
      Shared::RunModal<int>(shared, [shared, copy] { return RunInputForm(shared->parent, *copy); });
  if (!result) return shared->closed.InputForm(request);
  request = *copy;
  return *result;
}

void QtPromptHost::SetDefaultFolder(std::function<std::string()> folder) {
  m_shared->defaultFolder = std::move(folder);
}

bool QtPromptHost::FileDialog(travo::FileDialogRequest& request) {
  auto folderOf = [](const std::shared_ptr<Shared>& shared) {
    return shared->defaultFolder ? shared->defaultFolder() : std::string();
  };
  if (m_shared->OnGuiThread()) return RunFileDialog(m_shared->parent, request, folderOf(m_shared));
  auto shared = m_shared;
  auto copy = std::make_shared<travo::FileDialogRequest>(request);
  std::optional<bool> result = Shared::RunModal<bool>(
      shared, [shared, copy, folderOf] { return RunFileDialog(shared->parent, *copy, folderOf(shared)); });
  if (!result) return shared->closed.FileDialog(request);
  request = *copy;
  return *result;
}

std::unique_ptr<travo::IProgressWindow> QtPromptHost::OpenProgress(const std::string& text) {
  auto shared = m_shared;
  auto state = std::make_shared<ProgressState>();
  auto open = [shared, state, text] {
    auto* dialog = new HostedProgress(shared->parent, state);
    state->dialog = dialog;
    shared->progress.erase(std::remove_if(shared->progress.begin(), shared->progress.end(),
                                          [](const QPointer<CProgress>& p) { return p.isNull(); }),
                           shared->progress.end());
    shared->progress.emplace_back(dialog);
    dialog->SetText(text);
  };
  if (shared->OnGuiThread())
    open();
  else if (!shared->Post(open))
    return shared->closed.OpenProgress(text);
  return std::make_unique<QtProgressWindow>(shared, state);
}

void QtPromptHost::ShowWarningPopup(const std::string& text) {
  auto shared = m_shared;
  shared->RunOrPost([shared, text] {
    auto* warning = new CDialogWarning(shared->parent);
    warning->Create(shared->parent, text);
  });
}

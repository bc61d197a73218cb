// The prompt host of the Qt program: message boxes, list choices, input
// forms, file dialogs, progress windows and warning pop-ups that non-GUI
// code asks for through travo::PromptHost() become the toolkit's dialogs.
//
// Construct and destroy it on the GUI thread, then install it with
// travo::SetPromptHost. A call from another thread is carried onto the GUI
// thread: a modal prompt waits there for the user's answer (the request is
// copied over and the answer copied back), a progress window's updates and
// a warning pop-up are queued without waiting. Do not let the GUI thread
// wait for a thread that is asking the user something.
//
// When the application quits or the host is destroyed, prompts still
// waiting are answered as by a user who closes them
// (travo::DefaultPromptHost), so no thread hangs at shutdown.
#pragma once

#include <functional>
#include <memory>

#include "PromptHost.h"

class QObject;
class QWidget;

class QtPromptHost final : public travo::IPromptHost {
 public:
  // `parent`: the window the dialogs open over (may be null).
  explicit QtPromptHost(QWidget* parent = nullptr);
  ~QtPromptHost() override;
  QtPromptHost(const QtPromptHost&) = delete;
  QtPromptHost& operator=(const QtPromptHost&) = delete;

  // A box with the style's buttons, icon and default button; Escape or the
  // close button answer travo::ClosedMessageBoxAnswer(flags).
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  // The toolkit's do-not-ask-again box (ShowMessageBox), its answer kept
  // under its key.
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override;
  int ChooseFromList(travo::ListChoiceRequest& request) override;
  int InputForm(travo::InputFormRequest& request) override;
  bool FileDialog(travo::FileDialogRequest& request) override;
  std::unique_ptr<travo::IProgressWindow> OpenProgress(const std::string& text) override;
  void ShowWarningPopup(const std::string& text) override;

  // For tests of the shutdown path. `waiting` runs on a thread whose modal
  // prompt has been queued for the GUI thread, just before it waits;
  // `released` runs on it when the host let it go unanswered, before it
  // gives the closed answer. Set them before any thread asks anything.
  struct WaitHooks {
    std::function<void()> waiting;
    std::function<void()> released;
  };
  void SetWaitHooksForTesting(WaitHooks hooks);
  // Where a file dialog without a folder of its own opens (asked on the GUI
  // thread each time); without one, the working folder.
  void SetDefaultFolder(std::function<std::string()> folder);

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
};

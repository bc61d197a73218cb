// The front-panel keypad's way into the Qt program: its key presses become
// key events for the focus widget, its commands trigger the main window's
// actions, and its questions about the windows in front are answered from
// the widgets.
//
// The sink lives on the GUI thread; the keypad calls it from its poll
// thread. Such calls are queued onto the GUI thread, and the window answers
// come from a note that the GUI thread refreshes whenever the focus moves and
// every 100 ms (the keypad never waits for the GUI thread, so the GUI thread
// may stop the keypad at any time). Called on the GUI thread, the sink acts
// and answers at once. Destroy the keypad before its sink.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <mutex>

#include "KeypadSink.h"

class QAction;
class QWidget;

namespace travo {

class KeypadQtSink : public QObject, public IKeypadSink {
  Q_OBJECT

 public:
  explicit KeypadQtSink(QObject* parent = nullptr);

  // GUI thread only. The main window (none: the keypad treats the program
  // as having none), the action that a posted command triggers, and the
  // second application bar (shown: the keypad's bar mode).
  void SetMainWindow(QWidget* mainWindow);
  void SetCommandAction(int commandId, QAction* action);
  void SetApplicationBar(QWidget* bar);

  void PressKey(int virtualKey, unsigned modifiers) override;
  void PostCommand(int commandId) override;
  KeypadWindow ForegroundKind() override;
  KeypadFocus FocusKind() override;
  bool IsApplicationBarVisible() override;
  bool HasMainWindow() override;

  // What the widgets say (GUI thread): the kind of a window in front and of
  // a focused control; null is None and Other.
  static KeypadWindow WindowKind(const QWidget* window);
  static KeypadFocus ControlKind(const QWidget* control);

 private:
  struct Note {
    KeypadWindow foreground = KeypadWindow::None;
    KeypadFocus focus = KeypadFocus::Other;
    bool barVisible = false;
    bool mainWindow = false;
  };
  bool OnGuiThread() const;
  Note Look() const;
  Note Refresh();
  Note Current();
  void DeliverKey(int virtualKey, unsigned modifiers);
  void DeliverCommand(int commandId);

  QPointer<QWidget> m_mainWindow;
  QPointer<QWidget> m_bar;
  std::map<int, QPointer<QAction>> m_actions;
  QTimer m_timer;
  std::mutex m_mutex;  // guards m_note
  Note m_note;
};

}  // namespace travo

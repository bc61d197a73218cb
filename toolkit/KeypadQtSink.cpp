#include "KeypadQtSink.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTabBar>
#include <QThread>
#include <QWidget>

#include "QueuedCall.h"

namespace travo {

namespace {

Qt::Key QtKeyOf(int virtualKey, unsigned modifiers) {
  switch (virtualKey) {
    case vk::kTab:
      return (modifiers & kKeypadShift) ? Qt::Key_Backtab : Qt::Key_Tab;
    case vk::kEnter:
      return Qt::Key_Return;
    case vk::kAlt:
      return Qt::Key_Alt;
    case vk::kEscape:
      return Qt::Key_Escape;
    case vk::kSpace:
      return Qt::Key_Space;
    case vk::kLeft:
      return Qt::Key_Left;
    case vk::kUp:
      return Qt::Key_Up;
    case vk::kRight:
      return Qt::Key_Right;
    case vk::kDown:
      return Qt::Key_Down;
    default:
      return Qt::Key_unknown;
  }
}

QString TextOf(Qt::Key key) {
  switch (key) {
    case Qt::Key_Return:
      return QStringLiteral("\r");
    case Qt::Key_Escape:
      return QString(QChar(0x1B));
    case Qt::Key_Space:
      return QStringLiteral(" ");
    case Qt::Key_Tab:
      return QStringLiteral("\t");
    default:
      return {};
  }
}

}  // namespace

KeypadQtSink::KeypadQtSink(QObject* parent) : QObject(parent) {
  connect(qApp, &QApplication::focusChanged, this, [this] { Refresh(); });
  connect(&m_timer, &QTimer::timeout, this, [this] { Refresh(); });
  m_timer.start(100);
  Refresh();
}

void KeypadQtSink::SetMainWindow(QWidget* mainWindow) {
  m_mainWindow = mainWindow;
  Refresh();
}

void KeypadQtSink::SetCommandAction(int commandId, QAction* action) { m_actions[commandId] = action; }

void KeypadQtSink::SetApplicationBar(QWidget* bar) {
  m_bar = bar;
  Refresh();
}

bool KeypadQtSink::OnGuiThread() const { return QThread::currentThread() == thread(); }

KeypadWindow KeypadQtSink::WindowKind(const QWidget* window) {
  if (!window) return KeypadWindow::None;
  // By class name, so that the entry dialogs count wherever they are defined.
  if (window->inherits("CDialogNumEdit") || window->inherits("CGenericListDialog"))
    return KeypadWindow::NumberOrListDialog;
  if (window->inherits("CDialogTextEdit")) return KeypadWindow::TextDialog;
  if (window->inherits("QDialog")) return KeypadWindow::Dialog;
  return KeypadWindow::Other;
}

KeypadFocus KeypadQtSink::ControlKind(const QWidget* control) {
  if (!control) return KeypadFocus::Other;
  if (control->inherits("QAbstractButton")) return KeypadFocus::Button;
  if (control->inherits("QTabBar")) return KeypadFocus::TabControl;
  if (control->inherits("QAbstractItemView")) return KeypadFocus::ListView;
  return KeypadFocus::Other;
}

KeypadQtSink::Note KeypadQtSink::Look() const {
  Note note;
  QWidget* front = QApplication::activeModalWidget();
  if (!front) front = QApplication::activeWindow();
  note.foreground = WindowKind(front);
  note.focus = ControlKind(QApplication::focusWidget());
  note.barVisible = m_bar && m_bar->isVisible();
  note.mainWindow = !m_mainWindow.isNull();
  return note;
}

KeypadQtSink::Note KeypadQtSink::Refresh() {
  const Note note = Look();
  std::lock_guard lock(m_mutex);
  m_note = note;
  return note;
}

KeypadQtSink::Note KeypadQtSink::Current() {
  if (OnGuiThread()) return Refresh();
  std::lock_guard lock(m_mutex);
  return m_note;
}

KeypadWindow KeypadQtSink::ForegroundKind() { return Current().foreground; }
KeypadFocus KeypadQtSink::FocusKind() { return Current().focus; }
bool KeypadQtSink::IsApplicationBarVisible() { return Current().barVisible; }
bool KeypadQtSink::HasMainWindow() { return Current().mainWindow; }

void KeypadQtSink::PressKey(int virtualKey, unsigned modifiers) {
  if (OnGuiThread()) {
    DeliverKey(virtualKey, modifiers);
    return;
  }
  PostQueued(this, [this, virtualKey, modifiers] { DeliverKey(virtualKey, modifiers); });
}

void KeypadQtSink::PostCommand(int commandId) {
  // Posted, not sent: the command runs after the keypad's step, also on the
  // GUI thread.
  PostQueued(this, [this, commandId] { DeliverCommand(commandId); });
}

void KeypadQtSink::DeliverKey(int virtualKey, unsigned modifiers) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = QApplication::activeWindow();
  const Qt::Key key = QtKeyOf(virtualKey, modifiers);
  if (!target || key == Qt::Key_unknown) return;
  Qt::KeyboardModifiers mods;
  if (modifiers & kKeypadControl) mods |= Qt::ControlModifier;
  if (modifiers & kKeypadShift) mods |= Qt::ShiftModifier;
  if (key == Qt::Key_Alt) mods |= Qt::AltModifier;
  const QString text = (mods & Qt::ControlModifier) ? QString() : TextOf(key);
  QPointer<QWidget> guard(target);
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  if (!guard) return;  // the press deleted the window
  // The release goes where the focus is now (a Tab has moved it on).
  QWidget* releaseTarget = QApplication::focusWidget();
  if (!releaseTarget) releaseTarget = guard;
  QKeyEvent release(QEvent::KeyRelease, key, key == Qt::Key_Alt ? Qt::NoModifier : mods, text);
  QApplication::sendEvent(releaseTarget, &release);
}

void KeypadQtSink::DeliverCommand(int commandId) {
  auto it = m_actions.find(commandId);
  if (it != m_actions.end() && it->second) it->second->trigger();
}

}  // namespace travo

// CTravoStatusBar: the main frame's status bar with its six panes (0 the
// status text, 1-3 the lock-key panes, 4 the progress pane, 5 the log-file
// pane with icon 307) and the log menu of pane 5.
#pragma once

#include <QStatusBar>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QProgressBar;

namespace travo {
class CommandTable;
}

class CTravoStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPaneCount = 6;
  static constexpr int kLogPane = 5;
  // Indicator ids of the panes, in order.
  static constexpr unsigned kIndicators[kPaneCount] = {0, 59137, 59138, 59139, 106, 135};

  // `commands` runs the log menu's entries and the double click; `debug`
  // says whether the Debug switch was given (menu 309 instead of 308).
  CTravoStatusBar(travo::CommandTable& commands, std::function<bool()> debug, QWidget* parent = nullptr);

  // The index of the first pane whose rectangle holds `point` (status-bar
  // coordinates), else -1.
  int HitTestPane(const QPoint& point) const;
  QWidget* Pane(int index) const;
  QRect PaneRect(int index) const;
  // Pane 0.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  // The progress control in pane 4, made on the first call (range 0-100,
  // its percentage written on it). It shows only while work runs: from
  // above 0 % to below 100 %; 0 (a run about to start) and 100 (done) hide
  // it, so a finished run leaves no full bar behind.
  void SetProgress(double percent);
  QProgressBar* Progress() const { return m_progress; }

  // The log menu: menu 309 with the Debug switch (adds "Generate PMD Debug
  // Data"), else 308; the entries' states come from the command table.
  // Its object name is the menu number.
  std::unique_ptr<QMenu> BuildLogMenu();
  // Shows the menu at the cursor; tests replace the presenter to look at
  // it instead.
  using MenuPresenter = std::function<void(QMenu& menu, const QPoint& globalPosition)>;
  void SetMenuPresenter(MenuPresenter presenter) { m_presenter = std::move(presenter); }

  // Panes 1-3 show "CAP", "NUM" and "SCRL" while their lock is on. The
  // state is read every kLockPollMs; by default from the keyboard LEDs the
  // kernel shows (/sys/class/leds/*::capslock and the like), so it holds
  // under any display server. Tests give their own reader.
  enum class LockKey { Caps, Num, Scroll };
  using LockReader = std::function<bool(LockKey key)>;
  static constexpr int kLockPollMs = 250;
  void SetLockReader(LockReader reader);
  void UpdateLockPanes();
  static bool KeyboardLedOn(LockKey key);

 protected:
  // The panes let the mouse through to the bar: the bar shows the tooltip
  // of the pane under it (the whole of a long message, the log file's).
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowLogMenu(const QPoint& globalPosition);

  travo::CommandTable& m_commands;
  std::function<bool()> m_debug;
  std::vector<QLabel*> m_panes;
  QProgressBar* m_progress = nullptr;
  MenuPresenter m_presenter;
  LockReader m_lockReader;
};

// The progress window of long operations and the warning pop-ups.
//
// CProgress ("Please Wait") shows a caption line, a bar and its percentage
// and a Cancel button that the operation polls; Cancel never closes it. While
// it is up, other windows of the program take no input, as when the
// operation holds the GUI thread; PumpMessages keeps everything painting.
//
// CDialogWarning is a small pop-up that closes itself after its display
// time, but never while a message box of the program is open. Open warnings
// stack up from the lower right corner of the screen's work area. Warnings
// are created with new and delete themselves. GUI thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

class CProgress : public QDialog {
 public:
  // Not open yet: Create, SetText or SetPercent open it.
  explicit CProgress(QWidget* parent = nullptr);

  // Opens the window over `parent`'s top-level window (or the parent given
  // at construction), gives it the keyboard focus and pumps messages.
  bool Create(QWidget* parent = nullptr);
  bool IsOpen() const { return m_open; }

  // The caption line of the group box.
  void SetText(const std::string& text);
  // The bar and "%d%%"; takes the keyboard focus unless a control of the
  // window has it.
  void SetPercent(int percent);
  // The percentage truncated: 99.9 shows 99%.
  void SetPercentDouble(double percent);
  void SetButtonText(const std::string& text);

  // Pumps messages, then tells whether Cancel was pressed (it stays set).
  bool IsCancelled();
  // Handles every pending event, so windows repaint and the Cancel button
  // works. The open message-box count is raised meanwhile, so periodic work
  // and remote commands wait instead of running inside the operation.
  void PumpMessages();
  // Cancel, Escape and the close button: sets the cancel flag only.
  virtual void OnCancel();
  bool IsChildWindow(const QWidget* window) const;

  int m_cancel = 0;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void EnsureOpen();

  QGroupBox* m_group;
  QProgressBar* m_bar;
  QLabel* m_percent;
  QPushButton* m_cancelButton;
  bool m_open = false;
};

class CDialogWarning : public QDialog {
 public:
  // Takes the next stacking index and joins the list of open warnings.
  explicit CDialogWarning(QWidget* parent = nullptr);
  ~CDialogWarning() override;

  // Shows `text` over `parent`'s top-level window (none: no owner), placed
  // by its stacking index, without taking the focus, and starts the timer.
  bool Create(QWidget* parent, const std::string& text);
  // Each tick of the display time: closes the warning unless a message box
  // is open; then the next tick tries again.
  void OnTimer();

  int GetStackIndex() const { return m_stackIndex; }
  // Milliseconds between the ticks; set before Create.
  int m_displayTime = 5000;

  // Destroys every open warning (at shutdown).
  static void CloseAll();
  // The open warnings, oldest first.
  static const std::vector<CDialogWarning*>& OpenWarnings();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Unlist();

  int m_timerId = 0;
  QLabel* m_textLabel;
  int m_stackIndex = 1;
};

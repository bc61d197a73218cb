// Dialogs laid out by the dynamic layout (layout/DynamicWnd.h):
//
// - cdxCDynamicDialog: a resizable dialog whose controls follow its size,
//   whose placement is kept in the profile ("WindowPositions\ID=0x%08lx"
//   with its template id) and which shows tool tips for its controls;
// - cdxCDynamicChildDlg: the same as a child widget: scroll-aware layout, no
//   stored placement;
// - cdxCDynamicBarDlg: a child dialog that lives in a docking bar
//   (cdxCDynamicBar, bars/DynamicBar.h): Enter, Escape and close requests
//   leave it open. Base of every control bar.
//
// Windows are built in code: a derived dialog creates its controls (with
// travo::SetControlId) in its constructor, sized as its template was, and
// registers them with the layout in OnInitDialog after the base's
// OnInitDialog. OnInitDialog runs once, when a dialog is first shown or
// when a bar creates its dialog (CreateInBar).
//
// Commands: the clicks of buttons, the choices of combo boxes and the focus
// loss and text changes of line edits among the dialog's direct children
// are routed as commands with the control's id (CCmdTarget::OnCmdMsg), so a
// dialog handles them through its command table; OK (1) and Cancel (2) map
// to OnOK and OnCancel.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <optional>
#include <string>

#include "bars/CmdTarget.h"
#include "layout/DynamicWnd.h"

class QWidget;
class QEvent;

// What a tool-tip hit test found.
struct cdxToolInfo {
  QWidget* owner = nullptr;  // the dialog
  QWidget* tool = nullptr;   // the control (the tool is its window, not an id)
  bool idIsHandle = false;
  bool textCallback = false;  // the text is asked for when shown
  bool centreTip = false;     // shown centred below the control (not for buttons)
  bool notButton = false;
};

// The command-UI state of one control of a dialog: Enable, SetCheck and
// SetText act on the widget.
class CControlCmdUI : public CCmdUI {
 public:
  CControlCmdUI(unsigned id, QWidget* control) : CCmdUI(id), m_pOther(control) {}
  void Enable(bool on = true) override;
  void SetCheck(int check = 1) override;
  void SetText(const std::string& text) override;

  QWidget* m_pOther;
};

class cdxCDynamicDialog : public QDialog, public cdxCDynamicWndEx, public CCmdTarget {
  Q_OBJECT
  DECLARE_DYNAMIC(cdxCDynamicDialog)

 public:
  // A non-zero `templateId` names the dialog's placement in the profile.
  explicit cdxCDynamicDialog(unsigned templateId = 0, QWidget* parent = nullptr, unsigned freedom = FreeBoth,
                             unsigned options = OptSizeGrip);
  ~cdxCDynamicDialog() override;

  // OnInitDialog has run (and DestroyWindow has not since).
  bool IsInitialised() const { return m_initialised; }

  // Initialisation: the layout takes the dialog's current size as its
  // reference (InitLayout). A derived dialog calls this first, then
  // registers its controls. True: the dialog sets no focus of its own and
  // leaves it where the toolkit puts it.
  virtual bool OnInitDialog();
  // Saves the placement and tears the layout down (HandleDestroy), then
  // hides the dialog and takes it out of its parent. OnInitDialog runs again
  // when it is shown or created again.
  virtual bool DestroyWindow();

  // The OK and Cancel commands: the dialog closes with 1 or 2.
  virtual void OnOK();
  virtual void OnCancel();
  // Routes Enter, Escape and the close button through the command table
  // (ids 1 and 2).
  void accept() override;
  void reject() override;
  // A command or a control's notification reaches the dialog's routing.
  bool OnCommand(unsigned id, int code = kCommand) { return OnCmdMsg(id, code); }

  // Tool tips (off until enabled).
  void EnableToolTips(bool enable = true) { m_toolTips = enable; }
  // `point` in the dialog's coordinates. -1 when the window under it is
  // none, the dialog itself or not one of its children; else 1 and, with
  // `info`, the control as the tool (the nearest widget at the point that
  // carries a control id, else the dialog's child that holds the point).
  virtual int OnToolHitTest(QPoint point, cdxToolInfo* info) const;
  // The tip of the control with `controlId`; none here (derived dialogs
  // give theirs).
  virtual std::optional<std::string> GetToolTipText(int controlId) const;
  // What the tip over `tool` says: GetToolTipText of its id, else the
  // string resource with that id (travo::LoadStringResource); none for a
  // control without id.
  std::optional<std::string> ToolTipTextFor(const QWidget* tool) const;

  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Runs OnInitDialog unless it has run.
  void InitDialogOnce();

 private:
  void HookControl(QWidget* control);

  unsigned m_templateId;
  bool m_initialised = false;
  bool m_toolTips = false;
};

class cdxCDynamicChildDlg : public cdxCDynamicDialog {
  Q_OBJECT
  DECLARE_DYNAMIC(cdxCDynamicChildDlg)

 public:
  explicit cdxCDynamicChildDlg(unsigned templateId = 0, QWidget* parent = nullptr, unsigned freedom = FreeBoth,
                               unsigned options = 0);
  ~cdxCDynamicChildDlg() override;
};

class cdxCDynamicBarDlg : public cdxCDynamicChildDlg {
  Q_OBJECT
  DECLARE_DYNAMIC(cdxCDynamicBarDlg)

 public:
  explicit cdxCDynamicBarDlg(unsigned templateId = 0, QWidget* parent = nullptr);
  ~cdxCDynamicBarDlg() override;

  // Makes the dialog a child of `bar` and initialises it (OnInitDialog) at
  // the size it was built with, which becomes its minimum. False without a
  // bar.
  virtual bool CreateInBar(QWidget* bar);
  // The bar the dialog was created in (its caption is the bar's title),
  // which need not be its parent: the bar may hold it in a scroll area.
  // Null before CreateInBar or once the bar is gone.
  QWidget* Bar() const { return m_bar.data(); }
  // The command-UI pass over the dialog's direct children that have an id:
  // the dialog's own update handler, else `target`'s; with
  // `disableIfNoHandler` a push button that neither updates and `target`
  // cannot run is disabled.
  virtual void UpdateControlsFromTarget(CCmdTarget* target, bool disableIfNoHandler);

  // Enter and Escape do nothing in a bar.
  void OnOK() override;
  void OnCancel() override;

 protected:
  // A close request calls OnCancel and leaves the dialog open.
  void closeEvent(QCloseEvent* event) override;

 private:
  QPointer<QWidget> m_bar;
};

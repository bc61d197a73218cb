// Docking bars that host a dynamic bar dialog (bars/DynamicDialog.h):
//
// - cdxCDynamicBar: a caption bar (CSizingControlBarCF) whose contents are a
//   cdxCDynamicBarDlg. Creating the bar creates the dialog in it; the bar's
//   minima are the dialog's minimum (its size as built) plus what the bar's
//   decorations take at each place, so the bar never squeezes its dialog.
//   Docked in a frame too small for those minima, the bar scrolls over the
//   dialog (its scroll bar given a strip of its own) rather than cut it.
//   Commands offered to the bar reach the dialog first, and the bar's
//   command-UI pass updates the dialog's controls.
// - cdxCDynamicBarT<Dialog>: the bar with its dialog as a member.
// - cdxCDynamicBarTemplateLess: the bar with a dialog made elsewhere (for
//   instance created by class name), which it then owns.
//
// Use from a frame:
//
//   cdxCDynamicBarT<CMyBarDlg> bar;            // constructs the dialog too
//   bar.CreateBar("Caption", frame, 59430);     // creates the dialog inside
//   frame->addDockWidget(Qt::RightDockWidgetArea, &bar);
//   bar.show();
//   ...
//   cdxCDynamicBar::IdleUpdateBars(frame, &frameTarget);  // command-UI pass
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QSize>
#include <memory>
#include <string>
#include <string_view>

#include "bars/CmdTarget.h"
#include "bars/DynamicDialog.h"
#include "bars/SizingControlBarG.h"

class QMainWindow;

class cdxCDynamicBar : public CSizingControlBarCF, public CCmdTarget {
  Q_OBJECT
  DECLARE_DYNAMIC(cdxCDynamicBar)

 public:
  // `dialog` is not owned; it must outlive the bar's window or be destroyed
  // first (the bar lets go of it in its destructor).
  explicit cdxCDynamicBar(cdxCDynamicBarDlg* dialog, QWidget* parent = nullptr);
  ~cdxCDynamicBar() override;

  cdxCDynamicBarDlg* GetDialog() const { return m_dialog.data(); }
  // The scroll area the dialog lies in (the bar's widget); null before
  // CreateBar.
  QScrollArea* Scroller() const { return m_scroller.data(); }
  // The hosted dialog exists and its layout is up.
  bool IsDialogUp() const;

  // The bar's creation: the sizing bar's own, then the hosted dialog inside
  // it (CreateInBar). The three sizes and their minima become the dialog's
  // minimum plus the decorations of each place (docked horizontally,
  // docked vertically, floating). False, with the bar taken out of the
  // frame again, when there is no dialog or it cannot be created.
  bool CreateBar(const std::string& name, QMainWindow* frame, int id, unsigned style = 0) override;

  // Commands: the hosted dialog first while its layout is up, then the
  // bar's own table.
  bool OnCmdMsg(unsigned id, int code, CCmdUI* cmdUI = nullptr, bool query = false) override;
  bool OnCommand(unsigned id, int code = kCommand) { return OnCmdMsg(id, code); }
  // The command-UI pass of the bar: the dialog's controls against `target`
  // (UpdateControlsFromTarget) while its layout is up.
  virtual void OnUpdateCmdUI(CCmdTarget* target, bool disableIfNoHandler);
  // The idle pass of a frame: OnUpdateCmdUI of each of its visible dynamic
  // bars, with `target` as the frame's command routing.
  static void IdleUpdateBars(QMainWindow* frame, CCmdTarget* target, bool disableIfNoHandler = true);

  // What the bar's decorations add around the dialog at `dockBarId`;
  // floating, what the floating window took when last measured.
  QSize BorderFor(int dockBarId) const;
  // The dialog's minimum grew after the bar was made (its contents were
  // rebuilt): the bar's minima follow, so that it shows them whole.
  void DialogMinimumChanged() { ApplyDialogMinima(false); }

 protected:
  // For cdxCDynamicBarTemplateLess: the dialog, before CreateBar.
  void SetDialog(cdxCDynamicBarDlg* dialog) { m_dialog = dialog; }
  // Takes the dialog out of the bar (hidden, no parent) after tearing its
  // layout down; the owner deletes it.
  void ReleaseDialog();
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyDialogMinima(bool setSizes);
  void MeasureFloatBorder();
  void UpdateScrollBarRoom();

  QPointer<cdxCDynamicBarDlg> m_dialog;
  // Holds the dialog; scrolls when the bar is docked shorter than it.
  QPointer<QScrollArea> m_scroller;
  bool m_scrollBarShown = false;
  QSize m_floatBorder{0, 0};
};

// The bar with its dialog embedded. The dialog is constructed with the bar
// (default-constructed, or with the arguments given after the parent).
template <class Dialog>
class cdxCDynamicBarT : public cdxCDynamicBar {
 public:
  template <class... Args>
  explicit cdxCDynamicBarT(QWidget* parent = nullptr, Args&&... args)
      : cdxCDynamicBar(nullptr, parent), m_dlg(std::forward<Args>(args)...) {
    SetDialog(&m_dlg);
  }
  // The dialog's window goes first, so the bar never deletes its member.
  ~cdxCDynamicBarT() override { ReleaseDialog(); }

  Dialog& GetBarDialog() { return m_dlg; }
  const Dialog& GetBarDialog() const { return m_dlg; }

 private:
  Dialog m_dlg;
};

// The bar with a dialog made elsewhere, owned by the bar from SetBarDialog on.
class cdxCDynamicBarTemplateLess : public cdxCDynamicBar {
  Q_OBJECT
  DECLARE_DYNAMIC(cdxCDynamicBarTemplateLess)

 public:
  explicit cdxCDynamicBarTemplateLess(std::unique_ptr<cdxCDynamicBarDlg> dialog = nullptr, QWidget* parent = nullptr);
  ~cdxCDynamicBarTemplateLess() override;

  // Hands the bar its dialog; only before CreateBar (false afterwards, or
  // without a dialog).
  bool SetBarDialog(std::unique_ptr<cdxCDynamicBarDlg> dialog);
  // A new bar dialog of the registered class `className` (CRuntimeClass);
  // null when the name is unknown, the class cannot be created by name or
  // is no bar dialog.
  static std::unique_ptr<cdxCDynamicBarDlg> NewBarDialog(std::string_view className);

 private:
  std::unique_ptr<cdxCDynamicBarDlg> m_owned;
};

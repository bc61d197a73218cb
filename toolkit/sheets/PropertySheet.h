// The property sheet and its pages: a dialog of pages shown one at a time
// (as tabs here; CTreePropSheet adds a tree), with OK, Cancel and Apply.
//
// A page is told before it is shown (OnSetActive) and asked before it is
// left (OnKillActive, which may refuse). The sheet remembers which pages
// were ever shown: OK and Cancel reach only those, as pages never shown
// have nothing to take back or store. Apply reaches the pages marked
// modified (or, in a sheet that asks so, every shown page). DoModal answers 1 (OK) or 2 (Cancel, Escape, close button).
//
// The sheet's window "exists" from its first showing (DoModal, Create or
// show()) on: the start page is activated then, and subclasses that fix
// their look before that (tree mode) do so in OnInitDialog. GUI thread only.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class CPropertySheet;
class QDialogButtonBox;
class QHBoxLayout;
class QKeyEvent;
class QPushButton;
class QTabWidget;

class CPropertyPage : public QWidget {
  Q_OBJECT

 public:
  CPropertyPage(int dialogId, const QString& caption, QWidget* parent = nullptr);
  ~CPropertyPage() override;

  int DialogId() const { return m_dialogId; }
  // The title in the sheet; "::" separates tree levels.
  QString Caption() const { return m_caption; }
  void SetCaption(const QString& caption);
  // The page's own icon (shown on its tab); none by default.
  QIcon Icon() const { return m_icon; }
  void SetIcon(const QIcon& icon);

  // Before the page is shown; false keeps the page from being shown.
  virtual bool OnSetActive();
  // Before the page is left; false: the page refuses to be left.
  virtual bool OnKillActive();
  virtual void OnOK();
  virtual void OnCancel();
  // OnOK(), then the page is no longer modified; false keeps the sheet
  // from going on.
  virtual bool OnApply();

  // Marks the page changed since its last Apply (enables the sheet's Apply
  // button) or not.
  void SetModified(bool changed = true);
  bool IsModified() const { return m_modified; }
  // The sheet holding the page; null until added.
  CPropertySheet* GetSheet() const { return m_sheet; }

 signals:
  void modifiedChanged(bool modified);

 private:
  friend class CPropertySheet;
  int m_dialogId;
  QString m_caption;
  QIcon m_icon;
  bool m_modified = false;
  CPropertySheet* m_sheet = nullptr;
};

class CPropertySheet : public QDialog {
  Q_OBJECT

 public:
  // The system's button ids, as PressButton takes them and DoModal answers.
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  static constexpr int kIdApply = 3;

  CPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
  ~CPropertySheet() override;

  // Appends `page`; the sheet takes ownership.
  void AddPage(CPropertyPage* page);
  // Removes and deletes the page at `index` (nothing when there is none).
  // When it was the active page, the page now at its place (or the one
  // before it) becomes active.
  void RemovePage(int index);
  int GetPageCount() const { return int(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  // -1 when `page` is not in the sheet.
  int GetPageIndex(const CPropertyPage* page) const;
  // The active page; before the window exists the page to be shown first.
  // -1 when there is none.
  int GetActiveIndex() const;
  CPropertyPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
  // Before the window exists: the page shown first. Afterwards: leaves the
  // current page (false when it refuses or `index` names no page, or the
  // new page refuses to be shown) and shows the new one.
  bool SetActivePage(int index);
  bool SetActivePage(CPropertyPage* page);

  // Runs the sheet: 1 = OK (IDOK), 2 = cancelled (IDCANCEL).
  int DoModal();
  // Makes the window (as DoModal does before running) and shows it
  // without waiting. False when it already existed.
  bool Create();
  bool IsCreated() const { return m_created; }

  // OK: the active page's OnKillActive (refusal keeps the sheet open), then
  // OnOK of every page that was shown; Apply: OnApply of each modified
  // page (of each shown page when AppliesEveryShownPage()); Cancel:
  // OnCancel of every shown page.
  void PressButton(int button);
  // The OK (1), Cancel (2) or Apply (3) button.
  QPushButton* Button(int button) const;
  // The tab control (hidden in a sheet that shows its pages otherwise).
  QTabWidget* TabWidget() const { return m_tabs; }

  void setVisible(bool visible) override;
  void reject() override;

 signals:
  // Apply wrote at least one page: what it wrote holds whatever closes the
  // sheet afterwards, so an owner shows it now.
  void applied();

 protected:
  // Once, when the window comes to exist, before the start page is
  // activated.
  virtual void OnInitDialog() {}
  // After pages were added or removed, once the window exists.
  virtual void OnPagesChanged() {}
  // After a page became active (also when the active page is activated
  // again).
  virtual void OnActivePageChanged() {}
  // Whether Apply reaches every page that was shown, modified or not (as OK
  // does), rather than the modified pages only.
  virtual bool AppliesEveryShownPage() const { return false; }
  // Ctrl+Tab (forward) and Ctrl+Shift+Tab (backward) anywhere in the sheet;
  // the tab sheet moves through the pages with wrap.
  virtual void OnCtrlTab(bool backward);
  // Where pages live: the tab sheet keeps them in its tab widget; a sheet
  // that shows them elsewhere moves them in these.
  virtual void InsertPageWidget(CPropertyPage* page, int index);
  virtual void RemovePageWidget(CPropertyPage* page);
  virtual void ShowPageWidget(CPropertyPage* page);
  // The page's caption or icon changed.
  virtual void PageCaptionChanged(CPropertyPage* page);

  // The row above the buttons that holds the tab widget.
  QHBoxLayout* BodyLayout() const { return m_body; }
  // Hides the active page without activating another, after asking it to
  // let go; false when it refuses. It stays the active page.
  bool ReleaseActivePage();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CPropertyPage;
  void EnsureCreated();
  void FitTabs();
  // Takes `page` out of the sheet without deleting it.
  void ForgetPage(CPropertyPage* page);
  void UpdateApplyButton();
  void OnTabChanged(int tab);
  void Finish(int result);

  QList<CPropertyPage*> m_pages;
  QList<bool> m_shown;
  int m_active = -1;
  int m_startPage = 0;
  bool m_created = false;
  bool m_tabGuard = false;
  QTabWidget* m_tabs = nullptr;
  QHBoxLayout* m_body = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_apply = nullptr;
};

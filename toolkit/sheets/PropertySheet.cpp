#include "sheets/PropertySheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

// ---------------------------------------------------------------------------
// CPropertyPage

CPropertyPage::CPropertyPage(int dialogId, const QString& caption, QWidget* parent)
    : QWidget(parent), m_dialogId(dialogId), m_caption(caption) {}

CPropertyPage::~CPropertyPage() {
  // A page deleted by its owner's code, not through RemovePage: the sheet
  // must not keep a dangling entry.
  if (m_sheet) m_sheet->ForgetPage(this);
}

void CPropertyPage::SetCaption(const QString& caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  if (m_sheet) m_sheet->PageCaptionChanged(this);
}

void CPropertyPage::SetIcon(const QIcon& icon) {
  m_icon = icon;
  if (m_sheet) m_sheet->PageCaptionChanged(this);
}

bool CPropertyPage::OnSetActive() { return true; }
bool CPropertyPage::OnKillActive() { return true; }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

bool CPropertyPage::OnApply() {
  OnOK();
  SetModified(false);
  return true;
}

void CPropertyPage::SetModified(bool changed) {
  if (changed == m_modified) return;
  m_modified = changed;
  if (m_sheet) m_sheet->UpdateApplyButton();
  emit modifiedChanged(changed);
}

// ---------------------------------------------------------------------------
// CPropertySheet

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_startPage(selectPage) {
  setWindowTitle(caption);
  auto* outer = new QVBoxLayout(this);
  m_body = new QHBoxLayout;
  m_body->setContentsMargins(0, 0, 0, 0);
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("TabControl"));
  m_body->addWidget(m_tabs);
  outer->addLayout(m_body, 1);
  m_buttons = new QDialogButtonBox(this);
  m_ok = m_buttons->addButton(QDialogButtonBox::Ok);
  m_cancel = m_buttons->addButton(QDialogButtonBox::Cancel);
  m_apply = m_buttons->addButton(QDialogButtonBox::Apply);
  m_ok->setObjectName(QStringLiteral("IDOK"));
  m_cancel->setObjectName(QStringLiteral("IDCANCEL"));
  m_apply->setObjectName(QStringLiteral("ID_APPLY_NOW"));
  m_apply->setEnabled(false);
  outer->addWidget(m_buttons);
  connect(m_ok, &QPushButton::clicked, this, [this] { PressButton(kIdOk); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { PressButton(kIdCancel); });
  connect(m_apply, &QPushButton::clicked, this, [this] { PressButton(kIdApply); });
  connect(m_tabs, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
  // Ctrl+Tab must reach the sheet whichever control has the focus, before
  // that control (or the tab widget) handles it.
  qApp->installEventFilter(this);
}

CPropertySheet::~CPropertySheet() {
  qApp->removeEventFilter(this);
  // The pages go with the widgets below; they must not call back into a
  // sheet that is half gone.
  for (CPropertyPage* page : m_pages) page->m_sheet = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page || m_pages.contains(page)) return;
  if (page->m_sheet) page->m_sheet->ForgetPage(page);
  page->m_sheet = this;
  m_pages.append(page);
  m_shown.append(false);
  InsertPageWidget(page, int(m_pages.size()) - 1);
  UpdateApplyButton();
  if (!m_created) return;
  OnPagesChanged();
  if (m_active < 0) SetActivePage(int(m_pages.size()) - 1);
}

void CPropertySheet::RemovePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return;
  ForgetPage(page);
  delete page;
}

void CPropertySheet::ForgetPage(CPropertyPage* page) {
  const int index = GetPageIndex(page);
  if (index < 0) return;
  const bool wasActive = index == m_active;
  RemovePageWidget(page);
  page->m_sheet = nullptr;
  m_pages.removeAt(index);
  m_shown.removeAt(index);
  if (index < m_active) --m_active;
  if (!m_created && index < m_startPage) --m_startPage;
  UpdateApplyButton();
  if (!m_created) return;
  if (wasActive) {
    // The page is gone, so it is not asked to let go.
    m_active = -1;
    if (!m_pages.isEmpty()) SetActivePage(std::min(index, int(m_pages.size()) - 1));
  }
  OnPagesChanged();
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  for (int i = 0; i < m_pages.size(); ++i)
    if (m_pages[i] == page) return i;
  return -1;
}

int CPropertySheet::GetActiveIndex() const {
  if (m_created) return m_active;
  return m_startPage >= 0 && m_startPage < m_pages.size() ? m_startPage : -1;
}

bool CPropertySheet::SetActivePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return false;
  if (!m_created) {
    m_startPage = index;
    return true;
  }
  if (index != m_active) {
    CPropertyPage* current = GetActivePage();
    if (current && !current->OnKillActive()) {
      ShowPageWidget(current);  // the tab control may have moved already
      return false;
    }
    if (!page->OnSetActive()) {
      if (current) ShowPageWidget(current);
      return false;
    }
    m_active = index;
    m_shown[index] = true;
  }
  ShowPageWidget(page);
  OnActivePageChanged();
  return true;
}

bool CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

bool CPropertySheet::ReleaseActivePage() {
  CPropertyPage* current = GetActivePage();
  if (!current) return true;
  if (!current->OnKillActive()) return false;
  current->hide();
  return true;
}

int CPropertySheet::DoModal() {
  const int result = exec();
  return result == kIdOk ? kIdOk : kIdCancel;
}

bool CPropertySheet::Create() {
  if (m_created) return false;
  show();
  return true;
}

void CPropertySheet::setVisible(bool visible) {
  if (visible) EnsureCreated();
  QDialog::setVisible(visible);
}

void CPropertySheet::EnsureCreated() {
  if (m_created) return;
  m_created = true;
  OnInitDialog();
  m_active = -1;
  const int count = int(m_pages.size());
  const int start = m_startPage >= 0 && m_startPage < count ? m_startPage : 0;
  // A start page that will not be shown gives way to the next one that will.
  for (int i = 0; i < count && m_active < 0; ++i) SetActivePage((start + i) % count);
  OnPagesChanged();
  if (m_active >= 0) OnActivePageChanged();
  FitTabs();
}

void CPropertySheet::FitTabs() {
  // Every tab shows its caption: the sheet is at least as wide as the row
  // of tabs (a tab control that is not shown asks nothing).
  if (!m_created || m_tabs->isHidden() || m_tabs->count() == 0) return;
  const int frame = m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_tabs);
  const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
  const int need = m_tabs->tabBar()->sizeHint().width() + 2 * frame + margins.left() + margins.right();
  if (need > minimumWidth()) setMinimumWidth(need);
}

void CPropertySheet::PressButton(int button) {
  switch (button) {
    case kIdOk: {
      CPropertyPage* current = GetActivePage();
      if (m_created && current && !current->OnKillActive()) return;
      for (int i = 0; i < m_pages.size(); ++i)
        if (m_shown[i]) m_pages[i]->OnOK();
      Finish(kIdOk);
      break;
    }
    case kIdCancel:
      for (int i = 0; i < m_pages.size(); ++i)
        if (m_shown[i]) m_pages[i]->OnCancel();
      Finish(kIdCancel);
      break;
    case kIdApply: {
      // A page's OnApply may add or remove pages; walk a copy.
      const QList<CPropertyPage*> pages = m_pages;
      bool wrote = false;
      for (CPropertyPage* page : pages) {
        const int index = GetPageIndex(page);
        if (index < 0) continue;
        const bool reached = page->IsModified() || (AppliesEveryShownPage() && m_shown[index]);
        if (!reached) continue;
        if (!page->OnApply()) break;
        wrote = true;
      }
      UpdateApplyButton();
      if (wrote) emit applied();
      break;
    }
    default:
      break;
  }
}

QPushButton* CPropertySheet::Button(int button) const {
  switch (button) {
    case kIdOk:
      return m_ok;
    case kIdCancel:
      return m_cancel;
    case kIdApply:
      return m_apply;
    default:
      return nullptr;
  }
}

void CPropertySheet::reject() { PressButton(kIdCancel); }

void CPropertySheet::Finish(int result) { done(result); }

void CPropertySheet::UpdateApplyButton() {
  bool any = false;
  for (CPropertyPage* page : m_pages) any = any || page->IsModified();
  m_apply->setEnabled(any);
}

void CPropertySheet::OnCtrlTab(bool backward) {
  const int count = int(m_pages.size());
  if (count == 0) return;
  const int from = m_active < 0 ? 0 : m_active;
  SetActivePage(backward ? (from + count - 1) % count : (from + 1) % count);
}

void CPropertySheet::InsertPageWidget(CPropertyPage* page, int index) {
  m_tabGuard = true;
  m_tabs->insertTab(index, page, page->Icon(), page->Caption());
  m_tabGuard = false;
  FitTabs();
}

void CPropertySheet::RemovePageWidget(CPropertyPage* page) {
  m_tabGuard = true;
  const int tab = m_tabs->indexOf(page);
  if (tab >= 0) m_tabs->removeTab(tab);
  m_tabGuard = false;
}

void CPropertySheet::ShowPageWidget(CPropertyPage* page) {
  m_tabGuard = true;
  if (m_tabs->indexOf(page) >= 0) m_tabs->setCurrentWidget(page);
  m_tabGuard = false;
}

void CPropertySheet::PageCaptionChanged(CPropertyPage* page) {
  const int tab = m_tabs->indexOf(page);
  if (tab < 0) return;
  m_tabs->setTabText(tab, page->Caption());
  m_tabs->setTabIcon(tab, page->Icon());
  FitTabs();
}

void CPropertySheet::OnTabChanged(int tab) {
  if (m_tabGuard || !m_created) return;
  auto* page = qobject_cast<CPropertyPage*>(m_tabs->widget(tab));
  if (page && GetPageIndex(page) != m_active) SetActivePage(page);
}

bool CPropertySheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && (key->modifiers() & Qt::ControlModifier) && static_cast<QWidget*>(watched)->window() == this &&
        isVisible()) {
      OnCtrlTab(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

#include "bars/DynamicBar.h"

#include <QMainWindow>
#include <QEvent>
#include <QResizeEvent>

IMPLEMENT_DYNAMIC(cdxCDynamicBar, CCmdTarget)
IMPLEMENT_DYNAMIC(cdxCDynamicBarTemplateLess, cdxCDynamicBar)

namespace {

travo::BarSize Plus(QSize a, QSize b) { return {a.width() + b.width(), a.height() + b.height()}; }

}  // namespace

cdxCDynamicBar::cdxCDynamicBar(cdxCDynamicBarDlg* dialog, QWidget* parent)
    : CSizingControlBarCF(parent), m_dialog(dialog) {}

cdxCDynamicBar::~cdxCDynamicBar() { ReleaseDialog(); }

bool cdxCDynamicBar::IsDialogUp() const { return m_dialog && m_dialog->IsUp(); }

bool cdxCDynamicBar::CreateBar(const std::string& name, QMainWindow* frame, int id, unsigned style) {
  if (!CSizingControlBarCF::CreateBar(name, frame, id, style)) return false;
  // The hosted dialog fills the bar.
  SetSizingStyle(GetSizingStyle() | travo::kSizingStyleFillChild);
  if (!m_dialog || !m_dialog->CreateInBar(this)) {
    hide();
    setParent(nullptr);
    return false;
  }
  m_dialog->SetOptions(m_dialog->GetOptions() | cdxCDynamicWnd::OptKeepPixels);
  setWidget(m_dialog);
  m_dialog->installEventFilter(this);
  ApplyDialogMinima(true);
  return true;
}

QSize cdxCDynamicBar::BorderFor(int dockBarId) const {
  if (dockBarId == travo::kDockBarFloat) return m_floatBorder;
  // What the decorations keep of an outer rectangle is what they add to
  // the contents.
  const QRect outer(0, 0, 1000, 1000);
  const QRect inner = ReserveNonClientBorders(outer, dockBarId);
  return outer.size() - inner.size();
}

void cdxCDynamicBar::ApplyDialogMinima(bool setSizes) {
  if (!m_dialog) return;
  const QSize minimum = m_dialog->GetMinimumClientSize();
  travo::SizingBarSizes sizes = Sizes();
  sizes.minHorz = Plus(minimum, BorderFor(travo::kDockBarTop));
  sizes.minVert = Plus(minimum, BorderFor(travo::kDockBarLeft));
  sizes.minFloat = Plus(minimum, BorderFor(travo::kDockBarFloat));
  if (setSizes) {
    sizes.horz = sizes.minHorz;
    sizes.vert = sizes.minVert;
    sizes.floating = sizes.minFloat;
  }
  SetSizes(sizes);
}

void cdxCDynamicBar::resizeEvent(QResizeEvent* event) {
  CSizingControlBarCF::resizeEvent(event);
  MeasureFloatBorder();
}

bool cdxCDynamicBar::eventFilter(QObject* watched, QEvent* event) {
  // The bar's title may change without the bar changing size (the caption
  // strip goes when it floats); the dialog is laid out again then.
  if (watched == m_dialog && event->type() == QEvent::Resize) MeasureFloatBorder();
  return CSizingControlBarCF::eventFilter(watched, event);
}

void cdxCDynamicBar::MeasureFloatBorder() {
  // A floating bar's window may add a title and frame whose size the style
  // decides (or the window manager draws them outside); the contents have
  // been laid out by now, so measure it.
  if (!isFloating() || !m_dialog || widget() != m_dialog) return;
  const QSize border = size() - m_dialog->size();
  if (border.width() < 0 || border.height() < 0 || border == m_floatBorder) return;
  m_floatBorder = border;
  ApplyDialogMinima(false);
}

bool cdxCDynamicBar::OnCmdMsg(unsigned id, int code, CCmdUI* cmdUI, bool query) {
  if (IsDialogUp() && m_dialog->OnCmdMsg(id, code, cmdUI, query)) return true;
  return CCmdTarget::OnCmdMsg(id, code, cmdUI, query);
}

void cdxCDynamicBar::OnUpdateCmdUI(CCmdTarget* target, bool disableIfNoHandler) {
  if (IsDialogUp()) m_dialog->UpdateControlsFromTarget(target, disableIfNoHandler);
}

void cdxCDynamicBar::IdleUpdateBars(QMainWindow* frame, CCmdTarget* target, bool disableIfNoHandler) {
  if (!frame) return;
  std::vector<QPointer<cdxCDynamicBar>> bars;
  for (cdxCDynamicBar* bar : frame->findChildren<cdxCDynamicBar*>())
    if (bar->Frame() == frame) bars.emplace_back(bar);
  for (const QPointer<cdxCDynamicBar>& bar : bars)
    if (bar && bar->isVisible()) bar->OnUpdateCmdUI(target, disableIfNoHandler);
}

void cdxCDynamicBar::ReleaseDialog() {
  if (!m_dialog) return;
  cdxCDynamicBarDlg* dialog = m_dialog;
  m_dialog = nullptr;
  dialog->removeEventFilter(this);
  if (widget() == dialog) setWidget(nullptr);
  if (dialog->parentWidget() == this) dialog->DestroyWindow();
}

// ---- cdxCDynamicBarTemplateLess

cdxCDynamicBarTemplateLess::cdxCDynamicBarTemplateLess(std::unique_ptr<cdxCDynamicBarDlg> dialog, QWidget* parent)
    : cdxCDynamicBar(nullptr, parent) {
  SetBarDialog(std::move(dialog));
}

cdxCDynamicBarTemplateLess::~cdxCDynamicBarTemplateLess() {
  ReleaseDialog();
  m_owned.reset();
}

bool cdxCDynamicBarTemplateLess::SetBarDialog(std::unique_ptr<cdxCDynamicBarDlg> dialog) {
  if (!dialog || IsDialogUp() || GetDialog()) return false;
  m_owned = std::move(dialog);
  SetDialog(m_owned.get());
  return true;
}

std::unique_ptr<cdxCDynamicBarDlg> cdxCDynamicBarTemplateLess::NewBarDialog(std::string_view className) {
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(className));
  auto* dialog = DynamicDowncast<cdxCDynamicBarDlg>(object.get());
  if (!dialog) return nullptr;
  object.release();
  return std::unique_ptr<cdxCDynamicBarDlg>(dialog);
}

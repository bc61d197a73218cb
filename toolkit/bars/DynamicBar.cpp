#include "bars/DynamicBar.h"

#include <QEvent>
#include <QMainWindow>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>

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
  // Docked in a frame narrower (or lower) than the dialog, the bar scrolls
  // to the controls beyond its edge instead of cutting them off; the dialog
  // is never made smaller than its texts need.
  m_scroller = new QScrollArea(this);
  m_scroller->setFrameShape(QFrame::NoFrame);
  m_scroller->setWidgetResizable(true);
  m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_dialog->setMinimumSize(m_dialog->GetMinimumClientSize());
  m_scroller->setWidget(m_dialog);
  setWidget(m_scroller);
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
  const QSize minimum = m_dialog->GetMinimumClientSize().expandedTo(m_dialog->minimumSize());
  // A scroll bar across a docked bar takes its room beside the dialog, not
  // out of it.
  const int scrollBar = m_scrollBarShown && m_scroller
                            ? m_scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroller)
                            : 0;
  travo::SizingBarSizes sizes = Sizes();
  sizes.minHorz = Plus(minimum + QSize(0, scrollBar), BorderFor(travo::kDockBarTop));
  sizes.minVert = Plus(minimum + QSize(scrollBar, 0), BorderFor(travo::kDockBarLeft));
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
  UpdateScrollBarRoom();
}

void cdxCDynamicBar::UpdateScrollBarRoom() {
  if (!m_scroller || !m_dialog) return;
  // Only along the bar can it be short of room: its thickness is always
  // the dialog's. No scroll bar across, then, and none at all floating.
  const bool horizontal = !isFloating() && IsHorzDocked();
  const bool vertical = !isFloating() && IsVertDocked();
  m_scroller->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  m_scroller->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (isFloating()) return;
  // Docked across the frame, the bar is short of length when its dialog
  // is longer than the room the row gives it: the scroll bar that then
  // shows along the bar gets its own strip.
  const QSize room = m_scroller->size();
  const QSize minimum = m_dialog->minimumSize();
  const bool shown = IsHorzDocked()   ? room.width() < minimum.width()
                     : IsVertDocked() ? room.height() < minimum.height()
                                      : false;
  if (shown == m_scrollBarShown) return;
  m_scrollBarShown = shown;
  ApplyDialogMinima(false);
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
  if (!isFloating() || !m_dialog || !m_scroller || widget() != m_scroller) return;
  const QSize border = size() - m_scroller->size();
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
  if (m_scroller && m_scroller->widget() == dialog) {
    // Out of the scroll area (which leaves it without a parent), then down.
    m_scroller->takeWidget();
    dialog->DestroyWindow();
    return;
  }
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

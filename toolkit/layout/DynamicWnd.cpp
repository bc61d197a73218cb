#include "layout/DynamicWnd.h"

#include <QChildEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "Profile.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"
#include "layout/TextFitLogic.h"

using travo::LayoutRect;
using travo::LayoutSize;

namespace {

LayoutRect ToLayoutRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
QRect ToQRect(const LayoutRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// The direct children a layout moves: widgets inside the window, not
// windows of their own that merely have it as parent.
QList<QWidget*> ChildControls(const QWidget* window) {
  QList<QWidget*> controls;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow()) controls.append(child);
  return controls;
}

}  // namespace

cdxCSizeIconCtrl::cdxCSizeIconCtrl(QWidget* parent) : QSizeGrip(parent) {
  setObjectName(QStringLiteral("cdxCSizeIconCtrl"));
  travo::SetControlId(this, cdxCDynamicWnd::kSizeGripId);
}

// Follows the managed widget's events: size changes, children that go away
// and the return from the minimised state.
class cdxCDynamicWnd::Watcher : public QObject {
 public:
  explicit Watcher(cdxCDynamicWnd& layout) : m_layout(layout) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    QWidget* window = m_layout.GetManagedWindow();
    if (watched != window) return false;
    switch (event->type()) {
      case QEvent::Resize: {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        m_layout.OnSize(window->isMinimized() ? SizeMinimized : 0, size.width(), size.height());
        break;
      }
      case QEvent::ChildRemoved:
        m_layout.OnParentNotify(static_cast<QChildEvent*>(event)->child());
        break;
      case QEvent::WindowStateChange:
        // A window resized while minimised is laid out when it comes back.
        if (!window->isMinimized()) m_layout.OnSize(0, window->width(), window->height());
        break;
      default:
        break;
    }
    return false;
  }

 private:
  cdxCDynamicWnd& m_layout;
};

cdxCDynamicWnd::cdxCDynamicWnd(unsigned freedom, unsigned options) : m_freedom(freedom), m_options(options) {}

cdxCDynamicWnd::~cdxCDynamicWnd() { HandleDestroy(); }

void cdxCDynamicWnd::ModeToPercent(int mode, int8_t& nearPercent, int8_t& farPercent) {
  travo::LayoutModeToPercent(mode, nearPercent, farPercent);
}

bool cdxCDynamicWnd::IsWindow() const { return !m_window.isNull(); }

bool cdxCDynamicWnd::IsUp() const { return IsWindow() && !m_window->isMinimized(); }

int cdxCDynamicWnd::GetControlCount() const { return static_cast<int>(m_controls.size()); }

QSize cdxCDynamicWnd::GetClientSize() const { return m_window ? m_window->size() : QSize(0, 0); }

bool cdxCDynamicWnd::AddControl(QWidget* child, const Position& position, bool repositionNow) {
  if (!IsUp() || !child || child->isWindow() || child->parentWidget() != m_window) return false;
  m_controls[child] = position;
  if (repositionNow) RepositionControl(child);
  return true;
}

bool cdxCDynamicWnd::AddControlByPercent(QWidget* child, int8_t left, int8_t top, int8_t right, int8_t bottom,
                                         QSize minimum, bool repositionNow) {
  if (!child) return false;
  Position position;
  position.rect = ToLayoutRect(child->geometry());
  position.percent[travo::kEdgeLeft] = left;
  position.percent[travo::kEdgeTop] = top;
  position.percent[travo::kEdgeRight] = right;
  position.percent[travo::kEdgeBottom] = bottom;
  position.minimum = {minimum.width(), minimum.height()};
  return AddControl(child, position, repositionNow);
}

bool cdxCDynamicWnd::AddControlByMode(QWidget* child, int horizontalMode, int verticalMode, QSize minimum,
                                      bool repositionNow) {
  int8_t left, right, top, bottom;
  ModeToPercent(horizontalMode, left, right);
  ModeToPercent(verticalMode, top, bottom);
  return AddControlByPercent(child, left, top, right, bottom, minimum, repositionNow);
}

void cdxCDynamicWnd::AddAllChildren(int8_t left, int8_t top, int8_t right, int8_t bottom, bool overwrite,
                                    bool reposition) {
  if (!IsUp()) return;
  int added = 0;
  for (QWidget* child : ChildControls(m_window)) {
    if (!overwrite && HasControl(child)) continue;
    if (AddControlByPercent(child, left, top, right, bottom, QSize(0, 0), true)) ++added;
  }
  if (added > 0 && reposition) RepositionControls();
}

bool cdxCDynamicWnd::RemoveControl(QWidget* child) { return m_controls.erase(child) != 0; }

std::unique_ptr<cdxCDynamicLayoutInfo> cdxCDynamicWnd::NewLayoutSnapshot() const {
  auto snapshot = std::make_unique<cdxCDynamicLayoutInfo>();
  if (!IsUp()) return snapshot;
  const QSize current = GetClientSize();
  const QPoint scroll = m_scrollAware ? GetScrollPosition() : QPoint(0, 0);
  *snapshot = travo::MakeLayoutSnapshot({current.width(), current.height()},
                                        {m_referenceSize.width(), m_referenceSize.height()}, GetControlCount(),
                                        m_scrollAware, {scroll.x(), scroll.y()});
  return snapshot;
}

bool cdxCDynamicWnd::ComputeControlRect(QWidget* child, int /*controlId*/, QRect& rect,
                                        const cdxCDynamicLayoutInfo& snapshot) const {
  auto it = m_controls.find(child);
  if (it == m_controls.end()) return false;
  rect = ToQRect(travo::ApplyLayoutRule(it->second, snapshot));
  return true;
}

void cdxCDynamicWnd::MoveChild(QWidget* child, const QRect& rect) {
  if (child->geometry() != rect) child->setGeometry(rect);
}

// All moves of one pass happen inside one event handler, so Qt paints them
// together; there is no batch to open or to fall back from.
void cdxCDynamicWnd::RepositionControls() {
  if (!IsUp()) return;
  std::unique_ptr<cdxCDynamicLayoutInfo> snapshot = NewLayoutSnapshot();
  if (!snapshot) return;
  for (QWidget* child : ChildControls(m_window)) {
    QRect rect;
    if (ComputeControlRect(child, travo::ControlId(child), rect, *snapshot)) MoveChild(child, rect);
  }
}

void cdxCDynamicWnd::RepositionControl(QWidget* child) {
  if (!IsUp() || !child) return;
  std::unique_ptr<cdxCDynamicLayoutInfo> snapshot = NewLayoutSnapshot();
  // At its reference size the window holds its controls where they belong.
  if (!snapshot || snapshot->IsNeutral()) return;
  QRect rect;
  if (ComputeControlRect(child, travo::ControlId(child), rect, *snapshot)) MoveChild(child, rect);
}

void cdxCDynamicWnd::InitLayout(QWidget* window) {
  if (window) InitLayoutFromSize(window, window->size());
}

void cdxCDynamicWnd::InitLayoutFromSize(QWidget* window, QSize size) {
  if (!window) return;
  if (m_window && m_watcher) m_window->removeEventFilter(m_watcher.get());
  m_window = window;
  m_referenceSize = size;
  m_minimumSize = size;

  const int countBefore = GetControlCount();
  if (const LayoutTableEntry* entry = GetLayoutTable()) {
    for (; entry->kind != travo::kLayoutTableEnd; ++entry) {
      QWidget* child = nullptr;
      if (entry->id != 0 && !(child = travo::FindControl(window, entry->id))) continue;
      int8_t percent[4];
      if (!travo::LayoutTableEntryPercent(*entry, percent)) continue;
      if (entry->id == 0)
        AddAllChildren(percent[0], percent[1], percent[2], percent[3], false, false);
      else
        AddControlByPercent(child, percent[0], percent[1], percent[2], percent[3], QSize(0, 0), false);
    }
  }

  if (m_options & OptSizeGrip) {
    delete m_sizeGrip.data();
    m_sizeGrip = new cdxCSizeIconCtrl(window);
    const QSize grip = m_sizeGrip->sizeHint();
    m_sizeGrip->setGeometry(size.width() - grip.width(), size.height() - grip.height(), grip.width(), grip.height());
    AddControlByPercent(m_sizeGrip, 100, 100, 100, 100);
    m_sizeGrip->show();
  }

  m_suspendTimerId = kSuspendTimerId;
  if (!m_watcher) m_watcher = std::make_unique<Watcher>(*this);
  window->installEventFilter(m_watcher.get());
  OnGetMinMaxInfo();

  LoadWindowPlacement();
  if (GetControlCount() > countBefore) RepositionControls();
}

void cdxCDynamicWnd::FitControlsToTexts() {
  if (!IsUp()) return;
  // The rules hold each control's rectangle at the reference size; a control
  // without a rule stays where it is at any size.
  std::vector<QWidget*> children;
  std::vector<travo::FitItem> items;
  for (QWidget* child : ChildControls(m_window)) {
    auto it = m_controls.find(child);
    const LayoutRect rect = it != m_controls.end() ? it->second.rect : ToLayoutRect(child->geometry());
    const QSize need = travo::TextNeed(*child);
    children.push_back(child);
    items.push_back({rect, {std::max(0, need.width()), std::max(0, need.height())}});
  }
  const travo::FitPlan plan = travo::PlanTextFit(items, {m_referenceSize.width(), m_referenceSize.height()});
  const QSize grown(plan.window.cx - m_referenceSize.width(), plan.window.cy - m_referenceSize.height());
  for (size_t i = 0; i < children.size(); ++i) {
    auto it = m_controls.find(children[i]);
    if (it != m_controls.end())
      it->second.rect = plan.rects[i];
    else
      MoveChild(children[i], ToQRect(plan.rects[i]));
  }
  m_referenceSize += grown;
  m_minimumSize += grown;
  if (!grown.isNull()) {
    const QSize size = m_window->size();
    const QSize wanted = size.expandedTo(m_minimumSize);
    OnGetMinMaxInfo();
    if (wanted != size) m_window->resize(wanted);
  }
  RepositionControls();
}

void cdxCDynamicWnd::OnSize(unsigned type, int /*cx*/, int /*cy*/) {
  if (IsDisabled() || !IsUp() || type == SizeMinimized) return;
  RepositionControls();
}

void cdxCDynamicWnd::OnGetMinMaxInfo() {
  // Size limits hold a window the user sizes; a child is sized by its
  // parent (a bar, a scroll area), which may make it smaller than its
  // reference: that is what a scroll-aware layout is for.
  if (!IsUp() || IsDisabled() || !GetManagedWindow()->isWindow()) return;
  // A widget's minimum and maximum size are its client size: no border.
  const travo::LayoutTrackLimits limits =
      travo::ComputeLayoutTrackLimits({m_minimumSize.width(), m_minimumSize.height()},
                                      {m_maximumSize.width(), m_maximumSize.height()}, {0, 0}, m_freedom);
  m_window->setMinimumSize(limits.minimum.cx, limits.minimum.cy);
  m_window->setMaximumSize(limits.maximum.cx > 0 ? limits.maximum.cx : QWIDGETSIZE_MAX,
                           limits.maximum.cy > 0 ? limits.maximum.cy : QWIDGETSIZE_MAX);
}

void cdxCDynamicWnd::OnParentNotify(QObject* child) {
  // The child may be half destroyed: it is only used as a key.
  auto it = std::find_if(m_controls.begin(), m_controls.end(),
                         [child](const auto& entry) { return static_cast<QObject*>(entry.first) == child; });
  if (it != m_controls.end()) m_controls.erase(it);
}

void cdxCDynamicWnd::HandleDestroy() {
  if (IsUp()) SaveWindowPlacement();
  m_disableCount = 1;
  if (m_window && m_watcher) m_window->removeEventFilter(m_watcher.get());
  m_window = nullptr;
  m_controls.clear();
  delete m_sizeGrip.data();
  m_sizeGrip = nullptr;
}

void cdxCDynamicWnd::GrowWindowByPercent(int percent) {
  if (!IsWindow()) return;
  const QSize window = m_window->isWindow() ? m_window->frameGeometry().size() : m_window->size();
  const LayoutSize grow = travo::LayoutGrowByPercent({window.width(), window.height()}, percent);
  GrowWindow(QSize(grow.cx, grow.cy));
}

void cdxCDynamicWnd::GrowWindow(QSize grow) {
  if (!IsWindow()) return;
  if (auto grown = travo::LayoutGrowRect(ToLayoutRect(m_window->geometry()), {grow.width(), grow.height()}))
    m_window->setGeometry(ToQRect(*grown));
}

// --- cdxCDynamicWndEx

cdxCDynamicWndEx::cdxCDynamicWndEx(unsigned freedom, unsigned options) : cdxCDynamicWnd(freedom, options) {}

cdxCDynamicWndEx::~cdxCDynamicWndEx() { HandleDestroy(); }

std::string cdxCDynamicWndEx::ProfileNameForTemplate(uint32_t templateId) {
  return travo::LayoutProfileNameForTemplate(templateId);
}

std::string cdxCDynamicWndEx::GetPlacementSection() const { return travo::LayoutPlacementSection(m_profileName); }

bool cdxCDynamicWndEx::RestorePlacement(const std::string& section, unsigned flags) {
  if (!IsUp() || section.empty()) return false;
  QWidget* window = GetManagedWindow();
  const std::optional<travo::StoredPlacement> stored =
      travo::ReadLayoutPlacement(travo::Profile(), section, ToLayoutRect(window->geometry()));
  if (!stored) return false;

  Qt::WindowStates show = Qt::WindowNoState;
  if (flags & 1) {
    if (stored->state == travo::kPlacementMaximised) show = Qt::WindowMaximized;
    if (stored->state == travo::kPlacementMinimised) show = Qt::WindowMinimized;
  }
  // The normal geometry first: a maximised window keeps it for its return.
  window->setGeometry(ToQRect(stored->normal));
  if (show != Qt::WindowNoState)
    window->setWindowState((window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | show);
  if (flags & 2) {
    if (stored->visibility == 1) window->show();
    if (stored->visibility == 0) window->hide();
  }
  return true;
}

void cdxCDynamicWndEx::LoadWindowPlacement() {
  const std::string section = GetPlacementSection();
  if (section.empty() || !IsWindow()) return;
  if (RestorePlacement(section, 3)) return;

  QWidget* window = GetManagedWindow();
  LayoutRect owner;
  LayoutRect workArea;
  if (window->isWindow()) {
    QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = parent ? parent->screen() : window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) workArea = ToLayoutRect(screen->availableGeometry());
    owner = parent ? ToLayoutRect(parent->geometry()) : workArea;
  } else if (window->parentWidget()) {
    owner = ToLayoutRect(window->parentWidget()->rect());
  }
  window->setGeometry(ToQRect(travo::LayoutCentreRect(ToLayoutRect(window->geometry()), owner, workArea)));
  GrowWindowByPercent(10);
}

void cdxCDynamicWndEx::SaveWindowPlacement() {
  const std::string section = GetPlacementSection();
  if (section.empty() || !IsUp()) return;
  QWidget* window = GetManagedWindow();
  QRect normal = window->isWindow() ? window->normalGeometry() : window->geometry();
  if (normal.isEmpty()) normal = window->geometry();
  const int state = window->isMinimized()   ? travo::kPlacementMinimised
                    : window->isMaximized() ? travo::kPlacementMaximised
                                            : travo::kPlacementNormal;
  travo::WriteLayoutPlacement(travo::Profile(), section, ToLayoutRect(normal), window->isVisible(), state);
}

#include "bars/SizingControlBar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "Profile.h"
#include "QtText.h"

namespace {

constexpr char kHelperName[] = "travoSizingBarLayout";

int SeparatorExtent(QMainWindow* frame) {
  return std::max(1, frame->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, frame));
}

// One per frame: lays the sizing bars out again when the frame changes size
// or a bar comes or goes (once, when idle), and turns a press on the
// separator along a bar's draggable edge into that bar's edge drag.
class SizingBarFrameHelper : public QObject {
 public:
  explicit SizingBarFrameHelper(QMainWindow* frame) : QObject(frame), m_frame(frame) {
    setObjectName(QString::fromLatin1(kHelperName));
    frame->installEventFilter(this);
  }

  static SizingBarFrameHelper* For(QMainWindow* frame, bool create) {
    if (!frame) return nullptr;
    auto* helper = dynamic_cast<SizingBarFrameHelper*>(
        frame->findChild<QObject*>(QString::fromLatin1(kHelperName), Qt::FindDirectChildrenOnly));
    if (!helper && create) helper = new SizingBarFrameHelper(frame);
    return helper;
  }

  std::vector<CSizingControlBar*> Bars() const {
    std::vector<CSizingControlBar*> bars;
    for (CSizingControlBar* bar : m_frame->findChildren<CSizingControlBar*>())
      if (bar->Frame() == m_frame) bars.push_back(bar);
    return bars;
  }

  void Schedule() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_pending = false;
          for (CSizingControlBar* bar : Bars()) bar->NegotiateRow();
        },
        Qt::QueuedConnection);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_frame) return false;
    switch (event->type()) {
      case QEvent::Resize:
        Schedule();
        break;
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_dragging) {
          if (mouse->button() == Qt::RightButton) EndDrag();
          return true;
        }
        if (mouse->button() != Qt::LeftButton) break;
        const QPoint global = mouse->globalPosition().toPoint();
        for (CSizingControlBar* bar : Bars()) {
          const int hit = bar->HitTest(global);
          if (travo::EdgeBitForHit(hit) == 0) continue;
          m_dragging = bar;
          bar->BeginResizeDrag(hit, global);
          return true;
        }
        break;
      }
      case QEvent::MouseMove:
        if (m_dragging) {
          m_dragging->ApplyDragSize(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (m_dragging) {
          if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) EndDrag();
          return true;
        }
        break;
      case QEvent::WindowDeactivate:
      case QEvent::UngrabMouse:
        if (m_dragging) EndDrag();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void EndDrag() {
    QPointer<CSizingControlBar> bar = m_dragging;
    m_dragging = nullptr;
    if (bar) bar->EndResizeDrag();
  }

  QMainWindow* m_frame;
  bool m_pending = false;
  QPointer<CSizingControlBar> m_dragging;
};

QSize ToQSize(const travo::BarSize& size) { return {size.cx, size.cy}; }
travo::BarSize FromQSize(QSize size) { return {size.width(), size.height()}; }

}  // namespace

namespace travo {

int DockBarIdForArea(Qt::DockWidgetArea area) {
  switch (area) {
    case Qt::TopDockWidgetArea:
      return kDockBarTop;
    case Qt::LeftDockWidgetArea:
      return kDockBarLeft;
    case Qt::RightDockWidgetArea:
      return kDockBarRight;
    case Qt::BottomDockWidgetArea:
      return kDockBarBottom;
    default:
      return kDockBarFloat;
  }
}

Qt::DockWidgetArea AreaOfDockBar(int dockBarId) {
  switch (dockBarId) {
    case kDockBarTop:
      return Qt::TopDockWidgetArea;
    case kDockBarBottom:
      return Qt::BottomDockWidgetArea;
    case kDockBarLeft:
      return Qt::LeftDockWidgetArea;
    case kDockBarRight:
      return Qt::RightDockWidgetArea;
    default:
      return Qt::NoDockWidgetArea;
  }
}

}  // namespace travo

CSizingControlBar::CSizingControlBar(QWidget* parent) : QDockWidget(parent) {
  setFeatures(DockWidgetMovable | DockWidgetFloatable | DockWidgetClosable);
  connect(this, &QDockWidget::dockLocationChanged, this, [this] {
    if (isVisible() && !isFloating()) m_keepSize = true;
    OnPlaceChanged();
    ScheduleFrameLayout();
  });
  connect(this, &QDockWidget::topLevelChanged, this, [this] {
    m_floatSettled = false;
    // Floating starts in the middle of Qt's own drag of the bar; the bar
    // changes its looks once the drag is over.
    QMetaObject::invokeMethod(
        this, [this] { OnPlaceChanged(); }, Qt::QueuedConnection);
    ScheduleFrameLayout();
  });
  connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (visible && !isFloating()) m_keepSize = true;
    ScheduleFrameLayout();
  });
}

CSizingControlBar::~CSizingControlBar() {
  // Hiding and reparenting while the widget goes away must not reach the
  // handlers of a half-destroyed bar.
  disconnect(this, nullptr, this, nullptr);
  if (m_tracking) EndResizeDrag();
}

QMainWindow* CSizingControlBar::Frame() const { return qobject_cast<QMainWindow*>(parentWidget()); }

bool CSizingControlBar::CreateBar(const std::string& name, QMainWindow* frame, int id, unsigned style) {
  if (!frame) return false;
  m_id = id;
  m_barStyle = style & kBarStyleMask;
  setParent(frame);
  setObjectName(QStringLiteral("SCBar-%1").arg(id));
  setWindowTitle(travo::ToQString(name));
  SizingBarFrameHelper::For(frame, true);
  ApplyMinimumSize();
  setVisible((style & kWsVisible) != 0);
  return true;
}

bool CSizingControlBar::CreateBarWithSize(const std::string& name, QMainWindow* frame, QSize size, int id,
                                          unsigned style) {
  m_sizes.horz = m_sizes.vert = m_sizes.floating = FromQSize(size);
  return CreateBar(name, frame, id, style);
}

void CSizingControlBar::ReadSizesFromProfile(const std::string& profileName) {
  travo::ReadSizingBarSizes(travo::Profile(), travo::SizingBarProfileSection(profileName, m_id), m_sizes);
  ScheduleFrameLayout();
}

bool CSizingControlBar::WriteSizesToProfile(const std::string& profileName) {
  return travo::WriteSizingBarSizes(travo::Profile(), travo::SizingBarProfileSection(profileName, m_id), m_sizes);
}

int CSizingControlBar::DockBarId() const {
  QMainWindow* frame = Frame();
  if (!frame || isFloating()) return travo::kDockBarFloat;
  return travo::DockBarIdForArea(frame->dockWidgetArea(const_cast<CSizingControlBar*>(this)));
}

void CSizingControlBar::SetSizes(const travo::SizingBarSizes& sizes) {
  m_sizes = sizes;
  travo::RaiseSizesToMinimum(m_sizes);
  ApplyMinimumSize();
  if (isFloating()) resize(ToQSize(m_sizes.floating));
  ScheduleFrameLayout();
}

void CSizingControlBar::SetMinimumSizes(QSize horz, QSize vert, QSize floating) {
  travo::SizingBarSizes sizes = m_sizes;
  sizes.minHorz = FromQSize(horz);
  sizes.minVert = FromQSize(vert);
  sizes.minFloat = FromQSize(floating);
  SetSizes(sizes);
}

void CSizingControlBar::SetSizingStyle(unsigned style) {
  m_sizingStyle = (m_sizingStyle & travo::kEdgeMask) | (style & ~travo::kEdgeMask);
}

void CSizingControlBar::ApplyMinimumSize() {
  // Docked, the row negotiation keeps the bars at their minima; were Qt to
  // know them, it would widen the frame instead of starting a new row. A
  // floating bar is sized by its own window, which Qt keeps above them.
  setMinimumSize(isFloating() ? ToQSize(m_sizes.minFloat) : QSize(1, 1));
}

std::vector<CSizingControlBar*> CSizingControlBar::RowOf(const CSizingControlBar* bar) {
  std::vector<CSizingControlBar*> row;
  SizingBarFrameHelper* helper = SizingBarFrameHelper::For(bar->Frame(), false);
  if (!helper || bar->isFloating() || !bar->isVisible()) return row;
  const int place = bar->DockBarId();
  const bool horizontal = travo::IsHorzDockBar(place);
  if (!horizontal && !travo::IsVertDockBar(place)) return row;
  const QRect mine = bar->geometry();
  for (CSizingControlBar* other : helper->Bars()) {
    if (other->isFloating() || !other->isVisible() || other->DockBarId() != place) continue;
    const QRect theirs = other->geometry();
    if (horizontal ? theirs.top() != mine.top() : theirs.left() != mine.left()) continue;
    row.push_back(other);
  }
  std::sort(row.begin(), row.end(), [horizontal](CSizingControlBar* a, CSizingControlBar* b) {
    return horizontal ? a->geometry().left() < b->geometry().left() : a->geometry().top() < b->geometry().top();
  });
  return row;
}

travo::RowBar CSizingControlBar::ToRowBar(bool horizontal) const {
  travo::RowBar bar;
  const travo::BarSize& size = horizontal ? m_sizes.horz : m_sizes.vert;
  const travo::BarSize& minimum = horizontal ? m_sizes.minHorz : m_sizes.minVert;
  bar.length = horizontal ? size.cx : size.cy;
  bar.thickness = horizontal ? size.cy : size.cx;
  bar.minLength = horizontal ? minimum.cx : minimum.cy;
  bar.minThickness = horizontal ? minimum.cy : minimum.cx;
  bar.keepSize = m_keepSize;
  return bar;
}

void CSizingControlBar::FromRowBar(const travo::RowBar& bar, bool horizontal) {
  if (horizontal)
    m_sizes.horz = {bar.length, bar.thickness};
  else
    m_sizes.vert = {bar.thickness, bar.length};
  m_keepSize = bar.keepSize;
}

void CSizingControlBar::NegotiateRow() {
  if (m_tracking) return;
  QMainWindow* frame = Frame();
  std::vector<CSizingControlBar*> row = RowOf(this);
  if (!frame || row.empty() || row.front() != this) return;
  const bool horizontal = IsHorzDocked();

  // Qt puts a separator where the bars' borders overlapped: the row's bars
  // share what the separators leave, less the 2 pixels each would overlap.
  const QRect first = row.front()->geometry();
  const QRect last = row.back()->geometry();
  int extent = horizontal ? last.right() - first.left() + 1 : last.bottom() - first.top() + 1;
  extent = std::min(extent, horizontal ? frame->width() : frame->height());
  const int count = static_cast<int>(row.size());
  const int total = extent - (count - 1) * SeparatorExtent(frame) - 2 * count;

  std::vector<travo::RowBar> bars;
  for (CSizingControlBar* bar : row) bars.push_back(bar->ToRowBar(horizontal));
  const travo::RowNegotiation result = travo::NegotiateRowLength(bars, 0, total);
  const std::size_t end = result.newRowFrom >= 0 ? static_cast<std::size_t>(result.newRowFrom) : row.size();
  for (std::size_t i = 0; i < end; ++i) row[i]->FromRowBar(bars[i], horizontal);
  if (end < row.size()) {
    BreakRow(row, end);
    row.resize(end);
    ScheduleFrameLayout();
  }
  ApplyRow(frame, row, horizontal);
}

void CSizingControlBar::BreakRow(const std::vector<CSizingControlBar*>& row, std::size_t from) {
  QMainWindow* frame = Frame();
  const Qt::DockWidgetArea area = frame->dockWidgetArea(row[from]);
  const bool horizontal = IsHorzDocked();
  for (std::size_t i = from; i < row.size(); ++i) frame->removeDockWidget(row[i]);
  frame->addDockWidget(area, row[from], horizontal ? Qt::Vertical : Qt::Horizontal);
  row[from]->show();
  for (std::size_t i = from + 1; i < row.size(); ++i) {
    frame->splitDockWidget(row[i - 1], row[i], horizontal ? Qt::Horizontal : Qt::Vertical);
    row[i]->show();
  }
}

void CSizingControlBar::AlignRowBars() {
  if (QMainWindow* frame = Frame()) ApplyRow(frame, RowOf(this), IsHorzDocked());
}

void CSizingControlBar::ApplyRow(QMainWindow* frame, const std::vector<CSizingControlBar*>& row, bool horizontal) {
  QList<QDockWidget*> docks;
  QList<int> lengths, thicknesses;
  for (std::size_t i = 0; i < row.size(); ++i) {
    CSizingControlBar* bar = row[i];
    bar->m_sizingStyle =
        (bar->m_sizingStyle & ~travo::kEdgeMask) | travo::SizingEdgesForPlace(bar->DockBarId(), i, row.size());
    docks.push_back(bar);
    lengths.push_back(horizontal ? bar->m_sizes.horz.cx : bar->m_sizes.vert.cy);
    thicknesses.push_back(horizontal ? bar->m_sizes.horz.cy : bar->m_sizes.vert.cx);
  }
  if (docks.isEmpty()) return;
  frame->resizeDocks(docks, lengths, horizontal ? Qt::Horizontal : Qt::Vertical);
  frame->resizeDocks(docks, thicknesses, horizontal ? Qt::Vertical : Qt::Horizontal);
}

int CSizingControlBar::FreeExtent(bool horizontal) const {
  QMainWindow* frame = Frame();
  QWidget* central = frame ? frame->centralWidget() : nullptr;
  if (!central) return 0;
  return horizontal ? central->height() : central->width();
}

int CSizingControlBar::HitTest(const QPoint& globalPos) const {
  QMainWindow* frame = Frame();
  if (!isVisible()) return travo::kHitNowhere;
  if (isFloating() || !frame) return rect().contains(mapFromGlobal(globalPos)) ? travo::kHitClient : travo::kHitNowhere;

  const QPoint p = frame->mapFromGlobal(globalPos);
  const QRect g = geometry();
  const std::vector<CSizingControlBar*> row = RowOf(this);
  const auto it = std::find(row.begin(), row.end(), this);
  if (it != row.end()) {
    const unsigned edges =
        travo::SizingEdgesForPlace(DockBarId(), static_cast<std::size_t>(it - row.begin()), row.size());
    const int sep = SeparatorExtent(frame);
    const struct {
      int hit;
      QRect strip;
    } strips[] = {
        {travo::kHitLeft, QRect(g.left() - sep, g.top(), sep, g.height())},
        {travo::kHitTop, QRect(g.left(), g.top() - sep, g.width(), sep)},
        {travo::kHitRight, QRect(g.right() + 1, g.top(), sep, g.height())},
        {travo::kHitBottom, QRect(g.left(), g.bottom() + 1, g.width(), sep)},
    };
    for (const auto& strip : strips)
      if ((edges & travo::EdgeBitForHit(strip.hit)) && strip.strip.contains(p)) return strip.hit;
  }
  return g.contains(p) ? travo::kHitClient : travo::kHitNowhere;
}

void CSizingControlBar::BeginResizeDrag(int hit, const QPoint& globalPos) {
  QMainWindow* frame = Frame();
  if (m_tracking || !frame || isFloating() || travo::EdgeBitForHit(hit) == 0) return;
  const std::vector<CSizingControlBar*> row = RowOf(this);
  const auto it = std::find(row.begin(), row.end(), this);
  if (it == row.end()) return;

  m_dragHorizontal = IsHorzDocked();
  m_dragSelf = static_cast<std::size_t>(it - row.begin());
  m_dragRow.clear();
  m_dragBars.clear();
  for (CSizingControlBar* bar : row) {
    m_dragRow.push_back(bar->ToRowBar(m_dragHorizontal));
    m_dragBars.emplace_back(bar);
  }
  m_dragFree = FreeExtent(m_dragHorizontal);
  m_dragHit = hit;
  const QPoint p = frame->mapFromGlobal(globalPos);
  m_dragStart = (hit == travo::kHitLeft || hit == travo::kHitRight) ? p.x() : p.y();
  m_dragLast = 0;
  m_tracking = true;
}

void CSizingControlBar::ApplyDragSize(const QPoint& globalPos) {
  QMainWindow* frame = Frame();
  if (!m_tracking || !frame) return;
  const QPoint p = frame->mapFromGlobal(globalPos);
  const int position = (m_dragHit == travo::kHitLeft || m_dragHit == travo::kHitRight) ? p.x() : p.y();
  const travo::DragLimits limits =
      travo::ResizeDragLimits(m_dragRow, m_dragSelf, m_dragHit, m_dragHorizontal, m_dragFree);
  const int distance = std::clamp(position - m_dragStart, limits.min, limits.max);
  if (distance == m_dragLast) return;
  m_dragLast = distance;

  std::vector<travo::RowBar> row = m_dragRow;
  travo::ApplyRowDrag(row, m_dragSelf, m_dragHit, m_dragHorizontal, m_dragFree, distance);
  QList<QDockWidget*> docks;
  QList<int> lengths, thicknesses;
  for (std::size_t i = 0; i < row.size(); ++i) {
    CSizingControlBar* bar = m_dragBars[i];
    if (!bar) continue;
    bar->FromRowBar(row[i], m_dragHorizontal);
    docks.push_back(bar);
    lengths.push_back(row[i].length);
    thicknesses.push_back(row[i].thickness);
  }
  // Contents follow the mouse (no tracker): the frame lays the row out now.
  if (travo::EdgeRunsAlongRow(m_dragHit, m_dragHorizontal))
    frame->resizeDocks(docks, lengths, m_dragHorizontal ? Qt::Horizontal : Qt::Vertical);
  else
    frame->resizeDocks(docks, thicknesses, m_dragHorizontal ? Qt::Vertical : Qt::Horizontal);
}

void CSizingControlBar::EndResizeDrag() {
  if (!m_tracking) return;
  m_tracking = false;
  m_dragRow.clear();
  m_dragBars.clear();
  ScheduleFrameLayout();
}

void CSizingControlBar::PaintNonClientDecor(QPainter&, const QRect&) {}

QRect CSizingControlBar::ReserveNonClientBorders(const QRect& rect, int) const { return rect; }

void CSizingControlBar::ScheduleFrameLayout() {
  if (SizingBarFrameHelper* helper = SizingBarFrameHelper::For(Frame(), false)) helper->Schedule();
}

void CSizingControlBar::OnPlaceChanged() {
  // Qt moves a floating bar itself while the mouse holds it; wait for the
  // release before changing its size or looks.
  if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
    QTimer::singleShot(100, this, [this] { OnPlaceChanged(); });
    return;
  }
  ApplyMinimumSize();
  if (isFloating()) resize(ToQSize(m_sizes.floating));
  m_floatSettled = true;
}

void CSizingControlBar::closeEvent(QCloseEvent* event) {
  // A close request never closes the bar; the close button of a floating
  // bar's own frame hides it, as the docking frame does.
  event->ignore();
  if (isFloating()) {
    hide();
    emit closedByUser();
  }
}

void CSizingControlBar::resizeEvent(QResizeEvent* event) {
  QDockWidget::resizeEvent(event);
  // The user sizes a floating bar through its frame; the size it had while
  // docked is not its floating size.
  if (isFloating() && m_floatSettled)
    m_sizes.floating = {std::max(width(), m_sizes.minFloat.cx), std::max(height(), m_sizes.minFloat.cy)};
}

#include "chart/XGraph.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <cmath>
#include <memory>

#include "GraphicsHelpers.h"
#include "QtText.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"

using namespace travo::chart;

namespace {

QColor FromColorRef(XGraphColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr int kTickLength = 4;
constexpr double kMarkerTolerance = 5.0;
constexpr int kMinBand = 5;

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The widget's font with a pixel size, so that text keeps its size relative
// to the chart on any device (screen, image, printer).
QFont RenderFont(const QFont& base) {
  QFont f = base;
  if (f.pixelSize() <= 0) f.setPixelSize(std::max(1, qRound(f.pointSizeF() * 96.0 / 72.0)));
  return f;
}

}  // namespace

// One layout of the chart at a given size: the plot rectangle and the
// mapping of every axis into it.
struct CXGraph::Frame {
  QRectF plot;
  std::vector<AxisMap> xMaps, yMaps;
  std::vector<double> xTicks, yTicks;
  bool usable = false;
};

CXGraph::CXGraph(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(kControlId));
  travo::SetControlId(this, kControlId);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

CXGraph::~CXGraph() = default;

void CXGraph::ConnectToView(QObject* view) { m_view = view; }

CXGraphLabel* CXGraph::InsertLabel(const QRect& rect, const std::string& text) {
  return CXGraphModel::InsertLabel(Rect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}, text);
}

void CXGraph::Zoom(bool enable) { m_bZoom = enable; }

void CXGraph::OnModelChanged() { update(); }

CXGraph::Frame CXGraph::Layout(const QSize& size, const QFontMetricsF& fm) {
  PrepareScales();
  Frame f;
  const double line = fm.height();
  CXGraphAxis* xAxis = GetXAxis(0);
  CXGraphAxis* yAxis = GetYAxis(0);
  // The y tick labels decide the left margin, and the plot's height decides
  // the y ticks: one provisional pass is close enough.
  double provisionalHeight = size.height() - 3 * line - 16;
  int yIntervals = std::max(2, static_cast<int>(provisionalHeight / (2.5 * line)));
  f.yTicks = Ticks(yAxis->GetEffectiveRange(), yIntervals, yAxis->GetMinTickSize());
  double labelWidth = 0;
  for (const std::string& label : TickLabels(yAxis->GetDisplayFmt(), f.yTicks))
    labelWidth = std::max(labelWidth, fm.horizontalAdvance(Text(label)));
  double left = 6 + (yAxis->GetLabel().empty() ? 0 : line + 4) + labelWidth + kTickLength + 4;
  double bottom = 6 + line + 4 + (xAxis->GetLabel().empty() ? 0 : line + 2) + kTickLength;
  double top = line / 2 + 6;
  double right = 8 + fm.horizontalAdvance(QStringLiteral("00000")) / 2;
  f.plot = QRectF(left, top, size.width() - left - right, size.height() - top - bottom);
  f.usable = f.plot.width() >= 4 && f.plot.height() >= 4;
  if (!f.usable) return f;
  int xIntervals =
      std::max(2, static_cast<int>(f.plot.width() / (fm.horizontalAdvance(QStringLiteral("0000000")) * 1.6)));
  f.xTicks = Ticks(xAxis->GetEffectiveRange(), xIntervals, xAxis->GetMinTickSize());
  for (int i = 0; GetXAxis(i); ++i)
    f.xMaps.push_back(AxisMap::FromRange(GetXAxis(i)->GetEffectiveRange(), f.plot.left(), f.plot.right()));
  for (int i = 0; GetYAxis(i); ++i)
    f.yMaps.push_back(AxisMap::FromRange(GetYAxis(i)->GetEffectiveRange(), f.plot.bottom(), f.plot.top()));
  return f;
}

QRect CXGraph::GetPlotRect() {
  Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
  return f.plot.toAlignedRect();
}

void CXGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Render(painter, size());
}

namespace {

void DrawSymbol(QPainter& p, const QPointF& c, int type, double size) {
  double h = size / 2;
  switch (type) {
    case CXGraphDataSerie::symbolCircle:
      p.drawEllipse(c, h, h);
      break;
    case CXGraphDataSerie::symbolTriangle: {
      QPointF tri[3] = {{c.x(), c.y() - h}, {c.x() - h, c.y() + h}, {c.x() + h, c.y() + h}};
      p.drawPolygon(tri, 3);
      break;
    }
    case CXGraphDataSerie::symbolCross:
      p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
      p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
      break;
    default:
      p.drawRect(QRectF(c.x() - h, c.y() - h, size, size));
      break;
  }
}

void DrawPointer(QPainter& p, const QPointF& tip, bool down) {
  double d = down ? -6 : 6;
  QPointF tri[3] = {tip, {tip.x() - 4, tip.y() + d}, {tip.x() + 4, tip.y() + d}};
  p.drawPolygon(tri, 3);
}

}  // namespace

void CXGraph::Render(QPainter& painter, const QSize& size) {
  painter.save();
  const QFont textFont = RenderFont(font());
  painter.setFont(textFont);
  QFontMetricsF fm(textFont);
  const double line = fm.height();
  painter.fillRect(QRect(QPoint(0, 0), size), QColor(0xF0, 0xF0, 0xF0));
  Frame f = Layout(size, fm);
  if (!f.usable) {
    painter.restore();
    return;
  }
  const QRectF& plot = f.plot;
  painter.fillRect(plot, FromColorRef(GetInnerColor()));
  CXGraphAxis* xAxis = GetXAxis(0);
  CXGraphAxis* yAxis = GetYAxis(0);

  // Grid and ticks.
  QPen grid(QColor(0xC8, 0xC8, 0xC8), 0, Qt::DotLine);
  QPen axisPen(Qt::black, 0);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const std::vector<std::string> xLabels = TickLabels(xAxis->GetDisplayFmt(), f.xTicks);
  for (size_t i = 0; i < f.xTicks.size(); ++i) {
    const double t = f.xTicks[i];
    double x = f.xMaps[0].ToPixel(t);
    painter.setPen(grid);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.setPen(axisPen);
    painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTickLength));
    QString text = Text(xLabels[i]);
    double w = fm.horizontalAdvance(text);
    painter.drawText(QPointF(x - w / 2, plot.bottom() + kTickLength + 2 + fm.ascent()), text);
  }
  const std::vector<std::string> yLabels = TickLabels(yAxis->GetDisplayFmt(), f.yTicks);
  for (size_t i = 0; i < f.yTicks.size(); ++i) {
    const double t = f.yTicks[i];
    double y = f.yMaps[0].ToPixel(t);
    painter.setPen(grid);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(axisPen);
    painter.drawLine(QPointF(plot.left() - kTickLength, y), QPointF(plot.left(), y));
    QString text = Text(yLabels[i]);
    double w = fm.horizontalAdvance(text);
    painter.drawText(QPointF(plot.left() - kTickLength - 3 - w, y + fm.ascent() / 2 - 1), text);
  }
  painter.setPen(axisPen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  if (QString label = Text(xAxis->GetLabel()); !label.isEmpty()) {
    double w = fm.horizontalAdvance(label);
    painter.drawText(QPointF(plot.center().x() - w / 2, size.height() - 6 - fm.descent()), label);
  }
  if (QString label = Text(yAxis->GetLabel()); !label.isEmpty()) {
    double w = fm.horizontalAdvance(label);
    painter.save();
    painter.translate(6 + fm.ascent(), plot.center().y() + w / 2);
    painter.rotate(-90);
    painter.drawText(QPointF(0, 0), label);
    painter.restore();
  }

  // Curves, clipped to the plot.
  painter.save();
  painter.setClipRect(plot);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const Box box{plot.left() - 2, plot.top() - 2, plot.right() + 2, plot.bottom() + 2};
  Polylines mapped;
  std::vector<QPointF> buffer;
  for (int c = 0; c < GetCurveCount(); ++c) {
    const CXGraphDataSerie* curve = GetCurve(c);
    if (!curve->IsVisible() || curve->GetPoints().empty()) continue;
    const auto& points = curve->GetPoints();
    MapCurve(points.data(), points.size(), f.xMaps[static_cast<size_t>(curve->GetXAxisIndex())],
             f.yMaps[static_cast<size_t>(curve->GetYAxisIndex())], box, mapped, painter.device()->devicePixelRatioF());
    QColor color = FromColorRef(curve->GetColor());
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
    buffer.resize(mapped.points.size());
    for (size_t i = 0; i < mapped.points.size(); ++i) buffer[i] = QPointF(mapped.points[i].x, mapped.points[i].y);
    for (size_t k = 0; k < mapped.PolylineCount(); ++k) {
      const QPointF* first = buffer.data() + mapped.starts[k];
      int n = static_cast<int>(mapped.PolylineSize(k));
      if (n >= 2)
        painter.drawPolyline(first, n);
      else if (n == 1)
        painter.drawEllipse(*first, 1.0, 1.0);  // a lone point between gaps
    }
    if (curve->GetShowMarker()) {
      painter.setBrush(color);
      for (const QPointF& p : buffer) DrawSymbol(painter, p, curve->GetMarkerType(), curve->GetMarkerSize());
    }
  }

  // Markers of curve 0.
  const CXGraphDataSerie* curve0 = GetCurve(0);
  const AxisMap& xm0 = f.xMaps[0];
  for (int i = 0; curve0 && i < curve0->XMarkerGetCount(); ++i) {
    const CXYMarker* marker = curve0->XMarkerGetAt(i);
    double dx = MarkerDisplayX(i);
    double px = xm0.ToPixel(dx);
    if (!std::isfinite(px) || px < plot.left() - 1 || px > plot.right() + 1) continue;
    bool selected = marker->m_dwFlags & CXYMarker::flagSelected;
    QColor color = selected ? QColor(0xD0, 0, 0) : QColor(0x20, 0x20, 0x20);
    const AxisMap& ym0 = f.yMaps[static_cast<size_t>(curve0->GetYAxisIndex())];
    // The curves the marker reads: curve 0, or every curve for 2 and 7.
    std::vector<const CXGraphDataSerie*> read;
    if (marker->m_nType == 2 || marker->m_nType == 7) {
      for (int c = 0; c < GetCurveCount(); ++c)
        if (GetCurve(c)->IsVisible() && GetCurve(c)->GetXAxisIndex() == curve0->GetXAxisIndex())
          read.push_back(GetCurve(c));
    } else {
      read.push_back(curve0);
    }
    QString name = Text(marker->m_strName);
    QString xText = Text(xAxis->FormatValue(dx));
    painter.setPen(QPen(color, selected ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    switch (marker->m_nType) {
      case 5:
      case 7: {
        painter.setPen(QPen(color, 1, Qt::DashLine));
        painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
        QStringList lines{name.isEmpty() ? xText : name + ": " + xText};
        double labelY = plot.top() + 2;
        for (const CXGraphDataSerie* c : read) {
          auto y = c->ValueAt(dx);
          if (!y) continue;
          const AxisMap& ym = f.yMaps[static_cast<size_t>(c->GetYAxisIndex())];
          double py = ym.ToPixel(*y);
          if (!std::isfinite(py)) continue;
          py = std::clamp(py, plot.top() - 4, plot.bottom() + 4);
          painter.setPen(QPen(color, 1, Qt::DashLine));
          if (marker->m_nType == 5) painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
          painter.setPen(QPen(color, selected ? 2 : 1));
          painter.drawEllipse(QPointF(px, py), 4, 4);
          QString yText = Text(GetYAxis(c->GetYAxisIndex())->FormatValue(*y));
          lines << ((read.size() > 1 && !c->GetLabel().empty()) ? Text(c->GetLabel()) + ": " + yText : yText);
          if (read.size() == 1) labelY = std::clamp(py - 6 - line * 2, plot.top() + 2, plot.bottom() - line * 2);
        }
        painter.setPen(color);
        double w = 0;
        for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
        double lx = px + 6 + w > plot.right() ? px - 6 - w : px + 6;
        for (int k = 0; k < lines.size(); ++k) painter.drawText(QPointF(lx, labelY + fm.ascent() + k * line), lines[k]);
        break;
      }
      case 2:
      case 3: {
        painter.setBrush(color);
        for (const CXGraphDataSerie* c : read) {
          auto y = c->ValueAt(dx);
          double py = y ? f.yMaps[static_cast<size_t>(c->GetYAxisIndex())].ToPixel(*y) : plot.top() + 8;
          if (!std::isfinite(py)) continue;
          py = std::clamp(py, plot.top() + 8, plot.bottom());
          DrawPointer(painter, QPointF(px, py - 2), true);
          painter.drawText(QPointF(px - fm.horizontalAdvance(name) / 2, py - 10 - fm.descent()), name);
        }
        break;
      }
      default: {  // 6, and any type we do not know, as a vertical marker
        painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
        QString text = name.isEmpty() ? xText : name + ": " + xText;
        double w = fm.horizontalAdvance(text);
        double lx = px + 4 + w > plot.right() ? px - 4 - w : px + 4;
        painter.drawText(QPointF(lx, plot.top() + 2 + fm.ascent()), text);
        break;
      }
    }
    (void)ym0;
  }
  painter.restore();

  // Pointers on the axes at the markers.
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (int i = 0; curve0 && i < curve0->XMarkerGetCount(); ++i) {
    double dx = MarkerDisplayX(i);
    double px = xm0.ToPixel(dx);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    if (xAxis->GetShowMarker() && std::isfinite(px) && px >= plot.left() && px <= plot.right())
      DrawPointer(painter, QPointF(px, plot.bottom()), false);
    if (auto y = curve0->ValueAt(dx); yAxis->GetShowMarker() && y && curve0->GetYAxisIndex() == 0) {
      double py = f.yMaps[0].ToPixel(*y);
      if (std::isfinite(py) && py >= plot.top() && py <= plot.bottom()) {
        QPointF tri[3] = {{plot.left(), py}, {plot.left() - 6, py - 4}, {plot.left() - 6, py + 4}};
        painter.drawPolygon(tri, 3);
      }
    }
  }

  // Legend.
  if (GetShowLegend()) {
    QStringList names;
    std::vector<QColor> colors;
    for (int c = 0; c < GetCurveCount(); ++c) {
      const CXGraphDataSerie* curve = GetCurve(c);
      if (!curve->IsVisible() || curve->GetLabel().empty()) continue;
      names << Text(curve->GetLabel());
      colors.push_back(FromColorRef(curve->GetColor()));
    }
    if (!names.isEmpty()) {
      double w = 0;
      for (const QString& n : names) w = std::max(w, fm.horizontalAdvance(n));
      QRectF legend(plot.right() - w - 36, plot.top() + 6, w + 30, names.size() * line + 6);
      painter.setPen(QPen(Qt::black, 0));
      painter.setBrush(Qt::white);
      painter.drawRect(legend);
      for (int k = 0; k < names.size(); ++k) {
        double y = legend.top() + 3 + k * line + line / 2;
        painter.setPen(QPen(colors[static_cast<size_t>(k)], 2));
        painter.drawLine(QPointF(legend.left() + 4, y), QPointF(legend.left() + 20, y));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(legend.left() + 24, y + fm.ascent() / 2 - 1), names[k]);
      }
    }
  }

  // Labels, placed as on the window, scaled to the size drawn.
  double sx = width() > 0 ? static_cast<double>(size.width()) / width() : 1.0;
  double sy = height() > 0 ? static_cast<double>(size.height()) / height() : 1.0;
  for (int i = 0; i < GetLabelCount(); ++i) {
    const CXGraphLabel* label = GetLabel(i);
    if (!label->IsVisible() || label->GetText().empty()) continue;
    const Rect& r = label->GetRect();
    QRectF area(r.left * sx, r.top * sy, r.Width() * sx, r.Height() * sy);
    if (!(area.width() > 0) || !(area.height() > 0)) continue;
    int flags = 0;
    int a = label->GetAlignment();
    flags |= (a & CXGraphLabel::alignCenter)  ? Qt::AlignHCenter
             : (a & CXGraphLabel::alignRight) ? Qt::AlignRight
                                              : Qt::AlignLeft;
    flags |= (a & CXGraphLabel::alignVCenter)  ? Qt::AlignVCenter
             : (a & CXGraphLabel::alignBottom) ? Qt::AlignBottom
                                               : Qt::AlignTop;
    if (a & CXGraphLabel::alignExpandTabs) flags |= Qt::TextExpandTabs;
    QString text = Text(label->GetText());
    // The text wraps at the rectangle's width, but the box takes the height
    // its lines need in the font drawn: a rectangle sized for a smaller font
    // (the summary box allows 15 px a line) would cut the last line.
    QRectF needed = fm.boundingRect(QRectF(0, 0, area.width() - 8, 1e6), flags | Qt::TextWordWrap, text);
    QSizeF boxSize(std::min(area.width(), needed.width() + 8), needed.height() + 6);
    int b = label->GetBoxAlignment();
    double bx = (b & CXGraphLabel::alignCenter)  ? area.center().x() - boxSize.width() / 2
                : (b & CXGraphLabel::alignRight) ? area.right() - boxSize.width()
                                                 : area.left();
    double by = (b & CXGraphLabel::alignVCenter)  ? area.center().y() - boxSize.height() / 2
                : (b & CXGraphLabel::alignBottom) ? area.bottom() - boxSize.height()
                                                  : area.top();
    QRectF boxRect(QPointF(bx, by), boxSize);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(QColor(0xFF, 0xFF, 0xF0));
    painter.drawRect(boxRect);
    painter.drawText(boxRect.adjusted(4, 3, -4, -3), flags | Qt::TextWordWrap, text);
  }

  if (m_interaction == Interaction::ZoomBand) {
    painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
    painter.setBrush(QColor(0x30, 0x60, 0xC0, 0x30));
    painter.drawRect(QRectF(m_bandStart, m_bandEnd).normalized());
  }
  painter.restore();
}

int CXGraph::MarkerAt(const QPoint& pos) {
  Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
  const CXGraphDataSerie* curve0 = GetCurve(0);
  if (!f.usable || !curve0 || !f.plot.adjusted(-kMarkerTolerance, 0, kMarkerTolerance, 0).contains(pos)) return -1;
  std::vector<double> xs;
  for (int i = 0; i < curve0->XMarkerGetCount(); ++i) xs.push_back(f.xMaps[0].ToPixel(MarkerDisplayX(i)));
  return HitMarker(xs, pos.x(), kMarkerTolerance);
}

bool CXGraph::CheckXMarkerSelection(int select) { return CheckXMarkerSelection(select, mapFromGlobal(QCursor::pos())); }

bool CXGraph::CheckXMarkerSelection(int select, const QPoint& pos) {
  int hit = MarkerAt(pos);
  if (hit < 0) return false;
  if (select) SelectMarker(hit);
  return true;
}

void CXGraph::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  QPoint pos = event->position().toPoint();
  if (int hit = MarkerAt(pos); hit >= 0) {
    Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
    SelectMarker(hit);
    m_interaction = Interaction::MarkerDrag;
    m_dragMarker = hit;
    m_grabOffset = pos.x() - f.xMaps[0].ToPixel(MarkerDisplayX(hit));
    m_dragMoved = false;
    return;
  }
  Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
  if (m_bZoom && f.usable && f.plot.contains(pos)) {
    m_interaction = Interaction::ZoomBand;
    m_bandStart = m_bandEnd = pos;
    update();
  }
}

void CXGraph::mouseMoveEvent(QMouseEvent* event) {
  QPoint pos = event->position().toPoint();
  if (m_interaction == Interaction::MarkerDrag) {
    Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
    if (!f.usable) return;
    double px = DragPixel(pos.x(), m_grabOffset, f.plot.left(), f.plot.right());
    MoveMarkerTo(m_dragMarker, f.xMaps[0].ToValue(px));
    m_dragMoved = true;
  } else if (m_interaction == Interaction::ZoomBand) {
    Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
    m_bandEnd = QPoint(std::clamp(pos.x(), static_cast<int>(f.plot.left()), static_cast<int>(f.plot.right())),
                       std::clamp(pos.y(), static_cast<int>(f.plot.top()), static_cast<int>(f.plot.bottom())));
    update();
  }
}

void CXGraph::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (m_interaction == Interaction::MarkerDrag) {
    bool moved = m_dragMoved;
    FinishInteraction();
    if (moved) emit markersMoved();
  } else if (m_interaction == Interaction::ZoomBand) {
    QRect band = QRect(m_bandStart, m_bandEnd).normalized();
    Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
    FinishInteraction();
    if (f.usable && band.width() >= kMinBand && band.height() >= kMinBand) {
      std::vector<std::pair<CXGraphAxis*, Range>> ranges;
      for (size_t i = 0; i < f.xMaps.size(); ++i) {
        double a = f.xMaps[i].ToValue(band.left()), b = f.xMaps[i].ToValue(band.right());
        ranges.push_back({GetXAxis(static_cast<int>(i)), Range{std::min(a, b), std::max(a, b)}});
      }
      for (size_t i = 0; i < f.yMaps.size(); ++i) {
        double a = f.yMaps[i].ToValue(band.top()), b = f.yMaps[i].ToValue(band.bottom());
        ranges.push_back({GetYAxis(static_cast<int>(i)), Range{std::min(a, b), std::max(a, b)}});
      }
      ZoomTo(ranges);
      emit scalesChanged(1);
    }
  }
}

void CXGraph::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FinishInteraction();
  Frame f = Layout(size(), QFontMetricsF(RenderFont(font())));
  if (f.usable && f.plot.contains(event->position())) {
    RestoreLastZoom();
    emit scalesChanged(0);
  } else {
    emit axisDialogRequested();
  }
}

void CXGraph::FinishInteraction() {
  m_interaction = Interaction::None;
  m_dragMarker = -1;
  m_dragMoved = false;
  update();
}

bool CXGraph::SaveBitmap(const std::string& fileName, const QSize* size) {
  return SavePaintedImage(fileName, size ? *size : this->size(),
                          [this](QPainter& painter, const QSize& target) { Render(painter, target); });
}

bool CXGraph::Print() {
  QPrinter* printer = m_printer;
  std::unique_ptr<QPrinter> own;
  if (!printer) {
    own = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(own.get(), this);
    travo::ScopedMessageBoxCount count;
    if (dialog.exec() != QDialog::Accepted) return false;
    printer = own.get();
  }
  QPainter painter;
  if (!painter.begin(printer)) return false;
  QRect page = painter.viewport();
  QSize logical = size().isEmpty() ? QSize(800, 600) : size();
  double scale = std::min(static_cast<double>(page.width()) / logical.width(),
                          static_cast<double>(page.height()) / logical.height());
  if (!(scale > 0)) scale = 1.0;
  painter.translate(page.left() + (page.width() - logical.width() * scale) / 2, page.top());
  painter.scale(scale, scale);
  Render(painter, logical);
  return painter.end();
}

bool CXGraph::RunCommand(int id) {
  switch (id) {
    case cmdRestoreZoom:
      RestoreLastZoom();
      emit scalesChanged(0);
      return true;
    case cmdFitAll:
      FitAll();
      emit scalesChanged(0);
      return true;
    case cmdAxisProperties:
      emit axisDialogRequested();
      return true;
    case cmdToggleLegend:
      SetShowLegend(!GetShowLegend());
      return true;
    case cmdZoomMode:
      Zoom(!m_bZoom);
      return true;
    case cmdPrint:
      Print();
      return true;
    default:
      return false;
  }
}

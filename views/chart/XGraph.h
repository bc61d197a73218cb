// The chart window: paints a CXGraphModel (curves, axes with unit prefixes,
// markers, labels, legend) and lets the user zoom with a dragged rectangle,
// go back with a double click and drag markers. It tells its view through
// three signals and runs its own commands 40000 to 40011.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "chart/XGraphModel.h"

class QPrinter;

class CXGraph : public QWidget, public CXGraphModel {
  Q_OBJECT

 public:
  // The chart's control id (also its object name, "1001").
  static constexpr int kControlId = 1001;
  // The chart's own commands (RunCommand); 40005, 40006 and 40008 to 40011
  // are reserved.
  enum Command : int {
    cmdRestoreZoom = 40000,     // as a double click: one zoom step back
    cmdFitAll = 40001,          // every axis back to its data, zoom steps dropped
    cmdAxisProperties = 40002,  // asks the view for its axis dialog
    cmdToggleLegend = 40003,
    cmdZoomMode = 40004,  // switches rectangle zoom on and off
    cmdPrint = 40007,     // one page through the print dialog (or the set printer)
  };

  explicit CXGraph(QWidget* parent = nullptr);
  ~CXGraph() override;

  // The view that shows this chart; it connects to the signals below.
  void ConnectToView(QObject* view);

  using CXGraphModel::InsertLabel;
  CXGraphLabel* InsertLabel(const QRect& rect, const std::string& text);

  // With zoom on, dragging a rectangle with the left button zooms into it.
  void Zoom(bool enable = true);
  // True while the user drags a zoom rectangle or a marker.
  bool IsUserInteraction() const { return m_interaction != Interaction::None; }

  // Picks the display marker of curve 0 under the mouse pointer (or under
  // `pos`, in chart coordinates); with select != 0 it becomes the selected
  // marker. True when a marker is there.
  bool CheckXMarkerSelection(int select);
  bool CheckXMarkerSelection(int select, const QPoint& pos);

  // Renders the chart into an image of exactly `size` (the window's when
  // null) and writes it as PNG or JPEG by the file's ending. False when the
  // size is empty or too large, no encoder fits the ending (nothing is
  // written) or the write failed.
  bool SaveBitmap(const std::string& fileName, const QSize* size = nullptr);

  // Printing: one page. Without a printer set here the print dialog asks for
  // one; a set printer (tests print into a PDF file) is used as it is.
  void SetPrinter(QPrinter* printer) { m_printer = printer; }
  bool Print();

  // Paints the chart as it would look at `size` onto `painter`.
  void Render(QPainter& painter, const QSize& size);

  // The plot area of the window as last laid out (chart coordinates).
  QRect GetPlotRect();

 public slots:
  // Runs one of the commands above; false for an id that is not ours.
  bool RunCommand(int id);

 signals:
  // The user changed the scales: 1 by zooming in (the view switches its
  // auto scaling off), 0 by going back or fitting.
  void scalesChanged(int byUser);
  // The user double-clicked beside the plot (on an axis) or ran 40002.
  void axisDialogRequested();
  // A dragged marker was let go; curve 0's display markers hold the move.
  void markersMoved();

 protected:
  void OnModelChanged() override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct Frame;
  Frame Layout(const QSize& size, const QFontMetricsF& metrics);
  int MarkerAt(const QPoint& pos);
  void FinishInteraction();

  enum class Interaction { None, ZoomBand, MarkerDrag };
  QPointer<QObject> m_view;
  QPrinter* m_printer = nullptr;
  bool m_bZoom = false;
  Interaction m_interaction = Interaction::None;
  QPoint m_bandStart, m_bandEnd;
  int m_dragMarker = -1;
  double m_grabOffset = 0.0;
  bool m_dragMoved = false;
};

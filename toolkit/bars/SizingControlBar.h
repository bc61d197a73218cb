// A docking bar that remembers its size docked horizontally, docked
// vertically and floating, shares its dock row with other sizing bars and is
// resized by dragging its inner edges.
//
// It is a QDockWidget; the frame docks it with QMainWindow::addDockWidget
// (or splitDockWidget, restoreState) like any dock widget. The bars of one
// frame cooperate through a small helper installed on the frame: whenever
// the frame is resized or a bar is shown, hidden or docked, the bars of each
// row negotiate their lengths (travo::NegotiateRowLength) and apply them
// with QMainWindow::resizeDocks; a press on the separator along a bar's
// draggable edge starts the bar's own edge drag (travo::ResizeDragLimits,
// travo::ApplyRowDrag) instead of Qt's separator move. See docs/toolkit.md.
#pragma once

#include <QDockWidget>
#include <QPointer>
#include <string>
#include <vector>

#include "bars/SizingBarLogic.h"

class QMainWindow;
class QPainter;

namespace travo {

// The dock bar id of a frame's dock area (kDockBarFloat for none), and the
// dock area of a dock bar id (none for floating or an unknown id).
int DockBarIdForArea(Qt::DockWidgetArea area);
Qt::DockWidgetArea AreaOfDockBar(int dockBarId);

}  // namespace travo

class CSizingControlBar : public QDockWidget {
  Q_OBJECT

 public:
  // Control-bar style bits kept by CreateBar; WS_VISIBLE shows the bar.
  static constexpr unsigned kBarStyleMask = 0x0040FFFF;
  static constexpr unsigned kWsVisible = 0x10000000;

  explicit CSizingControlBar(QWidget* parent = nullptr);
  ~CSizingControlBar() override;

  // Makes the bar a child of `frame` with the window title `name` and the
  // control id `id` (object name "SCBar-<id>", which QMainWindow::saveState
  // uses). The bar stays hidden unless `style` has WS_VISIBLE; the frame
  // docks it with addDockWidget. False without a frame.
  virtual bool CreateBar(const std::string& name, QMainWindow* frame, int id, unsigned style = 0);
  // Sets all three sizes to `size`, then CreateBar.
  virtual bool CreateBarWithSize(const std::string& name, QMainWindow* frame, QSize size, int id, unsigned style = 0);

  // The three sizes in the profile section "<profileName>-SCBar-<id>" of
  // travo::Profile(); stored values below the minima are raised to them.
  // Read them before the bar is docked or the frame's state is restored.
  virtual void ReadSizesFromProfile(const std::string& profileName);
  virtual bool WriteSizesToProfile(const std::string& profileName);

  int GetDlgCtrlID() const { return m_id; }
  QMainWindow* Frame() const;

  // 59419 top, 59420 left, 59421 right, 59422 bottom, 59423 floating (or
  // not docked at all).
  int DockBarId() const;
  bool IsHorzDocked() const { return travo::IsHorzDockBar(DockBarId()); }
  bool IsVertDocked() const { return travo::IsVertDockBar(DockBarId()); }

  // The sizes and minima; setting them lays the frame out again. A derived
  // bar (a bar hosting a dialog) sets its minima from its contents.
  const travo::SizingBarSizes& Sizes() const { return m_sizes; }
  void SetSizes(const travo::SizingBarSizes& sizes);
  void SetMinimumSizes(QSize horz, QSize vert, QSize floating);

  // Bits 0-3: the edges that can be dragged (set by the bar from its place
  // in the row); 0x10 and 0x20 as in travo::kSizingStyle*.
  unsigned GetSizingStyle() const { return m_sizingStyle; }
  void SetSizingStyle(unsigned style);

  // What lies under `globalPos`: an edge (kHitLeft ... kHitBottom) while
  // docked, kHitClient on the bar, else kHitNowhere.
  virtual int HitTest(const QPoint& globalPos) const;

  // The edge drag; the frame's helper drives it from the mouse.
  virtual void BeginResizeDrag(int hit, const QPoint& globalPos);
  virtual void ApplyDragSize(const QPoint& globalPos);
  virtual void EndResizeDrag();

  // Shares this bar's row between its bars; only the row's first sizing bar
  // does the work. Runs by itself when the frame is laid out again.
  void NegotiateRow();
  // Hands the row's lengths and thickness to the frame.
  virtual void AlignRowBars();

  // Draws the decoration of the title strip (gripper, caption); nothing here.
  virtual void PaintNonClientDecor(QPainter& painter, const QRect& strip);
  // What is left of `rect` (the bar's outer rectangle) for its contents at
  // the place `dockBarId` once the decorations took their strip: all of it
  // here. A bar that hosts a dialog adds the difference to the dialog's
  // minimum to get its own minima.
  virtual QRect ReserveNonClientBorders(const QRect& rect, int dockBarId) const;

  // The visible sizing bars docked in the same row as `bar`, in row order.
  static std::vector<CSizingControlBar*> RowOf(const CSizingControlBar* bar);

 signals:
  // The user closed the bar (its close button docked, its frame's close
  // button floating); the bar is hidden by now. A hide by the program or
  // a move between docked and floating is no close.
  void closedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // The docked or floating state changed; the decorations follow it here.
  virtual void OnPlaceChanged();
  // Asks the frame to lay its sizing bars out again (once, when idle).
  void ScheduleFrameLayout();

 private:
  travo::RowBar ToRowBar(bool horizontal) const;
  void FromRowBar(const travo::RowBar& bar, bool horizontal);
  void ApplyMinimumSize();
  void BreakRow(const std::vector<CSizingControlBar*>& row, std::size_t from);
  int FreeExtent(bool horizontal) const;
  static void ApplyRow(QMainWindow* frame, const std::vector<CSizingControlBar*>& row, bool horizontal);

  int m_id = 0;
  unsigned m_barStyle = 0;
  unsigned m_sizingStyle = 0;
  travo::SizingBarSizes m_sizes;
  bool m_keepSize = false;
  bool m_floatSettled = false;

  // Edge drag.
  bool m_tracking = false;
  int m_dragHit = 0;
  int m_dragStart = 0;
  int m_dragLast = 0;
  bool m_dragHorizontal = true;
  int m_dragFree = 0;
  std::size_t m_dragSelf = 0;
  std::vector<travo::RowBar> m_dragRow;
  std::vector<QPointer<CSizingControlBar>> m_dragBars;
};

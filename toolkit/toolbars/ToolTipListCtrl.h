// A report list (rows and columns) that shows a tool tip of its own for
// each cell. Tips are kept per cell under row * 100 + column, so a list
// has fewer than 100 columns. Rows are the top-level items.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <string>

#include "toolbars/ToolbarLogic.h"

class CToolTipListCtrl : public QTreeWidget {
 public:
  // Hit-test flag of a point on a cell's label.
  static constexpr uint16_t kHitOnItemLabel = 4;
  // Longest tip shown, in characters.
  static constexpr int kMaxTipLength = 511;

  explicit CToolTipListCtrl(QWidget* parent = nullptr);

  // Deletes every row, then every tip.
  virtual bool DeleteAllItems();
  // Deletes `row`; its tips go, and those of the rows below move up with
  // their rows. False when there is no such row.
  virtual bool DeleteItem(int row);
  virtual void DeleteAllToolTips();
  // False (nothing kept) for a cell that has no key of its own (negative
  // row, column outside 0..99).
  virtual bool SetItemToolTipText(int row, int column, const std::string& text);
  // The cell's tip, or empty.
  virtual std::string GetItemToolTipText(int row, int column) const;

  // The cell id (row * 100 + column) at `pos` in viewport coordinates when
  // the point lies on a cell's label, else -1.
  int OnToolHitTest(const QPoint& pos) const;

 protected:
  bool viewportEvent(QEvent* event) override;

 private:
  travo::CellTipMap m_tips;
  uint16_t m_hitMask = kHitOnItemLabel;
};

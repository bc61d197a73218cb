#include "toolbars/ToolTipListCtrl.h"

#include <QHelpEvent>
#include <QToolTip>

#include "QtText.h"

CToolTipListCtrl::CToolTipListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
}

bool CToolTipListCtrl::DeleteAllItems() {
  clear();
  DeleteAllToolTips();
  return true;
}

bool CToolTipListCtrl::DeleteItem(int row) {
  if (row < 0 || row >= topLevelItemCount()) return false;
  delete takeTopLevelItem(row);
  m_tips.DeleteRow(row);
  return true;
}

void CToolTipListCtrl::DeleteAllToolTips() { m_tips.Clear(); }

bool CToolTipListCtrl::SetItemToolTipText(int row, int column, const std::string& text) {
  return m_tips.Set(row, column, text);
}

std::string CToolTipListCtrl::GetItemToolTipText(int row, int column) const { return m_tips.Get(row, column); }

int CToolTipListCtrl::OnToolHitTest(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  // Every point on a cell counts as its label.
  const uint16_t flags = index.isValid() ? kHitOnItemLabel : 0;
  if (!(flags & m_hitMask) || index.parent().isValid() || index.column() >= travo::CellTipMap::kMaxColumns) return -1;
  return index.row() * travo::CellTipMap::kMaxColumns + index.column();
}

bool CToolTipListCtrl::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const int id = OnToolHitTest(help->pos());
  QString text;
  if (id >= 0)
    text =
        travo::ToQString(GetItemToolTipText(id / travo::CellTipMap::kMaxColumns, id % travo::CellTipMap::kMaxColumns))
            .left(kMaxTipLength);
  if (text.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
    event->accept();
  }
  return true;
}

// Property lists in list controls: the filling step shared by the property
// pages and the property list control, and CPropertyListCtrl, a two-column
// list ("Name", "Value") of a CPropertyList on the tool-tip list, with each
// element's description as the tip of its row, an icon chosen by the
// element's tag, editing by double-click and removal by the Delete key.
//
// Every row keeps the index of the element it shows (kElementRole), so
// elements left out of the list (hidden, or not basic under the filter)
// never shift a row's tip, icon, edit or delete onto another element.
// Neither owns the property list. GUI thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <cstdint>
#include <vector>

#include "toolbars/ToolTipListCtrl.h"

class CPropertyList;
class CPropertyElement;
class QTreeWidget;

namespace travo {

// The item-data role that holds a row's element index.
inline constexpr int kElementRole = Qt::UserRole;

// Gives `control` the columns "Name" (3/7 of its width) and "Value" (4/7;
// a control not shown yet takes the width it has when it first appears)
// unless it has two columns already, deletes its rows, then adds one row per
// element that is listed (no flag 2) and carries every bit of `mask`: the
// name, the value as FormatValue shows it, the element's index as item
// data.
void FillListCtrl(CPropertyList& list, QTreeWidget& control, uint32_t mask);

// The element a row of such a list shows, or null.
CPropertyElement* ElementOfRow(const CPropertyList* list, const QTreeWidget& control, int row);

}  // namespace travo

class CPropertyListCtrl : public CToolTipListCtrl {
  Q_OBJECT

 public:
  explicit CPropertyListCtrl(QWidget* parent = nullptr);

  // Adds the icon ":/icons/<id>" for elements tagged `id` (before Attach).
  void AddIconTag(uint32_t id);
  // Shows `list` (not owned; null: none).
  void Attach(CPropertyList* list);
  // Fills the rows, their tips and icons again.
  void Refresh();
  // The selected row's element edits its value (not when it is
  // read-only), then the rows are filled again.
  void EditSelected();
  // The selected row's element leaves the list; the row at the same place
  // (or the last one) is selected after.
  void DeleteSelected();
  // The first selected row, or -1 when none is.
  int SelectedRow() const;

  // Only elements with flag 4 (off by default).
  void SetBasicOnly(bool basicOnly) { m_basicOnly = basicOnly; }
  // The Delete key removes the selected element (off by default).
  void SetDeleteAllowed(bool allowed) { m_deleteAllowed = allowed; }
  // A double-click edits the selected element (on by default).
  void SetEditAllowed(bool allowed) { m_editAllowed = allowed; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CPropertyList* m_list = nullptr;
  bool m_basicOnly = false;
  bool m_deleteAllowed = false;
  bool m_editAllowed = true;
  std::vector<uint32_t> m_iconTags;
  QList<QIcon> m_images;
};

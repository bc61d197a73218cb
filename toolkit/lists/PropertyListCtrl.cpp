#include "lists/PropertyListCtrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>

#include "PropertyList.h"
#include "QtText.h"
#include "lists/PropertyListLogic.h"

namespace travo {

namespace {

void SizeColumns(QTreeWidget& control) {
  const auto [name, value] = PropertyColumnWidths(control.viewport()->width());
  control.setColumnWidth(0, name);
  control.setColumnWidth(1, value);
}

// Sizes the columns once the control is first shown. A control that is
// filled before its window appears (a sheet's page is filled before the
// sheet runs) still has the width of a widget never laid out, a fraction of
// the one it gets: its names would be cut to a few letters.
class ColumnsOnShow : public QObject {
 public:
  explicit ColumnsOnShow(QTreeWidget& control) : QObject(&control), m_control(control) {
    control.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_control && event->type() == QEvent::Show) {
      SizeColumns(m_control);
      m_control.removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QTreeWidget& m_control;
};

}  // namespace

void FillListCtrl(CPropertyList& list, QTreeWidget& control, uint32_t mask) {
  if (control.columnCount() != 2) {
    control.setColumnCount(2);
    control.header()->setStretchLastSection(false);
    control.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    SizeColumns(control);
    if (!control.isVisible()) new ColumnsOnShow(control);
  }
  control.clear();
  for (int index : ListedElements(list, mask)) {
    CPropertyElement* element = list.GetElement(index);
    auto* item = new QTreeWidgetItem(&control);
    item->setText(0, ToQString(element->m_Name));
    item->setText(1, ToQString(element->FormatValue()));
    item->setData(0, kElementRole, index);
  }
}

CPropertyElement* ElementOfRow(const CPropertyList* list, const QTreeWidget& control, int row) {
  const QTreeWidgetItem* item = control.topLevelItem(row);
  if (!list || !item) return nullptr;
  return list->GetElement(item->data(0, kElementRole).toInt());
}

}  // namespace travo

CPropertyListCtrl::CPropertyListCtrl(QWidget* parent) : CToolTipListCtrl(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (m_editAllowed) EditSelected();
  });
}

void CPropertyListCtrl::AddIconTag(uint32_t id) { m_iconTags.push_back(id); }

void CPropertyListCtrl::Attach(CPropertyList* list) {
  m_list = list;
  m_images.clear();
  for (uint32_t id : m_iconTags) {
    const QPixmap pixmap(QStringLiteral(":/icons/%1").arg(id));
    m_images.append(pixmap.isNull() ? QIcon()
                                    : QIcon(pixmap.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }
  setIconSize(QSize(16, 16));
  Refresh();
}

void CPropertyListCtrl::Refresh() {
  if (!m_list) return;
  travo::FillListCtrl(*m_list, *this, m_basicOnly ? uint32_t{CPropertyElement::flagBasic} : 0u);
  DeleteAllToolTips();
  for (int row = 0; row < topLevelItemCount(); ++row) {
    CPropertyElement* element = travo::ElementOfRow(m_list, *this, row);
    if (!element) continue;
    const std::string description = m_list->GetDescription(element->m_Name);
    if (!description.empty()) SetItemToolTipText(row, 0, description);
    const int image = travo::IconOfTag(m_iconTags, element->GetTag());
    if (image >= 0 && image < m_images.size()) topLevelItem(row)->setIcon(0, m_images[image]);
  }
}

int CPropertyListCtrl::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

void CPropertyListCtrl::EditSelected() {
  CPropertyElement* element = travo::ElementOfRow(m_list, *this, SelectedRow());
  if (!element || (element->m_Flags & CPropertyElement::flagReadOnly)) return;
  element->EditValue();
  Refresh();
}

void CPropertyListCtrl::DeleteSelected() {
  const int row = SelectedRow();
  const QTreeWidgetItem* item = topLevelItem(row);
  if (!m_list || !item) return;
  m_list->RemoveAt(item->data(0, travo::kElementRole).toInt());
  Refresh();
  const int next = travo::RowAfterDelete(row, topLevelItemCount());
  if (next >= 0) setCurrentItem(topLevelItem(next));
}

void CPropertyListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && m_deleteAllowed) {
    DeleteSelected();
    event->accept();
    return;
  }
  CToolTipListCtrl::keyPressEvent(event);
}

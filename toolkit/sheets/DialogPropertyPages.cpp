#include "sheets/DialogPropertyPages.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "PropertyList.h"
#include "QtText.h"
#include "lists/CheckList.h"
#include "lists/PropertyListCtrl.h"
#include "lists/PropertyListLogic.h"
#include "services/AppEnvironment.h"
#include "sheets/EvaluationCatalogue.h"
#include "toolbars/ToolTipListCtrl.h"

// ---------------------------------------------------------------------------
// CDialogPropertyPage

CDialogPropertyPage::CDialogPropertyPage(QWidget* parent)
    : CPropertyPage(kDialogId, QStringLiteral("Properties"), parent) {
  auto* layout = new QVBoxLayout(this);
  m_listCtrl = new CToolTipListCtrl(this);
  m_listCtrl->setObjectName(QStringLiteral("PropertyList"));
  m_listCtrl->setProperty("controlId", kListId);
  m_listCtrl->setSelectionMode(QAbstractItemView::SingleSelection);
  m_listCtrl->setMinimumSize(280, 200);
  layout->addWidget(m_listCtrl, 1);
  m_filterBox = new QCheckBox(QStringLiteral("Filter GUI Properties"), this);
  m_filterBox->setObjectName(QStringLiteral("FilterGuiProperties"));
  m_filterBox->setProperty("controlId", kFilterId);
  m_filterBox->setChecked(m_filter);
  layout->addWidget(m_filterBox);
  layout->addWidget(new QLabel(QStringLiteral("Tip: Double-click items to edit properties."), this));
  connect(m_listCtrl, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblclk(); });
  connect(m_filterBox, &QCheckBox::clicked, this, [this] { OnFilterClicked(); });
}

void CDialogPropertyPage::SetPropertyList(CPropertyList* list) {
  m_list = list;
  FillList();
}

void CDialogPropertyPage::FillList() {
  if (!m_list) return;
  travo::FillListCtrl(*m_list, *m_listCtrl, m_filter ? uint32_t{CPropertyElement::flagBasic} : 0u);
  m_listCtrl->DeleteAllToolTips();
  for (int row = 0; row < m_listCtrl->topLevelItemCount(); ++row) {
    const CPropertyElement* element = travo::ElementOfRow(m_list, *m_listCtrl, row);
    if (!element) continue;
    const std::string description = m_list->GetDescription(element->m_Name);
    if (!description.empty()) m_listCtrl->SetItemToolTipText(row, 0, description);
  }
}

void CDialogPropertyPage::OnListDblclk() {
  const QList<QTreeWidgetItem*> selected = m_listCtrl->selectedItems();
  if (selected.isEmpty() || !m_list) return;
  CPropertyElement* element =
      travo::ElementOfRow(m_list, *m_listCtrl, m_listCtrl->indexOfTopLevelItem(selected.first()));
  if (!element || (element->m_Flags & CPropertyElement::flagReadOnly)) return;
  element->EditValue();
  FillList();
}

void CDialogPropertyPage::OnFilterClicked() {
  m_filter = m_filterBox->isChecked();
  FillList();
}

bool CDialogPropertyPage::OnHelpInfo() {
  if (m_helpId >= 0) travo::AppEnvironment().ShowContextHelp(m_helpId);
  return true;
}

void CDialogPropertyPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    OnHelpInfo();
    event->accept();
    return;
  }
  CPropertyPage::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// CDialogPropertyCheckBox

CDialogPropertyCheckBox::CDialogPropertyCheckBox(QWidget* parent)
    : CPropertyPage(kDialogId, QStringLiteral("Display Properties"), parent) {
  auto* layout = new QVBoxLayout(this);
  m_checkList = new CCheckList(this);
  m_checkList->Create(QRect(0, 0, 280, 220), this, kCheckListId, CCheckList::kCheckBitmap, CCheckList::kUncheckBitmap,
                      CCheckList::kMiddleBitmap, palette().color(QPalette::Base));
  m_checkList->setMinimumSize(280, 220);
  layout->addWidget(m_checkList, 1);
  // A tick the user changes is what Apply writes.
  if (m_checkList->Control())
    connect(m_checkList->Control(), &CCheckControl::checkToggled, this, [this] { SetModified(true); });
}

void CDialogPropertyCheckBox::SetPropertyList(CPropertyList* list) {
  m_list = list;
  FillList();
}

void CDialogPropertyCheckBox::FillList() {
  if (!m_list) return;
  travo::IEvaluationCatalogue& catalogue = travo::EvaluationCatalogue();
  std::vector<std::string> names;
  m_list->GetNames(names);
  travo::DisplayRows rows =
      travo::BuildDisplayRows(names, catalogue.GetDisplayedNames(), catalogue.GetDefaultEvaluations());
  m_names = std::move(rows.names);
  m_ticked = std::move(rows.ticked);
  m_checkList->DeleteAllItems();
  const QPalette& pal = palette();
  for (const std::string& name : m_names)
    m_checkList->AddItem(name, nullptr, kCheckUnchecked, 0, pal.color(QPalette::ToolTipText),
                         pal.color(QPalette::HighlightedText), pal.color(QPalette::Highlight));
  for (int row : m_ticked) m_checkList->SetCheck(row, kCheckChecked);
}

void CDialogPropertyCheckBox::OnOK() {
  // The summaries show the ticked rows as the page lists them, top to
  // bottom, a record's own properties ("Wavelength", "Samples") as well as
  // the catalogue's results.
  std::vector<std::string> ticked;
  for (int row = 0; row < int(m_names.size()); ++row)
    if (m_checkList->GetCheck(row) == kCheckChecked) ticked.push_back(m_names[static_cast<size_t>(row)]);
  travo::EvaluationCatalogue().SetDisplayedNames(ticked);
  CPropertyPage::OnOK();
}

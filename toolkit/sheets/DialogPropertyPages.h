// Two property pages that sheets insert to edit settings without a dialog
// of their own:
// - CDialogPropertyPage ("Properties") lists the elements of a property list
//   with their values; a double-click lets the element edit its value, and
//   "Filter GUI Properties" keeps only the basic elements (flag 4).
// - CDialogPropertyCheckBox ("Display Properties") ticks which evaluations
//   the measurement views display, editing the application's display list
//   (sheets/EvaluationCatalogue.h) on Apply after a changed tick and when
//   the sheet closes with OK.
// Neither owns the property list it is given. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "sheets/PropertySheet.h"

class CCheckList;
class CPropertyList;
class CToolTipListCtrl;
class QCheckBox;
class QKeyEvent;

class CDialogPropertyPage : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 225;
  static constexpr int kListId = 1199;
  static constexpr int kFilterId = 1145;

  explicit CDialogPropertyPage(QWidget* parent = nullptr);

  // Shows `list` (null: none).
  void SetPropertyList(CPropertyList* list);
  CPropertyList* GetPropertyList() const { return m_list; }
  // The rows again: every listed element (only the basic ones under the
  // filter), each with its description as the tip of its name.
  void FillList();
  // The double-click on a row: its element edits its value unless it is
  // read-only; the rows are filled again.
  void OnListDblclk();
  // The filter box was clicked.
  void OnFilterClicked();
  // The help request (F1): context help for the help id when it is >= 0.
  // True: handled.
  bool OnHelpInfo();

  CToolTipListCtrl* ListCtrl() const { return m_listCtrl; }
  QCheckBox* FilterBox() const { return m_filterBox; }

  // The help topic of the page; owners may set it.
  int m_helpId = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CPropertyList* m_list = nullptr;
  bool m_filter = false;
  CToolTipListCtrl* m_listCtrl = nullptr;
  QCheckBox* m_filterBox = nullptr;
};

class CDialogPropertyCheckBox : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 228;
  static constexpr int kPlaceholderId = 1144;
  static constexpr int kCheckListId = 1064;

  explicit CDialogPropertyCheckBox(QWidget* parent = nullptr);

  // Shows the names of `list` with the catalogue's (null: none).
  void SetPropertyList(CPropertyList* list);
  // The rows again: the property list's names, then the displayed and the
  // default evaluations not among them; the displayed ones ticked.
  void FillList();
  // The display list becomes the catalogue rows of the ticked names, in
  // row order.
  void OnOK() override;

  CCheckList* CheckList() const { return m_checkList; }
  const std::vector<std::string>& ShownNames() const { return m_names; }

 private:
  std::vector<std::string> m_names;
  std::vector<int> m_ticked;
  CCheckList* m_checkList = nullptr;
  CPropertyList* m_list = nullptr;
};

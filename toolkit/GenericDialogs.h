// Small modal dialogs the rest of the program uses instead of its own: an
// input form of up to four fields and two choice boxes, a one-field form, a
// choose-from-list dialog and a text viewer.
//
// Each is built by its caller (usually on the stack), filled through its
// public members, run with exec() and read back afterwards; exec() answers
// 1 (OK) or 2 (Cancel, Escape or the window's close button). The dialog is
// filled from the members each time it is shown. GUI thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <array>
#include <string>
#include <vector>

#include "FormattedEdits.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class CGenericInputDialog : public QDialog {
 public:
  explicit CGenericInputDialog(QWidget* parent = nullptr);

  // 0 hides the Help button.
  int m_helpId = 0;
  // Settings section under which entered values are remembered ("FormInput%02d",
  // "ComboInput%02d"); empty: nothing remembered.
  std::string m_profileSection;
  // An empty label hides its field or combo.
  std::array<std::string, 4> m_fieldLabels;
  std::array<std::string, 2> m_comboLabels;
  // Items of each combo, separated by "|".
  std::array<std::string, 2> m_comboItems;
  std::array<int, 4> m_remember{1, 1, 1, 1};
  // In: the row preset when there is no profile section. Out after OK: the
  // chosen row, -1 when none.
  std::array<int, 2> m_comboSelections{0, 0};
  std::string m_prompt = "Please enter the following values:";

  // The edit of field 0..3: set its format, limits and value before the
  // run, read it after OK.
  CEditFormat& Field(int index) { return *m_edits.at(static_cast<size_t>(index)); }
  QComboBox& Combo(int index) { return *m_combos.at(static_cast<size_t>(index)); }

  void OnHelp();
  void accept() override;
  void reject() override;

  // Fills the dialog from the members when it opens.
  void setVisible(bool visible) override;

 private:
  void InitDialog();

  QLabel* m_promptLabel;
  std::array<QLabel*, 4> m_labels;
  std::array<CEditFormat*, 4> m_edits;
  std::array<QLabel*, 2> m_comboLabelWidgets;
  std::array<QComboBox*, 2> m_combos;
  QPushButton* m_helpButton;
};

// Asks for one text: field 0 labelled `label` + ":" and preset with `value`.
// `value` is emptied first; on OK it gets the entered text and 1 is
// returned, otherwise it stays empty and 2 is returned.
int InputStringBox(const std::string& label, std::string& value, QWidget* parent = nullptr);

class CGenericInputSingle : public QDialog {
 public:
  explicit CGenericInputSingle(QWidget* parent = nullptr);

  std::string m_label;
  // Format "%s": set the value before the run, read it after OK.
  CEditFormat& Edit() { return *m_edit; }

  void accept() override;
  void reject() override;

  // Fills the dialog from the members when it opens.
  void setVisible(bool visible) override;

 private:
  QLabel* m_labelWidget;
  CEditFormat* m_edit;
};

class CGenericListDialog : public QDialog {
  // The front-panel keypad knows this dialog by its class name.
  Q_OBJECT

 public:
  explicit CGenericListDialog(QWidget* parent = nullptr);
  // Gives the keyboard focus back to the widget that had it at the opening.
  ~CGenericListDialog() override;

  // Every selected row at OK, ascending, appended.
  std::vector<int> m_selectedRows;
  bool m_singleSelection = false;

  void SetItems(const std::vector<std::string>& items) { m_items = items; }
  // The window title.
  void SetPrompt(const std::string& prompt) { m_title = prompt; }
  // The row selected at the opening; out of range selects nothing.
  void SetSelection(int index) { m_selection = index; }
  // After OK: the first selected row, -1 when none.
  int GetSelection() const { return m_selection; }
  int GetSelectedCount() const;

  // OK closes only with at least one row selected.
  void accept() override;
  void reject() override;
  void OnListDblclk();

  // Fills the dialog from the members when it opens.
  void setVisible(bool visible) override;

 private:
  void InitDialog();

  std::vector<std::string> m_items;
  std::string m_title = "Choose From List";
  int m_selection = -1;
  int m_selectedCount = 0;
  QTreeWidget* m_list;
  QPointer<QWidget> m_focusBefore;
};

class CGenericTextDialog : public QDialog {
 public:
  explicit CGenericTextDialog(QWidget* parent = nullptr);

  std::string m_title;
  // Shown in a fixed-pitch font, scrolled to its end; after OK the edited
  // text.
  std::string m_text;

  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  static QFont FixedPitchFont();

 private:
  QPlainTextEdit* m_edit;
};

// Edits and a combo box for values shown through a printf display format.
//
// CEditFormat shows a number or text through its format, with optional
// limits and stepping from an up-down control beside it; CFormatCombo lists
// numbers shown through a format, optionally behind display texts;
// CFilenameEdit shows a path shortened to its width, the whole path in its
// tool tip. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <string>
#include <vector>

#include "EditFormatLogic.h"

class CEditFormat : public QLineEdit, private travo::IEditWindow {
 public:
  // Format "%d", stepping by integers of 1.
  explicit CEditFormat(QWidget* parent = nullptr);
  // The given format; no stepping until SetStepInt or SetStepDouble.
  explicit CEditFormat(const std::string& format, QWidget* parent = nullptr);

  const std::string& GetFormat() const { return m_core.GetFormat(); }
  void SetFormat(const std::string& format) { m_core.SetFormat(format); }
  // On by default: while the user types in the focused edit, the setters
  // leave the text alone. Keypads that write into the edit switch it off.
  void SetKeepWhileFocused(bool keep) { m_core.SetKeepWhileFocused(keep); }

  void SetMin(double min) { m_core.SetMin(min); }
  void SetMax(double max) { m_core.SetMax(max); }
  void SetLimits(double min, double max) {
    SetMin(min);
    SetMax(max);
  }
  const travo::ValueLimits& GetLimits() const { return m_core.GetLimits(); }

  // The program shows a value: the edit is no longer edited (IsEdited).
  void SetText(const std::string& text) { m_core.SetText(text); }
  void SetDouble(double value) { m_core.SetDouble(value); }
  void SetFloat(float value) { m_core.SetFloat(value); }
  void SetInt(int value) { m_core.SetInt(value); }
  std::string GetText() { return m_core.GetText(); }
  // Parse the text, clamp it to the limits, show and return the value; a
  // value the user typed stays the user's (IsEdited), reformatted.
  double GetDouble() { return m_core.GetDouble(); }
  float GetFloat() { return m_core.GetFloat(); }
  int GetInt() { return m_core.GetInt(); }
  // The user changed the text since a value was last shown in it (a setter
  // the focus kept from the edit does not count as shown).
  bool IsEdited() { return GetText() != m_core.ShownText(); }
  // The text the program last showed (SetText, SetDouble, SetInt; a read
  // through GetDouble or GetInt of text the program showed shows it anew).
  // What the user types (and Type, which stands for typing) is not shown
  // text.
  const std::string& ShownText() const { return m_core.ShownText(); }
  // Text put in as the user's typing: it stays edited until the program
  // shows a value (tests and scripted input stand for the user through it).
  void Type(const std::string& text);
  // QLineEdit's setText reads like the program's SetText but acts as typing;
  // the two are SetText and Type here so that neither is taken for the other.
  void setText(const QString&) = delete;

  void SetStepInt(int step) { m_core.SetStepInt(step); }
  void SetStepDouble(double step) { m_core.SetStepDouble(step); }
  // The owner forwards each delta of the up-down control beside the edit;
  // Ctrl steps x100 and the left Shift x10, read from the keyboard now.
  void OnSpinDeltaPos(int delta);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool HasKeyboardFocus() const override;
  std::string WindowText() const override;
  void SetWindowText(const std::string& text) override;

  travo::EditFormatCore m_core;
};

class CFormatCombo : public QComboBox {
 public:
  explicit CFormatCombo(QWidget* parent = nullptr);
  explicit CFormatCombo(const std::string& format, QWidget* parent = nullptr);

  const std::string& GetFormat() const { return m_format; }
  void SetFormat(const std::string& format) { m_format = format; }

  // Appends the value shown through the format (an integer format shows it
  // rounded).
  void AddValue(double value);
  // Appends `text`, standing for `value`.
  void AddValueText(double value, const std::string& text);
  void ResetItems();
  // The value of the selected item (of the last selected one when none is
  // selected now); 0 when it is no number.
  double GetValue();
  // The program shows a value: selects the item nearest to `value`, the
  // first of equally near ones. The list is no longer picked (IsPicked).
  void SelectNearest(double value);
  // Makes sure an item shows `value` at the list's format: a value between
  // the list's steps (one a script set) is inserted before the first larger
  // item, so that selecting it shows what is held, not its nearest step.
  // The list holds at most one such value beside its steps: the one kept
  // before goes, unless the user picked it and the pick is not taken yet.
  // Leaves the selection and the user's pick as they are otherwise.
  void KeepValue(double value);
  // The user picked an item (the list's own "activated", or Pick) other
  // than the one the program last showed, and it is still selected. Filling
  // the list or selecting an item by the program is no pick.
  bool IsPicked() const;
  // Selects the item as the user's choice, as Type stands for typing (tests
  // and scripted input stand for the user through it). The list's
  // "activated", which runs a dialog's handler of the choice, is not
  // emitted: a caller standing for the whole user action emits it too.
  void Pick(int index);

 private:
  double ItemValue(int index) const;
  // Keeps the shown and picked indexes on their items when an item is
  // inserted at or removed from `index`.
  void Shift(int index, int by);
  // Whether KeepValue inserted the item (it is no step of the list).
  bool IsHeldItem(int index) const;

  int m_shownIndex = -1;
  int m_pickedIndex = -1;

  std::string m_format;
  std::string m_currentText;
  std::vector<std::string> m_displayTexts;
  std::vector<std::string> m_valueStrings;
};

// A check box tells the user's state from the program's as an edit tells
// typing from the text shown: only the user's click (or TickAsUser, which
// stands for it) marks the state as the user's; setChecked is the
// program's. A dialog that watches the clicks marks them (MarkUserClick)
// and forgets the mark once it shows a state of its own (ForgetUserClick).
namespace travo {
void TickAsUser(QCheckBox* box, bool on);
void MarkUserClick(QCheckBox* box);
void ForgetUserClick(QCheckBox* box);
bool IsUserClicked(const QCheckBox* box);
}  // namespace travo

class CFilenameEdit : public QLineEdit {
 public:
  explicit CFilenameEdit(QWidget* parent = nullptr);

  void SetFilename(const std::string& path);
  const std::string& GetFilename() const { return m_path; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowCompacted();

  std::string m_path;
};

// The on-screen keypads: modal dialogs with large keys for entering a value
// on a touch screen. CDialogNumEdit for numbers, CDialogTextEdit for texts.
//
// The caller sets the display format (SetFormat), presets the value through
// the edit (Edit().SetText), runs exec() (1 OK, 2 Cancel) and reads the
// edit back (Edit().GetText()). Each key posts the character it stands for
// to the edit as a typed character (a queued QKeyEvent), so the edit acts as
// if the user typed on a keyboard. On the number keypad the arrow keys of a
// keyboard move a digit cursor (Left, Right) and step that digit (Up,
// Down). Both give the focus back to the widget that had it when they
// close.
//
// The front-panel keypad knows them by class name. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>
#include <vector>

#include "FormattedEdits.h"

class QLabel;
class QPushButton;

// What both keypads share: the edit, the labels, the key font and keys,
// the keyboard filter and the focus given back.
class CKeypadDialog : public QDialog {
  Q_OBJECT

 public:
  // The edit, the labels and the keys both keypads have.
  enum : unsigned {
    kIdEdit = 1149,
    kIdLabel = 1297,
    kIdCaption = 1298,
    kIdPoint = 1126,
    kIdBackspace = 1128,
    kIdClear = 1129
  };

  CEditFormat& Edit() { return *m_edit; }
  // The key with control id `id`; null when there is none.
  QPushButton* Key(unsigned id) const;

  // Shown beside the edit (control 1297) and above it (1298); set before
  // the run.
  std::string m_strLabel = "Value:";
  std::string m_strCaption;

  void accept() override;
  void reject() override;
  void setVisible(bool visible) override;

 protected:
  explicit CKeypadDialog(QWidget* parent);
  ~CKeypadDialog() override;

  // A key with a caption at grid cell (row, column), spanning `width` cells.
  QPushButton* AddKey(unsigned id, const QString& caption, int row, int column, int width = 1);
  // Posts `character` (8: backspace) to the edit as a typed character.
  void PostCharacter(char character);
  // The digit, ".", "BSPC", "CLR", "Enter" and "Cancel" keys, with the grid
  // cells of the digit block starting at (row, column).
  void AddCommonKeys(int row, int column);
  // Keyboard keys that reach any control of the dialog; true when handled.
  virtual bool OnKeyboardKey(int key, const QString& text);
  // Characters that a keyboard types into the edit from any control.
  virtual bool TypesIntoEdit(char c) const = 0;
  // The typed character goes to the edit, which takes the focus first.
  bool TypeIntoEdit(int key, const QString& text);
  virtual void OnClear();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  class QGridLayout* m_keys = nullptr;

 private:
  CEditFormat* m_edit = nullptr;
  QLabel* m_label = nullptr;
  QLabel* m_caption = nullptr;
  QPointer<QWidget> m_focusBefore;
  bool m_opened = false;
};

class CDialogNumEdit : public CKeypadDialog {
  Q_OBJECT

 public:
  enum : unsigned { kIdSign = 1127 };

  explicit CDialogNumEdit(QWidget* parent = nullptr);

  // The edit's format; the decimals are the number after its first ".".
  void SetFormat(const std::string& format);
  int GetDigitCursor() const { return m_nDigitCursor; }
  void SetDigitCursor(int cursor) { m_nDigitCursor = cursor; }

  // "+" and "-" swap at the front; otherwise a "-" goes in front.
  void ToggleSign();
  // Selects the character of the digit cursor and gives the edit the focus.
  void HighlightDigit();

 protected:
  bool OnKeyboardKey(int key, const QString& text) override;
  bool TypesIntoEdit(char c) const override;

 private:
  void StepDigit(int direction);

  int m_nDecimals = 0;
  int m_nDigitCursor = 0;
};

class CDialogTextEdit : public CKeypadDialog {
  Q_OBJECT

 public:
  enum : unsigned { kIdUnderscore = 1157, kIdStar = 1158, kIdAt = 1159, kIdCaps = 1160 };

  explicit CDialogTextEdit(QWidget* parent = nullptr);

  void SetFormat(const std::string& format) { Edit().SetFormat(format); }
  // The control id of letter n (0 "A" ... 25 "Z"): 1130 to 1148, then 1150
  // to 1156 (1149 is the edit).
  static unsigned LetterId(int n) {
    return n < 19 ? 1130u + static_cast<unsigned>(n) : 1131u + static_cast<unsigned>(n);
  }
  // Caps: swaps the case and relabels the 26 letter keys.
  void ToggleCaps();

 protected:
  bool TypesIntoEdit(char c) const override;
  void OnClear() override;

 private:
  void LabelLetters();

  int m_nShift = 0;
};

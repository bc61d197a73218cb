// Questions a user may answer once and for all.
//
// CMessageBoxNeverAgainYesNo shows a text, up to three buttons and a check
// box "Don't ask me again". The last answer and the check box are kept per
// question under its key in the settings section "DontAskAgain"
// (key + "Key", key + "Flag"); once the box was ticked, DoModal returns the
// kept answer without showing anything. An empty key remembers nothing:
// such a box is always shown, without the check box. ShowMessageBox builds
// the box from a message-box style. CMessageboxDialog asks for OK, Cancel or
// "Yes, All!". GUI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

// 1 when the last CMessageBoxNeverAgainYesNo::DoModal answered from the
// settings without showing the box, 0 when the user answered.
extern std::atomic<int> MessageBoxAnswerRemembered;

class CMessageBoxNeverAgainYesNo : public QDialog {
 public:
  explicit CMessageBoxNeverAgainYesNo(QWidget* parent = nullptr);
  // Keeps the state of the check box (for a box that was run).
  ~CMessageBoxNeverAgainYesNo() override;

  std::string m_caption;
  std::string m_text;
  std::string m_key;
  unsigned m_style = 0;
  // Answer of the left, middle and right button; < 0 hides the button.
  std::array<int, 3> m_buttonIds{-1, -1, -1};
  std::array<std::string, 3> m_buttonTexts;
  int m_defaultButton = 0;  // 0, 1 or 2
  // With a right button of id 9 (Help): the topic, less kHelpIdBase, that the
  // button opens while the box stays open.
  int m_helpId = -1;
  int m_neverAgain = 0;

  // The pressed button's id, or the remembered answer (the default
  // button's id when none was kept). Raises the open message-box count
  // while the box is up.
  int DoModal();

  void OnButton1();
  void OnButton2();
  void OnButton3();
  // Escape and the close button end the box with 2, keeping nothing.
  void reject() override;

  // Fills the dialog from the members when it opens.
  void setVisible(bool visible) override;

 private:
  void InitDialog();
  void OnButton(int index);

  QLabel* m_textLabel;
  QCheckBox* m_check;
  std::array<QPushButton*, 3> m_buttons;
  bool m_ran = false;
};

// A do-not-ask-again box without caption for an MB_* style (see
// travo::NeverAgainButtonsForStyle); a help id >= 0, or the style bit
// MB_HELP, adds Help. The pressed or remembered button's id.
int ShowMessageBox(const std::string& key, const std::string& text, unsigned style, int helpId = -1);

// Forgets every remembered answer: each value of "DontAskAgain" becomes 0.
void ResetDontAskAgainAnswers();

// "Choose Action": OK (1), Cancel (2) or "Yes, All!" (11).
class CMessageboxDialog : public QDialog {
 public:
  explicit CMessageboxDialog(QWidget* parent = nullptr);

  static constexpr int kYesAll = 11;

  std::string m_text;

  void accept() override;
  void reject() override;
  void OnYesAll();

  // Fills the dialog from the members when it opens.
  void setVisible(bool visible) override;

 private:
  QLabel* m_textLabel;
};

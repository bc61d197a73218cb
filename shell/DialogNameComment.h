// "Additional Information": the user's name, e-mail address and a comment
// sent with an uploaded log. The three texts come from the profile section
// "Feedback" (keys "Name", "Email", "Comment") and go back there on OK; OK
// with an empty e-mail address or name keeps the dialog open with its
// message. GUI thread only.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

class CDialogNameComment : public QDialog {
  Q_OBJECT

 public:
  explicit CDialogNameComment(QWidget* parent = nullptr);

  // Valid after OK.
  std::string m_strComment;
  std::string m_strName;
  std::string m_strEmail;

  void accept() override;

 private:
  QLineEdit* m_comment = nullptr;
  QLineEdit* m_name = nullptr;
  QLineEdit* m_email = nullptr;
};

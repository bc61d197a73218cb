// CDialogStepAuto: the modal dialog "Automatic Step Size Determination" that
// chooses the test wavelengths of a stepped measurement's step-size
// prediction. In Auto mode it spreads a number of wavelengths evenly over
// the caller's start-to-stop range; in Manual mode the user types the list.
// Its choices are kept in the user profile (section "CDialogStepAuto":
// "NoWavelengths", "WavelengthAuto", "Wavelengths"); after OK the result is
// one text of numbers each followed by ";" ("1520.000;1540.000;").
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <string>

class CEditFormat;
class QPlainTextEdit;
class QRadioButton;

class CDialogStepAuto : public QDialog {
  Q_OBJECT

 public:
  enum : int {
    kTemplateId = 443,
    kIdCount = 1377,
    kIdAuto = 1378,
    kIdManual = 1379,
    kIdList = 1380,
  };
  static constexpr const char* kSection = "CDialogStepAuto";

  explicit CDialogStepAuto(QWidget* parent = nullptr);
  ~CDialogStepAuto() override;

  // Runs the dialog modally with the open message-box count raised; 1 (OK)
  // or 2 (Cancel).
  int DoModal();
  // OK: the result and the profile values, then the dialog closes with 1.
  void accept() override;

  // Auto (0) or Manual (1) from the radio buttons into m_nMode and back,
  // enabling the count edit in Auto and the list edit in Manual mode.
  void UpdateModeControls();
  // The count edit's text changed: a number above 0 refills the list.
  void OnCountChanged();
  // The list edit's text := `count` wavelengths over the range.
  void FillList(int count);

  const std::string& GetResult() const { return m_strResult; }
  // The list edit's text with "\r\n" line ends.
  std::string GetListText() const;

  CEditFormat* CountEdit() const { return m_editCount; }
  QPlainTextEdit* ListEdit() const { return m_editList; }
  QRadioButton* AutoRadio() const { return m_radioAuto; }
  QRadioButton* ManualRadio() const { return m_radioManual; }

  // Set by the caller before the dialog runs.
  int m_nMode = 0;
  int m_nMaxCount = 10;
  double m_dStartWavelength = 0.0;
  double m_dStopWavelength = 1.0;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void MembersToControls();
  void ControlsToMembers();
  void SetListText(const std::string& text);

  CEditFormat* m_editCount = nullptr;
  QRadioButton* m_radioAuto = nullptr;
  QRadioButton* m_radioManual = nullptr;
  QPlainTextEdit* m_editList = nullptr;
  std::string m_strResult;
  bool m_initialised = false;
};

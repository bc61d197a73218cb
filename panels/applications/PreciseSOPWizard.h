// CAlgorithmPreciseSOPWizard: the referencing wizard of the precision SOP/DOP
// application. One modal run shows one of four pages and ends with the code
// of the button that closed it; the application decides which page comes
// next and what it shows:
//
//   page 0 "Referencing"          what to connect; clear or keep the
//                                 calibration of the other gains
//   page 1 "Power Too Low"        the power seen and the minimum ("%.1f dBm")
//   page 2 "Move Patchcord"       move the patchcord until 4 of the 6 circles
//                                 on the sphere are hit
//   page 3 "Referencing result"   DOP error before and after ("%.2f%%")
//
// End codes: 11 Next (also the Enter key), 4 Previous (pages 1 to 3; on
// page 0 Previous does nothing), 2 Cancel (also Escape and closing the
// window), 1 an OK button (no page has one at present). A page number
// outside 0..3 shows page 0.
//
// The elements carry the names the pages are driven by as object names:
// "ButtonPrevious", "ButtonNext", "ButtonCancel", "RadioGroup" with
// "RadioClear" and "RadioKeep", "CurrentPower", "MinimumPower", "DOPBefore",
// "DOPAfter". GUI thread only.
#pragma once

#include <QDialog>

#include "PreciseSOPWizardHost.h"

class CPropertyList;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;

class CAlgorithmPreciseSOPWizard : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 112;
  static constexpr int kPageCount = 4;

  explicit CAlgorithmPreciseSOPWizard(QWidget* parent = nullptr);
  ~CAlgorithmPreciseSOPWizard() override;

  // Keeps the list (not owned), shows m_nPage and runs the dialog modally
  // with the open message-box count raised. The end code.
  int RunWizard(CPropertyList* properties);

  // Cancel: ends the run with 2.
  void reject() override;

  // The page on show (after RunWizard normalised m_nPage).
  int ShownPage() const;
  QStackedWidget* Pages() const { return m_pages; }

  // Set by the caller before each run.
  CPropertyList* m_pProperties = nullptr;
  int m_nLastPage = 0;
  int m_nPage = 0;
  double m_dCurrentPower = 0.0;  // dBm
  double m_dMinimumPower = 0.0;  // dBm
  double m_dDOPBefore = 0.0;     // per cent
  double m_dDOPAfter = 0.0;      // per cent
  // 0 "Clear all calibration data", 1 "Keep ...", -1 neither ticked.
  int m_nKeepChoice = 1;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Last page = page; an unknown page becomes 0; page 0 takes the keep
  // choice from the list; the page and its values are shown.
  void OnInitDialog();
  // The page's values once it is shown.
  void OnDocumentComplete();
  void OnNext();
  void OnPrevious();
  // Radio buttons from/to m_nKeepChoice.
  void KeepChoiceToControls();
  void ControlsToKeepChoice();

  QStackedWidget* m_pages = nullptr;
  QButtonGroup* m_radioGroup = nullptr;
  QRadioButton* m_radioClear = nullptr;
  QRadioButton* m_radioKeep = nullptr;
  QLabel* m_currentPower = nullptr;
  QLabel* m_minimumPower = nullptr;
  QLabel* m_dopBefore = nullptr;
  QLabel* m_dopAfter = nullptr;
  QPushButton* m_previous = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_cancel = nullptr;
};

namespace travo {
// Installs the wizard above as the application's (SetPreciseSOPWizard); its
// runs open over the bars' main frame.
void InstallPreciseSOPWizard();
}  // namespace travo

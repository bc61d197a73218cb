// "Interface": the first page of a Velk driver's property sheet. It shows
// and edits how the program reaches the instrument (the VISA-style
// descriptor and, for serial links, the baud rate) and can reprogram the GPIB
// address the instrument itself listens on.
//
// The page reads the driver when it is first shown. OK and Apply hand a
// changed descriptor or rate to the driver, closing its link first; without
// a change the link stays as it is. "Change GPIB Address" asks for the new
// address (CGPIBChangeDialog), writes it to the instrument (common variable
// 0.0.0, 32-bit integer) over the open link or a link it opens for the
// purpose, and on success shows the descriptor with the new address; the
// driver gets that descriptor only with OK or Apply. GUI thread only.
#pragma once

#include <QString>
#include <string>

#include "VelkPropertyPage.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class CVelkDriverPropertiesDialogPage1 : public CVelkPropertyPage {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage1)

 public:
  static constexpr int kDialogId = 172;
  static constexpr int kIdDescriptor = 1045;
  static constexpr int kIdBaudRate = 1047;
  static constexpr int kIdChangeGpib = 1057;

  static constexpr const char* kNoAddressMessage =
      "Please enter the VISA descriptor corresponding to your instrument (example: GPIB0::30::INSTR)";
  static constexpr const char* kNoLinkMessage =
      "Could not communicate with instrument. Have you chosen the current GPIB address correctly?";
  static constexpr const char* kSetFailedMessage = "Could not set GPIB address!";
  static constexpr const char* kSetDoneMessage = "GPIB address successfully set. Turn the instrument off and on!";

  explicit CVelkDriverPropertiesDialogPage1(QWidget* parent = nullptr);
  ~CVelkDriverPropertiesDialogPage1() override;

  // The first showing reads the driver (OnInitDialog); then the page is
  // recorded as the sheet's remembered page.
  bool OnSetActive() override;
  // Descriptor and rate from the driver, the baud-rate rule, and the page
  // marked modified so that Apply is enabled.
  virtual void OnInitDialog();
  // Hands a changed descriptor or rate to the driver (closing its link).
  void OnOK() override;

  // The button and the edit's change.
  void OnChangeGpibAddress();
  void OnDescriptorChanged();

  // Controls to members (`save`) or members to controls.
  void UpdateData(bool save);

  // For tests: the controls and members.
  QLineEdit* DescriptorEdit() const { return m_edit; }
  QComboBox* BaudRateCombo() const { return m_combo; }
  QPushButton* ChangeGpibButton() const { return m_button; }
  const std::string& GetDescriptorText() const { return m_strDescriptor; }

 private:
  // The rate of the chosen item; the driver's own rate when no item is
  // chosen (a typed text that no item holds).
  int ChosenRate() const;

  std::string m_strDescriptor;
  int m_nBaudIndex = 0;
  QLineEdit* m_edit = nullptr;
  QComboBox* m_combo = nullptr;
  QPushButton* m_button = nullptr;
  bool m_initialised = false;
};

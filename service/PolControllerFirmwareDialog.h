// CPolControllerFirmwareDialog: "KX-11 Firmware Update", the modal dialog of
// the USB polarization controller that writes an image file into the
// controller's EEPROM and verifies it ("Update!"), compares it with a file
// ("Compare") and copies a range of it into a file ("Download!"). Transfers
// run on the GUI thread in 60-byte chunks with the open message-box count
// raised; between chunks only paint requests are handled, with the wait
// cursor, so the dialog takes no input meanwhile.
#pragma once

#include <QDialog>
#include <memory>

#include "PolControllerFirmwareLogic.h"

class CDriverPolControllerCypress;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CPolControllerFirmwareDialog : public QDialog {
  Q_OBJECT

 public:
  CPolControllerFirmwareDialog(CDriverPolControllerCypress& driver, QWidget* parent = nullptr);
  ~CPolControllerFirmwareDialog() override;

  // Handles the pending paint requests of the thread, and only those, with
  // the wait cursor; shared by the service pages' long USB transfers.
  static void PumpPaintMessages();

  // The buttons' operations (also for tests).
  void OnChooseImage();
  void OnUpdate();
  void OnCompare();
  void OnDownload();

  travo::PolControllerFirmwareLogic& Logic() { return *m_logic; }
  QLineEdit* PathEdit() const { return m_path; }
  QLabel* PercentLabel() const { return m_percent; }
  QLineEdit* StatusEdit() const { return m_status; }

 private:
  void TakeFields();
  void ShowFields();

  travo::CypressEepromBlocks m_blocks;
  std::unique_ptr<travo::PolControllerFirmwareLogic> m_logic;
  QLineEdit* m_path = nullptr;
  QLineEdit* m_destination = nullptr;
  QLineEdit* m_source = nullptr;
  QLineEdit* m_length = nullptr;
  QLineEdit* m_status = nullptr;
  QLabel* m_percent = nullptr;
  QProgressBar* m_progress = nullptr;
};

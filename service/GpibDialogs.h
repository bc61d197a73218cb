// Two small modal dialogs around GPIB instruments.
//
// CGPIBChangeDialog ("Change Device GPIB Address") asks for the address an
// instrument is to listen on from its next start; the caller presets the
// address, runs it and reads the address after OK. OK takes only a whole
// number from 10 to 30; anything else shows the reason and keeps the dialog
// open.
//
// CDialogWaitForRemoteGPIB ("Waiting for Remote GPIB Instrument") is shown by
// the start-up when the GPIB instruments are reached through the GPIB master
// port of a Velk USB instrument that does not answer at once. Once a second
// it moves its bar and tries the shared GPIB master session; it ends with OK
// as soon as the instrument answers, or with Cancel when the user skips the
// wait. There is no time limit. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CGPIBChangeDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 181;
  static constexpr int kIdAddress = 1058;

  explicit CGPIBChangeDialog(QWidget* parent = nullptr);
  ~CGPIBChangeDialog() override;

  // Before the dialog opens: the address shown; after OK: the one entered.
  void SetAddress(int address);
  int GetAddress() const { return m_nAddress; }

  // Modal run: IDOK (1) or IDCANCEL (2).
  int DoModal();

  QLineEdit* AddressEdit() const { return m_edit; }
  QPushButton* OkButton() const { return m_ok; }

 public slots:
  // Takes the address when it is a whole number from 10 to 30; otherwise
  // shows why (a message box) and stays open.
  void accept() override;

 private:
  int m_nAddress = 0;
  QLineEdit* m_edit = nullptr;
  QPushButton* m_ok = nullptr;
};

class CDialogWaitForRemoteGPIB : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 325;
  static constexpr int kIdMessage = 1295;
  static constexpr int kIdProgress = 1296;
  static constexpr int kTickMs = 1000;

  // The shared GPIB master session: open by serial number (0: the instrument
  // answered) and close (with the force flag). By default the program's one
  // link object.
  struct MasterSession {
    std::function<int(const std::string& serial)> open;
    std::function<int(int force)> close;
  };
  static MasterSession ProgramSession();

  explicit CDialogWaitForRemoteGPIB(const std::string& serialNumber, QWidget* parent = nullptr,
                                    MasterSession session = ProgramSession());
  ~CDialogWaitForRemoteGPIB() override;

  // Opens the shared session with the serial number; when that succeeds
  // closes it again at once (without force) and answers true. A failed open
  // closes nothing.
  bool IsInstrumentAvailable();

  // Modal run: IDOK (1) when the instrument answered, IDCANCEL (2) when the
  // user skipped the wait.
  int DoModal();

  // One tick of the 1-second timer: the bar moves on by 10 (90 is followed
  // by 0), then the instrument is tried; an answer ends the dialog with OK.
  void OnTimerTick();

  // For tests.
  const std::string& GetMessage() const { return m_strMessage; }
  int GetPosition() const { return m_nPosition; }
  // The 1-second timer (running from the first showing to the end).
  QTimer* Timer() const { return m_timer; }
  QProgressBar* ProgressBar() const { return m_progress; }
  QLabel* MessageLabel() const { return m_label; }
  QPushButton* CancelButton() const { return m_cancel; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void OnInitDialog();

  std::string m_strMessage;
  QProgressBar* m_progress = nullptr;
  std::string m_strSerialNumber;
  QTimer* m_timer = nullptr;
  int m_nPosition = 0;
  QLabel* m_label = nullptr;
  QPushButton* m_cancel = nullptr;
  MasterSession m_session;
  bool m_initialised = false;
};

namespace travo {

// The start-up's remote-GPIB step: whether the instrument with that serial
// number answers on the GPIB master port now, and the wait dialog shown
// when it does not (over the active window).
bool IsRemoteGpibInstrumentPresent(const std::string& serialNumber);
void WaitForRemoteGpibInstrument(const std::string& serialNumber);

}  // namespace travo

// The FTP transfer window "File Download" / "File Upload": one file to or
// from an FTP server on a worker thread (travo::RunFtpTransfer), with status
// text, progress bar, rate and time left, and a Cancel that aborts the
// transfer.
//
// Fill m_settings, then exec(): Accepted when the whole file was
// moved, Rejected after Cancel, a "no" to a replace question or an error
// (the error was shown). Questions and errors go through the prompt host.
// Closing the window while the transfer runs only asks the worker to stop;
// the window closes when it reports. The worker is joined with a bound on
// the way out. GUI thread only.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>

#include "FtpTransfer.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace travo {
struct FtpTransferJob;
}

class CFTPTransferDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CFTPTransferDlg(QWidget* parent = nullptr);
  ~CFTPTransferDlg() override;

  // The server, the files, the way and the transfer's own bounds.
  travo::FtpTransferSettings m_settings;
  // The bound of the wait for the worker when the window goes away.
  unsigned m_joinTimeoutMs = 5000;

  // Opens the local file, starts the worker and runs the window modally.
  int exec() override;
  // Cancel and closing: while the transfer runs they ask it to stop
  // ("Aborting transfer") and the window stays until the worker reports.
  void reject() override;

  // The error text of the last transfer; empty when none.
  const std::string& GetErrorText() const { return m_errorText; }
  // True once the worker reported.
  bool IsFinished() const { return m_finished; }

 private:
  friend struct travo::FtpTransferJob;
  bool Start();
  void OnFinished(bool ok, bool cancelled, const std::string& error);
  void StopWorker();

  QProgressBar* m_animation = nullptr;
  QLabel* m_status = nullptr;
  QLabel* m_fileText = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_timeLeft = nullptr;
  QLabel* m_rate = nullptr;
  QPushButton* m_cancel = nullptr;

  std::shared_ptr<travo::FtpTransferJob> m_job;
  bool m_cancelPressed = false;
  bool m_finished = false;
  std::string m_errorText;
};

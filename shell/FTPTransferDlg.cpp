#include "FTPTransferDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "Clock.h"
#include "FileUtils.h"
#include "Format.h"
#include "FtpTransfer.h"
#include "PromptHost.h"
#include "QueuedCall.h"
#include "services/AppCounters.h"

namespace travo {

// What the window and its worker share. The worker holds it too, so it
// stays valid for a worker that outlives the window's bounded wait; what
// the worker shows reaches the window only while the window is there.
struct FtpTransferJob : IFtpTransferView, std::enable_shared_from_this<FtpTransferJob> {
  FtpTransferSettings settings;
  FtpLocalFile local;
  std::atomic<bool> cancel{false};

  std::mutex mutex;
  std::condition_variable changed;
  CFTPTransferDlg* window = nullptr;  // null once the window goes
  bool finished = false;
  bool answered = false;
  bool answer = false;
  std::thread thread;

  // Runs `work` on the window's thread while the window exists.
  void Post(std::function<void(CFTPTransferDlg&)> work) {
    std::lock_guard lock(mutex);
    if (!window) return;
    CFTPTransferDlg* target = window;
    // A call queued for a window that is then deleted is dropped with it.
    PostQueued(target, [target, work = std::move(work)] { work(*target); });
  }

  void SetStatus(const std::string& text) override {
    Post([text](CFTPTransferDlg& w) {
      if (!w.m_cancelPressed) w.m_status->setText(QString::fromStdString(text));
    });
  }
  void SetProgressRange(uint32_t kilobytes) override {
    Post([kilobytes](CFTPTransferDlg& w) { w.m_progress->setRange(0, static_cast<int>(kilobytes)); });
  }
  void SetProgress(uint32_t kilobytes, const std::string& title) override {
    Post([kilobytes, title](CFTPTransferDlg& w) {
      w.m_progress->setValue(std::min(static_cast<int>(kilobytes), w.m_progress->maximum()));
      w.setWindowTitle(QString::fromStdString(title));
    });
  }
  void SetRate(const std::string& text) override {
    Post([text](CFTPTransferDlg& w) { w.m_rate->setText(QString::fromStdString(text)); });
  }
  void SetTimeLeft(const std::string& text) override {
    Post([text](CFTPTransferDlg& w) { w.m_timeLeft->setText(QString::fromStdString(text)); });
  }
  // Asked on the window's thread; the worker waits for the answer, for
  // Cancel or for the window to go.
  bool AskReplaceRemote(const std::string& remoteFile) override {
    {
      std::lock_guard lock(mutex);
      answered = false;
    }
    auto self = shared_from_this();
    Post([self, remoteFile](CFTPTransferDlg&) {
      const int pressed = AppCounters().AppMessageBox(
          StrFormat("The file '%s' already exists on the server.\nDo you want to replace it?", remoteFile.c_str()),
          MB_YESNO | MB_ICONQUESTION);
      std::lock_guard lock(self->mutex);
      self->answered = true;
      self->answer = pressed == IDYES;
      self->changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return answered || cancel.load() || !window; });
    return answered && answer && !cancel.load();
  }

  void Start() {
    thread = std::thread([self = shared_from_this()] {
      const FtpTransferResult result = RunFtpTransfer(self->settings, self->local, *self, self->cancel);
      self->Post([result](CFTPTransferDlg& w) { w.OnFinished(result.ok, result.cancelled, result.error); });
      std::lock_guard lock(self->mutex);
      self->finished = true;
      self->changed.notify_all();
    });
  }

  void Cancel() {
    std::lock_guard lock(mutex);
    cancel = true;
    changed.notify_all();
  }
};

}  // namespace travo

using travo::AppCounters;
using travo::StrFormat;

CFTPTransferDlg::CFTPTransferDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FTPTransferDlg"));
  setWindowTitle(QStringLiteral("File Download"));
  auto* layout = new QVBoxLayout(this);
  m_animation = new QProgressBar(this);
  m_animation->setObjectName(QStringLiteral("Animation"));
  m_animation->setTextVisible(false);
  m_animation->setRange(0, 1);
  m_animation->setMaximumHeight(8);
  layout->addWidget(m_animation);
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("Status"));
  layout->addWidget(m_status);
  m_fileText = new QLabel(this);
  m_fileText->setObjectName(QStringLiteral("FileText"));
  layout->addWidget(m_fileText);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("Progress"));
  m_progress->setRange(0, 0);
  m_progress->setValue(0);
  layout->addWidget(m_progress);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Estimated time left:"), this), 0, 0);
  m_timeLeft = new QLabel(this);
  m_timeLeft->setObjectName(QStringLiteral("TimeLeft"));
  grid->addWidget(m_timeLeft, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Transfer rate:"), this), 1, 0);
  m_rate = new QLabel(this);
  m_rate->setObjectName(QStringLiteral("Rate"));
  grid->addWidget(m_rate, 1, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancel->setObjectName(QStringLiteral("Cancel"));
  connect(m_cancel, &QPushButton::clicked, this, &CFTPTransferDlg::reject);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  setMinimumWidth(380);
}

CFTPTransferDlg::~CFTPTransferDlg() { StopWorker(); }

bool CFTPTransferDlg::Start() {
  const travo::FtpTransferSettings& s = m_settings;
  if (!s.download) setWindowTitle(QStringLiteral("File Upload"));
  m_animation->setRange(0, 0);  // running

  if (s.download && FileExists(s.localFile)) {
    const int answer = AppCounters().AppMessageBox(
        StrFormat("The file '%s' already exists.\nDo you want to replace it?", s.localFile.c_str()),
        travo::MB_YESNO | travo::MB_ICONQUESTION);
    if (answer != travo::IDYES) return false;
  }

  auto job = std::make_shared<travo::FtpTransferJob>();
  job->local.file = std::fopen(s.localFile.c_str(), s.download ? "wb" : "rb");
  if (!job->local.file) {
    const int error = errno;
    AppCounters().AppMessageBox(
        StrFormat(s.download ? "An error occured while opening the file to be downloaded, Error:%d"
                             : "An error occured while opening the file to be uploaded, Error:%d",
                  error),
        travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return false;
  }
  m_fileText->setText(
      QString::fromStdString(StrFormat(s.download ? "%s from %s" : "%s to %s", s.remoteFile.c_str(), s.host.c_str())));

  job->settings = s;
  job->window = this;
  try {
    job->Start();
  } catch (const std::system_error&) {
    std::fclose(job->local.file);
    job->local.file = nullptr;
    if (s.download) std::remove(s.localFile.c_str());
    return false;
  }
  m_job = std::move(job);
  return true;
}

int CFTPTransferDlg::exec() {
  m_cancelPressed = false;
  m_finished = false;
  m_errorText.clear();
  if (!Start()) return QDialog::Rejected;
  travo::ScopedMessageBoxCount modal;
  return QDialog::exec();
}

void CFTPTransferDlg::reject() {
  if (m_job && !m_finished) {
    if (!m_cancelPressed) {
      m_cancelPressed = true;
      m_job->Cancel();
      m_cancel->setEnabled(false);
      m_status->setText(QStringLiteral("Aborting transfer"));
    }
    return;  // the window closes when the worker reports
  }
  QDialog::reject();
}

void CFTPTransferDlg::OnFinished(bool ok, bool cancelled, const std::string& error) {
  m_finished = true;
  m_animation->setRange(0, 1);  // stopped
  StopWorker();
  if (m_cancelPressed || cancelled) {
    done(QDialog::Rejected);
  } else if (ok) {
    done(QDialog::Accepted);
  } else {
    m_errorText = error;
    if (!error.empty()) AppCounters().AppMessageBox(error, travo::MB_OK | travo::MB_ICONEXCLAMATION);
    done(QDialog::Rejected);
  }
}

void CFTPTransferDlg::StopWorker() {
  if (!m_job) return;
  std::shared_ptr<travo::FtpTransferJob> job = std::move(m_job);
  std::unique_lock lock(job->mutex);
  job->window = nullptr;
  job->cancel = true;
  job->changed.notify_all();
  const bool ended = travo::Clock().WaitFor(lock, job->changed, m_joinTimeoutMs, [&job] { return job->finished; });
  lock.unlock();
  if (!job->thread.joinable()) return;
  if (ended) {
    job->thread.join();
  } else {
    // Stuck in a call that its time-outs will end: it keeps the shared
    // state alive and reaches no window.
    job->thread.detach();
  }
}

// The log's windows offscreen: the name/comment dialog against the profile,
// the FTP transfer window against a pyftpdlib server on loopback (questions
// answered by a scripted prompt host), and the two command rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "CommandTable.h"
#include "DialogNameComment.h"
#include "FTPTransferDlg.h"
#include "GlobalProtocol.h"
#include "LogFtpPeer.h"
#include "LogSendCommands.h"
#include "PromptHost.h"
#include "QtTestApplication.h"
#include "ShellApp.h"
#include "TestSupport.h"
#include "TrevanorApp.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"

TRAVO_QT_TEST_APPLICATION("shell_logsend_widget_tests", false);

namespace {

namespace fs = std::filesystem;
using travo::test::ReadText;
using travo::test::WriteText;

class LogWindowsTest : public ::testing::Test {
 protected:
  LogWindowsTest() { fs::create_directories(Served()); }
  std::string Served() const { return m_dir.File("served"); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& record : m_host.Requests())
      if (record.kind == travo::PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }
  void Fill(CFTPTransferDlg& dialog, const std::string& local, const std::string& remote, bool download, int port) {
    travo::FtpTransferSettings& s = dialog.m_settings;
    s.host = "127.0.0.1";
    s.port = port;
    s.user = logtest::kUser;
    s.password = logtest::kPassword;
    s.localFile = local;
    s.remoteFile = remote;
    s.download = download;
  }
  template <class T>
  static T* Child(QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
  }

  travo::test::TempDir m_dir;
  travo::ScriptedPromptHost m_host;
  travo::ScopedPromptHost m_hostScope{m_host};
};

TEST_F(LogWindowsTest, NameCommentDialogNeedsEmailAndNameAndKeepsThemInTheProfile) {
  travo::RecordingAppProfile profile;
  travo::ScopedAppProfile profileScope(profile);
  profile.WriteProfileString("Feedback", "Name", "Ann");
  profile.WriteProfileString("Feedback", "Comment", "old comment");

  CDialogNameComment dialog;
  dialog.show();
  auto* name = Child<QLineEdit>(dialog, "Name");
  auto* email = Child<QLineEdit>(dialog, "Email");
  auto* comment = Child<QLineEdit>(dialog, "Comment");
  ASSERT_TRUE(name && email && comment);
  EXPECT_EQ(name->text(), "Ann");
  EXPECT_EQ(email->text(), "");
  EXPECT_EQ(comment->text(), "old comment");

  const struct {
    const char* name;
    const char* email;
    const char* message;
  } refused[] = {{"Ann", "", "Please enter an e-mail address."},
                 {"", "", "Please enter an e-mail address."},
                 {"", "ann@example.com", "Please enter your name."}};
  for (const auto& row : refused) {
    name->setText(QString::fromLatin1(row.name));
    email->setText(QString::fromLatin1(row.email));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible()) << row.message;
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), row.message);
  }
  EXPECT_EQ(profile.GetProfileString("Feedback", "Email", "unset"), "unset") << "nothing saved before OK";

  name->setText(QStringLiteral("Ann Example"));
  email->setText(QStringLiteral("ann@example.com"));
  comment->setText(QStringLiteral("new comment"));
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_strName, "Ann Example");
  EXPECT_EQ(dialog.m_strEmail, "ann@example.com");
  EXPECT_EQ(dialog.m_strComment, "new comment");
  EXPECT_EQ(profile.GetProfileString("Feedback", "Name", ""), "Ann Example");
  EXPECT_EQ(profile.GetProfileString("Feedback", "Email", ""), "ann@example.com");
  EXPECT_EQ(profile.GetProfileString("Feedback", "Comment", ""), "new comment");
}

TEST_F(LogWindowsTest, TransferWindowUploadsAndDownloads) {
  logtest::FtpPeer peer(Served());
  ASSERT_TRUE(peer.Running());
  const std::string data(3000, 'x');
  WriteText(m_dir.File("up.zip"), data);
  {
    CFTPTransferDlg dialog;
    Fill(dialog, m_dir.File("up.zip"), "up.zip", false, peer.Port());
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(Child<QLabel>(dialog, "FileText")->text(), "up.zip to 127.0.0.1");
    EXPECT_EQ(dialog.windowTitle(), "100% of up.zip Completed");
    EXPECT_EQ(Child<QProgressBar>(dialog, "Progress")->maximum(), 3);
    EXPECT_EQ(ReadText(Served() + "/up.zip"), data);
  }
  {
    CFTPTransferDlg dialog;
    Fill(dialog, m_dir.File("down.zip"), "up.zip", true, peer.Port());
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(Child<QLabel>(dialog, "FileText")->text(), "up.zip from 127.0.0.1");
    EXPECT_EQ(ReadText(m_dir.File("down.zip")), data);
  }
  {
    // Placeholder-like text in the remote name stays the name's own.
    CFTPTransferDlg dialog;
    Fill(dialog, m_dir.File("up.zip"), "50%2 %1.zip", false, peer.Port());
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(Child<QLabel>(dialog, "FileText")->text(), "50%2 %1.zip to 127.0.0.1");
    EXPECT_EQ(ReadText(Served() + "/50%2 %1.zip"), data);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(LogWindowsTest, TransferWindowAsksBeforeReplacingEitherSide) {
  logtest::FtpPeer peer(Served());
  ASSERT_TRUE(peer.Running());
  WriteText(Served() + "/log.zip", "remote");
  WriteText(m_dir.File("log.zip"), "local");

  // Download over an existing local file: "no" ends it before any traffic.
  m_host.PushMessageBoxResult(travo::IDNO);
  {
    CFTPTransferDlg dialog;
    Fill(dialog, m_dir.File("log.zip"), "log.zip", true, peer.Port());
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  }
  EXPECT_EQ(ReadText(m_dir.File("log.zip")), "local");

  // Upload over an existing remote file: "no" ends it, nothing replaced.
  m_host.PushMessageBoxResult(travo::IDNO);
  {
    CFTPTransferDlg dialog;
    Fill(dialog, m_dir.File("log.zip"), "log.zip", false, peer.Port());
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.GetErrorText().empty());
  }
  EXPECT_EQ(ReadText(Served() + "/log.zip"), "remote");
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "The file '" + m_dir.File("log.zip") + "' already exists.\nDo you want to replace it?",
                            "The file 'log.zip' already exists on the server.\nDo you want "
                            "to replace it?"}));

  // "Yes" replaces it.
  m_host.PushMessageBoxResult(travo::IDYES);
  CFTPTransferDlg dialog;
  Fill(dialog, m_dir.File("log.zip"), "log.zip", false, peer.Port());
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(ReadText(Served() + "/log.zip"), "local");
}

TEST_F(LogWindowsTest, CancelAbortsTheTransferAndRemovesAPartialDownload) {
  WriteText(Served() + "/big.bin", std::string(400'000, 'b'));
  logtest::FtpPeer peer(Served(), 20'000);  // 20 s for the whole file
  ASSERT_TRUE(peer.Running());
  CFTPTransferDlg dialog;
  Fill(dialog, m_dir.File("big.bin"), "big.bin", true, peer.Port());
  QString statusAfterCancel;
  bool cancelEnabledAfter = true;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* progress = Child<QProgressBar>(dialog, "Progress");
    if (progress->value() <= 0 || !statusAfterCancel.isEmpty()) return;
    Child<QPushButton>(dialog, "Cancel")->click();
    statusAfterCancel = Child<QLabel>(dialog, "Status")->text();
    cancelEnabledAfter = Child<QPushButton>(dialog, "Cancel")->isEnabled();
    // A second close while aborting changes nothing.
    dialog.reject();
  });
  poll.start(5);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(statusAfterCancel, "Aborting transfer");
  EXPECT_FALSE(cancelEnabledAfter);
  EXPECT_TRUE(dialog.IsFinished());
  EXPECT_FALSE(fs::exists(m_dir.File("big.bin")));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(LogWindowsTest, ErrorsAreShownAndEndTheWindowWithCancel) {
  // No local file to upload: the window title says which way, and the
  // system's error number is shown.
  {
    CFTPTransferDlg dialog;
    Fill(dialog, m_dir.File("missing.zip"), "x.zip", false, 1);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(dialog.windowTitle(), "File Upload");
  }
  // Nobody listening: the connection error, with the window's result.
  {
    CFTPTransferDlg dialog;
    Fill(dialog, m_dir.File("down.zip"), "x.zip", true, 1);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetErrorText().rfind("An error occurred connecting to the server, Error:", 0), 0u);
    EXPECT_FALSE(fs::exists(m_dir.File("down.zip")));
  }
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "An error occured while opening the file to be uploaded, Error:2");
  EXPECT_EQ(messages[1].rfind("An error occurred connecting to the server, Error:", 0), 0u);
}

TEST_F(LogWindowsTest, TheCommandsMailAndUploadTheProgramsLog) {
  auto app = std::make_unique<CTrevanorApp>();
  app->InstallServices();
  auto shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
  {
    travo::LogSendCommands commands(*shell);
    EXPECT_NE(dynamic_cast<travo::QtLogSendWindows*>(&travo::LogSendWindows()), nullptr);
    EXPECT_EQ(shell->Commands().GetText(travo::cmd::kSendLogFile), "Send Log File to Kestrelon");
    ASSERT_TRUE(shell->Commands().Has(travo::cmd::kMailLogFile));
    // No upload host set: refused at once, no dialog.
    EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kSendLogFile));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to upload file"});
  }
  // Gone with the object: the dialogs answer as cancelled again.
  travo::LogFeedback feedback;
  EXPECT_FALSE(travo::LogSendWindows().AskNameComment(feedback));
  shell.reset();
  app.reset();
  g_GlobalProtocol.Close();
}

}  // namespace

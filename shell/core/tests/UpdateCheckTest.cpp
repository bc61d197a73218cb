// The update check with a scripted download, scripted boxes and settings in
// memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PromptHost.h"
#include "TestSupport.h"
#include "UpdateCheck.h"
#include "services/AppSettings.h"

namespace {

using travo::UpdateInfo;

constexpr const char* kHost = "updates.example.org";

UpdateInfo Read(const std::string& text, bool automatic, bool ctrl = false, const std::string& installed = "3.9 (7)") {
  UpdateInfo info;
  travo::ReadVersionFile(text, automatic, ctrl, installed, kHost, info);
  return info;
}

TEST(VersionFile, RulesOfferOnlyToTheirOwnKindOfCheck) {
  const std::string host = std::string(kHost) + "/Download/Setup.sh";
  struct Case {
    std::string line;
    bool automatic;
    bool ctrl;
    bool offered;
  };
  const Case cases[] = {
      {"<;4.0;" + host, true, false, true},
      {"<;4.0;" + host, false, false, false},
      {"==;3.9;" + host, true, false, true},
      {"==;3.9;" + host, false, true, false},  // Ctrl never touches "<" and "=="
      {"R<;4.0;" + host, false, false, true},
      {"R<;4.0;" + host, true, false, false},
      {"R==;3.9;" + host, false, false, true},
      {"R==;3.9;" + host, true, true, false},
      // Decimal numbers: 3.10 is below 3.9.
      {"R<;3.10;" + host, false, false, false},
      {"<;3.10;" + host, true, false, false},
      // Ctrl on a manual check offers a lower version.
      {"R==;3.1;" + host, false, true, true},
      {"R<;2.0;" + host, false, true, true},
      {"R<;2.0;" + host, false, false, false},
      // Rules are compared exactly.
      {"r<;4.0;" + host, false, false, false},
  };
  for (const Case& c : cases) {
    const UpdateInfo info = Read(c.line + "\r\n", c.automatic, c.ctrl);
    EXPECT_EQ(info.offered, c.offered) << c.line << (c.automatic ? " automatic" : " manual") << (c.ctrl ? " ctrl" : "");
    EXPECT_EQ(info.status, "YES");
  }
}

TEST(VersionFile, OfferAndUpToDateTexts) {
  const std::string host = std::string(kHost) + "/Download/";
  UpdateInfo info = Read("R<;4.1;" + host + "TravoSetup-4.1.sh;AB12\r\n", false);
  ASSERT_TRUE(info.offered);
  EXPECT_EQ(info.message,
            "A newer software is available.\n\nInstalled version: 3.9 (7)\nNew version:4.1\n\nDownload now ?");
  EXPECT_EQ(info.address, host + "TravoSetup-4.1.sh");
  EXPECT_EQ(info.fileName, "TravoSetup-4.1.sh");
  EXPECT_EQ(info.sha256, "AB12");

  info = Read("R<;3.0;" + host + "a.sh\r\nR<;3.5;" + host + "b.sh\r\n", false);
  EXPECT_FALSE(info.offered);
  EXPECT_EQ(info.message, "The Trevanor is up to date.\n\nInstalled version: 3.9 (7)\nWeb version:3.5");
}

TEST(VersionFile, ALaterOfferingLineWins) {
  const std::string host = std::string(kHost) + "/";
  const UpdateInfo info =
      Read("R<;4.0;" + host + "first.sh\r\nR<;3.0;" + host + "low.sh\r\nR<;4.2;" + host + "second.sh\r\n\r\n", false);
  ASSERT_TRUE(info.offered);
  EXPECT_EQ(info.fileName, "second.sh");
  EXPECT_NE(info.message.find("New version:4.2"), std::string::npos);
}

TEST(VersionFile, ShortLinesMissingHostAndUnsafeNames) {
  // A line of two fields says so; the other lines still count.
  UpdateInfo info = Read(std::string("R<;4.0\r\nR<;4.0;") + kHost + "/s.sh\r\n", false);
  EXPECT_EQ(info.status, "No update information found");
  EXPECT_TRUE(info.offered);

  // A text without the host name (a login page) is no version file.
  info = Read("R<;9.0;proxy.local/login.sh\r\n", false);
  EXPECT_FALSE(info.offered);
  EXPECT_TRUE(info.message.empty());
  EXPECT_EQ(info.status, "YES");

  // The desktop name must be a plain name.
  for (const std::string& address : {std::string(kHost) + "/", std::string(kHost) + "/..", std::string(kHost) + "/x/.",
                                     std::string(kHost) + "\\..\\"}) {
    info = Read("R<;9.0;" + address + "\r\n", false);
    EXPECT_FALSE(info.offered) << address;
  }
  EXPECT_TRUE(travo::IsPlainFileName("Setup 4.1.sh"));
  EXPECT_FALSE(travo::IsPlainFileName(std::string("a\nb")));
}

// ---- The check with its boxes and downloads.

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.WriteSettingString("Options", "UpdateServer", kHost);
    travo::UpdateCheck::Host host;
    host.download = [this](const std::string& address, std::string& data, int, int) {
      requested.push_back(address);
      auto it = answers.find(address);
      if (it == answers.end()) return std::string("Couldn't connect to server");
      data += it->second;
      return std::string("YES");
    };
    host.isCtrlDown = [this] { return ctrl; };
    host.installedVersion = [] { return std::string("3.9 (7)"); };
    host.desktopFolder = [this] { return desktop.Path().string() + "/Desktop/"; };
    host.hasMainWindow = [] { return true; };
    host.closeMainWindow = [this] { ++closes; };
    host.setInstallOnExit = [this](const std::string& folder, const std::string& file) {
      installFolder = folder;
      installFile = file;
    };
    check = std::make_unique<travo::UpdateCheck>(host);
  }
  void ServeVersionFile(const std::string& text) {
    answers[std::string("http://") + kHost + "/Download/TravoVersion.txt"] = text;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : prompts.Requests()) texts.push_back(r.text);
    return texts;
  }

  travo::RecordingAppSettings settings;
  travo::ScopedAppSettings scopedSettings{settings};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  travo::test::TempDir desktop;
  std::map<std::string, std::string> answers;
  std::vector<std::string> requested;
  bool ctrl = false;
  int closes = 0;
  std::string installFolder, installFile;
  std::unique_ptr<travo::UpdateCheck> check;
};

TEST_F(UpdateCheckTest, DownloadStoresTheInstallerAndInstallOnExitClosesTheFrame) {
  const std::string installer = "#!/bin/sh\necho new\n";
  ServeVersionFile(std::string("R<;4.0;") + kHost + "/Download/TravoSetup.sh;" + travo::Sha256Hex(installer) + "\r\n");
  answers[std::string("http://customer:quartz271@") + kHost + "/Download/TravoSetup.sh"] = installer;
  prompts.PushMessageBoxResult(travo::IDOK);   // connect
  prompts.PushMessageBoxResult(travo::IDYES);  // download
  prompts.PushMessageBoxResult(travo::IDYES);  // install
  EXPECT_EQ(check->CheckForUpdates(false), 1);
  const std::string folder = desktop.Path().string() + "/Desktop/";
  EXPECT_EQ(travo::test::ReadText(folder + "TravoSetup.sh"), installer);
  EXPECT_EQ(installFolder, folder);
  EXPECT_EQ(installFile, "TravoSetup.sh");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(prompts.Requests().size(), 3u);
}

TEST_F(UpdateCheckTest, AWrongChecksumIsRefusedAndNothingIsStored) {
  ServeVersionFile(std::string("R<;4.0;") + kHost + "/Download/TravoSetup.sh;" + travo::Sha256Hex("other") + "\r\n");
  answers[std::string("http://customer:quartz271@") + kHost + "/Download/TravoSetup.sh"] = "tampered";
  prompts.PushMessageBoxResult(travo::IDOK);
  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(check->CheckForUpdates(false), 1);
  EXPECT_FALSE(std::filesystem::exists(desktop.Path() / "Desktop" / "TravoSetup.sh"));
  EXPECT_EQ(closes, 0);
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2],
            std::string("An error occurred while connecting to ") + kHost + ":\n\n" + travo::kChecksumMismatch);
}

TEST_F(UpdateCheckTest, ManualChecksShowTheirOutcomeAutomaticOnesStaySilent) {
  ServeVersionFile(std::string("R<;3.0;") + kHost + "/a.sh\r\n");
  prompts.PushMessageBoxResult(travo::IDOK);
  EXPECT_EQ(check->CheckForUpdates(false), 0);
  auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "The Trevanor is up to date.\n\nInstalled version: 3.9 (7)\nWeb version:3.0");

  EXPECT_EQ(check->CheckForUpdates(true), 0);
  EXPECT_EQ(prompts.Requests().size(), 2u);  // nothing more
  // Cancel on the connection question fetches nothing.
  requested.clear();
  prompts.PushMessageBoxResult(travo::IDCANCEL);
  EXPECT_EQ(check->CheckForUpdates(false), 0);
  EXPECT_TRUE(requested.empty());
}

TEST_F(UpdateCheckTest, ConnectionErrorsAndAMissingServer) {
  // The server does not answer: the manual check shows the error box.
  prompts.PushMessageBoxResult(travo::IDOK);
  EXPECT_EQ(check->CheckForUpdates(false), 0);
  auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1],
            std::string("An error occurred while connecting to ") + kHost + ":\n\nCouldn't connect to server");
  // Without a server nothing is fetched; only the manual check says so.
  settings.WriteSettingString("Options", "UpdateServer", "");
  requested.clear();
  EXPECT_EQ(check->CheckForUpdates(true), 0);
  EXPECT_EQ(prompts.Requests().size(), 2u);
  EXPECT_EQ(check->CheckForUpdates(false), 0);
  EXPECT_TRUE(requested.empty());
  texts = BoxTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2], travo::kNoUpdateServerMessage);
}

TEST_F(UpdateCheckTest, CredentialsComeFromTheSettingsAndAreEncoded) {
  settings.WriteSettingString("Options", "UpdateServer", std::string("https://") + kHost + "/");
  settings.WriteSettingString("Options", "UpdateUser", "ann");
  settings.WriteSettingString("Options", "UpdatePassword", "p@ss:w");
  std::string status;
  EXPECT_EQ(check->DownloadUpdate(std::string(kHost) + "/x.sh", "x.sh", status), 0);
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0], std::string("https://ann:p%40ss%3Aw@") + kHost + "/x.sh");
  EXPECT_EQ(status, "Couldn't connect to server");
}

TEST_F(UpdateCheckTest, CtrlOffersALowerVersionToTheManualCheck) {
  ServeVersionFile(std::string("R==;2.0;") + kHost + "/old.sh\r\n");
  UpdateInfo info;
  EXPECT_EQ(check->ReadUpdateInfo(false, info), 0);
  ctrl = true;
  EXPECT_EQ(check->ReadUpdateInfo(false, info), 1);
  EXPECT_EQ(info.fileName, "old.sh");
  EXPECT_EQ(check->ReadUpdateInfo(true, info), 0);
}

TEST(UpdateCheckInstall, NothingHappensWithoutAMainWindow) {
  int closes = 0;
  travo::UpdateCheck::Host host;
  host.hasMainWindow = [] { return false; };
  host.closeMainWindow = [&] { ++closes; };
  host.setInstallOnExit = [&](const std::string&, const std::string&) { ++closes; };
  travo::UpdateCheck check(host);
  check.ScheduleInstallOnExit("/d/", "x.sh");
  EXPECT_EQ(closes, 0);
}

TEST(UpdateCheckDigest, KnownVector) {
  EXPECT_EQ(travo::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace

// The firmware update engine against the simulated instrument: the update's
// steps and failure codes, the link test, the version rule, the Firmware.dsp
// question, the CPLD signature, the restart wait and the other commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FirmwareFiles.h"
#include "FirmwareTestSupport.h"
#include "FirmwareUpdateEngine.h"
#include "Paths.h"
#include "VelkDriverDll.h"
#include "VelkModelDriver.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;
using sim::SimReply;
using sim::SimRequest;

constexpr uint32_t kMainAddress = 0x00020000;
constexpr uint32_t kDiagAddress = 0x00300000;
constexpr int kInstrumentError = 33;

std::string Dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

std::string LinkTestText() {
  return "Sending short packets " + Dots(20) + " OK.\r\nSending long packets " + Dots(20) + " OK.\r\n";
}

std::string Text(int code) { return VelkErrorConvertString(code, 1); }

class FirmwareEngineTest : public VelkModelDriverTest {
 protected:
  void SetUp() override {
    VelkModelDriverTest::SetUp();
    Connect();
    model->SetIdentityKey("HWCLS", "JarnD6711");
    model->SetVariableText(0, 23, 0, "oru2");
    fs::create_directories(program / "Firmware");
    mainImage = ImageWithBlock(3000, 100, "JarnD6711");
    mainHex = HexFileOf(files, "main.hex", mainImage, kMainAddress);
    diagImage = ImageWithBlock(500, 10, "JarnD6711");
    const std::string diagHex = HexFileOf(files, "diag.hex", diagImage, kDiagAddress);
    const std::string diag =
        PackageOf(files, "diag.zip", {{"Info.ini", "X\r\nJarnD6711\r\ndiag.hex\r\n"}, {"diag.hex", ReadText(diagHex)}});
    fs::copy_file(diag, program / "Firmware" / "DiagFirmware.zip");
    model->Files().SetFlash(kDiagAddress, diagImage);
    engine.SetDriver(driver);
    FirmwareUpdateEngine::SetFirmwareDspDeclined(false);
  }
  void TearDown() override {
    FirmwareUpdateEngine::SetFirmwareDspDeclined(false);
    VelkModelDriverTest::TearDown();
  }

  // The log lines the engine wrote (generic lines of the application log).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const auto& line : m_log.LogLines())
      if (line.kind == RecordingAppLog::LogKind::Generic) lines.push_back(line.text);
    return lines;
  }

  TempDir files;
  fs::path program = files.Path() / "program";
  ScopedEnv home{"TRAVO_HOME", program.string()};
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  RecordingView view;
  FirmwareUpdateEngine engine{view};
  std::vector<uint8_t> mainImage, diagImage;
  std::string mainHex;
};

TEST_F(FirmwareEngineTest, SuccessfulUpdateWithRestart) {
  const uint64_t start = m_clock.GetTickCount64();
  ASSERT_EQ(engine.OnUpdate(mainHex), 0);
  const std::string expected = "Checking connection\r\n" + LinkTestText() +
                               "Retrieving instrument information ... OK.\r\n"
                               "Loading file ... " +
                               mainHex +
                               " OK.\r\n"
                               "Checking Versions ... \r\n"
                               "File Version : 2.105 JarnD6711 7.3.2021\r\n"
                               "Module Version: 0.000 JarnD6711 1.1.1900\r\n"
                               "Checking Versions ... \r\n"
                               "Versions OK.\r\n"
                               "Resetting instrument to factory settings ...OK.\r\n"
                               "Writing firmware ....flashing...OK.\r\n"
                               "Comparing firmware ....  OK.\r\n"
                               "Diagnostics check .  OK.\r\n"
                               "Restarting instrument. Please wait." +
                               Dots(20) + "OK.\r\nPlease click on the CLOSE-button.\r\n";
  EXPECT_EQ(view.text, expected);
  EXPECT_EQ(model->Files().Flash(kMainAddress, static_cast<uint32_t>(mainImage.size())), mainImage);
  EXPECT_TRUE(engine.FirmwareWritten());
  EXPECT_FALSE(engine.RestartRequired());
  EXPECT_EQ(view.questions, std::vector<std::string>{"Do you want to update Firmware.dsp ?"});
  // The restart: key, request, and 200 waits of 100 ms on the fake clock.
  ASSERT_EQ(model->WritesOf(0, 16, 0).size(), 1u);
  EXPECT_EQ(model->WritesOf(0, 16, 0)[0].Int(), 99632);
  EXPECT_EQ(model->Files().Class1Command2Count(), 1);
  EXPECT_FALSE(driver->IsConnected());
  EXPECT_EQ(m_clock.GetTickCount64() - start, 20000u);
  EXPECT_EQ(view.calls.front(), "disable");
  EXPECT_EQ(view.calls.back(), "enable");

  // The log gets trimmed copies, no progress dots, and the frame lines.
  const std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "**** Starting Firmware Update");
  EXPECT_EQ(log[1], "Checking connection");
  EXPECT_EQ(log.back(), "**** Firmware Update Finished Successfully");
  EXPECT_EQ(std::count(log.begin(), log.end(), "."), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Versions OK."), 1);
}

// What a case may change before the update.
struct UpdateSetup {
  sim::SimInstrument& instrument;
  sim::SimVelkModel& model;
  RecordingView& view;
  TempDir& files;
  fs::path program;
  std::string& path;
};

struct UpdateCase {
  const char* name;
  std::function<void(UpdateSetup&)> setUp;
  int code;
  std::function<std::string()> ending;  // the log's last text
  bool written;
};

class FirmwareUpdateCodesTest : public FirmwareEngineTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(FirmwareUpdateCodesTest, EndsWithItsText) {
  const UpdateCase& c = GetParam();
  std::string path = mainHex;
  UpdateSetup setup{*instrument, *model, view, files, program, path};
  c.setUp(setup);
  EXPECT_EQ(engine.OnUpdate(path), c.code);
  const std::string ending = c.ending();
  ASSERT_GE(view.text.size(), ending.size()) << view.text;
  EXPECT_EQ(view.text.substr(view.text.size() - ending.size()), ending) << view.text;
  EXPECT_EQ(engine.FirmwareWritten(), c.written);
  EXPECT_FALSE(engine.RestartRequired());
  EXPECT_EQ(view.calls.back(), "enable");
  EXPECT_EQ(LogLines().back(), "**** Firmware Update Finished With Errors !");
  // No temporary Firmware.dsp is left behind on any path.
  for (const auto& entry : fs::directory_iterator(UserRuntimeFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("Firmware.dsp", 0), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareUpdateCodesTest,
    ::testing::Values(
        UpdateCase{"NeitherZipNorHex",
                   [](UpdateSetup& t) {
                     t.path = t.files.File("firmware.txt");
                     WriteText(t.path, "not firmware");
                   },
                   1, []() { return "Loading file ... Could not load file: " + Text(69) + "\r\n"; }, false},
        UpdateCase{"MalformedHex",
                   [](UpdateSetup& t) {
                     WriteText(t.files.File("bad.hex"), ":0100000001FE\n:01000100\n");
                     t.path = t.files.File("bad.hex");
                   },
                   1, []() { return "Loading file ... Could not load file: " + Text(1) + "\r\n"; }, false},
        UpdateCase{
            "LinkFails",
            [](UpdateSetup& t) {
              t.instrument.SetHandler(0, 2, 0, [](const SimRequest&) { return SimReply::Error(kInstrumentError); });
            },
            3, []() { return "Sending short packets  Failed! " + Text(kInstrumentError) + "\r\nUpdate aborted!\r\n"; },
            false},
        UpdateCase{"EchoDiffers",
                   [](UpdateSetup& t) {
                     t.instrument.SetHandler(0, 2, 0, [](const SimRequest& r) {
                       std::vector<uint8_t> data = r.data;
                       if (data.size() > 100) data[1999] ^= 1;
                       return SimReply::Data(data);
                     });
                   },
                   3, []() { return "Sending long packets  Failed! (Comparison failed)\r\nUpdate aborted!\r\n"; },
                   false},
        UpdateCase{"CompareFails",
                   [](UpdateSetup& t) {
                     t.instrument.SetHandler(1, 0, 10, [](const SimRequest& r) {
                       return SimReply::Data(std::vector<uint8_t>(sim::ReadLE32(r.data, 8), 0));
                     });
                   },
                   4, []() { return "Comparing firmware ... failed!\r\n"; }, true},
        UpdateCase{"OtherHardwareClass", [](UpdateSetup& t) { t.model.SetIdentityKey("HWCLS", "Other"); }, 5,
                   []() { return "Checking Versions ... \r\nfailed! Firmware does not apply to hardware.\r\n"; },
                   false},
        UpdateCase{
            "NotAllowedForThisInstrument",
            [](UpdateSetup& t) {
              t.path =
                  HexFileOf(t.files, "allow.hex", ImageWithBlock(400, 0, "JarnD6711", "Dev9999:KX-99"), kMainAddress);
            },
            5, []() { return "Checking Versions ... \r\nfailed! Firmware does not apply to hardware.\r\n"; }, false},
        UpdateCase{"NoIdentificationBlock",
                   [](UpdateSetup& t) {
                     t.path = HexFileOf(t.files, "plain.hex", std::vector<uint8_t>(300, 0x11), kMainAddress);
                   },
                   5, []() { return "Checking Versions ... \r\n Failed! " + Text(69) + "\r\n"; }, false},
        UpdateCase{"FactoryResetFails",
                   [](UpdateSetup& t) {
                     t.instrument.SetHandler(1, 7, 0,
                                             [](const SimRequest&) { return SimReply::Error(kInstrumentError); });
                   },
                   7, []() { return "Resetting instrument to factory settings ... Update aborted.\r\n"; }, false},
        UpdateCase{"FirmwareDspFlashError",
                   [](UpdateSetup& t) {
                     t.view.answers = {IDYES};
                     t.model.Files().SetWriteStatus("Firmware.dsp", 3);
                   },
                   6, []() { return "Writing to Flash ... Flash write failed!\r\n"; }, true},
        UpdateCase{"FirmwareDspRefused",
                   [](UpdateSetup& t) {
                     t.view.answers = {IDYES};
                     t.instrument.SetHandler(1, 5, 0,
                                             [](const SimRequest&) { return SimReply::Error(kInstrumentError); });
                   },
                   4, []() { return "Writing to Flash ... failed!\r\n"; }, true},
        UpdateCase{"DiagnosticsPackageMissing",
                   [](UpdateSetup& t) { fs::remove(t.program / "Firmware" / "DiagFirmware.zip"); }, 1,
                   // A missing package says so, not that its type is unknown.
                   []() { return std::string(" does not exist.\r\n"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareEngineTest, LinkTestWritesTwoLinesOfTwentyDots) {
  EXPECT_EQ(engine.OnTestConnection(), 0);
  EXPECT_EQ(view.text, LinkTestText());
  EXPECT_EQ(engine.TestLink(), 0);

  // The first phase's failure ends the test: no second phase, the driver
  // disconnected.
  view.text.clear();
  int echoes = 0;
  instrument->SetHandler(0, 2, 0, [&echoes](const SimRequest& r) {
    return ++echoes == 120 ? SimReply::Error(kInstrumentError) : SimReply::Data(r.data);
  });
  EXPECT_EQ(engine.TestLink(), kInstrumentError);
  EXPECT_EQ(view.text, "Sending short packets " + Dots(3) + " Failed! " + Text(kInstrumentError) + "\r\n");
  EXPECT_FALSE(driver->IsConnected());
}

struct VersionCase {
  const char* name;
  std::string swcls;  // empty: no identification block
  std::string allow;
  bool ctrl;
  int expected;
};

class FirmwareVersions : public FirmwareEngineTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(FirmwareVersions, Rule) {
  const VersionCase& c = GetParam();
  driver->SetModelCode("Lab-7");
  view.ctrl = c.ctrl;
  const std::vector<uint8_t> image =
      c.swcls.empty() ? std::vector<uint8_t>(64, 0x20) : ImageWithBlock(300, 20, c.swcls, c.allow);
  int resultCode = -1;
  EXPECT_EQ(engine.CheckVersions(&image, resultCode), c.expected) << view.text;
  if (c.expected != FirmwareUpdateEngine::kNoIdentification) {
    EXPECT_NE(view.text.find("Module Version: 0.000 JarnD6711 1.1.1900\r\n"), std::string::npos);
    EXPECT_EQ(resultCode, 0);
  } else {
    EXPECT_EQ(resultCode, kFirmwareFileNotFound);
  }
  EXPECT_EQ(view.text.find("Overriding version check!\r\n") != std::string::npos, c.ctrl);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareVersions,
                         ::testing::Values(VersionCase{"Fits", "JarnD6711", "", false, 0},
                                           VersionCase{"ClassWithoutCase", "jarnd6711", "", false, 0},
                                           VersionCase{"OtherClass", "Other", "", false, 3},
                                           VersionCase{"AllowListed", "JarnD6711", "Dev0001:lab-7", false, 0},
                                           VersionCase{"AllowNotListed", "JarnD6711", "Dev0001:KX-1", false, 3},
                                           VersionCase{"NoBlock", "", "", false, 1},
                                           VersionCase{"NoBlockCtrl", "", "", true, 0},
                                           VersionCase{"OtherClassCtrl", "Other", "Nobody", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareEngineTest, VersionsWithoutInstrumentOrImage) {
  int resultCode = 0;
  const std::vector<uint8_t> image = ImageWithBlock(300, 20, "JarnD6711");
  EXPECT_EQ(engine.CheckVersions(nullptr, resultCode), FirmwareUpdateEngine::kNoIdentification);
  view.ctrl = true;
  EXPECT_EQ(engine.CheckVersions(nullptr, resultCode), FirmwareUpdateEngine::kNoIdentification);
  view.ctrl = false;
  instrument->SetHandler(0, 0, 0, [](const SimRequest&) { return SimReply::Error(kInstrumentError); });
  EXPECT_EQ(engine.CheckVersions(&image, resultCode), FirmwareUpdateEngine::kNoInstrument);
  EXPECT_EQ(resultCode, kInstrumentError);
}

// A No is kept for the program run, for every engine; a Yes stores the image
// through a private temporary file that is gone afterwards.
TEST_F(FirmwareEngineTest, FirmwareDspQuestion) {
  view.answers = {IDYES};
  ASSERT_EQ(engine.OnUpdate(mainHex), 0);
  EXPECT_NE(view.text.find("Saving " + UserRuntimeFolder() + "Firmware.dsp."), std::string::npos);
  EXPECT_NE(view.text.find(" ... Writing to Flash ... OK.\r\n"), std::string::npos);
  EXPECT_EQ(model->Files().File("FIRMWARE", "Firmware.dsp"), mainImage);
  for (const auto& entry : fs::directory_iterator(UserRuntimeFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("Firmware.dsp", 0), std::string::npos) << entry.path();
  EXPECT_FALSE(FirmwareUpdateEngine::FirmwareDspDeclined());

  // The restart let the channel go: the test hands it in again.
  ASSERT_EQ(Reconnect(), 0);
  ASSERT_EQ(engine.OnUpdate(mainHex), 0);  // answered No
  EXPECT_TRUE(FirmwareUpdateEngine::FirmwareDspDeclined());
  RecordingView otherView;
  FirmwareUpdateEngine other(otherView);
  other.SetDriver(driver);
  ASSERT_EQ(Reconnect(), 0);
  ASSERT_EQ(other.OnUpdate(mainHex), 0);
  EXPECT_TRUE(otherView.questions.empty());
  EXPECT_EQ(view.questions.size(), 2u);
}

TEST_F(FirmwareEngineTest, OtherCpldSignatureAsksForARestart) {
  model->SetVariableText(0, 23, 0, "abcd");
  ASSERT_EQ(engine.OnUpdate(mainHex), 0);
  ASSERT_GE(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0], "WARNING: CPLD-Signature='abcd'\rIt should be 'oru2'.");
  const std::string ending = "Please restart the instrument now.\r\n";
  EXPECT_EQ(view.text.substr(view.text.size() - ending.size()), ending);
  EXPECT_TRUE(engine.RestartRequired());
  EXPECT_EQ(model->Files().Class1Command2Count(), 0);
  ASSERT_EQ(model->WritesOf(0, 16, 0).size(), 1u);
}

TEST_F(FirmwareEngineTest, DiagnosticsFirmwareUpdatedWhenAsked) {
  model->Files().SetFlash(kDiagAddress, std::vector<uint8_t>(diagImage.size(), 0));
  view.answers = {IDYES, IDNO};
  ASSERT_EQ(engine.OnUpdate(mainHex), 0);
  EXPECT_EQ(view.questions.front(), "Update Diagnostics Firmware ?");
  EXPECT_NE(view.text.find("Diagnostics check  \r\nUpdating diagnostics firmware .flashing...OK.\r\n"
                           "Comparing diagnostics firmware .  OK.\r\n"),
            std::string::npos)
      << view.text;
  EXPECT_EQ(model->Files().Flash(kDiagAddress, static_cast<uint32_t>(diagImage.size())), diagImage);

  model->Files().SetFlash(kDiagAddress, std::vector<uint8_t>(diagImage.size(), 0));
  ASSERT_EQ(Reconnect(), 0);
  view.answers = {IDNO};
  ASSERT_EQ(engine.OnUpdate(mainHex), 0);
  EXPECT_NE(view.text.find("\r\nDiagnostics firmware not updated.\r\n"), std::string::npos);
}

// A click queued before the update starts finds the buttons disabled, and
// a second command while one runs is refused.
TEST_F(FirmwareEngineTest, NoSecondUpdateFromTheMessagePump) {
  int second = 0;
  view.onProcess = [&] { second = engine.OnUpdate(mainHex); };
  ASSERT_EQ(engine.OnUpdate(mainHex), 0);
  EXPECT_EQ(second, FirmwareUpdateEngine::kBusy);
  ASSERT_GE(view.calls.size(), 3u);
  EXPECT_EQ(view.calls[0], "disable");
  EXPECT_EQ(view.calls[2], "process");
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(FirmwareEngineTest, CheckVersionsOfADeadInstrument) {
  driver->Disconnect();
  instrument->SetHandler(0, 0, 0, [](const SimRequest&) { return SimReply::Error(kInstrumentError); });
  EXPECT_EQ(engine.OnCheckVersions(mainHex), FirmwareUpdateEngine::kCodeFlashWrite);
  EXPECT_EQ(view.text.rfind("Retrieving instrument information ...  Failed! ", 0), 0u) << view.text;
  EXPECT_NE(view.text.find("Loading file ... " + mainHex + " OK.\r\nFile Version : 2.105 JarnD6711 7.3.2021\r\n"),
            std::string::npos)
      << view.text;

  // A package is not checked without an instrument.
  const std::string package =
      PackageOf(files, "p.zip", {{"Info.ini", "X\nJarnD6711\nm.hex\n"}, {"m.hex", ReadText(mainHex)}});
  EXPECT_EQ(engine.OnCheckVersions(package), FirmwareUpdateEngine::kCodeFlashWrite);
  EXPECT_EQ(view.text.find("Loading file"), std::string::npos);
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

TEST_F(FirmwareEngineTest, CheckVersionsAndCompare) {
  EXPECT_EQ(engine.OnCheckVersions(mainHex), 0);
  EXPECT_TRUE(EndsWith(view.text, "Checking Versions ... \r\nVersions OK.\r\n")) << view.text;
  WriteText(files.File("x.txt"), "not firmware");
  EXPECT_EQ(engine.OnCheckVersions(files.File("x.txt")), FirmwareUpdateEngine::kCodeApply);
  EXPECT_EQ(view.text, "Retrieving instrument information ... OK.\r\nLoading file ... Could not load file: " +
                           Text(69) + "\r\n Failed! " + Text(69) + "\r\n");
  // A file that is not there is said to be missing, not of an unknown type.
  const std::string missing = files.File("Firmware/Firmware.zip");
  EXPECT_EQ(engine.OnCheckVersions(missing), FirmwareUpdateEngine::kCodeApply);
  EXPECT_NE(view.text.find("Loading file ... Could not load file: The file " + missing + " does not exist.\r\n"),
            std::string::npos)
      << view.text;
  EXPECT_EQ(engine.OnUpdate(missing), FirmwareUpdateEngine::kCodeLoad);
  EXPECT_TRUE(EndsWith(view.text, "Could not load file: The file " + missing + " does not exist.\r\n")) << view.text;
  EXPECT_EQ(FirmwareUpdateEngine::MissingFileNote(missing),
            "The firmware file " + missing + " does not exist. Choose one with \"...\".\r\n");
  EXPECT_EQ(FirmwareUpdateEngine::MissingFileNote(mainHex), "");

  EXPECT_EQ(engine.OnCompare(mainHex), FirmwareUpdateEngine::kCodeCompare);
  EXPECT_TRUE(EndsWith(view.text, "Comparing firmware ... failed!\r\n")) << view.text;
  model->Files().SetFlash(kMainAddress, mainImage);
  EXPECT_EQ(engine.OnCompare(mainHex), 0);
  EXPECT_EQ(view.text,
            "Retrieving instrument information ... OK.\r\nLoading file ... OK.\r\n"
            "Comparing firmware .... OK.\r\n");
  EXPECT_EQ(engine.OnCompare(files.File("x.txt")), FirmwareUpdateEngine::kCodeLoad);
  EXPECT_TRUE(EndsWith(view.text, "Loading file ... Could not load file!\r\n"));
  EXPECT_EQ(engine.OnCompare(files.File("x.hex")), FirmwareUpdateEngine::kCodeLoad);
  EXPECT_TRUE(EndsWith(
      view.text, "Loading file ... Could not load file! The file " + files.File("x.hex") + " does not exist.\r\n"))
      << view.text;
}

TEST_F(FirmwareEngineTest, CreateImageFiles) {
  struct Case {
    const char* name;
    std::string chosen;  // empty: the user cancels
    int code;
    std::string ending;
    std::vector<uint8_t> written;
  } cases[] = {
      {"Dsc", files.File("out.dsc"), 0, "OK.\r\n", BuildDscImage(mainImage)},
      {"DspWithoutCase", files.File("out.DSP"), 0, "OK.\r\n", mainImage},
      {"OtherExtension", files.File("out.bin"), 0, "Unknown file extension.\r\n", {}},
      {"MissingFolder", files.File("none/out.dsc"), FirmwareUpdateEngine::kCodeSave, "Could not save file!\r\n", {}},
      {"Cancelled", "", 0, mainHex + " OK.\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.chosen = c.chosen;
    EXPECT_EQ(engine.OnCreateDspFile(mainHex), c.code);
    EXPECT_TRUE(EndsWith(view.text, c.ending)) << view.text;
    if (!c.written.empty()) {
      EXPECT_EQ(ReadBytes(c.chosen), c.written);
    } else if (!c.chosen.empty()) {
      EXPECT_FALSE(fs::exists(c.chosen));
    }
  }
  ASSERT_FALSE(view.dialogs.empty());
  EXPECT_FALSE(view.dialogs[0].open);
  EXPECT_EQ(view.dialogs[0].defaultName, "Firmware");
  EXPECT_EQ(view.dialogs[0].defaultExtension, "dsc");
  EXPECT_EQ(view.dialogs[1].defaultName, files.File("out.dsc"));
  EXPECT_EQ(settings.GetSettingString("Firmware", "FirmwareDSPPath", ""), files.File("none/out.dsc"));

  // A package serves no instrument when there is no instrument identity.
  const std::string package =
      PackageOf(files, "p.zip", {{"Info.ini", "X\nJarnD6711\nm.hex\n"}, {"m.hex", ReadText(mainHex)}});
  EXPECT_EQ(engine.OnCreateDspFile(package), FirmwareUpdateEngine::kCodeLoad);
  EXPECT_EQ(view.text, "Loading file ... Could not load file: " + Text(kFirmwareNoEntry) + "\r\n");
}

TEST_F(FirmwareEngineTest, PathsAndTheirSettings) {
  driver->SetModelCode("Dev0042");
  EXPECT_EQ(engine.InitialPath("/preset.zip"), "/preset.zip");
  EXPECT_EQ(engine.InitialPath(""), ProgramFolder() + "Firmware/Firmware.zip");
  std::string path = "/somewhere/fw.zip";
  view.chosen = files.File("chosen.hex");
  ASSERT_TRUE(engine.Browse(path));
  EXPECT_EQ(path, files.File("chosen.hex"));
  EXPECT_EQ(view.dialogs.back().folder, "/somewhere/");
  EXPECT_EQ(view.dialogs.back().defaultName, "fw.zip");
  EXPECT_EQ(view.dialogs.back().filter, "ZIP-Files (*.zip)|*.zip|Intel Hex-Files (*.hex)|*.hex|");
  EXPECT_EQ(engine.InitialPath(""), files.File("chosen.hex"));
  EXPECT_EQ(settings.GetSettingString("Firmware", "FirmwarePathDev0042", ""), files.File("chosen.hex"));
  view.chosen.clear();
  EXPECT_FALSE(engine.Browse(path));
  EXPECT_EQ(path, files.File("chosen.hex"));
}

}  // namespace
}  // namespace travo::test

// The DSP boot terminal offscreen against the fake monitor on a fake clock:
// what it opens from the profile, rate search, typing, the uploads and what
// every failed step gives back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "Clock.h"
#include "DevicePolarimeter.h"
#include "DialogDSPInitTerminal.h"
#include "FakeDspMonitor.h"
#include "PromptHost.h"
#include "QtText.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"
#include "testing/TestSupport.h"

namespace travo::test {
namespace {

using dspmon::test::FakeDspMonitor;
using Mode = FakeDspMonitor::Mode;
using Page = CDialogDSPInitTerminal;

constexpr int kAllButtons[] = {Page::kIdAutoDetect, Page::kIdUploadConfig,  Page::kIdUploadDiag,
                               Page::kIdUploadCpld, Page::kIdEditModString, Page::kIdFirmware};

// The CPLD update's instrument: records what it is asked, fails where told.
struct FakeCpld : dspmon::IDspCpldInstrument {
  struct Log {
    std::vector<std::string> calls;
    bool deleted = false;
    int activate = 0, volumes = 0, write = 0, program = 0;
  };
  explicit FakeCpld(Log& log) : log(log) {}
  ~FakeCpld() override { log.deleted = true; }
  int Activate() override {
    log.calls.push_back("activate");
    return log.activate;
  }
  int GetVolumeNames(std::vector<std::string>& names) override {
    names = {"DSPFLASH", "FIRMWARE"};
    return log.volumes;
  }
  int WriteFile(const std::string& volume, const std::string& name, const std::string& data) override {
    log.calls.push_back("write " + volume + " " + name + " " + std::to_string(data.size()));
    return log.write;
  }
  int ProgramCpld(const std::string& volume, const std::string& name, const std::string&) override {
    log.calls.push_back("program " + volume + " " + name);
    return log.program;
  }
  int DeleteFile(const std::string& volume, const std::string& name) override {
    log.calls.push_back("delete " + volume + " " + name);
    return 0;
  }
  Log& log;
};

class DspTerminalTest : public ::testing::Test {
 protected:
  // A page opened with port 1 at the monitor's rate stored.
  std::unique_ptr<Page> Open(int port = 1, int rate = 57600) {
    profile.WriteProfileInt("RecentOpen", "DSPINIT_LastPort", port);
    profile.WriteProfileInt("RecentOpen", "DSPINIT_LastBaudRate", rate);
    auto page = std::make_unique<Page>();
    page->SetPort(&monitor);
    page->SetCpldInstrumentFactory([this](int port, uint32_t baud) {
      cpldPort = port;
      cpldBaud = baud;
      return std::make_unique<FakeCpld>(cpld);
    });
    page->OnSetActive();
    return page;
  }
  std::string File(const std::string& name, const std::string& text) {
    std::ofstream(dir.File(name), std::ios::binary) << text;
    return dir.File(name);
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  static bool ButtonsEnabled(Page& page) {
    for (int id : kAllButtons)
      if (!page.Button(id)->isEnabled()) return false;
    return true;
  }
  // Receiving works again: the port is open and the timer runs.
  bool Receiving(Page& page) { return monitor.IsOpen() && page.ReceiveTimer()->isActive(); }

  FakeClock clock{1000};
  ScopedClock scopedClock{clock};
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters{counters};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  FakeDspMonitor monitor{57600, Mode::kBios};
  FakeCpld::Log cpld;
  int cpldPort = 0;
  uint32_t cpldBaud = 0;
  TempDir dir;
};

TEST_F(DspTerminalTest, OpensFromTheStoredPortAndRate) {
  struct Case {
    int port, rate;
    int portRow;
    const char* baudText;
    std::vector<uint32_t> opens;
  } cases[] = {
      {3, 57600, 2, "57600", {57600}},
      {0, 57600, -1, "57600", {}},  // no port: nothing opened
      {2, 1234, 1, "", {}},         // a rate the list lacks selects nothing
  };
  for (const Case& c : cases) {
    monitor.opens.clear();
    {
      auto page = Open(c.port, c.rate);
      EXPECT_EQ(page->PortList()->currentIndex(), c.portRow) << c.port;
      EXPECT_EQ(FromQString(page->BaudList()->currentText()), c.baudText) << c.rate;
      EXPECT_EQ(monitor.opens, c.opens) << c.port;
      EXPECT_EQ(page->HandshakeList()->currentText(), "XON/XOFF");
      EXPECT_TRUE(page->ReceiveTimer()->isActive());
      EXPECT_EQ(page->TerminalField()->font().pointSize(), 10);
      if (!c.opens.empty()) {
        EXPECT_EQ(FromQString(page->Status()), "COM3 at 57600 opened");
      }
    }
    EXPECT_EQ(profile.GetProfileInt("RecentOpen", "DSPINIT_LastPort", -1), c.port);
  }
  EXPECT_EQ(profile.GetProfileInt("RecentOpen", "DSPINIT_LastBaudRate", -1), 9600);
}

TEST_F(DspTerminalTest, AutoDetectAsksForAPortThenFindsTheRateAfterElevenOthers) {
  auto page = Open(0, 9600);
  page->Button(Page::kIdAutoDetect)->click();
  EXPECT_NE(page->TerminalText().find("!!! Please choose a Comport first\r\n"), std::string::npos);
  EXPECT_TRUE(monitor.opens.empty());

  // Choosing the port opens it at the selected rate.
  page->PortList()->setCurrentIndex(4);
  EXPECT_EQ(monitor.opens, std::vector<uint32_t>{9600});
  monitor.opens.clear();
  page->Button(Page::kIdAutoDetect)->click();
  EXPECT_EQ(monitor.opens.size(), 12u);
  EXPECT_EQ(monitor.opens.back(), 57600u);
  EXPECT_EQ(FromQString(page->Status()), "DSPmode : BIOS detected");
  EXPECT_EQ(page->BaudList()->currentText(), "57600");
  EXPECT_EQ(page->Link().BaudRate(), 57600u);
  EXPECT_TRUE(ButtonsEnabled(*page));
  EXPECT_EQ(counters.GetMessageBoxCount(), 0);

  FakeDspMonitor slow{110, Mode::kBios};
  page->SetPort(&slow);
  page->PortList()->setCurrentIndex(1);
  page->OnAutoDetect();
  EXPECT_EQ(FromQString(page->Status()), "DSPmode : UNRECOGNISED detected");
  page.reset();  // before the port it uses
}

TEST_F(DspTerminalTest, TypedKeysGoToTheMonitorAndItsReplyShows) {
  auto page = Open();
  QKeyEvent h(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
  QApplication::sendEvent(page->TerminalField(), &h);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(page->TerminalField(), &enter);
  EXPECT_EQ(monitor.writes, (std::vector<std::string>{"h", "\r\n"}));
  clock.Advance(1000);
  page->OnTimer();
  EXPECT_TRUE(page->TerminalField()->toPlainText().contains("enter command [h for help]"));
  EXPECT_EQ(page->TerminalText().find('\n'), page->TerminalText().find("\r\n") + 1);
}

TEST_F(DspTerminalTest, AfterATrimTheMarkStillFindsTheNextMarker) {
  auto page = Open();
  page->Link().Terminal().Append(std::string(24001, 'x'), true);
  page->OnTypedChar('h');
  EXPECT_EQ(page->Link().WaitForText(dspmon::kBiosPrompt, 10), 0);
  EXPECT_LT(page->TerminalText().size(), 24001u);
  page->Button(Page::kIdClear)->click();
  EXPECT_EQ(page->TerminalText(), "");
  EXPECT_EQ(page->Link().Terminal().Mark(), 0u);
}

TEST_F(DspTerminalTest, UploadConfig) {
  const std::string config = "[DSP]\r\nbaudrate=57600\r\n";
  struct Case {
    const char* name;
    std::string text;
    int handshakeRow;          // 0 XON/XOFF, 2 NONE
    std::vector<int> answers;  // message-box answers
    Mode mode;
    std::vector<std::string> boxes;
    bool uploaded;
  } cases[] = {
      {"uploaded", config, 0, {}, Mode::kBios, {}, true},
      {"NONE asks first, No ends",
       config,
       2,
       {IDNO},
       Mode::kBios,
       {"Warning : Handshake is not Xon/Xoff.\nDo you want to continue?"},
       false},
      {"NONE asks first, Yes goes on",
       config,
       2,
       {IDYES},
       Mode::kBios,
       {"Warning : Handshake is not Xon/Xoff.\nDo you want to continue?"},
       true},
      {"2001 bytes refused",
       std::string(2001, 'c'),
       0,
       {},
       Mode::kBios,
       {"The config file is larger than 2000 bytes.\nUpload cancelled"},
       false},
      {"not in the BIOS", config, 0, {}, Mode::kDiag, {"Please boot into BIOS.\nUpload cancelled"}, false},
  };
  for (const Case& c : cases) {
    RecordingAppCounters boxes;
    ScopedAppCounters scopedBoxes{boxes};
    FakeDspMonitor fake{57600, c.mode};
    auto page = std::make_unique<Page>();
    page->SetPort(&fake);
    page->OnSetActive();
    page->HandshakeList()->setCurrentIndex(c.handshakeRow);
    const size_t before = fake.writes.size();
    prompts.PushFilePaths({File("config.txt", c.text)});
    for (int answer : c.answers) prompts.PushMessageBoxResult(answer);
    page->Button(Page::kIdUploadConfig)->click();
    std::vector<std::string> texts;
    for (const auto& box : boxes.MessageBoxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.boxes) << c.name;
    EXPECT_EQ(fake.configReceived, c.uploaded ? c.text : "") << c.name;
    if (!c.uploaded && c.mode == Mode::kBios) {
      EXPECT_EQ(fake.writes.size(), before) << c.name;
    }
    if (c.uploaded) {
      EXPECT_EQ(FromQString(page->Status()), "Config Upload finished") << c.name;
    }
    EXPECT_TRUE(ButtonsEnabled(*page)) << c.name;
  }
}

TEST_F(DspTerminalTest, DiagByRs232StartsTheDiagAndATimeOutGivesTheButtonsBack) {
  auto page = Open();
  std::string hex(700, 'A');
  hex += std::string(dspmon::test::kHexEndRecord);
  prompts.PushFilePaths({File("diag.hex", hex)});
  prompts.PushMessageBoxResult(IDNO);  // RS232
  page->Button(Page::kIdUploadDiag)->click();
  EXPECT_EQ(monitor.hexReceived, hex);
  EXPECT_EQ(monitor.mode, Mode::kInitDiag);
  EXPECT_NE(page->TerminalText().find(">>> Boot into DIAG...\r\n"), std::string::npos);
  EXPECT_TRUE(ButtonsEnabled(*page));
  bool progress = false;
  for (const PromptRecord& r : prompts.Requests())
    if (r.kind == PromptKind::Progress && r.text == "Sending DIAG-File") progress = r.progress->closed;
  EXPECT_TRUE(progress);

  // No success message: reported, and the buttons come back.
  monitor.mode = Mode::kBios;
  prompts.PushFilePaths({File("cut.hex", std::string(700, 'A'))});
  prompts.PushMessageBoxResult(IDNO);
  page->OnUploadDiag();
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "Timeout : Upload DIAG-File failed.\n!(No success message found)");
  EXPECT_TRUE(ButtonsEnabled(*page));
}

TEST_F(DspTerminalTest, DiagByUsbFailuresGiveBackPortTimerAndButtons) {
  auto page = Open();
  const std::string hex = File("diag.hex", ":0400000001020304F2\n:00000001FF\n");
  // The user picks no instrument.
  page->SetDeviceChooser([](CDevicePolarimeter*&) { return 74; });
  prompts.PushFilePaths({hex});
  prompts.PushMessageBoxResult(IDYES);  // USB
  page->OnUploadDiag();
  EXPECT_EQ(Boxes().back(), "Could not select a device.\nErrorcode : 0x4A");
  EXPECT_TRUE(Receiving(*page));
  EXPECT_TRUE(ButtonsEnabled(*page));

  // An emulated polarimeter; the user declines the write.
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  AppSettings().WriteSettingInt("Options", "EmulationMode", 1);
  CDevicePolarimeter device;
  page->SetDeviceChooser([&device](CDevicePolarimeter*& chosen) {
    chosen = &device;
    return 0;
  });
  prompts.PushFilePaths({hex});
  prompts.PushMessageBoxResult(IDYES);
  prompts.PushMessageBoxResult(IDNO);
  page->OnUploadDiag();
  EXPECT_EQ(Boxes().back().rfind("Writing\n" + hex + "\nto Device\n", 0), 0u) << Boxes().back();
  EXPECT_TRUE(Receiving(*page));
  EXPECT_TRUE(ButtonsEnabled(*page));
  EXPECT_EQ(FromQString(page->Status()), "DIAG Upload via USB startet");

  // A file that is no Intel-hex text.
  prompts.PushFilePaths({File("bad.hex", "not hex\n")});
  prompts.PushMessageBoxResult(IDYES);
  page->OnUploadDiag();
  EXPECT_EQ(Boxes().back(), "Could not load Hexfile.\nUpload cancelled");
  EXPECT_TRUE(Receiving(*page));
}

TEST_F(DspTerminalTest, EditModStringRunsOnTheChosenDriverWithThePortClosed) {
  RecordingAppSettings settings;
  ScopedAppSettings scopedSettings{settings};
  AppSettings().WriteSettingInt("Options", "EmulationMode", 1);
  CDevicePolarimeter device;
  auto page = Open();
  page->SetDeviceChooser([&device](CDevicePolarimeter*& chosen) {
    chosen = &device;
    return 0;
  });
  CVelkDriverGeneric* edited = nullptr;
  bool portOpenWhileEditing = true;
  page->SetModuleStringEditor([&](QWidget*, CVelkDriverGeneric* driver) {
    edited = driver;
    portOpenWhileEditing = monitor.IsOpen();
  });
  page->Button(Page::kIdEditModString)->click();
  EXPECT_EQ(edited, device.GetVelkDriver());
  EXPECT_FALSE(portOpenWhileEditing);
  EXPECT_TRUE(monitor.IsOpen());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DspTerminalTest, CpldNameLimitIsThirtyOneCharacters) {
  monitor.mode = Mode::kInitDiag;
  auto page = Open();
  const std::string name31 = std::string(27, 'n') + ".svf";
  const std::string name32 = std::string(28, 'n') + ".svf";
  prompts.PushFilePaths({File(name32, "x")});
  page->OnUploadCpld();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "warning : Filename \r\n\"" + name32 +
                            "\"\r\n is too long for FlashFileSystem!\r\nPlease rename File (max 32 chars)");

  prompts.PushFilePaths({File(name31, "x")});
  prompts.PushMessageBoxResult(IDNO);  // J3 not removed
  page->OnUploadCpld();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1], "Did you remove the jumper J3 on DSP?");
}

TEST_F(DspTerminalTest, CpldUpdateAndItsFailuresRestoreEverything) {
  const std::string svf = "// SVF\nSIR 8 TDI (FF);\n";
  struct Case {
    const char* name;
    int activate, volumes, write, program;
    std::vector<int> answers;  // J3, then "start programming"
    const char* box;           // last message, null: none after J3
    const char* status;
    std::vector<std::string> calls;
  } cases[] = {
      {"programmed",
       0,
       0,
       0,
       0,
       {IDYES, IDYES},
       "Do you want to start programming now?",
       "CPLD Upload successful",
       {"activate", "write DSPFLASH cpld.svf 23", "program DSPFLASH cpld.svf", "delete DSPFLASH cpld.svf"}},
      {"no device",
       52,
       0,
       0,
       0,
       {IDYES},
       "Could not activate Device!",
       "Velk activated... Reset to return to DIAG",
       {"activate"}},
      {"no volumes",
       0,
       9,
       0,
       0,
       {IDYES},
       "Reading Volumenames failed! Operation cancelled ",
       "Velk activated... Reset to return to DIAG",
       {"activate"}},
      {"write failed",
       0,
       0,
       512,
       0,
       {IDYES},
       "An error occured! ErrorCode :0x200",
       "Velk activated... Reset to return to DIAG",
       {"activate", "write DSPFLASH cpld.svf 23"}},
      {"not now",
       0,
       0,
       0,
       0,
       {IDYES, IDNO},
       "Do you want to start programming now?",
       "Velk activated... Reset to return to DIAG",
       {"activate", "write DSPFLASH cpld.svf 23"}},
      {"CPLD write failed",
       0,
       0,
       0,
       0x103,
       {IDYES, IDYES},
       "An error occured! ErrorCode :0x103\nWriting to CPLD failed! Be careful now!",
       "Velk activated... Reset to return to DIAG",
       {"activate", "write DSPFLASH cpld.svf 23", "program DSPFLASH cpld.svf"}},
  };
  for (const Case& c : cases) {
    RecordingAppCounters boxes;
    ScopedAppCounters scopedBoxes{boxes};
    cpld = {};
    cpld.activate = c.activate;
    cpld.volumes = c.volumes;
    cpld.write = c.write;
    cpld.program = c.program;
    monitor.mode = Mode::kInitDiag;
    auto page = Open(2);
    prompts.PushFilePaths({File("cpld.svf", svf)});
    for (int answer : c.answers) prompts.PushMessageBoxResult(answer);
    page->Button(Page::kIdUploadCpld)->click();
    EXPECT_EQ(cpld.calls, c.calls) << c.name;
    EXPECT_TRUE(cpld.deleted) << c.name;
    EXPECT_EQ(cpldPort, 2) << c.name;
    EXPECT_EQ(cpldBaud, 57600u) << c.name;
    ASSERT_FALSE(boxes.MessageBoxes().empty()) << c.name;
    EXPECT_EQ(boxes.MessageBoxes().back().text, c.box) << c.name;
    EXPECT_EQ(FromQString(page->Status()), c.status) << c.name;
    EXPECT_TRUE(Receiving(*page)) << c.name;
    EXPECT_TRUE(ButtonsEnabled(*page)) << c.name;
    EXPECT_EQ(monitor.opens.back(), 57600u) << c.name;
  }
}

TEST_F(DspTerminalTest, AFolderChosenAsUploadFileCannotBeRead) {
  const std::string hex = dir.File("diag.hex");
  const std::string svf = dir.File("cpld.svf");
  std::filesystem::create_directory(hex);
  std::filesystem::create_directory(svf);
  auto page = Open();
  prompts.PushFilePaths({hex});
  prompts.PushMessageBoxResult(IDNO);  // RS232
  EXPECT_NO_THROW(page->OnUploadDiag());
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "Could not read the DIAG file\n" + hex);
  EXPECT_TRUE(monitor.hexReceived.empty());
  EXPECT_TRUE(ButtonsEnabled(*page));

  monitor.mode = Mode::kInitDiag;
  prompts.PushFilePaths({svf});
  prompts.PushMessageBoxResult(IDYES);  // J3 removed
  EXPECT_NO_THROW(page->OnUploadCpld());
  EXPECT_EQ(Boxes().back(), "Could not read the CPLD file\n" + svf);
  EXPECT_TRUE(cpld.deleted);
  EXPECT_TRUE(Receiving(*page));
  EXPECT_TRUE(ButtonsEnabled(*page));
}

TEST_F(DspTerminalTest, CpldNeedsTheInitDiagAndTheCommandInterface) {
  struct Case {
    Mode mode;
    int ignoredHandshakes;
    const char* status;
  } cases[] = {
      {Mode::kInitDiag, 2, "ERROR : Could not set Handshakemode"},
      {Mode::kInitDiag, 1, "Velk activated... Reset to return to DIAG"},  // the second "5" answers
  };
  for (const Case& c : cases) {
    cpld = {};
    monitor.mode = c.mode;
    monitor.ignoreHandshakeCommands = c.ignoredHandshakes;
    auto page = Open();
    prompts.PushFilePaths({File("c.svf", "x")});
    prompts.PushMessageBoxResult(IDYES);  // J3 removed; "start programming" goes unanswered (No)
    page->OnUploadCpld();
    EXPECT_EQ(FromQString(page->Status()), c.status);
  }
  cpld = {};
  monitor.mode = Mode::kDiag;
  auto page = Open();
  prompts.PushFilePaths({File("c.svf", "x")});
  page->OnUploadCpld();
  EXPECT_EQ(Boxes().back().rfind("InitDIAG needs to be loaded for updating the CPLD.", 0), 0u);
  EXPECT_TRUE(cpld.calls.empty());
}

TEST(DspTerminalRegistration, NewInitToolsMakesTheTerminalByName) {
  RegisterDspServiceDialogs();
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CDialogDSPInitTerminal"));
  auto* page = dynamic_cast<CPropertyPage*>(object.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Caption(), "DSP Init Terminal");
  std::unique_ptr<CObject> settings(CRuntimeClass::CreateObject("CDialogDSPSettings"));
  EXPECT_NE(dynamic_cast<QDialog*>(settings.get()), nullptr);
}

}  // namespace
}  // namespace travo::test

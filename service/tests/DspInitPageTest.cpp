// Page 6 "DSP Init" offscreen against the fake boot monitor on a fake clock.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Clock.h"
#include "FakeDspMonitor.h"
#include "PromptHost.h"
#include "TestSupport.h"
#include "VelkDriverPropertiesDialogPage6.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

using dspmon::test::FakeDspMonitor;
using Mode = FakeDspMonitor::Mode;
using Page = CVelkDriverPropertiesDialogPage6;

class FakeCpld : public dspmon::IDspCpldInstrument {
 public:
  struct Record {
    int activations = 0;
    std::string written, programmed, deleted;
    bool destroyed = false;
  };
  FakeCpld(Record& record, int programResult) : m_record(record), m_programResult(programResult) {}
  ~FakeCpld() override { m_record.destroyed = true; }
  int Activate() override {
    ++m_record.activations;
    return 0;
  }
  int GetVolumeNames(std::vector<std::string>& names) override {
    names = {"DSPFLASH", "FIRMWARE"};
    return 0;
  }
  int WriteFile(const std::string& volume, const std::string& name, const std::string&) override {
    m_record.written = volume + "/" + name;
    return 0;
  }
  int ProgramCpld(const std::string&, const std::string& name, const std::string&) override {
    m_record.programmed = name;
    return m_programResult;
  }
  int DeleteFile(const std::string&, const std::string& name) override {
    m_record.deleted = name;
    return 0;
  }

 private:
  Record& m_record;
  int m_programResult;
};

std::string HexFile(size_t size) {
  std::string text(size, 'A');
  text.replace(size - dspmon::test::kHexEndRecord.size(), dspmon::test::kHexEndRecord.size(),
               dspmon::test::kHexEndRecord);
  return text;
}

class DspInitPage : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
    return dir.File(name);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const PromptRecord& record : prompts.Requests())
      if (record.kind == PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }
  std::unique_ptr<Page> MakePage() {
    auto page = std::make_unique<Page>();
    page->SetPort(&monitor);
    page->InitPage();
    return page;
  }
  bool Shows(const Page& page, const std::string& text) const {
    return page.TerminalText().find(text) != std::string::npos;
  }

  TempDir dir;
  FakeClock clock{5000};
  ScopedClock scopedClock{clock};
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  FakeDspMonitor monitor{57600};
};

TEST_F(DspInitPage, MadeByClassNameForInitTools) {
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CVelkDriverPropertiesDialogPage6"));
  auto* page = dynamic_cast<CVelkDriverPropertiesDialogPage6*>(object.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Caption(), QStringLiteral("DSP Init"));
  EXPECT_EQ(page->TerminalText(), "Please boot into bios.\r\n");
  EXPECT_EQ(page->BaudField()->text(), QStringLiteral("0"));
  EXPECT_FALSE(page->BaudField()->isEnabled());
  for (int id : {1115, 1162, 1185, 1161, 1184, 1186, 1150, 1154, 1196}) EXPECT_NE(page->Button(id), nullptr) << id;
}

TEST_F(DspInitPage, CheckStatusIdentifiesTheModuleAndAppendsToTheLog) {
  const std::string log = WriteFile("dsp.log", "old line 1\r\nold line 2\r\n");
  profile.WriteProfileInt("RecentOpen", "dsp-createlog", 1);
  profile.WriteProfileString("RecentOpen", "dsp-logfilepath", log);
  auto page = MakePage();
  page->OnCheckStatus();
  EXPECT_TRUE(page->BiosActivated()->isChecked());
  EXPECT_EQ(page->BaudField()->text(), QStringLiteral("57600"));
  EXPECT_EQ(page->ModelCode(), "6713");
  EXPECT_EQ(page->BiosRevisionText(), "BIOS-Rev:I.3 ");
  EXPECT_FALSE(page->Button(Page::kIdEditModString)->isEnabled());
  EXPECT_TRUE(page->Button(Page::kIdUploadCpld)->isEnabled());
  for (const char* shown : {"D.Module   : DSP-Board", "HW-Rev  : 3.1\r\n", "JTAG\t= enabled\r\n", "User\t= service\r\n",
                            "dspclk\t= 225MHz\r\n", "address\t= GPIB-12\r\n", "load\t= main.hex\r\n"})
    EXPECT_TRUE(Shows(*page, shown)) << shown << "\n" << page->TerminalText();

  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("old line 1\r\nold line 2\r\n", 0), 0u);
  EXPECT_NE(text.str().find("D.Module"), std::string::npos);
  EXPECT_NE(text.str().find("dspclk=225MHz"), std::string::npos);
}

TEST_F(DspInitPage, RepliesToHelpThatAreNotThePrompt) {
  struct Case {
    const char* reply;
    const char* shown;
    bool baudFieldEnabled;
  } cases[] = {
      {"\x8F\xF0\x13garbage", "Bad character found!\r\n Please check BaudRate and reboot.\r\n", true},
      {"\r\nKestrelon Works KXxxx Diag V1.2\r\n menu", "Kestrelon Works KXxxx Diag V1.2", false},
      {"", "no char received, please reboot nad try again.\r\n", false},
  };
  for (const Case& c : cases) {
    monitor.helpReplies = {std::string(dspmon::test::kRecordedHelp), c.reply};
    auto page = MakePage();
    page->OnCheckStatus();
    EXPECT_TRUE(Shows(*page, c.shown)) << c.shown << "\n" << page->TerminalText();
    EXPECT_EQ(page->BaudField()->isEnabled(), c.baudFieldEnabled) << c.shown;
    EXPECT_FALSE(Shows(*page, "D.Module"));
  }
}

TEST_F(DspInitPage, EveryUploadNeedsTheBaudRate) {
  auto page = MakePage();
  for (void (Page::*upload)() :
       {&Page::OnUploadBios, &Page::OnUploadDiag, &Page::OnUploadMain, &Page::OnUploadConfig, &Page::OnUploadCpld}) {
    (page.get()->*upload)();
    EXPECT_TRUE(page->TerminalText().ends_with("error: Baudrate not initiated!\r\n"));
  }
  EXPECT_TRUE(monitor.writes.empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DspInitPage, DiagUploadChecksTheModelCodeFirst) {
  auto page = MakePage();
  page->OnCheckStatus();
  ASSERT_EQ(page->ModelCode(), "6713");
  const std::string wrong = WriteFile("diag_6701.hex", HexFile(900));
  profile.WriteProfileString("RecentOpen", "dsp-diagpath", wrong);
  size_t writes = monitor.writes.size();
  page->OnUploadDiag();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Your DSP-modelcode is \"6713\". \r\nThe diag you want to upload is " + wrong +
                               "\r\n Diag does not fit to DSP!\r\n Upload cancelled!");
  EXPECT_EQ(monitor.writes.size(), writes);

  const std::string right = WriteFile("diag_6713.hex", HexFile(900));
  profile.WriteProfileString("RecentOpen", "dsp-diagpath", right);
  prompts.PushMessageBoxResult(IDYES);
  page->OnUploadDiag();
  EXPECT_TRUE(page->UploadSucceeded());
  EXPECT_EQ(monitor.hexReceived, HexFile(900));
  EXPECT_TRUE(Shows(*page, "100%\r\ndiag successfully uploaded\r\n"));
  EXPECT_TRUE(Shows(*page, "Diag loaded.\r\n"));
  EXPECT_EQ(monitor.mode, Mode::kInitDiag);
  EXPECT_TRUE(page->Button(Page::kIdUploadMain)->isEnabled());
}

TEST_F(DspInitPage, CheckStatusStaysUsableAfterAFailedUpload) {
  auto page = MakePage();
  page->OnCheckStatus();
  profile.WriteProfileString("RecentOpen", "dsp-biospath", WriteFile("bios.hex", std::string(500, 'B')));
  prompts.PushMessageBoxResult(IDYES);
  page->OnUploadBios();
  EXPECT_FALSE(page->UploadSucceeded());
  EXPECT_TRUE(Shows(*page, "\r\n No success-message found. Please refer to logfile.\r\n"));
  EXPECT_FALSE(page->Button(Page::kIdUploadMain)->isEnabled());
  EXPECT_TRUE(page->Button(Page::kIdCheckStatus)->isEnabled());
}

TEST_F(DspInitPage, ConfigUpload) {
  auto page = MakePage();
  page->OnCheckStatus();
  const std::string config = "[DSP]\r\nbaudrate=115200\r\n";
  profile.WriteProfileString("RecentOpen", "dsp-configpath", WriteFile("big.txt", std::string(2001, 'c')));
  page->OnUploadConfig();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("larger than 2000 bytes"), std::string::npos);
  EXPECT_TRUE(monitor.configReceived.empty());

  profile.WriteProfileString("RecentOpen", "dsp-configpath", WriteFile("dsp.txt", config));
  prompts.PushMessageBoxResult(IDYES);
  page->OnUploadConfig();
  EXPECT_EQ(monitor.configReceived, config);
  EXPECT_TRUE(Shows(*page, "config upload finished\r\n comparison : OK, upload : OK\r\n"));
  EXPECT_TRUE(page->Button(Page::kIdCheckStatus)->isEnabled());
}

TEST_F(DspInitPage, CpldUpdate) {
  struct Case {
    std::string biosRevision;
    int programResult;
    const char* message;  // null: success
  } cases[] = {
      {"BIOS-Rev:I.3 ", 0, nullptr},
      {"BIOS-Rev:I.3 ", 0x103, "An error occured! ErrorCode :0x103\nWriting to CPLD failed! Be careful now!"},
      {"BIOS-Rev: 1.0", 0, "Your BIOS-Revision is too old to upload CPLD. Upload Cancelled!"},
      {"BIOS-Rev: 2.0", 0,
       "BIOS-Revision Check failed! Maybe you have to update Array of Valid revisions. Upload Cancelled!"},
  };
  for (const Case& c : cases) {
    FakeDspMonitor diag(57600);
    diag.moduleReply = "\r\nD.Module C6713\r\nHW-Rev  : 3.1\r\n" + c.biosRevision + "\r\nSet\r\n";
    auto page = std::make_unique<Page>();
    page->SetPort(&diag);
    FakeCpld::Record record;
    page->SetCpldInstrumentFactory([&](int, uint32_t) { return std::make_unique<FakeCpld>(record, c.programResult); });
    page->InitPage();
    page->OnCheckStatus();
    diag.mode = Mode::kInitDiag;
    profile.WriteProfileString("RecentOpen", "dsp-cpldpath", WriteFile("cpld_1234567890123456789012.svf", "SVF"));
    size_t boxes = Messages().size();
    prompts.PushMessageBoxResult(IDYES);  // jumper J3 removed
    page->OnUploadCpld();
    std::vector<std::string> messages = Messages();
    if (!c.message) {
      EXPECT_EQ(messages.size(), boxes + 1);
      EXPECT_EQ(record.written, "DSPFLASH/cpld_1234567890123456789012.svf");
      EXPECT_EQ(record.deleted, "cpld_1234567890123456789012.svf");
      EXPECT_TRUE(Shows(*page, "CPLD Programming successful.\r\n"));
    } else {
      ASSERT_GT(messages.size(), boxes);
      EXPECT_EQ(messages.back(), c.message);
      EXPECT_TRUE(record.deleted.empty());
    }
    EXPECT_EQ(record.destroyed, record.activations > 0);
    if (record.activations > 0) {
      EXPECT_TRUE(diag.IsOpen());  // the port is back after the temporary device
    }
    while (prompts.PendingAnswers() > 0) prompts.MessageBox("", "", 0);
  }
}

TEST_F(DspInitPage, AFolderChosenAsUploadFileCannotBeOpened) {
  // A folder with a fitting name passes the name checks; reading it must end
  // in the message, not in an exception out of the button.
  const std::string bios = dir.File("bios.hex");
  const std::string svf = dir.File("cpld.svf");
  std::filesystem::create_directory(bios);
  std::filesystem::create_directory(svf);
  FakeDspMonitor diag(57600);
  auto page = std::make_unique<Page>();
  page->SetPort(&diag);
  FakeCpld::Record record;
  page->SetCpldInstrumentFactory([&](int, uint32_t) { return std::make_unique<FakeCpld>(record, 0); });
  page->InitPage();
  page->OnCheckStatus();
  const std::string cannotOpen = "file cannot be opened, please click settings-button and check filepath.\r\n";

  profile.WriteProfileString("RecentOpen", "dsp-biospath", bios);
  EXPECT_NO_THROW(page->OnUploadBios());
  EXPECT_TRUE(page->TerminalText().ends_with(cannotOpen)) << page->TerminalText();
  EXPECT_FALSE(page->UploadSucceeded());

  diag.mode = Mode::kInitDiag;
  profile.WriteProfileString("RecentOpen", "dsp-cpldpath", svf);
  prompts.PushMessageBoxResult(IDYES);  // jumper J3 removed
  EXPECT_NO_THROW(page->OnUploadCpld());
  EXPECT_TRUE(page->TerminalText().ends_with(cannotOpen)) << page->TerminalText();
  EXPECT_TRUE(record.written.empty());
  EXPECT_TRUE(record.destroyed);
  EXPECT_TRUE(diag.IsOpen());
}

TEST_F(DspInitPage, MonitorModeShowsWhatArrives) {
  auto page = MakePage();
  page->OnCheckStatus();
  page->BiosActivated()->setChecked(false);
  page->OnMonitorMode(true);
  EXPECT_TRUE(page->MonitorTimer()->isActive());
  EXPECT_TRUE(page->BaudField()->isEnabled());
  page->OnMonitorTick();  // reopens the port first
  monitor.mode = Mode::kDiag;
  page->Link().Send(" ");
  clock.Advance(500);
  page->OnMonitorTick();
  EXPECT_TRUE(Shows(*page, "Kestrelon Works KXxxx Diag"));
  page->OnMonitorMode(false);
  EXPECT_FALSE(page->MonitorTimer()->isActive());
}

}  // namespace
}  // namespace travo::test

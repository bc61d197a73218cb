// The DSP boot monitor's conversation against a fake monitor on a fake
// clock, and its reply parsers on recorded listings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Clock.h"
#include "DspMonitorLink.h"
#include "DspMonitorParse.h"
#include "FakeDspMonitor.h"
#include "TestSupport.h"

using namespace travo;
using namespace travo::dspmon;
using travo::dspmon::test::FakeDspMonitor;
using Mode = FakeDspMonitor::Mode;

namespace {

std::string HexFile(size_t size) {
  std::string text(size, 'A');
  std::string_view end = dspmon::test::kHexEndRecord;
  if (size >= end.size()) text.replace(size - end.size(), end.size(), end);
  return text;
}

class DspLink : public ::testing::Test {
 protected:
  FakeClock clock{1000};
  ScopedClock scoped{clock};
};

// ---- Terminal text ----------------------------------------------------------------

TEST(DspTerminalText, TrimDropsTenThousandAndMovesTheMark) {
  struct Case {
    size_t length, mark, expectLength, expectMark;
  } cases[] = {
      {24000, 20000, 24003, 20000},  // at 0.8 x limit: no trim
      {24001, 20000, 14004, 10000},  // above: the mark moves back with the text
      {24001, 5000, 14004, 0},       // a mark inside the dropped part goes to 0
      {24001, 24001, 14004, 14001},
  };
  for (const Case& c : cases) {
    DspTerminalText text;
    text.Append(std::string(c.length, 'x'));
    text.SetMark(c.mark);
    bool trimmed = text.Append("abc");
    EXPECT_EQ(trimmed, c.length > 24000) << c.length;
    EXPECT_EQ(text.Text().size(), c.expectLength) << c.length;
    EXPECT_EQ(text.Mark(), c.expectMark) << c.length << " mark " << c.mark;
  }
  DspTerminalText text;
  text.Append(std::string(24001, 'x'), true);
  EXPECT_TRUE(text.Append("enter command "));
  text.Append("[h for help]");
  EXPECT_TRUE(text.FoundAfterMark(kBiosPrompt));
  text.Clear();
  EXPECT_EQ(text.Mark(), 0u);
}

// ---- Terminal style --------------------------------------------------------------------

TEST_F(DspLink, BaudSearchFindsTheOneRateAfterElevenOthers) {
  FakeDspMonitor monitor(57600);
  DspMonitorLink link(monitor);
  std::vector<uint32_t> chosen;
  link.SetRateChosen([&](uint32_t rate) { chosen.push_back(rate); });
  EXPECT_EQ(link.CheckBios(), 1);
  EXPECT_EQ(monitor.opens, std::vector<uint32_t>(kTerminalBaudRates.begin(), kTerminalBaudRates.end()));
  EXPECT_EQ(link.BaudRate(), 57600u);
  EXPECT_EQ(chosen, std::vector<uint32_t>{57600});
  EXPECT_EQ(link.Terminal().Mark(), link.Terminal().Text().size());
}

TEST_F(DspLink, BaudSearchFailures) {
  FakeDspMonitor silent(57600, Mode::kMain);
  DspMonitorLink link(silent);
  link.SetBaudRate(19200);
  EXPECT_EQ(link.CheckBios(), -1);
  EXPECT_EQ(silent.opens.back(), 19200u);  // the rate before is reopened
  EXPECT_EQ(link.BaudRate(), 19200u);

  FakeDspMonitor broken(57600);
  broken.failingRates = {110};
  DspMonitorLink link2(broken);
  EXPECT_EQ(link2.CheckBios(), -2);
  EXPECT_EQ(broken.opens.back(), 110u);
  EXPECT_NE(link2.Terminal().Text().find("!!! Error : Could not open ComPort\r\n"), std::string::npos);

  // The InitDiag banner that answered the first probe at 38400 must not
  // count for 9600 in the second search.
  FakeDspMonitor diag(38400, Mode::kInitDiag);
  DspMonitorLink link3(diag);
  EXPECT_EQ(link3.CheckDiag(), 3);
  EXPECT_EQ(link3.BaudRate(), 38400u);
}

TEST_F(DspLink, AutoDetectStates) {
  struct Case {
    uint32_t rate;
    Mode mode;
    const char* state;
    uint32_t expectRate;
  } cases[] = {
      {57600, Mode::kBios, "BIOS", 57600},
      {19200, Mode::kDiag, "DIAG", 19200},
      {4800, Mode::kInitDiag, "INITDIAG", 4800},
      {38400, Mode::kMain, "MAIN", 38400},
      // The prompt needs 2.4 s at 110 baud: longer than every wait.
      {110, Mode::kBios, "UNRECOGNISED", 9600},
  };
  for (const Case& c : cases) {
    FakeDspMonitor monitor(c.rate, c.mode);
    DspMonitorLink link(monitor);
    MonitorState state;
    EXPECT_EQ(link.AutoDetect(state), 0);
    EXPECT_STREQ(MonitorStateName(state), c.state) << c.rate;
    EXPECT_EQ(link.BaudRate(), c.expectRate) << c.rate;
  }
  FakeDspMonitor monitor(57600);
  monitor.failingRates = {300};
  DspMonitorLink link(monitor);
  MonitorState state;
  EXPECT_EQ(link.AutoDetect(state), -1);
  EXPECT_EQ(monitor.opens.size(), 4u);
}

TEST_F(DspLink, MarkerSplitOverReceiveStepsIsFound) {
  // At 300 baud the prompt trickles in over nine receive steps.
  FakeDspMonitor monitor(300);
  DspMonitorLink link(monitor);
  int steps = 0;
  link.SetPump([&] {
    if (link.ReceiveStep()) ++steps;
    clock.Advance(90);
  });
  ASSERT_EQ(link.OpenTerminalPort(300), 0);
  link.Terminal().MarkEnd();
  link.Send("h");
  EXPECT_EQ(link.WaitForText(kBiosPrompt, 3), -1);
  EXPECT_EQ(link.WaitForText(kBiosPrompt, 60), 0);
  EXPECT_GT(steps, 3);
}

TEST_F(DspLink, ReceiveStepRunsOncePerHundredMilliseconds) {
  FakeDspMonitor monitor(57600);
  DspMonitorLink link(monitor);
  ASSERT_EQ(link.OpenTerminalPort(57600), 0);
  EXPECT_TRUE(link.ReceiveWhenDue());  // the first call always steps
  link.Send("h");
  clock.Advance(99);
  EXPECT_FALSE(link.ReceiveWhenDue());
  EXPECT_FALSE(link.Terminal().FoundAfterMark(kBiosPrompt));
  clock.Advance(1);
  EXPECT_TRUE(link.ReceiveWhenDue());
  EXPECT_TRUE(link.Terminal().FoundAfterMark(kBiosPrompt));
  EXPECT_FALSE(link.ReceiveWhenDue());
}

TEST_F(DspLink, TerminalConfigUpload) {
  const std::string config = "[DSP]\r\ndspclk=225MHz\r\n";
  FakeDspMonitor monitor(57600);
  DspMonitorLink link(monitor);
  ASSERT_EQ(link.CheckBios(), 1);
  EXPECT_EQ(link.TerminalUploadConfig(config), TerminalUpload::kOk);
  EXPECT_EQ(monitor.configReceived, config);

  size_t writes = monitor.writes.size();
  EXPECT_EQ(link.TerminalUploadConfig(std::string(kMaxConfigBytes + 1, 'x')), TerminalUpload::kTooLarge);
  EXPECT_EQ(monitor.writes.size(), writes);
  EXPECT_EQ(link.TerminalUploadConfig(std::string(kMaxConfigBytes, 'x')), TerminalUpload::kOk);

  monitor.mode = Mode::kDiag;
  EXPECT_EQ(link.TerminalUploadConfig(config), TerminalUpload::kNotReady);
}

TEST_F(DspLink, UploadsSendFullChunksAndNoEmptyOne) {
  for (size_t size : {12, 299, 300, 400, 600, 601, 1200, 1201}) {
    std::string file = HexFile(size);
    {
      FakeDspMonitor monitor(115200);
      DspMonitorLink link(monitor);
      ASSERT_EQ(link.CheckBios(), 1);
      size_t before = monitor.writes.size() + 2;  // after "u", "i"
      std::vector<int> progress;
      EXPECT_EQ(link.TerminalUploadIntelHex(file, [&](int p) { progress.push_back(p); }), TerminalUpload::kOk);
      auto chunks = monitor.WritesFrom(before);
      EXPECT_EQ(chunks.size(), (size + 299) / 300) << size;
      for (size_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].size(), i + 1 < chunks.size() ? 300 : size - 300 * i) << size;
      EXPECT_EQ(monitor.hexReceived, file);
      EXPECT_EQ(progress.size(), chunks.size());
      EXPECT_EQ(progress.front(), 0);
    }
    {
      FakeDspMonitor monitor(115200);
      DspMonitorLink link(monitor);
      link.SetPortNumber(3);
      ASSERT_EQ(link.DetectBaudRate(), 0);
      size_t before = monitor.writes.size() + 2;
      std::string reply;
      std::vector<int> progress;
      EXPECT_EQ(link.Page6UploadIntelHex(
                    "u", "i", file, [&](int p) { progress.push_back(p); }, reply),
                Page6Upload::kOk);
      auto chunks = monitor.WritesFrom(before);
      EXPECT_EQ(chunks.size(), (size + 399) / 400) << size;
      for (const std::string& chunk : chunks) EXPECT_FALSE(chunk.empty());
      EXPECT_EQ(monitor.hexReceived, file);
      EXPECT_EQ(progress.back(), 100);
    }
  }
}

TEST_F(DspLink, TerminalDiagAndCommandInterface) {
  FakeDspMonitor monitor(9600);
  DspMonitorLink link(monitor);
  ASSERT_EQ(link.CheckBios(), 1);
  ASSERT_EQ(link.TerminalUploadIntelHex(HexFile(700)), TerminalUpload::kOk);
  EXPECT_EQ(link.StartDiag(), 0);
  EXPECT_EQ(monitor.mode, Mode::kInitDiag);
  link.Terminal().MarkEnd();
  monitor.ignoreHandshakeCommands = 1;  // the second "5" answers
  EXPECT_EQ(link.TerminalEnterCommandInterface(), CommandInterface::kOk);
  EXPECT_EQ(monitor.mode, Mode::kCommand);

  FakeDspMonitor deaf(9600, Mode::kInitDiag);
  deaf.ignoreHandshakeCommands = 2;
  DspMonitorLink link2(deaf);
  ASSERT_EQ(link2.OpenTerminalPort(9600), 0);
  EXPECT_EQ(link2.TerminalEnterCommandInterface(), CommandInterface::kNoHandshake);

  FakeDspMonitor bios(9600);
  DspMonitorLink link3(bios);
  ASSERT_EQ(link3.CheckBios(), 1);
  EXPECT_EQ(link3.TerminalUploadIntelHex("no end record here"), TerminalUpload::kTimeout);
}

TEST_F(DspLink, TypedCarriageReturnGoesOutAsCrLf) {
  FakeDspMonitor monitor(9600);
  DspMonitorLink link(monitor);
  ASSERT_EQ(link.OpenTerminalPort(9600), 0);
  link.SendTyped('\r');
  link.SendTyped('h');
  EXPECT_EQ(monitor.writes, (std::vector<std::string>{"\r\n", "h"}));
}

// ---- Page-6 style -------------------------------------------------------------------------

TEST_F(DspLink, Page6DetectionResults) {
  struct Case {
    uint32_t rate;
    Mode mode;
    bool garbage;
    int result;
    size_t opens;
    uint32_t baud;
  } cases[] = {
      {57600, Mode::kBios, false, 0, 6, 57600},
      {9600, Mode::kBios, false, 0, 1, 9600},
      {57600, Mode::kMain, false, 1, 6, 0},  // silent everywhere: boot into BIOS
      {57600, Mode::kMain, true, 2, 6, 0},   // characters but no prompt
  };
  for (const Case& c : cases) {
    FakeDspMonitor monitor(c.rate, c.mode);
    monitor.garbageAtOtherRates = c.garbage;
    DspMonitorLink link(monitor);
    std::string out;
    link.SetPage6Output([&](const std::string& t) { out += t; }, {});
    EXPECT_EQ(link.DetectBaudRate(), c.result) << c.rate;
    EXPECT_EQ(monitor.opens.size(), c.opens);
    EXPECT_EQ(link.BaudRate(), c.baud);
    EXPECT_TRUE(monitor.dtr);
    EXPECT_FALSE(monitor.rts);
    if (c.result == 0) {
      EXPECT_EQ(out, "testing Baudrate :" + std::string(c.opens, '.') + "finished.\r\n");
    } else if (c.result == 2) {
      EXPECT_EQ(out, "testing Baudrate :......\r\n no matching Baudrate found. Please type in Baudrate\r\n");
    }
  }
  FakeDspMonitor monitor(57600);
  monitor.failingRates = {14400};
  DspMonitorLink link(monitor);
  std::string replaced;
  link.SetPage6Output({}, [&](const std::string& t) { replaced = t; });
  EXPECT_EQ(link.DetectBaudRate(), 4);
  EXPECT_EQ(replaced, " comportError...\r\n");
}

TEST_F(DspLink, FirstReplyWaitGivesUpAfterFiftyOnePolls) {
  FakeDspMonitor monitor(9600, Mode::kCommand);
  DspMonitorLink link(monitor);
  ASSERT_EQ(link.OpenPage6Port(1, 9600), 0);
  std::string reply;
  uint64_t start = clock.GetTickCount64();
  EXPECT_EQ(link.WaitForFirstReply(reply), 1);
  EXPECT_EQ(clock.GetTickCount64() - start, 5100u);
  EXPECT_EQ(monitor.writes.size(), 0u);

  monitor.mode = Mode::kBios;
  link.Send("h");
  EXPECT_EQ(link.WaitForFirstReply(reply), 0);
  EXPECT_FALSE(reply.empty());
}

TEST_F(DspLink, Page6UploadFailures) {
  FakeDspMonitor monitor(115200);
  DspMonitorLink link(monitor);
  ASSERT_EQ(link.DetectBaudRate(), 0);
  std::string reply;
  uint64_t start = clock.GetTickCount64();
  EXPECT_EQ(link.Page6UploadIntelHex("!", "y", "no end record", {}, reply), Page6Upload::kNoSuccess);
  EXPECT_GE(clock.GetTickCount64() - start, 3000u);

  monitor.failWriteAt = static_cast<int>(monitor.writes.size()) + 3;  // the second chunk
  EXPECT_EQ(link.Page6UploadIntelHex("u", "i", HexFile(1000), {}, reply), Page6Upload::kWriteError);

  FakeDspMonitor reading(115200);
  DspMonitorLink link2(reading);
  ASSERT_EQ(link2.DetectBaudRate(), 0);
  reading.failReadAt = 1 + 1;  // detection read once; the first echo read fails
  EXPECT_EQ(link2.Page6UploadIntelHex("u", "i", HexFile(1000), {}, reply), Page6Upload::kReadError);
}

TEST_F(DspLink, Page6ConfigUpload) {
  const std::string config = "[DSP]\r\nbaudrate=115200\r\n";
  FakeDspMonitor monitor(57600);
  DspMonitorLink link(monitor);
  std::string out;
  link.SetPage6Output([&](const std::string& t) { out += t; }, {});
  ASSERT_EQ(link.DetectBaudRate(), 0);
  Page6ConfigResult r = link.Page6UploadConfig(config);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.comparisonOk);
  EXPECT_TRUE(r.uploadOk);
  EXPECT_EQ(monitor.configReceived, config);

  size_t writes = monitor.writes.size();
  EXPECT_EQ(link.Page6UploadConfig(std::string(kMaxConfigBytes + 1, 'x')).status, 3);
  EXPECT_EQ(monitor.writes.size(), writes);

  monitor.mode = Mode::kMain;  // nothing answers "u", "c"
  out.clear();
  EXPECT_EQ(link.Page6UploadConfig(config).status, 1);
  EXPECT_EQ(out, "timeout\r\n");
}

TEST_F(DspLink, Page6CommandInterface) {
  for (int ignored : {0, 1}) {
    FakeDspMonitor monitor(115200, Mode::kInitDiag);
    monitor.ignoreHandshakeCommands = ignored;
    DspMonitorLink link(monitor);
    link.SetBaudRate(115200);
    ASSERT_EQ(link.OpenPage6Port(2, 115200), 0);
    EXPECT_EQ(link.Page6EnterCommandInterface(), CommandInterface::kOk) << ignored;
    EXPECT_EQ(monitor.mode, Mode::kCommand);
  }
  FakeDspMonitor bios(115200);
  DspMonitorLink link(bios);
  link.SetBaudRate(115200);
  ASSERT_EQ(link.OpenPage6Port(2, 115200), 0);
  EXPECT_EQ(link.Page6EnterCommandInterface(), CommandInterface::kNotReady);
}

// ---- Configuration files ----------------------------------------------------------------

TEST(DspConfigFile, LargerThan2000BytesIsRefused) {
  travo::test::TempDir temp;
  const std::filesystem::path& dir = temp.Path();
  struct Case {
    size_t size;
    int result;
  } cases[] = {{0, 0}, {2000, 0}, {2001, 2}, {50000, 2}};
  for (const Case& c : cases) {
    auto path = dir / ("config" + std::to_string(c.size) + ".txt");
    std::ofstream(path, std::ios::binary) << std::string(c.size, 'c');
    std::string text = "stale";
    EXPECT_EQ(ReadConfigFile(path.string(), text), c.result) << c.size;
    EXPECT_EQ(text.size(), c.result == 0 ? c.size : 0u);
  }
  std::string text;
  EXPECT_EQ(ReadConfigFile((dir / "missing.txt").string(), text), 1);
}

// ---- Parsers ------------------------------------------------------------------------------------

TEST(DspMonitorParse, RecordedReplies) {
  ModuleBlock module = ParseModuleBlock(dspmon::test::kRecordedModule);
  ASSERT_TRUE(module.found);
  EXPECT_EQ(module.modelCode, "6713");
  EXPECT_EQ(module.hwRevision, "HW-Rev  : 3.1");
  EXPECT_EQ(module.biosRevisionText, "BIOS-Rev:I.3 ");
  EXPECT_EQ(BiosRevisionOf(module.biosRevisionText), "I.3");
  EXPECT_EQ(module.block.find("Set"), std::string::npos);
  EXPECT_EQ(module.block.rfind("D.Module", 0), 0u);
  EXPECT_EQ(FormatModuleBlock(module), module.block + "HW-Rev  : 3.1\r\nBIOS-Rev:I.3 \r\n\r\n \r\n");

  EXPECT_EQ(FormatModulePage(ParseModulePage(dspmon::test::kRecordedModulePage)),
            "JTAG\t= enabled\r\nUser\t= service\r\n\r\n");
  EXPECT_EQ(FormatModulePage(ParseModulePage("\r\nJTAG : on\r\n")), "JTAG\t= on\r\nUser not found\r\n\r\n");

  ConfigListing listing = ParseConfigListing(dspmon::test::kRecordedListing);
  EXPECT_EQ(
      FormatConfigListing(listing),
      "dspclk\t= 225MHz\r\nbaudrate\t= 115200\r\nhandshake\t= XON/XOFF\r\naddress\t= GPIB-12\r\nload\t= main.hex\r\n");
  EXPECT_EQ(BannerLine("xx\r\nKestrelon Works KXxxx Diag V1\r\nmenu"), "Kestrelon Works KXxxx Diag V1");
  EXPECT_EQ(BannerLine("nothing"), "");
}

TEST(DspMonitorParse, TruncatedRepliesGiveShortOrEmptyValues) {
  const std::string module(dspmon::test::kRecordedModule), listing(dspmon::test::kRecordedListing);
  for (size_t n = 0; n <= module.size(); ++n) {
    ModuleBlock m = ParseModuleBlock(std::string_view(module).substr(0, n));
    EXPECT_LE(m.modelCode.size(), 4u);
    EXPECT_LE(m.biosRevisionText.size(), 13u);
    EXPECT_EQ(m.found, n >= module.find("D.Module") + 8);
  }
  ModuleBlock cut = ParseModuleBlock("D.Module C67");
  EXPECT_EQ(cut.modelCode, "67");
  EXPECT_EQ(cut.hwRevision, "");
  EXPECT_EQ(cut.block, "D.Module C67");
  for (size_t n = 0; n <= listing.size(); ++n) {
    ConfigListing l = ParseConfigListing(std::string_view(listing).substr(0, n));
    EXPECT_LE(l.address.size(), 10u);
    if (!l.hasLoad) {
      EXPECT_TRUE(l.load.empty());
    }
  }
  ConfigListing none = ParseConfigListing("load=x.hex\r\n");  // "load" counts only after [PROGRAM]
  EXPECT_FALSE(none.hasLoad);
  EXPECT_FALSE(ParseConfigListing("address").address.size());
}

TEST(DspMonitorParse, BiosRevisionForCpld) {
  struct Case {
    const char* text;
    const char* model;
    CpldBiosCheck check;
  } cases[] = {
      {"BIOS-Rev: I.3", "6713", CpldBiosCheck::kOk},
      {"BIOS-Rev:I.3 ", "6713", CpldBiosCheck::kOk},  // a trailing blank is trimmed
      {"BIOS-Rev: 1.2", "6713", CpldBiosCheck::kOk},
      {"BIOS-Rev: I.2", "6701", CpldBiosCheck::kOk},
      {"BIOS-Rev:I.3x", "6701", CpldBiosCheck::kUnknown},  // no prefix match
      {"BIOS-Rev: .3", "6713", CpldBiosCheck::kTooOld},    // no substring match; 0.3 is old
      {"BIOS-Rev: 1.0", "6713", CpldBiosCheck::kTooOld},
      {"BIOS-Rev: 1.0", "6711", CpldBiosCheck::kUnknown},
      {"BIOS-Rev: 2.0", "6713", CpldBiosCheck::kUnknown},
      {"", "6713", CpldBiosCheck::kTooOld},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckCpldBios(c.text, c.model), c.check) << c.text;
  EXPECT_EQ(ModelCodeOf("TMS320C6713"), "6713");
  EXPECT_EQ(ModelCodeOf("C6"), "6");
  EXPECT_EQ(ModelCodeOf("c6713"), "");
  EXPECT_EQ(SliceAt("abc", "x", 3), "");
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>

#include "GPIBInstrument.h"
#include "GPIBTestSupport.h"
#include "services/AppCounters.h"

namespace travo::test {
namespace {

// --- Against the SCPI simulator on a socket.

class GpibSocket : public GpibSocketFixture {};

TEST_F(GpibSocket, ConnectIdentifiesAndResetsBothDelays) {
  CDriverGPIBInstrument driver;
  Prepare(driver, {{"GPIBRxDelay", 500}, {"GPIBTxDelay", 7}});
  EXPECT_EQ(driver.GetRxDelay(), 500);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_TRUE(driver.IsConnected());
  EXPECT_EQ(driver.GetProperties().GetStringEx("IDN"), "SIMCO,SIM-1,0001,1.0");
  EXPECT_EQ(driver.GetRxDelay(), 100);
  EXPECT_EQ(driver.GetTxDelay(), 100);
  EXPECT_EQ(driver.GetProperties().GetInt("GPIBRxDelay"), 100);
  EXPECT_EQ(driver.GetProperties().GetInt("GPIBTxDelay"), 100);
  EXPECT_EQ(Received(), std::vector<std::string>{"*IDN?"});
  // A second connect reconnects and resets the delays again.
  driver.SetRxDelay(300);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetRxDelay(), 100);
  EXPECT_EQ(m_server.Connections(), 2);
}

TEST_F(GpibSocket, ThreeEmptyAnswersGive63) {
  m_model.SetAnswer("*IDN?", "");
  CDriverGPIBInstrument driver;
  Prepare(driver);
  EXPECT_EQ(driver.Connect(), CDriverGPIBInstrument::kNotAvailable);
  EXPECT_FALSE(driver.IsConnected());
  EXPECT_EQ(Count("*IDN?"), 3);
  // The failed connect let its session go: the next one works.
  m_model.SetAnswer("*IDN?", "SIMCO,SIM-2,7,2.0");
  EXPECT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetProperties().GetStringEx("IDN"), "SIMCO,SIM-2,7,2.0");
}

TEST_F(GpibSocket, WithMavAReadWaitsForTheMessageAvailableBit) {
  CDriverGPIBInstrument driver;
  Prepare(driver, {{"UseMAV", 1}});
  ASSERT_EQ(driver.Connect(), 0);
  m_model.WithholdAnswer("MEAS?");
  ASSERT_EQ(driver.Write("MEAS?"), 5);
  std::string text = "x";
  int count = -1;
  EXPECT_EQ(driver.Read(text, count), kViErrorResponsePending);
  EXPECT_EQ(text, "");

  // Query keeps asking until the answer time-out on the program clock.
  const uint64_t start = m_clock.GetTickCount64();
  std::string answer;
  EXPECT_EQ(driver.Query("MEAS?", answer), -1);
  const uint64_t waited = m_clock.GetTickCount64() - start;
  EXPECT_GE(waited, 16000u);
  EXPECT_LT(waited, 16500u);

  // A late answer is taken as soon as the status byte says it waits.
  m_model.SetAnswer("MEAS?", "7.5");
  m_model.SetAnswerDelay("MEAS?", 1000);
  const uint64_t again = m_clock.GetTickCount64();
  EXPECT_EQ(driver.Query("MEAS?", answer), 0);
  EXPECT_EQ(answer, "7.5");
  EXPECT_GE(m_clock.GetTickCount64() - again, 1000u);
  EXPECT_LT(m_clock.GetTickCount64() - again, 1500u);
}

TEST_F(GpibSocket, WithMavAWriteFirstDropsStaleAnswers) {
  CDriverGPIBInstrument driver;
  Prepare(driver, {{"UseMAV", 1}});
  ASSERT_EQ(driver.Connect(), 0);
  m_model.SetAnswer("OLD?", "stale");
  m_model.SetAnswer("NEW?", "fresh");
  ASSERT_EQ(driver.Send("OLD?"), 0);
  driver.WaitForAccess();
  std::string answer;
  EXPECT_EQ(driver.Query("NEW?", answer), 0);
  EXPECT_EQ(answer, "fresh");
}

TEST_F(GpibSocket, ProbeAsksWithoutStayingConnected) {
  CDriverGPIBInstrument driver;
  Prepare(driver);
  int error = -1;
  EXPECT_EQ(driver.CheckConnection(&error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(driver.IsConnected());
  EXPECT_EQ(Count("*IDN?"), 1);

  m_model.WithholdAnswer("*IDN?");
  driver.SetVisaDescriptor("TCPIP0::127.0.0.1::1::SOCKET");
  EXPECT_EQ(driver.CheckConnection(&error), 0);
  EXPECT_EQ(error, CDriverGPIBInstrument::kNotPresent);
}

TEST_F(GpibSocket, ActivationMatchesAndRunsTheVersionCheckOnlyWhileOn) {
  m_model.SetIdn("SIMCO,PM-201,SN0001,1.0");
  CDriverGPIBInstrument driver;
  driver.SetCommandFileName("PowerMeter.xml");
  Prepare(driver);
  ASSERT_EQ(driver.LoadCommandList(), 0);
  // Until the instrument has told its model, the command file's short name
  // stands for it.
  EXPECT_EQ(driver.GetDisplayName(), "PM-200 (" + m_server.Resource() + ")");
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.Activate(), 0);
  EXPECT_EQ(driver.GetProperties().GetInt("VersionChecks"), 1);
  EXPECT_EQ(driver.GetProperties().GetInt("Activations"), 1);
  EXPECT_EQ(driver.GetDisplayName(), "PM-201 (" + m_server.Resource() + ")");
  driver.SetVersionCheck(0);
  EXPECT_EQ(driver.Activate(), 0);
  EXPECT_EQ(driver.GetProperties().GetInt("VersionChecks"), 1);
  EXPECT_EQ(driver.GetProperties().GetInt("Activations"), 2);
  EXPECT_TRUE(Got("*CLS", 2));
}

// An address set in the properties (the sheet, then ResetSettings) is the
// one listed, before the driver has taken it.
TEST(GPIBDisplayName, ShowsTheAddressTheDriverWillConnectTo) {
  CDriverGPIBInstrument driver;
  driver.GetProperties().SetString("ShortName", "PM-200");
  EXPECT_EQ(driver.GetDisplayName(), "PM-200 (GPIB0::20::INSTR)");
  driver.Initialize();
  driver.GetProperties().SetString("VisaDescriptor", "GPIB0::7::INSTR");
  EXPECT_EQ(driver.ResetSettings(), 0);
  EXPECT_EQ(driver.GetDisplayName(), "PM-200 (GPIB0::7::INSTR)");
  driver.Initialize();
  EXPECT_EQ(driver.GetVisaDescriptor(), "GPIB0::7::INSTR");
  driver.SetModelCode("PM-201");
  EXPECT_EQ(driver.GetDisplayName(), "PM-201 (GPIB0::7::INSTR)");
}

// A driver is never listed by an empty name: its short name, else its long
// name, else its command file's name (before that file was read).
TEST(GPIBDisplayName, IsNeverEmpty) {
  const struct {
    const char* shortName;
    const char* longName;
    const char* file;
    const char* listed;
  } cases[] = {
      {"SCPI Power Meter", "Optical power meter (SCPI)", "/x/ScpiPowerMeter.xml", "SCPI Power Meter"},
      {"", "Optical power meter (SCPI)", "/x/ScpiPowerMeter.xml", "Optical power meter (SCPI)"},
      {"", "", "/x/ScpiPowerMeter.xml", "ScpiPowerMeter"},
      {"", "", "", "CDriverGPIBInstrument"},
  };
  for (const auto& c : cases) {
    CDriverGPIBInstrument driver;
    if (*c.shortName) driver.GetProperties().SetString("ShortName", c.shortName);
    if (*c.longName) driver.GetProperties().SetString("LongName", c.longName);
    driver.SetCommandFileName(c.file);
    EXPECT_EQ(driver.GetDisplayName(), std::string(c.listed) + " (GPIB0::20::INSTR)") << c.listed;
  }
}

TEST_F(GpibSocket, ActivationOfAnotherInstrumentGives70) {
  m_model.SetIdn("OTHERCO,XY-9,1,1");
  CDriverGPIBInstrument driver;
  driver.SetCommandFileName("PowerMeter.xml");
  Prepare(driver);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.Activate(), CDriverGPIBInstrument::kNotPresent);
  EXPECT_EQ(driver.GetProperties().GetInt("Activations"), 0);
}

TEST_F(GpibSocket, MissingCommandFileGives102) {
  CDriverGPIBInstrument driver;
  driver.SetCommandFileName("NoSuchMeter.xml");
  Prepare(driver);
  EXPECT_EQ(driver.Connect(), CDriverGPIBInstrument::kCommandListError);
  EXPECT_EQ(m_server.Connections(), 0);
}

// --- Against the recording VISA layer.

class GpibRecording : public GpibRecordingFixture {};

TEST_F(GpibRecording, ConnectFailuresAndWhatTheyLeaveOpen) {
  const struct {
    const char* name;
    const char* operation;
    ViStatus status;
    int expected;
  } cases[] = {
      {"no resource manager", "OpenDefaultRM", kViErrorSystem, CDriverGPIBInstrument::kNotAvailable},
      {"open fails", "Open", kViErrorResourceNotFound, CDriverGPIBInstrument::kNotPresent},
      {"time-out unreadable", "GetAttribute", kViErrorAttributeNotSupported, CDriverGPIBInstrument::kNotAvailable},
      {"time-out not taken", "SetAttribute", kViErrorAttributeNotSupported, CDriverGPIBInstrument::kNotAvailable},
      {"no listeners", "Write", kViErrorNoListeners, CDriverGPIBInstrument::kNoListeners},
      {"write fails", "Write", kViErrorIo, CDriverGPIBInstrument::kNotAvailable},
  };
  for (const auto& c : cases) {
    RecordingVisa visa;
    ScopedVisa scope(visa);
    {
      CDriverGPIBInstrument driver;
      driver.Initialize();
      visa.FailNext(c.operation, c.status);
      EXPECT_EQ(driver.Connect(), c.expected) << c.name;
      EXPECT_FALSE(driver.IsConnected()) << c.name;
      EXPECT_EQ(visa.OpenSessions(), TheVisaResourceManager().IsOpen() ? 1u : 0u) << c.name;
    }
    TheVisaResourceManager().Close();
  }
}

TEST_F(GpibRecording, ConnectGivesTheInstrumentTheFirstTimeout) {
  CDriverGPIBInstrument driver;
  ConnectDriver(driver);
  driver.Disconnect();
  m_visa.QueueAnswer("REC,R-1,1,1\n");
  ASSERT_EQ(driver.Connect(), 0);
  const std::vector<std::string> calls = m_visa.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "Close 100");
  EXPECT_EQ(calls[1], "Open GPIB0::9::INSTR");
  EXPECT_EQ(calls[2], "GetAttribute 101 3FFF001A");
  EXPECT_EQ(calls[3], "SetAttribute 101 3FFF001A 16000");
}

TEST_F(GpibRecording, StripCutsFromAnAnswerEndingInLineFeed) {
  const struct {
    std::string answer;
    int strip;
    std::string expected;
    int length;
  } cases[] = {
      {"ABC\n", 1, "ABC", 3},
      {"ABC\r\n", 2, "ABC", 3},
      {"ABC", 1, "ABC", 3},
      {"AB\n", 4, "", 0},
      {"", 1, "", 0},
      {"ABC\n", 0, "ABC\n", 4},
      // A block's data are never cut, only the line end behind them.
      {"#12\n\n\n", 1, "#12\n\n", 5},
      {"#12\n\n", 1, "#12\n\n", 5},
  };
  CDriverGPIBInstrument driver;
  ConnectDriver(driver);
  for (const auto& c : cases) {
    m_visa.QueueAnswer(c.answer);
    std::string answer = "old";
    EXPECT_EQ(driver.ReadWithTimeout(answer, c.strip), c.length) << c.answer;
    EXPECT_EQ(answer, c.expected) << c.answer;
  }
}

// The vendor library may end a read at a line feed inside a block's data or
// hand the block over in pieces: the answer is read on by the block's length
// field. A block that does not come whole, or a malformed header, fails and
// the input is drained, so that the next read gets its own answer.
TEST_F(GpibRecording, ABlockIsReadOnByItsLengthField) {
  CDriverGPIBInstrument driver;
  ConnectDriver(driver);
  const std::string data("\x01\n\x02\r\n\x03\n\x04", 8);
  m_visa.QueueAnswer("#18" + data.substr(0, 2));
  m_visa.QueueAnswer(data.substr(2, 3));
  m_visa.QueueAnswer(data.substr(5) + "\n");
  std::string answer;
  EXPECT_EQ(driver.ReadWithTimeout(answer, 1), 11);
  EXPECT_EQ(answer, "#18" + data);

  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } failures[] = {
      {"rest never comes", {"#18" + data.substr(0, 2)}},
      {"malformed header", {"#3x\n", "LEFT\n", "OVER\n"}},
  };
  for (const auto& f : failures) {
    for (const std::string& piece : f.pieces) m_visa.QueueAnswer(piece);
    m_visa.ClearCalls();
    answer = "old";
    EXPECT_EQ(driver.ReadWithTimeout(answer, 1), -1) << f.name;
    EXPECT_EQ(answer, "") << f.name;
    // Drained with a short time-out, then the session's own again.
    const std::vector<std::string> calls = m_visa.Calls();
    auto endsWith = [](const std::string& call, const std::string& end) {
      return call.size() >= end.size() && call.compare(call.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
      return endsWith(call, "3FFF001A 100");
    })) << f.name;
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(endsWith(calls.back(), "3FFF001A 16000")) << calls.back();
    m_visa.QueueAnswer("NEXT\n");
    EXPECT_EQ(driver.ReadWithTimeout(answer, 1), 4) << f.name;
    EXPECT_EQ(answer, "NEXT") << f.name;
  }
}

TEST_F(GpibRecording, EmulationSucceedsWithoutTraffic) {
  CDriverGPIBInstrument driver;
  ConnectDriver(driver);
  SetEmulation(true);
  std::string answer;
  EXPECT_EQ(driver.Send("X"), 0);
  EXPECT_EQ(driver.Query("Y?", answer), 0);
  EXPECT_EQ(driver.QueueCommand("Z", 0), 0);
  EXPECT_EQ(driver.QueueCommand("16,16", IGPIBBus::kQueueStatusWait), 0);
  driver.WaitForAccess();
  EXPECT_TRUE(m_visa.Calls().empty());
  SetEmulation(false);
  driver.Disconnect();
  EXPECT_EQ(driver.Send("X"), -1);
  EXPECT_EQ(driver.Query("Y?", answer), -1);
  EXPECT_EQ(driver.QueueCommand("Z", 0), -1);
}

TEST_F(GpibRecording, FailedPollLeavesAllBitsSet) {
  CDriverGPIBInstrument driver;
  ConnectDriver(driver);
  m_visa.QueueStatusByte(0x52);
  uint16_t status = 0;
  EXPECT_EQ(driver.PollStatusByte(status), 0);
  EXPECT_EQ(status, 0x52);
  m_visa.FailNext("ReadSTB", kViErrorIo);
  EXPECT_EQ(driver.PollStatusByte(status), kViErrorIo);
  EXPECT_EQ(status, 0xFFFF);
  EXPECT_EQ(driver.GetLastStatusByte(), 0xFFFF);
}

// The VISA scan: an address answers when its test open works; an empty
// address ("no listeners") is passed over, a board that is not configured
// ends the scan.
TEST_F(GpibRecording, VisaScanEndsOnlyOnAnUnconfiguredBoard) {
  const struct {
    ViStatus atThree;
    bool ends;
  } cases[] = {{kViErrorInterfaceNotConfigured, true}, {kViErrorNoListeners, false}, {kViErrorResourceNotFound, false}};
  for (const auto& c : cases) {
    RecordingVisa visa;
    ScopedVisa scope(visa);
    {
      CDriverGPIBInstrument driver;
      driver.Initialize();
      visa.QueueAnswer("ONE\n");
      visa.QueueAnswer("TWO\n");
      visa.SetOpenResult("GPIB0::3::INSTR", c.atThree);
      std::vector<std::string> found{"old"};
      EXPECT_EQ(driver.ScanBus(0, found), 0);
      EXPECT_EQ(found, (std::vector<std::string>{"0001:ONE", "0002:TWO"}));
      const std::vector<std::string> calls = visa.Calls();
      const bool reachedFour = std::count(calls.begin(), calls.end(), "Open GPIB0::4::INSTR") > 0;
      EXPECT_EQ(reachedFour, !c.ends) << std::hex << c.atThree;
      // The instruments were asked with the scan's short time-out, which
      // is put back afterwards.
      for (const std::string& call : calls) {
        if (call.rfind("SetAttribute", 0) == 0) {
          EXPECT_EQ(call.substr(call.size() - 4), " 100") << call;
        }
      }
      EXPECT_EQ(driver.GetTimeout(), 16000u);
      EXPECT_FALSE(driver.IsConnected());
    }
    TheVisaResourceManager().Close();
  }
}

TEST_F(GpibRecording, CancelledScanGives87AndRestoresTheTimeout) {
  CDriverGPIBInstrument driver;
  driver.Initialize();
  m_visa.QueueAnswer("ONE\n");
  m_host.PushProgressCancelAfter(1);
  std::vector<std::string> found;
  EXPECT_EQ(driver.ScanBus(2, found), CDriverGPIBInstrument::kInterrupted);
  EXPECT_EQ(found, std::vector<std::string>{"0201:ONE"});
  EXPECT_EQ(driver.GetTimeout(), 16000u);
  const std::vector<PromptRecord> prompts = m_host.Requests();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "Scanning at GPIB2 ... (this may take some minutes)");
  EXPECT_TRUE(prompts[0].progress->closed);
  EXPECT_EQ(driver.GetRxDelay(), 100);
}

TEST(VisaResourceManager, OpensOnceAndKeepsAHandleItCouldNotClose) {
  RecordingVisa visa;
  ScopedVisa scope(visa);
  VisaResourceManager manager;
  EXPECT_EQ(manager.Close(), kViErrorClosingFailed);
  visa.FailNext("OpenDefaultRM", kViErrorSystem);
  ViSession handle = 7;
  EXPECT_EQ(manager.Get(handle), kViErrorSystem);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(manager.Get(handle), 0);
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(manager.Open(), 0);
  EXPECT_EQ(manager.Get(handle), 0);
  visa.FailNext("Close", kViErrorIo);
  EXPECT_EQ(manager.Close(), kViErrorIo);
  EXPECT_TRUE(manager.IsOpen());
  EXPECT_EQ(manager.Close(), 0);
  EXPECT_FALSE(manager.IsOpen());
  const std::vector<std::string> calls = visa.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenDefaultRM"), 2);
}

TEST(GPIBDescriptor, AddressIsTheNumberBetweenTheFirstTwoSeparators) {
  const struct {
    const char* descriptor;
    int address;
  } cases[] = {{"GPIB0::20::INSTR", 20},
               {"GPIB1::7", 7},
               {"GPIB0::::INSTR", -1},
               {"GPIB0::x1::INSTR", -1},
               {"TCPIP0::1::2::SOCKET", -1},
               {"GPIB0", -1},
               {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(CDriverGPIBInstrument::GetGPIBAddress(c.descriptor), c.address) << c.descriptor;
}

TEST(GPIBDescriptor, ReplaceFirstChangesOnlyTheFirstMarker) {
  EXPECT_EQ(CDriverGPIBInstrument::ReplaceFirst("SOUR{source}:POW {source}", "{source}", "2"), "SOUR2:POW {source}");
  EXPECT_EQ(CDriverGPIBInstrument::ReplaceFirst("POW?", "{source}", "2"), "POW?");
  EXPECT_EQ(CDriverGPIBInstrument::ReplaceFirst("POW?", "", "2"), "POW?");
}

// --- Whether VISA can reach GPIB at all.

TEST(GpibVisaCheck, OnlyAVisaLayerThatReachesGpibCounts) {
  ScopedEnv library("TRAVO_VISA_LIBRARY", "libNoSuchVisaHere.so");
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters(counters);
  AllowMissingVisaReportAgain();
  // Our own backend serves sockets and serial lines, no GPIB board.
  EXPECT_EQ(CDriverGPIBInstrument::CheckVisaLibrary(1), 0);
  EXPECT_TRUE(counters.MessageBoxes().empty());
  EXPECT_EQ(CDriverGPIBInstrument::CheckVisaLibrary(0), 0);
  EXPECT_EQ(counters.MessageBoxes().size(), 1u);
  RecordingVisa visa;
  ScopedVisa installed(visa);
  EXPECT_EQ(CDriverGPIBInstrument::CheckVisaLibrary(0), 1);
  AllowMissingVisaReportAgain();
}

class GpibWithoutVisa : public GpibFixture {};

TEST_F(GpibWithoutVisa, ConnectToAGpibResourceGives63AndSaysWhatIsMissing) {
  ScopedEnv library("TRAVO_VISA_LIBRARY", "libNoSuchVisaHere.so");
  RecordingAppCounters counters;
  ScopedAppCounters scopedCounters(counters);
  AllowMissingVisaReportAgain();
  CDriverGPIBInstrument driver;
  driver.GetProperties().SetString("VisaDescriptor", "GPIB0::20::INSTR");
  driver.Initialize();
  EXPECT_EQ(driver.Connect(), CDriverGPIBInstrument::kNotAvailable);
  EXPECT_FALSE(driver.IsConnected());
  ASSERT_EQ(counters.MessageBoxes().size(), 1u);
  EXPECT_NE(counters.MessageBoxes()[0].text.find("Could not find VISA drivers"), std::string::npos);
  AllowMissingVisaReportAgain();
}

}  // namespace
}  // namespace travo::test

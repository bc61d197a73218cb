// The polarimeter device against the simulated instrument: activation with
// the firmware question and the internal laser, modes and reads, bars,
// settings, properties, the Trace stream and the laser coupling.
#include <atomic>
#include <filesystem>
#include <thread>

#include "InstrumentTestSupport.h"

namespace travo::test {
namespace {

// A firmware file named for the simulated KX-10 in the program's
// "Firmware/Info.ini".
class PolarimeterFirmwareTest : public PolarimeterDeviceTest {
 protected:
  // The constructor runs before SetUp, so the file and the environment variable are in place
  // before the base fixture sets up the device.
  PolarimeterFirmwareTest() : m_home("TRAVO_HOME", m_program.Path().string()) {
    std::filesystem::create_directories(m_program.Path() / "Firmware");
    // Four lines in a fixed order: the instrument name, its class, the firmware version on offer
    // and the firmware file. The tests below expect the last one in the update dialog's call.
    WriteText((m_program.Path() / "Firmware" / "Info.ini").string(), "KX-10\nPolarimeter\n9.9\nkx10_99.bin\n");
  }
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    // Set after the base SetUp so that these values stand at activation. The class matches the
    // second line of the file and revision 1.0 lies below its 9.9, which makes the question come
    // up.
    Model().SetIdentityKey("HWCLS", "Polarimeter");
    Model().SetIdentityKey("SWREV", "1.0");
  }
  int Questions() const {
    int count = 0;
    // The comparison adds 0 or 1 for each message, so other messages may appear without disturbing
    // the count.
    for (const std::string& text : MessageTexts()) count += text.find("older firmware version") != std::string::npos;
    return count;
  }

  // Must stay declared before m_home: members are constructed in this order and m_home's
  // initializer reads this path. On destruction the variable goes first, while the folder still
  // exists.
  TempDir m_program;
  ScopedEnv m_home;
};

TEST_F(PolarimeterFirmwareTest, ADeclinedUpdateIsAskedOncePerRun) {
  // Only one answer is queued for two activations. The count of questions stays at 1 after the
  // second, so the refusal outlives Deactivate.
  m_prompts.PushMessageBoxResult(IDNO);
  ASSERT_EQ(Activate(), 0);
  EXPECT_EQ(Questions(), 1);
  EXPECT_NE(MessageTexts().front().find("The instrument KX-10 (S/N:"), std::string::npos);
  device->Deactivate();
  ASSERT_EQ(Activate(), 0);
  EXPECT_EQ(Questions(), 1);
  EXPECT_TRUE(m_dialogs.Calls().empty());
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
}

// The user agrees, but the dialog's outcome is set to 0, 0. Activation then ends with 89, the
// device stays inactive and the busy count must be back at 0 on this early way out.
TEST_F(PolarimeterFirmwareTest, AnUpdateThatWritesNothingRefusesActivation) {
  m_prompts.PushMessageBoxResult(IDYES);
  m_dialogs.SetFirmwareOutcome(0, 0);
  EXPECT_EQ(Activate(), 89);
  ASSERT_EQ(m_dialogs.Calls().size(), 1u);
  EXPECT_NE(m_dialogs.Calls()[0].find("kx10_99.bin"), std::string::npos);
  EXPECT_FALSE(device->IsActive());
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
}

// The laser is present with its switch off: it is still reported, with its wavelength, but
// switching it on answers 64. No output block is written at all, not even the switch-off block
// that activation sends in the next test.
TEST_F(PolarimeterDeviceTest, TheLaserNeedsItsSwitch) {
  GiveLaser(false);
  ASSERT_EQ(Activate(), 0);
  EXPECT_TRUE(device->HasLaser());
  EXPECT_DOUBLE_EQ(device->GetLaserWavelength(), 850.0);
  EXPECT_EQ(device->SetLaser(1), 64);
  EXPECT_EQ(device->GetLaser(), 0);
  EXPECT_TRUE(Model().Outputs().OutputBlocks().empty());
}

TEST_F(PolarimeterDeviceTest, TheLaserDriveFollowsTheNominalCurrent) {
  GiveLaser(true, 10.0);
  ASSERT_EQ(Activate(), 0);
  // Activation switches the laser off.
  ASSERT_EQ(Model().Outputs().OutputBlocks().size(), 1u);
  EXPECT_EQ(Model().Outputs().OutputBlocks()[0], std::vector<uint8_t>(40, 0));
  EXPECT_EQ(device->SetLaser(1), 0);
  EXPECT_EQ(device->GetLaser(), 1);
  const std::vector<uint8_t> block = Model().Outputs().OutputBlocks().back();
  ASSERT_EQ(block.size(), 40u);
  // The first 4 of the 40 bytes hold the drive word and the other 36 must stay zero. The word is
  // copied out because a byte vector may not be read through an int32_t pointer.
  int32_t word = 0;
  std::memcpy(&word, block.data(), 4);
  EXPECT_EQ(word, 2717);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.end()), std::vector<uint8_t>(36, 0));
  EXPECT_EQ(Get(*device, "Laser"), "1");
  EXPECT_EQ(Command(*device, "Set Laser,0"), 0);
  EXPECT_EQ(device->GetLaser(), 0);
}

// The PER application's align worker switches the light source while the
// GUI thread shows it; under ThreadSanitizer this shows the flag is shared
// safely. The worker starts only once the reader runs and goes on until the
// reader has read a number of times while it switched, so the two really
// overlap whatever the scheduler does.
TEST_F(PolarimeterDeviceTest, AWorkerSwitchesTheLaserWhileTheGuiReadsIt) {
  constexpr int kMinimumReads = 200;
  constexpr int kMinimumSwitches = 20;
  GiveLaser(true, 10.0);
  ASSERT_EQ(Activate(), 0);
  // These four are shared between the two threads and must be atomic, or the test would add data
  // races of its own to the ones it looks for.
  std::atomic<bool> readerRunning{false};
  std::atomic<bool> done{false};
  std::atomic<int> overlappedReads{0};
  std::atomic<int> failedSwitches{0};
  std::thread worker([&] {
    while (!readerRunning) std::this_thread::yield();
    // Each pass switches on and then off, hence the step of 2. The loop needs at least 10 passes
    // and 200 counted reads, and because it leaves after SetLaser(0) the laser is surely off at
    // the final check.
    for (int switches = 0; switches < kMinimumSwitches || overlappedReads < kMinimumReads; switches += 2) {
      if (device->SetLaser(1) != 0) ++failedSwitches;
      if (device->SetLaser(0) != 0) ++failedSwitches;
    }
    // Set only once both minimums are met. The reader keeps reading until then, so neither thread
    // can wait for the other for ever.
    done = true;
  });
  // A plain int is enough, since only the reading thread touches it.
  int badValues = 0;
  readerRunning = true;
  while (!done) {
    const int on = device->GetLaser();
    if (on != 0 && on != 1) ++badValues;
    ++overlappedReads;
  }
  worker.join();
  EXPECT_EQ(failedSwitches, 0);
  EXPECT_EQ(badValues, 0);
  EXPECT_GE(overlappedReads, kMinimumReads);
  EXPECT_EQ(device->GetLaser(), 0);
}

TEST_F(PolarimeterDeviceTest, BarsFollowTheLaserTheDebugSwitchAndEmbeddedMode) {
  GiveLaser(true);
  ASSERT_EQ(Activate(), 0);
  EXPECT_EQ(device->GetBarCount(), 2);
  EXPECT_EQ(device->GetBarNames(1), "Laser");
  // The bar count is worked out at each call, not fixed at activation: 2 with the laser, 3 once
  // the debug switch is on, and 0 in embedded mode although both still hold.
  m_environment.SetDebugSwitch(true);
  EXPECT_EQ(device->GetBarCount(), 3);
  EXPECT_EQ(device->GetBarNames(2), "Debug");
  m_environment.SetEmbeddedMode(true);
  EXPECT_EQ(device->GetBarCount(), 0);
  EXPECT_EQ(device->ShowBar(0, 1), 0);
  // The whole list is compared, so a further call to the application document, or another order,
  // fails the test.
  const auto calls = m_documents.AppCalls();
  EXPECT_EQ(calls, (std::vector<std::string>{"ShowApplicationXMLBar 1 1", "ShowApplicationXMLBar 2 1"}));
  // Without a main frame no bar is made.
  EXPECT_EQ(device->CreateBars(nullptr), -1);
}

TEST_F(PolarimeterDeviceTest, ModesProgramTheDriverAndTheTick) {
  ASSERT_EQ(Activate(), 0);
  EXPECT_EQ(device->GetMode(), 1);
  EXPECT_EQ(driver->GetLoggingMode(), 1);
  struct Case {
    const char* command;
    int mode;
    int measurement;
  };
  // The order matters: starting from mode 1, each command leads to a mode other than the one
  // before it (3, 2, 0, 1), so a command that did nothing would be noticed.
  for (const Case& c : {Case{"Trace", 3, 2}, Case{"Oneshot", 2, 1}, Case{"Stop", 0, 0}, Case{"Continuous", 1, 1}}) {
    SCOPED_TRACE(c.command);
    // Raises the soft trigger before each mode change, so that the 0 read afterwards shows that
    // the change cleared it.
    EXPECT_EQ(Command(*device, "Trigger"), 0);
    EXPECT_EQ(device->GetSoftTrigger(), 1);
    EXPECT_EQ(Command(*device, c.command), 0);
    EXPECT_EQ(device->GetMode(), c.mode);
    EXPECT_EQ(Get(*device, "Mode"), c.command);
    EXPECT_EQ(driver->GetMeasurementMode(), c.measurement);
    EXPECT_EQ(driver->GetLoggingMode(), c.mode == 0 ? 0 : 1);
    EXPECT_EQ(device->GetSoftTrigger(), 0);
    EXPECT_EQ(device->IsBusy(), c.mode != 0);
  }
  device->Deactivate();
  // The same command that answered 0 while active answers 52 once the device is deactivated.
  EXPECT_EQ(Command(*device, "Trigger"), 52);
}

TEST_F(PolarimeterDeviceTest, LoadSettingsEndsInContinuousAndKeepsTheReferenceSOPs) {
  // Leaves continuous mode first, so that the mode 1 read at the end can only come from
  // LoadSettings.
  device->SetMode(0);
  // The serial number becomes part of the file name, so it has to be set before saving and be the
  // same when loading.
  driver->SetSerialNumber("P123");
  driver->GetRefSOP1()[2] = 0.5;
  driver->RefSOP2Type() = 3;
  CCalibrationMatrix entry;
  driver->GetRefSOPSet().Add(entry);
  ASSERT_EQ(device->SaveSettings(), 0);
  EXPECT_TRUE(std::filesystem::exists(FolderFile("RefSOPDataP123.pcal")));
  // Wipes the values in memory between saving and loading. Without this the checks below would
  // pass even if nothing were read back.
  driver->GetRefSOP1()[2] = 0.0;
  driver->RefSOP2Type() = 0;
  driver->GetRefSOPSet().RemoveAll(true);
  ASSERT_EQ(device->LoadSettings(), 0);
  EXPECT_EQ(device->GetMode(), 1);
  EXPECT_DOUBLE_EQ(driver->GetRefSOP1()[2], 0.5);
  EXPECT_EQ(driver->RefSOP2Type(), 3);
  EXPECT_EQ(driver->GetRefSOPSet().GetCount(), 1);
  EXPECT_EQ(driver->GetSerialNumber(), "P123");
}

TEST_F(PolarimeterDeviceTest, AReadThatStaysBusyEndsAfterItsBound) {
  ASSERT_EQ(Activate(), 0);
  // About 1.07 billion busy polls, far more than the read will wait for, so only its time limit
  // can end it.
  SimPol().SetBusyPolls(1 << 30);
  const uint64_t start = m_clock.GetTickCount64();
  CMeasurementSOP measurement;
  EXPECT_EQ(device->ReadSOPMeasurement(&measurement), 1551);
  const uint64_t waited = m_clock.GetTickCount64() - start;
  // The wait must last at least the margin and may exceed it by less than 60000 ms. Time is taken
  // from m_clock, not from the system clock.
  EXPECT_GE(waited, CDevicePolarimeter::kBusyMarginMs);
  EXPECT_LT(waited, CDevicePolarimeter::kBusyMarginMs + 60000);
}

TEST_F(PolarimeterDeviceTest, AReadStartsTheAcquisitionAndReturnsItsSamples) {
  ASSERT_EQ(Activate(), 0);
  // Two busy polls make the read go through its waiting loop before samples arrive.
  SimPol().SetBusyPolls(2);
  CMeasurementSOP measurement;
  EXPECT_EQ(device->ReadSOPMeasurement(&measurement), 0);
  EXPECT_GT(measurement.GetRowCount(), 0);
  EXPECT_FALSE(SimPol().ActiveModes().empty());
}

TEST_F(PolarimeterDeviceTest, TriggerAndGainProperties) {
  ASSERT_EQ(Activate(), 0);
  EXPECT_EQ(Command(*device, "Set TriggerSource,TTLHigh"), 0);
  EXPECT_EQ(Get(*device, "TriggerSource"), "TTLHigh");
  EXPECT_EQ(Get(*device, "PreTrigSamples"), "0");
  // A word or code not in the list is refused and the source kept.
  EXPECT_EQ(Command(*device, "Set TriggerSource,Bogus"), 17);
  EXPECT_EQ(Command(*device, "Set TriggerSource,7"), 17);
  EXPECT_EQ(Get(*device, "TriggerSource"), "TTLHigh");

  // Values are held between 0 and 2 and read back with three decimals: 5 becomes 2.000, -1 becomes
  // 0.000 and 0.25 passes unchanged.
  for (const auto& [written, read] : {std::pair{"5", "2.000"}, std::pair{"-1", "0.000"}, std::pair{"0.25", "0.250"}}) {
    EXPECT_EQ(Command(*device, std::string("Set TraceSensitivity,") + written), 0);
    EXPECT_EQ(Get(*device, "TraceSensitivity"), read);
  }
  // An out-of-range gain is accepted and limited, not refused: 99 reaches the instrument as 13 and
  // -3 as 0. Automatic gain reads as off afterwards.
  EXPECT_EQ(Command(*device, "Set Gain,99"), 0);
  ASSERT_FALSE(SimPol().GainWrites().empty());
  EXPECT_EQ(SimPol().GainWrites().back(), std::make_pair(0, 13));
  EXPECT_EQ(driver->GetAutoGain(), 0);
  EXPECT_EQ(Command(*device, "Set Gain,-3"), 0);
  EXPECT_EQ(SimPol().GainWrites().back(), std::make_pair(0, 0));
  EXPECT_EQ(Command(*device, "Set LoggingMax,-5"), 0);
  EXPECT_EQ(Get(*device, "LoggingMax"), "0");
  EXPECT_EQ(Get(*device, "LoggingFilenameBody"), "Log");
  EXPECT_EQ(Command(*device, "Set TrigSenseTime,250"), 0);
  EXPECT_EQ(Get(*device, "TrigSenseTime"), "250.000");
  // The property is 1000 times the driver's value: 250 written through the command is 0.25 in the
  // driver.
  EXPECT_DOUBLE_EQ(driver->GetTrigSenseTime(), 0.25);
}

// The instrument's declared settings (wavelength, sweep rate, automatic gain,
// gain) answer "Get" and "Set" by their accessors: any number is taken and
// kept within what the instrument holds, read back in the instrument's form;
// a text that is no number of the setting's kind is refused (17) and changes
// nothing. Inactive, the instrument is not reached: "Get" reads what it last
// held, and a number answers the driver's code (52; the automatic gain is
// taken) and changes nothing.
TEST_F(PolarimeterDeviceTest, TheInstrumentSettingsTakeAnyNumberAndKeepWhatTheInstrumentHolds) {
  struct Case {
    const char* name;
    const char* value;
    int status;
    const char* read;
    int inactiveStatus;
  };
  // The rows build on each other and must keep their order. A refused row expects the value left
  // by the row before it: "abc" reads 300.000 because "-5" was limited to that. The lower-case and
  // upper-case names show that case is ignored.
  const Case cases[] = {
      {"Wavelength", "1310", 0, "1310.000", 52},
      {"Wavelength", "5000", 0, "1700.000", 52},
      {"wavelength", "-5", 0, "300.000", 52},
      {"Wavelength", "abc", 17, "300.000", 17},
      {"Wavelength", "1550 nm", 17, "300.000", 17},
      {"SweepRate", "40.5", 0, "40.500", 52},
      {"SweepRate", "500", 0, "200.000", 52},
      {"SweepRate", "-1", 0, "0.000", 52},
      {"SweepRate", "1e", 17, "0.000", 17},
      {"AutoGain", "7", 0, "1", 0},
      {"AutoGain", "0", 0, "0", 0},
      {"AutoGain", "0.5", 17, "0", 17},
      {"Gain", "5", 0, "5", 52},
      {"Gain", "99", 0, "13", 52},
      {"Gain", "-3", 0, "0", 52},
      {"Gain", "2.5", 17, "0", 17},
      {"GAIN", "x", 17, "0", 17},
  };
  ASSERT_EQ(Activate(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("active: ") + c.name + "," + c.value);
    EXPECT_EQ(Command(*device, std::string("Set ") + c.name + "," + c.value), c.status);
    EXPECT_EQ(Get(*device, c.name), c.read);
  }
  device->Deactivate();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("inactive: ") + c.name + "," + c.value);
    // Read anew for each row, because the accepted AutoGain rows may change the held value even
    // while inactive.
    const std::string held = Get(*device, c.name);
    EXPECT_EQ(Command(*device, std::string("Set ") + c.name + "," + c.value), c.inactiveStatus);
    if (c.inactiveStatus != 0) {
      EXPECT_EQ(Get(*device, c.name), held);
    }
  }
}

TEST_F(PolarimeterDeviceTest, PreTriggerSwitchOverKeepsOrRestoresTheSampleCounts) {
  ASSERT_EQ(Activate(), 0);
  // Counts the writes to both addresses together. The one with 16 carries the sample count, as the
  // comparison with GetSamples at the end shows.
  auto countWrites = [this] { return Model().WritesOf(3, 16, 0).size() + Model().WritesOf(3, 37, 0).size(); };
  ASSERT_EQ(Command(*device, "Set TriggerSource,TTLHigh(Pre)"), 0);
  // Taken after the first switch to a (Pre) source, which may write counts itself. Going from one
  // (Pre) source to the other must add none.
  const size_t before = countWrites();
  ASSERT_EQ(Command(*device, "Set TriggerSource,TTLLow(Pre)"), 0);
  EXPECT_EQ(countWrites(), before);
  EXPECT_EQ(Get(*device, "TriggerSource"), "TTLLow(Pre)");

  ASSERT_EQ(Command(*device, "StartEventTrigger"), 0);
  EXPECT_EQ(driver->GetTriggerSource(), 4);
  const size_t samplesBefore = Model().WritesOf(3, 16, 0).size();
  ASSERT_EQ(Command(*device, "StopEventTrigger"), 0);
  EXPECT_EQ(driver->GetTriggerSource(), 0);
  const auto samples = Model().WritesOf(3, 16, 0);
  // Leaving the event trigger writes the sample count exactly once, and with the driver's own
  // value, so the instrument and the driver agree again.
  ASSERT_EQ(samples.size(), samplesBefore + 1);
  EXPECT_EQ(samples.back().Int(), driver->GetSamples());
}

TEST_F(PolarimeterDeviceTest, TheTraceStreamGoesToNumberedFiles) {
  ASSERT_EQ(Activate(), 0);
  ASSERT_EQ(Command(*device, "Trace"), 0);
  ASSERT_EQ(Command(*device, "StartLogging"), 0);
  const std::string first = FolderFile("Log_000000.asc");
  EXPECT_EQ(device->GetStreamFilePath(), first);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_EQ(Get(*device, "IsLogging"), "1");
  // A second start while a stream runs is refused with 17 and leaves the first alone. StopLogging
  // without a stream gets the same answer below.
  EXPECT_EQ(device->StartLogging(1), 17);
  EXPECT_NE(MessageTexts().back().find("Info: Data will be streamed into\r\nLog_000000.asc"), std::string::npos);

  // A mode change ends the stream first and says so.
  ASSERT_EQ(Command(*device, "Continuous"), 0);
  EXPECT_EQ(MessageTexts().back(), "Info: Logging stopped.");
  EXPECT_FALSE(device->IsLogging());
  EXPECT_EQ(device->StopLogging(), 17);
  bool saved = false;
  for (const auto& line : m_log.LogLines()) saved |= line.text == "Log_000000.asc saved.";
  EXPECT_TRUE(saved);

  ASSERT_EQ(Command(*device, "Trace"), 0);
  ASSERT_EQ(Command(*device, "StartLogging"), 0);
  // The second stream takes the next number, so the first file is not overwritten.
  EXPECT_EQ(device->GetStreamFilePath(), FolderFile("Log_000001.asc"));
  EXPECT_EQ(Command(*device, "StopLogging"), 0);
  EXPECT_EQ(m_counters.GetBusyCount(), 0);
}

TEST_F(PolarimeterDeviceTest, AStreamFileThatCannotBeOpenedAnswers79) {
  ASSERT_EQ(Activate(), 0);
  // Points to a folder that was never created, so opening the file fails. The device must then
  // report the path problem, answer 79 and not count as logging.
  m_app.SetDocumentFolder(FolderFile("missing/folder") + "/");
  ASSERT_EQ(Command(*device, "Trace"), 0);
  EXPECT_EQ(device->StartLogging(1), 79);
  EXPECT_NE(MessageTexts().back().find("Could not open "), std::string::npos);
  EXPECT_FALSE(device->IsLogging());
}

class PolarimeterLaserTest : public PolarimeterDeviceTest {
 protected:
  // The laser is activated before the polarimeter. A failed ASSERT here makes the framework skip
  // the test body, so the tests can rely on both being active.
  void SetUp() override {
    PolarimeterDeviceTest::SetUp();
    laser = Listed<TestLaser>();
    ASSERT_EQ(laser->Activate(), 0);
    ASSERT_EQ(Activate(), 0);
    laser->laser->RefreshSettings(0);
  }
  // Setting up may already have programmed the instrument, so the tests compare this with a count
  // taken beforehand instead of with a fixed number.
  size_t Programmings() { return SimPol().WavelengthSweeps().size(); }
  TestLaser* laser = nullptr;
};

TEST_F(PolarimeterLaserTest, ASweepThatGoesOnIsProgrammedOnce) {
  laser->SetSweep(1520, 1570, 40, 0);
  ASSERT_EQ(laser->StartSweep(), 0);
  const size_t before = Programmings();
  device->OnDeviceEvent(laser, 64, 0);
  // The same event for an unchanged sweep must not program the instrument again, which would
  // disturb a running acquisition.
  device->OnDeviceEvent(laser, 64, 0);
  EXPECT_EQ(Programmings(), before + 1);
  EXPECT_EQ(SimPol().WavelengthSweeps().back(), std::make_pair(1520.0f, 40.0f));
  EXPECT_EQ(SimPol().TriggerSources().back(), 2);
  // 50 nm at 40 nm/s and 10 kHz.
  EXPECT_EQ(driver->GetSamples(), 12500);
  // The sweep's end programs the fixed wavelength again.
  laser->StopSweep();
  // The event is the same as before; the device decides by the laser's present state, so this time
  // it returns to trigger source 0.
  device->OnDeviceEvent(laser, 64, 0);
  EXPECT_EQ(Programmings(), before + 2);
  EXPECT_EQ(SimPol().TriggerSources().back(), 0);
}

// A rate of 0 gives no finite duration (50 nm / 0), hence no sample count. The laser's own sweep
// still starts, but neither the wavelength nor the samples are written.
TEST_F(PolarimeterLaserTest, ASweepWithoutARateProgramsNothing) {
  laser->SetSweep(1520, 1570, 0, 0);
  ASSERT_EQ(laser->StartSweep(), 0);
  const size_t before = Programmings();
  const size_t samples = Model().WritesOf(3, 16, 0).size();
  device->OnDeviceEvent(laser, 64, 0);
  EXPECT_EQ(Programmings(), before);
  EXPECT_EQ(Model().WritesOf(3, 16, 0).size(), samples);
}

TEST_F(PolarimeterLaserTest, ASlowSweepsSampleCountStaysWithinTheDriversLimit) {
  // 50 nm at 0.0001 nm/s takes 500000 s, which at 10 kHz is 5,000,000,000 samples. That is more
  // than a 32-bit integer holds, so the limit has to apply before the value is narrowed.
  laser->SetSweep(1520, 1570, 0.0001, 0);
  ASSERT_EQ(laser->StartSweep(), 0);
  device->OnDeviceEvent(laser, 64, 0);
  ASSERT_FALSE(Model().WritesOf(3, 16, 0).empty());
  EXPECT_EQ(Model().WritesOf(3, 16, 0).back().Int(), driver->GetMaxSamples());
}

TEST_F(PolarimeterLaserTest, WithoutAnActiveLaserTheCouplingAnswers66) {
  laser->Deactivate();
  EXPECT_EQ(device->ConfigureSweepFromTLS(), 66);
  EXPECT_EQ(device->TransferLambdaLog(1), 66);
}

TEST_F(PolarimeterLaserTest, AnEvaluatedLogGoesToThePolarimeter) {
  laser->SetSweep(1520, 1570, 40, 1);
  CLambdaLog log;
  log.SetSize(3);
  // The log is in metres while SetSweep takes nanometres: the three points are 1520, 1521 and 1522
  // nm.
  for (int i = 0; i < 3; ++i) log.GetWavelengths()[i] = (1520.0 + i) * 1e-9;
  laser->laser->nextLog = log;
  ASSERT_EQ(laser->StartSweep(), 0);
  // The log is not there right after the start; the laser fetches it in its periodic updates, and
  // three of them bring it to loaded.
  for (int i = 0; i < 3; ++i) laser->PeriodicUpdate();
  ASSERT_EQ(laser->IsLambdaLogLoaded(), 1);
  device->OnDeviceEvent(laser, 128, 0);
  EXPECT_EQ(SimPol().LambdaLogsSent().size(), 1u);
  bool announced = false;
  // Looks for an event that carries the device itself. The pointer is cast to CObject* before it
  // becomes a number, since the base part may lie at another address than the device.
  for (const auto& event : m_events.DeviceEvents())
    announced |= event.mask == 2 && event.argument == reinterpret_cast<std::intptr_t>(static_cast<CObject*>(device));
  EXPECT_TRUE(announced);
}

}  // namespace
}  // namespace travo::test

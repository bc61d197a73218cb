// The SCPI laser drivers against the swept-laser simulator on a loopback
// SOCKET resource (our own VISA backend), with a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "DriverTLSZazarav816XX.h"
#include "Format.h"
#include "GermanNumbers.h"
#include "LaserTestSupport.h"
#include "SimScpi.h"
#include "SimScpiLaser.h"
#include "Waiting.h"

namespace travo::test {
namespace {

using sim::SimScpi;
using sim::SimScpiLaser;
using sim::SimScpiServer;

constexpr const char* kMainframe = "Zazarav Technologies,8164B,MY123,V4.295(1)";
constexpr const char* kModule = "Zazarav Technologies,81640A,SN,V4.23(1234)";

// Exposes what the tests need to break or look at.
template <class Driver>
class Exposed : public Driver {
 public:
  void DropConnection() { this->m_bConnected = 0; }
  void RestoreConnection() { this->m_bConnected = 1; }
  int StoredSweepFlag() const { return this->m_SweepFlag; }
  std::vector<std::string> Queued() {
    std::lock_guard lock(this->m_QueueLock);
    return {this->m_Queue.begin(), this->m_Queue.end()};
  }
};
using Laser816 = Exposed<CDriverTLSZazarav816XX>;

std::string Doubles(std::initializer_list<double> values) {
  std::string data;
  for (double v : values) {
    char raw[8];
    std::memcpy(raw, &v, 8);
    data.append(raw, 8);
  }
  return data;
}

// Passes every call to the VISA layer below; tests override what they watch.
class AttributeSpyBase : public IVisa {
 public:
  explicit AttributeSpyBase(IVisa& inner) : m_inner(inner) {}
  ViStatus OpenDefaultRM(ViSession& rm) override { return m_inner.OpenDefaultRM(rm); }
  ViStatus Open(ViSession rm, const std::string& resource, ViSession& instrument) override {
    return m_inner.Open(rm, resource, instrument);
  }
  ViStatus Close(ViSession session) override { return m_inner.Close(session); }
  ViStatus SetAttribute(ViSession session, ViAttr attribute, uint32_t value) override {
    return m_inner.SetAttribute(session, attribute, value);
  }
  ViStatus GetAttribute(ViSession session, ViAttr attribute, uint32_t& value) override {
    return m_inner.GetAttribute(session, attribute, value);
  }
  ViStatus Write(ViSession instrument, const char* data, uint32_t count, uint32_t& written) override {
    return m_inner.Write(instrument, data, count, written);
  }
  ViStatus Read(ViSession instrument, char* buffer, uint32_t capacity, uint32_t& count) override {
    return m_inner.Read(instrument, buffer, capacity, count);
  }
  ViStatus ReadSTB(ViSession instrument, uint16_t& status) override { return m_inner.ReadSTB(instrument, status); }

 protected:
  IVisa& Inner() { return m_inner; }

 private:
  IVisa& m_inner;
};

class ZazaravLaserTest : public LaserFixture {
 protected:
  ZazaravLaserTest() : m_laser(m_model), m_server(m_model), m_own(MakeOwnVisa()), m_ownScope(*m_own) {
    m_model.SetIdn(kMainframe);
  }

  // Runs `call` on another thread and, while the driver's worker has queued
  // work and waits on the fake clock (a "W" entry), moves the clock, until
  // the call returns. Every other wait moves the clock itself.
  template <class F>
  auto WithClock(F call) {
    auto done = std::async(std::launch::async, call);
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      if (m_driver && m_driver->HasPendingCommands() && m_clock.WaiterCount() > 0) m_clock.Advance(10);
      std::this_thread::yield();
    }
    return done.get();
  }

  // Moves the clock while the worker waits on it until the flags value is
  // `value`; the time then.
  uint64_t FlagsAt(CDriverGPIBInstrument& driver, int value) {
    while (driver.GetFlags() != value) {
      if (m_clock.WaiterCount() > 0) m_clock.Advance(10);
      std::this_thread::yield();
    }
    return m_clock.GetTickCount64();
  }

  // Runs the driver's queue on the test thread's clock: moves the clock while
  // the worker waits on it, until the queue is empty; the time then.
  uint64_t RunQueue(CDriverGPIBInstrument& driver) {
    while (driver.HasPendingCommands()) {
      if (m_clock.WaiterCount() > 0) m_clock.Advance(10);
      std::this_thread::yield();
    }
    return m_clock.GetTickCount64();
  }

  // Lets the driver's queue run dry, then asks "*OPC?": the simulator answers
  // after it has taken every earlier line.
  void Drain(CDriverGPIBInstrument& driver) {
    WithClock([&] {
      std::string answer;
      driver.WaitForAccess();
      return driver.CDriverGPIBInstrument::Query("*OPC?", answer);
    });
  }

  int Connect(CDriverTLSZazarav816XX& driver) {
    m_driver = &driver;
    driver.SetVisaDescriptor(m_server.Resource());
    return WithClock([&] { return driver.Connect(); });
  }

  std::vector<std::string> Lines() { return m_model.ReceivedTexts(); }

  // The lines received since `from`, without the "*OPC?" of Drain.
  std::vector<std::string> LinesSince(size_t from) {
    std::vector<std::string> all = Lines();
    std::vector<std::string> lines;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i] != "*OPC?") lines.push_back(all[i]);
    return lines;
  }

  bool Received(const std::string& line) {
    for (const std::string& text : Lines())
      if (text == line) return true;
    return false;
  }

  std::vector<PromptRecord> Boxes() const {
    std::vector<PromptRecord> boxes;
    for (const PromptRecord& r : m_host.Requests())
      if (r.kind == PromptKind::NeverAgainBox || r.kind == PromptKind::MessageBox) boxes.push_back(r);
    return boxes;
  }

  CDriverGPIBInstrument* m_driver = nullptr;  // the driver whose queue WithClock serves
  SimScpi m_model;
  SimScpiLaser m_laser;
  SimScpiServer m_server;
  std::unique_ptr<IVisa> m_own;
  ScopedVisa m_ownScope;
};

TEST_F(ZazaravLaserTest, ConnectFindsTheModuleInItsSlot) {
  m_laser.SetSlotIdn(1, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  EXPECT_EQ(driver.GetProperties().GetInt("Slot"), 1);
  EXPECT_EQ(driver.GetSource(), "1");
  EXPECT_EQ(driver.GetModel(), kModule);
  EXPECT_EQ(driver.GetProperties().GetStringEx("TLSType"), "81640A");
  EXPECT_EQ(driver.Is819xx(), 0);
  EXPECT_TRUE(Boxes().empty());  // firmware 4.295 and 4.23 are recent enough
  EXPECT_TRUE(Received(":SLOT0:IDN?"));
  EXPECT_FALSE(Received(":SLOT2:IDN?"));
  Drain(driver);
  EXPECT_TRUE(Received(":SOUR1:CHAN:WAV:CORR:AUT 0"));
  EXPECT_TRUE(Received(":SOUR1:POW:ATT:AUTO 1"));
  EXPECT_TRUE(Received(":TRIG1:CONF DEF"));
  EXPECT_EQ(driver.GetSweepSpeeds().GetSize(), 5);
  EXPECT_EQ(driver.CanLambdaLog(), 1);
  EXPECT_EQ(driver.CanLogWavelengths(), 1);
  EXPECT_NEAR(driver.GetMinWavelength(), 1460.0, 1e-9);
  EXPECT_NEAR(driver.GetMaxSweepSpeed(), 40.0, 1e-9);
  EXPECT_NEAR(driver.GetSweepMinWavelength(40.0f), 1460.0, 1e-3);
  EXPECT_EQ(driver.AreSettingsValid(), 1);
}

TEST_F(ZazaravLaserTest, OutdatedFirmwareWarnsWithHelp) {
  struct Case {
    const char* mainframe;
    const char* module;
    std::vector<std::string> warned;  // beginnings of the box texts
  } cases[] = {
      {kMainframe, kModule, {}},
      {"Zazarav Technologies,8164B,MY1,V4.29(1)",
       kModule,
       {"Warning: The firmware of your Zazarav mainframe is out of date (V4.29). Known bugs exist for versions < "
        "4.30."}},
      {kMainframe,
       "Zazarav Technologies,81640A,SN,V4.08(1)",
       {"Warning: The firmware of your Zazarav laser source is out of date (V4.08). Known bugs exist for versions < "
        "4.09."}},
      {kMainframe, "Zazarav Technologies,81960A,SN,V1.0(1)", {}},  // 819xx modules are not checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mainframe) + " / " + c.module);
    size_t before = Boxes().size();
    m_model.SetIdn(c.mainframe);
    m_laser.SetSlotIdn(0, c.module);
    Laser816 driver;
    ASSERT_EQ(Connect(driver), 0);
    std::vector<PromptRecord> boxes = Boxes();
    boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(boxes.size(), c.warned.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text.rfind(c.warned[i], 0), 0u) << boxes[i].text;
      EXPECT_EQ(boxes[i].helpId, 235);
    }
    WithClock([&] { return driver.Disconnect(); });
  }
}

TEST_F(ZazaravLaserTest, NoLaserInAnySlotFailsWithHelp401) {
  m_laser.SetSlotIdn(0, "Zazarav Technologies,8163B,SN,V1.0(1)");  // a mainframe: four digits
  m_laser.SetSlotIdn(1, "Acme,81640A,SN,V4.23(1)");                // no maker word
  Laser816 driver;
  EXPECT_EQ(Connect(driver), 68);
  EXPECT_FALSE(driver.IsConnected());
  EXPECT_EQ(driver.GetProperties().GetStringEx("ModelCode"), "Unsupported Instrument");
  std::vector<PromptRecord> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].helpId, 401);
  EXPECT_EQ(boxes[0].text.rfind("Detection of Zazarav Tunable Laser Source (TLS) Failed.", 0), 0u);
  EXPECT_TRUE(Received(":SLOT2:IDN?"));
}

// Limits that cannot be read end the connect with the query's result, and
// the driver is disconnected (the trigger input let go), not left connected
// with the limits of before.
TEST_F(ZazaravLaserTest, UnreadableLimitsFailTheConnect) {
  for (const char* query : {"WAV:FIXED? MIN", "WAV:FIXED? MAX", "WAV:SWE:SPEED? MAX"}) {
    SCOPED_TRACE(query);
    m_laser.SetSlotIdn(0, kModule);
    m_model.SetLineHandler([this, query](const std::string& line, std::optional<std::string>& answer) {
      if (line.find(query) == std::string::npos) return m_laser.Handle(line, answer);
      answer = "n/a\n";
      return true;
    });
    const size_t before = Lines().size();
    Laser816 driver;
    EXPECT_EQ(Connect(driver), 1);
    EXPECT_FALSE(driver.IsConnected());
    // The disconnect has written the line; the simulator's thread reads it
    // from the socket in its own time.
    EXPECT_TRUE(Eventually([&] {
      const std::vector<std::string> lines = LinesSince(before);
      return std::find(lines.begin(), lines.end(), ":TRIG0:INP IGN") != lines.end();
    }));
  }
}

// Every command goes out with the slot; the texts carry '.' whatever the
// process locale.
TEST_F(ZazaravLaserTest, EveryCommandCarriesTheSlotAndCLocaleNumbers) {
  m_laser.SetSlotIdn(2, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  GermanNumbers german;
  size_t from = Lines().size();
  WithClock([&] {
    double value = 0;
    int state = 0, busy = 0, flag = 0, loaded = 0;
    driver.SetWavelength(1550.5);
    driver.GetWavelength(value);
    driver.SetPower(1.5, 1, 1);
    driver.GetPower(value, 1);
    driver.GetState(state);
    driver.GetQuestionableStatus(state);
    driver.RequestedSweep().UseLLog = 1;
    driver.ActivateSweep(1, 0);
    driver.TriggerSweep();
    driver.GetSweepState(0, busy, flag, loaded);
    driver.DeactivateSweep();
    driver.SetStepped(1550.0, 1551.0, 0.5);
    driver.TriggerStep();
    driver.ZeroWavelength(1);
    driver.ConfigureLambdaLogging(0.5);
    driver.SetAmplitudeModulation(0);
    driver.GetAmplitudeModulation(state);
    driver.StopSweep();
    return driver.WaitForAccess();
  });
  std::vector<std::string> lines = LinesSince(from);
  ASSERT_GT(lines.size(), 30u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("{source}"), std::string::npos) << line;
    EXPECT_EQ(line.find(','), std::string::npos) << line;
    size_t colon = line.find(':', 1);
    if (line.rfind("*", 0) == 0 || colon == std::string::npos) continue;
    EXPECT_EQ(line[colon - 1], '2') << line;
  }
  EXPECT_TRUE(Received(":SOUR2:CHANNEL:WAV 1.550500e+03NM"));
  EXPECT_TRUE(Received(":SOUR2:WAV:SWE:SOFT"));
  EXPECT_TRUE(Received(":SOUR2:POWER 1.500000e+00DBM"));
}

TEST_F(ZazaravLaserTest, ActivateSweepSendsOnlyWhatChanged) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  auto sent = [&](auto call) {
    size_t from = Lines().size();
    int result = call();
    Drain(driver);
    EXPECT_EQ(result, 0);
    return LinesSince(from);
  };
  CDriverTLSSweepSettings& requested = driver.RequestedSweep();
  requested.SweepStart = 1500.0;
  requested.SweepStop = 1600.0;
  std::vector<std::string> first = sent([&] { return driver.ActivateSweep(1, 0); });
  EXPECT_EQ(first.front(), ":OUTPUT0:CHANNEL:STATE OFF");
  EXPECT_EQ(first.back(), ":SOUR0:WAV:SWE 1");
  EXPECT_EQ(driver.GetLogStep(), 0.05);  // 40 nm/s over 100 nm
  EXPECT_TRUE(sent([&] { return driver.ActivateSweep(1, 0); }).empty());

  requested.SweepStop = 1590.0;
  EXPECT_EQ(sent([&] { return driver.ActivateSweep(1, 0); }),
            (std::vector<std::string>{":SOUR0:WAV:SWE 0", ":SOUR0:WAV:SWE:STOP 1590.000000NM", ":SOUR0:WAV:SWE 1"}));
  requested.UseLLog = 1;
  requested.SweepSpeed = 0.5;
  EXPECT_EQ(sent([&] { return driver.ActivateSweep(0, 0); }),
            (std::vector<std::string>{":SOUR0:WAV:SWE 0", ":SOUR0:WAV:SWE:SPE 0.500000NM/S",
                                      ":SOUR0:WAV:SWE:STEP 0.050000NM", ":SOUR0:WAV:SWE:LLOG 1"}));
  // Logging asked for: the log lines go out again even when nothing changed.
  EXPECT_EQ(sent([&] { return driver.ActivateSweep(0, 0); }),
            (std::vector<std::string>{":SOUR0:WAV:SWE:STEP 0.050000NM", ":SOUR0:WAV:SWE:LLOG 1"}));

  driver.DropConnection();
  EXPECT_EQ(driver.ActivateSweep(1, 1), 17);
  EXPECT_EQ(driver.ActiveSweep().Valid, 0);
  driver.RestoreConnection();
  std::vector<std::string> again = sent([&] { return driver.ActivateSweep(1, 0); });
  EXPECT_EQ(again.size(), first.size());  // everything once more
}

TEST_F(ZazaravLaserTest, SweepRunsUntilTheLogIsLoaded) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  driver.RequestedSweep().SweepStart = 1550.0;
  driver.RequestedSweep().SweepStop = 1551.0;
  driver.RequestedSweep().SweepSpeed = 0.5;
  driver.RequestedSweep().UseLLog = 1;
  int busy = 0, flag = 0, loaded = 0;
  EXPECT_EQ(driver.GetSweepState(1, busy, flag, loaded), 17);  // nothing armed
  ASSERT_EQ(WithClock([&] { return driver.ActivateSweep(1, 0); }), 0);
  ASSERT_EQ(WithClock([&] { return driver.TriggerSweep(); }), 0);
  EXPECT_EQ(driver.StoredSweepFlag(), 1);
  ASSERT_EQ(WithClock([&] { return driver.GetSweepState(1, busy, flag, loaded); }), 0);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(loaded, 0);
  m_clock.Advance(2000);  // 1 nm at 0.5 nm/s
  ASSERT_EQ(WithClock([&] { return driver.GetSweepState(1, busy, flag, loaded); }), 0);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(loaded, 1);
  const CLambdaLog& log = driver.GetDriverLambdaLog();
  ASSERT_EQ(log.GetCount(), 101);
  EXPECT_DOUBLE_EQ(log.GetWavelengths()[100], 1551e-9);
  EXPECT_EQ(log.m_dStep, 0.01);
  EXPECT_EQ(log.m_dSpeed, 0.5);
}

TEST_F(ZazaravLaserTest, BadWavelengthLogsAreRefused) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  struct Case {
    std::string answer;
    int result;
    size_t count;  // of the log afterwards
  } cases[] = {
      {"#18" + Doubles({1.55e-6}) + "\n", 0, 1},
      {"#18" + Doubles({1550.0}) + "\n", 13, 1},
      {"18" + Doubles({1.55e-6}) + "\n", 13, 0},
      {"#0" + Doubles({1.55e-6}) + "\n", 13, 0},
      {"#17" + Doubles({1.55e-6}).substr(0, 7) + "\n", 13, 0},  // no whole value
      {"\n", 17, 0},                                            // shorter than a header
  };
  for (const Case& c : cases) {
    m_laser.SetLambdaLogAnswer(c.answer);
    CLambdaLog log;
    EXPECT_EQ(WithClock([&] { return driver.GetLambdaLog(log); }), c.result);
    EXPECT_EQ(static_cast<size_t>(log.GetCount()), c.count);
  }
  std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Invalid LLOG-Data : 1550");
}

// Wavelengths near 1.55 um whose bytes hold line feeds and carriage returns.
std::vector<double> LogWithLineEnds(int n) {
  std::vector<double> values(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const uint64_t bits =
        0x3EBA0A0D0A0D0A00ull + static_cast<uint64_t>(i % 2 ? 0x0A : 0x0D) + (static_cast<uint64_t>(i) << 16);
    std::memcpy(&values[static_cast<size_t>(i)], &bits, 8);
  }
  return values;
}

std::string DefiniteBlock(const std::string& data) {
  const std::string length = std::to_string(data.size());
  return "#" + std::to_string(length.size()) + length + data;
}

std::string Raw(const std::vector<double>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
}

// Caps the VISA time-out, so that a read that never completes ends soon.
class ShortTimeouts : public AttributeSpyBase {
 public:
  using AttributeSpyBase::AttributeSpyBase;
  ViStatus SetAttribute(ViSession session, ViAttr attribute, uint32_t value) override {
    return Inner().SetAttribute(session, attribute, attribute == kViAttrTimeout ? std::min(value, 300u) : value);
  }
};

TEST_F(ZazaravLaserTest, AWavelengthLogIsReadWholeWhateverBytesItHolds) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  ASSERT_EQ(WithClock([&] { return driver.SetWavelength(1551.25); }), 0);
  const std::vector<double> values = LogWithLineEnds(2001);
  const std::string data = Raw(values);
  ASSERT_NE(data.find('\n'), std::string::npos);
  ASSERT_NE(data.find('\r'), std::string::npos);
  m_laser.SetLambdaLogAnswer(DefiniteBlock(data) + "\n");
  CLambdaLog log;
  ASSERT_EQ(WithClock([&] { return driver.GetLambdaLog(log); }), 0);
  ASSERT_EQ(log.GetCount(), 2001);
  EXPECT_EQ(std::memcmp(log.GetWavelengths(), values.data(), data.size()), 0);
  // The next queries get their own answers.
  double nm = 0.0;
  ASSERT_EQ(WithClock([&] { return driver.GetWavelength(nm); }), 0);
  EXPECT_NEAR(nm, 1551.25, 1e-6);
  int on = -1;
  ASSERT_EQ(WithClock([&] { return driver.GetState(on); }), 0);
  EXPECT_EQ(on, 0);
}

// A block cut short, a header that is no header, a block without a length
// whose data end its line early, an answer that is no number: each fails,
// leaves the log as it was and leaves nothing behind for the next query.
TEST_F(ZazaravLaserTest, ShortOrMalformedAnswersFailAndLeaveNothingBehind) {
  ShortTimeouts spy(*m_own);
  ScopedVisa scope(spy);
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  ASSERT_EQ(WithClock([&] { return driver.SetWavelength(1552.5); }), 0);
  const std::vector<double> good = LogWithLineEnds(3);
  m_laser.SetLambdaLogAnswer(DefiniteBlock(Raw(good)) + "\n");
  CLambdaLog log;
  ASSERT_EQ(WithClock([&] { return driver.GetLambdaLog(log); }), 0);
  ASSERT_EQ(log.GetCount(), 3);

  const std::string lineEnds = Raw(LogWithLineEnds(4));
  const struct {
    const char* name;
    std::string answer;
    int result;
  } cases[] = {
      {"short", "#264" + lineEnds.substr(0, 20) + "\n", 17},
      {"malformed header", "#9123\n", 17},
      {"no length", "#0" + lineEnds + "\n", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_laser.SetLambdaLogAnswer(c.answer);
    EXPECT_EQ(WithClock([&] { return driver.GetLambdaLog(log); }), c.result);
    ASSERT_EQ(log.GetCount(), 3);
    EXPECT_EQ(std::memcmp(log.GetWavelengths(), good.data(), 24), 0);
    double nm = 0.0;
    ASSERT_EQ(WithClock([&] { return driver.GetWavelength(nm); }), 0);
    EXPECT_NEAR(nm, 1552.5, 1e-6);
  }

  m_model.SetAnswer("SOUR0:CHAN:NOTANUMBER?", "n/a");
  double value = 7.0;
  EXPECT_EQ(WithClock([&] { return driver.QueryFormatted("SOUR0:CHAN:NOTANUMBER?", value); }), 1);
  EXPECT_EQ(value, 7.0);
  double nm = 0.0;
  ASSERT_EQ(WithClock([&] { return driver.GetWavelength(nm); }), 0);
  EXPECT_NEAR(nm, 1552.5, 1e-6);
}

TEST_F(ZazaravLaserTest, TriggerGivesUpWhenTheFlagNeverRises) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  m_laser.SetFlagNeverRises(true);
  ASSERT_EQ(WithClock([&] { return driver.ActivateSweep(1, 0); }), 0);
  size_t from = Lines().size();
  uint64_t begin = m_clock.GetTickCount64();
  EXPECT_EQ(WithClock([&] { return driver.TriggerSweep(); }), 17);
  uint64_t waited = m_clock.GetTickCount64() - begin;
  EXPECT_GE(waited, 5000u);
  EXPECT_LT(waited, 7000u);  // not 500 polls with their bus delays (over 100 s)
  size_t polls = 0;
  for (const std::string& line : LinesSince(from)) polls += line == ":SOUR0:WAV:SWE:FLAG?" ? 1 : 0;
  EXPECT_GE(polls, 10u);
  EXPECT_LE(polls, 500u);
  EXPECT_FALSE(Received(":SOUR0:WAV:SWE:SOFT"));
  EXPECT_EQ(driver.ActiveSweep().Valid, 0);
  EXPECT_EQ(SourceMarks(), 1);
}

TEST_F(ZazaravLaserTest, StartSweepChecksThenQueuesItsWaitsInOrder) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  ASSERT_EQ(WithClock([&] { return driver.SetupContinuousSweep(1550.0, 1560.0, 10.0, 1); }), 0);
  Drain(driver);

  m_laser.SetCheckAnswer("-1,Not possible");
  EXPECT_EQ(WithClock([&] { return driver.StartSweep(); }), 78);
  m_laser.SetCheckAnswer("0,ok");
  uint64_t begin = m_clock.GetTickCount64();
  ASSERT_EQ(driver.StartSweep(), 0);
  // W 300, F 1, START, W (10 nm at 10 nm/s + 8750 ms), F 0. The clock stands
  // still, so the worker is at most inside the first wait.
  std::vector<std::string> queued = driver.Queued();
  if (!queued.empty() && queued.front() == "W300") queued.erase(queued.begin());
  EXPECT_EQ(queued, (std::vector<std::string>{"F1", "T:SOUR0:WAV:SWE:STATE START", "W9750", "F0"}));
  // On time: the clock moves only while the worker waits on it.
  uint64_t flagged = FlagsAt(driver, 1);
  uint64_t done = FlagsAt(driver, 0);
  EXPECT_GE(flagged - begin, 300u);
  EXPECT_GE(done - flagged, 9750u);
  Drain(driver);
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ":SOUR0:WAV:SWE:STATE START"), 1);
}

TEST_F(ZazaravLaserTest, StopSweepFlushesTheQueuedWait) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  ASSERT_EQ(WithClock([&] { return driver.SetupContinuousSweep(1550.0, 1560.0, 0.5, 1); }), 0);
  Drain(driver);
  ASSERT_EQ(driver.StartSweep(), 0);
  FlagsAt(driver, 1);  // the sweep runs: its 28750 ms wait and F 0 are queued
  ASSERT_EQ(driver.StopSweep(), 0);
  Drain(driver);
  EXPECT_TRUE(Received(":SOUR0:WAV:SWE:STATE STOP"));
  EXPECT_EQ(driver.GetFlags(), 1);  // the wait and its F 0 were dropped
  EXPECT_EQ(driver.AreSettingsValid(), 0);
}

// A read right after a queued write sees the write's effect.
TEST_F(ZazaravLaserTest, QueriesWaitForTheWritesQueuedBeforeThem) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  ASSERT_EQ(WithClock([&] { return driver.SetPower(0.001, 0, 1); }), 0);
  double dbm = 1.0;
  ASSERT_EQ(WithClock([&] { return driver.GetPower(dbm, 1); }), 0);
  EXPECT_NEAR(dbm, 0.0, 1e-9);  // read in the unit just selected
  double watts = 0.0;
  ASSERT_EQ(WithClock([&] { return driver.GetPower(watts, 0); }), 0);
  EXPECT_NEAR(watts, 0.001, 1e-12);
}

// The settling wait queued behind a wavelength change holds no query: the
// clock stands still, so a query that waited for the whole queue would not
// come back.
TEST_F(ZazaravLaserTest, QueriesDoNotWaitForTheQueuedSettlingTime) {
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  Drain(driver);
  ASSERT_EQ(driver.SetWavelength(1553.0), 0);
  auto query = std::async(std::launch::async, [&] {
    double nm = 0.0;
    return driver.GetWavelength(nm) == 0 ? nm : -1.0;
  });
  ASSERT_EQ(query.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NEAR(query.get(), 1553.0, 1e-6);    // the write went out before it
  EXPECT_TRUE(driver.HasPendingCommands());  // the 1500 ms wait still runs
  RunQueue(driver);
}

TEST_F(ZazaravLaserTest, TemperaturesStatusAndModulation) {
  m_laser.SetSlotIdn(1, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  // One answer: its lines are parted by carriage returns only.
  m_laser.SetHwInfo("Front Board Temp = 31.5\rRear Board Temp = 29.0 C\r\n");
  m_laser.SetModuleTemperatureAnswer("\"24.0,26.0\"");
  WithClock([&] {
    driver.ReadTemperatures();
    return 0;
  });
  EXPECT_EQ(driver.GetTemperatures()[0], 31.5);
  EXPECT_EQ(driver.GetTemperatures()[1], 29.0);
  EXPECT_EQ(driver.GetTemperatures()[2], 25.0);  // the mean of two
  EXPECT_EQ(driver.GetTemperatures()[7], 24.0);
  EXPECT_TRUE(Received("spec:pass1:run? 'laser:tec_getlawatempvals'"));

  for (auto [condition, expected] : {std::pair{0, 0}, {0x40, 2}, {0x400, 1}, {0x440, 3}}) {
    m_laser.SetQuestionableCondition(condition);
    int status = -1;
    ASSERT_EQ(WithClock([&] { return driver.GetQuestionableStatus(status); }), 0);
    EXPECT_EQ(status, expected) << condition;
  }

  int mode = -5;
  ASSERT_EQ(WithClock([&] { return driver.SetAmplitudeModulation(1); }), 0);
  ASSERT_EQ(WithClock([&] { return driver.GetAmplitudeModulation(mode); }), 0);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(WithClock([&] { return driver.SetAmplitudeModulation(0); }), 0);
  ASSERT_EQ(WithClock([&] { return driver.GetAmplitudeModulation(mode); }), 0);
  EXPECT_EQ(mode, 0);
}

TEST_F(ZazaravLaserTest, The8168SendsMetresAndItsUnitWithoutSlots) {
  SimScpi model("HEWLETT-PACKARD,8168F,0,1.0");
  SimScpiLaser laser(model, false);
  SimScpiServer server(model);
  CDriverTLSZazarav8168 driver;
  m_driver = &driver;
  driver.SetVisaDescriptor(server.Resource());
  ASSERT_EQ(WithClock([&] { return driver.Connect(); }), 0);
  EXPECT_EQ(driver.GetModel(), "HP8168F");
  EXPECT_FALSE(driver.CanSweep());
  EXPECT_EQ(driver.GetMinWavelength(), 1300.0);
  Drain(driver);

  // T, then W 1500 (the T's own bus delay of 100 ms first).
  uint64_t begin = m_clock.GetTickCount64();
  ASSERT_EQ(driver.SetWavelength(1550.0), 0);
  EXPECT_GE(RunQueue(driver) - begin, 1600u);
  ASSERT_EQ(driver.SetPower(0.001, 0, 0), 0);
  Drain(driver);
  std::vector<std::string> lines = model.ReceivedTexts();
  std::erase(lines, "*OPC?");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], ":SOUR:POW:UNIT W");
  EXPECT_EQ(lines.back(), ":SOUR:POW:LEV:IMM:AMP 1.000000e-03");
  EXPECT_NEAR(laser.GetSlot(0).power, 0.001, 1e-12);

  // After a dBm read the unit is selected again before a value in W.
  double dbm = 0;
  ASSERT_EQ(WithClock([&] { return driver.SetState(1); }), 0);
  ASSERT_EQ(WithClock([&] { return driver.GetPower(dbm, 1); }), 0);
  ASSERT_EQ(WithClock([&] { return driver.SetPower(0.002, 0, 0); }), 0);
  Drain(driver);
  EXPECT_NEAR(laser.GetSlot(0).power, 0.002, 1e-12);

  ASSERT_EQ(WithClock([&] { return driver.SetStepped(1550.0, 1550.2, 0.1); }), 0);
  Drain(driver);
  uint64_t stepped = m_clock.GetTickCount64();
  ASSERT_EQ(driver.TriggerStep(), 0);
  EXPECT_GE(RunQueue(driver) - stepped, 2600u);  // 1500 after the wavelength, 1000 after the step
  Drain(driver);
  std::vector<std::string> stepLines = model.ReceivedTexts();
  EXPECT_EQ(std::count(stepLines.begin(), stepLines.end(), ":SOUR:WAVE:CW 1.550100e-06"), 1);
  EXPECT_EQ(driver.TriggerStep(), 0);
  EXPECT_EQ(driver.TriggerStep(), 1);

  Drain(driver);
  size_t count = model.ReceivedTexts().size();
  EXPECT_EQ(driver.TriggerSweep(), 0);
  int running = 7;
  EXPECT_EQ(driver.IsSweepRunning(running), 0);
  EXPECT_EQ(running, 7);
  EXPECT_EQ(model.ReceivedTexts().size(), count);
  for (const std::string& line : model.ReceivedTexts()) EXPECT_EQ(line.find("SLOT"), std::string::npos) << line;
}

TEST_F(ZazaravLaserTest, DriversAreCreatedByClassNameWithTheirNames) {
  struct Case {
    const char* className;
    const char* longName;
    const char* shortName;
    const char* description;  // beginning
  } cases[] = {
      {"CDriverTLSZazarav816XX", "Zazarav 816XX/819XX Driver (Legacy)", "816XX/819XX",
       "Driver for Zazarav 816XX/819XX tunable laser sources."},
      {"CDriverTLSZazarav8168", "HP 8168F Driver (Legacy)", "8168F", "Driver for HP8168 tunable laser sources."},
      {"CDriverTLSZazaravTxEmulator", "Zazarav Tx Emulator", "Tx Emulator",
       "Driver for Zazarav 816XX/819XX tunable laser sources."},
      {"CDriverTLSGeneric", "", "", ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(c.className));
    auto* driver = DynamicDowncast<CDriverTLSGeneric>(object.get());
    ASSERT_NE(driver, nullptr) << c.className;
    EXPECT_EQ(driver->GetLongName(), c.longName);
    EXPECT_EQ(driver->GetShortName(), c.shortName);
    EXPECT_EQ(driver->GetDescription().rfind(c.description, 0), 0u) << c.className;
    if (*c.shortName) {
      EXPECT_EQ(driver->GetIconName(), "Zazarav.ico");
    }
  }
}

// Passes every call to the layer below and records the attribute calls; the
// next SetAttribute can be made to fail.
class AttributeSpy : public IVisa {
 public:
  explicit AttributeSpy(IVisa& inner) : m_inner(inner) {}
  ViStatus OpenDefaultRM(ViSession& rm) override { return m_inner.OpenDefaultRM(rm); }
  ViStatus Open(ViSession rm, const std::string& resource, ViSession& instrument) override {
    return m_inner.Open(rm, resource, instrument);
  }
  ViStatus Close(ViSession session) override { return m_inner.Close(session); }
  ViStatus SetAttribute(ViSession session, ViAttr attribute, uint32_t value) override {
    calls.push_back(StrFormat("Set %X %u", attribute, value));
    if (failSet) {
      failSet = false;
      return kViErrorAttributeNotSupported;
    }
    return m_inner.SetAttribute(session, attribute, value);
  }
  ViStatus GetAttribute(ViSession session, ViAttr attribute, uint32_t& value) override {
    calls.push_back(StrFormat("Get %X", attribute));
    return m_inner.GetAttribute(session, attribute, value);
  }
  ViStatus Write(ViSession instrument, const char* data, uint32_t count, uint32_t& written) override {
    return m_inner.Write(instrument, data, count, written);
  }
  ViStatus Read(ViSession instrument, char* buffer, uint32_t capacity, uint32_t& count) override {
    return m_inner.Read(instrument, buffer, capacity, count);
  }
  ViStatus ReadSTB(ViSession instrument, uint16_t& status) override { return m_inner.ReadSTB(instrument, status); }

  std::vector<std::string> calls;
  bool failSet = false;

 private:
  IVisa& m_inner;
};

TEST_F(ZazaravLaserTest, WaitForOpcShortensTheVisaTimeout) {
  AttributeSpy spy(*m_own);
  ScopedVisa scope(spy);
  m_laser.SetSlotIdn(0, kModule);
  Laser816 driver;
  ASSERT_EQ(Connect(driver), 0);
  Drain(driver);
  spy.calls.clear();
  // The simulator holds its answers longer than 20 ms, so `done` stays 0 here.
  int done = 0;
  ASSERT_EQ(WithClock([&] { return driver.WaitForOPCQuery(done); }), 0);
  EXPECT_EQ(spy.calls, (std::vector<std::string>{"Get 3FFF001A", "Set 3FFF001A 20", "Set 3FFF001A 16000"}));

  spy.failSet = true;
  done = 1;
  EXPECT_EQ(WithClock([&] { return driver.WaitForOPCQuery(done); }), 16);
  EXPECT_EQ(done, 0);
}

// In emulation the module driver runs a sweep with no bus traffic.
TEST_F(ZazaravLaserTest, EmulationSendsNothing) {
  SetEmulation(1);
  RecordingVisa visa;
  ScopedVisa scope(visa);
  for (const char* name : {"CDriverTLSZazarav816XX", "CDriverTLSZazaravTxEmulator"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(name));
    auto& driver = *DynamicDowncast<CDriverTLSZazarav816XX>(object.get());
    ASSERT_EQ(driver.Connect(), 0);
    EXPECT_EQ(driver.GetSweepSpeeds().GetSize(), 11);
    EXPECT_EQ(driver.GetMaxPower(), 1e-2);
    EXPECT_EQ(driver.CanLambdaLog(), 1);
    EXPECT_EQ(driver.SetWavelength(1550.0), 0);
    EXPECT_EQ(driver.SetPower(0.0, 1, 1), 0);
    driver.RequestedSweep().SweepStop = 1551.0;
    driver.RequestedSweep().SweepSpeed = 1.0;
    driver.RequestedSweep().UseLLog = 1;
    ASSERT_EQ(driver.ActivateSweep(1, 0), 0);
    ASSERT_EQ(driver.TriggerSweep(), 0);
    int busy = 0, flag = 0, loaded = 0;
    ASSERT_EQ(driver.GetSweepState(1, busy, flag, loaded), 0);
    EXPECT_EQ(busy, 1);
    m_clock.Advance(1000);
    ASSERT_EQ(driver.GetSweepState(1, busy, flag, loaded), 0);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(driver.GetDriverLambdaLog().GetCount(), 101);
    int done = 0;
    EXPECT_EQ(driver.WaitForOPCQuery(done), 0);
    EXPECT_EQ(driver.Disconnect(), 0);
  }
  EXPECT_TRUE(visa.Calls().empty());
}

}  // namespace
}  // namespace travo::test

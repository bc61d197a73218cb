// The DSP controller's timing bars and the continuous scrambling bar in the
// shipped program, in emulation: what a user types into the "Sequence" and
// "Scramble" bars is what the controller then holds ("Get" reads it back), a
// value beyond a field's range is cut and told with the field's label, and a
// script's "Set" over typing not yet applied is shown and kept; the scan
// rate a user picks is the application's, and a script's shows in the list.
// A timer rate of 0 or less is 1 kHz by the controller's one rule, whether a
// script sets it or a user types it; a time base or prescaler the controller
// cannot hold is refused and nothing is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

constexpr const char* kController = "PolCon0";
// The bars' controls, by the ids they give them, and the device's bars.
constexpr int kPrescaler = 1053, kRate = 1054, kHoldOff = 1055, kSeqLength = 1056, kTimeBase = 1129, kApply = 1307,
              kRandomize = 1222;
constexpr int kSequenceBar = 0, kScrambleBar = 2;

TEST(ProgramControllerBars, WhatIsTypedIsWhatTheControllerHoldsAndACutIsTold) {
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePolControllerDSP", "0");
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-controller-bars"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kController, "Activate").status, 0) << program.Output();
  auto probe = [&](const std::string& command) { return program.Send("TestProbe", command); };
  auto type = [&](int field, const std::string& text) {
    return probe("TypeInto " + std::to_string(field) + " " + text).status;
  };
  auto click = [&](int id) { return probe("Click " + std::to_string(id)).status; };
  auto field = [&](int id) { return probe("FieldText " + std::to_string(id)).reply; };
  auto get = [&](const char* name) { return program.Get(kController, name); };
  auto status = [&] { return program.Get("Global", "StatusMessage"); };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };

  ASSERT_EQ(program.Send(kController, "DialogBarShow " + std::to_string(kSequenceBar) + ",1").status, 0);
  ASSERT_EQ(probe("Choose " + std::to_string(kTimeBase) + " Timer").status, 0);
  EXPECT_EQ(get("TimeBase"), "0");

  // Typed and applied: the controller holds it, the field shows it.
  ASSERT_EQ(type(kRate, "2.5"), 0);
  ASSERT_EQ(type(kHoldOff, "1.5"), 0);
  ASSERT_EQ(click(kApply), 0);
  EXPECT_EQ(get("RepetitionRate"), "2.500000");
  EXPECT_EQ(get("HoldOff"), "1500");  // the controller counts microseconds
  EXPECT_EQ(field(kHoldOff), "1.500");

  // A timer without a rate: one rule on both roads, 1 kHz held, shown and
  // told, whether a script sets it or the user types it.
  ASSERT_EQ(program.Send(kController, "Set RepetitionRate,0").status, 0);
  EXPECT_EQ(get("RepetitionRate"), "1.000000");
  EXPECT_TRUE(eventually([&] {
    return status().rfind("RepetitionRate has been changed to 1 kHz. Reason: the controller's timer needs", 0) == 0;
  })) << status();
  EXPECT_TRUE(eventually([&] { return field(kRate) == "1.000"; })) << field(kRate);
  ASSERT_EQ(type(kRate, "-2"), 0);
  ASSERT_EQ(click(kApply), 0);
  EXPECT_EQ(get("RepetitionRate"), "1.000000");
  EXPECT_EQ(field(kRate), "1.000");
  EXPECT_TRUE(eventually([&] { return status().rfind("Rep.Rate has been changed to 1 kHz", 0) == 0; })) << status();
  ASSERT_EQ(type(kRate, "2.5"), 0);
  ASSERT_EQ(click(kApply), 0);
  EXPECT_EQ(get("RepetitionRate"), "2.500000");

  // Beyond the prescaler's 16 bits: cut, held cut, told under its label.
  ASSERT_EQ(type(kPrescaler, "70000"), 0);
  ASSERT_EQ(click(kApply), 0);
  EXPECT_EQ(get("Prescaler"), "65535");
  EXPECT_EQ(field(kPrescaler), "65535");
  EXPECT_TRUE(eventually([&] { return status().rfind("Prescaler has been changed to 65535", 0) == 0; })) << status();

  // A script's Set over typing not yet applied: the field the user is in
  // keeps the typing; once left (Apply takes the focus) it shows the
  // script's value and says so, and Apply leaves the script's value.
  ASSERT_EQ(type(kPrescaler, "9"), 0);
  ASSERT_EQ(program.Send(kController, "Set Prescaler,7").status, 0);
  const int ticks = std::atoi(probe("Ticks").reply.c_str());
  ASSERT_TRUE(eventually([&] { return std::atoi(probe("Ticks").reply.c_str()) >= ticks + 2; }));
  EXPECT_EQ(field(kPrescaler), "9") << "the field the user is in changed";
  ASSERT_EQ(click(kApply), 0);
  EXPECT_EQ(field(kPrescaler), "7");
  EXPECT_TRUE(eventually([&] { return status().rfind("Prescaler now shows 7", 0) == 0; })) << status();
  EXPECT_EQ(get("Prescaler"), "7");
  EXPECT_EQ(get("RepetitionRate"), "2.500000");

  // The scrambling bar's length: a random sequence of the length typed,
  // cut to what the controller plays and told.
  ASSERT_EQ(program.Send(kController, "DialogBarShow " + std::to_string(kScrambleBar) + ",1").status, 0);
  ASSERT_EQ(type(kSeqLength, "300"), 0);
  ASSERT_EQ(click(kRandomize), 0);
  EXPECT_EQ(get("SeqLength"), "300");
  EXPECT_EQ(field(kSeqLength), "300");
  ASSERT_EQ(type(kSeqLength, "70000"), 0);
  ASSERT_EQ(click(kRandomize), 0);
  EXPECT_EQ(get("SeqLength"), "65535");
  EXPECT_EQ(field(kSeqLength), "65535");
  EXPECT_TRUE(eventually([&] { return status().rfind("Seq. Length has been changed to 65535", 0) == 0; })) << status();
  ASSERT_EQ(program.Stop(), 0) << program.Output();
}

// A script's timing is what the shown bar then shows, and what a user types
// is what the script reads: one road for both. "HoldOff" is set in whole
// milliseconds and read in the controller's microseconds; the bar shows
// milliseconds to the microsecond. The sequence length is the scrambling
// bar's alone.
TEST(ProgramControllerBars, AScriptsTimingIsShownInTheBarAndTheBarsIsReadBack) {
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePolControllerDSP", "0");
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-controller-timing"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kController, "Activate").status, 0) << program.Output();
  auto probe = [&](const std::string& command) { return program.Send("TestProbe", command); };
  auto field = [&](int id) { return probe("FieldText " + std::to_string(id)).reply; };
  auto set = [&](const std::string& nameAndValue) { return program.Send(kController, "Set " + nameAndValue).status; };
  auto get = [&](const char* name) { return program.Get(kController, name); };
  auto shows = [&](int id, const std::string& text) {
    return travo::e2e::Eventually([&] { return field(id) == text; }, std::chrono::seconds(20));
  };
  ASSERT_EQ(program.Send(kController, "DialogBarShow " + std::to_string(kSequenceBar) + ",1").status, 0);
  ASSERT_EQ(probe("Choose " + std::to_string(kTimeBase) + " Timer").status, 0);

  const struct {
    const char* set;
    const char* name;
    const char* read;
    int id;
    const char* shown;
  } scripted[] = {
      {"RepetitionRate,12.25", "RepetitionRate", "12.250000", kRate, "12.250"},
      {"HoldOff,5", "HoldOff", "5000", kHoldOff, "5.000"},
      {"Prescaler,9", "Prescaler", "9", kPrescaler, "9"},
      {"RepetitionRate,0", "RepetitionRate", "1.000000", kRate, "1.000"},  // the timer's 1 kHz
  };
  for (const auto& c : scripted) {
    EXPECT_EQ(set(c.set), 0) << c.set;
    EXPECT_EQ(get(c.name), c.read) << c.set;
    EXPECT_TRUE(shows(c.id, c.shown)) << c.set << ": " << field(c.id);
  }
  // A value the controller cannot hold is refused on a script's road, and
  // nothing is sent: the time base knows three clocks (64 for another code),
  // the prescaler goes out as 16 bits (17 above 65535). "Get" and the bar
  // keep what the controller holds.
  const struct {
    const char* set;
    int status;
    const char* name;
    const char* read;
    int id;
    const char* shown;
  } refused[] = {
      {"TimeBase,7", 64, "TimeBase", "0", kTimeBase, "Timer"},
      {"TimeBase,-1", 64, "TimeBase", "0", kTimeBase, "Timer"},
      {"Prescaler,70000", 17, "Prescaler", "9", kPrescaler, "9"},
      {"Prescaler,65536", 17, "Prescaler", "9", kPrescaler, "9"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(set(c.set), c.status) << c.set;
    EXPECT_EQ(get(c.name), c.read) << c.set;
    EXPECT_TRUE(shows(c.id, c.shown)) << c.set << ": " << field(c.id);
  }
  EXPECT_EQ(set("Prescaler,65535"), 0);
  EXPECT_EQ(get("Prescaler"), "65535");
  EXPECT_TRUE(shows(kPrescaler, "65535")) << field(kPrescaler);
  EXPECT_EQ(set("TimeBase,2"), 0);
  EXPECT_EQ(get("TimeBase"), "2");
  EXPECT_TRUE(shows(kTimeBase, "External")) << field(kTimeBase);
  ASSERT_EQ(probe("Choose " + std::to_string(kTimeBase) + " Timer").status, 0);
  ASSERT_EQ(probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_EQ(get("TimeBase"), "0");

  // A fraction of a millisecond is the bar's, truncated to the microsecond;
  // "Set" takes whole milliseconds and leaves what is held.
  ASSERT_EQ(probe("TypeInto " + std::to_string(kHoldOff) + " 2.0015").status, 0);
  ASSERT_EQ(probe("Click " + std::to_string(kApply)).status, 0);
  EXPECT_EQ(get("HoldOff"), "2001");
  EXPECT_EQ(field(kHoldOff), "2.001");
  EXPECT_EQ(set("HoldOff,2.5"), 17);
  EXPECT_EQ(get("HoldOff"), "2001");
  EXPECT_EQ(field(kHoldOff), "2.001");

  // The length: refused while the scrambling bar is hidden, nothing sent;
  // with it shown, held, shown and played as a random sequence.
  const std::string length = get("SeqLength");
  EXPECT_EQ(set("SeqLength,40"), 64);
  EXPECT_EQ(get("SeqLength"), length);
  ASSERT_EQ(program.Send(kController, "DialogBarShow " + std::to_string(kScrambleBar) + ",1").status, 0);
  EXPECT_EQ(set("SeqLength,40"), 0);
  EXPECT_EQ(get("SeqLength"), "40");
  EXPECT_TRUE(shows(kSeqLength, "40")) << field(kSeqLength);
  ASSERT_EQ(program.Stop(), 0) << program.Output();
}

TEST(ProgramControllerBars, TheScanRatePickedIsTheApplicationsAndAScriptsShows) {
  constexpr const char* kScrambling = "ContScrambling1";
  constexpr int kScanRate = 1360;
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePolControllerDSP", "0");
  settings.Device("CAlgorithmContScrambling", "1");
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-scrambling-bar"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kScrambling, "Activate").status, 0) << program.Output();
  auto probe = [&](const std::string& command) { return program.Send("TestProbe", command); };
  auto shown = [&] { return probe("FieldText " + std::to_string(kScanRate)).reply; };
  EXPECT_EQ(shown(), "1");
  ASSERT_EQ(probe("Choose " + std::to_string(kScanRate) + " 12").status, 0);
  EXPECT_EQ(program.Get(kScrambling, "Scanrate"), "12");
  ASSERT_EQ(program.Send(kScrambling, "Set Scanrate,250").status, 0);
  EXPECT_TRUE(travo::e2e::Eventually([&] { return shown() == "250"; }, std::chrono::seconds(20))) << shown();
  EXPECT_EQ(program.Get(kScrambling, "Scanrate"), "250");
  // The speed unit is the bar's alone: no script names it, and a pick is
  // the application's, shown back from it when a script's Set refreshes
  // the bar.
  constexpr int kSpeedUnit = 1361;
  auto unit = [&] { return probe("FieldText " + std::to_string(kSpeedUnit)).reply; };
  ASSERT_EQ(probe("Choose " + std::to_string(kSpeedUnit) + " rad/ms").status, 0);
  EXPECT_EQ(program.Send(kScrambling, "Get SpeedUnit").status, 17);
  EXPECT_EQ(program.Send(kScrambling, "Set SpeedUnit,0").status, 17);
  ASSERT_EQ(program.Send(kScrambling, "Set Scanrate,300").status, 0);
  EXPECT_TRUE(travo::e2e::Eventually([&] { return shown() == "300"; }, std::chrono::seconds(20))) << shown();
  EXPECT_EQ(unit(), "rad/ms");
  ASSERT_EQ(program.Stop(), 0) << program.Output();
}

// A bar or plot index that names nothing answers 17, as an unknown name does,
// and changes nothing: before, "DialogBarShow 9999,0" answered 0 and hid the
// controller's shown bar, "PlotOpen 99999,1" answered 0 and opened nothing.
TEST(ProgramControllerBars, AnIndexThatNamesNothingIsRefusedAndChangesNothing) {
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDevicePolControllerDSP", "0");
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-controller-indexes"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kController, "Activate").status, 0) << program.Output();
  auto sequenceBarShown = [&] {
    return program.Send("TestProbe", "FieldText " + std::to_string(kPrescaler)).status == 0;
  };
  ASSERT_EQ(program.Send(kController, "DialogBarShow " + std::to_string(kSequenceBar) + ",1").status, 0);
  ASSERT_TRUE(sequenceBarShown());
  const int plots = std::stoi(program.Get(kController, "PlotNum"));
  const struct {
    std::string command;
    int status;
  } cases[] = {
      {"DialogBarShow 9999,0", 17}, {"DialogBarShow 5,0", 17},
      {"DialogBarShow -5,0", 17},   {"DialogBarShow x,0", 17},
      {"PlotOpen 99999,1", 17},     {"PlotOpen " + std::to_string(plots) + ",1", 17},
      {"PlotClose -99", 17},        {"PlotClose " + std::to_string(plots), 17},
      {"PlotClose -1", 0},          {"Get NoSuchName", 17},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program.Send(kController, c.command).status, c.status) << c.command;
    EXPECT_TRUE(sequenceBarShown()) << c.command;
  }
  // The debug bar is one of the controller's, though "DialogBarInfo" leaves
  // it out: showing it hides the others, as it always did.
  EXPECT_EQ(program.Send(kController, "DialogBarShow 4,1").status, 0);
  EXPECT_FALSE(sequenceBarShown());
  ASSERT_EQ(program.Stop(), 0) << program.Output();
}

// The laser bar in the shipped program, in emulation: text that is no number
// is refused and told, and the laser keeps its wavelength and power; a
// wavelength typed in range is what the laser then holds; a power beyond
// the laser's maximum is cut to it and told under the field's label with its
// unit. A script sets the wavelength and nothing else ("Get Wavelength" and
// "Power" answer 17); a wavelength beyond the laser's limits is refused on
// the script's road too, the laser keeps its own and the bar shows it.
TEST(ProgramControllerBars, TheLaserBarSendsWhatIsTypedAndTellsWhatItRefusesOrCuts) {
  constexpr const char* kLaser = "TLS0";
  constexpr int kWavelength = 1037, kPower = 1039;
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1);
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-laser-bar"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kLaser, "Activate").status, 0) << program.Output();
  ASSERT_EQ(program.Send(kLaser, "DialogBarShow 0,1").status, 0);
  auto probe = [&](const std::string& command) { return program.Send("TestProbe", command); };
  auto type = [&](int id, const std::string& text) {
    return probe("TypeInto " + std::to_string(id) + " " + text).status;
  };
  auto field = [&](int id) { return probe("FieldText " + std::to_string(id)).reply; };
  // What the bar told, from the log: the status bar shows it too, but a
  // later message may replace it there before it is read.
  auto told = [&](const std::string& start) {
    const std::string log = program.Output();
    const size_t at = log.rfind(start);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(20));
  };
  auto shows = [&](int id, const std::string& text) { return eventually([&] { return field(id) == text; }); };
  for (const char* unknown : {"Get Wavelength", "Get Power", "Set Power,1"})
    EXPECT_EQ(program.Send(kLaser, unknown).status, 17) << unknown;

  ASSERT_EQ(program.Send(kLaser, "Set Wavelength,1550").status, 0);
  ASSERT_TRUE(shows(kWavelength, "1550.000")) << field(kWavelength);
  const std::string power = field(kPower);

  ASSERT_EQ(type(kWavelength, "abc"), 0);
  ASSERT_EQ(probe("Click 1307").status, 0);
  EXPECT_TRUE(eventually([&] { return !told("Wavelength was not changed. Reason: \"abc\" is not a number").empty(); }))
      << program.Output();
  EXPECT_TRUE(shows(kWavelength, "1550.000")) << field(kWavelength);
  EXPECT_TRUE(shows(kPower, power)) << field(kPower);

  ASSERT_EQ(type(kWavelength, "1555.5"), 0);
  ASSERT_EQ(probe("Click 1307").status, 0);
  EXPECT_TRUE(shows(kWavelength, "1555.500")) << field(kWavelength);

  // Beyond the emulated laser's 300 to 1700 nm: the laser refuses, as an
  // instrument refuses what its limits exclude.
  for (const char* beyond : {"Set Wavelength,5000", "Set Wavelength,299"})
    EXPECT_EQ(program.Send(kLaser, beyond).status, 17) << beyond;
  EXPECT_TRUE(shows(kWavelength, "1555.500")) << field(kWavelength);

  ASSERT_EQ(type(kPower, "50"), 0);
  ASSERT_EQ(probe("Click 1307").status, 0);
  EXPECT_TRUE(eventually([&] { return !told("Power has been changed to ").empty(); })) << program.Output();
  const std::string cut = told("Power has been changed to ");
  EXPECT_NE(cut.find(" dBm. Reason: the value typed, 50, is outside "), std::string::npos) << cut;
  ASSERT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace

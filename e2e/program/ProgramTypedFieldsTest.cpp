// What a user types into a bar's field while a run goes on is what the
// application then holds, in the shipped program in emulation: the PDL
// application's bar, a repeat run refreshing it after every measurement. The
// user selects the text of "ExtHoldOff" and types over it in keys, with
// refreshes coming between the selection and the keys and after them; Apply
// sets what was typed, read back over TCP (before, each refresh put the text
// in again and dropped the selection: "70" selected, 80 typed, 7080 set). A
// script's Set while the user is in the field, nothing typed, shows once the
// user leaves it and stays what the application holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

constexpr const char* kTarget = "CompTest1";
// The bar's controls by their ids.
constexpr int kExtHoldOff = 1239, kApply = 1307;

TEST(ProgramTypedFields, WhatIsTypedOverASelectionDuringARepeatRunIsWhatIsSet) {
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmPDL", "1");
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-typed-fields"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kTarget, "Activate").status, 0) << program.Output();
  auto probe = [&](const std::string& command) { return program.Send("TestProbe", command); };
  auto field = [&] { return probe("FieldText " + std::to_string(kExtHoldOff)).reply; };
  auto get = [&](const char* name) { return program.Get(kTarget, name); };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(120));
  };
  // The repeats measured so far; each one's end refreshes the bar.
  auto repeats = [&] {
    const std::string progress = get("Progress");
    return progress.empty() || progress[0] == '(' ? -1 : std::atoi(progress.c_str());
  };
  auto refreshed = [&](int after) { return eventually([&] { return repeats() >= after + 2; }); };
  // Apply as a user clicks it once the bar offers it again after the run.
  auto apply = [&] {
    EXPECT_TRUE(eventually([&] { return probe("Enabled " + std::to_string(kApply)).reply == "1"; }));
    return probe("Click " + std::to_string(kApply)).status;
  };

  ASSERT_EQ(program.Send(kTarget, "Set ExtHoldOff,70").status, 0);
  ASSERT_TRUE(eventually([&] { return field() == "70"; })) << field();
  ASSERT_EQ(program.Send(kTarget, "RepeatMeasurement").status, 0) << program.Get("Global", "StatusMessage");
  ASSERT_TRUE(eventually([&] { return repeats() >= 1; })) << program.Output();

  ASSERT_EQ(probe("SelectAll " + std::to_string(kExtHoldOff)).status, 0);
  ASSERT_TRUE(refreshed(repeats())) << program.Output();
  ASSERT_EQ(probe("TypeKeys 80").status, 0);
  ASSERT_TRUE(refreshed(repeats())) << program.Output();
  EXPECT_EQ(field(), "80") << "a refresh changed the field in use";
  ASSERT_EQ(program.Send(kTarget, "StopMeasurement").status, 0);
  ASSERT_TRUE(eventually([&] { return get("Busy") == "0"; }));
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(get("ExtHoldOff"), "80");
  EXPECT_EQ(field(), "80");

  // A script's Set while the user is in the field and types nothing (a run
  // takes none): the bar's refresh of it leaves the field, which shows the
  // script's value once left, and Apply writes nothing over it.
  ASSERT_EQ(probe("SelectAll " + std::to_string(kExtHoldOff)).status, 0);
  ASSERT_EQ(program.Send(kTarget, "Set ExtHoldOff,120").status, 0);
  // The window has been back to its event loop, its refresh of the Set done.
  const int ticks = std::atoi(probe("Ticks").reply.c_str());
  ASSERT_TRUE(eventually([&] { return std::atoi(probe("Ticks").reply.c_str()) >= ticks + 2; }));
  EXPECT_EQ(field(), "80") << "the field the user is in changed";
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(field(), "120") << "the script's value is not shown once the field is left";
  EXPECT_EQ(get("ExtHoldOff"), "120");
  ASSERT_EQ(program.Stop(), 0) << program.Output();
}

// The polarimeter's own bar while it acquires live: the sampling rate a user
// selects and types over is what the polarimeter takes when the field is
// left; a script's rate while the user is in the field (nothing typed) shows
// once it is left and stays what the polarimeter holds. The samples field
// beside it, which the user is not in, shows the script's count at the same
// refresh (before, that refresh put the script's rate under the user's
// selection).
TEST(ProgramTypedFields, ThePolarimetersRateFieldKeepsTheUsersTextWhileItAcquires) {
  constexpr const char* kPolarimeter = "Polarimeter0";
  constexpr int kRate = 1012, kSamples = 1013;
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmPDL", "1");
  RunningProgram program(TRAVO_PROGRAM, travo::e2e::FreshFolder("program-typed-pol-fields"), settings);
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_EQ(program.Send(kPolarimeter, "Activate").status, 0) << program.Output();
  ASSERT_EQ(program.Send(kPolarimeter, "Continuous").status, 0) << program.Output();
  auto probe = [&](const std::string& command) { return program.Send("TestProbe", command); };
  auto field = [&](int id) { return probe("FieldText " + std::to_string(id)).reply; };
  auto eventually = [](const std::function<bool()>& done) {
    return travo::e2e::Eventually(done, std::chrono::seconds(60));
  };
  // The window has been back to its event loop twice.
  auto settled = [&] {
    const int ticks = std::atoi(probe("Ticks").reply.c_str());
    return eventually([&] { return std::atoi(probe("Ticks").reply.c_str()) >= ticks + 2; });
  };
  ASSERT_TRUE(eventually([&] { return field(kRate) == "10.000"; })) << field(kRate);

  ASSERT_EQ(probe("SelectAll " + std::to_string(kRate)).status, 0);
  ASSERT_TRUE(settled());
  ASSERT_EQ(probe("TypeKeys 50").status, 0);
  ASSERT_TRUE(settled());
  EXPECT_EQ(field(kRate), "50") << "a refresh changed the field in use";
  ASSERT_EQ(probe("SelectAll " + std::to_string(kSamples)).status, 0);  // leaves the rate
  EXPECT_TRUE(eventually([&] { return program.Get(kPolarimeter, "SamplingRate") == "50.000"; }))
      << program.Get(kPolarimeter, "SamplingRate");
  EXPECT_TRUE(eventually([&] { return field(kRate) == "50.000"; })) << field(kRate);

  ASSERT_EQ(probe("SelectAll " + std::to_string(kRate)).status, 0);
  ASSERT_EQ(program.Send(kPolarimeter, "Set SamplingRate,20").status, 0);
  ASSERT_EQ(program.Send(kPolarimeter, "Set PostTrigSamples,512").status, 0);
  ASSERT_TRUE(eventually([&] { return field(kSamples) == "512"; })) << "no refresh came: " << field(kSamples);
  ASSERT_TRUE(settled());
  EXPECT_EQ(field(kRate), "50.000") << "the field the user is in changed";
  ASSERT_EQ(probe("SelectAll " + std::to_string(kSamples)).status, 0);
  EXPECT_TRUE(eventually([&] { return field(kRate) == "20.000"; }))
      << "the script's rate is not shown once the field is left: " << field(kRate);
  EXPECT_EQ(program.Get(kPolarimeter, "SamplingRate"), "20.000");
  ASSERT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace

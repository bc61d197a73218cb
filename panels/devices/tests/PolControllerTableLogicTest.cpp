// The SOP-table and debug bars' decisions and device operations, against a
// recording controller device and driver.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Clock.h"
#include "PolControllerTableFakes.h"
#include "PolControllerTableLogic.h"

namespace travo::test {
namespace {

TEST(PolControllerTableLogic, StepsWrapAroundTheTable) {
  struct Case {
    int current, rows, direction, expected;
  } const cases[] = {
      {3, 4, +1, 0},                                    // ">" on the last row wraps to the first
      {0, 4, -1, 3},                                    // "<" on the first row wraps to the last
      {1, 4, +1, 2},   {2, 4, -1, 1},  {-1, 4, +1, 0},  // no row yet: ">" starts at the first
      {-1, 4, -1, 3},                                   // and "<" at the last
      {-2, 4, +1, 0},                                   // after a table load
      {7, 4, +1, 0},                                    // a row beyond a table that shrank
      {7, 4, -1, 3},   {0, 0, +1, -1},                  // empty table: nothing to select
      {-1, 0, -1, -1}, {0, 1, +1, 0},  {0, 1, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StepTableRow(c.current, c.rows, c.direction), c.expected)
        << c.current << " of " << c.rows << " step " << c.direction;
}

TEST(PolControllerTableLogic, CriterionTextIsEmptyOutsideTheList) {
  const std::vector<std::string> names = {"SOP", "Power (S0)", "DOP"};
  EXPECT_EQ(CriterionText(0, names), "SOP");
  EXPECT_EQ(CriterionText(2, names), "DOP");
  EXPECT_EQ(CriterionText(3, names), "");
  EXPECT_EQ(CriterionText(-1, names), "");
  EXPECT_EQ(CriterionText(0, {}), "");
}

TEST(PolControllerTableLogic, AbilitiesRuleTheControls) {
  struct Case {
    bool sop, dop;
    int criterion;
    bool table, wavelength, sopControls;
  } const cases[] = {
      {true, false, 0, true, true, true},   {true, true, 0, true, true, true},
      {true, true, 2, false, true, true},  // DOP criterion: no table
      {false, true, 0, false, true, false}, {false, false, 0, false, false, false},
  };
  for (const Case& c : cases) {
    const SOPTableBarRules rules = SOPTableBarRulesFor(c.sop, c.dop, c.criterion);
    EXPECT_EQ(rules.tableMode, c.table) << c.sop << c.dop << c.criterion;
    EXPECT_EQ(rules.wavelengthEnabled, c.wavelength) << c.sop << c.dop << c.criterion;
    EXPECT_EQ(rules.sopControls, c.sopControls) << c.sop << c.dop << c.criterion;
  }
}

TEST(PolControllerTableLogic, NotificationsReachTheirHalf) {
  struct Case {
    int hint, third;
    bool a, b;
  } const cases[] = {
      {0, 0, true, true},  {0, 1, true, true},   {4, 0, true, false},   {4, 1, false, false},
      {2, 0, false, true}, {2, 1, false, false}, {64, 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SOPTableBarTakesPartA(c.hint, c.third), c.a) << c.hint << "," << c.third;
    EXPECT_EQ(SOPTableBarTakesPartB(c.hint, c.third), c.b) << c.hint << "," << c.third;
  }
}

TEST(PolControllerTableLogic, OrthogonalTargetIsTheAntipodeWithTheFartherReference) {
  const OrthogonalTarget a = OrthogonalTargetOf(CStokesVector(1.0f, 0.6f, 0.8f, 0.0f));
  ASSERT_TRUE(a.valid);
  EXPECT_NEAR(a.target.S1, -0.6f, 1e-6);
  EXPECT_NEAR(a.target.S2, -0.8f, 1e-6);
  EXPECT_NEAR(a.target.S3, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(a.target.S0, 1.0f);
  // s1 lies farther from (0.6, 0.8, 0) than s2.
  EXPECT_FLOAT_EQ(a.reference.S1, 1.0f);
  EXPECT_FLOAT_EQ(a.reference.S2, 0.0f);

  // A partly polarized reading of 2 mW close to s1: the target is still a
  // unit SOP, the reference s2.
  const OrthogonalTarget b = OrthogonalTargetOf(CStokesVector(2.0f, 1.6f, 0.0f, 1.2f));
  ASSERT_TRUE(b.valid);
  EXPECT_NEAR(b.target.S1, -0.8f, 1e-6);
  EXPECT_NEAR(b.target.S3, -0.6f, 1e-6);
  EXPECT_FLOAT_EQ(b.reference.S2, 1.0f);
  EXPECT_FLOAT_EQ(b.reference.S1, 0.0f);

  // No reading, an unpolarized one or a broken one gives nothing to set.
  for (const CStokesVector& none : {CStokesVector(), CStokesVector(1.0f, 0.0f, 0.0f, 0.0f),
                                    CStokesVector(1.0f, NAN, 0.0f, 0.0f), CStokesVector(0.0f, 0.5f, 0.5f, 0.0f)})
    EXPECT_FALSE(OrthogonalTargetOf(none).valid);
}

TEST(PolControllerTableLogic, IntervalUnits) {
  EXPECT_DOUBLE_EQ(CycleIntervalMs(1.5), 1500.0);
  EXPECT_DOUBLE_EQ(CycleIntervalSeconds(200.0), 0.2);
}

class PolControllerTableDeviceTest : public ::testing::Test {
 protected:
  PolControllerTableDeviceTest() { device.SetTable({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}); }
  std::vector<uint32_t> Masks() const {
    std::vector<uint32_t> masks;
    for (const auto& event : events.DeviceEvents()) masks.push_back(event.mask);
    return masks;
  }

  FakeClock clock{5000};
  ScopedClock clockScope{clock};
  RecordingAppDeviceEvents events;
  ScopedAppDeviceEvents eventsScope{events};
  ActionLog log;
  RecordingController device{log};
};

TEST_F(PolControllerTableDeviceTest, ChosenRowDrivesTheControllerAndRestartsTheStabilizerWhenNeeded) {
  struct Case {
    bool waveplates, stabilizerOn, setAndForget;
    ActionLog expected;
  } const cases[] = {
      {false, false, false, {"GoToSOPTableEntry 1", "SetStabilize 0", "SetStabilize 1"}},
      {false, true, true, {"GoToSOPTableEntry 1", "SetStabilize 0", "SetStabilize 1"}},
      {false, true, false, {"GoToSOPTableEntry 1"}},
      // The wave-plate list drives the controller but never the stabilizer.
      {true, false, true, {"GoToSOPTableEntry 1"}},
  };
  for (const Case& c : cases) {
    log.clear();
    device.stabilizerOn = c.stabilizerOn;
    device.SetSetAndForget(c.setAndForget ? 1 : 0);
    const size_t eventsBefore = Masks().size();
    ChooseTableRow(device, 1, c.waveplates);
    EXPECT_EQ(log, c.expected) << c.waveplates << c.stabilizerOn << c.setAndForget;
    EXPECT_EQ(device.GetSOPTableIndex(), 1);
    const bool restarted = c.expected.size() > 1;
    EXPECT_EQ(device.GetSetAndForget(), restarted ? 0 : (c.setAndForget ? 1 : 0));
    EXPECT_EQ(Masks().size() - eventsBefore, restarted ? 1u : 0u);
    if (restarted) {
      EXPECT_EQ(Masks().back(), 4u);
    }
  }
  log.clear();
  ChooseTableRow(device, -1, false);
  EXPECT_TRUE(log.empty());
}

TEST_F(PolControllerTableDeviceTest, AutoCycleSetUpStoresMillisecondsAndTheStart) {
  device.stabilizerOn = true;
  clock.Advance(1234);
  SetUpAutoCycle(device, true, 2.5, false);
  EXPECT_EQ(device.GetStepping(), 1);
  EXPECT_DOUBLE_EQ(device.GetStepInterval(), 2500.0);
  EXPECT_EQ(device.GetLastStepTick(), 6234u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Masks(), (std::vector<uint32_t>{2}));

  device.stabilizerOn = false;
  SetUpAutoCycle(device, false, 0.5, false);
  EXPECT_EQ(device.GetStepping(), 0);
  EXPECT_EQ(log, (ActionLog{"SetStabilize 0", "SetStabilize 1"}));
  EXPECT_EQ(Masks(), (std::vector<uint32_t>{2, 4, 2}));
}

TEST_F(PolControllerTableDeviceTest, OrthogonalSOPSetsTheDeviceTargetOnlyFromAReading) {
  EXPECT_NE(ApplyOrthogonalSOP(device), 0);  // nothing measured yet
  EXPECT_EQ(device.GetOrthogonalTargetOn(), 0);

  device.SetReading(CStokesVector(1.0f, 1.0f, 0.0f, 0.0f));
  device.SetReading(CStokesVector(1.0f, 0.0f, 0.0f, 0.0f));  // unpolarized
  EXPECT_NE(ApplyOrthogonalSOP(device), 0);
  EXPECT_EQ(device.GetOrthogonalTargetOn(), 0);

  device.SetReading(CStokesVector(1.0f, 0.6f, 0.8f, 0.0f));
  ASSERT_EQ(ApplyOrthogonalSOP(device), 0);
  EXPECT_EQ(device.GetOrthogonalTargetOn(), 1);
  EXPECT_NEAR(device.GetOrthogonalTarget().S1, -0.6f, 1e-6);
  EXPECT_NEAR(device.GetOrthogonalTarget().S2, -0.8f, 1e-6);
  EXPECT_NEAR(device.GetOrthogonalTarget().S3, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(device.GetOrthogonalReference().S1, 1.0f);
  EXPECT_FLOAT_EQ(device.GetOrthogonalReference().S2, 0.0f);
}

TEST_F(PolControllerTableDeviceTest, PreparingKeepsTablesOfTheRightShape) {
  // The wave-plate settings found for each row survive when the shape fits.
  device.GetReachedSOPTable().SetSize(3, 3);
  PrepareSOPTables(device);
  EXPECT_DOUBLE_EQ(device.GetChannelTable().GetCellValue(2, 1), 301.0);
  // A table of another length reshapes both.
  device.GetSOPTable().SetSize(2, 3);
  PrepareSOPTables(device);
  EXPECT_EQ(device.GetReachedSOPTable().GetRowCount(), 2);
  EXPECT_EQ(device.GetSphereOptions().Markers.GetSize(), 4);
}

TEST_F(PolControllerTableDeviceTest, CriterionOfAControllerWithoutTriggerSources) {
  int index = 5;
  std::vector<std::string> names = {"x"};
  EXPECT_EQ(StabilizeCriterion(device, index, names), 64);
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(names.empty());
}

TEST(PolControllerDebugLogic, DriveTableGoesOutWithTheRetardationInRadians) {
  ActionLog log;
  RecordingControllerDriver driver(log);
  struct Case {
    DriveTableParameters parameters;
    const char* expected;
  } const cases[] = {
      {{0, 0, 13.0, 43.0, 70.0, 0.25}, "WriteLookupTable 0 0 13.0000 43.0000 70.0000 0.785398"},
      {{1, 1, 12.5, 40.0, 71.5, 0.5}, "WriteLookupTable 1 1 12.5000 40.0000 71.5000 1.570796"},
      {{0, 7, 0.0, 0.0, 0.0, 1.0}, "WriteLookupTable 0 1 0.0000 0.0000 0.0000 3.141593"},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(SendDriveTable(driver, c.parameters), 0);
    EXPECT_EQ(log, (ActionLog{c.expected}));
  }
  SendDriveTable(driver, {0, 0, 13.0, 43.0, 70.0, 0.25});
  EXPECT_DOUBLE_EQ(driver.lastAmplitude, std::numbers::pi / 4);
}

}  // namespace
}  // namespace travo::test

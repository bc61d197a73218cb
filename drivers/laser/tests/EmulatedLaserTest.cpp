// The emulated laser of every laser driver: named as an instrument that
// answered would be, and in static mode it keeps the wavelength, power and
// output state it is given, reading them back as the instrument would; it
// refuses what lies beyond the limits it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "DriverTLSGeneric.h"
#include "DriverTLSZazarav816XX.h"
#include "LaserTestSupport.h"

namespace travo::test {
namespace {

struct EmulatedCase {
  const char* name;
  std::function<std::unique_ptr<CDriverTLSGeneric>()> make;
  const char* displayName;
};

class EmulatedLaser : public LaserFixture, public ::testing::WithParamInterface<EmulatedCase> {
 protected:
  EmulatedLaser() { SetEmulation(true); }
};

TEST_P(EmulatedLaser, KeepsWhatItIsGivenAndNamesItself) {
  std::unique_ptr<CDriverTLSGeneric> laser = GetParam().make();
  laser->Initialize();
  ASSERT_EQ(laser->Connect(), 0);
  EXPECT_EQ(laser->GetDisplayName(), GetParam().displayName);
  EXPECT_EQ(laser->Activate(), 0);

  // Tuned to the default sweep start until told otherwise; output off.
  double nm = 0.0, dbm = 0.0;
  ASSERT_EQ(laser->GetWavelength(nm), 0);
  EXPECT_EQ(nm, 1550.0);
  ASSERT_EQ(laser->GetPower(dbm, 1), 0);
  EXPECT_EQ(dbm, -100.0);

  ASSERT_EQ(laser->SetWavelength(1561.25), 0);
  ASSERT_EQ(laser->SetPower(-3.0, 1, 0), 0);
  ASSERT_EQ(laser->SetState(1), 0);
  int on = 0;
  ASSERT_EQ(laser->GetState(on), 0);
  EXPECT_EQ(on, 1);
  ASSERT_EQ(laser->GetWavelength(nm), 0);
  EXPECT_EQ(nm, 1561.25);
  ASSERT_EQ(laser->GetPower(dbm, 1), 0);
  EXPECT_NEAR(dbm, -3.0, 1e-9);
  // What the bar shows after a refresh.
  laser->InvalidateSettings();
  ASSERT_EQ(laser->RefreshSettings(0), 0);
  EXPECT_EQ(laser->GetOutputState(), 1);
  EXPECT_EQ(laser->GetCurrentWavelength(), 1561.25);
  EXPECT_NEAR(laser->GetCurrentPower(), std::pow(10.0, -0.3) * 1e-3, 1e-12);

  // A wavelength or power beyond the limits the laser reports is refused,
  // as an instrument refuses it (17), and the laser keeps what it held; the
  // limits themselves are taken (a power limit also when sent in dBm).
  const double maxDbm = 10.0 * std::log10(laser->GetMaxPower() / 1e-3);
  const double minDbm = 10.0 * std::log10(laser->GetMinPower() / 1e-3);
  const struct {
    const char* what;
    std::function<int()> set;
    int answer;
    double nm;   // read back
    double dbm;  // read back
  } limits[] = {
      {"5000 nm", [&] { return laser->SetWavelength(5000.0); }, 17, 1561.25, -3.0},
      {"below the range", [&] { return laser->SetWavelength(laser->GetMinWavelength() - 0.001); }, 17, 1561.25, -3.0},
      {"20 dBm", [&] { return laser->SetPower(20.0, 1, 0); }, 17, 1561.25, -3.0},
      {"30 dBm", [&] { return laser->SetPower(30.0, 1, 0); }, 17, 1561.25, -3.0},
      {"0 W", [&] { return laser->SetPower(0.0, 0, 0); }, 17, 1561.25, -3.0},
      {"the lowest wavelength", [&] { return laser->SetWavelength(laser->GetMinWavelength()); }, 0,
       laser->GetMinWavelength(), -3.0},
      {"the highest wavelength", [&] { return laser->SetWavelength(laser->GetMaxWavelength()); }, 0,
       laser->GetMaxWavelength(), -3.0},
      {"the maximum in dBm", [&] { return laser->SetPower(maxDbm, 1, 0); }, 0, laser->GetMaxWavelength(), maxDbm},
      {"the minimum in W", [&] { return laser->SetPower(laser->GetMinPower(), 0, 0); }, 0, laser->GetMaxWavelength(),
       minDbm},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.set(), c.answer);
    ASSERT_EQ(laser->GetWavelength(nm), 0);
    EXPECT_EQ(nm, c.nm);
    ASSERT_EQ(laser->GetPower(dbm, 1), 0);
    EXPECT_NEAR(dbm, c.dbm, 1e-9);
  }
  // Off reads -100.
  ASSERT_EQ(laser->SetState(0), 0);
  ASSERT_EQ(laser->GetPower(dbm, 1), 0);
  EXPECT_EQ(dbm, -100.0);
}

TEST_P(EmulatedLaser, AnswersItsLimitQueriesWithItsOwnLimits) {
  // Nothing answers a query in emulation: the limits must not read as 0
  // (a sweep power of 0 W is "-inf dBm" in the applications' checks, a
  // range of 0 to 0 nm moves their scan windows below 0 nm).
  std::unique_ptr<CDriverTLSGeneric> laser = GetParam().make();
  laser->Initialize();
  ASSERT_EQ(laser->Connect(), 0);
  ASSERT_EQ(laser->Activate(), 0);
  double sweepMax = 0.0, minW = 0.0, maxW = 0.0;
  ASSERT_EQ(laser->GetSweepMaxPower(sweepMax, 1545.0, 1555.5), 0);
  ASSERT_EQ(laser->GetPowerMinMax(minW, maxW), 0);
  EXPECT_GT(maxW, minW);
  EXPECT_EQ(sweepMax, maxW);
  double minNm = 0.0, maxNm = 0.0;
  ASSERT_EQ(laser->GetWavelengthMinMax(minNm, maxNm), 0);
  EXPECT_EQ(minNm, laser->GetMinWavelength());
  EXPECT_EQ(maxNm, laser->GetMaxWavelength());
  EXPECT_LT(minNm, 1500.0);
  EXPECT_GT(maxNm, 1600.0);
  double sweepMin = 0.0, sweepTop = 0.0, minSpeed = 0.0, maxSpeed = 0.0;
  ASSERT_EQ(laser->GetSweepMinMax(sweepMin, sweepTop, minSpeed, maxSpeed), 0);
  EXPECT_EQ(sweepMin, minNm);
  EXPECT_EQ(sweepTop, maxNm);
  EXPECT_GT(minSpeed, 0.0);
  EXPECT_GT(maxSpeed, minSpeed);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, EmulatedLaser,
    ::testing::Values(
        EmulatedCase{"Module", [] { return std::make_unique<CDriverTLSZazarav816XX>(); }, "816XX/819XX (Emulation)"},
        EmulatedCase{"TxEmulator", [] { return std::make_unique<CDriverTLSZazaravTxEmulator>(); },
                     "Tx Emulator (Emulation)"},
        EmulatedCase{"Legacy8168", [] { return std::make_unique<CDriverTLSZazarav8168>(); }, "HP8168F (Emulation)"},
        EmulatedCase{"CommandFile",
                     [] {
                       auto laser = std::make_unique<CDriverTLSGeneric>();
                       laser->SetCommandFileName("TestTLS.xml");
                       laser->LoadCommandList();
                       return laser;
                     },
                     "TLS-1 (Emulation)"}),
    [](const ::testing::TestParamInfo<EmulatedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace travo::test

// The emulated laser of every laser driver: named as an instrument that
// answered would be, and in static mode it keeps the wavelength, power and
// output state it is given, reading them back as the instrument would.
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

  // A power beyond the laser's reach reads back as its limit; off reads -100.
  ASSERT_EQ(laser->SetPower(30.0, 1, 0), 0);
  ASSERT_EQ(laser->GetPower(dbm, 1), 0);
  EXPECT_NEAR(dbm, 10.0 * std::log10(laser->GetMaxPower() / 1e-3), 1e-9);
  ASSERT_EQ(laser->SetState(0), 0);
  ASSERT_EQ(laser->GetPower(dbm, 1), 0);
  EXPECT_EQ(dbm, -100.0);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, EmulatedLaser,
    ::testing::Values(
        EmulatedCase{"Module", [] { return std::make_unique<CDriverTLSZazarav816XX>(); },
                     "816XX/819XX (Emulation)"},
        EmulatedCase{"TxEmulator", [] { return std::make_unique<CDriverTLSZazaravTxEmulator>(); },
                     "Tx Emulator (Emulation)"},
        EmulatedCase{"Legacy8168", [] { return std::make_unique<CDriverTLSZazarav8168>(); },
                     "HP8168F (Emulation)"},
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

// Command-file instruments activated against the SCPI simulator on a socket:
// after the connect the driver's activation matches the identification, runs
// "OnCheckVersion" and "OnActivate", and (a laser) reads its sweep speeds and
// limits from the instrument; an instrument that is not the one the command
// file describes leaves the device inactive. Each is the device that
// "Choose Instrument Type" makes of its description file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DeviceChoiceRows.h"
#include "DeviceScalarMeter.h"
#include "DeviceTLS.h"
#include "DriverScalarGeneric.h"
#include "DriverTLSGeneric.h"
#include "GPIBInstrument.h"
#include "GenericTestSupport.h"
#include "SimScpi.h"
#include "Visa.h"
#include "services/AppSettings.h"

namespace travo::test {
namespace {

struct ActivationCase {
  const char* name;
  const char* idn;
  bool laser;  // else the power meter
  int result;
};

class CommandFileActivation : public GenericDeviceTest, public ::testing::WithParamInterface<ActivationCase> {
 protected:
  CommandFileActivation() {
    m_model.SetAnswer("SYST:VERS?", "2.17");
    m_model.SetAnswer("SOUR:WAV:SWE:SPE:LIST?", "5;20;40");
    m_model.SetAnswer("SOUR:WAV? MIN", "1480");
    m_model.SetAnswer("SOUR:WAV? MAX", "1620");
    m_model.SetAnswer("SOUR:POW? MIN", "0.0001");
    m_model.SetAnswer("SOUR:POW? MAX", "0.008");
    m_model.SetAnswer("OUTP?", "1");
    m_model.SetAnswer("SOUR:WAV?", "1550.5");
    m_model.SetAnswer("SOUR:POW?", "0.001");
  }
  ~CommandFileActivation() override { TheVisaResourceManager().Close(); }

  // The device of the case as "Choose Instrument Type" offers it (the type
  // list made from the description files), its driver pointed at the
  // simulator. It is offered and listed as what its description says.
  std::unique_ptr<CDeviceGeneric> Device(bool laser) {
    const char* file = laser ? "ScpiLaser.xml" : "ScpiMeter.xml";
    std::vector<std::unique_ptr<CDeviceGeneric>> types;
    CDeviceGeneric::BuildDeviceTypeList(types);
    auto offered = std::find_if(types.begin(), types.end(), [&](const std::unique_ptr<CDeviceGeneric>& type) {
      return type->GetCommandFileName() == file;
    });
    if (offered == types.end()) {
      ADD_FAILURE() << file << " is not offered";
      return nullptr;
    }
    std::unique_ptr<CDeviceGeneric> device = std::move(*offered);
    EXPECT_STREQ(device->GetRuntimeClass()->m_lpszClassName, laser ? "CDeviceTLS" : "CDeviceScalarMeter");
    EXPECT_EQ(ChoiceDeviceOf(*device).name,
              laser ? "Test tunable laser source TL-7 on SCPI" : "Test optical power meter PM-9 on SCPI");
    EXPECT_TRUE(device->HasPropertiesDialog());
    // Before any instrument answered: its short name, then its address (an
    // emulated one has none).
    EXPECT_EQ(device->GetName(), std::string(laser ? "TL-7" : "PM-9") +
                                     (travo::EmulationModeSetting() ? " (Emulation)" : " (GPIB0::20::INSTR)"));
    auto* gpib = DynamicDowncast<CDriverGPIBInstrument>(device->GetDriver());
    EXPECT_NE(gpib, nullptr);
    if (gpib) {
      gpib->SetVisaDescriptor(m_server.Resource());
      gpib->Initialize();
    }
    return device;
  }

  sim::SimScpi m_model{"SIMCO,TL-7,SN0001,1.0"};
  sim::SimScpiServer m_server{m_model};
  std::unique_ptr<IVisa> m_visa = MakeOwnVisa();
  ScopedVisa m_visaScope{*m_visa};
};

TEST_P(CommandFileActivation, RunsTheCommandFilesActivationAfterTheConnect) {
  const ActivationCase& c = GetParam();
  m_model.SetIdn(c.idn);
  std::unique_ptr<CDeviceGeneric> device = Device(c.laser);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Activate(), c.result);
  EXPECT_EQ(device->IsActive(), c.result == 0);
  CPropertyList& properties = device->GetDriver()->GetProperties();
  if (c.result != 0) {
    EXPECT_EQ(properties.GetInt("Activations", 0), 0);
    return;
  }
  EXPECT_EQ(properties.GetInt("Activations", 0), 1);
  EXPECT_EQ(properties.GetStringEx("Firmware", ""), "2.17");
  if (c.laser) {
    auto* laser = DynamicDowncast<CDriverTLSGeneric>(device->GetDriver());
    ASSERT_NE(laser, nullptr);
    ASSERT_EQ(laser->GetSweepSpeeds().GetSize(), 3);
    EXPECT_EQ(laser->GetSweepSpeeds().GetAt(2), 40.0f);
    EXPECT_TRUE(laser->CanSweep());
    EXPECT_EQ(laser->GetMinWavelength(), 1480.0);
    EXPECT_EQ(laser->GetMaxPower(), 0.008);
    // The settings were read once the activation had run.
    EXPECT_EQ(laser->GetCurrentWavelength(), 1550.5);
  }
  EXPECT_EQ(device->Deactivate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scpi, CommandFileActivation,
                         ::testing::Values(ActivationCase{"Laser", "SIMCO,TL-7,SN0001,1.0", true, 0},
                                           ActivationCase{"LaserOfAnotherModel", "SIMCO,XY-1,SN0001,1.0", true, 70},
                                           ActivationCase{"Meter", "SIMCO,PM-9,SN0002,1.0", false, 0},
                                           ActivationCase{"MeterOfAnotherModel", "SIMCO,XY-1,SN0002,1.0", false, 70}),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) {
                           return std::string(info.param.name);
                         });

// In emulation the activation touches nothing and the emulated limits stay.
TEST_F(CommandFileActivation, InEmulationTheActivationAsksNothing) {
  m_settings.WriteSettingInt("Options", "EmulationMode", 1);
  std::unique_ptr<CDeviceGeneric> device = Device(true);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Activate(), 0);
  auto* laser = DynamicDowncast<CDriverTLSGeneric>(device->GetDriver());
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(laser->GetMinWavelength(), CDriverTLSGeneric::kEmulatedMinWavelength);
  EXPECT_EQ(m_model.ReceivedTexts().size(), 0u);
}

}  // namespace
}  // namespace travo::test

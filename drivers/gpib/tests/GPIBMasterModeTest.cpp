// The GPIB driver over the master port of a simulated USB instrument: the
// application's GPIB-master descriptor is set, SCPI instruments sit at
// primary addresses of the port.
#include <string>
#include <vector>

#include "GPIBInstrument.h"
#include "MasterTestSupport.h"

namespace travo::test {
namespace {

constexpr int kNoListeners = static_cast<int>(0x80000104u);

class GpibMasterDriver : public GpibMasterTest {
 protected:
  // A driver for the instrument at `address`, its properties as given.
  CDriverGPIBInstrument& Driver(int address, const std::vector<std::pair<std::string, int>>& properties = {}) {
    m_driver.GetProperties().SetString("VisaDescriptor", "GPIB0::" + std::to_string(address) + "::INSTR");
    for (const auto& [name, value] : properties) m_driver.GetProperties().SetInt(name, value);
    m_driver.Initialize();
    return m_driver;
  }

  CDriverGPIBInstrument m_driver;
};

TEST_F(GpibMasterDriver, ConnectIdentifiesTheInstrumentAtTheAddress) {
  AddInstrument(7, "SIMCO,AT-7,0007,1.0");
  CDriverGPIBInstrument& driver = Driver(7);
  ASSERT_EQ(driver.Connect(), 0);
  EXPECT_EQ(driver.GetProperties().GetStringEx("IDN", ""), "SIMCO,AT-7,0007,1.0");
  EXPECT_TRUE(TheVelkGpibMaster().IsOpen());
  driver.Disconnect();
  EXPECT_FALSE(TheVelkGpibMaster().IsOpen());
}

TEST_F(GpibMasterDriver, EmptyAddressFailsConnectWithNoListeners) {
  AddInstrument(7);
  CDriverGPIBInstrument& driver = Driver(5);
  EXPECT_EQ(driver.Connect(), kNoListeners);
  EXPECT_FALSE(driver.IsConnected());
  EXPECT_FALSE(TheVelkGpibMaster().IsOpen());
}

TEST_F(GpibMasterDriver, PreventSdcSetsTheFlagWordBeforeAWrite) {
  struct Case {
    int preventSdc;
    int32_t flags;    // 0.5.0 before the write
    int32_t written;  // what the driver writes back, -1: nothing
  };
  AddInstrument(7);
  for (const Case& c : {Case{0, 0x1, 0x101}, Case{1, 0x101, 0x1}, Case{0, 0x100, -1}, Case{1, 0x0, -1}}) {
    SCOPED_TRACE(c.preventSdc);
    CDriverGPIBInstrument& driver = Driver(7, {{"PreventSDC", c.preventSdc}});
    ASSERT_EQ(driver.Connect(), 0);
    m_model->SetVariable(0, 5, 0, c.flags);
    m_model->ClearWrites();
    ASSERT_GT(driver.Write("*CLS"), 0);
    auto writes = m_model->WritesOf(0, 5, 0);
    if (c.written < 0) {
      EXPECT_TRUE(writes.empty());
    } else {
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0].Int(), c.written);
    }
    driver.Disconnect();
  }
}

TEST_F(GpibMasterDriver, PollOfALostInstrumentGivesNoListeners) {
  sim::SimScpi& scpi = AddInstrument(7);
  scpi.SetStatusBits(0x04);
  CDriverGPIBInstrument& driver = Driver(7);
  ASSERT_EQ(driver.Connect(), 0);
  uint16_t status = 0;
  EXPECT_EQ(driver.PollStatusByte(status), 0);
  EXPECT_EQ(status, 0x04);
  Port().Attach(7, nullptr);
  EXPECT_EQ(driver.PollStatusByte(status), kViErrorNoListeners);
  EXPECT_EQ(status, 0xFFFF);
}

TEST_F(GpibMasterDriver, ScanFindsInstrumentsBehindEmptyAddresses) {
  AddInstrument(3, "SIMCO,AT-3,0003,1.0");
  AddInstrument(20, "SIMCO,AT-20,0020,1.0");
  std::vector<std::string> found;
  EXPECT_EQ(Driver(1).ScanBus(0, found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{"0003:SIMCO,AT-3,0003,1.0", "0020:SIMCO,AT-20,0020,1.0"}));
  EXPECT_FALSE(TheVelkGpibMaster().IsOpen());
}

TEST_F(GpibMasterDriver, ScanOfAnEmptyBusAsksEveryAddressInAShortTime) {
  std::vector<std::string> found;
  const uint32_t start = m_clock.GetTickCount();
  EXPECT_EQ(Driver(1).ScanBus(0, found), kNoListeners);
  EXPECT_TRUE(found.empty());
  // One probe per address, each a short one.
  EXPECT_EQ(RequestsOf(8, 22).size(), 31u);
  EXPECT_LT(m_clock.GetTickCount() - start, 15000u);
  EXPECT_FALSE(TheVelkGpibMaster().IsOpen());
}

TEST_F(GpibMasterDriver, CancelledScanKeepsWhatItFoundAndRestoresTheTimeOut) {
  for (int address = 1; address <= 5; ++address) AddInstrument(address, "SIMCO,AT,000" + std::to_string(address));
  m_prompts.PushProgressCancelAfter(2);  // addresses 1 and 2, then Cancel
  std::vector<std::string> found;
  CDriverGPIBInstrument& driver = Driver(1);
  EXPECT_EQ(driver.ScanBus(0, found), 87);
  EXPECT_EQ(found, (std::vector<std::string>{"0001:SIMCO,AT,0001", "0002:SIMCO,AT,0002"}));
  EXPECT_EQ(driver.GetTimeout(), 16000u);
  EXPECT_FALSE(TheVelkGpibMaster().IsOpen());
}

TEST_F(GpibMasterDriver, ScanWithAnEmptyFirstAddressStillFindsTheNext) {
  AddInstrument(2, "SIMCO,AT-2,0002,1.0");
  std::vector<std::string> found;
  EXPECT_EQ(Driver(1).ScanBus(0, found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{"0002:SIMCO,AT-2,0002,1.0"}));
  EXPECT_FALSE(TheVelkGpibMaster().IsOpen());
}

TEST_F(GpibMasterDriver, ScanWithoutAMasterGivesNotAvailable) {
  m_environment.SetGPIBMasterDescriptor("XYZ999");
  std::vector<std::string> found;
  EXPECT_EQ(Driver(1).ScanBus(0, found), 63);
}

}  // namespace
}  // namespace travo::test

// The driver base against the command files in drivers/tests/Devices:
// loading, identification, slot discovery, names and creation by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverGeneric.h"
#include "GPIBCommandList.h"
#include "PromptHost.h"
#include "testing/TestSupport.h"

namespace travo::test {
namespace {

class DriverGenericTest : public ::testing::Test {
 protected:
  DriverGenericTest() : m_home("TRAVO_HOME", TRAVO_DRIVERS_TEST_HOME), m_prompts(m_host) {}

  // A driver with the command file loaded.
  std::unique_ptr<CDriverGeneric> Loaded(const std::string& file) {
    auto driver = std::make_unique<CDriverGeneric>();
    driver->SetCommandFileName(file);
    EXPECT_EQ(driver->LoadCommandList(), 0) << file;
    return driver;
  }

  ScopedEnv m_home;
  ScriptedPromptHost m_host;
  ScopedPromptHost m_prompts;
};

TEST_F(DriverGenericTest, LoadCommandList) {
  CDriverGeneric driver;
  driver.Initialize();
  EXPECT_EQ(driver.LoadCommandList(), 0);  // no command file: nothing changes
  EXPECT_TRUE(driver.IsInitialized());
  EXPECT_EQ(driver.GetCommandList(), nullptr);

  driver.SetCommandFileName("Missing.xml");
  EXPECT_EQ(driver.LoadCommandList(), CDriverGeneric::kCommandFileError);
  EXPECT_EQ(driver.GetCommandList(), nullptr);
  EXPECT_FALSE(driver.IsInitialized());

  driver.Initialize();
  driver.SetCommandFileName("testlaser.XML");  // found without regard to case
  EXPECT_EQ(driver.LoadCommandList(), 0);
  ASSERT_NE(driver.GetCommandList(), nullptr);
  EXPECT_FALSE(driver.IsInitialized());
  EXPECT_EQ(driver.GetProperties().GetStringEx("Order"), "LD");  // "OnLoad", then "OnDevCaps"
  EXPECT_EQ(driver.GetCommandList()->GetFilePath(), std::string(TRAVO_DRIVERS_TEST_HOME) + "/Devices/TestLaser.xml");
}

TEST_F(DriverGenericTest, MatchIDN) {
  auto laser = Loaded("TestLaser.xml");
  CPropertyList& props = laser->GetProperties();
  props.SetInt("DevCapsRuns", 0);
  EXPECT_EQ(laser->MatchIDN("ACME,TL-200,SN42,1.0"), 1);
  EXPECT_EQ(props.GetStringEx("Model"), "TL-200");
  EXPECT_EQ(props.GetInt("DevCapsRuns"), 1);  // capabilities of the matched model
  EXPECT_EQ(laser->MatchIDN("ACME,TL-2X0,SN42,1.0"), 0);
  EXPECT_EQ(laser->MatchIDN("garbage"), 0);
  EXPECT_EQ(props.GetInt("DevCapsRuns"), 1);
  EXPECT_EQ(props.Find("Model")->m_Flags & 4, 4u);  // still a hidden preset

  auto silent = Loaded("NoResult.xml");
  silent->GetProperties().SetInt("DevCapsRuns", 0);
  EXPECT_EQ(silent->MatchIDN("ANY"), 0);
  EXPECT_EQ(silent->GetProperties().GetStringEx("Seen"), "ANY");
  EXPECT_EQ(silent->GetProperties().GetInt("DevCapsRuns"), 0);

  CDriverGeneric bare;
  EXPECT_EQ(bare.MatchIDN("ACME,TL-200,SN42,1.0"), 0);
  EXPECT_EQ(bare.MatchSubIDN("MOD-1"), 0);
  EXPECT_EQ(bare.QuerySubIDN(1), "");
  EXPECT_EQ(bare.UseSlots(), 0);
  EXPECT_EQ(bare.GetSlotCount(), 1);
  EXPECT_EQ(bare.GetFirstSlot(), 0);
}

TEST_F(DriverGenericTest, SlotsOfAMainframe) {
  auto mainframe = Loaded("SlotMainframe.xml");
  EXPECT_EQ(mainframe->MatchIDN("ACME,MF-4,SN1,2.0"), 1);
  EXPECT_EQ(mainframe->UseSlots(), 1);
  EXPECT_EQ(mainframe->GetSlotCount(), 4);
  EXPECT_EQ(mainframe->GetFirstSlot(), 1);
  EXPECT_EQ(mainframe->QuerySubIDN(3), "MOD-3");  // from the included file
  EXPECT_EQ(mainframe->MatchSubIDN("MOD-3"), 1);
  EXPECT_EQ(mainframe->MatchSubIDN("XYZ"), 0);
  EXPECT_EQ(mainframe->GetShortName(), "MF-4");
}

TEST_F(DriverGenericTest, ASingleSlotInstrumentRunsItsCapabilitiesOnce) {
  auto laser = Loaded("TestLaser.xml");
  laser->GetProperties().SetInt("DevCapsRuns", 0);
  EXPECT_EQ(laser->GetSlotCount(), 1);
  EXPECT_EQ(laser->GetProperties().GetInt("DevCapsRuns"), 1);
  EXPECT_EQ(laser->GetFirstSlot(), 0);
  EXPECT_EQ(laser->QuerySubIDN(2), "");  // no "OnQuerySubIDN": the preset stays
}

TEST_F(DriverGenericTest, NamesComeFromTheCommandFile) {
  auto laser = Loaded("TestLaser.xml");
  EXPECT_EQ(laser->GetShortName(), "TL-100");
  EXPECT_EQ(laser->GetDisplayName(), "TL-100");
  EXPECT_EQ(laser->GetLongName(), "Test laser source TL-100");
  EXPECT_EQ(laser->GetIconName(), "laser.ico");
  EXPECT_EQ(laser->GetDescription(), "Tunable laser source used by the driver tests");
  EXPECT_EQ(CDriverGeneric().GetShortName(), "");
}

class SlotRecordingDriver : public CDriverGeneric {
 public:
  int Connect() override {
    seen = GetSlot();
    return 7;
  }
  int seen = 0;
};

TEST_F(DriverGenericTest, ConnectSlotPutsTheSlotBack) {
  SlotRecordingDriver driver;
  EXPECT_EQ(driver.ConnectSlot(3), 7);
  EXPECT_EQ(driver.seen, 3);
  EXPECT_EQ(driver.GetSlot(), 1);
  CDriverGeneric base;
  EXPECT_EQ(base.ConnectSlot(2), -1);
  EXPECT_EQ(base.GetSlot(), 1);
}

TEST_F(DriverGenericTest, CreatedByClassName) {
  CObject* object = CRuntimeClass::CreateObject("CDriverGeneric");
  ASSERT_NE(object, nullptr);
  EXPECT_NE(DynamicDowncast<CDriverGeneric>(object), nullptr);
  delete object;
  EXPECT_EQ(CRuntimeClass::FromName("CGPIBCommandList")->CreateObject(), nullptr);
}

}  // namespace
}  // namespace travo::test

// The program-wide objects: what they install and hand to the application,
// the global remote device made by class name, and the clean-up.
#include "AppTestSupport.h"
#include "DeviceRemoteCatcherGlobal.h"
#include "MatlabEngine.h"
#include "NumericEngine.h"
#include "ProgramObjects.h"

namespace apptest {

namespace {

TEST(ProgramObjects, BuildInstallAndTakeDownTheProgramWideObjects) {
  {
    travo::ProgramObjects objects;
    EXPECT_EQ(&travo::NumericEngine(), static_cast<travo::INumericEngine*>(&TheMatlabEngine()));
    EXPECT_EQ(&travo::AppDevices(), static_cast<travo::IAppDevices*>(&objects.App()));
    EXPECT_EQ(&travo::AppSettings(), static_cast<travo::IAppSettings*>(&objects.App()));
    ASSERT_NE(objects.GlobalRemoteDevice(), nullptr);
    EXPECT_NE(DynamicDowncast<CDeviceRemoteCatcherGlobal>(objects.GlobalRemoteDevice()), nullptr);
    EXPECT_EQ(objects.App().GetGlobalRemoteDevice(), objects.GlobalRemoteDevice());
    // Never in the registry.
    EXPECT_EQ(objects.App().GetDeviceCount(), 0);
    EXPECT_EQ(objects.App().GetReportSettings(), &objects.ReportSettings());
    EXPECT_EQ(objects.TelnetTarget(), "CompTest*");
    // The multimeter reads its port through the application's store.
    objects.App().WriteSettingInt("DMM3850", "ComPortNo", 4);
    objects.Multimeter().LoadComPort();
    EXPECT_EQ(objects.Multimeter().m_PortNumber, 4);
  }
  EXPECT_EQ(travo::NumericEngine().EnsureOpen(), 0);
  EXPECT_EQ(travo::AppDevices().GetDeviceCount(), 0);
  EXPECT_EQ(travo::AppSettings().GetSettingInt("DMM3850", "ComPortNo", -1), -1);
}

}  // namespace
}  // namespace apptest

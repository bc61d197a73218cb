// The two USB-controller pages as windows: made by class name, the Init
// Brisel page's remembered values, its opening without a module, and the
// image information and partner file after choosing an image.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "BriselLogic.h"
#include "BriselPages.h"
#include "Clock.h"
#include "PromptHost.h"
#include "SimEzusbLink.h"
#include "TestSupport.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"

namespace travo::test {
namespace {

using namespace travo::brisel;

TEST(BriselPages, MadeByClassName) {
  std::unique_ptr<CObject> page4(CRuntimeClass::CreateObject("CVelkDriverPropertiesDialogPage4"));
  auto* velk = dynamic_cast<CVelkPropertyPage*>(page4.get());
  ASSERT_NE(velk, nullptr);
  EXPECT_EQ(velk->Caption(), QStringLiteral("Zazarav Vantry"));
  auto* typed = static_cast<CVelkDriverPropertiesDialogPage4*>(velk);
  EXPECT_EQ(typed->SourceEdit()->text(), QStringLiteral("0000"));
  EXPECT_EQ(typed->LengthEdit()->text(), QStringLiteral("8000"));
  for (int id : {1058, 1059, 1060, 1061}) EXPECT_NE(typed->Button(id), nullptr) << id;

  std::unique_ptr<CObject> brisel(CRuntimeClass::CreateObject("CInitBrisel"));
  auto* page = dynamic_cast<CPropertyPage*>(brisel.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Caption(), QStringLiteral("Init Brisel"));
}

class InitBriselTest : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
    return dir.File(name);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const PromptRecord& record : prompts.Requests())
      if (record.kind == PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }

  TempDir dir;
  FakeClock clock;
  ScopedClock scopedClock{clock};
  RecordingAppProfile profile;
  ScopedAppProfile scopedProfile{profile};
  ScriptedPromptHost prompts;
  ScopedPromptHost scopedPrompts{prompts};
  sim::SimEzUsb usb;
  SimEzusbLink link{usb};
};

TEST_F(InitBriselTest, OpensWithTheRememberedValuesAndWithoutAModule) {
  profile.WriteProfileString("RecentOpen", "brisel-bootspath", "/long/path/to/boot.hex");
  profile.WriteProfileString("RecentOpen", "brisel-lastSN", "SN42");
  profile.WriteProfileString("RecentOpen", "brisel-appfilepath", "/x/app.upd");
  CInitBrisel page;
  page.SetEzusbLink(&link);
  page.InitPage();
  EXPECT_EQ(page.Field(CInitBrisel::kIdBootstrap)->text(), QStringLiteral("/long/path/to/boot.hex"));
  EXPECT_EQ(page.Field(CInitBrisel::kIdBootstrap)->cursorPosition(), 22);
  EXPECT_EQ(page.Field(CInitBrisel::kIdSerial)->text(), QStringLiteral("SN42"));
  EXPECT_EQ(page.Field(CInitBrisel::kIdAppFile)->text(), QStringLiteral("/x/app.upd"));
  EXPECT_EQ(page.Field(CInitBrisel::kIdDestination)->text(), QStringLiteral("0000"));
  EXPECT_EQ(page.Session().paths.serial, "SN42");
  // No KX-9 here: the EEPROM button waits for a RAM upload.
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().front(), "KX-9 dev: activation failed! ");
  EXPECT_FALSE(page.Button(CInitBrisel::kIdUploadEeprom)->isEnabled());
  EXPECT_TRUE(page.Button(CInitBrisel::kIdUploadRam)->isEnabled());
  EXPECT_FALSE(page.Session().moduleFlag);

  // A bootstrap file that is missing only waits; the EEPROM button is enabled.
  page.OnUploadRam();
  EXPECT_TRUE(page.Button(CInitBrisel::kIdUploadEeprom)->isEnabled());

  // An edited field is the value and is saved.
  page.Field(CInitBrisel::kIdQuenby)->setText(QStringLiteral("/q/Quenby.b6"));
  page.OnFieldEdited(CInitBrisel::kIdQuenby);
  EXPECT_EQ(profile.GetProfileString("RecentOpen", "brisel-quenbypath", ""), "/q/Quenby.b6");
}

TEST_F(InitBriselTest, TheStatusFieldShowsTheLastRequestsSuccess) {
  usb.Attach(0, 0x2131, "L0", "loader");
  CInitBrisel page;
  page.SetEzusbLink(&link);
  page.Session().paths.bootstrap = WriteFile("boot.hex", ":0400000001020304F2\n:00000001FF\n");
  EXPECT_EQ(page.Session().UploadBootstrap(), 1);
  EXPECT_EQ(page.Field(CInitBrisel::kIdStatus)->text(), QStringLiteral("REQ success"));  // the release last
}

TEST_F(InitBriselTest, ChoosingAnImageShowsItsFieldsAndFindsTheAppFile) {
  std::string image(0x7400, '\0');
  image[kFirmwareVersionOffset] = 0x12;
  image[kFirmwareVersionOffset + 1] = 0x34;
  image[kAppVersionOffset] = 0x01;
  image[kAppVersionOffset + 1] = 0x02;
  image[kSerialLengthOffset] = 4;
  image.replace(kSerialTextOffset, 3, "XYZ");
  const std::string path = WriteFile("image.bin", image);
  WriteFile("image.upd", "app");
  CInitBrisel page;
  page.SetEzusbLink(&link);
  prompts.PushFilePaths({path});
  page.OnBrowse(CInitBrisel::kIdBrowseImage);
  EXPECT_EQ(page.Field(CInitBrisel::kIdFwVersion)->text(), QStringLiteral("1.23.4"));
  EXPECT_EQ(page.Field(CInitBrisel::kIdAppVersion)->text(), QStringLiteral("0.10.2"));
  EXPECT_EQ(page.Field(CInitBrisel::kIdSerial)->text(), QStringLiteral("XYZ"));
  EXPECT_EQ(profile.GetProfileString("RecentOpen", "brisel-fwpath", ""), path);
  EXPECT_EQ(profile.GetProfileString("RecentOpen", "brisel-lastFWVER", ""), "1.23.4");
  EXPECT_EQ(profile.GetProfileString("RecentOpen", "brisel-appfilepath", ""), dir.File("image.upd"));

  // An image whose serial length byte does not fit is refused; the fields stay.
  image[kSerialLengthOffset] = 21;
  const std::string bad = WriteFile("bad.bin", image);
  prompts.PushFilePaths({bad});
  page.OnBrowse(CInitBrisel::kIdBrowseImage);
  EXPECT_EQ(page.Field(CInitBrisel::kIdSerial)->text(), QStringLiteral("XYZ"));
  const std::vector<std::string> texts = Messages();
  EXPECT_NE(std::find(texts.begin(), texts.end(), ImageStatusText(ImageStatus::kBadSerialLength)), texts.end());
}

}  // namespace
}  // namespace travo::test

// What the global remote device and the gallery devices read back of the
// application: installed with the other services, the status as it was last
// shown, the settings list itself and the gallery list in the profile.
#include "AppTestSupport.h"
#include "StoredDoc.h"
#include "services/AppGallery.h"

namespace apptest {
namespace {

using GalleryServiceTest = AppTest;

TEST_F(GalleryServiceTest, ReadsBackStatusSettingsAndStoresTheGalleryList) {
  travo::IAppGallery& gallery = travo::AppGallery();
  ASSERT_EQ(&gallery, static_cast<travo::IAppGallery*>(&app->GalleryService()));

  app->SetStatusMessage("Sweeping");
  app->SetFrame(&frame);
  app->SetStatusProgress(37.5);
  EXPECT_EQ(gallery.GetStatusMessage(), "Sweeping");
  EXPECT_EQ(gallery.GetStatusProgress(), 37.5);
  EXPECT_EQ(gallery.GetSettingsList(), &app->GetSettingsList());

  CStoredDoc first, second;
  first.SetPathName("/data/a.tvb", false);
  second.SetPathName("/data/b.tvb", false);
  app->AddDevice(new CDeviceGallery(&first));
  Add<TestDevice>();
  app->AddDevice(new CDeviceGallery(&second));
  ASSERT_EQ(gallery.GetGalleryCount(), 2);
  EXPECT_EQ(gallery.GetGallery(2), nullptr);

  gallery.SaveGalleryList();
  EXPECT_EQ(app->GetProfileInt("Gallery", "nGallery", -1), 2);
  EXPECT_EQ(app->GetProfileString("Gallery", "Gallery0", ""), "/data/a.tvb");
  EXPECT_EQ(app->GetProfileString("Gallery", "Gallery1", ""), "/data/b.tvb");

  // Titles and closing belong to the window library's hooks.
  EXPECT_EQ(gallery.GetDocumentTitle(&first), "");
  CObject* closed = nullptr;
  app->GalleryService().SetDocumentHooks([](const CObject*) { return std::string("Run 1"); },
                                         [&](CObject* document) { closed = document; });
  EXPECT_EQ(gallery.GetDocumentTitle(&first), "Run 1");
  gallery.CloseDocument(&second);
  EXPECT_EQ(closed, &second);
  app->RemoveAllDevicesOfClass("CDeviceGallery");
}

}  // namespace
}  // namespace apptest

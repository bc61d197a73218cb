// The choice of an instrument for a measurement application, the entries of
// one class and the gallery device of a document.
#include "AppTestSupport.h"
#include "DeviceChoice.h"
#include "StoredDoc.h"
#include "services/DeviceChoiceCode.h"

namespace apptest {

// The power-meter class the choice knows by name.
class CDeviceScalarMeter : public TestDevice {
  DECLARE_DYNCREATE(CDeviceScalarMeter)
};
IMPLEMENT_DYNCREATE(CDeviceScalarMeter, TestDevice)
const travo::DeviceChoiceCodeEntry kScalarMeterCode("CDeviceScalarMeter", 106);

namespace {

using DeviceChoiceTest = AppTest;

const CRuntimeClass* Class(const char* name) { return CRuntimeClass::FromName(name); }

// A polarimeter that answers its connection check and has a target name.
CDevicePolarimeter* Reachable(CDevicePolarimeter* device) {
  device->connectionOk = true;
  device->SetTargetName("");
  return device;
}

TEST_F(DeviceChoiceTest, TheRememberedOfTwoIsTakenWithoutAsking) {
  Reachable(Add<CDevicePolarimeter>("first"));
  auto* second = Reachable(Add<CDevicePolarimeter>("second"));
  std::string remembered = second->GetTargetName();
  CObject* chosen = reinterpret_cast<CObject*>(1);

  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered), 0);
  EXPECT_EQ(chosen, second);
  EXPECT_TRUE(prompts.Requests().empty());
}

TEST_F(DeviceChoiceTest, WithoutARememberedNameTheUserChoosesAndTheChoiceIsRemembered) {
  auto* first = Reachable(Add<CDevicePolarimeter>("first"));
  auto* second = Reachable(Add<CDevicePolarimeter>("second"));
  std::string remembered;
  CObject* chosen = nullptr;

  // Cancel: no device, the polarimeter's code.
  prompts.PushListCancel();
  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered), 74);
  EXPECT_EQ(chosen, nullptr);
  ASSERT_EQ(prompts.Requests().size(), 1u);
  EXPECT_EQ(prompts.Requests()[0].text, "Choose Instrument");
  EXPECT_EQ(prompts.Requests()[0].items, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(remembered.empty());

  prompts.PushListChoice({1});
  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered), 0);
  EXPECT_EQ(chosen, second);
  EXPECT_EQ(remembered, second->GetTargetName());
  (void)first;
}

// Two instruments of one name are offered each with what tells it apart (a
// test device has no address: its target name); a name of its own stays
// as it is.
TEST_F(DeviceChoiceTest, InstrumentsOfOneNameAreOfferedApart) {
  auto* first = Reachable(Add<CDevicePolarimeter>("KX-3(Emulation)"));
  auto* second = Reachable(Add<CDevicePolarimeter>("KX-3(Emulation)"));
  Reachable(Add<CDevicePolarimeter>("other"));
  std::string remembered;
  CObject* chosen = nullptr;
  prompts.PushListChoice({1});
  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered), 0);
  ASSERT_EQ(prompts.Requests().size(), 1u);
  ASSERT_NE(first->GetTargetName(), second->GetTargetName());
  EXPECT_EQ(prompts.Requests()[0].items,
            (std::vector<std::string>{"KX-3(Emulation) (" + first->GetTargetName() + ")",
                                      "KX-3(Emulation) (" + second->GetTargetName() + ")", "other"}));
  EXPECT_EQ(chosen, second);
}

TEST_F(DeviceChoiceTest, TheDialogRaisesTheOpenDialogCount) {
  struct CountingHost : travo::ScriptedPromptHost {
    CTrevanorApp* app = nullptr;
    int countSeen = -1;
    int ChooseFromList(travo::ListChoiceRequest& request) override {
      countSeen = app->GetMessageBoxCount();
      return ScriptedPromptHost::ChooseFromList(request);
    }
  } host;
  host.app = app.get();
  travo::ScopedPromptHost scoped(host);
  Reachable(Add<CDevicePolarimeter>("a"));
  Reachable(Add<CDevicePolarimeter>("b"));
  std::string remembered;
  CObject* chosen = nullptr;
  app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered);
  EXPECT_EQ(host.countSeen, 1);
  EXPECT_EQ(app->GetMessageBoxCount(), 0);
}

TEST_F(DeviceChoiceTest, LockedAndUnreachableInstrumentsAreNeverOffered) {
  auto* locked = Reachable(Add<CDevicePolarimeter>("locked"));
  locked->locked = true;
  Add<CDevicePolarimeter>("unreachable");  // its connection check fails
  auto* free = Reachable(Add<CDevicePolarimeter>("free"));
  // Even when remembered, a locked device is not taken.
  std::string remembered = locked->GetTargetName();
  CObject* chosen = nullptr;

  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered), 0);
  EXPECT_EQ(chosen, free);
  EXPECT_TRUE(prompts.Requests().empty());

  free->locked = true;
  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered), 74);
  EXPECT_EQ(chosen, nullptr);
}

TEST_F(DeviceChoiceTest, AnActiveInstrumentIsDeactivatedAndTaken) {
  auto* meter = Add<CDeviceScalarMeter>("meter");
  meter->active = true;
  std::string remembered;
  CObject* chosen = nullptr;

  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDeviceScalarMeter"), "", remembered), 0);
  EXPECT_EQ(chosen, meter);
  EXPECT_FALSE(meter->active);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"Deactivate meter"}));
}

TEST_F(DeviceChoiceTest, TheCodeOfAMissingKind) {
  // Class names and their codes when nothing of the kind is there; a
  // polarimeter of another identity does not count.
  Add<CDevicePERAnalyzer>("per")->connectionOk = false;
  const struct {
    const char* className;
    const char* identity;
    int code;
  } cases[] = {
      {"CDeviceTLS", "", 76},          {"CDevicePolControllerGeneric", "", 75},
      {"CDeviceScalarMeter", "", 106}, {"CDevicePolarimeter", "Polarimeter", 74},
      {"CDevicePERAnalyzer", "", 111}, {"CAlgorithmBase", "", 70},
  };
  for (const auto& c : cases) {
    std::string remembered;
    CObject* chosen = nullptr;
    EXPECT_EQ(app->ChooseDevice(chosen, Class(c.className), c.identity, remembered), c.code) << c.className;
    EXPECT_EQ(chosen, nullptr);
  }
}

TEST_F(DeviceChoiceTest, AConnectionCheckCodeOtherThan70Or63BecomesTheResult) {
  const struct {
    int checkCode;
    int expected;
  } cases[] = {{70, 76}, {63, 76}, {12, 12}, {-1, 76}};
  for (const auto& c : cases) {
    auto* laser = Add<CDeviceTLS>("laser");
    laser->connectionCode = c.checkCode;
    std::string remembered;
    CObject* chosen = nullptr;
    EXPECT_EQ(app->ChooseDevice(chosen, Class("CDeviceTLS"), "", remembered), c.expected) << c.checkCode;
    app->DeleteDevice(laser);
  }
}

TEST_F(DeviceChoiceTest, TheAutomaticChoiceTakesTheFirst) {
  auto* first = Reachable(Add<CDevicePolarimeter>("first"));
  Reachable(Add<CDevicePolarimeter>("second"));
  app->m_bAutoSelectDevice = 1;
  std::string remembered;
  CObject* chosen = nullptr;
  EXPECT_EQ(app->ChooseDevice(chosen, Class("CDevicePolarimeter"), "Polarimeter", remembered), 0);
  EXPECT_EQ(chosen, first);
  EXPECT_TRUE(prompts.Requests().empty());
}

TEST_F(DeviceChoiceTest, TheTypedWrapperReachesTheApplicationThroughItsService) {
  // The devices' wrapper asks the installed application with its class.
  auto* controller = Add<CDevicePolControllerGeneric>("ctl");
  controller->connectionOk = true;
  std::string remembered;
  CDevicePolControllerGeneric* chosen = nullptr;
  EXPECT_EQ(travo::ChooseDeviceOf(chosen, std::string(), remembered), 0);
  EXPECT_EQ(chosen, controller);
}

TEST_F(DeviceChoiceTest, DevicesOfAClassAndTheGalleryOfADocument) {
  auto* pol = Add<CDevicePolarimeter>("pol");
  auto* tls = Add<CDeviceTLS>("tls");
  auto* per = Add<CDevicePERAnalyzer>("per");
  CStoredDoc shown;
  CStoredDoc other;
  auto* gallery = new TestGallery;
  gallery->AttachDocument(&shown);
  app->AddDevice(gallery);

  std::vector<CDeviceGeneric*> devices{tls};
  app->GetDevicesOfClass(devices, Class("CDevicePolarimeter"));
  EXPECT_EQ(devices, (std::vector<CDeviceGeneric*>{pol, per}));
  app->GetDevicesOfClass(devices, nullptr);
  EXPECT_EQ(devices, (std::vector<CDeviceGeneric*>{pol, tls, per, gallery}));

  EXPECT_EQ(app->FindGalleryOfDocument(&shown), gallery);
  EXPECT_EQ(app->FindGalleryOfDocument(&other), nullptr);
  EXPECT_EQ(app->FindGalleryOfDocument(nullptr), nullptr);
  EXPECT_EQ(travo::AppDocuments().FindGalleryDevice(&shown), gallery);
}

}  // namespace
}  // namespace apptest

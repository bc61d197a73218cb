// The application base: "IsBusy", the logging properties, the settings
// keys, the catalogue look-up and "Add Application".
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "Catalogue.h"
#include "DeviceTestSupport.h"

namespace {

class BusyApplication : public CAlgorithmBase {
  DECLARE_DYNCREATE(BusyApplication)

 public:
  bool IsBusy() override { return busy; }
  bool busy = false;
};
IMPLEMENT_DYNCREATE(BusyApplication, CAlgorithmBase)

// Two applications the chooser tests create by name.
class FirstChoiceApplication : public CAlgorithmBase {
  DECLARE_DYNCREATE(FirstChoiceApplication)
};
IMPLEMENT_DYNCREATE(FirstChoiceApplication, CAlgorithmBase)
class SecondChoiceApplication : public CAlgorithmBase {
  DECLARE_DYNCREATE(SecondChoiceApplication)
};
IMPLEMENT_DYNCREATE(SecondChoiceApplication, CAlgorithmBase)

// An application whose catalogue name the test chooses.
class CataloguedApplication : public CAlgorithmBase {
 public:
  explicit CataloguedApplication(const std::string& name) { m_CatalogueName = name; }
};

class AlgorithmBaseTest : public travo::test::DeviceTest {
 protected:
  int Run(const std::string& command, std::string& reply) { return app->ExecuteCommand(command, nullptr, 0, reply); }

  BusyApplication* app = Listed<BusyApplication>();
};

TEST_F(AlgorithmBaseTest, IdentityAndActivation) {
  EXPECT_EQ(app->GetType(), -1);
  EXPECT_EQ(app->GetDeviceIDString(), "Application");
  EXPECT_EQ(app->GetDeviceName(), "App");
  EXPECT_EQ(app->GetName(), "Default");
  EXPECT_EQ(app->GetDeviceCategory(), CDeviceGeneric::kCategoryApplication);
  EXPECT_TRUE(app->IsKindOf(CRuntimeClass::FromName("CAlgorithmBase")));
  EXPECT_EQ(app->Activate(), 1);
  EXPECT_EQ(app->Activate(), 1);  // from a clean state again
  EXPECT_TRUE(app->IsActive());
  EXPECT_EQ(app->Deactivate(), 0);
  EXPECT_FALSE(app->IsActive());
}

TEST_F(AlgorithmBaseTest, IsBusyAnswersOnlyWhileActive) {
  std::string reply = "stale";
  EXPECT_EQ(Run("isbusy", reply), CDeviceGeneric::kNotActive);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(Run("NoSuchCommand", reply), CDeviceGeneric::kNotActive);

  app->Activate();
  EXPECT_EQ(Run("isbusy", reply), 0);
  EXPECT_EQ(reply, "0");
  app->busy = true;
  EXPECT_EQ(Run("ISBUSY", reply), 0);
  EXPECT_EQ(reply, "1");
  // Left to the subclass.
  EXPECT_EQ(Run("NoSuchCommand", reply), CDeviceGeneric::kNotHandled);
  EXPECT_EQ(reply, "");
  // What the device base handles stays the base's, active or not.
  EXPECT_EQ(Run("Echo hello", reply), 0);
  EXPECT_EQ(reply, "hello");
}

TEST_F(AlgorithmBaseTest, LoggingProperties) {
  std::string reply;
  EXPECT_EQ(app->GetProperty("LoggingMax", reply), CDeviceGeneric::kNotActive);
  EXPECT_EQ(app->SetProperty("LoggingMax", "3", {}), CDeviceGeneric::kNotActive);
  app->Activate();

  const struct {
    const char* name;
    const char* value;
    int status;
    const char* read;  // what "Get" replies afterwards
  } cases[] = {
      {"LoggingMax", "-5", 0, "0"},
      {"loggingmax", "12", 0, "12"},
      {"LoggingMax", "many", CDeviceGeneric::kUnknown, "12"},  // refused, kept
      {"LoggingInterval", "2.5", 0, "2.500000"},
      {"LoggingInterval", "soon", CDeviceGeneric::kUnknown, "2.500000"},
      {"LoggingFilenameBody", "Run", 0, "Run"},
      {"IsLogging", "1", CDeviceGeneric::kUnknown, "0"},  // read-only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(std::string("Set ") + c.name + "," + c.value, reply), c.status) << c.name << " " << c.value;
    EXPECT_EQ(Run(std::string("Get ") + c.name, reply), 0) << c.name;
    EXPECT_EQ(reply, c.read) << c.name << " " << c.value;
  }
  EXPECT_EQ(app->GetSettings()->GetInt("DataLogMax", -1), 12);
  EXPECT_EQ(app->GetProperty("NoSuchProperty", reply), CDeviceGeneric::kUnknown);
  EXPECT_EQ(app->GetProperty("LoggingFilenameBody", reply), 0);
  EXPECT_EQ(reply, "Run");
}

TEST_F(AlgorithmBaseTest, TheFiveSettingsKeysRoundTrip) {
  app->SetName("Bench A");
  app->SetTLSID("TLS00001");
  app->SetPolConID("PolCon00002");
  app->SetScalarID("Scalar00003");
  app->SetPolarimeterID("Polarimeter00004");
  ASSERT_EQ(app->SaveSettings(), 0);
  const std::string section = app->GetSettingsSection();
  EXPECT_EQ(m_settings.GetSettingString(section, "ApplicationName", ""), "Bench A");
  EXPECT_EQ(m_settings.GetSettingString(section, "DeviceIDPolarimeter", ""), "Polarimeter00004");

  app->SetTLSID("changed");
  app->SetPolConID("changed");
  app->SetScalarID("changed");
  app->SetPolarimeterID("changed");
  app->SetName("changed");
  ASSERT_EQ(app->LoadSettings(), 0);
  EXPECT_EQ(app->GetName(), "Bench A");
  EXPECT_EQ(app->GetTLSID(), "TLS00001");
  EXPECT_EQ(app->GetPolConID(), "PolCon00002");
  EXPECT_EQ(app->GetScalarID(), "Scalar00003");
  EXPECT_EQ(app->GetPolarimeterID(), "Polarimeter00004");

  // Missing keys keep the members, the type included.
  auto* fresh = Listed<BusyApplication>();
  fresh->SetName("Mine");
  fresh->SetType(7);
  ASSERT_EQ(fresh->LoadSettings(), 0);
  EXPECT_EQ(fresh->GetName(), "Mine");
  EXPECT_EQ(fresh->GetType(), 7);
}

TEST(AlgorithmBaseCatalogue, FindCatalogueEntryIgnoresCase) {
  EXPECT_EQ(CAlgorithmBase::FindCatalogueEntry("continuous scrambling"), 15);
  EXPECT_EQ(CAlgorithmBase::FindCatalogueEntry("POLARIMETER APPLICATION"), 13);
  EXPECT_EQ(CAlgorithmBase::FindCatalogueEntry("No Such Application"), -1);
  EXPECT_EQ(CAlgorithmBase::FindCatalogueEntry(""), -1);
}

TEST(AlgorithmBaseCatalogue, IconAndDescriptionComeFromTheCatalogueName) {
  const CatalogueEntry& scrambling = GetCatalogueEntry(15);
  ASSERT_FALSE(scrambling.description.empty());
  struct Case {
    std::string name, icon, description;
  } cases[] = {
      {"", "Kestrelon.ico", "No description available."},
      {"CONTINUOUS SCRAMBLING", scrambling.icon, scrambling.description},
      {"No Such Application", "", ""},
  };
  for (const Case& c : cases) {
    CataloguedApplication app(c.name);
    EXPECT_EQ(app.GetDriverIcon(), c.icon) << c.name;
    EXPECT_EQ(app.GetDriverDescription(), c.description) << c.name;
  }
}

TEST_F(AlgorithmBaseTest, ChooseApplicationMakesTheChosenRowsInCatalogueOrder) {
  std::array<CatalogueEntry, kCatalogueSize> catalogue{};
  catalogue[0] = {"CNoSuchApplicationClass", "Zero", "z.ico", "zero"};
  catalogue[2] = {"FirstChoiceApplication", "One", "a.ico", "one"};
  catalogue[4] = {"CNoSuchApplicationClass", "Two", "b.ico", "two"};
  catalogue[6] = {"SecondChoiceApplication", "Three", "c.ico", "three"};

  m_prompts.PushListCancel();
  EXPECT_EQ(CAlgorithmBase::ChooseApplication(catalogue), nullptr);

  // Rows as the user clicked them, one twice and one past the list.
  m_prompts.PushListChoice({3, 1, 3, 9});
  const int before = m_app.GetDeviceCount();
  CDeviceGeneric* last = CAlgorithmBase::ChooseApplication(catalogue);
  ASSERT_EQ(m_app.GetDeviceCount(), before + 2);
  EXPECT_NE(DynamicDowncast<FirstChoiceApplication>(m_app.GetDevice(before)), nullptr);
  EXPECT_NE(DynamicDowncast<SecondChoiceApplication>(m_app.GetDevice(before + 1)), nullptr);
  EXPECT_EQ(last, m_app.GetDevice(before + 1));
}

}  // namespace

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "Catalogue.h"
#include "DeviceGeneric.h"
#include "Object.h"
#include "PromptHost.h"
#include "services/AppDevices.h"

namespace {

// A measurement application of the tests' own, under a name no real class
// takes.
class CCatalogueTestApplication : public CDeviceGeneric {
  DECLARE_DYNCREATE(CCatalogueTestApplication)
};
IMPLEMENT_DYNCREATE(CCatalogueTestApplication, CDeviceGeneric)

// Creatable by name, but not a device.
class CCatalogueTestObject : public CObject {
  DECLARE_DYNCREATE(CCatalogueTestObject)
};
IMPLEMENT_DYNCREATE(CCatalogueTestObject, CObject)

}  // namespace

TEST(Catalogue, HoldsSixteenSlotsWithSlotThreeEmpty) {
  const auto& catalogue = ApplicationCatalogue();
  std::set<std::string> classes;
  for (int slot = 0; slot < kCatalogueSize; ++slot) {
    const CatalogueEntry& entry = GetCatalogueEntry(slot);
    EXPECT_EQ(&entry, &catalogue[static_cast<size_t>(slot)]);
    if (slot == 3) {
      EXPECT_TRUE(entry.IsEmpty());
      EXPECT_EQ(entry.name + entry.icon + entry.description, "");
      continue;
    }
    EXPECT_FALSE(entry.name.empty() || entry.icon.empty() || entry.description.empty()) << slot;
    classes.insert(entry.className);
  }
  EXPECT_EQ(classes.size(), 15u);
  EXPECT_TRUE(GetCatalogueEntry(-1).IsEmpty());
  EXPECT_TRUE(GetCatalogueEntry(16).IsEmpty());

  // Spot checks of the texts, quotes and all.
  EXPECT_EQ(catalogue[2].name, "Swept PMD/PDL/Loss Test (\"PMD/PDL/Loss\")");
  EXPECT_EQ(catalogue[11].icon, "Micron.ico");
  EXPECT_EQ(catalogue[13].className, "CAlgorithmPolarimeter");
  EXPECT_EQ(catalogue[15].description,
            "Used to create continuous SOP scrambling trajectories. Also used to emulate Zazarav 11896 behavior.");
}

TEST(Catalogue, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* name;
    int slot;
  } cases[] = {
      {"CONTINUOUS scrambling", 15},
      {"Continuous Scrambling", 15},
      {"Swept Component Test (legacy)", 0},
      {"polarimeter application", 13},
      {"Continuous Scrambling ", -1},
      {"Continuous", -1},
      {"", -1},  // the empty slot is never matched
      {"Default Name", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindCatalogueIndex(c.name), c.slot) << c.name;
  for (int slot = 0; slot < kCatalogueSize; ++slot) {
    if (slot == 3) continue;
    EXPECT_EQ(FindCatalogueIndex(GetCatalogueEntry(slot).name), slot);
  }
}

TEST(Catalogue, ApplicationsAreCreatedByClassNameAndAdded) {
  travo::RecordingAppDevices app;
  travo::ScopedAppDevices scope(app);

  CatalogueEntry entry{"CCatalogueTestApplication", "Test", "Kestrelon.ico", "A test."};
  std::unique_ptr<CDeviceGeneric> created(CreateCatalogueApplication(entry));
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->IsKindOf(RUNTIME_CLASS(CCatalogueTestApplication)));
  ASSERT_EQ(app.GetDeviceCount(), 1);
  EXPECT_EQ(app.GetDevice(0), created.get());
  EXPECT_EQ(app.AppCalls(), std::vector<std::string>{"AddDevice"});

  // Nothing is created or added for what cannot be a device.
  for (const CatalogueEntry& bad : {CatalogueEntry{"CNoSuchApplication", "x", "", ""},
                                    CatalogueEntry{"CCatalogueTestObject", "x", "", ""}, CatalogueEntry{}}) {
    EXPECT_EQ(CreateCatalogueApplication(bad), nullptr) << bad.className;
  }
  EXPECT_EQ(CreateCatalogueApplication(3), nullptr);
  EXPECT_EQ(CreateCatalogueApplication(-1), nullptr);
  EXPECT_EQ(CreateCatalogueApplication(kCatalogueSize), nullptr);
  EXPECT_EQ(app.GetDeviceCount(), 1);
  app.RemoveDevice(created.get());
}

TEST(Catalogue, SlotsCreateOnlyTheClassesThatAreBuilt) {
  travo::RecordingAppDevices app;
  travo::ScopedAppDevices scope(app);
  for (int slot = 0; slot < kCatalogueSize; ++slot) {
    const CatalogueEntry& entry = GetCatalogueEntry(slot);
    std::unique_ptr<CDeviceGeneric> created(CreateCatalogueApplication(slot));
    const CRuntimeClass* registered = entry.IsEmpty() ? nullptr : CRuntimeClass::FromName(entry.className);
    bool creatable =
        registered && registered->m_pfnCreateObject && registered->IsDerivedFrom(RUNTIME_CLASS(CDeviceGeneric));
    EXPECT_EQ(created != nullptr, creatable) << slot;
    if (created) {
      EXPECT_STREQ(created->GetRuntimeClass()->m_lpszClassName, entry.className.c_str());
      app.RemoveDevice(created.get());
    }
  }
  EXPECT_EQ(app.GetDeviceCount(), 0);
}

TEST(Catalogue, ChooseApplicationMakesOneApplicationPerChosenRow) {
  travo::RecordingAppDevices app;
  travo::ScopedAppDevices scope(app);
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts(prompts);
  std::vector<std::unique_ptr<CObject>> owned;

  // Rows 0 and 2 name the test application, row 1 a class that is not
  // built; the empty slot is not offered.
  std::array<CatalogueEntry, kCatalogueSize> catalogue{};
  catalogue[0] = {"CCatalogueTestApplication", "First", "a.ico", "one"};
  catalogue[2] = {"CNoSuchApplicationClass", "Missing", "b.ico", "two"};
  catalogue[5] = {"CCatalogueTestApplication", "Third", "c.ico", "three"};

  prompts.PushListCancel();
  EXPECT_TRUE(ChooseApplication(catalogue).empty());
  EXPECT_EQ(app.GetDeviceCount(), 0);
  ASSERT_EQ(prompts.Requests().size(), 1u);
  EXPECT_EQ(prompts.Requests()[0].text, "Choose Application");
  EXPECT_EQ(prompts.Requests()[0].items, (std::vector<std::string>{"First", "Missing", "Third"}));
  // Each row brings its icon and description to the chooser.
  EXPECT_EQ(prompts.Requests()[0].list.icons, (std::vector<std::string>{"a.ico", "b.ico", "c.ico"}));
  EXPECT_EQ(prompts.Requests()[0].list.descriptions, (std::vector<std::string>{"one", "two", "three"}));

  prompts.PushListChoice({0, 1, 2});
  const std::vector<CDeviceGeneric*> made = ChooseApplication(catalogue);
  for (CDeviceGeneric* device : made) owned.emplace_back(device);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(app.GetDeviceCount(), 2);
  EXPECT_EQ(app.GetDevice(0), made[0]);
  EXPECT_EQ(app.GetDevice(1), made[1]);
}

// "Add" on each group of the browse tree ("My Bar") with the real device
// classes in emulation: the context menu's entry reaches the global device,
// which creates the group's kind of device (the polarization controller
// through its model chooser, a laser through the instrument-type list, an
// application through the catalogue), and the new device is registered and
// activates without an instrument.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Applications.h"
#include "BrowseTreeBar.h"
#include "CommandIds.h"
#include "DeviceGeneric.h"
#include "DeviceScalarMeter.h"
#include "MainFrame.h"
#include "ShellTestSupport.h"
#include "TestSupport.h"
#include "TrevanorApp.h"

namespace shelltest {
namespace {

struct AddCase {
  const char* name;
  const char* group;
  std::vector<int> rows;   // the list choice the creator asks for (none: no list)
  const char* baseClass;   // what the new entry is a kind of
  const char* exactClass;  // null: any of the base class
  bool activates;          // an instrument: activates in emulation
};

class BrowseTreeAdd : public ShellTest, public ::testing::WithParamInterface<AddCase> {
 protected:
  BrowseTreeAdd() {
    static const bool registered = [] {
      travo::RegisterApplications();
      return true;
    }();
    (void)registered;
    std::filesystem::create_directories(dir.File("bin/Devices"));
    app->SetGlobalRemote(global.get());
    // As a start in emulation has it: the option and the store agree (every
    // settings save writes the option back).
    app->m_bEmulationMode = 1;
    app->WriteSettingInt("Options", "EmulationMode", 1);
    app->CreateCommonDataFolder();
  }
  ~BrowseTreeAdd() override {
    for (int i = app->GetDeviceCount() - 1; i >= 0; --i)
      if (auto* device = app->GetDeviceAt(i)) device->Deactivate();
    frame.reset();
    app->SetGlobalRemote(nullptr);
  }

  CBrowseTreeBar& Tree() { return *qobject_cast<CBrowseTreeBar*>(frame->BrowseTreeBar()); }
  QTreeWidgetItem* Find(const char* text) {
    const auto found = Tree().Tree()->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  std::vector<CDeviceGeneric*> Entries() {
    std::vector<CDeviceGeneric*> entries;
    for (int i = 0; i < app->GetDeviceCount(); ++i) entries.push_back(app->GetDeviceAt(i));
    return entries;
  }

  travo::test::TempDir dir;
  travo::test::ScopedEnv programFolder{"TRAVO_HOME", dir.File("bin")};
  std::unique_ptr<CObject> global{CRuntimeClass::CreateObject("CDeviceRemoteCatcherGlobal")};
};

TEST_P(BrowseTreeAdd, CreatesAndRegistersTheGroupsKindOfDevice) {
  const AddCase& c = GetParam();
  MakeFrame();
  QTreeWidgetItem* group = Find(c.group);
  ASSERT_NE(group, nullptr) << c.group;
  std::unique_ptr<QMenu> menu(Tree().BuildContextMenu(group, nullptr));
  ASSERT_NE(menu, nullptr);
  QAction* add = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Add")) add = action;
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->isEnabled());

  const std::vector<CDeviceGeneric*> before = Entries();
  if (!c.rows.empty()) prompts.PushListChoice(c.rows);
  Tree().RunMenuChoice(add->data().toUInt(), menu->property("itemData").toUInt());

  const std::vector<CDeviceGeneric*> after = Entries();
  ASSERT_EQ(after.size(), before.size() + 1);
  CDeviceGeneric* created = after.back();
  const CRuntimeClass* base = CRuntimeClass::FromName(c.baseClass);
  ASSERT_NE(base, nullptr) << c.baseClass;
  EXPECT_TRUE(created->IsKindOf(base)) << created->GetRuntimeClass()->m_lpszClassName;
  if (c.exactClass) {
    EXPECT_STREQ(created->GetRuntimeClass()->m_lpszClassName, c.exactClass);
  }
  if (c.activates) {
    EXPECT_EQ(created->Activate(), 0);
    EXPECT_TRUE(created->IsActive());
  }
  // The settings are saved with the new entry.
  EXPECT_EQ(app->GetSettingInt("Instruments", "nInstruments", 0), static_cast<int>(after.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Groups, BrowseTreeAdd,
    ::testing::Values(AddCase{"Polarimeter", "Polarimeters", {}, "CDevicePolarimeter", "CDevicePolarimeter", true},
                      AddCase{"DspController",
                              "Polarization Controllers",
                              {0},
                              "CDevicePolControllerGeneric",
                              "CDevicePolControllerDSP",
                              true},
                      AddCase{"UsbController",
                              "Polarization Controllers",
                              {6},
                              "CDevicePolControllerGeneric",
                              "CDevicePolControllerCypress",
                              true},
                      AddCase{"Laser", "Misc. Instruments", {0}, "CDeviceTLS", "CDeviceTLS", true},
                      AddCase{"Application", "Applications", {0}, "CAlgorithmBase", nullptr, false}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

TEST_F(BrowseTreeAdd, ACancelledControllerChoiceAddsNothing) {
  MakeFrame();
  QTreeWidgetItem* group = Find("Polarization Controllers");
  ASSERT_NE(group, nullptr);
  const size_t before = Entries().size();
  prompts.PushListCancel();
  Tree().RunMenuChoice(travo::cmd::kDeviceAddToGroup, group->data(0, Qt::UserRole).toUInt());
  EXPECT_EQ(Entries().size(), before);
  const auto requests = prompts.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().text, "Choose Polarization Controller Model");
}

// A power meter whose description a profile names by its whole path, away
// from the program's "Devices" folder (as the examples' set-up does), is
// listed by the name its description gives, not as a bare " (Emulation)".
TEST_F(BrowseTreeAdd, APowerMeterDescribedByAWholePathIsListedByItsName) {
  std::filesystem::create_directories(dir.File("meters"));
  const std::string description = dir.File("meters/OpticalMeter.xml");
  std::ofstream(description) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<GPIBInstrument>\n  <ShortName>OPM-9</ShortName>\n"
                                "  <DeviceClass>SCALAR</DeviceClass>\n</GPIBInstrument>\n";
  auto* meter = new CDeviceScalarMeter(0, description);
  ASSERT_EQ(meter->CreateDriver(), 0);
  app->AddDevice(meter);
  MakeFrame();
  EXPECT_NE(Find("OPM-9 (Emulation)"), nullptr);
  EXPECT_EQ(Find(" (Emulation)"), nullptr);
}

}  // namespace
}  // namespace shelltest

// The browse tree bar ("My Bar") and the application launchpad: what they
// show, where their commands go, and their place in the main frame.
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "ApplicationBar.h"
#include "BrowseTreeBar.h"
#include "CommandIds.h"
#include "DeviceUi.h"
#include "Format.h"
#include "FrameBarLogic.h"
#include "ShellTestSupport.h"
#include "testing/TestSupport.h"

namespace shelltest {
namespace {

using travo::BrowseItemData;

// A device whose state, bars, plots and answers the test sets; its menu
// commands and plot openings land in the journal.
class TreeDevice : public CDeviceGeneric {
 public:
  TreeDevice(std::string name, int category, bool active = false)
      : name(std::move(name)), category(category), active(active) {}
  std::string GetName() override { return name; }
  int GetDeviceCategory() override { return category; }
  std::string GetDriverIcon() override { return icon; }
  bool IsActive() override { return active; }
  bool CanActivate() override { return true; }
  // Counted, then the base's: this activation.
  int ActivateAuto() override {
    ++autoActivations;
    return CDeviceGeneric::ActivateAuto();
  }
  int Activate() override {
    active = true;
    return 0;
  }
  int Deactivate() override {
    active = false;
    return 0;
  }
  bool IsLocked() override { return locked; }
  int GetBarCount() override { return static_cast<int>(bars.size()); }
  std::string GetBarNames(int bar) override { return bars.at(bar); }
  int GetPlotCount() override { return static_cast<int>(plots.size()); }
  std::string GetPlotName(int plot) override { return plots.at(plot); }
  int OpenPlot(int plot, int closeOthers) override {
    Journal().push_back(travo::StrFormat("plot %s %d %d", name.c_str(), plot, closeOthers));
    return 0;
  }
  bool CanRename() override { return renamable; }
  void Rename(const char* newName) override { name = newName; }
  bool OnMenuCommand(unsigned id, unsigned context) override {
    Journal().push_back(travo::StrFormat("command %s %u %06x", name.c_str(), id, context));
    if (onCommand) onCommand(id);
    if (!takesCommands) return false;
    // Activate and Delete do what they do on every device.
    if (id == travo::cmd::kDeviceActivate || id == travo::cmd::kDeviceDelete)
      return CDeviceGeneric::OnMenuCommand(id, context);
    return true;
  }
  int SaveSettings() override { return 0; }
  int LoadSettings() override { return 0; }

  std::string name;
  int category;
  bool active;
  std::string icon;
  bool locked = false;
  bool renamable = true;
  bool takesCommands = true;
  int autoActivations = 0;
  std::vector<std::string> bars;
  std::vector<std::string> plots;
  std::function<void(unsigned)> onCommand;
};

constexpr int kPolarimeter = CDeviceGeneric::kCategoryPolarimeter;
constexpr int kController = CDeviceGeneric::kCategoryPolController;
constexpr int kInstrument = CDeviceGeneric::kCategoryInstrument;
constexpr int kApplication = CDeviceGeneric::kCategoryApplication;
constexpr int kGallery = CDeviceGeneric::kCategoryGallery;

std::vector<std::string> Texts(const std::vector<travo::BrowseNode>& nodes) {
  std::vector<std::string> texts;
  for (const auto& node : nodes) texts.push_back(node.text);
  return texts;
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// ---- The tree's model, without windows.

TEST(BrowseTreeModel, GroupsInOrderAndViewerModeShowsOnlyTheGallery) {
  travo::test::TempDir dir;
  for (const char* name : {"a.tvb", "B.TVB", "c.Tvb", "notes.txt", "d.tvb.bak"}) Touch(dir.File(name));
  std::filesystem::create_directory(dir.File("folder.tvb"));
  // A data log's series in its own folder counts with the rest.
  std::filesystem::create_directory(dir.File("Log_000000"));
  for (const char* name : {"Log_000000/Log_000000.tvb", "Log_000000/Log_000001.tvb"}) Touch(dir.File(name));
  TreeDevice gallery("Scan 1", kGallery);
  travo::BrowseTreeInput input;
  input.devices = {&gallery};
  input.documentFolder = dir.File("");
  input.historyFolder = dir.File("missing");

  travo::BrowseTreeModel model = travo::BuildBrowseTree(input);
  EXPECT_EQ(Texts(model.roots), (std::vector<std::string>{
                                    "Polarimeters", "Polarization Controllers", "Misc. Instruments", "Applications",
                                    "My Travo Files (5 files)", "History Files (0 files)", "Gallery (opened files)"}));
  const struct {
    unsigned kind;
    int image;
  } groups[] = {{0x18, 0}, {0x1c, 8}, {0x1d, 4}, {0x1e, 12}, {0x20, 11}, {0x21, 14}, {0x1f, 19}};
  for (size_t i = 0; i < std::size(groups); ++i) {
    EXPECT_EQ(model.roots[i].data, groups[i].kind << 16) << i;
    EXPECT_EQ(model.roots[i].image, groups[i].image) << i;
    EXPECT_TRUE(model.roots[i].bold && model.roots[i].expanded) << i;
  }
  ASSERT_EQ(model.roots[6].children.size(), 1u);
  EXPECT_EQ(model.roots[6].children[0].image, 18);

  input.viewerMode = true;
  model = travo::BuildBrowseTree(input);
  EXPECT_EQ(Texts(model.roots), (std::vector<std::string>{"Gallery (opened files)"}));
  EXPECT_EQ(Texts(model.roots[0].children), (std::vector<std::string>{"Scan 1"}));
}

TEST(BrowseTreeModel, DeviceItemsIconsOverlaysAndChildren) {
  TreeDevice polarimeter("Pol", kPolarimeter, true);
  polarimeter.icon = "pol.ICO";  // the file's name in another case
  polarimeter.bars = {"Main", "Logging"};
  polarimeter.plots = {"Stokes"};
  TreeDevice controller("Ctl", kController, true);
  controller.bars = {"Paddles"};
  TreeDevice idle("Idle", kController);
  idle.icon = "nothing.ico";
  TreeDevice locked("Locked", kInstrument, true);
  locked.bars = {"Never shown"};
  locked.locked = true;
  TreeDevice app("Sweep", kApplication);

  travo::BrowseTreeInput input;
  input.devices = {&polarimeter, &locked, &controller, &idle, &app};
  input.iconFiles = {"a.ico", "POL.ico"};
  const travo::BrowseTreeModel model = travo::BuildBrowseTree(input);

  const travo::BrowseNode& pol = model.roots[0].children.at(0);
  EXPECT_EQ(pol.image, 23);  // image 22 + the file's place
  EXPECT_EQ(pol.overlay, 2);
  EXPECT_EQ(pol.data, BrowseItemData(0x19, 0));
  EXPECT_FALSE(pol.expanded);  // polarimeters stay collapsed
  ASSERT_EQ(pol.children.size(), 3u);
  const struct {
    const char* text;
    int image;
    unsigned data;
  } children[] = {{"Main", 5, BrowseItemData(0x1a, 0, 0)},
                  {"Logging", 5, BrowseItemData(0x1a, 0, 1)},
                  {"Stokes", 1, BrowseItemData(0x1b, 0, 0)}};
  for (size_t i = 0; i < std::size(children); ++i) {
    EXPECT_EQ(pol.children[i].text, children[i].text);
    EXPECT_EQ(pol.children[i].image, children[i].image);
    EXPECT_EQ(pol.children[i].data, children[i].data);
    EXPECT_EQ(pol.children[i].overlay, 0);
  }

  const auto& controllers = model.roots[1].children;
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_TRUE(controllers[0].expanded);  // controllers expand
  EXPECT_EQ(controllers[0].data, BrowseItemData(0x19, 1));
  EXPECT_EQ(controllers[1].image, 8);  // unmatched icon: the group's device image
  EXPECT_EQ(controllers[1].overlay, 0);
  EXPECT_TRUE(controllers[1].children.empty());
  EXPECT_EQ(controllers[1].data, BrowseItemData(0x19, 2));

  // A locked device: icon 2, no children, no command, not in the array.
  const travo::BrowseNode& lockedNode = model.roots[2].children.at(0);
  EXPECT_EQ(lockedNode.image, 2);
  EXPECT_EQ(lockedNode.data, 0u);
  EXPECT_TRUE(lockedNode.children.empty());
  EXPECT_EQ(model.roots[3].children.at(0).image, 13);
  EXPECT_EQ(model.devices, (std::vector<CDeviceGeneric*>{&polarimeter, &controller, &idle, &app}));
}

TEST(BrowseTreeModel, ItemsBeyondTheEightBitIndexGetNoCommands) {
  // The item data has 8 bits for a device's place: a 257th device must not
  // reach the first one's commands.
  std::vector<std::unique_ptr<TreeDevice>> owned;
  travo::BrowseTreeInput input;
  for (int i = 0; i < 257; ++i) {
    owned.push_back(std::make_unique<TreeDevice>(travo::StrFormat("D%d", i), kInstrument));
    input.devices.push_back(owned.back().get());
  }
  const travo::BrowseTreeModel model = travo::BuildBrowseTree(input);
  const auto& items = model.roots[2].children;
  ASSERT_EQ(items.size(), 257u);
  EXPECT_EQ(items[255].data, BrowseItemData(0x19, 255));
  EXPECT_EQ(items[256].data, 0u);
  EXPECT_EQ(items[256].image, 9);
  EXPECT_EQ(model.devices.size(), 256u);
}

// ---- The bars on the application and in the frame.

class FrameBarsTest : public ShellTest {
 protected:
  FrameBarsTest() {
    std::filesystem::create_directories(dir.File("bin/Devices"));
    for (const char* icon : {"laser.ico", "Sweep.ICO"}) Touch(dir.File(std::string("bin/Devices/") + icon));
    app->SetGlobalRemote(&global);
    app->m_Folders.DocPath() = dir.File("docs/");
    std::filesystem::create_directories(dir.File("docs"));
  }
  ~FrameBarsTest() override {
    frame.reset();
    app->SetGlobalRemote(nullptr);
  }
  TreeDevice* Add(const std::string& name, int category, bool active = false) {
    auto* device = new TreeDevice(name, category, active);
    app->AddDevice(device);
    return device;
  }
  CBrowseTreeBar& Tree() { return *qobject_cast<CBrowseTreeBar*>(frame->BrowseTreeBar()); }
  CApplicationBar& Launchpad() { return *qobject_cast<CApplicationBar*>(frame->ApplicationLaunchpad()); }
  QTreeWidgetItem* Find(const char* text) {
    const auto found = Tree().Tree()->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  static void PressDelete(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
  }

  travo::test::TempDir dir;
  travo::test::ScopedEnv programFolder{"TRAVO_HOME", dir.File("bin")};
  TreeDevice global{"Global", -1};
};

TEST_F(FrameBarsTest, RebuildClearsTheStateFlagAndWaitsForRunningItemCommands) {
  TreeDevice* device = Add("Pol", kPolarimeter);
  travo::BrowseTreeLogic logic(*app);
  ASSERT_TRUE(app->GetDeviceStateChanged());
  EXPECT_FALSE(logic.OnDeviceEvent(2));
  EXPECT_TRUE(app->GetDeviceStateChanged());
  EXPECT_TRUE(logic.OnDeviceEvent(1));
  EXPECT_FALSE(app->GetDeviceStateChanged());

  // A command that changes the registry: the event it causes arrives while
  // the command runs and rebuilds nothing; the next one does.
  device->onCommand = [&](unsigned) {
    Add("Late", kPolarimeter);
    EXPECT_FALSE(logic.OnDeviceEvent(1));
    EXPECT_EQ(logic.RebuildSuppression(), 1);
  };
  const unsigned data = BrowseItemData(0x19, 0);
  EXPECT_EQ(logic.RunItemCommand(travo::cmd::kDeviceFirmwareUpdate, &data), 1);
  EXPECT_EQ(app->GetCurrentDevice(), device);
  EXPECT_EQ(logic.Model().roots[0].children.size(), 1u);
  EXPECT_TRUE(app->GetDeviceStateChanged());
  EXPECT_TRUE(logic.OnDeviceEvent(1));
  EXPECT_EQ(logic.Model().roots[0].children.size(), 2u);

  // Event 512 forgets the devices: their items then reach nothing.
  logic.OnDeviceEvent(512);
  EXPECT_EQ(logic.Target(data), nullptr);
}

TEST_F(FrameBarsTest, ItemCommandsGoToTheItemsDeviceOrToGlobal) {
  TreeDevice* pol = Add("Pol", kPolarimeter);
  TreeDevice* locked = Add("Locked", kInstrument);
  locked->locked = true;
  travo::BrowseTreeLogic logic(*app);
  logic.Rebuild();
  Journal().clear();

  const unsigned group = BrowseItemData(0x1d);
  const unsigned ownFiles = BrowseItemData(0x20);
  const unsigned device = BrowseItemData(0x19, 0);
  const unsigned none = 0;  // the locked device's item
  const struct {
    const unsigned* data;
    int result;
    const char* journal;
    CObject* current;
  } cases[] = {
      {&group, 1, "command Global 32842 1d0000", &global},
      {&ownFiles, 1, "command Global 32842 200000", &global},
      {&device, 1, "command Pol 32842 190000", pol},
      {&none, 0, nullptr, nullptr},
      {nullptr, -1, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Journal().clear();
    app->SetCurrentDevice(nullptr);
    EXPECT_EQ(logic.RunItemCommand(travo::cmd::kDeviceProperties, c.data), c.result);
    EXPECT_EQ(Journal(), c.journal ? std::vector<std::string>{c.journal} : std::vector<std::string>{});
    EXPECT_EQ(app->GetCurrentDevice(), c.current);
  }

  // A device its own command deleted is not reached again before the next
  // rebuild.
  Journal().clear();
  EXPECT_EQ(logic.RunItemCommand(travo::cmd::kDeviceDelete, &device), 1);
  EXPECT_EQ(app->GetDeviceIndex(pol, nullptr), -1);
  EXPECT_EQ(logic.RunItemCommand(travo::cmd::kDeviceProperties, &device), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"command Pol 32865 190000"}));
}

TEST_F(FrameBarsTest, TheFrameShowsTheTreeAndItsItemsReachTheDevices) {
  Touch(dir.File("docs/one.tvb"));
  Touch(dir.File("docs/two.tvb"));
  Touch(dir.File("docs/three.TVB"));
  TreeDevice* pol = Add("Pol", kPolarimeter, true);
  pol->bars = {"Main"};
  pol->plots = {"Stokes"};
  TreeDevice* ctl = Add("Ctl", kController);
  ctl->icon = "laser.ico";
  CMainFrame& f = MakeFrame();
  ASSERT_NE(qobject_cast<CBrowseTreeBar*>(f.BrowseTreeBar()), nullptr);
  EXPECT_EQ(Tree().Logic().IconFiles(), (std::vector<std::string>{"laser.ico", "Sweep.ICO"}));
  ASSERT_NE(Find("My Travo Files (3 files)"), nullptr);
  EXPECT_EQ(Tree().Tree()->topLevelItemCount(), 7);
  EXPECT_TRUE(Find("Polarimeters")->font(0).bold());

  QTreeWidgetItem* polItem = Find("Pol");
  ASSERT_NE(polItem, nullptr);
  EXPECT_EQ(polItem->data(0, CBrowseTreeBar::kOverlayRole).toInt(), 2);
  EXPECT_FALSE(polItem->icon(0).isNull());
  ASSERT_EQ(polItem->childCount(), 2);
  EXPECT_EQ(polItem->child(0)->text(0), QStringLiteral("Main"));
  EXPECT_EQ(polItem->child(1)->data(0, CBrowseTreeBar::kImageRole).toInt(), 1);
  EXPECT_EQ(Find("Ctl")->data(0, CBrowseTreeBar::kImageRole).toInt(), 22);
  commands.Execute(travo::cmd::kViewBrowserBar);
  f.BrowseTreeBar()->resize(240, 400);
  SaveScreenshot(*f.BrowseTreeBar(), "browse-tree");

  // Selecting a device item opens its last plot; Delete runs 32865 on it.
  Journal().clear();
  Tree().Tree()->setCurrentItem(polItem);
  PressDelete(Tree().Tree());
  EXPECT_EQ(Journal(), (std::vector<std::string>{"plot Pol -3 1", "command Pol 32865 190000"}));
  EXPECT_EQ(Tree().LastCommand(), 32865u);

  // Device event 1 through the frame rebuilds the tree: Pol is gone.
  f.OnDeviceEvent(1, 0);
  EXPECT_EQ(Find("Pol"), nullptr);
  EXPECT_FALSE(app->GetDeviceStateChanged());

  // A double click runs the menu's default entry (Activate on an inactive
  // device) as an item command: the application's activation, through the
  // instrument's automatic activation.
  Journal().clear();
  Tree().OnItemDoubleClicked(Find("Ctl"));
  EXPECT_EQ(Journal().back(), "command Ctl 32815 190000");
  EXPECT_TRUE(ctl->active);
  EXPECT_EQ(ctl->autoActivations, 1);
}

TEST_F(FrameBarsTest, ContextMenusAndRenaming) {
  TreeDevice* ctl = Add("Ctl", kController);
  TreeDevice* fixed = Add("Fixed", kController);
  fixed->renamable = false;
  MakeFrame();

  // A device item's menu: its entries with their states; the default one.
  std::unique_ptr<QMenu> menu(Tree().BuildContextMenu(Find("Ctl"), nullptr));
  ASSERT_NE(menu, nullptr);
  QStringList enabled;
  for (QAction* action : menu->actions())
    if (action->isEnabled()) enabled << action->text();
  EXPECT_TRUE(enabled.contains(QStringLiteral("Activate")));
  EXPECT_FALSE(enabled.contains(QStringLiteral("Deactivate")));
  EXPECT_EQ(menu->property("defaultItem").toUInt(), 32815u);

  // A choice the item does not take goes on to the main window's commands.
  int posted = 0;
  commands.Register(travo::cmd::kScanForInstruments, [&] { ++posted; });
  global.takesCommands = false;
  Tree().RunMenuChoice(travo::cmd::kScanForInstruments, BrowseItemData(0x18));
  EXPECT_TRUE(WaitUntil([&] { return posted == 1; }));

  // Renaming in place: the device takes the name when it can; the item
  // always shows the name it has.
  Find("Ctl")->setText(0, QStringLiteral("Paddles"));
  EXPECT_EQ(ctl->name, "Paddles");
  QTreeWidgetItem* fixedItem = Find("Fixed");
  fixedItem->setText(0, QStringLiteral("Other"));
  EXPECT_EQ(fixed->name, "Fixed");
  EXPECT_EQ(fixedItem->text(0), QStringLiteral("Fixed"));
  // Group nodes cannot be edited.
  EXPECT_FALSE(Find("Polarimeters")->flags() & Qt::ItemIsEditable);
}

TEST_F(FrameBarsTest, LaunchpadIconsOverlaysAndActivation) {
  TreeDevice* idle = Add("Idle", kApplication);
  TreeDevice* running = Add("Running", kApplication, true);
  TreeDevice* own = Add("Own", kApplication);
  own->icon = "sweep.ico";
  CMainFrame& f = MakeFrame();
  ASSERT_NE(qobject_cast<CApplicationBar*>(f.ApplicationLaunchpad()), nullptr);
  Launchpad().SetApplicationSource([=] { return std::vector<CDeviceGeneric*>{idle, running, own}; });
  f.OnDeviceEvent(1, 0);
  QListWidget* list = Launchpad().List();
  ASSERT_EQ(list->count(), 3);
  const struct {
    const char* text;
    int image;
    int overlay;
  } expected[] = {{"Idle", 0, 0}, {"Running", 1, 1}, {"Own", 5, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->item(i)->text(), QString::fromLatin1(expected[i].text));
    EXPECT_EQ(list->item(i)->data(CApplicationBar::kImageRole).toInt(), expected[i].image) << i;
    EXPECT_EQ(list->item(i)->data(CApplicationBar::kOverlayRole).toInt(), expected[i].overlay) << i;
  }

  // Deactivating removes the overlay at the next event 1.
  running->active = false;
  EXPECT_EQ(list->item(1)->data(CApplicationBar::kOverlayRole).toInt(), 1);
  f.OnDeviceEvent(1, 0);
  EXPECT_EQ(list->item(1)->data(CApplicationBar::kOverlayRole).toInt(), 0);
  EXPECT_EQ(list->item(1)->data(CApplicationBar::kImageRole).toInt(), 0);

  // A click makes the application current and activates it; the launchpad
  // then hides (32870).
  ASSERT_FALSE(f.ApplicationLaunchpad()->isHidden());
  Launchpad().OnItemClicked(0);
  EXPECT_EQ(app->GetCurrentDevice(), idle);
  ASSERT_TRUE(WaitUntil([&] { return idle->active; }));
  EXPECT_TRUE(WaitUntil([&] { return f.ApplicationLaunchpad()->isHidden(); }));

  // Moving the selection only makes it current.
  list->setCurrentRow(2);
  EXPECT_EQ(app->GetCurrentDevice(), own);
  EXPECT_FALSE(own->active);

  // Delete posts "Delete Application" to the frame; menu 229 asks the
  // command table.
  int deletes = 0;
  commands.Register(travo::cmd::kDeleteApplication, [&] { ++deletes; });
  PressDelete(list);
  EXPECT_TRUE(WaitUntil([&] { return deletes == 1; }));
  std::unique_ptr<QMenu> menu(Launchpad().BuildContextMenu(nullptr));
  QStringList entries;
  for (QAction* action : menu->actions())
    entries << (action->isSeparator() ? QStringLiteral("|") : action->text() + (action->isEnabled() ? "" : " (off)"));
  EXPECT_EQ(entries, (QStringList{"Add Application (off)", "Delete Application", "Rename Application (off)", "|",
                                  "Device Server Properties (off)"}));

  // Renaming in place; event 512 forgets the icon files.
  list->item(2)->setText(QStringLiteral("Sweep 2"));
  EXPECT_EQ(own->name, "Sweep 2");
  f.OnDeviceEvent(512, 0);
  f.OnDeviceEvent(1, 0);
  EXPECT_EQ(list->item(2)->data(CApplicationBar::kImageRole).toInt(), 0);

  f.resize(1100, 720);
  f.ApplicationLaunchpad()->show();
  SaveScreenshot(*f.ApplicationLaunchpad(), "application-launchpad");
}

}  // namespace
}  // namespace shelltest

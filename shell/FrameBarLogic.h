// What the browse tree bar ("My Bar") and the application bar ("Application
// Launchpad") show and where their commands go, without widgets: the tree's
// groups, items, item data, icons and overlays; the launchpad's entries; the
// target of an item command and the context menu of an item.
//
// Item data of a tree item: bits 16-23 the item kind; bits 8-15 the index of
// the item's device in the bar's device array (device, bar and plot items);
// bits 0-7 the index of the bar or plot an item stands for.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDeviceGeneric;
class CTrevanorApp;

namespace travo {

class IMenuBuilder;

// ---- Browse tree.

enum : unsigned {
  kBrowsePolarimeters = 0x18,
  kBrowseDevice = 0x19,
  kBrowseBar = 0x1a,
  kBrowsePlot = 0x1b,
  kBrowsePolControllers = 0x1c,
  kBrowseMiscInstruments = 0x1d,
  kBrowseApplications = 0x1e,
  kBrowseGallery = 0x1f,
  kBrowseOwnFiles = 0x20,
  kBrowseHistoryFiles = 0x21,
};

constexpr unsigned BrowseItemData(unsigned kind, int device = 0, int entry = 0) {
  return (kind & 0xFFu) << 16 | (static_cast<unsigned>(device) & 0xFFu) << 8 | (static_cast<unsigned>(entry) & 0xFFu);
}
constexpr unsigned BrowseItemKind(unsigned data) { return (data >> 16) & 0xFFu; }
constexpr int BrowseItemDevice(unsigned data) { return static_cast<int>((data >> 8) & 0xFFu); }
// Device, bar and plot items name a device of the array.
constexpr bool IsBrowseDeviceKind(unsigned kind) {
  return kind == kBrowseDevice || kind == kBrowseBar || kind == kBrowsePlot;
}
// Group and file nodes: their commands go to the global remote device.
bool IsBrowseGroupKind(unsigned kind);

// The tree's fixed images 0-21 by resource number; the icons of the
// program's "Devices" folder follow from image 22 on.
const std::vector<int>& BrowseTreeImageResources();
enum : int {
  kBrowseImagePlot = 1,
  kBrowseImageLocked = 2,
  kBrowseImageBar = 5,
  kBrowseFixedImages = 22,
  // Overlay 1 is image 17, overlay 2 (an active device) image 21.
  kBrowseOverlay1Image = 17,
  kBrowseOverlay2Image = 21,
};

struct BrowseGroup {
  unsigned kind;
  const char* label;   // a printf format with the file count for the file groups
  int category;        // GetDeviceCategory of its devices; -1 for a file group
  int groupImage;      // -1: none
  int deviceImage;     // a device whose own icon is not found
  bool expandDevices;  // an active device's items shown expanded
};
// The groups in the order they are added.
const std::vector<BrowseGroup>& BrowseGroups();

struct BrowseNode {
  std::string text;
  int image = -1;   // -1: none
  int overlay = 0;  // 0 none, 1 or 2
  unsigned data = 0;
  bool bold = false;
  bool expanded = false;
  std::vector<BrowseNode> children;
};

struct BrowseTreeInput {
  std::vector<CDeviceGeneric*> devices;  // the registry, in order
  bool viewerMode = false;
  std::string documentFolder;
  std::string historyFolder;
  std::vector<std::string> iconFiles;  // image 22 + i
};

struct BrowseTreeModel {
  std::vector<BrowseNode> roots;
  // The devices that have an item with commands (index = bits 8-15).
  std::vector<CDeviceGeneric*> devices;
};

BrowseTreeModel BuildBrowseTree(const BrowseTreeInput& input);

// The number of measurement files (".tvb" in any case) in `folder` and the
// folders below it (a data log's series lies in one); 0 for an empty or
// unreadable folder.
int CountMeasurementFiles(const std::string& folder);

// The menu commands the bar runs as item commands.
const std::vector<unsigned>& BrowseItemCommandIds();
bool IsBrowseItemCommand(unsigned id);

// Fills `menu` with `target`'s context menu for the item of `data`, then
// brings each entry's state up to date through the target's menu update.
// False when the menu stays empty.
bool BuildBrowseContextMenu(CDeviceGeneric& target, unsigned data, IMenuBuilder& menu);

// The bar's state without its window: the model, the device array, the
// rebuild-suppression counter and the item commands.
class BrowseTreeLogic {
 public:
  explicit BrowseTreeLogic(CTrevanorApp& app);

  // Event 1 rebuilds (unless an item command runs) and clears the
  // application's state-changed flag; event 512 empties the device array.
  // True when the model was rebuilt.
  bool OnDeviceEvent(uint32_t event);
  void Rebuild();
  const BrowseTreeModel& Model() const { return m_model; }
  int RebuildSuppression() const { return m_suppression; }

  // The icon files of the "Devices" folder (images 22 on).
  void SetIconFiles(std::vector<std::string> files) { m_iconFiles = std::move(files); }
  const std::vector<std::string>& IconFiles() const { return m_iconFiles; }

  // The device of a device, bar or plot item (null once it has left the
  // registry); the global remote device for group and file nodes; null for
  // anything else (a locked device's item).
  CDeviceGeneric* Target(unsigned data);
  // The device a device item stands for, while it is registered; null for
  // any other item.
  CDeviceGeneric* DeviceOfItem(unsigned data);

  // Runs menu command `id` on the item of `data` (null: no item is
  // selected, -1): the target becomes the current device and its
  // OnMenuCommand runs with the rebuild held off. 1 when the target handled
  // it, 0 when it did not or there is no target.
  int RunItemCommand(unsigned id, const unsigned* data);
  // A double click on the item of `data` runs its default entry `id` as a
  // choice of that entry in the item's menu does. As RunItemCommand.
  int RunDefaultCommand(unsigned id, unsigned data);

 private:
  CTrevanorApp& m_app;
  BrowseTreeModel m_model;
  std::vector<std::string> m_iconFiles;
  int m_suppression = 0;
};

// ---- Application launchpad.

// The launchpad's fixed images 0-3 by resource number; the icons of the
// "Devices" folder follow from image 4 on. Overlay 1 (active) is image 2,
// overlay 2 image 3.
const std::vector<int>& LaunchpadImageResources();
enum : int { kLaunchpadFixedImages = 4 };

struct LaunchpadItem {
  std::string text;
  int image = 0;
  int overlay = 0;
  CDeviceGeneric* application = nullptr;
};

// One item per measurement application, in registry order.
std::vector<LaunchpadItem> BuildLaunchpad(const std::vector<CDeviceGeneric*>& applications,
                                          const std::vector<std::string>& iconFiles);

}  // namespace travo

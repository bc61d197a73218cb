#include "FrameBarLogic.h"

#include <algorithm>
#include <filesystem>

#include "ChooserLogic.h"
#include "CommandIds.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "FileUtils.h"
#include "Format.h"
#include "Paths.h"
#include "StringUtil.h"
#include "TrevanorApp.h"
#include "services/AppDeviceEvents.h"

namespace travo {

namespace {

// Item data holds 8 bits for a device's place in the array and for a bar's
// or plot's index; what lies beyond gets no item that could alias another.
constexpr int kMaxIndexed = 256;

// Forwards to a menu and notes the ids it was given, in order.
class NotingMenu : public IMenuBuilder {
 public:
  explicit NotingMenu(IMenuBuilder& inner) : m_inner(inner) {}
  void AddItem(unsigned id, const std::string& text) override {
    m_inner.AddItem(id, text);
    if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) m_ids.push_back(id);
  }
  void Enable(unsigned id, bool enabled) override { m_inner.Enable(id, enabled); }
  void Check(unsigned id, bool checked) override { m_inner.Check(id, checked); }
  unsigned GetDefaultItem() const override { return m_inner.GetDefaultItem(); }
  void SetDefaultItem(unsigned id) override { m_inner.SetDefaultItem(id); }
  const std::vector<unsigned>& Ids() const { return m_ids; }

 private:
  IMenuBuilder& m_inner;
  std::vector<unsigned> m_ids;
};

}  // namespace

bool IsBrowseGroupKind(unsigned kind) {
  switch (kind) {
    case kBrowsePolarimeters:
    case kBrowsePolControllers:
    case kBrowseMiscInstruments:
    case kBrowseApplications:
    case kBrowseGallery:
    case kBrowseOwnFiles:
    case kBrowseHistoryFiles:
      return true;
    default:
      return false;
  }
}

const std::vector<int>& BrowseTreeImageResources() {
  static const std::vector<int> resources{344, 356, 355, 354, 357, 306, 344, 351, 351, 350, 350,
                                          343, 288, 288, 346, 345, 345, 360, 342, 359, 128, 361};
  return resources;
}

const std::vector<BrowseGroup>& BrowseGroups() {
  static const std::vector<BrowseGroup> groups{
      {kBrowsePolarimeters, "Polarimeters", CDeviceGeneric::kCategoryPolarimeter, 0, 0, false},
      {kBrowsePolControllers, "Polarization Controllers", CDeviceGeneric::kCategoryPolController, 8, 8, true},
      {kBrowseMiscInstruments, "Misc. Instruments", CDeviceGeneric::kCategoryInstrument, 4, 9, false},
      {kBrowseApplications, "Applications", CDeviceGeneric::kCategoryApplication, 12, 13, false},
      {kBrowseOwnFiles, "My Travo Files (%d files)", -1, 11, -1, false},
      {kBrowseHistoryFiles, "History Files (%d files)", -1, 14, -1, false},
      {kBrowseGallery, "Gallery (opened files)", CDeviceGeneric::kCategoryGallery, 19, 18, false},
  };
  return groups;
}

int CountMeasurementFiles(const std::string& folder) {
  if (folder.empty()) return 0;
  namespace fs = std::filesystem;
  std::error_code error;
  // A data log keeps its files in a folder of their own below; links are
  // not followed, so a link back up cannot count a file twice or loop.
  fs::recursive_directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, error);
  int count = 0;
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    const std::string extension = it->path().extension().string();
    if (EqualNoCase(extension, ".tvb")) ++count;
  }
  return count;
}

namespace {

void AddDeviceGroup(const BrowseGroup& group, const BrowseTreeInput& input, BrowseTreeModel& model) {
  BrowseNode node;
  node.text = group.label;
  node.image = group.groupImage;
  node.data = BrowseItemData(group.kind);
  node.bold = true;
  node.expanded = true;
  for (CDeviceGeneric* device : input.devices) {
    if (!device || device->GetDeviceCategory() != group.category) continue;
    int image = group.deviceImage;
    if (const int file = FindIconFile(input.iconFiles, device->GetDriverIcon()); file >= 0)
      image = kBrowseFixedImages + file;
    BrowseNode item;
    item.text = device->GetName();
    if (device->IsLocked()) {
      // A locked device is shown, but offers nothing to act on.
      item.image = kBrowseImageLocked;
      node.children.push_back(std::move(item));
      continue;
    }
    auto known = std::find(model.devices.begin(), model.devices.end(), device);
    int index = static_cast<int>(known - model.devices.begin());
    if (known == model.devices.end()) {
      if (index >= kMaxIndexed) {
        item.image = image;
        node.children.push_back(std::move(item));
        continue;
      }
      model.devices.push_back(device);
    }
    item.image = image;
    item.data = BrowseItemData(kBrowseDevice, index);
    if (device->IsActive()) {
      item.overlay = 2;
      item.expanded = group.expandDevices;
      const int bars = std::min(device->GetBarCount(), kMaxIndexed);
      for (int bar = 0; bar < bars; ++bar) {
        BrowseNode child;
        child.text = device->GetBarNames(bar);
        child.image = kBrowseImageBar;
        child.data = BrowseItemData(kBrowseBar, index, bar);
        item.children.push_back(std::move(child));
      }
      const int plots = std::min(device->GetPlotCount(), kMaxIndexed);
      for (int plot = 0; plot < plots; ++plot) {
        BrowseNode child;
        child.text = device->GetPlotName(plot);
        child.image = kBrowseImagePlot;
        child.data = BrowseItemData(kBrowsePlot, index, plot);
        item.children.push_back(std::move(child));
      }
    }
    node.children.push_back(std::move(item));
  }
  model.roots.push_back(std::move(node));
}

void AddFileGroup(const BrowseGroup& group, const std::string& folder, BrowseTreeModel& model) {
  BrowseNode node;
  node.text = StrFormat(group.label, CountMeasurementFiles(folder));
  node.image = group.groupImage;
  node.data = BrowseItemData(group.kind);
  node.bold = true;
  node.expanded = true;
  model.roots.push_back(std::move(node));
}

}  // namespace

BrowseTreeModel BuildBrowseTree(const BrowseTreeInput& input) {
  BrowseTreeModel model;
  for (const BrowseGroup& group : BrowseGroups()) {
    if (input.viewerMode && group.kind != kBrowseGallery) continue;
    if (group.kind == kBrowseOwnFiles)
      AddFileGroup(group, input.documentFolder, model);
    else if (group.kind == kBrowseHistoryFiles)
      AddFileGroup(group, input.historyFolder, model);
    else
      AddDeviceGroup(group, input, model);
  }
  return model;
}

const std::vector<unsigned>& BrowseItemCommandIds() {
  static const std::vector<unsigned> ids{cmd::kDeviceDeactivate,
                                         cmd::kDeviceActivate,
                                         cmd::kDeviceCloseWindow,
                                         cmd::kGallerySave,
                                         cmd::kSaveAll,
                                         cmd::kDeviceOpenWindow,
                                         cmd::kGalleryExport,
                                         cmd::kDeviceAddToGroup,
                                         cmd::kDeviceFirmwareUpdate,
                                         cmd::kDeviceProperties,
                                         cmd::kDeviceResetToFactory,
                                         cmd::kDeviceRename,
                                         cmd::kServerProperties,
                                         cmd::kDeviceActivateOnStartup,
                                         cmd::kDeviceDelete};
  return ids;
}

bool IsBrowseItemCommand(unsigned id) {
  const auto& ids = BrowseItemCommandIds();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool BuildBrowseContextMenu(CDeviceGeneric& target, unsigned data, IMenuBuilder& menu) {
  NotingMenu noting(menu);
  target.ShowContextMenu(noting, data);
  for (unsigned id : noting.Ids()) target.OnUpdateMenuCommand(id, data, noting);
  return !noting.Ids().empty();
}

// ---- BrowseTreeLogic.

BrowseTreeLogic::BrowseTreeLogic(CTrevanorApp& app) : m_app(app) {}

bool BrowseTreeLogic::OnDeviceEvent(uint32_t event) {
  if (event == travo::kDeviceEventForgetDevices) m_model.devices.clear();
  if (event != travo::kDeviceEventStateChanged || m_suppression != 0) return false;
  Rebuild();
  return true;
}

void BrowseTreeLogic::Rebuild() {
  BrowseTreeInput input;
  for (int i = 0; i < m_app.GetDeviceCount(); ++i)
    if (CDeviceGeneric* device = m_app.GetDeviceAt(i)) input.devices.push_back(device);
  input.viewerMode = m_app.m_bModeViewer != 0;
  input.documentFolder = m_app.m_Folders.DocPath();
  input.historyFolder = m_app.m_Folders.HistoryPath();
  input.iconFiles = m_iconFiles;
  m_model = BuildBrowseTree(input);
  m_app.ClearDeviceStateChanged();
}

CDeviceGeneric* BrowseTreeLogic::DeviceOfItem(unsigned data) {
  if (!IsBrowseDeviceKind(BrowseItemKind(data))) return nullptr;
  const int index = BrowseItemDevice(data);
  if (index >= static_cast<int>(m_model.devices.size())) return nullptr;
  CDeviceGeneric* device = m_model.devices[index];
  // An item command may have removed it; the tree shows it until the next
  // rebuild, but it must not be reached any more.
  return m_app.GetDeviceIndex(device, nullptr) >= 0 ? device : nullptr;
}

CDeviceGeneric* BrowseTreeLogic::Target(unsigned data) {
  const unsigned kind = BrowseItemKind(data);
  if (IsBrowseGroupKind(kind)) return dynamic_cast<CDeviceGeneric*>(m_app.GetGlobalRemoteDevice());
  return DeviceOfItem(data);
}

int BrowseTreeLogic::RunItemCommand(unsigned id, const unsigned* data) {
  if (!data) return -1;
  ++m_suppression;
  int result = 0;
  if (CDeviceGeneric* target = Target(*data)) {
    m_app.SetCurrentDevice(target);
    result = target->OnMenuCommand(id, *data) ? 1 : 0;
  }
  --m_suppression;
  return result;
}

int BrowseTreeLogic::RunDefaultCommand(unsigned id, unsigned data) {
  // The default entry runs as the same entry chosen from the item's menu:
  // Activate on an instrument is the application's activation, which may
  // bring up what the instrument's automatic activation brings with it.
  return RunItemCommand(id, &data);
}

// ---- Launchpad.

const std::vector<int>& LaunchpadImageResources() {
  static const std::vector<int> resources{288, 291, 361, 360};
  return resources;
}

std::vector<LaunchpadItem> BuildLaunchpad(const std::vector<CDeviceGeneric*>& applications,
                                          const std::vector<std::string>& iconFiles) {
  std::vector<LaunchpadItem> items;
  for (CDeviceGeneric* application : applications) {
    if (!application) continue;
    LaunchpadItem item;
    item.application = application;
    item.text = application->GetName();
    const bool active = application->IsActive();
    item.image = active ? 1 : 0;
    if (const int file = FindIconFile(iconFiles, application->GetDriverIcon()); file >= 0)
      item.image = kLaunchpadFixedImages + file;
    item.overlay = active ? 1 : 0;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace travo

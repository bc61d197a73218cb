#include "RemoteMirror.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "DeviceUi.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "Object.h"
#include "StringUtil.h"

namespace travo::mirror {

namespace {

// A number item as the server writes it ("%d" or "%u"); anything else reads
// as 0, and values beyond 32 bits are cut to their range.
unsigned ItemNumber(const std::string& item) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(item.c_str(), &end, 10);
  if (end == item.c_str()) return 0;
  if (value < INT_MIN) return static_cast<unsigned>(INT_MIN);
  if (value > static_cast<long long>(UINT_MAX)) return UINT_MAX;
  return static_cast<unsigned>(value);
}

// The first `limit` complete groups of six; the items behind the last one
// taken are counted in `dropped`.
template <class Entry, class Fill>
std::vector<Entry> ParseGroups(const std::string& text, int limit, int& dropped, Fill fill) {
  const std::vector<std::string> items = SplitItems(text);
  const size_t groups = std::min(items.size() / kGroupSize, static_cast<size_t>(std::max(limit, 0)));
  std::vector<Entry> entries(groups);
  for (size_t g = 0; g < groups; ++g) fill(entries[g], &items[g * kGroupSize]);
  dropped = static_cast<int>(std::min(items.size() - groups * kGroupSize, static_cast<size_t>(INT_MAX)));
  return entries;
}

class ProgramRegistry : public IMirrorRegistry {
 public:
  bool IsRecordClass(const std::string& className) override {
    const CRuntimeClass* cls = CRuntimeClass::FromName(className);
    return cls && cls->m_pfnCreateObject && cls->IsDerivedFrom(CMeasurementGeneric::GetThisClass());
  }
  bool IsBarClass(const std::string& className) override { return IsBarFactoryRegistered(className); }
};

}  // namespace

std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(';', begin);
    items.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return items;
}

std::vector<PlotEntry> ParsePlotInfo(const std::string& text, int limit, int& dropped) {
  return ParseGroups<PlotEntry>(text, limit, dropped, [](PlotEntry& plot, const std::string* item) {
    plot.name = item[0];
    plot.type = ItemNumber(item[1]);
    plot.option = ItemNumber(item[2]);
    plot.viewId = ItemNumber(item[3]);
    plot.recordKey = item[4];
    plot.recordClass = item[5];
  });
}

std::vector<BarEntry> ParseDialogBarInfo(const std::string& text, int limit, int& dropped) {
  return ParseGroups<BarEntry>(text, limit, dropped, [](BarEntry& bar, const std::string* item) {
    bar.name = item[0];
    bar.second = item[1];
    bar.barClass = item[2];
    bar.dockingStyle = ItemNumber(item[3]);
    bar.dockingSide = ItemNumber(item[4]);
    bar.visibleAtStart = ItemNumber(item[5]);
  });
}

IMirrorRegistry& ProgramMirrorRegistry() {
  static ProgramRegistry registry;
  return registry;
}

MirrorPlan PlanMirror(int plotNum, const std::string& plotInfo, const std::string& barInfo, IMirrorRegistry& registry) {
  MirrorPlan plan;
  int dropped = 0;
  plan.plots = ParsePlotInfo(plotInfo, std::min(std::max(plotNum, 0), kMaxPlots), dropped);
  if (static_cast<int>(plan.plots.size()) < plotNum)
    plan.notes.push_back(
        StrFormat("PlotNum %d, but plot info for %d plots", plotNum, static_cast<int>(plan.plots.size())));
  else if (dropped > 0 && dropped % kGroupSize != 0)
    plan.notes.push_back(StrFormat("Plot info: %d items beyond the last complete plot ignored", dropped % kGroupSize));

  std::map<std::string, int> recordByKey;
  std::map<std::string, bool> refusedClass;
  for (const PlotEntry& plot : plan.plots) {
    int record = -1;
    auto found = recordByKey.find(plot.recordKey);
    if (found != recordByKey.end()) {
      record = found->second;
    } else if (registry.IsRecordClass(plot.recordClass)) {
      record = static_cast<int>(plan.records.size());
      plan.records.push_back({plot.recordKey, plot.recordClass});
      recordByKey.emplace(plot.recordKey, record);
    } else if (!refusedClass[plot.recordClass]) {
      refusedClass[plot.recordClass] = true;
      plan.notes.push_back(
          StrFormat("Plot \"%s\": \"%s\" is no measurement record class", plot.name.c_str(), plot.recordClass.c_str()));
    }
    plan.recordOfPlot.push_back(record);
  }

  std::vector<BarEntry> bars = ParseDialogBarInfo(barInfo, kMaxBars, dropped);
  if (dropped > 0)
    plan.notes.push_back(StrFormat("Dialog bar info: %d items beyond the last complete bar ignored", dropped));
  for (BarEntry& bar : bars) {
    if (registry.IsBarClass(bar.barClass))
      plan.bars.push_back(std::move(bar));
    else
      plan.notes.push_back(
          StrFormat("Bar \"%s\": \"%s\" is no control bar class", bar.name.c_str(), bar.barClass.c_str()));
  }
  return plan;
}

bool IsLocalServer(const std::string& server) {
  return server.rfind("127.0", 0) == 0 || StartsWithNoCase(server, "localhost");
}

std::string RemoteSettingsFile(const std::string& commonDataFolder, const std::string& section) {
  std::string name = section;
  std::replace(name.begin(), name.end(), '\\', '_');
  return commonDataFolder + name + "Remote.cfg";
}

}  // namespace travo::mirror

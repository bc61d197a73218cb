// A server's plot count, "PlotInfo" and "DialogBarInfo" texts into the remote
// client's mirroring step, with a registry that knows a few class names.
// Input: 4 bytes of plot count (little-endian), then the plot text, a NUL and
// the bar text. Every plan must stay inside its own lists.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "RemoteMirror.h"

namespace {

class FuzzRegistry : public travo::mirror::IMirrorRegistry {
 public:
  bool IsRecordClass(const std::string& name) override { return name == "CRec" || name == "CMeasurementSOP"; }
  bool IsBarClass(const std::string& name) override { return name == "CBar"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace travo::mirror;
  int32_t plotNum = 0;
  if (size >= 4) {
    std::memcpy(&plotNum, data, 4);
    data += 4;
    size -= 4;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nul = text.find('\0');
  const std::string plotInfo = text.substr(0, nul);
  const std::string barInfo = nul == std::string::npos ? std::string() : text.substr(nul + 1);

  FuzzRegistry registry;
  const MirrorPlan plan = PlanMirror(plotNum, plotInfo, barInfo, registry);
  if (plan.plots.size() != plan.recordOfPlot.size()) __builtin_trap();
  if (plan.plots.size() > static_cast<size_t>(kMaxPlots) || plan.bars.size() > static_cast<size_t>(kMaxBars))
    __builtin_trap();
  if (plotNum >= 0 && plan.plots.size() > static_cast<size_t>(plotNum)) __builtin_trap();
  for (size_t i = 0; i < plan.plots.size(); ++i) {
    const int record = plan.recordOfPlot[i];
    if (record < -1 || record >= static_cast<int>(plan.records.size())) __builtin_trap();
    if (record >= 0 && !registry.IsRecordClass(plan.records[static_cast<size_t>(record)].className)) __builtin_trap();
  }
  for (const BarEntry& bar : plan.bars)
    if (!registry.IsBarClass(bar.barClass)) __builtin_trap();
  return 0;
}

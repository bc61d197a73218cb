// The order in which Ctrl+Tab (command 40020) walks the plot windows: the
// chart views in their order, then the Poincaré views, then the charts
// again. Plain C++, so the rule is tested without windows.
#pragma once

#include <algorithm>
#include <vector>

namespace travo {

// The view after `active`: the next of its own list; after the last one the
// first of the other list, or the first of its own when the other is empty.
// Null when `active` is in neither list.
template <class View>
View* NextPlotView(const std::vector<View*>& charts, const std::vector<View*>& spheres, const View* active) {
  for (const auto* own : {&charts, &spheres}) {
    const auto& other = own == &charts ? spheres : charts;
    auto it = std::find(own->begin(), own->end(), active);
    if (it == own->end()) continue;
    if (++it != own->end()) return *it;
    return other.empty() ? own->front() : other.front();
  }
  return nullptr;
}

}  // namespace travo

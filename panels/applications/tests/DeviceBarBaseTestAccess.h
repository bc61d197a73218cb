// What the bar tests reach inside the bar base: the typed number a write
// would take, and a watch on what goes down the one road.
#pragma once

#include <functional>

#include "DeviceBarBase.h"
#include "FormattedEdits.h"
#include "SettingBinding.h"

struct DeviceBarBaseTestAccess {
  // What a write of the bar would take from the edit: nothing when the text
  // is still the value last shown, else the typed number, cut or refused
  // and told.
  static bool Typed(CDeviceBarBase& bar, CEditFormat* edit, double& value) {
    return edit->IsEdited() && bar.TypedNumber(edit, bar.BindingOf(edit), value);
  }
  // Calls `watch` with every value the bar writes, before it goes.
  static void WatchWrites(CDeviceBarBase& bar, std::function<void(const travo::bar::Binding&, double)> watch) {
    bar.m_writeWatch = std::move(watch);
  }
};

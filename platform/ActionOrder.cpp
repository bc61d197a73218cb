#include "ActionOrder.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "StringUtil.h"

namespace travo {
namespace {

std::atomic<uint64_t> g_lastOrder{0};

struct SetOrders {
  std::mutex mutex;
  // Per owner, per lower-case name, the number of its last "Set".
  std::map<const void*, std::map<std::string, uint64_t>> orders;
};

SetOrders& Orders() {
  static SetOrders* orders = new SetOrders;  // never destroyed: devices go away at exit too
  return *orders;
}

}  // namespace

uint64_t NextActionOrder() { return g_lastOrder.fetch_add(1, std::memory_order_relaxed) + 1; }

void NoteSettingSet(const void* owner, std::string_view name) {
  if (!owner || name.empty()) return;
  SetOrders& all = Orders();
  std::lock_guard lock(all.mutex);
  // Drawn under the lock: two Sets of one name noted at once keep their
  // numbers in the order they are stored.
  all.orders[owner][ToLowerAscii(std::string(name))] = NextActionOrder();
}

std::optional<uint64_t> SettingSetOrder(const void* owner, std::string_view name) {
  SetOrders& all = Orders();
  std::lock_guard lock(all.mutex);
  const auto device = all.orders.find(owner);
  if (device == all.orders.end()) return std::nullopt;
  const auto set = device->second.find(ToLowerAscii(std::string(name)));
  return set == device->second.end() ? 0 : set->second;
}

void ForgetSettingSets(const void* owner) {
  SetOrders& all = Orders();
  std::lock_guard lock(all.mutex);
  all.orders.erase(owner);
}

}  // namespace travo

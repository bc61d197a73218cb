// The plumbing every application service shares: the slot that holds the
// installed object (or the quiet default) and the scope that installs one
// for a test.
#pragma once

#include <atomic>

namespace travo {

// The installed service, read by any thread. Null installs the quiet default.
template <class Interface>
class ServiceSlot {
 public:
  constexpr explicit ServiceSlot(Interface* quiet) : m_quiet(quiet), m_current(quiet) {}
  Interface& Get() const { return *m_current.load(std::memory_order_acquire); }
  void Set(Interface* service) { m_current.store(service ? service : m_quiet, std::memory_order_release); }

 private:
  Interface* const m_quiet;
  std::atomic<Interface*> m_current;
};

// Installs a service for the life of the object and restores the one that
// was installed before.
template <class Interface, Interface& (*Get)(), void (*Set)(Interface*)>
class ScopedService {
 public:
  explicit ScopedService(Interface& service) : m_previous(&Get()) { Set(&service); }
  ~ScopedService() { Set(m_previous); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Interface* m_previous;
};

}  // namespace travo

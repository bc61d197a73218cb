#include "Object.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, const CRuntimeClass*, std::less<>> byName;
};
Registry& TheRegistry() {
  static Registry registry;  // constructed on first use, before any registration
  return registry;
}
}  // namespace

travo::RuntimeClassRegistration::RuntimeClassRegistration(const CRuntimeClass* cls) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.byName.emplace(cls->m_lpszClassName, cls);
}

const CRuntimeClass CObject::classCObject{"CObject", nullptr, nullptr};
static const travo::RuntimeClassRegistration travoRegistration_CObject(&CObject::classCObject);

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}
bool CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

CObject* CRuntimeClass::CreateObject(std::string_view name) {
  const CRuntimeClass* cls = FromName(name);
  return cls ? cls->CreateObject() : nullptr;
}

std::vector<std::string> CRuntimeClass::RegisteredNames() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, cls] : r.byName) names.push_back(name);
  return names;
}

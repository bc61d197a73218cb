// Object root and run-time class registry.
//
// Class names are a file and wire format: stored documents, profiles and the
// remote protocol name classes ("CMeasurementSOP", "CDevicePolarimeter"), and
// objects are re-created from those names. Every class that is created by name
// registers a CRuntimeClass under its exact name with IMPLEMENT_DYNCREATE; a
// class that only needs kind-of checks uses IMPLEMENT_DYNAMIC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CArchive;
class CObject;

struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();  // null for classes that cannot be created by name
  const CRuntimeClass* m_pBaseClass;

  // A new object of this class, or null when the class is not creatable.
  CObject* CreateObject() const;
  // True when this class is `base` or derives from it.
  bool IsDerivedFrom(const CRuntimeClass* base) const;

  // The registered class with exactly this name (case-sensitive), or null.
  static const CRuntimeClass* FromName(std::string_view name);
  // A new object of the registered class with exactly this name, or null when
  // the name is unknown or the class is not creatable.
  static CObject* CreateObject(std::string_view name);
  // Names of every registered class, sorted.
  static std::vector<std::string> RegisteredNames();
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const {}
  virtual void Dump() const {}

  bool IsKindOf(const CRuntimeClass* cls) const;

  static const CRuntimeClass classCObject;
  static const CRuntimeClass* GetThisClass() { return &classCObject; }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

namespace travo {
// Adds a class to the registry; used by the IMPLEMENT_ macros at static
// initialisation. The first registration of a name wins.
struct RuntimeClassRegistration {
  explicit RuntimeClassRegistration(const CRuntimeClass* cls);
};
}  // namespace travo

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)                                         \
 public:                                                             \
  static const CRuntimeClass class##cls;                             \
  static const CRuntimeClass* GetThisClass() { return &class##cls; } \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls) \
  DECLARE_DYNAMIC(cls)         \
  static CObject* CreateObject();

#define TRAVO_IMPLEMENT_RUNTIMECLASS(cls, base, create)                            \
  const CRuntimeClass cls::class##cls { #cls, create, RUNTIME_CLASS(base) };       \
  const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); } \
  static const travo::RuntimeClassRegistration travoRegistration_##cls(RUNTIME_CLASS(cls));

#define IMPLEMENT_DYNAMIC(cls, base) TRAVO_IMPLEMENT_RUNTIMECLASS(cls, base, nullptr)

#define IMPLEMENT_DYNCREATE(cls, base)             \
  CObject* cls::CreateObject() { return new cls; } \
  TRAVO_IMPLEMENT_RUNTIMECLASS(cls, base, &cls::CreateObject)

// Run-time typed down-cast: null when the object is not of the class.
template <class T>
T* DynamicDowncast(CObject* obj) {
  return obj && obj->IsKindOf(T::GetThisClass()) ? static_cast<T*>(obj) : nullptr;
}
template <class T>
const T* DynamicDowncast(const CObject* obj) {
  return obj && obj->IsKindOf(T::GetThisClass()) ? static_cast<const T*>(obj) : nullptr;
}

// Every device and application class the program can create by name, each
// created once as the program creates it and handed to a visitor: the tests
// that hold every class to a rule walk them here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DeviceGeneric.h"
#include "Object.h"

namespace travo::test {

// Calls `visit` with the class name, its run-time class and a new object of
// it, for every registered class derived from CDeviceGeneric that can be
// created; returns how many were visited.
inline int ForEachDeviceClass(
    const std::function<void(const std::string&, const CRuntimeClass*, CDeviceGeneric&)>& visit) {
  int classes = 0;
  for (const std::string& name : CRuntimeClass::RegisteredNames()) {
    const CRuntimeClass* cls = CRuntimeClass::FromName(name);
    if (!cls || !cls->m_pfnCreateObject || !cls->IsDerivedFrom(RUNTIME_CLASS(CDeviceGeneric))) continue;
    std::unique_ptr<CObject> object(cls->CreateObject());
    auto* device = dynamic_cast<CDeviceGeneric*>(object.get());
    if (!device) continue;
    ++classes;
    visit(name, cls, *device);
  }
  return classes;
}

}  // namespace travo::test

// The catalogue of measurement applications: the fixed list of applications
// a user can add to the running system, each with the three texts shown when
// choosing one.
//
// An entry names its application class; the class is created by that name
// through the class registry, so the catalogue needs nothing of the classes
// themselves, and a class that is not built (or not linked) yields nothing.
#pragma once

#include <array>
#include <string>
#include <vector>

class CDeviceGeneric;

// One slot. An empty slot has no class and empty texts.
struct CatalogueEntry {
  std::string className;    // run-time class name, e.g. "CAlgorithmPolarimeter"
  std::string name;         // shown in the chooser; also the application's catalogue name
  std::string icon;         // icon file
  std::string description;  // shown in the chooser

  bool IsEmpty() const { return className.empty(); }
};

inline constexpr int kCatalogueSize = 16;

// The 16 slots in their fixed order; slot 3 is empty. A slot index is an
// application's catalogue index: it never changes and is never stored.
const std::array<CatalogueEntry, kCatalogueSize>& ApplicationCatalogue();

// The slot's entry; an empty entry for an index outside 0 to 15.
const CatalogueEntry& GetCatalogueEntry(int slot);

// The first slot whose name equals `name` without regard to (ASCII) letter
// case; empty slots never match. -1 when none does.
int FindCatalogueIndex(const std::string& name);

// Creates the slot's application by its class name (CRuntimeClass::FromName),
// adds it to the application's device list (travo::AppDevices().AddDevice)
// and returns it; the list owns it from then on. Null, with nothing added,
// for an empty or out-of-range slot, a class that is not registered or not
// creatable, or one that is not a device.
CDeviceGeneric* CreateCatalogueApplication(int slot);
// The same for any entry (the chooser's rows, tests).
CDeviceGeneric* CreateCatalogueApplication(const CatalogueEntry& entry);

// "Add Application": offers the non-empty slots of `catalogue` in slot order
// in the chooser "Choose Application" (several rows may be chosen; the open
// message-box count is raised while it is up). After OK each chosen row's
// application is created (CreateCatalogueApplication) and starts from its
// default settings (ResetSettings); a row whose class yields nothing is
// skipped and the others are still made. The applications made, in slot
// order (a row named twice makes one); none after Cancel.
std::vector<CDeviceGeneric*> ChooseApplication(
    const std::array<CatalogueEntry, kCatalogueSize>& catalogue = ApplicationCatalogue());

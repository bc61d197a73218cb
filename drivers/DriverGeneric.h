// CDriverGeneric: the root of every instrument driver.
//
// A device creates one driver, owns it and deletes it; device code reaches
// the concrete driver with DynamicDowncast. The base gives every driver a
// property set (persistent settings and the variables of its command-list
// scripts), an optional command list loaded from an XML command file in the
// program's "Devices" folder, and the slot used by multi-slot instruments.
// Identification and slot discovery are not coded per driver: the base runs
// the command list's scripts "OnIDNPatternMatch", "OnSubIDNPatternMatch",
// "OnDevCaps" and "OnQuerySubIDN" and reads their answers from the property
// set. Connection handling is left to the transport-specific drivers.
//
// Results of the scripts are not looked at: a missing script (100) or a
// list that is already running (85) leaves the preset answers in place, so
// the driver falls back to "no match" and to a single slot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Object.h"
#include "PropertyList.h"

class CGPIBCommandList;

class CDriverGeneric : public CObject {
  DECLARE_DYNCREATE(CDriverGeneric)

 public:
  // LoadCommandList: the command file could not be loaded.
  static constexpr int kCommandFileError = 79;

  CDriverGeneric();
  ~CDriverGeneric() override;
  CDriverGeneric(const CDriverGeneric&) = delete;
  CDriverGeneric& operator=(const CDriverGeneric&) = delete;

  // Sets the initialised flag; a derived driver loads its persistent
  // settings first and then calls the base.
  virtual void Initialize();
  // Clears the initialised flag.
  virtual void Uninitialize();
  // Loads the command file named by GetCommandFileName() from the "Devices"
  // folder and runs "OnLoad" and "OnDevCaps". 0 on success and when no
  // command file is set (then nothing changes); 79 when the file cannot be
  // loaded (the driver then has no command list); 85 while a script of the
  // present list runs (nothing changes).
  virtual int LoadCommandList();
  // 1 when "OnIDNPatternMatch" recognises the identification text (then
  // "OnDevCaps" has run for the matched model), else 0.
  virtual int MatchIDN(const std::string& idn);
  // "nSlots" from "OnDevCaps" when the instrument uses slots, else 1.
  virtual int GetSlotCount();
  // "FirstSlot" from "OnDevCaps" when the instrument uses slots, else 0.
  virtual int GetFirstSlot();
  // "UseSlots" from "OnDevCaps"; 0 without a command list.
  virtual int UseSlots();
  // The identification text of one slot from "OnQuerySubIDN"; empty without
  // a command list.
  virtual std::string QuerySubIDN(int slot);
  // MatchIDN for a slot's identification ("OnSubIDNPatternMatch").
  virtual int MatchSubIDN(const std::string& subIdn);
  // Connects to one slot: Connect() with the slot set, which is 1 again
  // afterwards. Connect()'s result.
  virtual int ConnectSlot(int slot);
  // 1 when the connection is usable; the base does not check and gives 0.
  virtual int CheckConnection(int* error);
  // 0 on success, otherwise a driver error code; the base: -1.
  virtual int Connect();
  virtual int IsConnected();
  // 0 on success; the base: -1.
  virtual int Disconnect();
  // The in-use flag of the transport drivers; the base is never locked and
  // never grants the lock.
  virtual int IsLocked();
  virtual int Lock();
  virtual void Unlock();
  virtual std::string GetDisplayName();
  // Properties "ShortName", "LongName", "Icon", "Description" (empty when
  // missing).
  virtual std::string GetShortName();
  virtual std::string GetLongName();
  virtual void SetModelCode(const std::string& model);
  virtual std::string GetIconName();
  virtual std::string GetDescription();
  // Uninitialises; the base gives -1.
  virtual int ResetSettings();
  // Appends lines describing the driver's state; the base has none. 0.
  virtual int DumpState(std::vector<std::string>& lines);
  // Called by a measurement run just before it arms a synchronised
  // acquisition; a driver that must get ready for the arming does it here.
  // The base has nothing to do: 0.
  virtual int PrepareArming() { return 0; }

  // --- Members.
  bool IsInitialized() const { return m_bInitialized != 0; }
  CPropertyList& GetProperties() { return m_Properties; }
  const CPropertyList& GetProperties() const { return m_Properties; }
  // File name (no folder) of the XML command file; set by the owning device
  // before LoadCommandList.
  const std::string& GetCommandFileName() const { return m_CommandFileName; }
  void SetCommandFileName(const std::string& name) { m_CommandFileName = name; }
  // The loaded command list; null until LoadCommandList succeeds.
  CGPIBCommandList* GetCommandList() const { return m_pCommandList.get(); }
  int GetSlot() const { return m_Slot; }

 protected:
  // Runs a script of the command list by name; the result is not looked at
  // by the callers in this class. 100 without a command list.
  int RunScript(const std::string& name);

  int m_bInitialized = 0;
  CPropertyList m_Properties;
  std::string m_CommandFileName;
  std::unique_ptr<CGPIBCommandList> m_pCommandList;
  int m_Slot = 1;
};

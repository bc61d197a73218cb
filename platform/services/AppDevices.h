// What devices ask of the application: its one list of devices and
// measurement applications, the current device and the activation commands,
// the settings sections and their save, the in-process remote-command
// dispatcher, the folders and numbered file names, opening documents, and
// the main frame's bar ids.
//
// Devices are passed as CObject* (the application's list holds devices and
// measurement applications alike). Without an application object the list
// is empty, nothing is dispatched (17) and nothing is opened. Tests install a
// RecordingAppDevices (ScopedAppDevices), which keeps a real list and hands
// remote commands to a dispatcher the test (or the devices library) sets.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

class CObject;
struct CRuntimeClass;

namespace travo {

class IAppDevices {
 public:
  virtual ~IAppDevices() = default;

  // The device list. GetDevice gives null out of range.
  virtual int GetDeviceCount() = 0;
  virtual CObject* GetDevice(int index) = 0;
  // Without a class: the device's index in the list, -1 when it is not
  // there. With `runtimeClass`: the number of entries of that class before
  // it, 0 when it is not among them.
  virtual int GetDeviceIndex(const CObject* device, const CRuntimeClass* runtimeClass) = 0;
  // Appends the device and marks the device state changed.
  virtual void AddDevice(CObject* device) = 0;
  // -1 when the device is not in the list; else the device is deactivated,
  // its settings section deleted, the entry removed, and 0.
  virtual int RemoveDevice(CObject* device) = 0;
  // "Global" gives the global remote device; otherwise the first device of
  // `runtimeClass` (any when null) whose target name equals `name`, a "*" at
  // the end of `name` matching by prefix. Null when none.
  virtual CObject* FindDeviceByTarget(const std::string& name, const CRuntimeClass* runtimeClass) = 0;
  // The global remote device, listed before the device list by "Dir"; null
  // when there is none.
  virtual CObject* GetGlobalRemoteDevice() = 0;

  // The current device, which the activation commands act on.
  virtual CObject* GetCurrentDevice() = 0;
  virtual void SetCurrentDevice(CObject* device) = 0;
  // The menu commands "Activate", "Deactivate" (for the current device) and
  // "Add Application".
  virtual void OnActivate() = 0;
  virtual void OnDeactivate() = 0;
  virtual void OnAddApplication() = 0;

  // Removes a whole section of the settings store.
  virtual void DeleteSettingSection(const std::string& section) = 0;
  // Writes the settings files.
  virtual void SaveSettings() = 0;

  // Runs a command for a named target through the in-process remote-command
  // path; the reply bytes (may hold NUL bytes) in `reply`. 17 when that path
  // does not exist.
  virtual int ExecuteRemoteCommand(const std::string& target, const std::string& command, std::string& reply) = 0;
  virtual int ExecuteRemoteCommandBin(const std::string& target, const std::string& command, const std::string& data,
                                      std::string& reply) = 0;

  // The program's folder for data shared by all users, ending in "/".
  virtual std::string GetCommonDataFolder() = 0;
  // The next free name "<document folder><body>_%06d.<extension>" (a folder
  // name of the same form without extension when `folder` is set).
  virtual std::string MakeNumberedFileName(const std::string& body, const std::string& extension, bool folder) = 0;
  // Opens a file as a document; null when it could not be opened.
  virtual CObject* OpenDocumentFile(const std::string& path) = 0;
  // One new measurement document holding the files; null when none.
  virtual CObject* OpenSeriesDocument(const std::vector<std::string>& paths) = 0;
  // Names an opened document: its title and the path it is listed under in
  // the recent-file list.
  virtual void SetDocumentTitle(CObject* document, const std::string& title, const std::string& path) = 0;

  // Whether a main frame exists (bars need one), and the next free control
  // bar id.
  virtual bool HasMainFrame() = 0;
  virtual unsigned NextBarId() = 0;

  // Picks an instrument of `runtimeClass` (and, when `identity` is not
  // empty, of that identity text) for a measurement application: the one
  // named by `rememberedName`, the only one, or the user's choice (which is
  // then remembered). `device` is null unless 0 is returned; otherwise the
  // code of the kind that is missing (DeviceChoiceCode). Without an
  // application there is nothing to choose from.
  virtual int ChooseDevice(CObject*& device, const CRuntimeClass* runtimeClass, const std::string& identity,
                           std::string& rememberedName);
  // One acquisition step of a polarimeter that a measurement application
  // holds (and the registry tick therefore skips): `mode` 1 the continuous
  // step (which, for a polarimeter in Oneshot, waits for its software trigger),
  // 2 the data-logging sampling step, any other nothing; new data is
  // announced with `target` as its argument. Without an application: nothing.
  virtual void RunPolarimeterStep(CObject* polarimeter, CObject* target, int mode) {
    (void)polarimeter;
    (void)target;
    (void)mode;
  }
};

// The code ChooseDevice gives when no instrument of the class is available:
// "CDeviceTLS" 76, "CDevicePolControllerGeneric" 75, "CDeviceScalarMeter"
// 106, "CDevicePolarimeter" 74, "CDevicePERAnalyzer" 111, any other 70.
int DeviceChoiceCode(const CRuntimeClass* runtimeClass);

IAppDevices& AppDevices();
// Installs the device services; null restores the quiet default. The caller
// keeps the object alive while it is installed.
void SetAppDevices(IAppDevices* devices);
using ScopedAppDevices = ScopedService<IAppDevices, AppDevices, SetAppDevices>;

class QuietAppDevices : public IAppDevices {
 public:
  int GetDeviceCount() override { return 0; }
  CObject* GetDevice(int) override { return nullptr; }
  int GetDeviceIndex(const CObject*, const CRuntimeClass* runtimeClass) override { return runtimeClass ? 0 : -1; }
  void AddDevice(CObject*) override {}
  int RemoveDevice(CObject*) override { return -1; }
  CObject* FindDeviceByTarget(const std::string&, const CRuntimeClass*) override { return nullptr; }
  CObject* GetGlobalRemoteDevice() override { return nullptr; }
  CObject* GetCurrentDevice() override { return nullptr; }
  void SetCurrentDevice(CObject*) override {}
  void OnActivate() override {}
  void OnDeactivate() override {}
  void OnAddApplication() override {}
  void DeleteSettingSection(const std::string&) override {}
  void SaveSettings() override {}
  int ExecuteRemoteCommand(const std::string&, const std::string&, std::string& reply) override;
  int ExecuteRemoteCommandBin(const std::string&, const std::string&, const std::string&, std::string& reply) override;
  std::string GetCommonDataFolder() override;
  std::string MakeNumberedFileName(const std::string& body, const std::string& extension, bool folder) override;
  CObject* OpenDocumentFile(const std::string&) override { return nullptr; }
  CObject* OpenSeriesDocument(const std::vector<std::string>&) override { return nullptr; }
  void SetDocumentTitle(CObject*, const std::string&, const std::string&) override {}
  bool HasMainFrame() override { return false; }
  unsigned NextBarId() override;

 private:
  std::mutex m_mutex;
  unsigned m_nextBarId = 0xE900;
};

// For tests: a real device list (the test owns the devices), the current
// device, a dispatcher for remote commands and a folder for numbered names.
// Records the calls that change something. Safe to use from several threads;
// the hooks run without the fake's lock held, so they may call back into it.
class RecordingAppDevices : public IAppDevices {
 public:
  // Reads a device's target name (the platform cannot). FindDeviceByTarget
  // finds nothing until one is set.
  using TargetNameReader = std::function<std::string(CObject* device)>;
  // Runs a command for a target: status, reply bytes. `data` is empty for
  // ExecuteRemoteCommand.
  using Dispatcher = std::function<int(const std::string& target, const std::string& command, const std::string& data,
                                       std::string& reply)>;
  // Called by RemoveDevice before a listed device leaves the list (where the
  // application deactivates it and deletes its settings).
  using RemoveHook = std::function<void(CObject* device)>;

  int GetDeviceCount() override;
  CObject* GetDevice(int index) override;
  int GetDeviceIndex(const CObject* device, const CRuntimeClass* runtimeClass) override;
  // Recorded: "AddDevice".
  void AddDevice(CObject* device) override;
  // Recorded: "RemoveDevice" (listed devices only).
  int RemoveDevice(CObject* device) override;
  CObject* FindDeviceByTarget(const std::string& name, const CRuntimeClass* runtimeClass) override;
  CObject* GetGlobalRemoteDevice() override;
  CObject* GetCurrentDevice() override;
  void SetCurrentDevice(CObject* device) override;
  // Recorded: "OnActivate", "OnDeactivate", "OnAddApplication".
  void OnActivate() override;
  void OnDeactivate() override;
  void OnAddApplication() override;
  // Recorded: "DeleteSettingSection <section>", "SaveSettings".
  void DeleteSettingSection(const std::string& section) override;
  void SaveSettings() override;
  // 17 without a dispatcher.
  int ExecuteRemoteCommand(const std::string& target, const std::string& command, std::string& reply) override;
  int ExecuteRemoteCommandBin(const std::string& target, const std::string& command, const std::string& data,
                              std::string& reply) override;
  std::string GetCommonDataFolder() override;
  // Numbers from 0 in the folder set with SetDocumentFolder, skipping names
  // that exist.
  std::string MakeNumberedFileName(const std::string& body, const std::string& extension, bool folder) override;
  // Recorded: "OpenDocumentFile <path>", "OpenSeriesDocument <n>"; they give
  // the document set with SetOpenedDocument.
  CObject* OpenDocumentFile(const std::string& path) override;
  CObject* OpenSeriesDocument(const std::vector<std::string>& paths) override;
  // Recorded: "SetDocumentTitle <title> <path>".
  void SetDocumentTitle(CObject* document, const std::string& title, const std::string& path) override;
  bool HasMainFrame() override;
  unsigned NextBarId() override;

  // Set-up.
  void SetTargetNameReader(TargetNameReader reader);
  void SetDispatcher(Dispatcher dispatcher);
  void SetRemoveHook(RemoveHook hook);
  void SetGlobalRemoteDevice(CObject* device);
  // Both folders end in "/".
  void SetDocumentFolder(const std::string& folder);
  void SetCommonDataFolder(const std::string& folder);
  void SetOpenedDocument(CObject* document);
  void SetHasMainFrame(bool exists);

  // The recorded calls and the files handed to OpenSeriesDocument.
  std::vector<std::string> AppCalls() const;
  std::vector<std::string> SeriesDocumentPaths() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<CObject*> m_devices;
  std::vector<std::string> m_appCalls;
  std::vector<std::string> m_seriesPaths;
  TargetNameReader m_targetNameReader;
  Dispatcher m_dispatcher;
  RemoveHook m_removeHook;
  CObject* m_globalDevice = nullptr;
  CObject* m_currentDevice = nullptr;
  CObject* m_openedDocument = nullptr;
  std::string m_documentFolder;
  std::string m_commonDataFolder;
  bool m_hasMainFrame = false;
  unsigned m_nextBarId = 0xE900;
};

// For tests: RecordingAppDevices whose chooser hands out the first offered
// device of the asked class (the kind's DeviceChoiceCode when none is) and,
// when `rememberAs` is set, remembers the chosen one under that name.
class OfferingAppDevices : public RecordingAppDevices {
 public:
  int ChooseDevice(CObject*& device, const CRuntimeClass* runtimeClass, const std::string& identity,
                   std::string& rememberedName) override;

  std::vector<CObject*> offers;
  std::string rememberAs;
};

}  // namespace travo

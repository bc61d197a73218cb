// CTrevanorApp: the registry of devices and measurement applications, the
// device-event broadcast, the periodic tick and its polarimeter steps.
//
// Passes over the registry (the tick, a broadcast, the deactivation of all
// devices) walk a copy of the list taken when they begin: a device may add
// or remove devices while it is called. A device removed during a pass is
// taken out of the list at once but destroyed only when the outermost pass
// ends, so no pass ever calls a destroyed device, and a removed device is
// not called again in the pass that removed it.
#include <algorithm>

#include "AppFrame.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "DocumentWindows.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "PolarimeterTickDriver.h"
#include "SerialAnswers.h"
#include "SerialDrivers.h"
#include "TickDevices.h"
#include "TrevanorApp.h"
#include "services/AppDeviceEvents.h"
#include "services/GuiDispatcher.h"

namespace {

// Codes the polarimeter steps compare with the results of WaitForMeasurement and ReadStatusBlock.
// A wait result of 0 means that a reading is ready.
constexpr int kNotStarted = 1541;
constexpr int kRunning = 1540;
constexpr int kLambdaLogPending = 82;
constexpr int kStopped = 1556;

}  // namespace

// ---- The list.

std::vector<CDeviceGeneric*> CTrevanorApp::Snapshot() {
  // The lock covers only the copying, so callers run device code without holding it. The copy does
  // not keep the devices alive; a caller that runs device code over it needs a pass around the
  // loop.
  std::lock_guard lock(m_registryMutex);
  return m_Devices;
}

// Compares addresses and never reads through the pointer, so it can be asked about a device that
// may already be gone.
bool CTrevanorApp::IsRegistered(const CDeviceGeneric* device) {
  std::lock_guard lock(m_registryMutex);
  return std::find(m_Devices.begin(), m_Devices.end(), device) != m_Devices.end();
}

bool CTrevanorApp::IsPendingDestruction(const CDeviceGeneric* device) {
  std::lock_guard lock(m_registryMutex);
  return std::find(m_PendingDestruction.begin(), m_PendingDestruction.end(), device) != m_PendingDestruction.end();
}

// Passes nest, and every BeginPass needs its EndPass: with the depth stuck above zero, removed
// devices would pile up and never be deleted.
void CTrevanorApp::BeginPass() {
  std::lock_guard lock(m_registryMutex);
  ++m_nPassDepth;
}

// A broadcast inside a polarimeter step inside a tick runs at depth 3. Its EndPass and the step's
// lower the depth to 2 and 1 and return; only the tick's own reaches 0 and takes the pending list.
// Swapping leaves an empty list for removals that the destructors themselves set off.
void CTrevanorApp::EndPass() {
  std::vector<CDeviceGeneric*> doomed;
  {
    std::lock_guard lock(m_registryMutex);
    if (--m_nPassDepth > 0) return;
    doomed.swap(m_PendingDestruction);
  }
  // Destroyed outside the lock: a destructor may call back (state changes).
  for (CDeviceGeneric* device : doomed) delete device;
}

// The device must already be out of m_Devices, as RemoveDevice arranges. Depth check and queueing
// share one lock with EndPass, so a device cannot be queued behind the back of the outermost pass
// that is just emptying the list.
void CTrevanorApp::Destroy(CDeviceGeneric* device) {
  if (!device) return;
  // No window may go on reading a device that is about to go.
  if (m_pDocumentWindows) m_pDocumentWindows->CloseDeviceDocuments(device);
  {
    std::lock_guard lock(m_registryMutex);
    if (m_pCurrentDevice == device) m_pCurrentDevice = nullptr;
    if (m_nPassDepth > 0) {
      m_PendingDestruction.push_back(device);
      return;
    }
  }
  delete device;
}

int CTrevanorApp::GetDeviceCount() {
  std::lock_guard lock(m_registryMutex);
  return static_cast<int>(m_Devices.size());
}

CDeviceGeneric* CTrevanorApp::GetDeviceAt(int index) {
  std::lock_guard lock(m_registryMutex);
  return index >= 0 && index < static_cast<int>(m_Devices.size()) ? m_Devices[index] : nullptr;
}

CObject* CTrevanorApp::GetDevice(int index) { return GetDeviceAt(index); }

// The registry owns the device from here on, since RemoveDevice ends in its deletion. It is listed
// before CreateBars runs, so code called from there already finds it registered. A rejected object
// stays the caller's.
void CTrevanorApp::AddDevice(CObject* object) {
  auto* device = DynamicDowncast<CDeviceGeneric>(object);
  if (!device) {
    g_GlobalProtocol.LogWarning("AddDevice: not a device, not registered", __FILE__, __LINE__);
    return;
  }
  {
    std::lock_guard lock(m_registryMutex);
    m_Devices.push_back(device);
  }
  device->CreateBars(nullptr);
  SetDeviceStateChanged();
}

// Takes the device off the list before Destroy closes its documents, so lookups made meanwhile no
// longer find it. An index out of range changes nothing and does not mark the state as changed.
CTrevanorApp& CTrevanorApp::RemoveDevice(int index) {
  CDeviceGeneric* device = nullptr;
  {
    std::lock_guard lock(m_registryMutex);
    if (index < 0 || index >= static_cast<int>(m_Devices.size())) return *this;
    device = m_Devices[index];
    m_Devices.erase(m_Devices.begin() + index);
  }
  Destroy(device);
  SetDeviceStateChanged();
  return *this;
}

// Takes a device out without destroying it, so the caller holds it afterwards. The returned index
// is meant for ReattachDevice; -1 means it was not registered.
int CTrevanorApp::DetachDevice(CDeviceGeneric* device) {
  int index = -1;
  {
    std::lock_guard lock(m_registryMutex);
    const auto at = std::find(m_Devices.begin(), m_Devices.end(), device);
    if (at == m_Devices.end()) return -1;
    index = static_cast<int>(at - m_Devices.begin());
    m_Devices.erase(at);
    if (m_pCurrentDevice == device) m_pCurrentDevice = nullptr;
  }
  SetDeviceStateChanged();
  return index;
}

// A negative index appends and one past the end is clamped: index 5 in a list of 3 inserts at 3.
// The current device, cleared by DetachDevice, is not selected again.
void CTrevanorApp::ReattachDevice(CDeviceGeneric* device, int index) {
  if (!device) return;
  {
    std::lock_guard lock(m_registryMutex);
    const size_t at = index < 0 ? m_Devices.size() : std::min(static_cast<size_t>(index), m_Devices.size());
    m_Devices.insert(m_Devices.begin() + static_cast<std::ptrdiff_t>(at), device);
  }
  SetDeviceStateChanged();
}

// Returns -1 for anything that is not a registered device, else 0, even when deactivation has
// already taken the device off the list. The index is looked up only after Deactivate, because
// that call may shift the entries.
int CTrevanorApp::DeleteDevice(CObject* object) {
  auto* device = DynamicDowncast<CDeviceGeneric>(object);
  if (!device || !IsRegistered(device)) return -1;
  device->Deactivate();
  device->DeleteSettings();
  // Deactivation may have removed it already.
  const int index = GetDeviceIndex(device, nullptr);
  if (index >= 0) RemoveDevice(index);
  return 0;
}

// Without a class this is the position in the whole list; with one it is the number of entries of
// that class before the device. In a list of a laser and two polarimeters, the second polarimeter
// gives 2 without a class and 1 within its own. Within a class, 0 can therefore mean first or not
// found.
int CTrevanorApp::GetDeviceIndex(const CObject* device, const CRuntimeClass* runtimeClass) {
  std::lock_guard lock(m_registryMutex);
  int before = 0;
  for (size_t i = 0; i < m_Devices.size(); ++i) {
    if (runtimeClass && !m_Devices[i]->IsKindOf(runtimeClass)) continue;
    if (m_Devices[i] == device) return runtimeClass ? before : static_cast<int>(i);
    ++before;
  }
  // Counted within a class, a device not among its entries has none before it.
  return runtimeClass ? 0 : -1;
}

// Keeps registry order, and a null id accepts every id. An unknown class name gives an empty list,
// so the counts built on it are 0 and the lookups null.
std::vector<CDeviceGeneric*> CTrevanorApp::EntriesOfClass(std::string_view className, const char* id) {
  std::vector<CDeviceGeneric*> entries;
  const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(className);
  if (!runtimeClass) return entries;
  for (CDeviceGeneric* device : Snapshot())
    if (device->IsKindOf(runtimeClass) && (!id || device->GetDeviceIDString() == id)) entries.push_back(device);
  return entries;
}

int CTrevanorApp::GetDeviceCountOfClass(std::string_view className, const char* id) {
  return static_cast<int>(EntriesOfClass(className, id).size());
}

CDeviceGeneric* CTrevanorApp::GetDeviceOfClass(std::string_view className, int index, const char* id) {
  std::vector<CDeviceGeneric*> entries = EntriesOfClass(className, id);
  return index >= 0 && index < static_cast<int>(entries.size()) ? entries[index] : nullptr;
}

// Returns 0 after a removal, but the total number of devices when the class has no n-th entry.
int CTrevanorApp::RemoveDeviceOfClass(std::string_view className, int n) {
  CDeviceGeneric* device = GetDeviceOfClass(className, n);
  if (!device) return GetDeviceCount();
  const int index = GetDeviceIndex(device, nullptr);
  if (index >= 0) RemoveDevice(index);
  return 0;
}

// Counts anew in each round and takes the first entry, because removing one device may remove
// others. This ends inside a pass too, since an entry leaves the list at once even when its
// deletion waits.
int CTrevanorApp::RemoveAllDevicesOfClass(std::string_view className) {
  while (GetDeviceCountOfClass(className) > 0) RemoveDeviceOfClass(className, 0);
  return 0;
}

int CTrevanorApp::RemoveAllInstruments() {
  RemoveAllDevicesOfClass("CDevicePolarimeter");
  RemoveAllDevicesOfClass("CDevicePolControllerGeneric");
  RemoveAllDevicesOfClass("CDeviceNonKestrelon");
  return 0;
}

// Only sets a flag and calls no device, so it can be used in the middle of a change to the
// registry. The broadcast comes from OnPeriodicUpdate.
void CTrevanorApp::SetDeviceStateChanged() { m_bDeviceStateChanged = true; }

void CTrevanorApp::OnDeactivate() {
  auto* device = DynamicDowncast<CDeviceGeneric>(GetCurrentDevice());
  if (device && IsRegistered(device)) device->Deactivate();
  SetDeviceStateChanged();
}

// Returns the first active laser in registry order. The registration is checked for each entry
// because the list is a copy.
CDeviceGeneric* CTrevanorApp::GetActiveTLS() {
  for (CDeviceGeneric* device : EntriesOfClass("CDeviceTLS", nullptr))
    if (IsRegistered(device) && device->IsActive()) return device;
  return nullptr;
}

// Count and lookup must use the same class and id, or the indexes would not match. Each call takes
// a fresh copy of the list, so an index holds only until a device is added or removed.
int CTrevanorApp::GetPolarimeterCount() { return GetDeviceCountOfClass("CDevicePolarimeter", "Polarimeter"); }
CDeviceGeneric* CTrevanorApp::GetPolarimeter(int i) { return GetDeviceOfClass("CDevicePolarimeter", i, "Polarimeter"); }
int CTrevanorApp::GetPolControllerCount() { return GetDeviceCountOfClass("CDevicePolControllerGeneric"); }
CDeviceGeneric* CTrevanorApp::GetPolController(int i) { return GetDeviceOfClass("CDevicePolControllerGeneric", i); }
int CTrevanorApp::GetTLSCount() { return GetDeviceCountOfClass("CDeviceTLS"); }
CDeviceGeneric* CTrevanorApp::GetTLS(int i) { return GetDeviceOfClass("CDeviceTLS", i); }
int CTrevanorApp::GetApplicationCount() { return GetDeviceCountOfClass("CAlgorithmBase"); }
CDeviceGeneric* CTrevanorApp::GetApplication(int i) { return GetDeviceOfClass("CAlgorithmBase", i); }
int CTrevanorApp::GetGalleryCount() { return GetDeviceCountOfClass("CDeviceGallery"); }
CDeviceGeneric* CTrevanorApp::GetGallery(int i) { return GetDeviceOfClass("CDeviceGallery", i); }

// ---- Broadcast.

void CTrevanorApp::PostToBar(int index, uint32_t event, std::intptr_t argument) {
  // The bar is checked now, to avoid a useless post, and again when the call runs, since frame and
  // bar may have gone by then. The weak token stops the call from touching an application object
  // that no longer exists.
  travo::IAppFrame* frame = GetFrame();
  if (!frame || !frame->HasApplicationBar(index)) return;
  std::weak_ptr<int> alive = m_aliveToken;
  travo::GuiDispatcher().Post([this, alive, index, event, argument] {
    if (!alive.lock()) return;
    if (travo::IAppFrame* now = GetFrame(); now && now->HasApplicationBar(index))
      now->OnBarDeviceEvent(index, event, argument);
  });
}

void CTrevanorApp::PostToFrame(uint32_t event, std::intptr_t argument) {
  if (!GetFrame()) return;
  // The frame reads the state when the notification runs, so one waiting
  // notification of a kind is as good as many. Without this a client that
  // sends its next "Set" as soon as it has the answer adds a post per
  // command while the GUI thread, busy with what each one set off, falls
  // behind: the posts pile up without bound and the windows lag further and
  // further behind the commands.
  const std::pair<uint32_t, std::intptr_t> key(event, argument);
  {
    std::lock_guard lock(m_framePostsMutex);
    // Event and argument both have to match: two state changes with argument 0 become one post,
    // while new measurements of two different devices remain two.
    if (std::find(m_pendingFramePosts.begin(), m_pendingFramePosts.end(), key) != m_pendingFramePosts.end()) return;
    m_pendingFramePosts.push_back(key);
  }
  std::weak_ptr<int> alive = m_aliveToken;
  // The pair is no longer waiting once the call has run or was dropped
  // unrun (a dispatcher that went away with its queue): the mark goes with
  // the last copy of the call.
  auto forget = [this, alive, key] {
    if (!alive.lock()) return;
    std::lock_guard lock(m_framePostsMutex);
    const auto at = std::find(m_pendingFramePosts.begin(), m_pendingFramePosts.end(), key);
    if (at != m_pendingFramePosts.end()) m_pendingFramePosts.erase(at);
  };
  // A shared_ptr built with a deleter runs it even for a null pointer. Each copy of the posted
  // call holds a copy of the mark, so the deleter runs when the last one is destroyed, whether the
  // call ran or not.
  std::shared_ptr<void> mark(nullptr, [forget](void*) { forget(); });
  travo::GuiDispatcher().Post([this, alive, key, mark, forget] {
    if (!alive.lock()) return;
    // Cleared before the frame is told, so an equal event raised while the frame handles this one
    // is posted again instead of being swallowed.
    forget();
    if (travo::IAppFrame* now = GetFrame()) now->OnFrameDeviceEvent(key.first, key.second);
  });
}

// On the GUI thread the devices have handled the event when this returns; from another thread it
// returns at once. Source and argument then travel as plain values, so what they point to must
// still exist when the call runs.
void CTrevanorApp::BroadcastDeviceEvent(CObject* source, uint32_t event, std::intptr_t argument) {
  if (IsGuiThread()) {
    BroadcastNow(source, event, argument);
    return;
  }
  std::weak_ptr<int> alive = m_aliveToken;
  travo::GuiDispatcher().Post([this, alive, source, event, argument] {
    if (alive.lock()) BroadcastNow(source, event, argument);
  });
}

void CTrevanorApp::BroadcastNow(CObject* source, uint32_t event, std::intptr_t argument) {
  // The post-process bar gets only view and document events, the XML bars also state changes. A
  // state change thus goes to bars 1 and 2, then to the views, the devices and the frame, while a
  // new measurement skips the bars.
  if (event == travo::kDeviceEventViewActivated || event == travo::kDeviceEventDocumentsChanged)
    PostToBar(travo::IAppFrame::kPostProcessBar, event, argument);
  if (event == travo::kDeviceEventViewActivated || event == travo::kDeviceEventDocumentsChanged ||
      event == travo::kDeviceEventStateChanged) {
    PostToBar(travo::IAppFrame::kXmlBar1, event, argument);
    PostToBar(travo::IAppFrame::kXmlBar2, event, argument);
  }
  if (event == travo::kDeviceEventViewActivated) return;
  if (travo::IAppFrame* frame = GetFrame()) frame->UpdateAllViews(source, event, argument);
  BeginPass();
  for (CDeviceGeneric* device : Snapshot())
    if (!IsPendingDestruction(device)) {
      // Marks the device's own code as running for the length of the call. The scope closes before
      // NoteOwnCodeReturned below, which lets requests held back meanwhile run.
      CDeviceGeneric::OwnCodeScope running(*device);
      device->OnDeviceEvent(source, event, argument);
    }
  EndPass();
  if (m_pDispatcher) m_pDispatcher->NoteOwnCodeReturned();
  PostToFrame(event, argument);
}

// ---- Tick.

void CTrevanorApp::OnTimerTick() {
  // A timer message can arrive while a device pumps messages inside a tick. Such a tick is
  // dropped, not queued, so ticks never nest.
  if (m_nTickLock.load() != 0) return;
  RaiseTickLock();
  OnPeriodicUpdate(1);
  LowerTickLock();
}

void CTrevanorApp::OnPeriodicUpdate(unsigned) {
  // The pass encloses all stages: the state broadcast, the polarimeter steps, then the devices'
  // periodic updates. A device removed in an early stage is still valid memory when a later one
  // checks it.
  BeginPass();
  const uint32_t now = travo::Clock().GetTickCount();
  // The comparison is strict: with an interval of 100 ms, a tick 100 ms after the last broadcast
  // waits and one at 101 ms sends.
  if (m_bDeviceStateChanged.load() && now - m_tickStateBroadcast > m_nTimerInterval) {
    BroadcastDeviceEvent(nullptr, travo::kDeviceEventStateChanged, 0);
    m_tickStateBroadcast = now;
  }

  for (CDeviceGeneric* polarimeter : EntriesOfClass("CDevicePolarimeter", "Polarimeter")) {
    if (IsPendingDestruction(polarimeter)) continue;
    CDriverGeneric* driver = polarimeter->GetDriver();
    // Only the acquisition step is skipped for a locked or disconnected driver; if the device is
    // active, its PeriodicUpdate below still runs.
    if (!driver || !driver->IsConnected() || driver->IsLocked()) continue;
    auto* tick = dynamic_cast<travo::IPolarimeterTickDriver*>(driver);
    if (!tick) continue;
    CDeviceGeneric::OwnCodeScope running(*polarimeter);
    RunPolarimeterStep(polarimeter, polarimeter, tick->GetLoggingMode());
  }

  const CRuntimeClass* gallery = CRuntimeClass::FromName("CDeviceGallery");
  bool running = false;
  for (CDeviceGeneric* device : Snapshot()) {
    // Gallery devices only show stored documents and get no periodic update. If the class name is
    // unknown, nothing is filtered out here.
    if (IsPendingDestruction(device) || (gallery && device->IsKindOf(gallery))) continue;
    if (!device->IsActive()) continue;
    CDeviceGeneric::OwnCodeScope scope(*device);
    device->PeriodicUpdate();
    // PeriodicUpdate may have removed the device, so that is checked before it is asked whether it
    // is busy; a removed device does not count as a run.
    if (!IsPendingDestruction(device) && device->IsBusy()) running = true;
  }
  EndPass();
  // A remote deactivation that came while a device's code waited in a loop
  // of its own runs now that the code is back.
  if (m_pDispatcher) m_pDispatcher->NoteOwnCodeReturned();
  // The progress bar shows a run's progress: once the last run has ended,
  // however it ended, no bar is left standing at some percentage.
  if (m_bRunsGoing && !running) SetStatusProgress(0.0);
  // Remembered for the next tick, so the progress is reset once, on the change from running to
  // idle, and not on every idle tick, which would wipe progress that others show.
  m_bRunsGoing = running;
}

// ---- Polarimeter steps.

void CTrevanorApp::RunPolarimeterStep(CObject* polarimeter, CObject* target, int mode) {
  // A target that is not a device falls back to the polarimeter itself. Modes other than 1 and 2
  // do nothing.
  auto* device = DynamicDowncast<CDeviceGeneric>(polarimeter);
  if (!device) return;
  auto* owner = DynamicDowncast<CDeviceGeneric>(target);
  if (!owner) owner = device;
  if (mode == 1)
    PolarimeterContinuousStep(device, owner);
  else if (mode == 2)
    PolarimeterSamplingStep(device, owner);
}

void CTrevanorApp::PolarimeterContinuousStep(CDeviceGeneric* polarimeter, CDeviceGeneric* target) {
  // Each call handles one state of the acquisition: it starts one that has not begun, shows the
  // progress of a running one, or publishes a finished reading. The return for an unsuitable
  // driver comes before BeginPass, so the pass count stays balanced.
  auto* driver = polarimeter ? dynamic_cast<travo::IPolarimeterTickDriver*>(polarimeter->GetDriver()) : nullptr;
  if (!driver) return;
  auto* device = dynamic_cast<travo::IPolarimeterTickDevice*>(polarimeter);
  BeginPass();

  uint32_t now = travo::Clock().GetTickCount();
  if (now - m_tickContinuousEvent > m_nPolarimeterStepInterval) {
    // The interval starts over even when acquisition state 3 suppresses the event.
    m_tickContinuousEvent = now;
    if (driver->GetAcquisitionState() != 3) BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  }

  int r = driver->WaitForMeasurement();
  bool stopped = false;
  bool ready = r == 0;
  if (r == kNotStarted) {
    bool wait = false;
    // In trigger mode 2 nothing starts until the soft trigger is set. It is cleared after the
    // start attempt, so each setting releases one attempt, even a failed one.
    if (device && device->GetTriggerMode() == 2 && !device->GetSoftTrigger()) {
      wait = true;
    } else if (driver->GetSynchronisation() != 0.0f && device && device->GetSynchronisation()) {
      // Only an active laser that holds the synchronised acquisition delays the start; with no
      // active laser the measurement starts right away.
      auto* laser = dynamic_cast<travo::ILaserTickDevice*>(GetActiveTLS());
      wait = laser && laser->HoldsSynchronisedAcquisition();
    }
    if (!wait) {
      const int started = driver->StartMeasurement(1, -1, driver->GetTriggerSetting());
      if (device) device->SetSoftTrigger(0);
      if (started != 0) SetStatusMessageFromError(started, 0);
    }
  } else if (r == kRunning) {
    int progress = 0, state = 0, code = 0;
    driver->ReadStatusBlock(&progress, &state, &code);
    // The status block can report a stop while the wait still says running. The code is copied
    // into r so that the message at the end names the stop.
    if (code == kStopped) {
      stopped = true;
      r = code;
    }
    const int samples = driver->GetSampleCount();
    const float rate = driver->GetSampleRate();
    if (state == 1) {
      // In acquisition kind 4 the text is not set again when the driver already shows it.
      if (!(driver->GetAcquisitionKind() == 4 && driver->GetStatusText() == "Waiting For Trigger"))
        SetStatusMessage("Waiting For Trigger");
    } else if (state == 2 && samples > 0 && rate > 0.0f && samples / rate / 1000.0 > 0.5) {
      // Progress by sample count is shown only when samples / rate / 1000 exceeds 0.5. With a rate
      // of 2, 2000 samples give 1.0 and qualify, and 500 of them done shows 25 percent; 600
      // samples give 0.3 and fall through to the branches below.
      SetStatusMessage("Sampling");
      SetStatusProgress(static_cast<double>(progress) / samples * 100.0);
    } else if (code == kLambdaLogPending) {
      SetStatusMessageFromError(kLambdaLogPending, 0);
    } else {
      SetStatusMessage("");
      SetStatusProgress(driver->GetProgressFraction() * 100.0);
    }
  } else if (r != 0) {
    if (r == kLambdaLogPending) {
      SetStatusMessageFromError(kLambdaLogPending, 0);
      // A pending lambda log is reported but also counts as ready, so the block below publishes
      // the measurement as it stands.
      ready = true;
    } else if (r == kStopped) {
      stopped = true;
    } else {
      SetStatusMessageFromError(r, 0);
    }
  }

  // The broadcast above or a driver call may have removed the polarimeter. The pass keeps it in
  // memory, but it must publish nothing more.
  if (ready && !IsPendingDestruction(polarimeter)) {
    now = travo::Clock().GetTickCount();
    // Two readings within one millisecond give no rate.
    const uint32_t elapsed = now - m_tickLastReading;
    // The difference is unsigned, so it stays right when the tick counter wraps between two
    // readings. An elapsed time of 50 ms gives 20 readings per second.
    if (elapsed > 0) m_dAcquisitionRate = 1.0 / (elapsed * 0.001);
    m_tickLastReading = now;
    if (driver->GetAcquisitionKind() == 4) {
      driver->ReadLambdaLog();
      CPropertyList& properties = driver->GetMeasurementProperties();
      // All seven every time, so none keeps an older reading; one that cannot
      // be read holds the no-reading value, as the multimeter's does.
      for (int k = 0; k < 7; ++k) {
        float value = 0.0f;
        const bool read = driver->CommonVariableGetFloat(1, 21, k, value) == 0;
        properties.SetDouble(travo::StrFormat("Temperature%d", k), read ? value : travo::kNoReading);
      }
      const double external = m_pMultimeter ? m_pMultimeter->ReadValue() : travo::kNoReading;
      properties.SetDouble("Temperature7", external);
    }
    // The properties and the header are filled in before the target takes its sample and the event
    // goes out, so both find the measurement complete.
    driver->StampMeasurementHeader();
    if (target && !IsPendingDestruction(target)) target->TakeLogSample(driver->GetCurrentMeasurement());
    SetStatusMessageFromError(0, 0);
    BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement, reinterpret_cast<std::intptr_t>(target));
  }

  if (stopped) {
    // On both ways here r holds kStopped. The sleep blocks the calling thread for half a second,
    // and with it the rest of the tick.
    SetStatusMessageFromError(r, 1);
    travo::Clock().Sleep(500);
  }
  EndPass();
}

void CTrevanorApp::PolarimeterSamplingStep(CDeviceGeneric* polarimeter, CDeviceGeneric* target) {
  // A simpler cycle than the continuous step: it neither takes log samples nor reads temperatures,
  // and any code other than not started, ready or running ends the acquisition.
  auto* driver = polarimeter ? dynamic_cast<travo::IPolarimeterTickDriver*>(polarimeter->GetDriver()) : nullptr;
  if (!driver) return;
  auto* device = dynamic_cast<travo::IPolarimeterTickDevice*>(polarimeter);
  BeginPass();

  const uint32_t now = travo::Clock().GetTickCount();
  // Uses a time stamp of its own, so the continuous step's events do not delay these.
  if (now - m_tickSamplingEvent > m_nPolarimeterStepInterval) {
    m_tickSamplingEvent = now;
    BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
  }

  const int r = driver->WaitForMeasurement();
  if (r == kNotStarted) {
    const double interval = device ? device->GetSamplingInterval() : 0.0;
    // The interval has to reach the instrument before the start below. A polarimeter without the
    // tick interface gets 0.
    driver->CommonVariableSetFloat(3, 50, 0, static_cast<float>(interval));
    const int started = driver->StartMeasurement(1, 100, driver->GetTriggerSetting());
    if (started != 0) SetStatusMessageFromError(started, 0);
  } else if (r == 0) {
    SetStatusMessageFromError(0, 0);
    BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement, reinterpret_cast<std::intptr_t>(target));
  } else if (r != kRunning) {
    // A pending lambda log and a stop also land here, treated as errors, unlike in the continuous
    // step.
    SetStatusMessageFromError(r, 0);
    driver->StopAcquisition();
  }
  EndPass();
}

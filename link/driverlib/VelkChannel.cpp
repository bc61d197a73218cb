#include "VelkChannel.h"

#include <dlfcn.h>

#include "Clock.h"
#include "Format.h"
#include "Paths.h"
#include "VelkIni.h"
#include "services/AppLog.h"

namespace travo::link {

namespace {

std::atomic<int> g_recordsMade{0};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of this library's file, ending in '/'.
std::string OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
  }
  return ProgramFolder();
}

template <class T>
bool Bind(Library& library, const char* name, T& slot) {
  slot = reinterpret_cast<T>(library.GetProc(name));
  return slot != nullptr;
}

}  // namespace

std::string ChooseTransportLibrary(const std::string& device) {
  if (StartsWith(device, "USB::")) return "Tamsel.dll";
  if (StartsWith(device, "GPIB")) return "Gantle.dll";
  if (StartsWith(device, "TCP::")) return "Norrit.dll";
  if (StartsWith(device, "COM")) return "Rookel.dll";
  if (device.find('_') != std::string::npos) return "Tamsel.dll";
  return {};
}

// ---------------------------------------------------------------------------

VelkChannel::VelkChannel() : m_deviceName(StrFormat("Device #%d", g_recordsMade++)) {}

std::string VelkChannel::DeviceName() const {
  std::lock_guard guard(m_nameMutex);
  return m_deviceName;
}

void VelkChannel::SetDeviceName(const std::string& name) {
  std::lock_guard guard(m_nameMutex);
  m_deviceName = name;
}

VelkChannel::~VelkChannel() = default;

TransportPort VelkChannel::Port() {
  TransportPort port;
  port.api = &m_api;
  port.device = transportDevice.c_str();
  port.pipe = pipe;
  port.timeoutMs = m_timeout.load();
  port.counters = m_table ? &m_table->counters : nullptr;
  return port;
}

int VelkChannel::SetTimeout(int ms) {
  m_timeout = ms;
  if (!IsOpen()) return 0;
  return m_api.SetTimeOut(transportDevice.c_str(), pipe, ms);
}

int VelkChannel::Open() {
  std::lock_guard guard(m_stateMutex);
  return OpenLocked();
}

int VelkChannel::OpenLocked() {
  if (m_openCount > 0) {
    ++m_openCount;
    return 0;
  }
  const std::string folder = m_table ? m_table->libraryFolder : std::string();
  if (!(!folder.empty() && m_library.Load(folder + transportLibrary)) && !m_library.Load(transportLibrary)) {
    AppLog().LogWarning(
        StrFormat("Cannot load the transport library %s: %s", transportLibrary.c_str(), m_library.LastError().c_str()),
        __FILE__, __LINE__);
    return kErrLibraryNotFound;
  }
  TransportEntryPoints api;
  bool bound =
      Bind(m_library, "API_GetRxCount", api.GetRxCount) && Bind(m_library, "API_GetRxBuffer", api.GetRxBuffer) &&
      Bind(m_library, "API_PutGetBurst", api.PutGetBurst) && Bind(m_library, "API_GetRxBufferN", api.GetRxBufferN) &&
      Bind(m_library, "API_PutTx", api.PutTx) && Bind(m_library, "API_SetTimeOut", api.SetTimeOut) &&
      Bind(m_library, "API_GetTimeOut", api.GetTimeOut) && Bind(m_library, "API_CloseDriver", api.CloseDriver) &&
      Bind(m_library, "API_EmptyRxBuffer", api.EmptyRxBuffer);
  if (!bound) {
    AppLog().LogWarning(StrFormat("The transport library %s lacks an entry point: %s", transportLibrary.c_str(),
                                  m_library.LastError().c_str()),
                        __FILE__, __LINE__);
    m_library.Free();
    return kErrEntryPointMissing;
  }
  Bind(m_library, "API_PutGetBurstVelkPacket", api.PutGetBurstVelkPacket);
  Bind(m_library, "API_HandleBriselTrigger", api.HandleBriselTrigger);
  Bind(m_library, "API_LastInterfaceError", api.LastInterfaceError);
  Bind(m_library, "API_OpenDriver", api.OpenDriver);
  Bind(m_library, "API_Reconnect", api.Reconnect);
  Bind(m_library, "API_SendDatagram", api.SendDatagram);
  Bind(m_library, "API_SendDatagramGet", api.SendDatagramGet);
  Bind(m_library, "API_SendDatagramGetSize", api.SendDatagramGetSize);
  m_api = api;

  m_openCount = 1;
  // Each opening warns afresh when the lock cannot be used.
  m_lockWarned = false;
  if (!m_semaphore) {
    m_semaphoreName = "Velk" + FileNameOf(transportLibrary);
    m_semaphore = std::make_unique<NamedLock>(m_semaphoreName);
  }
  int outcome = 0;
  if (m_api.OpenDriver) {
    if (!Lock()) {
      outcome = kErrLockUnusable;
    } else {
      if (m_api.OpenDriver(transportDevice.c_str(), pipe) == 0) outcome = kErrNotPresent;
      Unlock();
    }
  }
  if (outcome == 0) {
    if (!Lock()) {
      outcome = kErrLockUnusable;
    } else {
      outcome = SetTimeout(m_timeout);
      Unlock();
    }
  }
  if (outcome != 0) {
    CloseLocked();
    return outcome;
  }
  reconnectFailed = false;
  reconnectFailedCount = 0;
  reconnectSuccessCount = 0;
  return 0;
}

int VelkChannel::Close() {
  std::lock_guard guard(m_stateMutex);
  CloseLocked();
  return 0;
}

int VelkChannel::CloseRefCount() {
  std::lock_guard guard(m_stateMutex);
  if (m_openCount == 0) return 0;
  if (m_openCount == 1)
    CloseLocked();
  else
    --m_openCount;
  return 0;
}

void VelkChannel::CloseLocked() {
  if (m_openCount == 0) return;
  // A reply that was never released ends with the channel; waiting for our
  // own claim would only stall the close.
  if (m_replyHeld.exchange(false)) m_semaphore->Unlock();
  // The transport is closed and unloaded even when the lock cannot be used:
  // a close that failed would leave the library loaded for good.
  (void)Lock();
  m_openCount = 0;
  if (m_api.CloseDriver) m_api.CloseDriver(transportDevice.c_str());
  // The entry points point into the library about to be unloaded.
  m_api = TransportEntryPoints();
  m_library.Free();
  m_reply.Free();
  // A closed channel keeps no claim on the lock file: the next open takes
  // the file at the path of that time, even when this one was removed
  // while the channel was closed.
  m_semaphore->CloseFile();
}

bool VelkChannel::Lock() {
  if (!m_semaphore || m_openCount == 0) return true;
  if (m_semaphore->LockWithBreak(kLockBreakMs)) {
    m_lockWarned = false;
    return true;
  }
  // Going on unlocked would let another process's packets interleave with
  // ours on the same transport, so the call fails instead.
  if (!m_lockWarned.exchange(true)) {
    AppLog().LogWarning(StrFormat("The transport lock %s cannot be used (%s); calls into the transport fail",
                                  m_semaphoreName.c_str(), m_semaphore->LastError().c_str()),
                        __FILE__, __LINE__);
  }
  return false;
}

void VelkChannel::Unlock() {
  if (m_semaphore) m_semaphore->Unlock();
}

bool VelkChannel::IsLocked() const { return m_semaphore && m_semaphore->IsHeld(); }

void VelkChannel::EndExchange(int result, int replyLength) {
  if (result == 0 && replyLength >= 1)
    m_replyHeld = true;
  else
    Unlock();
}

void VelkChannel::ReleaseReply() {
  m_reply.Forget();
  if (m_replyHeld.exchange(false)) Unlock();
}

int VelkChannel::Reconnect() {
  if (!IsOpen() || !m_api.Reconnect) return kErrUnsupported;
  if (!Lock()) return kErrLockUnusable;
  int reconnected = m_api.Reconnect(transportDevice.c_str(), pipe);
  Unlock();
  return reconnected ? 0 : kErrNotPresent;
}

int VelkChannel::LastInterfaceError() {
  if (!IsOpen()) {
    int r = Open();
    if (r != 0) return r;
  }
  return m_api.LastInterfaceError ? m_api.LastInterfaceError(transportDevice.c_str()) : 0;
}

int VelkChannel::SendPacket(uint16_t typeWord, uint32_t address, int final, const uint8_t* payload, int payloadLength,
                            Packet& reply) {
  if (!IsOpen()) {
    int r = Open();
    if (r != 0) return r;
  }
  if (!Lock()) return kErrLockUnusable;
  int r = ExchangePacket(Port(), typeWord, address, final, payload, payloadLength, reply);
  Unlock();
  return r;
}

int VelkChannel::ExchangeOnce(const uint8_t* data, int length, int typeCode, int command, int module, int flag,
                              uint8_t* replyHeader, int* replyLength) {
  if (!IsOpen()) {
    int r = Open();
    if (r != 0) return r;
  }
  *replyLength = -1;
  if (!Lock()) return kErrLockUnusable;
  m_replyHeld = false;
  int r = ExchangeDatagram(Port(), data, length, typeCode, command, module, flag, replyHeader, replyLength, m_reply);
  EndExchange(r, *replyLength);
  return r;
}

int VelkChannel::Relay(const uint8_t* data, int length, int typeCode, int command, int module, int flag,
                       uint8_t* replyHeader, int* replyLength) {
  *replyLength = -1;
  if (!Lock()) return kErrLockUnusable;
  m_replyHeld = false;
  m_reply.Forget();
  int r = m_api.SendDatagram(transportDevice.c_str(), data, length, typeCode, command, module, flag, replyHeader,
                             replyLength);
  if (r == 0 && *replyLength >= 1) {
    // The reply must really be fetched before anyone reads it: a failed fetch
    // is the exchange's failure, not a success with a stale buffer.
    unsigned char* fetched = nullptr;
    int size = -1;
    int got =
        m_api.SendDatagramGet ? m_api.SendDatagramGet(transportDevice.c_str(), &fetched, &size) : kErrCommunication;
    if (got != 0) {
      r = got;
    } else if (size < 0 || (size > 0 && !fetched)) {
      r = kErrCommunication;
    } else {
      m_reply.bytes.assign(fetched, fetched + size);
      m_reply.length = size;
      *replyLength = size;
    }
    if (r != 0) *replyLength = -1;
  }
  EndExchange(r, *replyLength);
  return r;
}

int VelkChannel::ReconnectCycle() {
  int r = kErrNotPresent;
  bool stopped = false;
  for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
    Clock().Sleep(kReconnectWaitMs);
    r = Reconnect();
    // Without the lock no reconnect can be tried; waiting for it does not help.
    if (r == 0 || r == kErrUnsupported || r == kErrLockUnusable) {
      stopped = true;
      break;
    }
  }
  if (!stopped) reconnectFailed = true;
  if (r != 0) {
    ++reconnectFailedCount;
  } else {
    ++reconnectSuccessCount;
    reconnectFailed = false;
  }
  return r;
}

int VelkChannel::SendDatagram(const uint8_t* data, int length, int typeCode, int command, int module, int flag,
                              uint8_t* replyHeader, int* replyLength) {
  uint8_t ignoredHeader[kDatagramHeader];
  int ignoredLength;
  if (!replyHeader) replyHeader = ignoredHeader;
  if (!replyLength) replyLength = &ignoredLength;
  if (!IsOpen()) {
    int r = Open();
    if (r != 0) return r;
  }
  if (m_api.SendDatagram) return Relay(data, length, typeCode, command, module, flag, replyHeader, replyLength);

  if (LastInterfaceError() != 0) {
    if (reconnectFailed) return kErrInterface;
    int r = ReconnectCycle();
    if (r != 0) return r == kErrUnsupported ? kErrInterface : r;
  }
  for (int repeat = 0;; ++repeat) {
    int r = ExchangeOnce(data, length, typeCode, command, module, flag, replyHeader, replyLength);
    if (LastInterfaceError() == 0) return r;
    // The exchange is repeated after the reconnect; a reply it kept is void.
    if (m_replyHeld.exchange(false)) {
      m_reply.Forget();
      Unlock();
    }
    if (repeat >= kMaxExchangeRepeats) return kErrInterface;
    int c = ReconnectCycle();
    if (c != 0) return c == kErrUnsupported ? kErrInterface : c;
  }
}

// ---------------------------------------------------------------------------

VelkChannelTable::VelkChannelTable() {
  for (VelkChannel& channel : m_channels) channel.m_table = this;
}

VelkChannelTable::~VelkChannelTable() { CloseAll(); }

void VelkChannelTable::Configure(const std::string& iniPath) {
  VelkIni ini;
  ini.Load(iniPath);
  int wanted = ini.GetInt("DeviceConfig", "nDevices", 1);
  if (wanted > kMaxChannels) {
    AppLog().LogWarning(
        StrFormat("%s configures %d channels; only the first %d are taken", iniPath.c_str(), wanted, kMaxChannels),
        __FILE__, __LINE__);
    wanted = kMaxChannels;
  }
  std::lock_guard guard(m_mutex);
  m_count = 0;
  for (int i = 0; i < wanted; ++i) {
    std::string section = StrFormat("DeviceConfig%d", i);
    VelkChannel& channel = m_channels[i];
    channel.SetDeviceName(ini.GetString(section, "DeviceName", "Polarimeter"));
    channel.transportLibrary = ini.GetString(section, "DLLName", "Tamsel.dll");
    channel.transportDevice = ini.GetString(section, "DriverName", "ezusb-0");
    channel.pipe = ini.GetInt(section, "Pipe", 0);
    channel.StoreTimeout(ini.GetInt(section, "Timeout", 5000));
    ++m_count;
  }
}

VelkChannel* VelkChannelTable::Get(int channel) {
  if (channel < 0 || channel >= m_count.load()) return nullptr;
  return &m_channels[channel];
}

int VelkChannelTable::FindOrAdd(int channel, const std::string& deviceName, const std::string& library,
                                const std::string& transportDevice, int pipe, int timeoutMs) {
  const std::string chosen = library.empty() ? ChooseTransportLibrary(transportDevice) : library;
  int index = -1;
  {
    std::lock_guard guard(m_mutex);
    const int count = m_count.load();
    if (channel < 0) {
      for (int i = 0; i < count; ++i) {
        VelkChannel& c = m_channels[i];
        if (c.transportLibrary == chosen && c.transportDevice == transportDevice && c.pipe == pipe) {
          c.SetDeviceName(deviceName);
          index = i;
          break;
        }
      }
    }
    if (index < 0) {
      if (count >= kMaxChannels) return -1;
      VelkChannel& c = m_channels[count];
      c.SetDeviceName(deviceName);
      c.transportLibrary = chosen;
      c.transportDevice = transportDevice;
      c.pipe = pipe;
      c.StoreTimeout(timeoutMs);
      m_count = count + 1;
      return count;
    }
  }
  m_channels[index].SetTimeout(timeoutMs);
  return index;
}

void VelkChannelTable::CloseAll() {
  const int count = m_count.load();
  for (int i = 0; i < count; ++i) m_channels[i].Close();
}

// ---------------------------------------------------------------------------

VelkChannelTable& Channels() {
  // Never destroyed: the unload hook below closes the channels, and a table
  // that outlived its destructor could still be reached from a transport's
  // own clean-up at exit.
  static VelkChannelTable* table = [] {
    auto* t = new VelkChannelTable;
    t->libraryFolder = OwnFolder();
    t->Configure(t->libraryFolder + "VelkDriverDll.ini");
    return t;
  }();
  return *table;
}

namespace {
// The configuration is read once, when the library is loaded; every channel
// is closed fully when it is unloaded.
__attribute__((constructor)) void LoadChannelTable() { Channels(); }
__attribute__((destructor)) void UnloadChannelTable() { Channels().CloseAll(); }
}  // namespace

}  // namespace travo::link

// The channel table of the driver library: up to 80 numbered channels, each
// naming a transport library, the device name that transport understands, a
// pipe and a reply timeout. A channel loads its transport library when it is
// first opened and unloads it when it is closed fully.
//
// All channels that use one transport library, in every process of the user,
// share one lock: the named lock "Velk" + the library's file name (for example
// "VelkTamsel.dll"), so at most one exchange at a time runs through a
// transport library. A waiter that has waited 10 s breaks the lock of a
// holder that is alive but stuck (NamedLock::LockWithBreak); the kernel frees
// the lock of a holder that dies. When the lock file cannot be used at all,
// every call into the transport that the lock guards fails with 63 rather
// than run unserialised beside another process's packets; only a close goes
// on without the lock, as it must unload the transport.
//
// Threads: callers may use channels from any thread. The table's additions
// are guarded; a channel's open count and binding are guarded by the channel's
// own mutex; the traffic itself is serialised by the named lock. Closing a
// channel fully while another thread is in an exchange on it is the caller's
// error, as it unloads the transport under that exchange.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Library.h"
#include "NamedLock.h"
#include "VelkProtocol.h"

namespace travo::link {

inline constexpr int kMaxChannels = 80;
// How long a waiter lets a holder keep a transport lock before breaking it.
inline constexpr uint32_t kLockBreakMs = 10000;
inline constexpr int kReconnectAttempts = 30;
inline constexpr uint32_t kReconnectWaitMs = 1000;
// An exchange that keeps failing the interface although every reconnect
// succeeds is repeated at most this often.
inline constexpr int kMaxExchangeRepeats = 30;

inline constexpr int kErrLibraryNotFound = 14;
inline constexpr int kErrEntryPointMissing = 15;
// What a call into the transport gives when the transport lock cannot be
// taken because its lock file cannot be used ("Could Not Open Interface").
inline constexpr int kErrLockUnusable = kErrInterface;

class VelkChannelTable;

class VelkChannel {
 public:
  VelkChannel();
  ~VelkChannel();
  VelkChannel(const VelkChannel&) = delete;
  VelkChannel& operator=(const VelkChannel&) = delete;

  // --- Configuration. The transport fields are set before the channel is
  // counted in the table and never change; the display name may change.
  std::string DeviceName() const;
  void SetDeviceName(const std::string& name);
  std::string transportLibrary = "Tamsel.dll";
  std::string transportDevice = "ezusb-0";
  int pipe = 0;

  int Timeout() const { return m_timeout.load(); }
  // Stores the timeout; when the channel is open, also gives it to the
  // transport and returns its result; otherwise 0.
  int SetTimeout(int ms);
  // Stores the timeout without touching the transport.
  void StoreTimeout(int ms) { m_timeout = ms; }

  // --- Lifetime.
  // Binds and opens the transport, or counts one more open: 0 or 14, 15, 70,
  // 63 (the transport lock cannot be used), or the transport's set-timeout
  // error.
  int Open();
  // Full close: unloads the transport at once. 0.
  int Close();
  // Counted close: the last one closes fully. 0.
  int CloseRefCount();
  bool IsOpen() const { return m_openCount.load() > 0; }
  int OpenCount() const { return m_openCount.load(); }

  // --- The transport lock (does nothing while the channel is closed).
  // True when the lock is taken or the channel is closed; false when the lock
  // file cannot be used (logged once until the lock works again or the
  // channel is opened again): the caller must not call into the transport
  // then.
  [[nodiscard]] bool Lock();
  // Releases the lock when this channel holds it; otherwise nothing.
  void Unlock();
  bool IsLocked() const;

  // --- Operations.
  // Under the lock: the transport's reconnect. 64 when it has none, 0 when it
  // reconnected, 70 when not, 63 when the lock cannot be used.
  int Reconnect();
  // Opens the channel when closed (its error is the result), then the
  // transport's interface error (0 when it has no such call).
  int LastInterfaceError();
  // A datagram: through the transport when it relays whole datagrams,
  // otherwise over the packet layer wrapped in the reconnect rules. On 0 with
  // a reply of one byte or more the lock stays taken for the caller, who reads
  // the reply and releases it with ReleaseReply.
  int SendDatagram(const uint8_t* data, int length, int typeCode, int command, int module, int flag,
                   uint8_t* replyHeader, int* replyLength);
  // Ends the caller's read of a kept reply: forgets it and releases the lock.
  void ReleaseReply();
  // One packet exchange under the lock.
  int SendPacket(uint16_t typeWord, uint32_t address, int final, const uint8_t* payload, int payloadLength,
                 Packet& reply);

  // --- The kept reply.
  const uint8_t* ReplyData() const { return m_reply.bytes.empty() ? nullptr : m_reply.bytes.data(); }
  int ReplyLength() const { return m_reply.length; }
  // True while a kept reply holds the lock for the caller.
  bool ReplyHeld() const { return m_replyHeld.load(); }

  // --- Reconnect state (read without the lock by the parameter export).
  std::atomic<bool> reconnectFailed{false};
  std::atomic<int> reconnectFailedCount{0};
  std::atomic<int> reconnectSuccessCount{0};

  const TransportEntryPoints& Api() const { return m_api; }
  TransportPort Port();
  const std::string& SemaphoreName() const { return m_semaphoreName; }

 private:
  friend class VelkChannelTable;

  int OpenLocked();  // m_stateMutex held
  void CloseLocked();
  int ExchangeOnce(const uint8_t* data, int length, int typeCode, int command, int module, int flag,
                   uint8_t* replyHeader, int* replyLength);
  int Relay(const uint8_t* data, int length, int typeCode, int command, int module, int flag, uint8_t* replyHeader,
            int* replyLength);
  int ReconnectCycle();
  // Ends an exchange: keeps the lock for a reply of one byte or more after
  // success, releases it otherwise.
  void EndExchange(int result, int replyLength);

  VelkChannelTable* m_table = nullptr;
  mutable std::mutex m_nameMutex;
  std::string m_deviceName;
  std::atomic<int> m_timeout{5000};
  std::atomic<int> m_openCount{0};
  std::recursive_mutex m_stateMutex;
  Library m_library;
  TransportEntryPoints m_api;
  // Made on the first open and kept: a lock object is never destroyed under
  // a thread that releases it. A full close closes its lock file.
  std::unique_ptr<NamedLock> m_semaphore;
  std::string m_semaphoreName;
  std::atomic<bool> m_lockWarned{false};
  ReplyBuffer m_reply;
  // The lock is held for the caller's read of a reply.
  std::atomic<bool> m_replyHeld{false};
};

class VelkChannelTable {
 public:
  VelkChannelTable();
  ~VelkChannelTable();  // closes every channel fully
  VelkChannelTable(const VelkChannelTable&) = delete;
  VelkChannelTable& operator=(const VelkChannelTable&) = delete;

  // Fills the table from the configuration file (missing: one default
  // channel). Entries beyond the 80 channels are refused with a warning.
  void Configure(const std::string& iniPath);

  int Count() const { return m_count.load(); }
  // The channel, or null when the number is not below the count.
  VelkChannel* Get(int channel);

  // Find-or-add by descriptor; the channel number or -1 when the table is
  // full. An empty library is chosen from the start of the transport device.
  int FindOrAdd(int channel, const std::string& deviceName, const std::string& library,
                const std::string& transportDevice, int pipe, int timeoutMs);

  void CloseAll();

  // Where the transport libraries are looked for first (ends in '/').
  std::string libraryFolder;
  ProtocolCounters counters;

 private:
  std::array<VelkChannel, kMaxChannels> m_channels;
  std::atomic<int> m_count{0};
  std::mutex m_mutex;
};

// The transport library for a transport device when none is configured:
// "USB::" Tamsel, "GPIB" Gantle, "TCP::" Norrit, "COM" Rookel, any other name
// with '_' Tamsel (case matters), else empty.
std::string ChooseTransportLibrary(const std::string& transportDevice);

// The process-wide table, filled when the library is loaded from
// "VelkDriverDll.ini" in the folder of the library file.
VelkChannelTable& Channels();

}  // namespace travo::link

// Gantle: the GPIB transport of the driver library.
//
// The driver library binds "Gantle.dll" (libGantle.so) for channels whose
// transport device starts with "GPIB"; the device name is the VISA resource
// of the instrument ("GPIB0::5::INSTR", or any resource the VISA layer
// knows). The pipe is not used.
//
// The transport works in byte mode. GPIB carries text, so every packet the
// library writes goes out as one definite-length block, "#" + the number of
// length digits + the length + the bytes + "\n", and the instrument answers
// each request packet with its reply packets as such blocks. Reads gather
// whole blocks, whatever line ends their bytes contain, and hand the bytes
// out as the library asks for them; anything before a block's "#" is
// dropped. Waits are bounded by the session's time-out attribute, which
// API_SetTimeOut sets.
//
// A resource is opened by API_OpenDriver or by the first call that needs it
// and stays open until API_CloseDriver. A failed transfer marks the interface
// as failed until API_Reconnect opens the resource again.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "TransportApi.h"
#include "Visa.h"

namespace {

constexpr int kDefaultTimeoutMs = 5000;
constexpr int kNotOpened = 63;  // "Could Not Open Interface"
constexpr int kNoBytesInTime = -3;
constexpr uint32_t kReadChunk = 4096;
// A block longer than any packet is not one: the stream is out of step.
constexpr size_t kMaxBlock = 1u << 16;

struct Port {
  std::mutex mutex;
  bool open = false;
  travo::ViSession session = 0;
  int timeoutMs = kDefaultTimeoutMs;
  bool failed = false;
  std::string in;                // read, not yet a whole block
  std::deque<unsigned char> rx;  // block contents waiting to be handed out
};

std::mutex g_portsMutex;
std::map<std::string, std::shared_ptr<Port>> g_ports;
travo::ViSession g_rm = 0;  // under g_portsMutex

std::shared_ptr<Port> Find(const char* name, bool create) {
  if (!name || !*name) return nullptr;
  std::lock_guard lock(g_portsMutex);
  auto it = g_ports.find(name);
  if (it != g_ports.end()) return it->second;
  if (!create) return nullptr;
  return g_ports.emplace(name, std::make_shared<Port>()).first->second;
}

bool ResourceManager(travo::ViSession& rm) {
  std::lock_guard lock(g_portsMutex);
  if (g_rm == 0 && travo::Visa().OpenDefaultRM(g_rm) < 0) g_rm = 0;
  rm = g_rm;
  return rm != 0;
}

// Opens the resource unless it is open; with the port's mutex held.
bool EnsureOpen(const char* name, Port& port) {
  if (port.open) return true;
  travo::ViSession rm = 0;
  if (!ResourceManager(rm)) return false;
  if (travo::Visa().Open(rm, name, port.session) < 0) return false;
  travo::Visa().SetAttribute(port.session, travo::kViAttrTimeout, static_cast<uint32_t>(port.timeoutMs));
  port.open = true;
  port.failed = false;
  port.in.clear();
  port.rx.clear();
  return true;
}

void CloseSession(Port& port) {
  if (port.open) travo::Visa().Close(port.session);
  port.open = false;
  port.session = 0;
  port.in.clear();
  port.rx.clear();
}

// Moves the whole blocks of `in` to `rx`. False when a block header is not
// one (the stream is out of step and is dropped).
bool TakeBlocks(Port& port) {
  std::string& in = port.in;
  for (;;) {
    const size_t hash = in.find('#');
    if (hash == std::string::npos) {
      in.clear();
      return true;
    }
    in.erase(0, hash);
    if (in.size() < 2) return true;
    const int digits = in[1] - '0';
    if (digits < 1 || digits > 9) {
      in.clear();
      return false;
    }
    if (in.size() < 2 + static_cast<size_t>(digits)) return true;
    size_t length = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = in[2 + static_cast<size_t>(i)];
      if (c < '0' || c > '9' || length > kMaxBlock) {
        in.clear();
        return false;
      }
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    const size_t start = 2 + static_cast<size_t>(digits);
    if (length > kMaxBlock) {
      in.clear();
      return false;
    }
    if (in.size() < start + length) return true;
    port.rx.insert(port.rx.end(), in.begin() + static_cast<long>(start),
                   in.begin() + static_cast<long>(start + length));
    in.erase(0, start + length);
  }
}

// Reads until `count` bytes wait in rx; false when the time-out (of the
// session) passed first or the read failed.
bool Gather(Port& port, size_t count) {
  char buffer[kReadChunk];
  while (port.rx.size() < count) {
    uint32_t received = 0;
    const travo::ViStatus status = travo::Visa().Read(port.session, buffer, kReadChunk, received);
    port.in.append(buffer, received);
    TakeBlocks(port);
    if (status < 0) {
      if (status != travo::kViErrorTimeout) port.failed = true;
      return port.rx.size() >= count;
    }
    if (received == 0 && port.rx.size() < count) return false;
  }
  return true;
}

int PutTx(const char* name, const unsigned char* buffer, int length) {
  auto port = Find(name, true);
  if (!port || length < 0 || (length > 0 && !buffer)) return 0;
  std::lock_guard lock(port->mutex);
  if (!EnsureOpen(name, *port)) return 0;
  const std::string count = std::to_string(length);
  std::string block = "#" + std::to_string(count.size()) + count;
  block.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
  block += '\n';
  uint32_t written = 0;
  const travo::ViStatus status =
      travo::Visa().Write(port->session, block.data(), static_cast<uint32_t>(block.size()), written);
  if (status < 0 || written != block.size()) {
    if (status != travo::kViErrorTimeout) port->failed = true;
    return 0;
  }
  return length;
}

int TakeRx(Port& port, unsigned char* buffer, int capacity) {
  int n = 0;
  while (n < capacity && !port.rx.empty()) {
    buffer[n++] = port.rx.front();
    port.rx.pop_front();
  }
  return n;
}

}  // namespace

extern "C" {

int API_OpenDriver(const char* name, int) {
  auto port = Find(name, true);
  if (!port) return 0;
  std::lock_guard lock(port->mutex);
  return EnsureOpen(name, *port) ? 1 : 0;
}

int API_CloseDriver(const char* name) {
  auto port = Find(name, false);
  if (!port) return 0;
  std::lock_guard lock(port->mutex);
  CloseSession(*port);
  port->failed = false;
  return 0;
}

int API_GetRxCount(const char* name, int) {
  auto port = Find(name, false);
  if (!port) return 0;
  std::lock_guard lock(port->mutex);
  return static_cast<int>(port->rx.size());
}

int API_GetRxBuffer(const char* name, int, unsigned char* buffer, int capacity) {
  auto port = Find(name, false);
  if (!port || !buffer || capacity <= 0) return 0;
  std::lock_guard lock(port->mutex);
  return TakeRx(*port, buffer, capacity);
}

int API_GetRxBufferN(const char* name, int, unsigned char* buffer, int count, int) {
  auto port = Find(name, true);
  if (!port || !buffer || count <= 0) return kNoBytesInTime;
  std::lock_guard lock(port->mutex);
  if (!EnsureOpen(name, *port)) return kNoBytesInTime;
  if (!Gather(*port, static_cast<size_t>(count))) return kNoBytesInTime;
  return TakeRx(*port, buffer, count);
}

int API_PutTx(const char* name, int, const unsigned char* buffer, int length) { return PutTx(name, buffer, length); }

// Byte mode. Called with bytes, it writes them as one block and returns the
// first reply block (negative when it did not come).
int API_PutGetBurst(const char* name, int, const unsigned char* tx, int txLength, unsigned char* rx, int rxCapacity) {
  if (!name) return 0;
  if (txLength > 0 && PutTx(name, tx, txLength) != txLength) return -1;
  auto port = Find(name, false);
  if (!port || !rx || rxCapacity <= 0) return 0;
  std::lock_guard lock(port->mutex);
  if (!port->open) return -1;
  if (port->rx.empty() && !Gather(*port, 1)) return -1;
  return TakeRx(*port, rx, rxCapacity);
}

int API_SetTimeOut(const char* name, int, int timeoutMs) {
  auto port = Find(name, true);
  if (!port) return kNotOpened;
  std::lock_guard lock(port->mutex);
  port->timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
  if (port->open &&
      travo::Visa().SetAttribute(port->session, travo::kViAttrTimeout, static_cast<uint32_t>(port->timeoutMs)) < 0)
    return kNotOpened;
  return 0;
}

int API_GetTimeOut(const char* name, int, int* timeoutMs) {
  auto port = Find(name, true);
  if (!port || !timeoutMs) return kNotOpened;
  std::lock_guard lock(port->mutex);
  *timeoutMs = port->timeoutMs;
  return 0;
}

// Drops what waits before a request. 63 when the resource cannot be opened,
// which ends the exchange.
int API_EmptyRxBuffer(const char* name, int) {
  auto port = Find(name, true);
  if (!port) return kNotOpened;
  std::lock_guard lock(port->mutex);
  if (!EnsureOpen(name, *port)) return kNotOpened;
  port->in.clear();
  port->rx.clear();
  return 0;
}

int API_LastInterfaceError(const char* name) {
  auto port = Find(name, false);
  if (!port) return 0;
  std::lock_guard lock(port->mutex);
  return port->failed ? 1 : 0;
}

int API_Reconnect(const char* name, int) {
  auto port = Find(name, true);
  if (!port) return 0;
  std::lock_guard lock(port->mutex);
  CloseSession(*port);
  return EnsureOpen(name, *port) ? 1 : 0;
}

}  // extern "C"

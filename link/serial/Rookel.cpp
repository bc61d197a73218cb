// Rookel: the serial transport of the driver library.
//
// The driver library binds "Rookel.dll" (libRookel.so) for channels whose
// transport device starts with "COM". A device name "COM<n>" is the serial
// port COMn (travo::SerialPortPath); the pipe is the line speed (115200 when
// it is 0 or below), 8 data bits, no parity, one stop bit, no handshake.
//
// The transport works in byte mode: the library writes a packet with API_PutTx
// and reads the reply with API_GetRxBufferN, whose deadline runs on
// travo::Clock(). A port is opened by API_OpenDriver or by the first call
// that needs it, and stays open until API_CloseDriver. A read or write that
// fails (not one that times out) marks the interface as failed until
// API_Reconnect opens the port again.
//
// The library's entry points are found with dlsym on this library's handle;
// inside, only internal functions are called, so no call here can bind to
// another transport's export of the same name.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Clock.h"
#include "SerialLine.h"
#include "TransportApi.h"

namespace {

constexpr int kDefaultBaud = 115200;
constexpr int kDefaultTimeoutMs = 5000;
constexpr int kPortError = 60;  // "Could Not Open RS232 Port"
constexpr int kNoBytesInTime = -3;

struct Port {
  std::mutex mutex;
  travo::SerialLine line;
  int baud = kDefaultBaud;
  int timeoutMs = kDefaultTimeoutMs;
  bool failed = false;
};

std::mutex g_portsMutex;
std::map<std::string, std::shared_ptr<Port>> g_ports;

// The port number of "COM<n>", or 0 when the name is not one.
int PortNumber(const char* name) {
  if (!name || std::strncmp(name, "COM", 3) != 0) return 0;
  int number = 0;
  char rest = 0;
  if (std::sscanf(name + 3, "%d%c", &number, &rest) != 1 || number < 1) return 0;
  return number;
}

std::shared_ptr<Port> Find(const char* name, bool create) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(g_portsMutex);
  auto it = g_ports.find(name);
  if (it != g_ports.end()) return it->second;
  if (!create || PortNumber(name) == 0) return nullptr;
  auto port = std::make_shared<Port>();
  g_ports.emplace(name, port);
  return port;
}

// Opens and programs the port unless it is open; with the port's mutex held.
bool EnsureOpen(const char* name, Port& port) {
  if (port.line.IsOpen()) return true;
  if (port.line.Open(travo::SerialPortPath(PortNumber(name))) != 0) return false;
  travo::SerialSettings settings;
  settings.baudRate = static_cast<uint32_t>(port.baud);
  if (port.line.Apply(settings) != 0) {
    port.line.Close();
    return false;
  }
  port.failed = false;
  return true;
}

void SetBaud(Port& port, int pipe) { port.baud = pipe > 0 ? pipe : kDefaultBaud; }

int OpenDriver(const char* name, int pipe) {
  auto port = Find(name, true);
  if (!port) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  if (!port->line.IsOpen()) SetBaud(*port, pipe);
  return EnsureOpen(name, *port) ? 1 : 0;
}

// Waits for input up to `timeoutMs` on the program clock and reads what is
// there, at most `capacity` bytes: the count, or -1 when the line failed.
long ReadSome(Port& port, unsigned char* buffer, int capacity, uint32_t timeoutMs) {
  uint32_t start = travo::Clock().GetTickCount();
  for (;;) {
    long n = port.line.Read(buffer, static_cast<size_t>(capacity), 1);
    if (n != 0) {
      if (n < 0) port.failed = true;
      return n;
    }
    if (travo::Clock().GetTickCount() - start >= timeoutMs) return 0;
    travo::Clock().Sleep(1);
  }
}

int PutTx(const char* name, int pipe, const unsigned char* buffer, int length) {
  auto port = Find(name, true);
  if (!port || length < 0 || (length > 0 && !buffer)) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  if (!port->line.IsOpen()) SetBaud(*port, pipe);
  if (!EnsureOpen(name, *port)) return 0;
  int error = port->line.Write(buffer, static_cast<size_t>(length), static_cast<uint32_t>(port->timeoutMs));
  if (error == 0) return length;
  if (error != ETIMEDOUT) port->failed = true;
  return 0;
}

}  // namespace

extern "C" {

int API_OpenDriver(const char* name, int pipe) { return OpenDriver(name, pipe); }

int API_CloseDriver(const char* name) {
  auto port = Find(name, false);
  if (!port) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  port->line.Close();
  port->failed = false;
  return 0;
}

int API_GetRxCount(const char* name, int) {
  auto port = Find(name, false);
  if (!port) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  int count = 0;
  if (!port->line.IsOpen() || ioctl(port->line.Descriptor(), FIONREAD, &count) != 0) return 0;
  return count;
}

int API_GetRxBuffer(const char* name, int, unsigned char* buffer, int capacity) {
  auto port = Find(name, false);
  if (!port || !buffer || capacity <= 0) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  if (!port->line.IsOpen()) return 0;
  long n = port->line.Read(buffer, static_cast<size_t>(capacity), 0);
  if (n < 0) {
    port->failed = true;
    return 0;
  }
  return static_cast<int>(n);
}

int API_GetRxBufferN(const char* name, int pipe, unsigned char* buffer, int count, int timeoutMs) {
  auto port = Find(name, true);
  if (!port || !buffer || count <= 0) return kNoBytesInTime;
  std::lock_guard<std::mutex> lock(port->mutex);
  if (!port->line.IsOpen()) SetBaud(*port, pipe);
  if (!EnsureOpen(name, *port)) return kNoBytesInTime;
  // The deadline is for the whole count; the caller's time-out when it gives
  // one, else the port's.
  const uint32_t limit = static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : port->timeoutMs);
  const uint32_t start = travo::Clock().GetTickCount();
  int received = 0;
  while (received < count) {
    uint32_t elapsed = travo::Clock().GetTickCount() - start;
    if (elapsed >= limit) return kNoBytesInTime;
    long n = ReadSome(*port, buffer + received, count - received, limit - elapsed);
    if (n <= 0) return kNoBytesInTime;
    received += static_cast<int>(n);
  }
  return count;
}

int API_PutTx(const char* name, int pipe, const unsigned char* buffer, int length) {
  return PutTx(name, pipe, buffer, length);
}

// Byte mode. Called with bytes, it writes them and returns what the line
// brings back within the time-out (negative when the line failed).
int API_PutGetBurst(const char* name, int pipe, const unsigned char* tx, int txLength, unsigned char* rx,
                    int rxCapacity) {
  if (!name) return 0;
  if (txLength > 0 && PutTx(name, pipe, tx, txLength) != txLength) return -1;
  auto port = Find(name, false);
  if (!port || !rx || rxCapacity <= 0) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  if (!port->line.IsOpen()) return -1;
  long n = ReadSome(*port, rx, rxCapacity, static_cast<uint32_t>(port->timeoutMs));
  return n < 0 ? -1 : static_cast<int>(n);
}

int API_SetTimeOut(const char* name, int, int timeoutMs) {
  auto port = Find(name, true);
  if (!port) return kPortError;
  std::lock_guard<std::mutex> lock(port->mutex);
  port->timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
  return 0;
}

int API_GetTimeOut(const char* name, int, int* timeoutMs) {
  auto port = Find(name, true);
  if (!port || !timeoutMs) return kPortError;
  std::lock_guard<std::mutex> lock(port->mutex);
  *timeoutMs = port->timeoutMs;
  return 0;
}

// Drops what waits on the line before a request. 60 when the port cannot be
// opened, which ends the exchange.
int API_EmptyRxBuffer(const char* name, int pipe) {
  auto port = Find(name, true);
  if (!port) return kPortError;
  std::lock_guard<std::mutex> lock(port->mutex);
  if (!port->line.IsOpen()) SetBaud(*port, pipe);
  if (!EnsureOpen(name, *port)) return kPortError;
  tcflush(port->line.Descriptor(), TCIFLUSH);
  return 0;
}

int API_LastInterfaceError(const char* name) {
  auto port = Find(name, false);
  if (!port) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  return port->failed ? 1 : 0;
}

int API_Reconnect(const char* name, int pipe) {
  auto port = Find(name, true);
  if (!port) return 0;
  std::lock_guard<std::mutex> lock(port->mutex);
  port->line.Close();
  SetBaud(*port, pipe);
  return EnsureOpen(name, *port) ? 1 : 0;
}

}  // extern "C"

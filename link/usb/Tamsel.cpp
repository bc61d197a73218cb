#include "Tamsel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Clock.h"
#include "Format.h"
#include "IdentityText.h"
#include "StringUtil.h"
#include "UsbLayer.h"
#include "WorkerThread.h"

using travo::StrFormat;
using travo::usb::UsbLayer;

namespace {

// Command bytes of the controller firmware.
constexpr uint8_t kOpRxCount = 0x41;
constexpr uint8_t kOpFetch = 0x42;
constexpr uint8_t kOpRawChunk = 0x43;
constexpr uint8_t kOpStatus = 0x44;
constexpr uint8_t kOpLoopBack = 0x45;
constexpr uint8_t kOpWriteTest = 0x46;
constexpr uint8_t kOpPacketChunk = 0x47;
constexpr uint8_t kOpDebugBytes = 0x48;
constexpr uint8_t kOpBootBlock = 0x49;
constexpr uint8_t kOpFirmwareClass = 0x50;
constexpr uint8_t kOpGeneralPurpose = 0x60;
constexpr uint8_t kOpTriggerStatus = 0x61;
constexpr uint8_t kOpTriggerMode2 = 0x62;
constexpr uint8_t kGpKeepAlive = 0x42;
constexpr uint8_t kGpClose = 0x40;

constexpr int kChunk = 64;
constexpr int kChunkData = 62;       // data bytes of a chunk to the instrument
constexpr int kReplyChunkData = 63;  // data bytes of a chunk from it
constexpr uint8_t kMore = 0x80;
constexpr int kMaxTransmit = 1024;
constexpr int kMaxPacket = 960;
constexpr int kMaxDeviceFiles = 16;
constexpr uint16_t kInterfaceFailed = 63;
constexpr uint32_t kKeepAliveMs = 1000;
constexpr uint32_t kGeneralPurposePauseMs = 10;
constexpr int kBootClass = 0x71;

struct Device {
  std::string file;       // the device file, e.g. ezusb-3
  std::string requested;  // the name the caller used
  int handle = -1;
  uint16_t error = 0;  // 0, or 63 after a failed bulk transfer
};
using DevicePtr = std::shared_ptr<Device>;

struct State {
  // The library lock. Recursive: a locked service call resolves names, and
  // resolving changes the table under the same lock.
  std::recursive_mutex lock;
  std::vector<DevicePtr> devices;
  travo::WorkerThread keepAlive;
  int storedTimeout = 0;
};

// Never destroyed: the unload hook closes the devices, and a transport call
// that comes after it (from another library's clean-up at exit) must still
// find an empty table rather than a destroyed one.
State& S() {
  static State* state = new State;
  return *state;
}

// Four hexadecimal digits at `at`, or -1.
int Hex4(const std::string& text, size_t at) {
  if (text.size() < at + 4) return -1;
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    int c = std::tolower(static_cast<unsigned char>(text[i]));
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// "ezusb-N" with a decimal N: N, else -1.
int EzusbIndex(const std::string& name) {
  if (name.rfind("ezusb-", 0) != 0 || name.size() == 6 || name.size() > 9) return -1;
  int value = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

std::string DeviceFile(int index) { return StrFormat("ezusb-%d", index); }

// --- Raw transfers. A failed transfer marks the device failed; a failed
// device moves nothing until it is reopened.

int Write(Device& d, int pipe, const uint8_t* data, int length) {
  if (d.error) return 0;
  int n = UsbLayer().BulkWrite(d.handle, pipe, data, length);
  if (n < 0) {
    d.error = kInterfaceFailed;
    return 0;
  }
  return n;
}

int Read(Device& d, int pipe, uint8_t* buffer, int length) {
  if (d.error) return 0;
  int n = UsbLayer().BulkRead(d.handle, pipe, buffer, length);
  if (n < 0) {
    d.error = kInterfaceFailed;
    return 0;
  }
  return n;
}

int ProductOf(int handle) {
  uint8_t descriptor[travo::usb::kDescriptorBytes];
  if (!UsbLayer().GetDeviceDescriptor(handle, descriptor)) return -1;
  return descriptor[10] | (descriptor[11] << 8);
}

// Sends `length` bytes as chunks of `command`, count (bit 7: more follow) and
// up to 62 bytes, on the write pipe. True when every chunk went out whole.
bool SendChunks(Device& d, int pipe, uint8_t command, const uint8_t* data, int length) {
  uint8_t chunk[2 + kChunkData];
  for (int at = 0; at < length;) {
    int n = std::min(kChunkData, length - at);
    bool more = at + n < length;
    chunk[0] = command;
    chunk[1] = static_cast<uint8_t>(n | (more ? kMore : 0));
    std::memcpy(chunk + 2, data + at, n);
    if (Write(d, pipe + 1, chunk, n + 2) != n + 2) return false;
    at += n;
  }
  return true;
}

// Unpacks one reply chunk: its data count, or -1 when the count is not
// possible or the data would not fit.
int Unpack(const uint8_t* chunk, uint8_t* rx, int at, int rxMax) {
  int count = chunk[0] & 0x7F;
  if (count > kReplyChunkData || at + count > rxMax) return -1;
  if (count > 0) std::memcpy(rx + at, chunk + 1, count);
  return count;
}

// Reads 64-byte reply chunks until one says no more follow.
int ReceiveChunks(Device& d, int pipe, uint8_t* rx, int rxMax) {
  int total = 0;
  // Every chunk but the last carries at least a byte of a well-formed reply;
  // a device that sends empty chunks without end is cut off.
  for (int chunks = 0; chunks <= rxMax + 1; ++chunks) {
    uint8_t chunk[kChunk];
    if (Read(d, pipe, chunk, kChunk) != kChunk) return -1;
    int count = Unpack(chunk, rx, total, rxMax);
    if (count < 0) return -1;
    total += count;
    if (!(chunk[0] & kMore)) return total;
  }
  return -1;
}

// A generic command: -1 when the data is too long, the write is short or the
// reply has another length; otherwise replyLength.
int Generic(Device& d, int pipe, uint8_t command, const uint8_t* data, int length, uint8_t* reply, int replyLength) {
  if (length < 0 || length > kChunkData || replyLength < 0) return -1;
  uint8_t out[2 + kChunkData];
  out[0] = command;
  out[1] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(out + 2, data, length);
  if (Write(d, pipe + 1, out, length + 2) != length + 2) return -1;
  if (replyLength > 0 && Read(d, pipe, reply, replyLength) != replyLength) return -1;
  return replyLength;
}

int GeneralPurpose(Device& d, uint8_t code) {
  uint8_t out[2] = {kOpGeneralPurpose, code};
  int written = Write(d, 1, out, 2);
  travo::Clock().Sleep(kGeneralPurposePauseMs);
  return written == 2 ? 0 : -1;
}

// The serial number ("SNHW" of the identity text) of a freshly opened device.
std::string ReadSerial(int handle) {
  Device probe;
  probe.handle = handle;
  static const uint8_t kIdentityRequest[18] = {kOpPacketChunk, 16, 0x8A, '4', 16, 0, 0, 0, 0,
                                               0x80,           8,  0,    0,   0,  0, 0, 0, 0};
  if (Write(probe, 1, kIdentityRequest, sizeof kIdentityRequest) != sizeof kIdentityRequest) return {};
  uint8_t reply[kMaxPacket];
  int n = ReceiveChunks(probe, 0, reply, kMaxPacket);
  if (n <= 16) return travo::link::IdentityValue("", "SNHW");
  return travo::link::IdentityValue(std::string(reinterpret_cast<char*>(reply + 16), n - 16), "SNHW");
}

// Opens the device file when its product id is `product`; -1 otherwise.
int OpenIfProduct(const std::string& file, int product) {
  int handle = UsbLayer().Open(file);
  if (handle < 0) return -1;
  if (ProductOf(handle) == product) return handle;
  UsbLayer().Close(handle);
  return -1;
}

// --- The device table. Callers hold the library lock.

DevicePtr FindLocked(const std::string& name) {
  for (const DevicePtr& d : S().devices)
    if (d->requested == name) return d;
  for (const DevicePtr& d : S().devices)
    if (d->file == name) return d;
  return nullptr;
}

void KeepAlive(travo::WorkerThread& thread) {
  while (!thread.WaitForStop(kKeepAliveMs)) {
    for (size_t i = 0;; ++i) {
      // Never block on the library lock: whoever holds it may be stopping us.
      std::unique_lock lock(S().lock, std::defer_lock);
      while (!lock.try_lock())
        if (thread.WaitForStop(1)) return;
      if (i >= S().devices.size()) break;
      GeneralPurpose(*S().devices[i], kGpKeepAlive);
    }
  }
}

void StopKeepAlive() { S().keepAlive.Stop(); }

DevicePtr ResolveLocked(const std::string& name) {
  if (DevicePtr found = FindLocked(name)) return found;
  std::string file;
  int handle = -1;
  // "%04X_*" with an empty serial number is what a driver searching for any
  // instrument of a product binds: the first device of that product.
  const bool serialForm = (name.size() >= 6 && name[4] == '_' && name[5] == '*' && Hex4(name, 0) >= 0) ||
                          travo::StartsWithNoCase(name, "USB::");
  if (int index = EzusbIndex(name); index >= 0) {
    file = DeviceFile(index);
    handle = UsbLayer().Open(file);
  } else if (name.find("ezusb") != std::string::npos) {
    for (int i = 0; i < kMaxDeviceFiles && handle < 0; ++i) {
      file = DeviceFile(i);
      handle = UsbLayer().Open(file);
    }
  } else if (serialForm) {
    const bool usbForm = travo::StartsWithNoCase(name, "USB::");
    const int product = usbForm ? 0x1003 : Hex4(name, 0);
    const std::string serial = name.substr(usbForm ? 5 : 6);
    const bool anySerial = !usbForm && serial.empty();
    for (int i = 0; i < kMaxDeviceFiles && handle < 0; ++i) {
      file = DeviceFile(i);
      handle = OpenIfProduct(file, product);
      if (handle >= 0 && !anySerial && ReadSerial(handle) != serial) {
        UsbLayer().Close(handle);
        handle = -1;
      }
    }
  } else if (name.size() == 10 && name[4] == '_' && name[5] == '#' && Hex4(name, 0) >= 0 && Hex4(name, 6) >= 0) {
    file = DeviceFile(Hex4(name, 6));
    handle = OpenIfProduct(file, Hex4(name, 0));
  } else if (name.size() == 9 && name[4] == '_' && Hex4(name, 0) >= 0) {
    for (int i = 0; i < kMaxDeviceFiles && handle < 0; ++i) {
      file = DeviceFile(i);
      handle = OpenIfProduct(file, Hex4(name, 0));
    }
  } else {
    file = name;
    handle = UsbLayer().Open(file);
  }
  if (handle < 0) return nullptr;
  auto device = std::make_shared<Device>();
  device->file = file;
  device->requested = name;
  device->handle = handle;
  S().devices.push_back(device);
  if (!S().keepAlive.IsRunning()) S().keepAlive.Start(KeepAlive);
  return device;
}

DevicePtr Resolve(const char* name) {
  if (!name) return nullptr;
  std::lock_guard lock(S().lock);
  return ResolveLocked(name);
}

void CloseLocked(const std::string& name) {
  DevicePtr device = FindLocked(name);
  if (!device) return;
  if (S().devices.size() == 1) StopKeepAlive();
  GeneralPurpose(*device, kGpClose);
  UsbLayer().Close(device->handle);
  auto& list = S().devices;
  list.erase(std::remove(list.begin(), list.end(), device), list.end());
}

int RxCount(Device& d, int pipe) {
  uint8_t reply[2];
  if (Generic(d, pipe, kOpRxCount, nullptr, 0, reply, 2) != 2) return -1;
  return reply[0] | (reply[1] << 8);
}

// Fetches exactly n bytes with 0x42 requests of up to 64.
bool Fetch(Device& d, int pipe, uint8_t* buffer, int n) {
  for (int at = 0; at < n;) {
    int piece = std::min(kChunk, n - at);
    uint8_t request[2] = {kOpFetch, static_cast<uint8_t>(piece)};
    if (Write(d, pipe + 1, request, 2) != 2) return false;
    if (Read(d, pipe, buffer + at, piece) != piece) return false;
    at += piece;
  }
  return true;
}

int LoopBackLike(const char* name, int pipe, uint8_t command, const unsigned char* data, int length) {
  if (length < 0 || length > kChunkData) return -1;
  DevicePtr d = Resolve(name);
  if (!d) return -1;
  return Generic(*d, pipe, command, data, length, nullptr, 0) == 0 ? length + 2 : -1;
}

// The unload hook: every device is closed, which also stops the keep-alive thread.
__attribute__((destructor)) void CloseAllDevices() {
  std::lock_guard lock(S().lock);
  while (!S().devices.empty()) CloseLocked(S().devices.front()->requested);
  StopKeepAlive();
}

}  // namespace

namespace travo::usb {

bool KeepAliveRunning() { return S().keepAlive.IsRunning(); }

int OpenDeviceCount() {
  std::lock_guard lock(S().lock);
  return static_cast<int>(S().devices.size());
}

}  // namespace travo::usb

// ---------------------------------------------------------------------------
// The transport interface.

extern "C" int API_OpenDriver(const char* name, int /*pipe*/) { return Resolve(name) ? 1 : 0; }

extern "C" int API_CloseDriver(const char* name) {
  if (!name) return 0;
  std::lock_guard lock(S().lock);
  CloseLocked(name);
  return 0;
}

extern "C" int API_Reconnect(const char* name, int /*pipe*/) {
  if (!name) return 0;
  std::lock_guard lock(S().lock);
  CloseLocked(name);
  return ResolveLocked(name) ? 1 : 0;
}

extern "C" int API_PutGetBurst(const char* name, int pipe, const unsigned char* tx, int txLength, unsigned char* rx,
                               int rxCapacity) {
  if (!name) return 2;
  if (txLength < 0 || txLength > kMaxTransmit || (txLength > 0 && !tx)) return -1;
  DevicePtr d = Resolve(name);
  if (!d || !SendChunks(*d, pipe, kOpPacketChunk, tx, txLength)) return -1;
  return ReceiveChunks(*d, pipe, rx, rx ? std::max(0, rxCapacity) : 0);
}

extern "C" int API_PutGetBurstVelkPacket(const char* name, int pipe, const unsigned char* tx, int txLength,
                                         unsigned char* rx, int rxCapacity) {
  if (!name) return 2;
  if (txLength < 0 || txLength > kMaxTransmit || (txLength > 0 && !tx)) return -1;
  const int rxMax = rx ? std::max(0, rxCapacity) : 0;
  DevicePtr d = Resolve(name);
  if (!d || !SendChunks(*d, pipe, kOpPacketChunk, tx, txLength)) return -1;
  constexpr int kMaxChunks = (kMaxPacket + kReplyChunkData - 1) / kReplyChunkData;
  uint8_t chunks[kMaxChunks * kChunk];
  if (Read(*d, pipe, chunks, kChunk) != kChunk) return -1;
  // The packet's length field is in its bytes 2-3, behind the chunk's count.
  const int length = chunks[3] | (chunks[4] << 8);
  // A packet longer than a packet can be, or than the caller's buffer, is
  // refused before anything more is read.
  if (length > kMaxPacket || length > rxMax) return -1;
  const int more = length > 0 ? (length + kReplyChunkData - 1) / kReplyChunkData - 1 : 0;
  if (more > 0 && Read(*d, pipe, chunks + kChunk, more * kChunk) != more * kChunk) return -1;
  int total = 0;
  for (int i = 0; i <= more; ++i) {
    const uint8_t* chunk = chunks + i * kChunk;
    int count = Unpack(chunk, rx, total, rxMax);
    if (count < 0) return -1;
    total += count;
    if (!(chunk[0] & kMore)) break;
  }
  return total;
}

extern "C" int API_PutTx(const char* name, int pipe, const unsigned char* buffer, int length) {
  if (length < 0 || (length > 0 && !buffer)) return -1;
  DevicePtr d = Resolve(name);
  if (!d || !SendChunks(*d, pipe, kOpRawChunk, buffer, length)) return -1;
  return length;
}

extern "C" int API_GetRxCount(const char* name, int pipe) {
  DevicePtr d = Resolve(name);
  return d ? RxCount(*d, pipe) : -1;
}

extern "C" int API_GetRxBuffer(const char* name, int pipe, unsigned char* buffer, int capacity) {
  DevicePtr d = Resolve(name);
  if (!d) return -1;
  const int waiting = RxCount(*d, pipe);
  if (waiting < 0) return -1;
  const int max = buffer ? std::max(0, capacity) : 0;
  int got = 0;
  while (got < waiting) {
    int piece = std::min(kChunk, waiting - got);
    if (got + piece > max) break;
    if (!Fetch(*d, pipe, buffer + got, piece)) return -1;
    got += piece;
  }
  return got;
}

extern "C" int API_GetRxBufferN(const char* name, int pipe, unsigned char* buffer, int count, int limit) {
  if (count < 0 || (count > 0 && !buffer)) return -1;
  DevicePtr d = Resolve(name);
  if (!d) return -1;
  for (int poll = 0; poll < limit; ++poll) {
    int waiting = RxCount(*d, pipe);
    if (waiting < 0) return -1;
    if (waiting >= count) return Fetch(*d, pipe, buffer, count) ? count : -1;
  }
  return -1;
}

extern "C" int API_SetTimeOut(const char*, int, int timeoutMs) {
  S().storedTimeout = timeoutMs;
  return 0;
}

extern "C" int API_GetTimeOut(const char*, int, int* timeoutMs) {
  if (timeoutMs) *timeoutMs = S().storedTimeout;
  return 0;
}

extern "C" int API_EmptyRxBuffer(const char*, int) { return 64; }

extern "C" int API_HandleBriselTrigger(const char* name, int pipe, int mode, int* status) {
  DevicePtr d = Resolve(name);
  if (!d) return 61;
  switch (mode) {
    case 0:
      return Generic(*d, pipe, kOpGeneralPurpose, nullptr, 0, nullptr, 0) == 0 ? 0 : 61;
    case 1: {
      uint8_t reply[2];
      if (Generic(*d, pipe, kOpTriggerStatus, nullptr, 0, reply, 2) != 2) return 61;
      if (status) *status = reply[0] | (reply[1] << 8);
      return 0;
    }
    case 2:
      return Generic(*d, pipe, kOpTriggerMode2, nullptr, 0, nullptr, 0) == 0 ? 0 : 61;
    default:
      return 61;
  }
}

extern "C" int API_LastInterfaceError(const char* name) {
  if (!name) return 0;
  std::lock_guard lock(S().lock);
  DevicePtr d = FindLocked(name);
  return d ? d->error : 0;
}

// ---------------------------------------------------------------------------
// Service calls.

extern "C" int USBAPI_CheckAvail(const char* name) {
  if (!name) return 0;
  std::lock_guard lock(S().lock);
  CloseLocked(name);
  return ResolveLocked(name) ? 1 : 0;
}

extern "C" int USBAPI_PipePut(const char* name, int pipe, const unsigned char* buffer, int length) {
  if (!name || length < 0 || (length > 0 && !buffer)) return 0;
  std::lock_guard lock(S().lock);
  DevicePtr d = ResolveLocked(name);
  return d ? Write(*d, pipe, buffer, length) : 0;
}

extern "C" int USBAPI_PipeGet(const char* name, int pipe, unsigned char* buffer, int length) {
  if (!name || length < 0 || (length > 0 && !buffer)) return 0;
  std::lock_guard lock(S().lock);
  DevicePtr d = ResolveLocked(name);
  return d ? Read(*d, pipe, buffer, length) : 0;
}

extern "C" int USBAPI_GetDevDescriptorIDs(const char* name, int* vendor, int* product) {
  int v = 0, p = 0, result = 0;
  if (name) {
    std::lock_guard lock(S().lock);
    DevicePtr d = ResolveLocked(name);
    uint8_t descriptor[travo::usb::kDescriptorBytes];
    if (d && UsbLayer().GetDeviceDescriptor(d->handle, descriptor)) {
      v = descriptor[8] | (descriptor[9] << 8);
      p = descriptor[10] | (descriptor[11] << 8);
      result = travo::usb::kDescriptorBytes;
    }
  }
  if (vendor) *vendor = v;
  if (product) *product = p;
  return result;
}

extern "C" int USBAPI_GetCtrlStatus(const char* name, int pipe) {
  DevicePtr d = Resolve(name);
  uint8_t reply[2];
  if (!d || Generic(*d, pipe, kOpStatus, nullptr, 0, reply, 2) != 2) return -1;
  return reply[0] | (reply[1] << 8);
}

extern "C" int USBAPI_LoopBack(const char* name, int pipe, const unsigned char* tx, unsigned char* rx, int length) {
  if (length < 0 || length > kChunkData || (length > 0 && (!tx || !rx))) return -1;
  DevicePtr d = Resolve(name);
  if (!d) return -1;
  return Generic(*d, pipe, kOpLoopBack, tx, length, rx, length) == length ? length + 2 : -1;
}

extern "C" int USBAPI_Benchmark(const char* name, int pipe, int argument, int count) {
  DevicePtr d = Resolve(name);
  if (!d) return -1;
  uint8_t tx[kChunkData], rx[kChunkData];
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < kChunkData; ++k) tx[k] = static_cast<uint8_t>(i + k);
    if (Generic(*d, pipe, kOpLoopBack, tx, kChunkData, rx, kChunkData) != kChunkData) return -1;
    if (std::memcmp(tx, rx, kChunkData) != 0) return -2;
  }
  return argument;
}

extern "C" int USBAPI_BulkWriteTest(const char* name, int pipe, const unsigned char* buffer, int length) {
  return LoopBackLike(name, pipe, kOpWriteTest, buffer, length);
}

extern "C" int USBAPI_DebugVelkSendBytes(const char* name, int pipe, const unsigned char* buffer, int length) {
  return LoopBackLike(name, pipe, kOpDebugBytes, buffer, length);
}

extern "C" int USBAPI_SendGenericCommand(const char* name, int pipe, int command, const unsigned char* data, int length,
                                         unsigned char* reply, int replyLength) {
  if (length < 0 || length > kChunkData || (length > 0 && !data) || (replyLength > 0 && !reply)) return -1;
  DevicePtr d = Resolve(name);
  if (!d) return -1;
  return Generic(*d, pipe, static_cast<uint8_t>(command), data, length, reply, replyLength);
}

extern "C" int USBAPI_CheckFirmwareClass(const char* name, int selector, int* second) {
  DevicePtr d = Resolve(name);
  if (!d) return -1;
  uint8_t data = static_cast<uint8_t>(selector);
  uint8_t reply[2];
  if (Generic(*d, 0, kOpFirmwareClass, &data, 1, reply, 2) != 2) return -1;
  if (second) *second = reply[1];
  return reply[0];
}

extern "C" int USBAPI_BootstrapFromUSB(const char* name, const unsigned char* image, int length, int expected) {
  int second = 0;
  DevicePtr d = Resolve(name);
  if (!d) return 0xA01;
  uint8_t selector = 0;
  uint8_t reply[2];
  if (Generic(*d, 0, kOpFirmwareClass, &selector, 1, reply, 2) != 2 || reply[0] != kBootClass) return 0xA01;
  second = reply[1];
  if (expected >= 1 && expected != second) return 0xA02;
  if (length < 0 || (length > 0 && !image)) return 0xA03;
  for (int at = 0; at < length;) {
    int n = std::min(kChunkData, length - at);
    uint8_t answer = 0;
    if (Generic(*d, 0, kOpBootBlock, image + at, n, &answer, 1) != 1 || answer != kOpBootBlock) return 0xA03;
    at += n;
  }
  uint8_t answer = 0;
  Generic(*d, 0, kOpBootBlock, nullptr, 0, &answer, 1);
  return 0;
}

extern "C" int USBAPI_SendGeneralPurposeCommand(const char* name, int code) {
  if (!name) return -1;
  std::lock_guard lock(S().lock);
  DevicePtr d = ResolveLocked(name);
  return d && GeneralPurpose(*d, static_cast<uint8_t>(code)) == 0 ? 0 : -1;
}

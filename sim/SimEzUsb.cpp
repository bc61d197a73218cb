#include "SimEzUsb.h"

#include <algorithm>

namespace travo::sim {

namespace {

constexpr int kChunk = 64;
constexpr int kChunkData = 63;

int DeviceIndex(const std::string& file) {
  if (file.rfind("ezusb-", 0) != 0 || file.size() < 7 || file.size() > 8) return -1;
  int value = 0;
  for (size_t i = 6; i < file.size(); ++i) {
    if (file[i] < '0' || file[i] > '9') return -1;
    value = value * 10 + (file[i] - '0');
  }
  return value < 16 ? value : -1;
}

// Appends to one of the records of what happened, which keep the newest
// entries only: a long run (a fuzzer, an endless trigger wait) would grow
// them without end. Far more entries than any test looks at are kept.
template <class T>
void Remember(std::vector<T>& record, T entry) {
  if (record.size() >= SimUsbDevice::kMaxRecords)
    record.erase(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(record.size() / 2));
  record.push_back(std::move(entry));
}

void Push(std::deque<uint8_t>& queue, std::initializer_list<uint8_t> bytes) {
  queue.insert(queue.end(), bytes.begin(), bytes.end());
}

// The waveplate controller's generic commands; false for any other byte.
bool WaveplateCommand(SimUsbDevice& device, uint8_t command, const uint8_t* body, int length) {
  if (device.product < 0x1004 || device.product > 0x1007 || command < 0x67 || command > 0x75) return false;
  std::vector<uint8_t> entry(1, command);
  entry.insert(entry.end(), body, body + length);
  Remember(device.controllerCommands, std::move(entry));
  auto at16 = [&](int i) { return i + 1 < length ? static_cast<uint16_t>(body[i] | (body[i + 1] << 8)) : 0; };
  switch (command) {
    case 0x67:
      if (length >= 3 && body[0] < 3) device.elementValues[body[0]] = at16(1);
      Push(device.readQueue, {1});
      return true;
    case 0x68:
    case 0x72:
      if (command == 0x72 && length >= 1) device.scramblingMode = body[0];
      Push(device.readQueue, {1});
      return true;
    case 0x69:
      for (uint16_t v : device.elementValues)
        Push(device.readQueue, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      return true;
    case 0x70: {
      const int address = at16(0);
      const bool accepted = !device.refuseMemoryWrites && length >= 2 && address + length - 2 <= 0x10000;
      if (accepted) std::copy(body + 2, body + length, device.memory.begin() + address);
      Push(device.readQueue, {static_cast<uint8_t>(accepted ? 1 : 0)});
      return true;
    }
    case 0x71: {
      const int address = at16(0);
      const int count = length >= 3 ? body[2] : 0;
      for (int i = 0; i < count; ++i) Push(device.readQueue, {device.memory[(address + i) & 0xFFFF]});
      return true;
    }
    case 0x75:
      if (length >= 2) device.prescaler = static_cast<uint16_t>((body[0] << 8) | body[1]);
      Push(device.readQueue, {1});
      return true;
    default:
      return false;  // 0x6A .. 0x6F, 0x73, 0x74: no answer
  }
}

// The instruments' controller EEPROM.
void EepromCommand(SimUsbDevice& device, uint8_t command, const uint8_t* body, int length) {
  if (length < 2 || (command != 0x70 && command != 0x71)) return;
  const int address = body[0] | (body[1] << 8);
  if (command == 0x70) {
    const int count = length - 2;
    const bool accepted = !device.refuseEepromWrites && address + count <= 0x10000;
    if (accepted) std::copy(body + 2, body + length, device.eeprom.begin() + address);
    Push(device.readQueue, {static_cast<uint8_t>(accepted ? 0 : 1)});
    return;
  }
  if (length < 3) return;
  if (device.eepromReadsLeft == 0) return;
  if (device.eepromReadsLeft > 0) --device.eepromReadsLeft;
  for (int i = 0; i < body[2]; ++i) Push(device.readQueue, {device.eeprom[(address + i) & 0xFFFF]});
}

}  // namespace

bool SimEzUsb::VendorOut(int index, uint8_t request, uint16_t value, uint16_t windex, const uint8_t* data,
                         size_t length) {
  std::lock_guard lock(m_mutex);
  if (index < 0 || index >= 16 || !m_devices[index]) return false;
  SimUsbDevice& device = *m_devices[index];
  Remember(device.vendorRequests, SimVendorRequest{request, value, windex, std::vector<uint8_t>(data, data + length)});
  return device.refuseVendorRequest != request;
}

SimUsbDevice& SimEzUsb::Attach(int index, uint16_t product, const std::string& serial, const std::string& model) {
  std::lock_guard lock(m_mutex);
  auto device = std::make_unique<SimUsbDevice>();
  device->product = product;
  device->instrument->SetIdentity("HWCLS=Polarimeter;MDL=" + model + ";SNHW=" + serial + ";FWREV=1.00;API=2;");
  m_devices[index] = std::move(device);
  return *m_devices[index];
}

void SimEzUsb::Detach(int index) {
  std::lock_guard lock(m_mutex);
  m_devices[index].reset();
}

SimUsbDevice* SimEzUsb::Device(int index) {
  std::lock_guard lock(m_mutex);
  return index >= 0 && index < 16 ? m_devices[index].get() : nullptr;
}

int SimEzUsb::OpenHandles() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_handles.size());
}

SimUsbDevice* SimEzUsb::ByHandle(int handle) {
  for (auto [h, index] : m_handles)
    if (h == handle) return m_devices[index].get();
  return nullptr;
}

int SimEzUsb::Open(const std::string& deviceFile) {
  std::lock_guard lock(m_mutex);
  int index = DeviceIndex(deviceFile);
  if (index < 0 || !m_devices[index] || m_devices[index]->refuseOpen) return -1;
  ++m_devices[index]->opens;
  int handle = m_nextHandle++;
  m_handles.emplace_back(handle, index);
  return handle;
}

void SimEzUsb::Close(int handle) {
  std::lock_guard lock(m_mutex);
  auto it = std::find_if(m_handles.begin(), m_handles.end(), [handle](auto& h) { return h.first == handle; });
  if (it == m_handles.end()) return;
  if (m_devices[it->second]) ++m_devices[it->second]->closes;
  m_handles.erase(it);
}

bool SimEzUsb::GetDeviceDescriptor(int handle, uint8_t* descriptor) {
  std::lock_guard lock(m_mutex);
  SimUsbDevice* device = ByHandle(handle);
  if (!device) return false;
  const uint8_t bytes[18] = {18,
                             1,
                             0x00,
                             0x02,
                             0xFF,
                             0xFF,
                             0xFF,
                             64,
                             static_cast<uint8_t>(device->vendor),
                             static_cast<uint8_t>(device->vendor >> 8),
                             static_cast<uint8_t>(device->product),
                             static_cast<uint8_t>(device->product >> 8),
                             0x01,
                             0x00,
                             1,
                             2,
                             0,
                             1};
  std::copy(bytes, bytes + 18, descriptor);
  return true;
}

void SimEzUsb::QueueChunks(SimUsbDevice& device, const std::vector<uint8_t>& packet) {
  size_t at = 0;
  do {
    size_t n = std::min(static_cast<size_t>(kChunkData), packet.size() - at);
    bool more = at + n < packet.size();
    uint8_t chunk[kChunk] = {};
    chunk[0] = static_cast<uint8_t>(n | (more ? 0x80 : 0));
    std::copy(packet.begin() + at, packet.begin() + at + n, chunk + 1);
    device.readQueue.insert(device.readQueue.end(), chunk, chunk + kChunk);
    at += n;
  } while (at < packet.size());
}

void SimEzUsb::Command(SimUsbDevice& device, const uint8_t* data, int length) {
  if (length < 2) return;
  const uint8_t command = data[0];
  const int count = data[1] & 0x7F;
  const bool more = (data[1] & 0x80) != 0;
  const uint8_t* body = data + 2;
  const int bodyLength = std::min(count, length - 2);
  switch (command) {
    case 0x41: {
      uint16_t waiting = static_cast<uint16_t>(std::min<size_t>(device.rawOut.size(), 0xFFFF));
      Push(device.readQueue, {static_cast<uint8_t>(waiting), static_cast<uint8_t>(waiting >> 8)});
      break;
    }
    case 0x42: {
      int n = std::min<int>(data[1], static_cast<int>(device.rawOut.size()));
      device.readQueue.insert(device.readQueue.end(), device.rawOut.begin(), device.rawOut.begin() + n);
      device.rawOut.erase(device.rawOut.begin(), device.rawOut.begin() + n);
      break;
    }
    case 0x43: {
      device.rawIn.insert(device.rawIn.end(), body, body + bodyLength);
      while (device.rawIn.size() >= 8) {
        size_t size = device.rawIn[2] | (device.rawIn[3] << 8);
        if (size < 8 || device.rawIn.size() < size) break;
        auto packet = SimPacket::Parse(device.rawIn.data(), size);
        device.rawIn.erase(device.rawIn.begin(), device.rawIn.begin() + size);
        if (!packet) continue;
        for (const SimPacket& reply : device.instrument->OnPacket(*packet)) {
          auto bytes = reply.Bytes();
          device.rawOut.insert(device.rawOut.end(), bytes.begin(), bytes.end());
        }
      }
      break;
    }
    case 0x44:
      Push(device.readQueue, {static_cast<uint8_t>(device.status), static_cast<uint8_t>(device.status >> 8)});
      break;
    case 0x45:
      device.readQueue.insert(device.readQueue.end(), body, body + bodyLength);
      break;
    case 0x46:
      break;
    case 0x47: {
      device.packetChunks.insert(device.packetChunks.end(), body, body + bodyLength);
      if (more) break;
      std::vector<uint8_t> bytes;
      bytes.swap(device.packetChunks);
      if (auto packet = SimPacket::Parse(bytes.data(), bytes.size()))
        for (const SimPacket& reply : device.instrument->OnPacket(*packet)) QueueChunks(device, reply.Bytes());
      break;
    }
    case 0x48:
      device.debugBytes.insert(device.debugBytes.end(), body, body + bodyLength);
      break;
    case 0x49:
      if (bodyLength > 0 && !device.refuseBootBlocks)
        device.bootImage.insert(device.bootImage.end(), body, body + bodyLength);
      Push(device.readQueue, {static_cast<uint8_t>(device.refuseBootBlocks ? 0 : 0x49)});
      // The empty block ends the load; the new firmware may come back as
      // another product.
      if (bodyLength == 0 && device.productAfterBoot != 0) device.product = device.productAfterBoot;
      break;
    case 0x50:
      Push(device.readQueue, {device.firmwareClass, device.firmwareSecond});
      break;
    case 0x60:
      Remember(device.generalPurpose, data[1]);
      break;
    case 0x61:
      Push(device.readQueue,
           {static_cast<uint8_t>(device.triggerStatus), static_cast<uint8_t>(device.triggerStatus >> 8)});
      break;
    default:
      if (!WaveplateCommand(device, command, body, bodyLength)) EepromCommand(device, command, body, bodyLength);
      break;
  }
}

int SimEzUsb::BulkWrite(int handle, int pipe, const uint8_t* data, int length) {
  std::lock_guard lock(m_mutex);
  SimUsbDevice* device = ByHandle(handle);
  if (!device || length < 0) return -1;
  if (device->failWritesAfter == 0) return -1;
  if (device->failWritesAfter > 0) --device->failWritesAfter;
  Remember(device->writes, std::vector<uint8_t>(data, data + length));
  if (pipe == 1) Command(*device, data, length);
  return length;
}

int SimEzUsb::BulkRead(int handle, int pipe, uint8_t* buffer, int length) {
  std::lock_guard lock(m_mutex);
  SimUsbDevice* device = ByHandle(handle);
  if (!device || pipe != 0 || length < 0) return -1;
  // Nothing to read: the transfer times out.
  if (device->readQueue.empty() && length > 0) return -1;
  int n = std::min<int>(length, static_cast<int>(device->readQueue.size()));
  std::copy(device->readQueue.begin(), device->readQueue.begin() + n, buffer);
  device->readQueue.erase(device->readQueue.begin(), device->readQueue.begin() + n);
  return n;
}

}  // namespace travo::sim

// Simulated EZ-USB controllers behind the USB transport's layer interface,
// for tests only: up to 16 device files "ezusb-0" .. "ezusb-15", each with a
// vendor and product id and a simulated instrument behind the controller
// firmware's command bytes:
//   0x41 receive count, 0x42 fetch, 0x43 raw chunk (byte stream to the
//   instrument), 0x44 status, 0x45 loop-back, 0x46 write test, 0x47 packet
//   chunk (answered in 64-byte chunks), 0x48 debug bytes, 0x49 boot block,
//   0x50 firmware class, 0x60 general-purpose command, 0x61 trigger status,
//   0x62 trigger mode 2.
// Products 0x1004 .. 0x1007 (the waveplate controller family) also answer
// the controller's generic commands 0x67 element value, 0x68 lookup-table
// entry, 0x69 element values, 0x70 memory write, 0x71 memory read, 0x72
// scrambling mode and 0x75 prescaler (high byte first).
// Every other product answers 0x70 EEPROM write (address low, high, data;
// reply 0 = written) and 0x71 EEPROM read (address low, high, count) on a
// 64 KiB EEPROM of its own.
// Vendor control requests (the chip's loader requests) are taken by
// VendorOut and recorded per device.
// Install it with travo::usb::SetUsbLayer for the life of a test.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimInstrument.h"
#include "usb/UsbLayer.h"

namespace travo::sim {

struct SimVendorRequest {
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  std::vector<uint8_t> data;
};

struct SimUsbDevice {
  uint16_t vendor = 0x04B4;
  uint16_t product = 0x1008;
  std::shared_ptr<SimInstrument> instrument = std::make_shared<SimInstrument>();

  // --- Knobs.
  int failWritesAfter = -1;  // when 0 or more: writes fail after this many more
  bool refuseOpen = false;   // the device file does not open (another program holds it)
  uint8_t firmwareClass = 0x10;
  uint8_t firmwareSecond = 1;
  uint16_t status = 0x0001;
  uint16_t triggerStatus = 2;
  bool refuseBootBlocks = false;
  bool refuseMemoryWrites = false;  // 0x70 answers 0
  uint16_t productAfterBoot = 0;    // when set: the product id once a boot load ends

  // --- The waveplate controller's state.
  uint16_t elementValues[3] = {};
  uint8_t scramblingMode = 0;
  uint16_t prescaler = 0;
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
  std::vector<std::vector<uint8_t>> controllerCommands;  // 0x67 .. 0x75: command byte, then its data

  // --- The EEPROM of the instruments' controller.
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(0x10000);
  bool refuseEepromWrites = false;  // 0x70 answers 1
  int eepromReadsLeft = -1;         // when 0 or more: reads after this many more go unanswered
  // --- Vendor control requests.
  int refuseVendorRequest = -1;  // this request code is refused
  std::vector<SimVendorRequest> vendorRequests;

  // --- What happened. These records and controllerCommands and
  // vendorRequests keep the newest entries: at kMaxRecords the oldest half
  // goes.
  static constexpr size_t kMaxRecords = 16384;
  std::vector<uint8_t> generalPurpose;       // codes of 0x60 commands, in order
  std::vector<std::vector<uint8_t>> writes;  // every bulk write, as written
  std::vector<uint8_t> bootImage;
  std::vector<uint8_t> debugBytes;
  int opens = 0;
  int closes = 0;

  // --- Internal.
  std::deque<uint8_t> readQueue;  // what the next bulk reads of pipe 0 give
  std::vector<uint8_t> packetChunks;
  std::vector<uint8_t> rawIn;  // byte stream to the instrument
  std::deque<uint8_t> rawOut;  // byte stream from it, fetched with 0x42
};

class SimEzUsb final : public travo::usb::IUsbLayer {
 public:
  // Puts a device at `index` (0 to 15) and returns it.
  SimUsbDevice& Attach(int index, uint16_t product = 0x1008, const std::string& serial = "ABC123",
                       const std::string& model = "KX-1");
  void Detach(int index);
  SimUsbDevice* Device(int index);
  int OpenHandles() const;
  std::mutex& Mutex() { return m_mutex; }

  int Open(const std::string& deviceFile) override;
  void Close(int handle) override;
  bool GetDeviceDescriptor(int handle, uint8_t* descriptor) override;
  int BulkWrite(int handle, int pipe, const uint8_t* data, int length) override;
  int BulkRead(int handle, int pipe, uint8_t* buffer, int length) override;
  // A vendor control request host to device on the device at `index`:
  // recorded; false when there is no device or the request is refused.
  bool VendorOut(int index, uint8_t request, uint16_t value, uint16_t windex, const uint8_t* data, size_t length);

 private:
  SimUsbDevice* ByHandle(int handle);
  void Command(SimUsbDevice& device, const uint8_t* data, int length);
  void QueueChunks(SimUsbDevice& device, const std::vector<uint8_t>& packet);

  mutable std::mutex m_mutex;
  std::unique_ptr<SimUsbDevice> m_devices[16];
  std::vector<std::pair<int, int>> m_handles;  // handle, device index
  int m_nextHandle = 0;
};

}  // namespace travo::sim

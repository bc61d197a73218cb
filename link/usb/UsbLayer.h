// The USB layer under the USB transport: the three operations the transport
// needs of an EZ-USB controller (device descriptor, bulk read from pipe p,
// bulk write to pipe p + 1 as the caller numbers them), on devices named
// "ezusb-0", "ezusb-1", ...
//
// The layer in use is libusb-1.0 (LibusbLayer): "ezusb-N" is the N-th
// attached device whose vendor id is in the configured list, counted in the
// order of bus number and port path. Pipe p is the p-th endpoint of the
// device's interface 0. The vendor ids are read once from "Tamsel.ini" beside
// libTamsel.so, section "USB", key "VendorIds": hexadecimal ids separated by
// commas or blanks (default "04B4", the EZ-USB controller's own id); the
// environment variable TRAVO_USB_VENDOR_IDS, when set, takes precedence.
//
// Tests install a simulated device with SetUsbLayer.
#pragma once

#include <cstdint>
#include <string>

namespace travo::usb {

inline constexpr int kDescriptorBytes = 18;

class IUsbLayer {
 public:
  virtual ~IUsbLayer() = default;
  // Opens the device file; a handle of 0 or more, or -1. A device may be
  // opened more than once; each handle is closed on its own.
  virtual int Open(const std::string& deviceFile) = 0;
  virtual void Close(int handle) = 0;
  // The 18-byte standard USB device descriptor; false when it cannot be read.
  virtual bool GetDeviceDescriptor(int handle, uint8_t* descriptor) = 0;
  // One bulk transfer on the pipe: the bytes moved, or -1 when the transfer
  // failed. Every transfer is bounded in time.
  virtual int BulkWrite(int handle, int pipe, const uint8_t* data, int length) = 0;
  virtual int BulkRead(int handle, int pipe, uint8_t* buffer, int length) = 0;
};

// The layer the transport uses: libusb unless another was installed.
__attribute__((visibility("default"))) IUsbLayer& UsbLayer();
// Installs a layer (null: libusb again). Only while no device is open.
__attribute__((visibility("default"))) void SetUsbLayer(IUsbLayer* layer);

}  // namespace travo::usb

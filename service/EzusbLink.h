// The EZ-USB controller's own loader requests, sent as vendor control
// transfers straight to the chip (no controller firmware needed):
// - hold the CPU in reset: request 0xA0 writes 1 to the CPU control register
//   0x7F92; release: the same with 0;
// - download a segment: request 0xA0 (the chip's internal loader) at the
//   start address below 0x2000, request 0xA3 (a RAM loader in the running
//   program) from 0x2000 on.
//
// Device names: "Ezusb-0" is the first, "ezusb-1" the second attached device
// with the configured vendor and product id (case does not matter; devices
// counted in the order of bus number and port path). The ids come from the
// environment variable TRAVO_EZUSB_ID ("VVVV:PPPP", hexadecimal), default
// 0547:2131, the bare controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace travo {

inline constexpr uint8_t kEzusbLoadInternal = 0xA0;
inline constexpr uint8_t kEzusbLoadExternal = 0xA3;
inline constexpr uint16_t kEzusbCpuControl = 0x7F92;
inline constexpr uint16_t kEzusbExternalStart = 0x2000;
inline constexpr const char* kEzusbFirstDevice = "Ezusb-0";
inline constexpr const char* kEzusbSecondDevice = "ezusb-1";

class IEzusbLink {
 public:
  virtual ~IEzusbLink() = default;
  // Opens the named device; false when it is absent or cannot be opened.
  virtual bool Open(const std::string& name) = 0;
  // Closes what Open opened (nothing when nothing is open).
  virtual void Close() = 0;
  // One vendor control transfer host to device (type vendor, recipient
  // device) on the open device; true when every byte went.
  virtual bool VendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, size_t length) = 0;
};

// The link on libusb-1.0 with the ids of TRAVO_EZUSB_ID (or the default).
std::unique_ptr<IEzusbLink> MakeLibusbEzusbLink();
// The same with the given ids.
std::unique_ptr<IEzusbLink> MakeLibusbEzusbLink(uint16_t vendor, uint16_t product);

// The requests. Each opens "Ezusb-0", else "ezusb-1", sends, and closes the
// device whatever the outcome. 1 = success; -1 = failure, after a message
// box (stop icon): "Failed to Open Driver" when neither device opens,
// "Reset Failed!" for hold or release, "Vendor Request failed" and then
// "Anchor Download failed!" for a refused 0xA3 download, "Anchor Download
// failed!" for a refused 0xA0 download. A download that does not fit below
// 0x10000 (address + length) fails with "Anchor Download
// failed!" before anything is sent.
int EzusbHoldCpu(IEzusbLink& link);
int EzusbReleaseCpu(IEzusbLink& link);
int EzusbDownload(IEzusbLink& link, uint16_t address, const uint8_t* data, size_t length);

}  // namespace travo

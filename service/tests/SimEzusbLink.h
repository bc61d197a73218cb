// An IEzusbLink over the simulated EZ-USB units: "Ezusb-0" / "ezusb-1" open
// unit 0 / 1 of the SimEzUsb (absent or refusing units do not open); the
// requests land in SimUsbDevice::vendorRequests.
#pragma once

#include <cctype>
#include <string>

#include "EzusbLink.h"
#include "SimEzUsb.h"

class SimEzusbLink final : public travo::IEzusbLink {
 public:
  explicit SimEzusbLink(travo::sim::SimEzUsb& usb) : m_usb(usb) {}

  bool Open(const std::string& name) override {
    m_open = -1;
    ++opens;
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int index = lower == "ezusb-0" ? 0 : lower == "ezusb-1" ? 1 : -1;
    travo::sim::SimUsbDevice* device = index >= 0 ? m_usb.Device(index) : nullptr;
    if (!device || device->refuseOpen) return false;
    m_open = index;
    return true;
  }
  void Close() override {
    if (m_open >= 0) ++closes;
    m_open = -1;
  }
  bool VendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, size_t length) override {
    return m_open >= 0 && m_usb.VendorOut(m_open, request, value, index, data, length);
  }

  bool IsOpen() const { return m_open >= 0; }
  int opens = 0;
  int closes = 0;

 private:
  travo::sim::SimEzUsb& m_usb;
  int m_open = -1;
};

#include "EzusbLink.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "PromptHost.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

constexpr unsigned kTimeoutMs = 2000;
// The largest data stage usbfs takes in one control transfer.
constexpr size_t kControlChunk = 4096;

// "ezusb-N" in any case: N, else -1.
int DeviceOrdinal(const std::string& name) {
  constexpr char kPrefix[] = "ezusb-";
  if (name.size() <= 6 || name.size() > 8) return -1;
  for (size_t i = 0; i < 6; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i]) return -1;
  int value = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

class LibusbEzusbLink final : public IEzusbLink {
 public:
  LibusbEzusbLink(uint16_t vendor, uint16_t product) : m_vendor(vendor), m_product(product) {}
  ~LibusbEzusbLink() override {
    Close();
    if (m_context) libusb_exit(m_context);
  }

  bool Open(const std::string& name) override {
    Close();
    const int ordinal = DeviceOrdinal(name);
    if (ordinal < 0) return false;
    if (!m_context && libusb_init(&m_context) != 0) {
      m_context = nullptr;
      return false;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0) return false;
    struct Found {
      libusb_device* device;
      uint8_t bus;
      std::vector<uint8_t> ports;
    };
    std::vector<Found> found;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      if (descriptor.idVendor != m_vendor || descriptor.idProduct != m_product) continue;
      uint8_t ports[8];
      const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
      found.push_back(
          {list[i], libusb_get_bus_number(list[i]), std::vector<uint8_t>(ports, ports + std::max(depth, 0))});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports); });
    if (ordinal < static_cast<int>(found.size()) && libusb_open(found[ordinal].device, &m_handle) != 0)
      m_handle = nullptr;
    libusb_free_device_list(list, 1);
    return m_handle != nullptr;
  }

  void Close() override {
    if (m_handle) libusb_close(m_handle);
    m_handle = nullptr;
  }

  bool VendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, size_t length) override {
    if (!m_handle) return false;
    const uint8_t type = static_cast<uint8_t>(LIBUSB_ENDPOINT_OUT) | static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                         static_cast<uint8_t>(LIBUSB_RECIPIENT_DEVICE);
    // The loaders take the address in `value`; a long download goes in
    // pieces at consecutive addresses.
    size_t done = 0;
    do {
      const size_t n = std::min(kControlChunk, length - done);
      std::vector<uint8_t> piece(data + done, data + done + n);
      const int sent = libusb_control_transfer(m_handle, type, request, static_cast<uint16_t>(value + done), index,
                                               piece.data(), static_cast<uint16_t>(n), kTimeoutMs);
      if (sent != static_cast<int>(n)) return false;
      done += n;
    } while (done < length);
    return true;
  }

 private:
  uint16_t m_vendor;
  uint16_t m_product;
  libusb_context* m_context = nullptr;
  libusb_device_handle* m_handle = nullptr;
};

int Stop(const char* text) {
  AppCounters().AppMessageBox(text, MB_ICONSTOP);
  return -1;
}

bool OpenEither(IEzusbLink& link) { return link.Open(kEzusbFirstDevice) || link.Open(kEzusbSecondDevice); }

// Closes the device whatever the request's outcome.
struct CloseOnExit {
  IEzusbLink& link;
  ~CloseOnExit() { link.Close(); }
};

int CpuControl(IEzusbLink& link, uint8_t hold) {
  if (!OpenEither(link)) return Stop("Failed to Open Driver");
  CloseOnExit closer{link};
  if (!link.VendorOut(kEzusbLoadInternal, kEzusbCpuControl, 0, &hold, 1)) return Stop("Reset Failed!");
  return 1;
}

}  // namespace

std::unique_ptr<IEzusbLink> MakeLibusbEzusbLink(uint16_t vendor, uint16_t product) {
  return std::make_unique<LibusbEzusbLink>(vendor, product);
}

std::unique_ptr<IEzusbLink> MakeLibusbEzusbLink() {
  uint16_t vendor = 0x0547, product = 0x2131;
  if (const char* ids = std::getenv("TRAVO_EZUSB_ID")) {
    unsigned v = 0, p = 0;
    char tail = 0;
    if (std::sscanf(ids, "%x:%x%c", &v, &p, &tail) == 2 && v <= 0xFFFF && p <= 0xFFFF) {
      vendor = static_cast<uint16_t>(v);
      product = static_cast<uint16_t>(p);
    }
  }
  return MakeLibusbEzusbLink(vendor, product);
}

int EzusbHoldCpu(IEzusbLink& link) { return CpuControl(link, 1); }
int EzusbReleaseCpu(IEzusbLink& link) { return CpuControl(link, 0); }

int EzusbDownload(IEzusbLink& link, uint16_t address, const uint8_t* data, size_t length) {
  if (address + length > 0x10000) return Stop("Anchor Download failed!");
  if (!OpenEither(link)) return Stop("Failed to Open Driver");
  CloseOnExit closer{link};
  if (address < kEzusbExternalStart) {
    if (!link.VendorOut(kEzusbLoadInternal, address, 0, data, length)) return Stop("Anchor Download failed!");
    return 1;
  }
  if (!link.VendorOut(kEzusbLoadExternal, address, 0, data, length)) {
    AppCounters().AppMessageBox("Vendor Request failed", MB_ICONSTOP);
    return Stop("Anchor Download failed!");
  }
  return 1;
}

}  // namespace travo

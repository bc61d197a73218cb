#include "UsbLayer.h"

#include <dlfcn.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "Format.h"
#include "IniFile.h"
#include "Paths.h"
#include "services/AppLog.h"

namespace travo::usb {

namespace {

// Every bulk transfer ends within this time, so a dead device cannot hang
// the caller.
constexpr unsigned kTransferTimeoutMs = 5000;
constexpr int kInterface = 0;

std::string OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
  }
  return ProgramFolder();
}

std::vector<uint16_t> ParseVendorIds(const std::string& text) {
  std::vector<uint16_t> ids;
  std::string piece;
  std::string normalised = text;
  std::replace(normalised.begin(), normalised.end(), ',', ' ');
  std::istringstream words(normalised);
  while (words >> piece) {
    char* end = nullptr;
    unsigned long value = std::strtoul(piece.c_str(), &end, 16);
    if (end && *end == '\0' && value <= 0xFFFF) ids.push_back(static_cast<uint16_t>(value));
  }
  return ids;
}

std::vector<uint16_t> ConfiguredVendorIds() {
  if (const char* env = std::getenv("TRAVO_USB_VENDOR_IDS"); env && *env) return ParseVendorIds(env);
  IniFile ini(OwnFolder() + "Tamsel.ini");
  return ParseVendorIds(ini.GetString("USB", "VendorIds", "04B4"));
}

// "ezusb-N" with a decimal N: N, else -1.
int DeviceIndex(const std::string& file) {
  if (file.rfind("ezusb-", 0) != 0 || file.size() == 6 || file.size() > 9) return -1;
  int value = 0;
  for (size_t i = 6; i < file.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(file[i]))) return -1;
    value = value * 10 + (file[i] - '0');
  }
  return value;
}

// Where a device sits on the buses, to count devices in a stable order.
std::vector<uint8_t> Location(libusb_device* device) {
  std::vector<uint8_t> location{libusb_get_bus_number(device)};
  uint8_t ports[8];
  int n = libusb_get_port_numbers(device, ports, sizeof ports);
  for (int i = 0; i < n; ++i) location.push_back(ports[i]);
  location.push_back(libusb_get_device_address(device));
  return location;
}

class LibusbLayer final : public IUsbLayer {
 public:
  int Open(const std::string& deviceFile) override {
    const int index = DeviceIndex(deviceFile);
    if (index < 0) return -1;
    std::lock_guard lock(m_mutex);
    if (!Context()) return -1;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0) return -1;
    std::vector<std::pair<std::vector<uint8_t>, libusb_device*>> matching;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor;
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      if (std::find(m_vendors.begin(), m_vendors.end(), descriptor.idVendor) == m_vendors.end()) continue;
      matching.emplace_back(Location(list[i]), list[i]);
    }
    std::sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int handle = -1;
    if (index < static_cast<int>(matching.size())) handle = Attach(matching[index].second, matching[index].first);
    libusb_free_device_list(list, 1);
    return handle;
  }

  void Close(int handle) override {
    std::lock_guard lock(m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return;
    std::shared_ptr<Opened> opened = it->second;
    m_handles.erase(it);
    if (--opened->users == 0) {
      libusb_release_interface(opened->handle, kInterface);
      libusb_close(opened->handle);
      m_byLocation.erase(opened->location);
    }
  }

  bool GetDeviceDescriptor(int handle, uint8_t* out) override {
    std::shared_ptr<Opened> opened = Find(handle);
    if (!opened) return false;
    libusb_device_descriptor d;
    if (libusb_get_device_descriptor(libusb_get_device(opened->handle), &d) != 0) return false;
    const uint8_t bytes[kDescriptorBytes] = {d.bLength,
                                             d.bDescriptorType,
                                             static_cast<uint8_t>(d.bcdUSB),
                                             static_cast<uint8_t>(d.bcdUSB >> 8),
                                             d.bDeviceClass,
                                             d.bDeviceSubClass,
                                             d.bDeviceProtocol,
                                             d.bMaxPacketSize0,
                                             static_cast<uint8_t>(d.idVendor),
                                             static_cast<uint8_t>(d.idVendor >> 8),
                                             static_cast<uint8_t>(d.idProduct),
                                             static_cast<uint8_t>(d.idProduct >> 8),
                                             static_cast<uint8_t>(d.bcdDevice),
                                             static_cast<uint8_t>(d.bcdDevice >> 8),
                                             d.iManufacturer,
                                             d.iProduct,
                                             d.iSerialNumber,
                                             d.bNumConfigurations};
    std::copy(bytes, bytes + kDescriptorBytes, out);
    return true;
  }

  int BulkWrite(int handle, int pipe, const uint8_t* data, int length) override {
    return Transfer(handle, pipe, const_cast<uint8_t*>(data), length, false);
  }

  int BulkRead(int handle, int pipe, uint8_t* buffer, int length) override {
    return Transfer(handle, pipe, buffer, length, true);
  }

 private:
  // One device may be opened under several names; they share the libusb handle.
  struct Opened {
    libusb_device_handle* handle = nullptr;
    std::vector<uint8_t> location;
    std::vector<uint8_t> endpoints;  // pipe p is endpoints[p]
    int users = 0;
  };

  bool Context() {
    if (m_context) return true;
    if (m_initFailed) return false;
    int r = libusb_init(&m_context);
    if (r != 0) {
      m_context = nullptr;
      m_initFailed = true;
      AppLog().LogWarning(StrFormat("USB is not available: %s", libusb_error_name(r)), __FILE__, __LINE__);
      return false;
    }
    m_vendors = ConfiguredVendorIds();
    return true;
  }

  int Attach(libusb_device* device, const std::vector<uint8_t>& location) {
    std::shared_ptr<Opened> opened;
    if (auto it = m_byLocation.find(location); it != m_byLocation.end()) {
      opened = it->second.lock();
    }
    if (!opened) {
      libusb_device_handle* handle = nullptr;
      if (libusb_open(device, &handle) != 0) return -1;
      libusb_set_auto_detach_kernel_driver(handle, 1);
      if (libusb_claim_interface(handle, kInterface) != 0) {
        libusb_close(handle);
        return -1;
      }
      opened = std::make_shared<Opened>();
      opened->handle = handle;
      opened->location = location;
      opened->endpoints = Endpoints(device, handle);
      m_byLocation[location] = opened;
    }
    ++opened->users;
    int id = m_nextHandle++;
    m_handles[id] = opened;
    return id;
  }

  // The endpoints of interface 0 in the order of its descriptor, from the
  // first alternate setting that has any (selected when it is not the first).
  static std::vector<uint8_t> Endpoints(libusb_device* device, libusb_device_handle* handle) {
    std::vector<uint8_t> endpoints;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || !config) return endpoints;
    if (config->bNumInterfaces > 0) {
      const libusb_interface& interface = config->interface[0];
      for (int alt = 0; alt < interface.num_altsetting && endpoints.empty(); ++alt) {
        const libusb_interface_descriptor& setting = interface.altsetting[alt];
        for (int e = 0; e < setting.bNumEndpoints; ++e) endpoints.push_back(setting.endpoint[e].bEndpointAddress);
        if (!endpoints.empty() && alt > 0)
          libusb_set_interface_alt_setting(handle, kInterface, setting.bAlternateSetting);
      }
    }
    libusb_free_config_descriptor(config);
    return endpoints;
  }

  std::shared_ptr<Opened> Find(int handle) {
    std::lock_guard lock(m_mutex);
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : it->second;
  }

  int Transfer(int handle, int pipe, uint8_t* data, int length, bool in) {
    std::shared_ptr<Opened> opened = Find(handle);
    if (!opened || pipe < 0 || pipe >= static_cast<int>(opened->endpoints.size()) || length < 0) return -1;
    const uint8_t endpoint = opened->endpoints[pipe];
    if (((endpoint & LIBUSB_ENDPOINT_IN) != 0) != in) return -1;
    int moved = 0;
    int r = libusb_bulk_transfer(opened->handle, endpoint, data, length, &moved, kTransferTimeoutMs);
    return r == 0 ? moved : -1;
  }

  std::mutex m_mutex;
  libusb_context* m_context = nullptr;
  bool m_initFailed = false;
  std::vector<uint16_t> m_vendors;
  std::map<int, std::shared_ptr<Opened>> m_handles;
  std::map<std::vector<uint8_t>, std::weak_ptr<Opened>> m_byLocation;
  int m_nextHandle = 0;
};

LibusbLayer& DefaultLayer() {
  static LibusbLayer* layer = new LibusbLayer;  // outlives every device closed at exit
  return *layer;
}

std::atomic<IUsbLayer*> g_layer{nullptr};

}  // namespace

IUsbLayer& UsbLayer() {
  IUsbLayer* layer = g_layer.load(std::memory_order_acquire);
  return layer ? *layer : DefaultLayer();
}

void SetUsbLayer(IUsbLayer* layer) { g_layer.store(layer, std::memory_order_release); }

}  // namespace travo::usb

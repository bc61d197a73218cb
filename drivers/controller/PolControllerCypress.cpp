#include "PolControllerCypress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "Clock.h"
#include "Format.h"
#include "PromptHost.h"
#include "Tamsel.h"
#include "services/AppCounters.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CDriverPolControllerCypress, CDriverGeneric)

namespace {

constexpr double kPi = 3.14159265358979323846;

enum Command : int {
  kSetChannelValue = 0x67,
  kWriteLookupTable = 0x68,
  kGetChannelValues = 0x69,
  kWriteMemory = 0x70,
  kReadMemory = 0x71,
  kSetScramblingMode = 0x72,
  kSetPrescaler = 0x75,
};

// The units Connect looks for, in this order.
struct Unit {
  const char* nameFormat;
  int state;
  const char* displayName;  // null: the driver's own display name
};
constexpr Unit kUnits[] = {
    {"1004_%04d", CDriverPolControllerCypress::kTransmitter, "PID=1004 Zazarav TxBoard"},
    {"1005_%04d", CDriverPolControllerCypress::kBootstrap, "PID=1005 Bootstrap Firmware"},
    {"1006_%04d", CDriverPolControllerCypress::kMonitor, "PID=1006 Monitor Firmware"},
    {"1007_%04d", CDriverPolControllerCypress::kController, nullptr},
};

std::atomic<int> g_constructed{0};

void Put16(std::vector<unsigned char>& out, int value) {
  out.push_back(static_cast<unsigned char>(value & 0xFF));
  out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

}  // namespace

CDriverPolControllerCypress::CDriverPolControllerCypress()
    : CDriverPolControllerCypress(travo::EmulationModeSetting() ? 1 : 0) {}

CDriverPolControllerCypress::CDriverPolControllerCypress(int emulation)
    : m_DisplayName(travo::StrFormat("[%d] KX-11", g_constructed.fetch_add(1))), m_Emulation(emulation) {}

CDriverPolControllerCypress::~CDriverPolControllerCypress() = default;

int CDriverPolControllerCypress::Command(int command, const unsigned char* data, int length, unsigned char* reply,
                                         int replyLength) {
  int result = USBAPI_SendGenericCommand(m_UsbDeviceName.c_str(), 0, command, data, length, reply, replyLength);
  return result < 0 ? kUsbFailed : 0;
}

int CDriverPolControllerCypress::Connect() {
  if (m_Connected) Disconnect();
  if (m_Emulation) {
    travo::AppCounters().AppMessageBox(
        "Entering emulation mode. If you want to connect to real hardware, disable emulation mode in Tools/Options.",
        travo::MB_OK | travo::MB_ICONWARNING);
    m_State = kEmulation;
    m_Connected = 1;
    return 0;
  }
  for (const Unit& unit : kUnits) {
    std::string name = travo::StrFormat(unit.nameFormat, m_UsbIndex);
    if (USBAPI_CheckAvail(name.c_str()) == 1) {
      m_UsbDeviceName = name;
      m_State = unit.state;
      m_Connected = 1;
      return 0;
    }
  }
  return kAbsent;
}

int CDriverPolControllerCypress::Disconnect() {
  m_Connected = 0;
  return 0;
}

int CDriverPolControllerCypress::Lock() {
  if (m_InUse) return 0;
  m_InUse = 1;
  return 1;
}

std::string CDriverPolControllerCypress::GetDisplayName() {
  if (m_Connected) {
    // Scripts find the emulated controller by this one name, whichever
    // model it stands for.
    if (m_State == kEmulation) return "Pol.Controller Emulation";
    for (const Unit& unit : kUnits)
      if (unit.state == m_State && unit.displayName) return unit.displayName;
  }
  return m_DisplayName;
}

std::string CDriverPolControllerCypress::GetIdentification() const {
  std::lock_guard lock(m_Lock);
  return m_Identification;
}

int CDriverPolControllerCypress::ReadSettings() {
  {
    std::lock_guard lock(m_Lock);
    m_Identification = "Default";
  }
  m_SettingsRead = 1;
  return 0;
}

int CDriverPolControllerCypress::SetScramblingMode(int mode) {
  unsigned char reply = 0;
  if (m_State == kTransmitter) {
    const unsigned char off = 0;
    return Command(kSetScramblingMode, &off, 1, &reply, 1);
  }
  if (m_State != kController) return kNotSupported;
  // The hardware knows no mode 10 of its own; it plays it as 12.
  const unsigned char code = static_cast<unsigned char>(mode == 10 ? 12 : mode);
  int status = Command(kSetScramblingMode, &code, 1, &reply, 1);
  if (status == 0 && (mode == 11 || mode == 12)) {
    // These modes start from the element settings the user stored.
    for (int i = 0; i < 3 && status == 0; ++i) {
      int stored = travo::AppSettings().GetSettingInt("PolController", travo::StrFormat("WPL%d", i), 0);
      // In double: full scale (65535) restores exactly the maximum.
      status = SetChannelValue(i, static_cast<float>(double(GetMaxRetardation()) * stored / 65535.0));
    }
  }
  return status;
}

int CDriverPolControllerCypress::SetChannelValue(int channel, float value) {
  if (m_State != kController) return kNotSupported;
  std::vector<unsigned char> data{static_cast<unsigned char>(channel)};
  Put16(data, static_cast<int>(value));
  unsigned char reply = 0;
  return Command(kSetChannelValue, data.data(), static_cast<int>(data.size()), &reply, 1);
}

int CDriverPolControllerCypress::GetChannelValues(float* values, int count) {
  if (m_State != kController) return 0;
  unsigned char reply[6] = {};
  int status = Command(kGetChannelValues, nullptr, 0, reply, 6);
  if (status != 0) return status;
  // The reply holds three values.
  count = std::min(count, 3);
  for (int i = 0; i < count; ++i) values[i] = static_cast<float>(reply[2 * i] | (reply[2 * i + 1] << 8));
  return 0;
}

int CDriverPolControllerCypress::WriteLookupTable(int toMemory, int bank, double offset, double sinWeight,
                                                  double cosWeight, double amplitude) {
  if (m_State != kController) return kNotSupported;
  const double step = 1.0;
  const int entries = static_cast<int>(360.0 / step);
  for (int i = 0; i < entries; ++i) {
    const double theta = i * step / 180.0 * kPi;
    const double k = amplitude / kPi;
    const double s = sinWeight * k * std::sin(theta);
    const double t = cosWeight * k * std::cos(theta) + offset;
    const auto d1 = static_cast<uint16_t>(static_cast<int>((t * 0.5 + s + 45.0) * (1.0 / 90.0) * 4095.0));
    const auto d2 = static_cast<uint16_t>(static_cast<int>((s - t * 0.5 + 45.0) * (1.0 / 90.0) * 4095.0));
    std::vector<unsigned char> values;
    Put16(values, d1);
    Put16(values, d2);
    if (toMemory == 0) {
      std::vector<unsigned char> data;
      Put16(data, 4 * i);
      data.push_back(static_cast<unsigned char>(bank));
      data.insert(data.end(), values.begin(), values.end());
      unsigned char reply = 0;
      int status = Command(kWriteLookupTable, data.data(), static_cast<int>(data.size()), &reply, 1);
      if (status != 0) return status;
    } else {
      int address = kLookupTableAddress + (bank != 0 ? kLookupBankOffset : 0) + 4 * i;
      if (WriteMemory(address, values.data(), 4) != 1) return kUsbFailed;
    }
  }
  return 0;
}

int CDriverPolControllerCypress::SetPrescaler(int value) {
  if (m_State != kController) return kNotSupported;
  // Sent as 16 bits: a larger count would arrive as its low 16 bits.
  if (value < 0 || value > 0xFFFF) return kNotSupported;
  // High byte first, unlike every other value.
  const unsigned char data[2] = {static_cast<unsigned char>((value >> 8) & 0xFF),
                                 static_cast<unsigned char>(value & 0xFF)};
  unsigned char reply = 0;
  return Command(kSetPrescaler, data, 2, &reply, 1);
}

int CDriverPolControllerCypress::WriteMemory(int address, const unsigned char* data, int count) {
  if (count < 0 || count > 60) return 0;
  std::vector<unsigned char> bytes;
  Put16(bytes, address);
  bytes.insert(bytes.end(), data, data + count);
  unsigned char reply = 0;
  if (Command(kWriteMemory, bytes.data(), static_cast<int>(bytes.size()), &reply, 1) != 0) return 0;
  return reply != 0 ? 1 : 0;
}

int CDriverPolControllerCypress::ReadMemory(int address, unsigned char* buffer, int count) {
  if (count < 0 || count > 255) return kOutOfRange;
  std::vector<unsigned char> bytes;
  Put16(bytes, address);
  bytes.push_back(static_cast<unsigned char>(count));
  return Command(kReadMemory, bytes.data(), static_cast<int>(bytes.size()), buffer, count);
}

int CDriverPolControllerCypress::BootstrapFirmware(const std::string& path) {
  if (m_State != kBootstrap) return kNotSupported;
  std::ifstream file(path, std::ios::binary);
  if (!file) return kCannotOpen;
  std::vector<unsigned char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The loader's buffer holds no more; a larger image would be cut.
  if (image.size() > static_cast<size_t>(kMaxImageBytes)) return kOutOfRange;

  int result = 1;
  if (USBAPI_CheckAvail(m_UsbDeviceName.c_str()) != 1) {
    travo::AppCounters().AppMessageBox("Could not find hardware with USB-Bootstrap firmware installed!",
                                       travo::MB_OK | travo::MB_ICONWARNING);
  } else {
    result = USBAPI_BootstrapFromUSB(m_UsbDeviceName.c_str(), image.data(), static_cast<int>(image.size()), 0);
  }
  if (result != 0) return result;
  // The controller comes back under its new firmware's product id.
  travo::Clock().Sleep(kReenumerationMs);
  return Connect();
}

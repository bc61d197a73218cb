// Common variables, system flags, triggers, temperature control and the
// acquisition requests of the Velk driver.
#include <algorithm>
#include <cstring>

#include "Clock.h"
#include "Format.h"
#include "MeasurementTable.h"
#include "VelkDriverGeneric.h"
#include "services/AppLog.h"

namespace {

// Request addresses (class 0 unless noted; module 13 for the variables).
constexpr int kVariableModule = 13;
constexpr int kVariableWrite = 15;
constexpr int kVariableRead = 16;
constexpr int kVariableInfo = 17;

constexpr int kTypeInt = 6;
constexpr int kTypeText = 7;
constexpr int kTypeFloat = 15;

// The system flag word 0.5.0 and its two-bit fields.
constexpr uint32_t kFieldB = 0x0C;
constexpr uint32_t kFieldA = 0x30;
constexpr uint32_t kFieldOpticalSwitch = 0xC00;
constexpr uint32_t kFieldOutputTrigger = 0xC000;
constexpr uint32_t kFieldTriggerSync = 0x30000;
constexpr uint32_t kFlagC = 0x40000;

// Temperature control: 0.24.0 holds the drive direction.
constexpr int kDirectionId = 24;
constexpr uint32_t kSettleMs = 10;

std::vector<uint8_t> Address(int group, int id, int index) {
  std::vector<uint8_t> payload;
  for (int v : {group, id, index})
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return payload;
}

// A variable's 4-byte value as its type code shows it.
std::string FormatValue(int type, uint32_t bits) {
  if (type == kTypeFloat) {
    float f = 0;
    std::memcpy(&f, &bits, 4);
    return travo::StrFormat("%g", static_cast<double>(f));
  }
  return travo::StrFormat("%d", static_cast<int32_t>(bits));
}

// A temperature channel number: 0 or 1.
int TemperatureChannel(int channel) { return std::clamp(channel, 0, 1); }

}  // namespace

// --- Common variables --------------------------------------------------------

int CVelkDriverGeneric::CommonVariableGet(int group, int id, int index, int32_t& value) {
  if (!m_bConnected) return kNotConnected;
  value = -1;
  return Request(
      0, kVariableRead, kVariableModule, Address(group, id, index),
      [&](const Reply& reply) {
        value = ReadInt(reply.data);
        const int type = reply.header[7] & 0x7F;
        std::string shown = type == kTypeText ? std::string(reinterpret_cast<const char*>(reply.data),
                                                            static_cast<size_t>(reply.length))
                                              : FormatValue(type, static_cast<uint32_t>(value));
        shown = shown.substr(0, shown.find('\0'));
        LogDevice(travo::StrFormat("CommonVariableGet %d.%d.%d = ", group, id, index) + shown, __FILE__, __LINE__);
      },
      4);
}

int CVelkDriverGeneric::CommonVariableGetInt(int group, int id, int index, int& value) {
  int32_t v = -1;
  int r = CommonVariableGet(group, id, index, v);
  if (m_bConnected) value = v;
  return r;
}

int CVelkDriverGeneric::CommonVariableGetShort(int group, int id, int index, short& value) {
  int32_t v = -1;
  int r = CommonVariableGet(group, id, index, v);
  if (m_bConnected) value = static_cast<short>(static_cast<uint32_t>(v) & 0xFFFF);
  return r;
}

int CVelkDriverGeneric::CommonVariableGetFloat(int group, int id, int index, float& value) {
  int32_t v = -1;
  int r = CommonVariableGet(group, id, index, v);
  if (!m_bConnected) return r;
  if (r == 0 && !m_bEmulation) {
    std::memcpy(&value, &v, 4);
  } else {
    value = -1.0f;
  }
  return r;
}

int CVelkDriverGeneric::CommonVariableGetString(int group, int id, int index, std::string& text) {
  return Request(0, kVariableRead, kVariableModule, Address(group, id, index), [&](const Reply& reply) {
    // The text ends at its terminating zero when the instrument sends one.
    text.clear();
    if (reply.length > 0) text.assign(reinterpret_cast<const char*>(reply.data), static_cast<size_t>(reply.length));
    text = text.substr(0, text.find('\0'));
    LogDevice(travo::StrFormat("CommonVariableGet %d.%d.%d = %s", group, id, index, text.c_str()), __FILE__, __LINE__);
  });
}

int CVelkDriverGeneric::CommonVariableSet(int group, int id, int index, int type, uint32_t value) {
  if (!m_bConnected) return kNotConnected;
  if (m_bEmulation) return 0;
  LogDevice(travo::StrFormat("CommonVariableSet %d.%d.%d = ", group, id, index) + FormatValue(type, value), __FILE__,
            __LINE__);
  int r = OpenLink();
  if (r != 0) return r;
  m_bSettingsRead = 0;  // the instrument's settings change: read them again
  std::vector<uint8_t> payload = Address(group, id, index);
  AppendInt(payload, static_cast<uint32_t>(type));
  AppendInt(payload, value);
  return Request(0, kVariableWrite, kVariableModule, payload);
}

int CVelkDriverGeneric::CommonVariableSetInt(int group, int id, int index, int value) {
  return CommonVariableSet(group, id, index, kTypeInt, static_cast<uint32_t>(value));
}

int CVelkDriverGeneric::CommonVariableSetFloat(int group, int id, int index, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return CommonVariableSet(group, id, index, kTypeFloat, bits);
}

int CVelkDriverGeneric::CommonVariableSetString(int group, int id, int index, const std::string& text) {
  if (!m_bConnected) return kNotConnected;
  if (m_bEmulation) return 0;
  LogDevice(travo::StrFormat("CommonVariableSet %d.%d.%d = %s", group, id, index, text.c_str()), __FILE__, __LINE__);
  int r = OpenLink();
  if (r != 0) return r;
  m_bSettingsRead = 0;
  std::vector<uint8_t> payload = Address(group, id, index);
  AppendInt(payload, kTypeText);
  AppendText(payload, text);
  return Request(0, kVariableWrite, kVariableModule, payload);
}

int CVelkDriverGeneric::CommonVariableGetInfo(int group, int id, int& a, int& b, std::string& name) {
  std::vector<uint8_t> payload = Address(group, id, 0);
  payload.resize(8);
  return Request(
      0, kVariableInfo, kVariableModule, payload,
      [&](const Reply& reply) {
        a = ReadInt(reply.data);
        b = ReadInt(reply.data + 4);
        name.assign(reinterpret_cast<const char*>(reply.data + 8), static_cast<size_t>(reply.length - 8));
        name = name.substr(0, name.find('\0'));
      },
      8);
}

// --- System requests ---------------------------------------------------------

int CVelkDriverGeneric::WriteConfigToFlash(int a, int b) {
  std::vector<uint8_t> payload;
  AppendInt(payload, static_cast<uint32_t>(a));
  AppendInt(payload, static_cast<uint32_t>(b));
  return Request(0, 9, kVariableModule, payload);
}

int CVelkDriverGeneric::QuerySystemBlock18() {
  return Request(0, 18, 0, {},
                 [&](const Reply& reply) { m_SystemBlock.assign(reply.data, reply.data + reply.length); });
}

int CVelkDriverGeneric::QuerySystemBlock19(int32_t& value) {
  return Request(
      0, 19, 0, {}, [&](const Reply& reply) { value = ReadInt(reply.data); }, 4);
}

int CVelkDriverGeneric::QuerySystemBlock27() {
  return Request(0, 27, 0, {},
                 [&](const Reply& reply) { m_SystemBlock.assign(reply.data, reply.data + reply.length); });
}

// --- System flags ------------------------------------------------------------

int CVelkDriverGeneric::SetSystemFlagField(uint32_t mask, uint32_t pattern) {
  int flags = 0;
  int r = CommonVariableGetInt(0, 5, 0, flags);
  if (r != 0) return r;
  return CommonVariableSetInt(0, 5, 0, static_cast<int>((static_cast<uint32_t>(flags) & ~mask) | pattern));
}

int CVelkDriverGeneric::SetSystemFlagA(int on) { return SetSystemFlagField(kFieldA, on ? 0x20 : 0x10); }

int CVelkDriverGeneric::SetSystemFlagB(int on) { return SetSystemFlagField(kFieldB, on ? 0x04 : 0x08); }

int CVelkDriverGeneric::SetPolarimeterOutputTrigger(int on) {
  travo::AppLog().LogInfo(on ? "Polarimeter Output Trigger On" : "Polarimeter Output Trigger Off", __FILE__, __LINE__);
  return SetSystemFlagField(kFieldOutputTrigger, on ? 0x4000 : 0x8000);
}

int CVelkDriverGeneric::SetPolControllerTriggerSync(int on) {
  travo::AppLog().LogInfo(on ? "PolCon Output Trigger Sync On" : "PolCon Output Trigger Sync Off", __FILE__, __LINE__);
  return SetSystemFlagField(kFieldTriggerSync, on ? 0x10000 : 0x20000);
}

int CVelkDriverGeneric::SetOpticalSwitch(int internal, int force) {
  if (!m_bHasOpticalSwitch) return kNoOpticalSwitch;
  const int wanted = internal ? 1 : 0;
  int r = 0;
  if (force || wanted != m_OpticalSwitchState) {
    travo::AppLog().LogInfo(internal ? "Opt.Switch=Internal" : "Opt.Switch=External", __FILE__, __LINE__);
    r = SetSystemFlagField(kFieldOpticalSwitch, internal ? 0x800 : 0x400);
  }
  m_OpticalSwitchState = wanted;
  return r;
}

int CVelkDriverGeneric::GetSystemValue18(int& value) { return CommonVariableGetInt(0, 18, 0, value); }

int CVelkDriverGeneric::GetSystemFlagC(int& flag) {
  int flags = 0;
  int r = CommonVariableGetInt(0, 5, 0, flags);
  flag = (r == 0 && (static_cast<uint32_t>(flags) & kFlagC) != 0) ? 1 : 0;
  return r;
}

// --- Temperature control -----------------------------------------------------

int CVelkDriverGeneric::SetAnalogOutputLevels(const float levels[4]) {
  std::vector<uint8_t> payload(16);
  std::memcpy(payload.data(), levels, 16);
  return Request(6, 43, 16, payload);
}

int CVelkDriverGeneric::SetTemperatureControl(int channel, int mode) {
  channel = TemperatureChannel(channel);
  const int k = channel ^ (m_bTemperatureChannelSwap ? 1 : 0);
  const bool heat = mode == 2;
  const bool cool = mode == 1;
  auto logMode = [&] {
    const char* format = heat ? "Heating #%d..." : cool ? "Cooling #%d..." : "Temp=off...";
    travo::AppLog().LogInfo(travo::StrFormat(format, channel), __FILE__, __LINE__);
  };
  float levels[4];
  if (m_TemperatureElementKind[channel] == 3) {
    std::fill(levels, levels + 4, -1.0f);
    if (heat || cool) levels[2 * k + 1] = 1.0f;
    if (heat) CommonVariableSetInt(0, kDirectionId, 0, 0);
    if (cool) CommonVariableSetInt(0, kDirectionId, 0, 2 << k);
  } else {
    const float start[4] = {1.0f, -1.0f, 1.0f, -1.0f};
    std::copy(start, start + 4, levels);
    if (heat) {
      levels[2 * k + 1] = 1.0f;
      levels[2 * k] = -1.0f;
    } else if (cool) {
      levels[2 * k] = levels[2 * k + 1] = 1.0f;
    }
  }
  logMode();
  return SetAnalogOutputLevels(levels);
}

int CVelkDriverGeneric::DetectTemperatureElements(int channel, int& kind) {
  channel = TemperatureChannel(channel);
  if (m_bEmulation) {
    kind = 1;
    return 0;
  }
  auto settle = [] { travo::Clock().Sleep(kSettleMs); };
  int kinds[2] = {0, 0};
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < 3; ++t) {
      bool found = false;
      float levels[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
      levels[2 * c] = 1.0f;
      SetAnalogOutputLevels(levels);
      CommonVariableSetInt(0, kDirectionId, 0, 0);
      settle();
      auto drive = [&](float level) {
        levels[2 * c] = level;
        SetAnalogOutputLevels(levels);
      };
      int flag = 0;
      if (t == 0) {
        // An element that counts the rising edges of its drive.
        int r = SetSystemFlagA(0);
        if (r != 0) return r;
        for (int i = 0; i < 10; ++i) {
          drive(-1.0f);
          settle();
          drive(1.0f);
        }
        int value = 0;
        r = GetSystemValue18(value);
        if (r != 0) return r;
        found = value > 8 && value < 12;
      } else if (t == 1) {
        // An element whose flag C follows its drive.
        int passes = 0;
        for (; passes < 10; ++passes) {
          drive(-1.0f);
          settle();
          GetSystemFlagC(flag);
          if (flag == 1) break;
          drive(1.0f);
          settle();
          GetSystemFlagC(flag);
          if (flag == 0) break;
        }
        found = passes == 10;
      } else {
        // An element whose flag C follows the drive direction.
        int passes = 0;
        for (; passes < 10; ++passes) {
          CommonVariableSetInt(0, kDirectionId, 0, 2 << c);
          settle();
          GetSystemFlagC(flag);
          GetSystemFlagC(flag);
          if (flag == 0) break;
          CommonVariableSetInt(0, kDirectionId, 0, 0);
          for (int i = 0; i < 20; ++i) {
            settle();
            GetSystemFlagC(flag);
          }
          GetSystemFlagC(flag);
          if (flag == 1) break;
        }
        found = passes == 10;
      }
      if (found) kinds[c] = t + 1;
    }
  }
  const bool swap =
      (kinds[0] == 0 && kinds[1] != 0) || (kinds[0] == 2 && kinds[1] == 2) || (kinds[0] == 3 && kinds[1] == 3);
  if (swap) std::swap(kinds[0], kinds[1]);
  m_bTemperatureChannelSwap = swap ? 1 : 0;
  m_TemperatureElementKind[0] = kinds[0];
  m_TemperatureElementKind[1] = kinds[1];
  kind = kinds[channel];
  return 0;
}

// --- Acquisition -------------------------------------------------------------

int CVelkDriverGeneric::SetAcquisitionState(int value) {
  std::vector<uint8_t> payload;
  AppendInt(payload, static_cast<uint32_t>(value));
  return Request(6, 44, kVariableModule, payload);
}

int CVelkDriverGeneric::ReadAcquisitionBlock(int mode, CMeasurementTable& measurement) {
  std::vector<uint8_t> payload;
  AppendInt(payload, 0xFFFFFFFFu);
  AppendInt(payload, 0x7FFFFFFFu);
  int status = 0;
  int r = Request(6, 45, kVariableModule, payload, [&](const Reply& reply) {
    const int columns = reply.header[6];
    // A block without columns cannot be cut into rows.
    if (columns == 0) {
      status = kReplyTooShort;
      return;
    }
    const bool shortSamples = mode == 3 || mode == 4;
    const int sampleBytes = shortSamples ? 2 : 4;
    const int rows = reply.length / (sampleBytes * columns);
    measurement.ResetData();
    if (shortSamples) {
      measurement.SetCellTypeShort();
    } else {
      measurement.SetCellTypeFloat();
    }
    if (measurement.SetSize(rows, columns) != 0) {
      status = kFailed;
      return;
    }
    // Whole rows only: a part row at the end of the reply is dropped.
    if (rows > 0) std::memcpy(measurement.GetData(), reply.data, static_cast<size_t>(rows) * columns * sampleBytes);
  });
  return r != 0 ? r : status;
}

int CVelkDriverGeneric::SetAnalogOutputBlock(const uint8_t block[40]) {
  return Request(4, 1, kVariableModule, std::vector<uint8_t>(block, block + 40));
}

// The datagram wrapper, the request pattern and the requests of the Velk
// driver that need no instrument variables: identification, self-test,
// echo, the link test and the texts of the status bits.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Format.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppLog.h"

namespace {

// The emulated self-test report counts up over the process.
std::atomic<int> g_emulatedSelfTests{0};

constexpr int kLinkTestBytes = 2000;

}  // namespace

int CVelkDriverGeneric::SendDatagram(int channel, const uint8_t* data, int length, int typeCode, int command,
                                     int module, int flag, uint8_t* status, int* replyLength) {
  int r = VelkAPI_SendDatagram(channel, data, length, typeCode, command, module, flag, status, replyLength);
  int failed = VelkAPI_GetParameter(channel, "ReconnectFailed");
  int successes = VelkAPI_GetParameter(channel, "ReconnectSuccessCount");
  if (failed != m_LastReconnectFailed && failed != 0) {
    int count = VelkAPI_GetParameter(channel, "ReconnectFailedCount");
    travo::AppLog().LogCategory("USBDriver", travo::StrFormat("USB reconnect failed %d times", count), __FILE__,
                                __LINE__);
  }
  if (successes != m_LastReconnectSuccessCount)
    travo::AppLog().LogCategory("USBDriver", travo::StrFormat("USB reconnect succeeded %d times", successes), __FILE__,
                                __LINE__);
  m_LastReconnectFailed = failed;
  m_LastReconnectSuccessCount = successes;
  return r;
}

int CVelkDriverGeneric::Request(int typeCode, int command, int module, const std::vector<uint8_t>& payload,
                                const std::function<void(const Reply&)>& readReply, int fixedPart) {
  if (!m_bConnected) return kNotConnected;
  if (m_bEmulation) return 0;
  int r = OpenLink();
  if (r != 0) return r;
  std::lock_guard lock(m_DatagramLock);
  uint8_t header[8] = {};
  int length = 0;
  r = SendDatagram(m_Channel, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()), typeCode,
                   command, module, 0, header, &length);
  if (r != 0) return r;
  // The library keeps the reply (and its channel locked) until the release;
  // it is released on every path, read or not.
  if (length > 0 || fixedPart > 0) {
    const uint8_t* data = length > 0 ? VelkAPI_SendDatagramGet(m_Channel) : nullptr;
    const int kept = data ? length : 0;
    if (kept < fixedPart) {
      r = kReplyTooShort;
    } else if (readReply) {
      readReply(Reply{data, kept, header});
    }
    if (length > 0) VelkAPI_SendDatagramRelease(m_Channel, length);
  } else if (readReply) {
    readReply(Reply{nullptr, 0, header});
  }
  return r;
}

int CVelkDriverGeneric::RequestLong(int timeoutMs, int typeCode, int command, int module,
                                    const std::vector<uint8_t>& payload,
                                    const std::function<void(const Reply&)>& readReply, int fixedPart) {
  if (!m_bConnected) return kNotConnected;
  if (m_bEmulation) return 0;
  int previous = -1;
  const bool raise = VelkAPI_GetTimeout(m_Channel, &previous) == 0 && previous < timeoutMs;
  if (raise) VelkAPI_SetTimeout(m_Channel, timeoutMs);
  int r = Request(typeCode, command, module, payload, readReply, fixedPart);
  if (raise) VelkAPI_SetTimeout(m_Channel, previous);
  return r;
}

void CVelkDriverGeneric::AppendInt(std::vector<uint8_t>& payload, uint32_t value) {
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void CVelkDriverGeneric::AppendShort(std::vector<uint8_t>& payload, uint16_t value) {
  payload.push_back(static_cast<uint8_t>(value));
  payload.push_back(static_cast<uint8_t>(value >> 8));
}

void CVelkDriverGeneric::AppendText(std::vector<uint8_t>& payload, const std::string& text) {
  payload.insert(payload.end(), text.begin(), text.end());
  payload.push_back(0);
}

int32_t CVelkDriverGeneric::ReadInt(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}

void CVelkDriverGeneric::LogDevice(const std::string& text, const char* file, int line) {
  travo::AppLog().LogCategory("VelkDevice", text, file, line);
}

int CVelkDriverGeneric::SendQuery(std::string& text) {
  text = "Error!";
  if (m_bConnected && m_bEmulation) {
    text = "Emulation";
    return 0;
  }
  return Request(0, 0, 0, {}, [&](const Reply& reply) {
    text.assign(reinterpret_cast<const char*>(reply.data), static_cast<size_t>(reply.length));
  });
}

int CVelkDriverGeneric::SelfTest(std::string& text) {
  text.clear();
  if (m_bConnected && m_bEmulation) {
    text = travo::StrFormat("Test %d\r\n", g_emulatedSelfTests++);
    return 0;
  }
  return Request(0, 7, 0, {}, [&](const Reply& reply) {
    if (reply.length > 0) text.assign(reinterpret_cast<const char*>(reply.data), static_cast<size_t>(reply.length));
  });
}

int CVelkDriverGeneric::Echo(const uint8_t* data, int length, uint8_t* buffer, int capacity, int& replyLength) {
  std::vector<uint8_t> payload;
  if (data && length > 0) payload.assign(data, data + length);
  bool lengthDiffers = false;
  int r = Request(0, 2, 0, payload, [&](const Reply& reply) {
    if (length > 0 && reply.length != length) {
      lengthDiffers = true;
      return;
    }
    replyLength = reply.length;
    int n = std::min(reply.length, capacity);
    if (buffer && n > 0) std::memcpy(buffer, reply.data, static_cast<size_t>(n));
  });
  if (r == 0 && lengthDiffers) return kFailed;
  return r;
}

int CVelkDriverGeneric::RunLinkTest() {
  std::vector<uint8_t> block(kLinkTestBytes, 0x7B);
  std::vector<uint8_t> received(kLinkTestBytes, 0x7A);
  int replyLength = 0;
  int r = Echo(block.data(), kLinkTestBytes, received.data(), kLinkTestBytes, replyLength);
  if (r == 1) {
    // One retry with bit 0 of the system flag word toggled.
    int flags = 0;
    CommonVariableGetInt(0, 5, 0, flags);
    CommonVariableSetInt(0, 16, 0, 27615);
    r = CommonVariableGetInt(0, 5, 0, flags);
    if (r == 0) r = CommonVariableSetInt(0, 5, 0, flags ^ 1);
    if (r == 0) r = CommonVariableGetInt(0, 5, 0, flags);
    if (r == 0) r = Echo(block.data(), kLinkTestBytes, received.data(), kLinkTestBytes, replyLength);
  }
  return r == 0 ? 0 : 1;
}

std::string CVelkDriverGeneric::GetErrorText(uint32_t status) {
  if (status == 0) return "OK.";
  static const struct {
    uint32_t bit;
    const char* label;
  } kLabels[] = {
      {0x1, "ADC Offset Error:"}, {0x10000, "ADC Offset Warning:"}, {0x2, "ADC Asymmetry Error:"}, {0x4, "ADC Error:"},
      {0x8, "GPIB Error:"},       {0x10, "PolController Error:"},   {0x40, "USB Error:"},
  };
  std::string text;
  for (const auto& entry : kLabels)
    if (status & entry.bit) text += entry.label;
  return text.empty() ? "Generic Error:" : text;
}

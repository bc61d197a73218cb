// The VelkAPI_* exports over the channel table.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "Format.h"
#include "IdentityText.h"
#include "StringUtil.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"

using travo::StrFormat;
using travo::link::Channels;
using travo::link::Packet;
using travo::link::VelkChannel;

namespace {

constexpr int kBadChannel = 10;
constexpr int kDescriptorTimeoutMs = 2000;
constexpr int kUsbProducts[] = {0x1008, 0x1003};
constexpr int kUsbIndices = 16;

VelkChannel* Find(int channel) { return Channels().Get(channel); }

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

void CopyText(char* destination, const std::string& text) {
  if (!destination) return;
  size_t n = std::min(text.size(), static_cast<size_t>(VELK_TEXT_CAPACITY - 1));
  std::memcpy(destination, text.data(), n);
  destination[n] = '\0';
}

// The channel is opened when it is closed; the open's error, or 0.
int EnsureOpen(VelkChannel& channel) { return channel.IsOpen() ? 0 : channel.Open(); }

int SendAndResponse(VelkChannel& channel, const unsigned char* command, int commandLength, unsigned char* reply,
                    unsigned short* replyLength, int replyCapacity) {
  int r = EnsureOpen(channel);
  if (r != 0) return r;
  if (!channel.Lock()) return travo::link::kErrLockUnusable;
  const auto& api = channel.Api();
  const int length = static_cast<unsigned short>(commandLength);
  const int written = api.PutTx(channel.transportDevice.c_str(), channel.pipe, command, length);
  if (written != length) {
    // Nothing written is a failure too, not a success.
    r = written != 0 ? written : travo::link::kErrTransmit;
  } else {
    int got =
        api.GetRxBuffer(channel.transportDevice.c_str(), channel.pipe, reply, reply ? std::max(0, replyCapacity) : 0);
    if (replyLength) *replyLength = static_cast<unsigned short>(got);
  }
  channel.Unlock();
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Channel set-up and lifetime.

// The lock only orders the calls below with exchanges; they do not reach the
// transport, so they go on when it cannot be taken.
extern "C" int VelkAPI_GetDeviceName(int channel, char* name) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  (void)c->Lock();
  CopyText(name, c->DeviceName());
  c->Unlock();
  return 0;
}

extern "C" int VelkAPI_GetDeviceConfig(int channel, char* deviceName, char* transportLibrary, char* transportDevice,
                                       int* pipe, int* timeoutMs) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  (void)c->Lock();
  CopyText(deviceName, c->DeviceName());
  CopyText(transportLibrary, c->transportLibrary);
  CopyText(transportDevice, c->transportDevice);
  if (pipe) *pipe = c->pipe;
  if (timeoutMs) *timeoutMs = c->Timeout();
  c->Unlock();
  return 0;
}

extern "C" int VelkAPI_SetDescriptor(int channel, const char* deviceName, const char* transportLibrary,
                                     const char* transportDevice, int pipe, int timeoutMs) {
  VelkChannel* held = channel >= 0 ? Find(channel) : nullptr;
  if (held) (void)held->Lock();
  int result =
      Channels().FindOrAdd(channel, Text(deviceName), Text(transportLibrary), Text(transportDevice), pipe, timeoutMs);
  if (held) held->Unlock();
  return result;
}

extern "C" int VelkAPI_OpenDescriptor(const char* descriptor) {
  const std::string text = Text(descriptor);
  if (text.empty()) return -1;
  if (!travo::StartsWithNoCase(text, "USB::")) {
    int channel = Channels().FindOrAdd(-1, text, "", text, 0, kDescriptorTimeoutMs);
    if (channel < 0) return -1;
    return Find(channel)->Open() == 0 ? channel : -1;
  }
  const std::string serial = text.substr(5);
  for (int product : kUsbProducts) {
    int channel = Channels().FindOrAdd(-1, "USB::" + serial, "Tamsel.dll",
                                       StrFormat("%04X_*%s", product, serial.c_str()), 0, kDescriptorTimeoutMs);
    if (channel < 0) continue;
    if (Find(channel)->Open() == 0) return channel;
  }
  return -1;
}

extern "C" int VelkAPI_Open(int channel) {
  VelkChannel* c = Find(channel);
  return c ? c->Open() : kBadChannel;
}

extern "C" int VelkAPI_Close(int channel) {
  VelkChannel* c = Find(channel);
  return c ? c->Close() : kBadChannel;
}

extern "C" int VelkAPI_CloseRefCount(int channel) {
  VelkChannel* c = Find(channel);
  return c ? c->CloseRefCount() : kBadChannel;
}

extern "C" int VelkAPI_SetTimeout(int channel, int timeoutMs) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  if (!c->Lock()) return travo::link::kErrLockUnusable;
  int r = c->SetTimeout(timeoutMs);
  c->Unlock();
  return r;
}

extern "C" int VelkAPI_GetTimeout(int channel, int* timeoutMs) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  (void)c->Lock();
  if (timeoutMs) *timeoutMs = c->Timeout();
  c->Unlock();
  return 0;
}

// ---------------------------------------------------------------------------
// Traffic.

extern "C" int VelkAPI_SendDatagram(int channel, const unsigned char* data, int length, int typeCode, int command,
                                    int module, int flag, unsigned char* replyHeader, int* replyLength) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  return c->SendDatagram(data, length, typeCode, command, module, flag, replyHeader, replyLength);
}

extern "C" unsigned char* VelkAPI_SendDatagramGet(int channel) {
  VelkChannel* c = Find(channel);
  return c ? const_cast<unsigned char*>(c->ReplyData()) : nullptr;
}

extern "C" int VelkAPI_SendDatagramGetSize(int channel) {
  VelkChannel* c = Find(channel);
  if (!c) return 0;
  const auto getSize = c->Api().SendDatagramGetSize;
  if (!c->IsOpen() || !getSize) return c->ReplyLength();
  // Asked while a reply is being read, the channel already holds its lock.
  if (c->ReplyHeld()) return getSize(c->transportDevice.c_str());
  // Without the lock the transport is not asked: no reply is known.
  if (!c->Lock()) return -1;
  int r = getSize(c->transportDevice.c_str());
  c->Unlock();
  return r;
}

extern "C" void VelkAPI_SendDatagramGetCopyMem(int channel, void* destination, int length) {
  VelkChannel* c = Find(channel);
  if (!c || !destination || length <= 0) return;
  const int kept = std::min(length, c->ReplyLength());
  if (kept > 0 && c->ReplyData()) std::memcpy(destination, c->ReplyData(), kept);
}

extern "C" int VelkAPI_SendDatagramRelease(int channel, int replyLength) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  if (replyLength > 0) c->ReleaseReply();
  return 0;
}

extern "C" int VelkAPI_SendPacket(int channel, unsigned short typeWord, int address, int final,
                                  const unsigned char* payload, int payloadLength, unsigned short* replyTypeWord,
                                  int* replyAddress, int* replyFinal, unsigned char* replyPayload,
                                  unsigned short* replyPayloadLength, int /*unused*/) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  Packet reply;
  int r = c->SendPacket(typeWord, static_cast<uint32_t>(address), final, payload, payloadLength, reply);
  if (r != 0) return r;
  if (replyTypeWord) *replyTypeWord = reply.typeWord;
  if (replyAddress) *replyAddress = static_cast<int>(reply.address);
  if (replyFinal) *replyFinal = reply.final;
  if (replyPayload && reply.payloadLength > 0) std::memcpy(replyPayload, reply.Payload(), reply.payloadLength);
  if (replyPayloadLength) *replyPayloadLength = static_cast<unsigned short>(reply.payloadLength);
  return 0;
}

extern "C" int VelkAPI_SendAndResponse(int channel, const unsigned char* command, int commandLength,
                                       unsigned char* reply, unsigned short* replyLength, int replyCapacity) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  return SendAndResponse(*c, command, commandLength, reply, replyLength, replyCapacity);
}

extern "C" int VelkAPI_HandleBriselTrigger(int channel, int mode, int* status) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  int r = EnsureOpen(*c);
  if (r != 0) return r;
  const auto trigger = c->Api().HandleBriselTrigger;
  if (!trigger) return travo::link::kErrUnsupported;
  int ignored = 0;
  if (!c->Lock()) return travo::link::kErrLockUnusable;
  r = trigger(c->transportDevice.c_str(), c->pipe, mode, status ? status : &ignored);
  c->Unlock();
  return r;
}

extern "C" int VelkUtility_Calibrate(int channel) {
  VelkChannel* c = Find(channel);
  if (!c) return 0;
  unsigned char reply[128];
  unsigned short length = 0;
  static const unsigned char kQuery[] = {'*', 'I', 'D', 'N', '?'};
  // One byte is kept for the terminating zero.
  if (SendAndResponse(*c, kQuery, 5, reply, &length, sizeof reply - 1) == 0)
    reply[std::min<int>(length, sizeof reply - 1)] = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Diagnostics.

extern "C" int VelkAPI_GetParameter(int channel, const char* name) {
  VelkChannel* c = Find(channel);
  if (!c) return kBadChannel;
  const std::string parameter = Text(name);
  if (parameter == "LastInterfaceError") return c->LastInterfaceError();
  if (parameter == "ReconnectFailed") return c->reconnectFailed ? 1 : 0;
  if (parameter == "ReconnectFailedCount") return c->reconnectFailedCount;
  if (parameter == "ReconnectSuccessCount") return c->reconnectSuccessCount;
  return -1;
}

extern "C" int VelkAPI_GetErrorCounters(int* resync, int* second, int* third) {
  auto& counters = Channels().counters;
  if (resync) *resync = counters.resync.load();
  if (second) *second = counters.second.load();
  if (third) *third = counters.third.load();
  return 0;
}

// ---------------------------------------------------------------------------
// USB enumeration.

int VelkAPI_EnumerateUSBDevices(std::vector<std::string>& serials, std::vector<std::string>& models) {
  serials.clear();
  models.clear();
  for (int product : kUsbProducts) {
    for (int index = 0; index < kUsbIndices; ++index) {
      const std::string device = StrFormat("%04X_#%04X", product, index);
      int channel = Channels().FindOrAdd(-1, "USB::" + device, "Tamsel.dll", device, 0, kDescriptorTimeoutMs);
      VelkChannel* c = Find(channel);
      if (!c || c->Open() != 0) continue;
      unsigned char header[8];
      int length = -1;
      if (c->SendDatagram(nullptr, 0, 0, 0, 0, 0, header, &length) == 0) {
        std::string identity;
        if (length > 0 && c->ReplyData())
          identity.assign(reinterpret_cast<const char*>(c->ReplyData()), static_cast<size_t>(length));
        if (length > 0) c->ReleaseReply();
        serials.push_back(travo::link::IdentityValue(identity, "SNHW"));
        models.push_back(travo::link::IdentityValue(identity, "MDL"));
      }
      c->CloseRefCount();
    }
  }
  return 0;
}

extern "C" int VelkAPI_EnumerateUSBDevicesList(int* count, char* serials, char* models) {
  std::vector<std::string> serialList, modelList;
  int r = VelkAPI_EnumerateUSBDevices(serialList, modelList);
  std::string serialText, modelText;
  int listed = 0;
  if (r == 0) {
    for (size_t i = 0; i < serialList.size() && i < modelList.size(); ++i) {
      std::string serial = serialText + serialList[i] + ";";
      std::string model = modelText + modelList[i] + ";";
      if (serial.size() >= VELK_LIST_CAPACITY || model.size() >= VELK_LIST_CAPACITY) continue;
      serialText = std::move(serial);
      modelText = std::move(model);
      ++listed;
    }
  }
  if (count) *count = r == 0 ? listed : -1;
  if (serials) std::memcpy(serials, serialText.c_str(), serialText.size() + 1);
  if (models) std::memcpy(models, modelText.c_str(), modelText.size() + 1);
  return 0;
}

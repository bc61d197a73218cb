#include "VelkGpibMaster.h"

#include "Clock.h"
#include "VelkDriverDll.h"
#include "services/AppSettings.h"

namespace {

// Request addresses on the master instrument (module, command).
constexpr int kModuleSystem = 0;
constexpr int kModuleWrite = 8;
constexpr int kModuleVariables = 13;
constexpr int kMasterOff = 20;
constexpr int kMasterOn = 21;
constexpr int kGpibStatus = 25;
constexpr int kGpibWrite = 22;
constexpr int kGpibRead = 23;
constexpr int kSerialPoll = 26;
constexpr int kVariableWrite = 15;
constexpr int kVariableRead = 16;

constexpr int kTypeInt = 6;
// Written to 0.16.0 before the master state 0.19.0 is read or switched.
constexpr int32_t kMasterKey = 27615;

constexpr int kCommunicationError = 10;
constexpr int kNoLink = 63;
constexpr int kMasterRefused = static_cast<int>(0x80000103u);
constexpr int kReadFailed = static_cast<int>(0xBFFF003Eu);

constexpr int32_t kReadChunk = 900;
constexpr uint32_t kReadTimeoutMs = 16000;
// No instrument answers more: a longer text ends the read as a time-out does.
constexpr size_t kMaxAnswer = size_t{1} << 20;
constexpr uint32_t kWriteSettleMs = 30;
constexpr uint32_t kReadRetryMs = 10;

void Put32(std::vector<uint8_t>& bytes, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<size_t>(i)];
  return static_cast<int32_t>(v);
}

}  // namespace

CVelkGpibMaster::~CVelkGpibMaster() {
  if (m_OpenCount > 0) Close(0);
}

int CVelkGpibMaster::Request(int module, int command, const std::vector<uint8_t>& data, std::vector<uint8_t>* reply) {
  std::lock_guard lock(m_Lock);
  if (reply) reply->clear();
  unsigned char header[8] = {};
  int replyLength = 0;
  const int result = VelkAPI_SendDatagram(m_Link, data.data(), static_cast<int>(data.size()), 0, command, module, 0,
                                          header, &replyLength);
  if (result == 0 && replyLength > 0) {
    // A kept reply holds the transport until it is released, wanted or not.
    const unsigned char* bytes = VelkAPI_SendDatagramGet(m_Link);
    if (bytes && reply) reply->assign(bytes, bytes + replyLength);
    VelkAPI_SendDatagramRelease(m_Link, replyLength);
  }
  return result;
}

int CVelkGpibMaster::ReadSystemVariable(int group, int id, int index, int32_t& value) {
  std::vector<uint8_t> data;
  for (int32_t word : {group, id, index}) Put32(data, word);
  std::vector<uint8_t> reply;
  const int result = Request(kModuleVariables, kVariableRead, data, &reply);
  value = (result == 0 && reply.size() >= 4) ? Get32(reply, 0) : -1;
  return result;
}

int CVelkGpibMaster::WriteSystemVariable(int group, int id, int index, int type, int32_t value) {
  std::vector<uint8_t> data;
  for (int32_t word : {group, id, index, type, value}) Put32(data, word);
  return Request(kModuleVariables, kVariableWrite, data, nullptr);
}

int CVelkGpibMaster::SwitchMaster(bool on) {
  std::lock_guard lock(m_Lock);
  WriteSystemVariable(0, 16, 0, kTypeInt, kMasterKey);
  int32_t state = -1;
  const int result = ReadSystemVariable(0, 19, 0, state);
  if (result != 0 || (state != 0) == on) return result;
  return Request(kModuleSystem, on ? kMasterOn : kMasterOff, {}, nullptr);
}

int CVelkGpibMaster::EnableMaster() { return SwitchMaster(true); }

int CVelkGpibMaster::DisableMaster() { return SwitchMaster(false); }

int CVelkGpibMaster::ReadGpibStatus(GpibStatus& status) {
  std::vector<uint8_t> reply;
  const int result = Request(kModuleSystem, kGpibStatus, {}, &reply);
  if (result != 0) return result;
  // Three values at least; an older instrument leaves out the controller's
  // flags and status, which then read as an active controller.
  if (reply.size() < 12) return kCommunicationError;
  status.messageComplete = Get32(reply, 0);
  status.controllerFlags = reply.size() >= 20 ? Get32(reply, 12) : 1;
  status.controllerStatus = reply.size() >= 20 ? Get32(reply, 16) : 0x80;
  return 0;
}

int CVelkGpibMaster::IsMasterActive(int& active) {
  active = 0;
  GpibStatus status;
  const int result = ReadGpibStatus(status);
  if (result == 0) active = (status.controllerFlags >= 1 && (status.controllerStatus & 0x80) != 0) ? 1 : 0;
  return result;
}

int CVelkGpibMaster::IsMessageComplete(int& complete) {
  complete = 0;
  GpibStatus status;
  const int result = ReadGpibStatus(status);
  if (result == 0) complete = status.messageComplete == 1 ? 1 : 0;
  return result;
}

int CVelkGpibMaster::Open(const std::string& descriptor) {
  std::lock_guard lock(m_Lock);
  if (m_OpenCount > 0 && m_Link >= 0) {
    // Joining the held link: one more user; a master that went off (an
    // instrument restarted) is switched on again on the same channel.
    int active = 0;
    if (IsMasterActive(active) != 0 || !active) EnableMaster();
    ++m_OpenCount;
    return 0;
  }
  m_Link = VelkAPI_OpenDescriptor(("USB::" + descriptor).c_str());
  if (m_Link >= 0) {
    int active = 0;
    if (EnableMaster() != 0 || IsMasterActive(active) != 0 || !active) {
      VelkAPI_CloseRefCount(m_Link);
      m_Link = -1;
    }
  }
  if (m_Link < 0) return kNoLink;
  m_OpenCount = 1;
  m_Descriptor = descriptor;
  return 0;
}

int CVelkGpibMaster::Close(int force) {
  std::lock_guard lock(m_Lock);
  if (force && m_OpenCount >= 2) {
    VelkAPI_CloseRefCount(m_Link);
    m_OpenCount = 0;
  } else {
    if (m_OpenCount > 0) --m_OpenCount;
    if (m_OpenCount > 0 || m_Link < 0) return 0;
    if (travo::AppSettings().GetSettingInt("", "KeepGPIBMaster", 0) == 0) DisableMaster();
    VelkAPI_CloseRefCount(m_Link);
  }
  m_Link = -1;
  m_Descriptor.clear();
  return 0;
}

int CVelkGpibMaster::IsOpen() {
  std::lock_guard lock(m_Lock);
  return m_OpenCount > 0 ? 1 : 0;
}

int CVelkGpibMaster::Write(int address, const std::string& text) {
  std::vector<uint8_t> data;
  data.reserve(text.size() + 2);
  data.push_back(static_cast<uint8_t>(address));
  data.insert(data.end(), text.begin(), text.end());
  data.push_back(0);
  std::lock_guard lock(m_Lock);
  // The controller needs a pause between transfers.
  travo::Clock().Sleep(kWriteSettleMs);
  const int result = Request(kModuleWrite, kGpibWrite, data, nullptr);
  // The instrument refuses writes while its master function is off; switch
  // it on for the next one.
  if (result == kMasterRefused) EnableMaster();
  return result;
}

int CVelkGpibMaster::Read(int address, std::string& text) {
  text.clear();
  std::vector<uint8_t> data;
  Put32(data, address);
  Put32(data, kReadChunk);
  std::lock_guard lock(m_Lock);
  const uint32_t start = travo::Clock().GetTickCount();
  for (;;) {
    std::vector<uint8_t> part;
    int result = Request(kModuleVariables, kGpibRead, data, &part);
    if (result != 0) return result;
    text.append(part.begin(), part.end());
    if (text.size() > kMaxAnswer) return kReadFailed;
    int complete = 0;
    result = IsMessageComplete(complete);
    if (result != 0) return result;
    if (complete) return 0;
    if (travo::Clock().GetTickCount() - start >= kReadTimeoutMs) return kReadFailed;
    // Nothing came yet: give the instrument time before asking again.
    if (part.empty()) travo::Clock().Sleep(kReadRetryMs);
  }
}

int CVelkGpibMaster::ReadStatusByte(int address, uint16_t& status) {
  std::vector<uint8_t> data;
  Put32(data, address);
  std::vector<uint8_t> reply;
  const int result = Request(kModuleVariables, kSerialPoll, data, &reply);
  if (result != 0) return result;
  if (reply.size() < 8) return kCommunicationError;
  status = static_cast<uint16_t>(reply[0] | (reply[1] << 8));
  return Get32(reply, 4);
}

CVelkGpibMaster& TheVelkGpibMaster() {
  static CVelkGpibMaster master;
  return master;
}

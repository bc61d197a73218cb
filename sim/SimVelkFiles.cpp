#include "SimVelkFiles.h"

#include <algorithm>

namespace travo::sim {

namespace {

// The instrument's own CRC-16 (polynomial 0x1021, start 0), kept apart from
// the driver's so that a fault there shows as a mismatch.
uint16_t Crc(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<uint8_t> LE16Bytes(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// A zero-terminated text at `at`; false when no zero follows.
bool ReadText(const std::vector<uint8_t>& data, size_t at, std::string& text, size_t& end) {
  if (at > data.size()) return false;
  auto zero = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), 0);
  if (zero == data.end()) return false;
  text.assign(data.begin() + static_cast<std::ptrdiff_t>(at), zero);
  end = static_cast<size_t>(zero - data.begin()) + 1;
  return true;
}

SimReply NameList(const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes;
  for (const std::string& name : names) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
  }
  return SimReply::Data(std::move(bytes));
}

// A malformed request is answered as one the instrument does not understand.
constexpr int kMalformed = SimInstrument::kUnknownCommand;

}  // namespace

std::vector<uint8_t> LE32Bytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

uint32_t ReadLE32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

SimVelkFiles::SimVelkFiles() {
  for (const char* volume : {"DSPFLASH", "FIRMWARE", "FIRMWARE2"}) AddVolume(volume);
}

void SimVelkFiles::AddVolume(const std::string& volume, uint32_t size) {
  std::lock_guard lock(m_mutex);
  m_volumes[volume].size = size;
}

void SimVelkFiles::PutFile(const std::string& volume, const std::string& file, std::vector<uint8_t> bytes) {
  std::lock_guard lock(m_mutex);
  Volume& v = m_volumes[volume];
  if (v.size == 0) v.size = 0x100000;
  v.files[file] = std::move(bytes);
}

void SimVelkFiles::PutFile(const std::string& volume, const std::string& file, const std::string& text) {
  PutFile(volume, file, std::vector<uint8_t>(text.begin(), text.end()));
}

void SimVelkFiles::RemoveFile(const std::string& volume, const std::string& file) {
  std::lock_guard lock(m_mutex);
  auto v = m_volumes.find(volume);
  if (v != m_volumes.end()) v->second.files.erase(file);
}

std::optional<std::vector<uint8_t>> SimVelkFiles::File(const std::string& volume, const std::string& file) const {
  std::lock_guard lock(m_mutex);
  auto v = m_volumes.find(volume);
  if (v == m_volumes.end()) return std::nullopt;
  auto f = v->second.files.find(file);
  if (f == v->second.files.end()) return std::nullopt;
  return f->second;
}

std::vector<std::string> SimVelkFiles::Files(const std::string& volume) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  auto v = m_volumes.find(volume);
  if (v != m_volumes.end())
    for (const auto& [name, bytes] : v->second.files) names.push_back(name);
  return names;
}

void SimVelkFiles::SetWriteStatus(const std::string& file, int32_t status) {
  std::lock_guard lock(m_mutex);
  m_writeStatus[file] = status;
}

void SimVelkFiles::FailCommits(int times, int code) {
  std::lock_guard lock(m_mutex);
  m_failCommits = times;
  m_commitError = code;
}

void SimVelkFiles::ShortenFlashReads(int times, uint32_t bytes) {
  std::lock_guard lock(m_mutex);
  m_shortReads = times;
  m_shortBy = bytes;
}

std::vector<uint8_t> SimVelkFiles::Flash(uint32_t address, uint32_t length) const {
  std::lock_guard lock(m_mutex);
  std::vector<uint8_t> bytes(length, 0xFF);
  for (uint32_t i = 0; i < length && static_cast<size_t>(address) + i < m_flash.size(); ++i)
    bytes[i] = m_flash[address + i];
  return bytes;
}

void SimVelkFiles::SetFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(m_mutex);
  if (m_flash.size() < address + bytes.size()) m_flash.resize(address + bytes.size(), 0xFF);
  std::copy(bytes.begin(), bytes.end(), m_flash.begin() + address);
}

void SimVelkFiles::SetSystemValue19(int32_t value) {
  std::lock_guard lock(m_mutex);
  m_systemValue19 = value;
}

std::vector<SimVelkFiles::FlashWrite> SimVelkFiles::FlashWrites() const {
  std::lock_guard lock(m_mutex);
  return m_flashWrites;
}

int SimVelkFiles::Commits() const {
  std::lock_guard lock(m_mutex);
  return m_commits;
}

std::vector<SimVelkFiles::ChecksumSent> SimVelkFiles::ChecksumsSent() const {
  std::lock_guard lock(m_mutex);
  return m_checksums;
}

int SimVelkFiles::Class1Command2Count() const {
  std::lock_guard lock(m_mutex);
  return m_class1Command2;
}

bool SimVelkFiles::Names(const std::vector<uint8_t>& data, size_t at, std::string& volume, std::string& file,
                         size_t* end) {
  size_t next = 0;
  if (!ReadText(data, at, volume, next) || !ReadText(data, next, file, next)) return false;
  if (end) *end = next;
  return true;
}

SimReply SimVelkFiles::OnChecksumOrBlock19(const SimRequest& request) {
  std::lock_guard lock(m_mutex);
  if (request.data.empty()) return SimReply::Data(LE32Bytes(static_cast<uint32_t>(m_systemValue19)));
  ChecksumSent sent;
  if (request.data.size() < 2 || !Names(request.data, 2, sent.volume, sent.file)) return SimReply::Error(kMalformed);
  sent.checksum = static_cast<uint16_t>(request.data[0] | (request.data[1] << 8));
  m_checksums.push_back(sent);
  return SimReply::Data({});
}

SimReply SimVelkFiles::OnFlashRead(const SimRequest& request) {
  if (request.data.size() != 12) return SimReply::Error(kMalformed);
  const uint32_t address = ReadLE32(request.data, 4);
  uint32_t length = ReadLE32(request.data, 8);
  if (length > kFlashLimit) return SimReply::Error(kMalformed);
  {
    std::lock_guard lock(m_mutex);
    if (m_shortReads > 0) {
      --m_shortReads;
      length -= std::min(length, m_shortBy);
    }
  }
  return SimReply::Data(Flash(address, length));
}

SimReply SimVelkFiles::OnFlashWrite(const SimRequest& request, bool checked) {
  if (request.data.size() < 12) return SimReply::Error(kMalformed);
  const uint32_t address = ReadLE32(request.data, 4);
  const uint32_t length = ReadLE32(request.data, 8);
  if (length != request.data.size() - 12 || static_cast<uint64_t>(address) + length > kFlashLimit)
    return SimReply::Error(kMalformed);
  std::vector<uint8_t> bytes(request.data.begin() + 12, request.data.end());
  SetFlash(address, bytes);
  std::lock_guard lock(m_mutex);
  m_flashWrites.push_back({address, length, checked});
  return SimReply::Data(checked ? LE16Bytes(Crc(bytes.data(), bytes.size())) : LE32Bytes(0));
}

SimReply SimVelkFiles::OnVolumeList() {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  for (const auto& [name, volume] : m_volumes) names.push_back(name);
  return NameList(names);
}

SimReply SimVelkFiles::OnFileList(const SimRequest& request) {
  std::string volume;
  size_t end = 0;
  if (!ReadText(request.data, 0, volume, end)) return SimReply::Error(kMalformed);
  std::lock_guard lock(m_mutex);
  auto v = m_volumes.find(volume);
  if (v == m_volumes.end()) return SimReply::Error(kMissing);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : v->second.files) names.push_back(name);
  return NameList(names);
}

SimReply SimVelkFiles::OnFileWrite(const SimRequest& request) {
  std::string volume, file;
  size_t end = 0;
  if (!Names(request.data, 0, volume, file, &end)) return SimReply::Error(kMalformed);
  std::lock_guard lock(m_mutex);
  auto v = m_volumes.find(volume);
  if (v == m_volumes.end()) return SimReply::Error(kMissing);
  auto refused = m_writeStatus.find(file);
  if (refused != m_writeStatus.end() && refused->second != 0)
    return SimReply::Data(LE32Bytes(static_cast<uint32_t>(refused->second)));
  v->second.files[file].assign(request.data.begin() + static_cast<std::ptrdiff_t>(end), request.data.end());
  return SimReply::Data(LE32Bytes(0));
}

SimReply SimVelkFiles::OnFileRead(const SimRequest& request) {
  std::string volume, file;
  if (!Names(request.data, 0, volume, file)) return SimReply::Error(kMalformed);
  auto bytes = File(volume, file);
  return bytes ? SimReply::Data(std::move(*bytes)) : SimReply::Error(kMissing);
}

SimReply SimVelkFiles::OnFileDelete(const SimRequest& request) {
  std::string volume, file;
  if (!Names(request.data, 0, volume, file)) return SimReply::Error(kMalformed);
  std::lock_guard lock(m_mutex);
  auto v = m_volumes.find(volume);
  if (v == m_volumes.end() || v->second.files.erase(file) == 0) return SimReply::Error(kMissing);
  return SimReply::Data({});
}

SimReply SimVelkFiles::OnVolumeInfo(const SimRequest& request) {
  std::string volume;
  size_t end = 0;
  if (!ReadText(request.data, 0, volume, end)) return SimReply::Error(kMalformed);
  std::lock_guard lock(m_mutex);
  auto v = m_volumes.find(volume);
  if (v == m_volumes.end()) return SimReply::Error(kMissing);
  uint32_t used = 0;
  for (const auto& [name, bytes] : v->second.files) used += static_cast<uint32_t>(bytes.size());
  const uint32_t free = v->second.size > used ? v->second.size - used : 0;
  std::vector<uint8_t> reply;
  for (uint32_t value : {v->second.size, used, free, free}) {
    auto b = LE32Bytes(value);
    reply.insert(reply.end(), b.begin(), b.end());
  }
  return SimReply::Data(std::move(reply));
}

SimReply SimVelkFiles::OnFileInfo(const SimRequest& request) {
  std::string volume, file;
  if (!Names(request.data, 0, volume, file)) return SimReply::Error(kMalformed);
  auto bytes = File(volume, file);
  return bytes ? SimReply::Data(LE32Bytes(static_cast<uint32_t>(bytes->size()))) : SimReply::Error(kMissing);
}

SimReply SimVelkFiles::OnFileChecksum(const SimRequest& request) {
  std::string volume, file;
  if (!Names(request.data, 0, volume, file)) return SimReply::Error(kMalformed);
  auto bytes = File(volume, file);
  return bytes ? SimReply::Data(LE16Bytes(Crc(bytes->data(), bytes->size()))) : SimReply::Error(kMissing);
}

SimReply SimVelkFiles::OnFormat(const SimRequest& request) {
  std::string volume;
  size_t end = 0;
  if (!ReadText(request.data, 0, volume, end)) return SimReply::Error(kMalformed);
  std::lock_guard lock(m_mutex);
  auto v = m_volumes.find(volume);
  if (v == m_volumes.end()) return SimReply::Error(kMissing);
  v->second.files.clear();
  return SimReply::Data({});
}

SimReply SimVelkFiles::OnCommit() {
  std::lock_guard lock(m_mutex);
  ++m_commits;
  if (m_failCommits > 0) {
    --m_failCommits;
    return SimReply::Error(m_commitError);
  }
  return SimReply::Data({});
}

SimReply SimVelkFiles::Answer(const SimRequest& r) {
  switch ((r.typeCode << 8) | r.command) {
    case 0x0013:
      return OnChecksumOrBlock19(r);
    case 0x0100:
      return OnFlashRead(r);
    case 0x0101:
      return OnFlashWrite(r, false);
    case 0x0102: {
      std::lock_guard lock(m_mutex);
      ++m_class1Command2;
      return SimReply::Data({});
    }
    case 0x0103:
      return OnVolumeList();
    case 0x0104:
      return OnFileList(r);
    case 0x0105:
      return OnFileWrite(r);
    case 0x0106:
      return OnFileRead(r);
    case 0x0107:
      return OnFileDelete(r);
    case 0x0108:
      return OnVolumeInfo(r);
    case 0x0109:
      return OnFileInfo(r);
    case 0x010A:
      return OnFileChecksum(r);
    case 0x010B:
      return OnFormat(r);
    case 0x010C:
      return OnFlashWrite(r, true);
    case 0x010D:
      return OnCommit();
    default:
      return SimReply::Error(SimInstrument::kUnknownCommand);
  }
}

}  // namespace travo::sim

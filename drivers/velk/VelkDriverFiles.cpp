// Instrument files, flash programming, firmware information, the
// module-string lookup and the factory reset of the Velk driver.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "BoundedRead.h"
#include "Crc16.h"
#include "Format.h"
#include "GPIBCommandList.h"
#include "MyXMLFile.h"
#include "Paths.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"

namespace {

constexpr int kFlashBlock = 65536;
constexpr int kChecksumTimeoutMs = 30000;
constexpr int kCommitTimeoutMs = 16000;
constexpr int kResetTimeoutMs = 32000;
constexpr int kCouldNotOpenFile = 79;
// "Info.ini" is a handful of lines; anything larger is not one.
constexpr size_t kMaxInfoIniBytes = 1u << 20;
// A local file whose checksum is sent is a firmware image.
constexpr size_t kMaxChecksumFileBytes = 64u << 20;

std::vector<uint8_t> Names(const std::string& volume, const std::string& file) {
  std::vector<uint8_t> payload(volume.begin(), volume.end());
  payload.push_back(0);
  payload.insert(payload.end(), file.begin(), file.end());
  payload.push_back(0);
  return payload;
}

std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return payload;
}

std::vector<uint8_t> FlashHeader(int zero, uint32_t address, int length) {
  std::vector<uint8_t> payload;
  for (uint32_t v : {static_cast<uint32_t>(zero), address, static_cast<uint32_t>(length)})
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return payload;
}

// The zero-terminated names of a list reply; the last byte counts as a
// terminator, and empty names are skipped.
std::vector<std::string> SplitNames(const uint8_t* data, int length) {
  std::vector<std::string> names;
  if (length <= 0) return names;
  std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length - 1));
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

uint16_t ReadShort(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// A revision number; text that is not one counts as 0.0.
double Revision(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  double value = 0.0;
  if (std::from_chars(begin, end, value).ec != std::errc()) return 0.0;
  return value;
}

std::string Attribute(const pugi::xml_node& node, const char* name) { return node.attribute(name).as_string(); }

}  // namespace

// --- Volumes and files -------------------------------------------------------

int CVelkDriverGeneric::ListVolumes(std::vector<std::string>& volumes) {
  volumes.clear();
  return Request(1, 3, 0, {}, [&](const Reply& reply) { volumes = SplitNames(reply.data, reply.length); });
}

int CVelkDriverGeneric::ListVolumeFiles(const std::string& volume, std::vector<std::string>& files) {
  files.clear();
  return Request(1, 4, 7, Text(volume), [&](const Reply& reply) { files = SplitNames(reply.data, reply.length); });
}

int CVelkDriverGeneric::GetVolumeInfo(const std::string& volume, int& size, int& used, int& free1, int& free2) {
  return Request(
      1, 8, 7, Text(volume),
      [&](const Reply& reply) {
        size = ReadInt(reply.data);
        used = ReadInt(reply.data + 4);
        free1 = ReadInt(reply.data + 8);
        free2 = ReadInt(reply.data + 12);
      },
      16);
}

int CVelkDriverGeneric::FormatVolume(const std::string& volume) { return Request(1, 11, 7, Text(volume)); }

int CVelkDriverGeneric::WriteInstrumentFile(const std::string& volume, const std::string& file, const uint8_t* data,
                                            int length, int& status) {
  std::vector<uint8_t> payload = Names(volume, file);
  if (data && length > 0) payload.insert(payload.end(), data, data + length);
  // 0.04 ms per byte for the instrument to store the file.
  const int timeoutMs = static_cast<int>(std::max<int64_t>(length, 0) * 4 / 100);
  return RequestLong(
      timeoutMs, 1, 5, 0, payload, [&](const Reply& reply) { status = ReadInt(reply.data); }, 4);
}

int CVelkDriverGeneric::CopyInstrumentFile(const std::string& volume, const std::string& file,
                                           const std::vector<uint8_t>& data, int& status) {
  return WriteInstrumentFile(volume, file, data.data(), static_cast<int>(data.size()), status);
}

int CVelkDriverGeneric::ReadInstrumentFile(const std::string& volume, const std::string& file, std::string& text) {
  return Request(1, 6, 0, Names(volume, file), [&](const Reply& reply) {
    text.clear();
    if (reply.length > 0) text.assign(reinterpret_cast<const char*>(reply.data), static_cast<size_t>(reply.length));
  });
}

int CVelkDriverGeneric::ReadInstrumentFileData(const std::string& volume, const std::string& file,
                                               std::vector<uint8_t>& data) {
  return Request(1, 6, 0, Names(volume, file),
                 [&](const Reply& reply) { data.assign(reply.data, reply.data + reply.length); });
}

int CVelkDriverGeneric::DeleteInstrumentFile(const std::string& volume, const std::string& file) {
  return Request(1, 7, 0, Names(volume, file));
}

int CVelkDriverGeneric::GetInstrumentFileInfo(const std::string& volume, const std::string& file, int& value,
                                              int& exists) {
  int r = Request(
      1, 9, 0, Names(volume, file), [&](const Reply& reply) { value = ReadInt(reply.data); }, 4);
  exists = r == 0 ? 1 : 0;
  return r;
}

int CVelkDriverGeneric::GetInstrumentFileChecksum(const std::string& volume, const std::string& file,
                                                  uint16_t& checksum) {
  return Request(
      1, 10, 0, Names(volume, file), [&](const Reply& reply) { checksum = ReadShort(reply.data); }, 2);
}

int CVelkDriverGeneric::SendFileChecksum(const std::string& volume, const std::string& file, const uint8_t*, int,
                                         uint16_t checksum) {
  std::vector<uint8_t> payload;
  AppendShort(payload, checksum);
  std::vector<uint8_t> names = Names(volume, file);
  payload.insert(payload.end(), names.begin(), names.end());
  return RequestLong(kChecksumTimeoutMs, 0, 19, 0, payload);
}

int CVelkDriverGeneric::SendLocalFileChecksum(const std::string& volume, const std::string& file,
                                              const std::string& localPath) {
  std::string contents, error;
  if (travo::ReadFileBounded(localPath, kMaxChecksumFileBytes, contents, error) != travo::ReadResult::ok)
    return kCouldNotOpenFile;
  const auto* bytes = reinterpret_cast<const uint8_t*>(contents.data());
  const uint16_t checksum = UpdateCRC16(0, bytes, contents.size());
  return SendFileChecksum(volume, file, bytes, static_cast<int>(contents.size()), checksum);
}

int CVelkDriverGeneric::SendClass1Command2() {
  std::vector<uint8_t> payload;
  AppendInt(payload, 0x180000);
  return Request(1, 2, 3, payload);
}

// --- Flash -------------------------------------------------------------------

int CVelkDriverGeneric::FlashWriteBlock(int zero, uint32_t address, const uint8_t* data, int length, int32_t& result) {
  std::vector<uint8_t> payload = FlashHeader(zero, address, length);
  if (data && length > 0) payload.insert(payload.end(), data, data + length);
  return Request(
      1, 1, 0, payload, [&](const Reply& reply) { result = ReadInt(reply.data); }, 4);
}

int CVelkDriverGeneric::FlashWriteBlockChecked(int zero, uint32_t address, const uint8_t* data, int length,
                                               uint16_t& result) {
  std::vector<uint8_t> payload = FlashHeader(zero, address, length);
  if (data && length > 0) payload.insert(payload.end(), data, data + length);
  return Request(
      1, 12, 0, payload, [&](const Reply& reply) { result = ReadShort(reply.data); }, 2);
}

int CVelkDriverGeneric::FlashReadBlock(int zero, uint32_t address, int length, uint8_t* buffer) {
  bool shortReply = false;
  int r = Request(1, 0, 10, FlashHeader(zero, address, length), [&](const Reply& reply) {
    const int n = std::clamp(reply.length, 0, std::max(length, 0));
    if (buffer && n > 0) std::memcpy(buffer, reply.data, static_cast<size_t>(n));
    shortReply = n < length;
  });
  return r == 0 && shortReply ? kReplyTooShort : r;
}

int CVelkDriverGeneric::FlashCommit() { return RequestLong(kCommitTimeoutMs, 1, 13, 0, {}); }

int CVelkDriverGeneric::ProgramFlash(const uint8_t* data, size_t size, uint32_t address, FlashProgress progress,
                                     void* context) {
  // A commit that works at the start tells that the instrument takes checked
  // blocks and a final commit.
  int r = FlashCommit();
  const bool checked = r == 0;
  r = 0;
  while (size > 0) {
    const int n = static_cast<int>(std::min<size_t>(size, kFlashBlock));
    if (checked) {
      uint16_t crc = 0;
      r = FlashWriteBlockChecked(0, address, data, n, crc);
    } else {
      int32_t result = 0;
      r = FlashWriteBlock(0, address, data, n, result);
    }
    if (r != 0) break;
    address += static_cast<uint32_t>(n);
    data += n;
    size -= static_cast<size_t>(n);
    if (progress) progress(context, ".");
  }
  if (r == 0 && checked) {
    if (progress) progress(context, "flashing...");
    r = FlashCommit();
  }
  return r;
}

int CVelkDriverGeneric::VerifyFlash(const uint8_t* data, size_t size, uint32_t address, FlashProgress progress,
                                    void* context) {
  std::vector<uint8_t> buffer(kFlashBlock);
  while (size > 0) {
    const int n = static_cast<int>(std::min<size_t>(size, kFlashBlock));
    int r = FlashReadBlock(0, address, n, buffer.data());
    if (r != 0) return r;
    if (std::memcmp(buffer.data(), data, static_cast<size_t>(n)) != 0) return kFailed;
    address += static_cast<uint32_t>(n);
    data += n;
    size -= static_cast<size_t>(n);
    if (progress) progress(context, ".");
  }
  return 0;
}

// --- Firmware information ----------------------------------------------------

std::string CVelkDriverGeneric::GetFirmwareFolder() {
  return travo::FolderFilePath(travo::ProgramFolder(), "Firmware");
}

int CVelkDriverGeneric::ReadInfoIni(std::string& firmwareFile, std::string& folder) {
  folder = GetFirmwareFolder();
  std::string text, error;
  if (travo::ReadFileBounded(travo::FolderFilePath(folder + "/", "Info.ini"), kMaxInfoIniBytes, text, error) !=
      travo::ReadResult::ok)
    return 0;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string hwClass, model, firmware, serial;
  if (GetHardwareInfoField(hwClass, model, firmware, serial) != 0) return 0;
  firmwareFile.clear();
  // Groups of four lines: model names joined by ':', hardware class,
  // firmware revision, firmware file. An incomplete last group is ignored.
  for (size_t group = 0; group + 4 <= lines.size() && firmwareFile.empty(); group += 4) {
    const std::string& models = lines[group];
    const std::string& lineClass = lines[group + 1];
    const std::string& revision = lines[group + 2];
    const std::string& file = lines[group + 3];
    if (models.empty() || lineClass.empty() || file.empty()) return 0;
    size_t at = 0;
    while (at <= models.size()) {
      size_t colon = models.find(':', at);
      if (colon == std::string::npos) colon = models.size();
      const std::string name = models.substr(at, colon - at);
      at = colon + 1;
      if (lineClass == hwClass && name == model && Revision(revision) != Revision(firmware)) {
        firmwareFile = travo::FolderFilePath(folder + "/", file);
        return 1;
      }
    }
  }
  return 0;
}

// --- Module string -----------------------------------------------------------

std::string CVelkDriverGeneric::GetXmlValue(std::string& value, const std::string& root, const std::string& tag,
                                            const std::string& name, const std::string& property, int index) {
  return ReadXmlValue(value, m_ModuleStringFile, root, tag, name, property, index);
}

std::string CVelkDriverGeneric::ReadXmlValue(std::string& value, const std::string& file, const std::string& root,
                                             const std::string& tag, const std::string& name,
                                             const std::string& property, int index) {
  value.clear();
  if (file.empty()) return value;
  CMyXMLFile xml;
  pugi::xml_node top;
  const char* error = nullptr;
  if (xml.Load(file) != 0) {
    error = "Could not load XML file";
  } else if (xml.EnterChild(root, 1) != 0 || xml.GetCurrentNode(top) != 0) {
    error = "Could not find node";
  } else if (!top.first_child()) {
    error = "No subnodes";
  } else {
    int count = 0;
    for (pugi::xml_node child : top.children()) {
      if (tag != child.name()) continue;
      const bool named = Attribute(child, "Name") == name;
      if (named && (index < 0 || index == count)) {
        if (!child.first_child()) {
          error = "No subnodes";
          break;
        }
        for (pugi::xml_node entry : child.children("Property"))
          if (Attribute(entry, "Name") == property) value = Attribute(entry, "Value");
      }
      if (named) ++count;
    }
  }
  if (error) {
    LogDevice(error, __FILE__, __LINE__);
    value.clear();
  }
  return value;
}

// --- Factory reset -----------------------------------------------------------

int CVelkDriverGeneric::ResetToFactorySettings(int quiet) {
  if (!quiet && travo::AppCounters().AppMessageBox("Reset instrument to factory settings?",
                                                   travo::MB_YESNOCANCEL | travo::MB_ICONQUESTION) != travo::IDYES)
    return kDeclined;
  const int previousTimeout = SetTimeout(kResetTimeoutMs);
  auto restoreTimeout = [&] {
    if (previousTimeout > 0) SetTimeout(previousTimeout);
  };
  auto log = [](const std::string& text, int line) { travo::AppLog().LogApplication(text, __FILE__, line); };

  int r = 0;
  log("Looking for FIRMWARE/PolMetInfo.bin", __LINE__);
  std::vector<uint8_t> info;
  if (ReadInstrumentFileData("FIRMWARE", "PolMetInfo.bin", info) == 0) {
    log("Found. Copying PolMetInfo.bin to DSPFLASH", __LINE__);
    int status = 0;
    r = CopyInstrumentFile("DSPFLASH", "PolMetInfo.bin", info, status);
    if (r == 0 && status != 0) r = kCopyRefused;
  }
  if (r == 0) {
    log("Deleting StabConfig.bin", __LINE__);
    r = DeleteInstrumentFile("DSPFLASH", "StabConfig.bin");
    if (r == kFileMissing) r = 0;
  }
  restoreTimeout();
  if (r == 0) {
    if (!quiet) travo::AppCounters().AppMessageBox("Reset successful.", travo::MB_OK | travo::MB_ICONINFORMATION);
    return 0;
  }
  log(travo::StrFormat("Could not reset settings ErrorCode=0x%X", r), __LINE__);
  VelkErrorMessageBox("Could not reset settings", r);
  return r;
}

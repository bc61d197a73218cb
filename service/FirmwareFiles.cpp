#include "FirmwareFiles.h"

#include <cstring>
#include <exception>

#include "Crc16.h"
#include "Exceptions.h"
#include "IntelHexImage.h"
#include "StringUtil.h"
#include "VelkDriverGeneric.h"
#include "ZipArchive.h"

namespace {

constexpr std::string_view kMarkers[] = {"Kestrelon Works XXXXX", "Kestrelon Works KXxxx"};
constexpr std::string_view kAllow = "ALLOW=";

bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         travo::EqualNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of("\r\n", at);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > at) lines.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return lines;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(separator, at);
    parts.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return parts;
}

// An entry's whole content, at most `limit` bytes; false when it cannot be
// opened, read or is larger than the limit.
bool ReadEntry(ZipArchive& zip, int index, size_t limit, std::string& out) {
  ZipEntryHeader header;
  if (!zip.GetFileInfo(header, index) || header.m_uUncomprSize > limit) return false;
  if (!zip.OpenFile(index)) return false;
  out.clear();
  char buffer[65536];
  for (;;) {
    const uint32_t n = zip.ReadFile(buffer, sizeof buffer);
    if (n == 0) break;
    if (out.size() + n > limit) return false;
    out.append(buffer, n);
  }
  // Checks the CRC-32 of an entry read to its end.
  return zip.CloseFile();
}

int LoadPackage(const std::string& hwClass, const std::string& model, std::vector<uint8_t>& image,
                const std::string& path, std::string& chosen, uint32_t& first) {
  ZipArchive zip;
  std::string text;
  int result = kFirmwareFileNotFound;
  try {
    zip.Open(path, ZipArchive::zipOpen);
    const int info = zip.FindFile("Info.ini", true);
    if (info >= 0 && ReadEntry(zip, info, kMaxInfoIniBytes, text)) {
      chosen = ChooseFirmwareEntry(text, hwClass, model);
      if (chosen.empty()) {
        result = kFirmwareNoEntry;
      } else {
        const int entry = zip.FindFile(chosen, true);
        if (entry >= 0 && ReadEntry(zip, entry, kMaxPackageEntryBytes, text)) result = 0;
      }
    }
  } catch (const CException&) {
    result = kFirmwareFileNotFound;
  } catch (const std::bad_alloc&) {
    result = kFirmwareFileNotFound;
  }
  // The package is closed whatever happened; closing after a failure does
  // not write anything.
  try {
    zip.Close(true);
  } catch (const CException&) {
  }
  if (result != 0) return result;
  CIntelHexImage hex;
  const int r = hex.LoadText(text, first);
  image = hex.TakeBytes();
  return r;
}

}  // namespace

std::string ChooseFirmwareEntry(std::string_view infoIni, const std::string& hwClass, const std::string& model) {
  const std::vector<std::string_view> lines = Lines(infoIni);
  for (size_t group = 0; group + 2 < lines.size(); group += 3) {
    if (!travo::EqualNoCase(lines[group + 1], hwClass)) continue;
    for (const std::string& name : Split(lines[group], ':'))
      if (travo::EqualNoCase(name, "X") || travo::EqualNoCase(name, model)) return std::string(lines[group + 2]);
  }
  return {};
}

int LoadFirmwareFile(const std::string& hwClass, const std::string& model, std::vector<uint8_t>& image,
                     const std::string& path, std::string& chosen, uint32_t& first) {
  chosen.clear();
  if (EndsWithNoCase(path, ".zip")) return LoadPackage(hwClass, model, image, path, chosen, first);
  if (EndsWithNoCase(path, ".hex")) {
    chosen = path;
    CIntelHexImage hex;
    const int r = hex.Load(path, first);
    image = hex.TakeBytes();
    return r;
  }
  return kFirmwareFileNotFound;
}

int ReadFirmwareFileInfo(const uint8_t* image, size_t size, FirmwareFileInfo& info) {
  info = FirmwareFileInfo();
  const std::string_view bytes(reinterpret_cast<const char*>(image), image ? size : 0);
  size_t at = std::string_view::npos;
  for (std::string_view marker : kMarkers) {
    at = bytes.find(marker);
    if (at != std::string_view::npos) break;
  }
  if (at == std::string_view::npos) return kFirmwareFileNotFound;

  // The block's text ends at its zero, or at the end of the image.
  size_t end = bytes.find('\0', at);
  const std::string block(bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
  info.swcls = CVelkDriverGeneric::GetKeyValue(block, "SWCLS", "Default");
  info.swrev = CVelkDriverGeneric::GetKeyValue(block, "SWREV", "0.000");
  info.build = CVelkDriverGeneric::GetKeyValue(block, "BUILD", "1.1.1900");
  info.versionText = "File Version : " + info.swrev + " " + info.swcls + " " + info.build;

  if (end != std::string_view::npos && bytes.substr(end + 1, kAllow.size()) == kAllow) {
    const size_t start = end + 1;
    const size_t stop = bytes.find('\0', start);
    const std::string text(bytes.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    for (std::string& name : Split(CVelkDriverGeneric::GetKeyValue(text, "ALLOW", ""), ':'))
      if (!name.empty()) info.allow.push_back(std::move(name));
    if (!info.allow.empty()) {
      std::string joined;
      for (const std::string& name : info.allow) joined += (joined.empty() ? "" : ",") + name;
      info.versionText += " (" + joined + ")";
    }
  }
  info.versionText += "\r\n";
  return 0;
}

std::vector<uint8_t> BuildDscImage(std::vector<uint8_t> image) {
  if ((image.size() + 12) % 256 == 0) image.push_back(0xFF);
  std::vector<uint8_t> out(12);
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  put32(0, kDscMagic);
  put32(4, static_cast<uint32_t>(image.size()));
  put16(8, UpdateCRC16(0, image.data(), image.size()));
  put16(10, UpdateCRC16(0, out.data(), 10));
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

int CheckDscImage(const std::vector<uint8_t>& data) {
  auto get32 = [&](size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
  };
  auto get16 = [&](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
  if (data.size() < 4 || get32(0) != kDscMagic) return kDscWrongMagic;
  if (data.size() < 12) return kDscBadCrc;
  if (UpdateCRC16(0, data.data(), 10) != get16(10)) return kDscBadCrc;
  const uint32_t length = get32(4);
  if (length > data.size() - 12) return kDscBadCrc;
  if (UpdateCRC16(0, data.data() + 12, length) != get16(8)) return kDscBadCrc;
  return 0;
}

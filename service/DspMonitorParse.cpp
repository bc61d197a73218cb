#include "DspMonitorParse.h"

#include <cstdlib>

#include "StringUtil.h"

namespace travo::dspmon {
namespace {

// Drops the blanks, tabs, ':' and '=' between a listing key and its value.
std::string_view SkipSeparators(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == ':' || s.front() == '='))
    s.remove_prefix(1);
  return s;
}

std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string SliceAt(std::string_view text, std::string_view marker, size_t count) {
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return {};
  return std::string(text.substr(at, count));
}

std::string ModelCodeOf(std::string_view text) {
  size_t at = text.find("C6");
  if (at == std::string_view::npos) return {};
  return std::string(text.substr(at + 1, 4));
}

std::string BiosRevisionOf(std::string_view biosRevisionText) {
  std::string_view tail = biosRevisionText;
  if (tail.size() > 4) tail = tail.substr(tail.size() - 4);
  return std::string(TrimBlanks(tail));
}

CpldBiosCheck CheckCpldBios(std::string_view biosRevisionText, std::string_view modelCode) {
  std::string revision = BiosRevisionOf(biosRevisionText);
  for (std::string_view valid : kCpldBiosRevisions)
    if (revision == valid) return CpldBiosCheck::kOk;
  // The number reads as much of the text as forms one (none gives 0), with
  // '.' as the decimal point whatever the user's locale.
  double value = ParseLeadingNumber(revision).value_or(0.0);
  if (value < 1.1 && modelCode == "6713") return CpldBiosCheck::kTooOld;
  return CpldBiosCheck::kUnknown;
}

ModuleBlock ParseModuleBlock(std::string_view reply) {
  ModuleBlock module;
  size_t start = reply.find("D.Module");
  if (start == std::string_view::npos) return module;
  module.found = true;
  std::string_view rest = reply.substr(start);
  size_t end = rest.find("Set");
  module.block = std::string(rest.substr(0, end));
  module.modelCode = ModelCodeOf(reply);
  module.hwRevision = SliceAt(reply, "HW-Rev", 13);
  module.biosRevisionText = SliceAt(reply, "BIOS-Rev", 13);
  return module;
}

std::string FormatModuleBlock(const ModuleBlock& module) {
  std::string text = module.block;
  text += module.hwRevision + "\r\n";
  text += module.biosRevisionText + "\r\n";
  text += "\r\n \r\n";
  return text;
}

std::string ListingValue(std::string_view text, std::string_view key, bool* found) {
  size_t at = text.find(key);
  if (found) *found = at != std::string_view::npos;
  if (at == std::string_view::npos) return {};
  std::string_view rest = SkipSeparators(text.substr(at + key.size()));
  size_t end = rest.find_first_of("\r\n");
  return std::string(TrimLine(rest.substr(0, end)));
}

ModulePage ParseModulePage(std::string_view reply) {
  ModulePage page;
  page.jtag = ListingValue(reply, "JTAG", &page.hasJtag);
  page.user = ListingValue(reply, "User", &page.hasUser);
  return page;
}

namespace {
void AddLine(std::string& out, std::string_view key, bool has, const std::string& value, std::string_view prefix = {}) {
  if (has) {
    out.append(key).append("\t= ").append(prefix).append(value).append("\r\n");
  } else {
    out.append(key).append(" not found\r\n");
  }
}
}  // namespace

std::string FormatModulePage(const ModulePage& page) {
  std::string out;
  AddLine(out, "JTAG", page.hasJtag, page.jtag);
  AddLine(out, "User", page.hasUser, page.user);
  out += "\r\n";
  return out;
}

ConfigListing ParseConfigListing(std::string_view reply) {
  ConfigListing listing;
  listing.dspClock = ListingValue(reply, "dspclk", &listing.hasDspClock);
  listing.baudRate = ListingValue(reply, "baudrate", &listing.hasBaudRate);
  listing.handshake = ListingValue(reply, "handshake", &listing.hasHandshake);
  size_t at = reply.find("address");
  if (at != std::string_view::npos) {
    listing.hasAddress = true;
    std::string_view rest = reply.substr(at + 7, 10);
    size_t end = rest.find_first_of("\r\n");
    rest = SkipSeparators(rest.substr(0, end));
    listing.address = std::string(TrimBlanks(rest));
  }
  size_t program = reply.find("[PROGRAM]");
  if (program != std::string_view::npos) listing.load = ListingValue(reply.substr(program), "load", &listing.hasLoad);
  return listing;
}

std::string FormatConfigListing(const ConfigListing& listing) {
  std::string out;
  AddLine(out, "dspclk", listing.hasDspClock, listing.dspClock);
  AddLine(out, "baudrate", listing.hasBaudRate, listing.baudRate);
  AddLine(out, "handshake", listing.hasHandshake, listing.handshake);
  AddLine(out, "address", listing.hasAddress, listing.address, "GPIB-");
  AddLine(out, "load", listing.hasLoad, listing.load);
  return out;
}

std::string BannerLine(std::string_view text) {
  size_t at = text.find("Kestrelon");
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at);
  return std::string(rest.substr(0, rest.find_first_of("\r\n")));
}

}  // namespace travo::dspmon

#include "FlashTransfer.h"

#include <sys/stat.h>

#include <algorithm>

#include "AtomicFile.h"
#include "BoundedRead.h"
#include "FileUtils.h"
#include "VelkDriverGeneric.h"

namespace travo {

namespace {

// The result of a request on a closed link.
constexpr int kNotConnected = 52;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

bool IsSafePcFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
  });
}

int TransferPercent(int done, int total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

// ---- The Velk driver's file system ------------------------------------------

bool VelkInstrumentFileSystem::IsConnected() { return m_driver && m_driver->IsConnected() != 0; }

int VelkInstrumentFileSystem::ListVolumes(std::vector<std::string>& names) {
  names.clear();
  return m_driver ? m_driver->ListVolumes(names) : kNotConnected;
}

int VelkInstrumentFileSystem::ListFiles(const std::string& volume, std::vector<std::string>& names) {
  names.clear();
  return m_driver ? m_driver->ListVolumeFiles(volume, names) : kNotConnected;
}

int VelkInstrumentFileSystem::GetVolumeInfo(const std::string& volume, std::array<int, 4>& info) {
  info = {};
  return m_driver ? m_driver->GetVolumeInfo(volume, info[0], info[1], info[2], info[3]) : kNotConnected;
}

int VelkInstrumentFileSystem::ReadFile(const std::string& volume, const std::string& name, std::vector<uint8_t>& data) {
  data.clear();
  return m_driver ? m_driver->ReadInstrumentFileData(volume, name, data) : kNotConnected;
}

int VelkInstrumentFileSystem::WriteFile(const std::string& volume, const std::string& name,
                                        const std::vector<uint8_t>& data) {
  if (!m_driver) return kNotConnected;
  int status = 0;
  const int result = m_driver->WriteInstrumentFile(volume, name, data.data(), static_cast<int>(data.size()), status);
  // The instrument's answer word tells a flash write error.
  return result != 0 ? result : status;
}

int VelkInstrumentFileSystem::DeleteFile(const std::string& volume, const std::string& name) {
  return m_driver ? m_driver->DeleteInstrumentFile(volume, name) : kNotConnected;
}

int VelkInstrumentFileSystem::GetFileSize(const std::string& volume, const std::string& name, int& size) {
  size = 0;
  int exists = 0;
  return m_driver ? m_driver->GetInstrumentFileInfo(volume, name, size, exists) : kNotConnected;
}

int VelkInstrumentFileSystem::GetFileChecksum(const std::string& volume, const std::string& name, uint16_t& checksum) {
  return m_driver ? m_driver->GetInstrumentFileChecksum(volume, name, checksum) : kNotConnected;
}

int VelkInstrumentFileSystem::FormatVolume(const std::string& volume) {
  return m_driver ? m_driver->FormatVolume(volume) : kNotConnected;
}

int VelkInstrumentFileSystem::Reboot() { return m_driver ? m_driver->SendClass1Command2() : kNotConnected; }

// ---- A folder on disk ---------------------------------------------------------

std::string LocalPcFolder::PathOf(const std::string& name) const {
  if (m_folder.empty() || m_folder.back() == '/') return m_folder + name;
  return m_folder + "/" + name;
}

std::vector<std::string> LocalPcFolder::List() {
  std::vector<std::string> names;
  if (m_folder.empty()) return names;
  ListFiles(PathOf("*.*"), names, 1, 0);
  return names;
}

bool LocalPcFolder::Exists(const std::string& name) {
  if (!IsSafePcFileName(name)) return false;
  struct stat st {};
  return ::stat(PathOf(name).c_str(), &st) == 0;
}

bool LocalPcFolder::Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) {
  data.clear();
  if (!IsSafePcFileName(name)) {
    error = "not a file name";
    return false;
  }
  std::string contents;
  if (ReadFileBounded(PathOf(name), kMaxFileBytes, contents, error) != ReadResult::ok) {
    if (error.empty()) error = "not found";
    return false;
  }
  data.assign(contents.begin(), contents.end());
  return true;
}

bool LocalPcFolder::Write(const std::string& name, const std::vector<uint8_t>& data, std::string& error) {
  if (!IsSafePcFileName(name)) {
    error = "not a file name";
    return false;
  }
  return WriteFileAtomically(PathOf(name), std::string(data.begin(), data.end()), &error);
}

// ---- Transfers ------------------------------------------------------------------

bool FlashTransfer::HasVolume() {
  if (!m_volume.empty()) return true;
  m_view.Warning(kNoVolume);
  return false;
}

FlashTransfer::Answer FlashTransfer::AskOverwrite(bool& yesAll) {
  if (yesAll) return Answer::write;
  switch (m_view.Confirm(kOverwriteQuestion)) {
    case kConfirmOk:
      return Answer::write;
    case kConfirmYesAll:
      yesAll = true;
      return Answer::write;
    default:
      return Answer::cancel;
  }
}

bool FlashTransfer::ReadInstrument(const std::string& name, std::vector<uint8_t>& data) {
  if (m_instrument.ReadFile(m_volume, name, data) == 0) return true;
  m_view.Warning("file " + Quoted(name) + " not found on flash!");
  ++m_errors;
  return false;
}

bool FlashTransfer::ReadPc(const std::string& name, std::vector<uint8_t>& data) {
  std::string error;
  if (m_pc.Exists(name) && m_pc.Read(name, data, error)) return true;
  m_view.Warning("file " + Quoted(name) + " not found");
  ++m_errors;
  return false;
}

int FlashTransfer::Download(const std::vector<std::string>& names) {
  if (names.empty() || !HasVolume()) return 0;
  m_view.ProgressOpen();
  const int total = static_cast<int>(names.size());
  int done = 0;
  int written = 0;
  bool yesAll = false;
  for (const std::string& name : names) {
    m_view.ProgressText("copy file: " + name);
    m_view.ProgressPercent(TransferPercent(done++, total));
    if (!IsSafePcFileName(name)) {
      m_view.Warning("The instrument file name " + Quoted(name) + " cannot be used on the PC; file skipped.");
      continue;
    }
    std::vector<uint8_t> data;
    const int result = m_instrument.ReadFile(m_volume, name, data);
    if (result != 0) {
      m_view.DriverError("Could not read " + Quoted(name) + " from the instrument; file skipped.", result);
      continue;
    }
    if (m_pc.Exists(name)) {
      const Answer answer = AskOverwrite(yesAll);
      if (answer == Answer::cancel) break;
    }
    std::string error;
    if (m_pc.Write(name, data, error))
      ++written;
    else
      m_view.Warning("Could not write file " + Quoted(name) + ": " + error);
  }
  m_view.ProgressClose();
  return written;
}

int FlashTransfer::Upload(const std::vector<std::string>& names, const std::vector<std::string>& existing) {
  if (names.empty()) return 0;
  if (!HasVolume()) return -3;
  m_view.ProgressOpen();
  const int total = static_cast<int>(names.size());
  int done = 0;
  int failure = 0;
  bool yesAll = false;
  for (const std::string& name : names) {
    if (name.size() > kMaxInstrumentFileName) {
      m_view.Warning(kNameTooLong);
      failure = -2;
      break;
    }
    m_view.ProgressText("copy file: " + name);
    m_view.ProgressPercent(TransferPercent(done++, total));
    if (std::find(existing.begin(), existing.end(), name) != existing.end() && AskOverwrite(yesAll) == Answer::cancel)
      break;
    std::vector<uint8_t> data;
    std::string error;
    if (!m_pc.Read(name, data, error)) {
      m_view.Warning("Could not read file " + Quoted(name) + ": " + error);
      failure = -1;
      break;
    }
    const int result = m_instrument.WriteFile(m_volume, name, data);
    if (result != 0) {
      failure = result;
      break;
    }
  }
  m_view.ProgressClose();
  if (failure > 0) m_view.DriverError(kUploadFailedTitle, failure);
  return failure;
}

FlashTransfer::Verdict FlashTransfer::Compare(const std::vector<std::string>& pcNames,
                                              const std::vector<std::string>& instrumentNames) {
  m_errors = 0;
  const size_t p = pcNames.size();
  const size_t i = instrumentNames.size();
  if (p == 0 && i == 0) return Verdict::nothing;
  if (!HasVolume()) {
    ++m_errors;
    return Verdict::different;
  }
  if (p > 1 || i > 1) {
    m_view.ProgressOpen();
    m_view.ProgressText(kComparing);
    const bool walkInstrument = p <= i;
    const std::vector<std::string>& walked = walkInstrument ? instrumentNames : pcNames;
    const int total = static_cast<int>(walked.size());
    int done = 0;
    for (const std::string& name : walked) {
      m_view.ProgressPercent(TransferPercent(done++, total));
      std::vector<uint8_t> flash, pc;
      if (walkInstrument) {
        if (!ReadInstrument(name, flash) || !ReadPc(name, pc)) continue;
      } else {
        if (!ReadPc(name, pc) || !ReadInstrument(name, flash)) continue;
      }
      if (flash != pc) {
        m_view.Warning("files " + Quoted(name) + " are not identical!");
        ++m_errors;
      }
    }
    m_view.ProgressClose();
    if (m_errors == 0)
      m_view.Information(kAllIdentical);
    else
      m_view.Information("Attention! There are " + std::to_string(m_errors) + " errors");
    return m_errors == 0 ? Verdict::identical : Verdict::different;
  }
  const std::string& instrumentName = i == 1 ? instrumentNames[0] : pcNames[0];
  const std::string& pcName = p == 1 ? pcNames[0] : instrumentNames[0];
  m_view.ProgressOpen();
  m_view.ProgressText(kComparing);
  std::vector<uint8_t> flash, pc;
  const bool read = ReadInstrument(instrumentName, flash) && ReadPc(pcName, pc);
  m_view.ProgressClose();
  if (!read) return Verdict::different;
  if (flash == pc) {
    m_view.Warning(kFilesIdentical);
    return Verdict::identical;
  }
  ++m_errors;
  m_view.Warning(kFilesNotIdentical);
  return Verdict::different;
}

int FlashTransfer::Delete(const std::vector<std::string>& names) {
  if (names.empty() || !HasVolume()) return 0;
  m_view.ProgressOpen();
  const int total = static_cast<int>(names.size());
  int done = 0;
  int deleted = 0;
  bool yesAll = false;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string& name = *it;
    m_view.ProgressText("delete file: " + name);
    m_view.ProgressPercent(TransferPercent(done++, total));
    if (!yesAll) {
      const int answer = m_view.Confirm("Do you really want to delete " + name + " ?");
      if (answer == kConfirmYesAll)
        yesAll = true;
      else if (answer != kConfirmOk)
        break;
    }
    const int result = m_instrument.DeleteFile(m_volume, name);
    if (result == 0)
      ++deleted;
    else
      m_view.DriverError("Could not delete " + Quoted(name), result);
  }
  m_view.ProgressClose();
  return deleted;
}

int FlashTransfer::Format() {
  if (!HasVolume()) return -1;
  if (!m_view.AskYesNo("Do you really want to format volume " + m_volume + " ?")) return -1;
  const int result = m_instrument.FormatVolume(m_volume);
  m_view.DriverError(kFormatTitle, result);
  return result;
}

int FlashTransfer::Checksum(const std::string& name, uint16_t& checksum) {
  checksum = 0;
  if (m_volume.empty()) return -1;
  return m_instrument.GetFileChecksum(m_volume, name, checksum);
}

}  // namespace travo

// Instrument files, flash programming, firmware information, the
// module-string lookup and the factory reset of the Velk driver.
#include "VelkDriverGeneric.h"

#include "Paths.h"

namespace {
// Not built yet.
constexpr int kNotBuilt = -1;
}  // namespace

int CVelkDriverGeneric::ListVolumes(std::vector<std::string>& volumes) {
  volumes.clear();
  return kNotBuilt;
}
int CVelkDriverGeneric::ListVolumeFiles(const std::string&, std::vector<std::string>& files) {
  files.clear();
  return kNotBuilt;
}
int CVelkDriverGeneric::GetVolumeInfo(const std::string&, int&, int&, int&, int&) { return kNotBuilt; }
int CVelkDriverGeneric::FormatVolume(const std::string&) { return kNotBuilt; }
int CVelkDriverGeneric::WriteInstrumentFile(const std::string&, const std::string&, const uint8_t*, int, int&) {
  return kNotBuilt;
}
int CVelkDriverGeneric::CopyInstrumentFile(const std::string& volume, const std::string& file,
                                           const std::vector<uint8_t>& data, int& status) {
  return WriteInstrumentFile(volume, file, data.data(), static_cast<int>(data.size()), status);
}
int CVelkDriverGeneric::ReadInstrumentFile(const std::string&, const std::string&, std::string&) { return kNotBuilt; }
int CVelkDriverGeneric::ReadInstrumentFileData(const std::string&, const std::string&, std::vector<uint8_t>&) {
  return kNotBuilt;
}
int CVelkDriverGeneric::DeleteInstrumentFile(const std::string&, const std::string&) { return kNotBuilt; }
int CVelkDriverGeneric::GetInstrumentFileInfo(const std::string&, const std::string&, int&, int& exists) {
  exists = 0;
  return kNotBuilt;
}
int CVelkDriverGeneric::GetInstrumentFileChecksum(const std::string&, const std::string&, uint16_t&) {
  return kNotBuilt;
}
int CVelkDriverGeneric::SendFileChecksum(const std::string&, const std::string&, const uint8_t*, int, uint16_t) {
  return kNotBuilt;
}
int CVelkDriverGeneric::SendLocalFileChecksum(const std::string&, const std::string&, const std::string&) {
  return kNotBuilt;
}
int CVelkDriverGeneric::SendClass1Command2() { return kNotBuilt; }
int CVelkDriverGeneric::FlashWriteBlock(int, uint32_t, const uint8_t*, int, int32_t&) { return kNotBuilt; }
int CVelkDriverGeneric::FlashWriteBlockChecked(int, uint32_t, const uint8_t*, int, uint16_t&) { return kNotBuilt; }
int CVelkDriverGeneric::FlashReadBlock(int, uint32_t, int, uint8_t*) { return kNotBuilt; }
int CVelkDriverGeneric::FlashCommit() { return kNotBuilt; }
int CVelkDriverGeneric::ProgramFlash(const uint8_t*, size_t, uint32_t, FlashProgress, void*) { return kNotBuilt; }
int CVelkDriverGeneric::VerifyFlash(const uint8_t*, size_t, uint32_t, FlashProgress, void*) { return kNotBuilt; }
std::string CVelkDriverGeneric::GetFirmwareFolder() { return travo::ProgramFolder() + "/Firmware"; }
int CVelkDriverGeneric::ReadInfoIni(std::string& firmwareFile, std::string& folder) {
  firmwareFile.clear();
  folder = GetFirmwareFolder();
  return 0;
}
std::string CVelkDriverGeneric::GetXmlValue(std::string& value, const std::string& root, const std::string& tag,
                                            const std::string& name, const std::string& property, int index) {
  return ReadXmlValue(value, m_ModuleStringFile, root, tag, name, property, index);
}
std::string CVelkDriverGeneric::ReadXmlValue(std::string& value, const std::string&, const std::string&,
                                             const std::string&, const std::string&, const std::string&, int) {
  value.clear();
  return value;
}
int CVelkDriverGeneric::ResetToFactorySettings(int) { return kNotBuilt; }

#include "BriselOperations.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BriselLogic.h"
#include "Clock.h"
#include "PromptHost.h"
#include "StreamPrimitives.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"

namespace travo::brisel {

namespace {

int Box(const std::string& text, unsigned flags) { return AppCounters().AppMessageBox(text, flags); }

// Closes a progress window on every path.
class Progress {
 public:
  explicit Progress(const std::string& text) : m_window(PromptHost().OpenProgress(text)) {}
  ~Progress() {
    if (m_window) m_window->Close();
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  IProgressWindow* operator->() { return m_window.get(); }
  explicit operator bool() const { return m_window != nullptr; }

 private:
  std::unique_ptr<IProgressWindow> m_window;
};

EepromCallbacks Callbacks(Progress& progress, const std::function<void()>& pump, const char* writing,
                          const char* comparing) {
  EepromCallbacks callbacks;
  callbacks.beforeChunk = [pump] {
    if (pump) pump();
  };
  callbacks.phase = [&progress, writing, comparing, last = -1](EepromPhase phase) mutable {
    if (static_cast<int>(phase) == last || !progress) return;
    last = static_cast<int>(phase);
    if (phase == EepromPhase::kComparing && comparing) progress->SetText(comparing);
    if (phase == EepromPhase::kWriting && writing) progress->SetText(writing);
  };
  callbacks.progress = [&progress](int64_t position, int64_t range) {
    if (progress) progress->SetPercent(EepromPercent(position, range));
  };
  return callbacks;
}

// Both fields read as "%X" and the range inside the address space.
bool ReadRange(const std::string& sourceField, const std::string* lengthField, uint32_t& start, uint32_t& length) {
  if (!ParseHexField(sourceField, start) || (lengthField && !ParseHexField(*lengthField, length)) ||
      !FitsAddressSpace(start, length)) {
    Box(kBadAddressField, MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

int ParseHexNumber(const std::string& text) {
  int value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || value > 0xFFFFF) return -1;
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return text.empty() ? -1 : value;
}

}  // namespace

int UsbDeviceNumberOf(const CVelkDriverGeneric& driver) {
  const int channel = driver.GetChannel();
  if (channel < 0) return -1;
  char device[256] = {};
  VelkAPI_GetDeviceConfig(channel, nullptr, nullptr, device, nullptr, nullptr);
  const std::string name(device);
  if (name.rfind("ezusb-", 0) == 0) {
    int value = 0;
    for (size_t i = 6; i < name.size() && i < 9; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
      value = value * 10 + (name[i] - '0');
    }
    return value;
  }
  if (name.size() == 10 && name[4] == '_' && name[5] == '#') return std::max(0, ParseHexNumber(name.substr(6)));
  return 0;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Page 4 ---------------------------------------------------------------

int UploadDemoFile(CVelkDriverGeneric& driver, const std::string& path) {
  std::string text;
  if (ReadFileToString(path, text) != 0) {
    Box(kCouldNotLoadFile, MB_ICONEXCLAMATION);
    return 1;
  }
  Progress progress("Loading File...");
  if (progress) progress->SetPercent(0);
  std::vector<uint8_t> data;
  const bool parsed = ParseDemoData(text, data);
  if (progress) progress->SetPercent(33);
  if (!parsed) {
    Box(kUnknownFileFormat, MB_ICONEXCLAMATION);
    return 2;
  }
  if (progress) {
    progress->SetText("Sending file...");
    progress->SetPercent(66);
  }
  int status = 0;
  const int result =
      driver.WriteInstrumentFile(kDemoVolume, kDemoFile, data.data(), static_cast<int>(data.size()), status);
  if (result != 0) {
    VelkErrorMessageBox(kSendingFailed, result);
    return result;
  }
  Box(kSendingSuccessful, MB_ICONINFORMATION);
  return 0;
}

int UploadEepromImage(IEepromBlocks& blocks, const std::vector<uint8_t>& image, const std::string& sourceField,
                      const std::function<void()>& pump) {
  uint32_t start = 0;
  uint32_t length = static_cast<uint32_t>(std::min<size_t>(image.size(), 0xFFFFFFFFU));
  // An image above 64 KiB or past the end of the EEPROM would wrap its
  // addresses onto the start of the EEPROM.
  if (image.size() > kMaxImageSize) {
    Box(kEepromTooLarge, MB_ICONEXCLAMATION);
    return 1;
  }
  if (!ReadRange(sourceField, nullptr, start, length)) return 1;
  char question[128];
  std::snprintf(question, sizeof question, "do you really want to write 0x%X bytes at address 0x%X ?",
                static_cast<unsigned>(image.size()), start);
  if (Box(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return 1;
  Progress progress("Uploading...");
  EepromTransferEngine engine(blocks, Callbacks(progress, pump, nullptr, "Comparing..."));
  const EepromResult result = engine.WriteAndVerify(start, image);
  if (result != EepromResult::kOk) return 10 + static_cast<int>(result);
  Box(kUploadSuccessful, MB_ICONINFORMATION);
  return 0;
}

int DownloadEeprom(IEepromBlocks& blocks, const std::string& sourceField, const std::string& lengthField,
                   const std::string& path, const std::function<void()>& pump) {
  uint32_t start = 0;
  uint32_t length = 0;
  if (!ReadRange(sourceField, &lengthField, start, length)) return 1;
  std::vector<uint8_t> data;
  {
    Progress progress("Downloading...");
    EepromTransferEngine engine(blocks, Callbacks(progress, pump, nullptr, nullptr));
    // A failed block read fails the download: nothing half-read is written.
    if (engine.Read(start, length, data) != EepromResult::kOk) return 2;
  }
  if (WriteBytesToFile(data, path) != 0) {
    Box("Could not write file " + path + ".", MB_ICONEXCLAMATION);
    return 3;
  }
  Box(kDownloadSuccessful, MB_OK);
  return 0;
}

int TestEepromConnection(IEepromBlocks& blocks) {
  uint8_t first[64] = {};
  uint8_t second[64] = {};
  // A failed read is a failed test: it would leave the zeroed buffer.
  const bool readFirst = blocks.ReadEepromBlock(0, first, kEepromBlockBytes);
  if (!readFirst || std::all_of(first, first + kEepromBlockBytes, [](uint8_t b) { return b == 0; }) ||
      !blocks.ReadEepromBlock(0, second, kEepromBlockBytes) || std::memcmp(first, second, kEepromBlockBytes) != 0) {
    Box(kConnectionFailed, MB_ICONEXCLAMATION);
    return 1;
  }
  Box(kConnectionSuccessful, MB_OK);
  return 0;
}

// ---- Init Brisel --------------------------------------------------------------

int BriselSession::UploadBootstrap() {
  const int loaded = LoadIntelHex(paths.bootstrap, m_hex, false, nullptr);
  if (loaded == 0 && m_hex.segments.empty()) {
    // A missing file is not reported: only the controller's restart time.
    Clock().Sleep(kControllerRestartMs);
    return 0;
  }
  // A file that did not load completely is not sent at all.
  if (loaded < 0) return -1;
  if (EzusbHoldCpu(m_link) != 1) return -1;
  m_hardware.ShowStatus(kRequestSuccess);
  for (const HexSegment& segment : m_hex.segments) {
    if (segment.start >= kEzusbExternalStart) {
      Box(kAbove2000, MB_OK);
      return -1;
    }
    m_hardware.PumpPaint();
    if (EzusbDownload(m_link, static_cast<uint16_t>(segment.start), m_hex.Data(segment), segment.length) != 1)
      return -1;
    m_hardware.ShowStatus(kSegmentUploaded);
  }
  if (EzusbReleaseCpu(m_link) != 1) return -1;
  m_hardware.ShowStatus(kRequestSuccess);
  Clock().Sleep(kControllerRestartMs);
  return 1;
}

void BriselSession::RamSequence() {
  UploadBootstrap();
  m_hardware.BootstrapController(paths.usbMonitor);
}

int BriselSession::WriteBothVolumes(CVelkDriverGeneric& driver, const std::string& path) {
  std::vector<uint8_t> content;
  // An unreadable file is never written empty into the instrument.
  if (ReadFileToBytes(content, path) != 0 || content.empty()) return -1;
  const std::string name = FileNameOf(path);
  int status = 0;
  for (const char* volume : {"FIRMWARE", "FIRMWARE2"})
    if (driver.WriteInstrumentFile(volume, name, content.data(), static_cast<int>(content.size()), status) != 0)
      return -1;
  return 0;
}

int BriselSession::UpdateAppFile(CVelkDriverGeneric& driver) {
  std::vector<uint8_t> content;
  if (ReadFileToBytes(content, paths.appFile) != 0 || content.empty()) return -1;
  const std::string name = FileNameOf(paths.appFile);
  Progress progress(kUpdatingAppFile);
  if (progress) progress->SetPercent(0);
  driver.DeleteInstrumentFile("FIRMWARE", name);
  if (progress) progress->SetPercent(10);
  int status = 0;
  const int result =
      driver.WriteInstrumentFile("FIRMWARE", name, content.data(), static_cast<int>(content.size()), status);
  if (progress) progress->SetPercent(100);
  return result == 0 ? 0 : -1;
}

int BriselSession::DspSequence() {
  UploadBootstrap();
  m_hardware.BootstrapController(paths.quenby);
  Box(kMakeSureRecognised, MB_ICONINFORMATION);
  if (m_hardware.EnsureModule() != 0) return -1;
  CVelkDriverGeneric* driver = m_hardware.ModuleDriver();
  if (!driver) return -1;
  std::vector<std::string> volumes;
  driver->ListVolumes(volumes);
  auto has = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  if (!has(volumes, "FIRMWARE") || !has(volumes, "FIRMWARE2")) {
    Box(kVolumeNamesChanged, MB_ICONSTOP);
    return -1;
  }
  std::vector<std::string> first;
  std::vector<std::string> second;
  driver->ListVolumeFiles("FIRMWARE", first);
  driver->ListVolumeFiles("FIRMWARE2", second);
  const std::string quenby = FileNameOf(paths.quenby);
  const std::string booter = FileNameOf(paths.booter);
  bool write = true;
  if (has(first, quenby) && has(first, booter) && has(second, quenby) && has(second, booter))
    write = Box(kOverwriteQuestion, MB_YESNO | MB_ICONINFORMATION) == IDYES;
  if (write) {
    if (WriteBothVolumes(*driver, paths.quenby) != 0 || WriteBothVolumes(*driver, paths.booter) != 0 ||
        (!paths.appFile.empty() && UpdateAppFile(*driver) != 0)) {
      Box(kDspNotUpdated, MB_ICONSTOP);
      return -1;
    }
  }
  Box(kDspReady, MB_ICONINFORMATION);
  return 0;
}

int BriselSession::EepromSequence() {
  uint32_t destination = 0;
  uint32_t ignored = 0;
  if (!ReadRange(paths.destination, nullptr, destination, ignored)) return -1;
  std::vector<uint8_t> image;
  if (ReadFileToBytes(image, paths.image) != 0) {
    Box(kCouldNotLoadFile, MB_ICONEXCLAMATION);
    return -1;
  }
  if (image.size() > kMaxImageSize) {
    Box(ImageStatusText(ImageStatus::kTooLarge), MB_ICONEXCLAMATION);
    return -1;
  }
  if (image.size() < kImageLayoutEnd) {
    Box(ImageStatusText(ImageStatus::kTooShort), MB_ICONEXCLAMATION);
    return -1;
  }
  if (!PutSerialNumber(image, paths.serial)) {
    Box(kSerialTooLongText, MB_ICONEXCLAMATION);
    return -1;
  }
  if (!FitsAddressSpace(destination, static_cast<uint32_t>(image.size()))) {
    Box(kEepromOutOfRange, MB_ICONEXCLAMATION);
    return -1;
  }
  std::unique_ptr<UsbEepromBlocks> moduleBlocks;
  IEepromBlocks* blocks = nullptr;
  if (moduleFlag) {
    CVelkDriverGeneric* driver = m_hardware.ModuleDriver();
    std::string deviceName;
    if (!driver || CheckUsbController(UsbDeviceNumberOf(*driver), deviceName) != 0) return -1;
    moduleBlocks = std::make_unique<UsbEepromBlocks>(deviceName);
    blocks = moduleBlocks.get();
  } else {
    if (m_hardware.EnsureController() != 0) return -1;
    blocks = m_hardware.ControllerBlocks();
    if (!blocks) return -1;
  }
  {
    Progress progress("Writing");
    EepromTransferEngine engine(*blocks, Callbacks(
                                             progress, [this] { m_hardware.PumpPaint(); }, "Writing", "Comparing"));
    if (engine.WriteAndVerify(destination, image) != EepromResult::kOk) return -1;
  }
  Box(kUpdateSuccessful, MB_ICONINFORMATION);
  return 0;
}

}  // namespace travo::brisel

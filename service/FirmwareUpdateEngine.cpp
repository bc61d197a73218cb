#include "FirmwareUpdateEngine.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "AtomicFile.h"
#include "Clock.h"
#include "FirmwareFiles.h"
#include "Format.h"
#include "GPIBCommandList.h"
#include "Paths.h"
#include "Rand.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace travo {

namespace {

// Answered No once, the Firmware.dsp question is not asked again in this run.
std::atomic<bool> g_firmwareDspDeclined{false};

bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

std::string TrimLogCopy(const std::string& text) {
  const char* strip = "\r\n ";
  const size_t begin = text.find_first_not_of(strip);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(strip) - begin + 1);
}

// A temporary file of our own in the user's runtime folder, removed with the
// object on every path.
class PrivateTempFile {
 public:
  PrivateTempFile(const std::string& prefix, const std::vector<uint8_t>& bytes) {
    const std::string folder = UserRuntimeFolder();
    if (folder.empty()) return;
    std::string name = folder + prefix + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    m_path = name;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    m_written = ok;
  }
  ~PrivateTempFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;

  // The path even when creating it failed, for the log line.
  const std::string& Path() const { return m_path; }
  bool Written() const { return m_written; }

 private:
  std::string m_path;
  bool m_written = false;
};

}  // namespace

int IFirmwareView::Ask(const std::string& text, unsigned flags) { return AppCounters().AppMessageBox(text, flags); }

bool IFirmwareView::IsCtrlKeyDown() { return false; }

bool IFirmwareView::ChooseFile(FileDialogRequest& request) {
  ScopedMessageBoxCount modal;
  return PromptHost().FileDialog(request) && !request.paths.empty();
}

// Marks the engine busy and raises the open message-box count for one
// command; the controls come back in every case where the command took
// them away.
class FirmwareUpdateEngine::BusyScope {
 public:
  explicit BusyScope(FirmwareUpdateEngine& engine) : m_engine(engine) { m_engine.m_busy = true; }
  ~BusyScope() { m_engine.m_busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  FirmwareUpdateEngine& m_engine;
  ScopedMessageBoxCount m_modal;
};

FirmwareUpdateEngine::FirmwareUpdateEngine(IFirmwareView& view) : m_view(view) {}

bool FirmwareUpdateEngine::FirmwareDspDeclined() { return g_firmwareDspDeclined.load(); }

void FirmwareUpdateEngine::SetFirmwareDspDeclined(bool declined) { g_firmwareDspDeclined = declined; }

std::string FirmwareUpdateEngine::InstrumentName() const { return m_driver ? m_driver->GetModelCode() : std::string(); }

std::string FirmwareUpdateEngine::ErrorText(int code) const { return VelkErrorConvertString(code, 1); }

// --- Path -----------------------------------------------------------------

std::string FirmwareUpdateEngine::InitialPath(const std::string& preset) const {
  if (!preset.empty()) return preset;
  return AppSettings().GetSettingString(kSettingsSection, "FirmwarePath" + InstrumentName(),
                                        FolderFilePath(ProgramFolder(), "Firmware/Firmware.zip"));
}

std::string FirmwareUpdateEngine::MissingFileNote(const std::string& path) {
  std::error_code error;
  if (path.empty() || std::filesystem::is_regular_file(path, error)) return {};
  return StrFormat("The firmware file %s does not exist. Choose one with \"...\".\r\n", path.c_str());
}

int FirmwareUpdateEngine::LoadFile(const std::string& hwClass, const std::string& model, std::vector<uint8_t>& image,
                                   const std::string& path, std::string& chosen, uint32_t& first) {
  std::error_code error;
  m_loadPath = path;
  m_loadMissing = !std::filesystem::is_regular_file(path, error);
  return LoadFirmwareFile(hwClass, model, image, path, chosen, first);
}

std::string FirmwareUpdateEngine::LoadErrorText(int code) const {
  // A file that is not there is not of an unknown type.
  if (m_loadMissing) return StrFormat("The file %s does not exist.", m_loadPath.c_str());
  return ErrorText(code);
}

bool FirmwareUpdateEngine::Browse(std::string& path) {
  FileDialogRequest request;
  request.open = true;
  request.filter = "ZIP-Files (*.zip)|*.zip|Intel Hex-Files (*.hex)|*.hex|";
  request.defaultExtension = "zip";
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    request.defaultName = path;
  } else {
    request.folder = path.substr(0, slash + 1);
    request.defaultName = path.substr(slash + 1);
  }
  if (!m_view.ChooseFile(request) || request.paths.empty()) return false;
  path = request.paths.front();
  AppSettings().WriteSettingString(kSettingsSection, "FirmwarePath" + InstrumentName(), path);
  return true;
}

// --- Log --------------------------------------------------------------------

void FirmwareUpdateEngine::AppendMessage(const std::string& text) {
  if (text != ".") AppLog().LogGeneric(TrimLogCopy(text));
  m_view.AppendMessageText(text);
}

// --- Instrument steps ------------------------------------------------------

int FirmwareUpdateEngine::TestLink() {
  struct Phase {
    const char* text;
    int length;
    int packets;
  };
  static constexpr Phase kPhases[] = {{"Sending short packets ", 4, 1000}, {"Sending long packets ", 2000, 20}};
  std::vector<uint8_t> packet, reply;
  for (const Phase& phase : kPhases) {
    AppendMessage(phase.text);
    int r = m_driver ? 0 : CVelkDriverGeneric::kNotConnected;
    if (m_driver && !m_driver->IsConnected()) r = m_driver->ConnectSlot(0);
    bool differs = false;
    packet.assign(static_cast<size_t>(phase.length), 0);
    reply.assign(static_cast<size_t>(phase.length), 0);
    for (int i = 0; r == 0 && i < phase.packets; ++i) {
      for (uint8_t& byte : packet) byte = static_cast<uint8_t>(phase.length < 100 ? i : Rand());
      int received = 0;
      r = m_driver->Echo(packet.data(), phase.length, reply.data(), phase.length, received);
      if (r != 0) break;
      if (received != phase.length || reply != packet) {
        differs = true;
        break;
      }
      if (i % (phase.packets / 20) == 0) AppendMessage(".");
    }
    if (differs) {
      AppendMessage(" Failed! (Comparison failed)\r\n");
      return kComparisonFailed;
    }
    if (r != 0) {
      AppendMessage(StrFormat(" Failed! %s\r\n", ErrorText(r).c_str()));
      if (m_driver) m_driver->Disconnect();
      return r;
    }
    AppendMessage(" OK.\r\n");
  }
  return 0;
}

int FirmwareUpdateEngine::HardwareInfo(std::string& hwClass, std::string& model) {
  if (!m_driver) return CVelkDriverGeneric::kNotConnected;
  std::string firmware, serial;
  return m_driver->GetHardwareInfoField(hwClass, model, firmware, serial);
}

void FirmwareUpdateEngine::OnFlashProgress(void* context, const char* text) {
  static_cast<FirmwareUpdateEngine*>(context)->AppendMessage(text ? text : "");
}

int FirmwareUpdateEngine::WriteFirmware(const std::vector<uint8_t>& image, uint32_t address) {
  if (!m_driver) return CVelkDriverGeneric::kNotConnected;
  return m_driver->ProgramFlash(image.data(), image.size(), address, &OnFlashProgress, this);
}

int FirmwareUpdateEngine::CompareFirmware(const std::vector<uint8_t>& image, uint32_t address) {
  const int r = m_driver ? m_driver->VerifyFlash(image.data(), image.size(), address, &OnFlashProgress, this)
                         : CVelkDriverGeneric::kNotConnected;
  AppendMessage(" ");
  return r;
}

int FirmwareUpdateEngine::CheckVersions(const std::vector<uint8_t>* image, int& resultCode) {
  const bool overriding = m_view.IsCtrlKeyDown();
  FirmwareFileInfo info;
  const int status = image ? ReadFirmwareFileInfo(image->data(), image->size(), info) : kFirmwareFileNotFound;
  resultCode = status;
  if (status != 0 && !overriding) return kNoIdentification;
  if (status == 0) AppendMessage(info.versionText);

  if (!m_driver) {
    resultCode = CVelkDriverGeneric::kNotConnected;
    return kNoInstrument;
  }
  if (!m_driver->IsConnected()) {
    const int r = m_driver->ConnectSlot(0);
    if (r != 0) {
      resultCode = r;
      return kNoInstrument;
    }
  }
  std::string module;
  const int r = m_driver->SendQuery(module);
  if (r != 0) {
    resultCode = r;
    return kNoInstrument;
  }
  const std::string hwClass = CVelkDriverGeneric::GetKeyValue(module, "HWCLS", "Default");
  const std::string swrev = CVelkDriverGeneric::GetKeyValue(module, "SWREV", "0.000");
  const std::string build = CVelkDriverGeneric::GetKeyValue(module, "BUILD", "1.1.1900");
  AppendMessage(StrFormat("Module Version: %s %s %s\r\n", swrev.c_str(), hwClass.c_str(), build.c_str()));
  if (!image) return kNoIdentification;

  AppendMessage("Checking Versions ... \r\n");
  resultCode = 0;
  if (overriding) {
    AppendMessage("Overriding version check!\r\n");
    return kVersionsOk;
  }
  if (!EqualNoCase(hwClass, info.swcls)) return kDoesNotFit;
  if (!info.allow.empty()) {
    const std::string name = InstrumentName();
    bool listed = false;
    for (const std::string& allowed : info.allow) listed = listed || EqualNoCase(allowed, name);
    if (!listed) return kDoesNotFit;
  }
  return kVersionsOk;
}

// --- Commands ---------------------------------------------------------------

int FirmwareUpdateEngine::OnTestConnection() {
  if (m_busy) return kBusy;
  BusyScope busy(*this);
  m_view.ClearMessages();
  TestLink();
  return 0;
}

int FirmwareUpdateEngine::OnUpdate(const std::string& path) {
  if (m_busy) return kBusy;
  // The buttons go first: the pump below must not deliver a queued click
  // that starts a second update.
  m_view.EnableControls(false);
  BusyScope busy(*this);
  m_view.ClearMessages();
  m_restartRequired = false;
  AppLog().LogGeneric("**** Starting Firmware Update");
  m_view.PumpPaintMessages();
  m_view.ProcessMessages();
  m_view.PumpPaintMessages();

  int code = 0;
  try {
    try {
      AppendMessage("Checking connection\r\n");
      int r = TestLink();
      if (r != 0) throw StepError{kCodeLink, r};

      AppendMessage("Retrieving instrument information ... ");
      std::string hwClass, model;
      r = HardwareInfo(hwClass, model);
      if (r != 0) throw StepError{kCodeApply, r};
      AppendMessage("OK.\r\n");

      AppendMessage("Loading file ... ");
      std::vector<uint8_t> image;
      std::string chosen;
      uint32_t first = 0;
      r = LoadFile(hwClass, model, image, path, chosen, first);
      if (r != 0) throw StepError{kCodeLoad, r};
      AppendMessage(StrFormat("%s OK.\r\n", chosen.c_str()));

      AppendMessage("Checking Versions ... \r\n");
      int resultCode = 0;
      if (CheckVersions(&image, resultCode) != kVersionsOk) throw StepError{kCodeApply, resultCode};
      AppendMessage("Versions OK.\r\n");

      AppendMessage("Resetting instrument to factory settings ...");
      r = m_driver ? m_driver->ResetToFactorySettings(1) : CVelkDriverGeneric::kNotConnected;
      if (r != 0) throw StepError{kCodeReset, r};
      AppendMessage("OK.\r\n");

      AppendMessage("Writing firmware ...");
      r = WriteFirmware(image, first);
      if (r != 0) throw StepError{kCodeApply, r};
      AppendMessage("OK.\r\n");
      m_firmwareWritten = true;

      AppendMessage("Comparing firmware ...");
      r = CompareFirmware(image, first);
      if (r != 0) throw StepError{kCodeCompare, r};
      AppendMessage(" OK.\r\n");

      UpdateDiagnosticsFirmware();
      CheckCpldSignature();
      StoreFirmwareDsp(image);
      if (m_firmwareWritten) Restart();
    } catch (const std::exception&) {
      // Out of memory or a failure below the driver: the update ends as a
      // failed step, and the buttons come back below.
      throw StepError{kCodeCompare, 0};
    }
  } catch (const StepError& error) {
    code = error.code;
    switch (code) {
      case kCodeLoad:
        AppendMessage(StrFormat("Could not load file: %s\r\n", LoadErrorText(error.result).c_str()));
        break;
      case kCodeSave:
        AppendMessage("Could not save file!\r\n");
        break;
      case kCodeLink:
        AppendMessage("Update aborted!\r\n");
        break;
      case kCodeCompare:
        AppendMessage("failed!\r\n");
        break;
      case kCodeApply:
        if (error.result == 0)
          AppendMessage("failed! Firmware does not apply to hardware.\r\n");
        else
          AppendMessage(StrFormat(" Failed! %s\r\n", ErrorText(error.result).c_str()));
        break;
      case kCodeFlashWrite:
        AppendMessage("Flash write failed!\r\n");
        break;
      case kCodeReset:
        AppendMessage(" Update aborted.\r\n");
        break;
    }
  }
  AppLog().LogGeneric(code == 0 ? "**** Firmware Update Finished Successfully"
                                : "**** Firmware Update Finished With Errors !");
  m_view.EnableControls(true);
  return code;
}

void FirmwareUpdateEngine::UpdateDiagnosticsFirmware() {
  const std::string path = FolderFilePath(CVelkDriverGeneric::GetFirmwareFolder() + "/", "DiagFirmware.zip");
  std::string hwClass, model;
  int r = HardwareInfo(hwClass, model);
  if (r != 0) throw StepError{kCodeApply, r};
  std::vector<uint8_t> image;
  std::string chosen;
  uint32_t first = 0;
  r = LoadFile(hwClass, model, image, path, chosen, first);
  if (r != 0) throw StepError{kCodeLoad, r};

  AppendMessage("Diagnostics check ");
  if (CompareFirmware(image, first) == 0) {
    AppendMessage(" OK.\r\n");
    return;
  }
  if (m_view.Ask("Update Diagnostics Firmware ?", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    AppendMessage("\r\nDiagnostics firmware not updated.\r\n");
    return;
  }
  AppendMessage("\r\nUpdating diagnostics firmware ");
  r = WriteFirmware(image, first);
  if (r != 0) throw StepError{kCodeApply, r};
  AppendMessage("OK.\r\n");
  AppendMessage("Comparing diagnostics firmware ");
  r = CompareFirmware(image, first);
  if (r != 0) throw StepError{kCodeCompare, r};
  AppendMessage(" OK.\r\n");
}

void FirmwareUpdateEngine::CheckCpldSignature() {
  if (!m_driver) return;
  std::string signature;
  if (m_driver->CommonVariableGetString(0, 23, 0, signature) == 0 && signature != kCpldSignature)
    m_view.Ask(StrFormat("WARNING: CPLD-Signature='%s'\rIt should be 'oru2'.", signature.c_str()),
               MB_OK | MB_ICONEXCLAMATION);
}

void FirmwareUpdateEngine::StoreFirmwareDsp(const std::vector<uint8_t>& image) {
  if (FirmwareDspDeclined()) return;
  if (m_view.Ask("Do you want to update Firmware.dsp ?", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    SetFirmwareDspDeclined(true);
    return;
  }
  // A private file of our own instead of a fixed name in a shared folder.
  PrivateTempFile file("Firmware.dsp", image);
  AppendMessage(StrFormat("Saving %s ... ", file.Path().c_str()));
  if (!file.Written()) throw StepError{kCodeCompare, 0};
  AppendMessage("Writing to Flash ... ");
  std::vector<uint8_t> bytes;
  if (ReadFileToBytes(bytes, file.Path()) != 0) throw StepError{kCodeCompare, 0};
  int flashError = 0;
  const int r = m_driver ? m_driver->CopyInstrumentFile("FIRMWARE", "Firmware.dsp", bytes, flashError)
                         : CVelkDriverGeneric::kNotConnected;
  if (r != 0) throw StepError{kCodeCompare, r};
  if (flashError != 0) throw StepError{kCodeFlashWrite, flashError};
  AppendMessage("OK.\r\n");
}

void FirmwareUpdateEngine::Restart() {
  std::string signature;
  if (m_driver) {
    m_driver->CommonVariableSetInt(0, 16, 0, kRestartKey);
    if (m_driver->CommonVariableGetString(0, 23, 0, signature) != 0) signature.clear();
  }
  if (!m_driver || signature != kCpldSignature) {
    AppendMessage("Please restart the instrument now.\r\n");
    m_restartRequired = true;
    return;
  }
  AppendMessage("Restarting instrument. Please wait.");
  m_driver->SendClass1Command2();
  m_driver->Disconnect();
  for (int i = 0; i < kRestartWaitSteps; ++i) {
    Clock().Sleep(kRestartWaitStepMs);
    m_view.PumpPaintMessages();
    if (i % 10 == 0) AppendMessage(".");
  }
  AppendMessage("OK.\r\nPlease click on the CLOSE-button.\r\n");
}

int FirmwareUpdateEngine::OnCheckVersions(const std::string& path) {
  if (m_busy) return kBusy;
  BusyScope busy(*this);
  m_view.ClearMessages();
  int code = 0;
  try {
    AppendMessage("Retrieving instrument information ... ");
    std::string hwClass, model;
    int r = HardwareInfo(hwClass, model);
    std::vector<uint8_t> image;
    std::string chosen;
    uint32_t first = 0;
    int resultCode = 0;
    if (r != 0) {
      AppendMessage(StrFormat(" Failed! %s\r\n", ErrorText(r).c_str()));
      if (EndsWithNoCase(path, ".hex")) {
        // Without an instrument a hex file is still checked against a
        // fixed identity.
        AppendMessage("Loading file ... ");
        const int loaded = LoadFile("JarnD6711", "KX-1", image, path, chosen, first);
        if (loaded == 0) {
          AppendMessage(StrFormat("%s OK.\r\n", chosen.c_str()));
          CheckVersions(&image, resultCode);
        } else {
          AppendMessage(StrFormat("Could not load file: %s\r\n", LoadErrorText(loaded).c_str()));
        }
      }
      throw StepError{kCodeFlashWrite, r};
    }
    AppendMessage("OK.\r\n");
    AppendMessage("Loading file ... ");
    const int loaded = LoadFile(hwClass, model, image, path, chosen, first);
    if (loaded == 0)
      AppendMessage(StrFormat("%s OK.\r\n", chosen.c_str()));
    else
      AppendMessage(StrFormat("Could not load file: %s\r\n", LoadErrorText(loaded).c_str()));
    if (CheckVersions(loaded == 0 ? &image : nullptr, resultCode) != kVersionsOk)
      throw StepError{kCodeApply, resultCode};
    AppendMessage("Versions OK.\r\n");
  } catch (const StepError& error) {
    code = error.code;
    if (code == kCodeLoad) AppendMessage("Could not load file!\r\n");
    if (code == kCodeApply) {
      if (error.result == 0)
        AppendMessage("failed! Firmware does not apply to hardware.\r\n");
      else
        AppendMessage(StrFormat(" Failed! %s\r\n", ErrorText(error.result).c_str()));
    }
  } catch (const std::exception&) {
    code = kCodeLoad;
    AppendMessage("Could not load file!\r\n");
  }
  return code;
}

int FirmwareUpdateEngine::OnCompare(const std::string& path) {
  if (m_busy) return kBusy;
  BusyScope busy(*this);
  m_view.ClearMessages();
  int code = 0;
  try {
    AppendMessage("Retrieving instrument information ... ");
    std::string hwClass, model;
    int r = HardwareInfo(hwClass, model);
    if (r != 0) throw StepError{kCodeApply, r};
    AppendMessage("OK.\r\n");
    AppendMessage("Loading file ... ");
    std::vector<uint8_t> image;
    std::string chosen;
    uint32_t first = 0;
    r = LoadFile(hwClass, model, image, path, chosen, first);
    if (r != 0) throw StepError{kCodeLoad, r};
    AppendMessage("OK.\r\n");
    AppendMessage("Comparing firmware ...");
    r = CompareFirmware(image, first);
    if (r != 0) throw StepError{kCodeCompare, r};
    AppendMessage("OK.\r\n");
  } catch (const StepError& error) {
    code = error.code;
    if (code == kCodeLoad)
      AppendMessage(m_loadMissing ? StrFormat("Could not load file! %s\r\n", LoadErrorText(0).c_str())
                                  : std::string("Could not load file!\r\n"));
    if (code == kCodeCompare) AppendMessage("failed!\r\n");
  } catch (const std::exception&) {
    code = kCodeCompare;
    AppendMessage("failed!\r\n");
  }
  return code;
}

int FirmwareUpdateEngine::OnCreateDspFile(const std::string& path) {
  if (m_busy) return kBusy;
  BusyScope busy(*this);
  m_view.ClearMessages();
  int code = 0;
  try {
    AppendMessage("Loading file ... ");
    std::vector<uint8_t> image;
    std::string chosen;
    uint32_t first = 0;
    const int r = LoadFile("", "", image, path, chosen, first);
    if (r != 0) throw StepError{kCodeLoad, r};
    AppendMessage(StrFormat("%s OK.\r\n", chosen.c_str()));

    FileDialogRequest request;
    request.open = false;
    request.filter =
        "CRC Secured Firmware Files (*.dsc)|*.dsc|Plain Firmware Files (*.dsp)|*.dsp|All Files (*.*)|*.*||";
    request.defaultExtension = "dsc";
    request.defaultName = AppSettings().GetSettingString(kSettingsSection, "FirmwareDSPPath", "Firmware");
    if (!m_view.ChooseFile(request) || request.paths.empty()) return 0;
    const std::string out = request.paths.front();
    AppendMessage(StrFormat("Saving %s\r\n", out.c_str()));
    AppSettings().WriteSettingString(kSettingsSection, "FirmwareDSPPath", out);
    const bool plain = EndsWithNoCase(out, ".dsp");
    if (!plain && !EndsWithNoCase(out, ".dsc")) {
      AppendMessage("Unknown file extension.\r\n");
      return 0;
    }
    const std::vector<uint8_t> bytes = plain ? image : BuildDscImage(std::move(image));
    if (!WriteFileAtomically(out, std::string(bytes.begin(), bytes.end()))) throw StepError{kCodeSave, 0};
    AppendMessage("OK.\r\n");
  } catch (const StepError& error) {
    code = error.code;
    if (code == kCodeLoad) AppendMessage(StrFormat("Could not load file: %s\r\n", LoadErrorText(error.result).c_str()));
    if (code == kCodeSave) AppendMessage("Could not save file!\r\n");
    if (code == kCodeCompare) AppendMessage("failed!\r\n");
  } catch (const std::exception&) {
    code = kCodeSave;
    AppendMessage("Could not save file!\r\n");
  }
  return code;
}

}  // namespace travo

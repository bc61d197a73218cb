// The Velk driver object, its link channel and the connect sequence.
#include "VelkDriverGeneric.h"

#include <atomic>
#include <cstdio>

#include "FileUtils.h"
#include "Format.h"
#include "IdentityText.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CVelkDriverGeneric, CDriverGeneric)

namespace {

// Running numbers of the process: the model code of every new driver, the
// channel number an emulated connect takes.
std::atomic<int> g_driverCount{0};
std::atomic<int> g_emulationChannels{0};

constexpr int kUsbProductFirst = 0x1008;
constexpr int kUsbProductSecond = 0x1003;
// What a connect writes into variable 0.16.0.
constexpr int kConnectMagic = 27615;
constexpr uint32_t kFlagConnected = 0x80;
constexpr uint32_t kFlagOpticalSwitch = 0x1000;
// The identification query of a non-USB connect gets this long.
constexpr int kIdentifyTimeoutMs = 200;
constexpr int kCalibrationHelpId = 402;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::time_t LocalMidnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string FormatDate(std::time_t time, const char* format) {
  std::tm tm{};
  localtime_r(&time, &tm);
  char text[32] = {};
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

CVelkDriverGeneric::CVelkDriverGeneric() : CVelkDriverGeneric(travo::EmulationModeSetting() ? 1 : 0, 0) {}

CVelkDriverGeneric::CVelkDriverGeneric(int emulation, int owner)
    : m_ModelCode(travo::StrFormat("Dev%04d", ++g_driverCount)), m_OwnerValue(owner), m_bEmulation(emulation) {}

// A driver deleted while connected still holds an open of its channel;
// without this close the library would keep the transport open for good.
CVelkDriverGeneric::~CVelkDriverGeneric() {
  if (!m_bEmulation && IsLinkOpen()) VelkAPI_CloseRefCount(m_Channel);
}

// --- Overrides of the driver base ---------------------------------------------

int CVelkDriverGeneric::IsConnected() { return m_bConnected; }

int CVelkDriverGeneric::IsLocked() { return m_bInUse; }

int CVelkDriverGeneric::Lock() {
  if (m_bInUse) return 0;
  m_bInUse = 1;
  return 1;
}

void CVelkDriverGeneric::Unlock() { m_bInUse = 0; }

std::string CVelkDriverGeneric::GetDisplayName() {
  // The model first, then how the instrument is reached; an emulated one
  // is reached nowhere and is named for that alone.
  if (m_bEmulation) return "Emulation";
  return m_ModelCode + " (" + m_Descriptor + ")";
}

void CVelkDriverGeneric::SetModelCode(const std::string& model) { m_ModelCode = model; }

std::string CVelkDriverGeneric::GetIconName() { return "Kestrelon.ico"; }

void CVelkDriverGeneric::AddAcceptedModel(const std::string& model, const std::string& minimumFirmware) {
  m_AcceptedModels.push_back(model);
  m_MinimumFirmware.push_back(minimumFirmware);
}

int CVelkDriverGeneric::ResetSettings() {
  if (m_bConnected) return kFailed;
  std::string descriptor = m_Descriptor;
  int pipe = 0;
  if (StartsWith(descriptor, "USB::")) {
    if (descriptor.size() > 5) m_SerialNumber = descriptor.substr(5);
    descriptor =
        travo::StrFormat("%04X_*%s", m_ProductChoice ? kUsbProductSecond : kUsbProductFirst, m_SerialNumber.c_str());
  } else if (StartsWith(descriptor, "COM")) {
    pipe = m_BaudRate;
  }
  m_Channel = VelkAPI_SetDescriptor(-1, GetDisplayName().c_str(), "", descriptor.c_str(), pipe, m_Timeout);
  return 0;
}

int CVelkDriverGeneric::CheckConnection(int* error) {
  if (m_bConnected || IsLinkOpen()) return 1;
  int r = ConnectSlot(0);
  if (error) *error = r;
  if (r != 0) return 0;
  Disconnect();
  return 1;
}

int CVelkDriverGeneric::Disconnect() {
  if (!m_bConnected) return 0;
  CloseLink();
  m_Channel = -1;
  if (!m_ModuleStringFile.empty()) {
    std::remove(m_ModuleStringFile.c_str());
    m_ModuleStringFile.clear();
  }
  m_bConnected = 0;
  return 0;
}

// --- Link -----------------------------------------------------------------

int CVelkDriverGeneric::OpenLink() {
  if (IsLinkOpen()) return 0;
  // The VISA layer is always present here, so a GPIB descriptor needs no
  // check of its own.
  int r = VelkAPI_Open(m_Channel);
  if (r == 0) m_LinkState = 0;
  return r;
}

int CVelkDriverGeneric::CloseLink() {
  if (IsLinkOpen()) {
    VelkAPI_CloseRefCount(m_Channel);
    m_LinkState = -1;
  }
  return 0;
}

bool CVelkDriverGeneric::IsLinkOpen() { return m_LinkState >= 0; }

int CVelkDriverGeneric::SetLinkHandle(int channel) {
  if (m_bConnected) return kFailed;
  m_Channel = channel;
  return 0;
}

int CVelkDriverGeneric::GetLastInterfaceError() {
  if (!m_bConnected) return kNotConnected;
  if (m_bStatisticsHold) return m_LastInterfaceError;
  if (m_bEmulation) return 0;
  int r = OpenLink();
  if (r != 0) return r;
  std::lock_guard lock(m_DatagramLock);
  m_LastInterfaceError = VelkAPI_GetParameter(m_Channel, "LastInterfaceError");
  return m_LastInterfaceError;
}

// An emulated driver's channel number is only a count: the library's channel
// of that number belongs to someone else and is left alone.
int CVelkDriverGeneric::GetTimeout() {
  if (m_bEmulation) return m_Timeout;
  int ms = -1;
  if (VelkAPI_GetTimeout(m_Channel, &ms) != 0) return -1;
  return ms;
}

int CVelkDriverGeneric::SetTimeout(int ms) {
  int previous = GetTimeout();
  if (previous < 1 || ms < 1) return -1;
  if (m_bEmulation) return previous;
  if (VelkAPI_SetTimeout(m_Channel, ms) != 0) return -1;
  return previous;
}

int CVelkDriverGeneric::ReadSettings() {
  if (!m_bConnected) return kNotConnected;
  if (m_bEmulation) {
    m_bSettingsRead = 1;
    return 0;
  }
  int r = SendQuery(m_Identification);
  if (r == 0) m_bSettingsRead = 1;
  return r;
}

std::string CVelkDriverGeneric::GetResourceName() {
  if (m_Descriptor == "USB::") return "USB::" + m_SerialNumber;
  return m_Descriptor;
}

int CVelkDriverGeneric::HasResourceName(const std::string& name) { return GetResourceName() == name ? 1 : 0; }

// --- Identity ---------------------------------------------------------------

std::string CVelkDriverGeneric::GetKeyValue(const std::string& text, const std::string& key,
                                            const std::string& defaultValue) {
  return travo::link::IdentityValue(text, key, defaultValue);
}

int CVelkDriverGeneric::GetKeyValueInt(const std::string& text, const std::string& key, int defaultValue) {
  std::string value = GetKeyValue(text, key, travo::StrFormat("%d", defaultValue));
  int number = 0;
  if (std::sscanf(value.c_str(), "%d", &number) != 1) return 0;
  return number;
}

int CVelkDriverGeneric::GetHardwareInfo(std::string& hwClass, std::string& model, std::string& firmware,
                                        std::string& serial, std::time_t& due) {
  if (!m_bConnected) {
    int r = ConnectSlot(0);
    if (r != 0) return r;
  }
  std::string text;
  int r = SendQuery(text);
  if (r != 0) return r;
  hwClass = GetKeyValue(text, "HWCLS", "Default");
  firmware = GetKeyValue(text, "SWREV", "0.000");
  model = GetKeyValue(text, "MDL", m_DefaultModel);
  serial = GetKeyValue(text, "SNHW", "XXXXXX");
  std::string date = GetKeyValue(text, "DUE", "");
  due = LocalMidnight(1971, 1, 1);
  if (date.size() == 8) {
    int year = std::atoi(date.substr(0, 4).c_str());
    int month = std::atoi(date.substr(4, 2).c_str());
    int day = std::atoi(date.substr(6, 2).c_str());
    due = LocalMidnight(year, month, day);
  }
  return 0;
}

int CVelkDriverGeneric::GetHardwareInfoField(std::string& hwClass, std::string& model, std::string& firmware,
                                             std::string& serial) {
  std::time_t due = 0;
  return GetHardwareInfo(hwClass, model, firmware, serial, due);
}

// --- Connect ----------------------------------------------------------------

int CVelkDriverGeneric::Connect() {
  if (!m_bStatisticsHold) m_ReconnectCounters[0] = m_ReconnectCounters[1] = 0;
  Disconnect();
  m_ProductChoice = 0;
  if (m_bEmulation) {
    m_Channel = g_emulationChannels++;
    m_bConnected = 1;
    return 0;
  }
  if (m_Channel < 0) ResetSettings();
  m_bConnected = 1;

  int r = 0;
  std::string identification;
  const bool usb = StartsWith(m_Descriptor, "USB");
  const bool quick = m_Slot == 0;
  // A USB connect identifies the instrument during its search; every other
  // descriptor reads the identification on the bound channel.
  const bool identify = !usb;

  if (usb) {
    bool taken = false;
    for (int attempt = 0; attempt < 2 && !taken; ++attempt) {
      m_ProductChoice = attempt;
      m_bConnected = 0;
      ResetSettings();
      m_bConnected = 1;
      std::string hwClass, model, firmware, serial;
      r = OpenLink();
      if (r == 0) r = SendQuery(identification);
      if (r == 0) r = GetHardwareInfoField(hwClass, model, firmware, serial);
      if (r == 0) {
        if (m_SerialNumber.empty()) {
          std::string question = travo::StrFormat(
              "Instrument %s (%s) found. Connect USB instrument ? Press 'No' to look for further instruments.",
              model.c_str(), serial.c_str());
          if (travo::AppCounters().AppMessageBox(question, travo::MB_YESNO) == travo::IDYES) {
            m_SerialNumber = serial;
            m_Descriptor = "USB::" + serial;
            taken = true;
          }
        } else if (m_SerialNumber == serial) {
          taken = true;
        }
      }
      if (!taken) CloseLink();
    }
    // Without an instrument taken the connect ends: an error of the search
    // with that error, a user who declined every instrument (or a known
    // serial number that no instrument has) as "not present". Going on with
    // the last binding would connect the instrument the user just declined.
    if (!taken && r == 0) r = kNotPresent;
  }

  if (r == 0 && !quick) {
    if (identify) {
      r = OpenLink();
      int oldTimeout = 0;
      if (r == 0) r = VelkAPI_GetTimeout(m_Channel, &oldTimeout);
      if (r == 0) r = VelkAPI_SetTimeout(m_Channel, kIdentifyTimeoutMs);
      if (r == 0) {
        r = SendQuery(identification);
        VelkAPI_SetTimeout(m_Channel, oldTimeout);
      }
    }
    if (r == 0) r = CheckIdentity(identification);
    if (r == 0) r = SetUpInstrument();
  }
  if (r == 0) r = RunLinkTest();

  if (r == 0) {
    m_bConnected = 1;
  } else {
    if (r == kLibraryTimeout) r = kNotPresent;
    CloseLink();
    m_Channel = -1;
    m_bConnected = 0;
  }
  return r;
}

int CVelkDriverGeneric::CheckIdentity(const std::string& identification) {
  std::string hwClass, model, firmware, serial;
  std::time_t due = 0;
  GetHardwareInfo(hwClass, model, firmware, serial, due);
  m_CalibrationDue = due;
  m_CalibrationSerial = serial;
  if (!m_AcceptedModels.empty()) {
    bool accepted = false;
    for (const std::string& name : m_AcceptedModels) accepted = accepted || name == model;
    if (!accepted) return kWrongModel;
    double revision = 0.0;
    std::sscanf(firmware.c_str(), "%lf", &revision);
    bool passes = false;
    for (size_t i = 0; i < m_AcceptedModels.size(); ++i) {
      if (m_AcceptedModels[i] != model) continue;
      double minimum = 0.0;
      if (i < m_MinimumFirmware.size()) std::sscanf(m_MinimumFirmware[i].c_str(), "%lf", &minimum);
      if (minimum == 0.0 || minimum <= revision) passes = true;
    }
    if (!passes) return kVersionMismatch;
  }
  m_ModelCode = model;
  m_FirmwareRevision = firmware;
  if (GetKeyValueInt(identification, "API", 0) != 2) return kVersionMismatch;
  return 0;
}

int CVelkDriverGeneric::SetUpInstrument() {
  CommonVariableSetInt(0, 16, 0, kConnectMagic);
  int flags = 0;
  if (CommonVariableGetInt(0, 5, 0, flags) == 0) CommonVariableSetInt(0, 5, 0, flags | kFlagConnected);

  int selfTest = 0;
  int r = CommonVariableGetInt(0, 17, 0, selfTest);
  const bool serviceMode = travo::AppEnvironment().GetServiceMode();
  if (r == 0) {
    uint32_t status = static_cast<uint32_t>(selfTest);
    if (!serviceMode) status &= 0xFFFF;
    if (status != 0)
      travo::AppCounters().AppMessageBox("Warning: Selftest failed: " + GetErrorText(status), travo::MB_OK);
    if (serviceMode) {
      std::string uid;
      if (CommonVariableGetString(0, 23, 0, uid) == 0 && uid != "oru2")
        travo::AppLog().LogWarning("CPLD outdated ? UID=" + uid, __FILE__, __LINE__);
    }
  }

  ShowCalibrationReminder();

  int switchFlags = 0;
  m_bHasOpticalSwitch =
      CommonVariableGetInt(0, 5, 0, switchFlags) == 0 && (static_cast<uint32_t>(switchFlags) & kFlagOpticalSwitch) ? 1
                                                                                                                   : 0;

  if (r == 0) KeepModuleString();

  CommonVariableGetString(0, 10, 0, m_SerialNumber);
  return r;
}

void CVelkDriverGeneric::ShowCalibrationReminder() {
  const std::time_t due = m_CalibrationDue;
  if (due <= LocalMidnight(2000, 1, 1) || std::time(nullptr) <= due) return;
  if (!travo::AppEnvironment().GetCalibrationReminder()) return;
  std::string text =
      "WARNING: The factory calibration period has expired.\r\rCalibration was due: " + FormatDate(due, "%Y/%m/%d") +
      "\r\rPlease contact Kestrelon Works for recalibration or click on HELP for more information.";
  // Each instrument and due date is asked about on its own: the key holds
  // the serial number the instrument reported with its due date.
  std::string key = "CalDue" + m_CalibrationSerial + FormatDate(due, "%Y%m%d");
  travo::ScopedMessageBoxCount counted;
  travo::PromptHost().NeverAgainMessageBox(key, text, travo::MB_OK, kCalibrationHelpId);
}

void CVelkDriverGeneric::KeepModuleString() {
  std::string content;
  if (ReadInstrumentFile("DSPFLASH", "ModuleString.xml", content) != 0) return;
  std::string path = MakeTempFileName(GetTempFolder(), "#ModuleString");
  if (path.empty()) return;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::remove(path.c_str());
    return;
  }
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::remove(path.c_str());
    return;
  }
  m_ModuleStringFile = path;
}

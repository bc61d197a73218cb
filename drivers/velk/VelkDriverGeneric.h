// CVelkDriverGeneric: the driver base of the maker's instruments, which speak
// the Velk datagram protocol through the instrument link library
// (VelkDriverDll.h).
//
// The driver binds one channel of the library's channel table to its
// resource descriptor ("USB::<serial>", the bare "USB::" for any USB
// instrument, "TCP::...", "COM<n>" or "GPIB..."), opens it with reference
// counting and sends every request through one wrapper, SendDatagram, under
// its datagram lock (a recursive mutex held from the send until the kept
// reply is released). The polarimeter and polarization-controller drivers
// derive from it; it can also be created on its own for service work.
//
// Every request follows one pattern (Request): 52 when not connected, 0
// without traffic in emulation, the link opened, the lock taken, the reply
// read in place and released at once. A reply shorter than the fixed part a
// request reads gives 10 and is released unread.
//
// The operations are spread over four files: the object, link and connect
// sequence (VelkDriverGeneric.cpp), the requests, echo, link test and error
// texts (VelkDriverRequests.cpp), the common variables, system flags,
// temperature control and acquisition requests (VelkDriverVariables.cpp),
// and the instrument files, flash, firmware information and factory reset
// (VelkDriverFiles.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DriverGeneric.h"

class CMeasurementTable;

class CVelkDriverGeneric : public CDriverGeneric {
  DECLARE_DYNCREATE(CVelkDriverGeneric)

 public:
  // --- Result codes of the driver itself (the library's codes pass through).
  static constexpr int kReplyTooShort = 10;    // a reply shorter than what the request reads
  static constexpr int kFailed = 17;           // busy while connected, echo length, verify mismatch
  static constexpr int kVersionMismatch = 51;  // firmware below the minimum, interface revision not 2
  static constexpr int kNotConnected = 52;
  static constexpr int kNoVisa = 63;          // GPIB descriptor without the VISA layer
  static constexpr int kLibraryTimeout = 65;  // reported by a connect as 70
  static constexpr int kWrongModel = 68;
  static constexpr int kNotPresent = 70;
  static constexpr int kDeclined = 87;  // the user declined the factory reset
  static constexpr int kNoOpticalSwitch = 107;
  static constexpr int kCopyRefused = 512;  // the instrument refused a file copy
  static constexpr int kFileMissing = 514;  // the instrument has no such file

  // A flash loop's progress: called with "." after every block and with
  // "flashing..." before the final commit.
  using FlashProgress = void (*)(void* context, const char* text);

  // Created by name (service work): emulation as the application's
  // "EmulationMode" setting ("Options") says.
  CVelkDriverGeneric();
  // `emulation`: no instrument is attached, requests succeed without
  // traffic (devices pass the "EmulationMode" setting). `owner` is kept for
  // the derived drivers.
  CVelkDriverGeneric(int emulation, int owner);
  ~CVelkDriverGeneric() override;

  // --- Overrides of the driver base.
  int Connect() override;
  int IsConnected() override;
  int CheckConnection(int* error) override;
  int Disconnect() override;
  int IsLocked() override;
  int Lock() override;
  void Unlock() override;
  std::string GetDisplayName() override;
  void SetModelCode(const std::string& model) override;
  std::string GetIconName() override;
  int ResetSettings() override;

  // --- Operations this class adds, in slot order.
  // 0 when the link passes the echo test (after one retry with bit 0 of the
  // system flag word toggled), else 1.
  virtual int RunLinkTest();
  // The identity; connects quickly (slot 0) when not connected. `due` is
  // 1971-01-01 00:00 (local time) unless "DUE" holds eight digits.
  virtual int GetHardwareInfo(std::string& hwClass, std::string& model, std::string& firmware, std::string& serial,
                              std::time_t& due);
  virtual int GetHardwareInfoField(std::string& hwClass, std::string& model, std::string& firmware,
                                   std::string& serial);
  virtual int GetLastInterfaceError();
  virtual int OpenLink();
  virtual int CloseLink();
  virtual bool IsLinkOpen();
  // 17 while connected; else the channel index to use.
  virtual int SetLinkHandle(int channel);
  virtual int ReadSettings();
  virtual int HasResourceName(const std::string& name);
  virtual std::string GetResourceName();
  // 1 when the "Firmware" folder's "Info.ini" names another firmware for the
  // instrument (its path in `firmwareFile`), else 0.
  virtual int ReadInfoIni(std::string& firmwareFile, std::string& folder);
  // The previous timeout, or -1 (nothing changed).
  virtual int SetTimeout(int ms);
  virtual int GetTimeout();
  virtual int SendQuery(std::string& text);
  virtual int SelfTest(std::string& text);
  virtual int Echo(const uint8_t* data, int length, uint8_t* buffer, int capacity, int& replyLength);
  virtual int WriteConfigToFlash(int a, int b);
  virtual int QuerySystemBlock18();
  virtual int QuerySystemBlock19(int32_t& value);
  virtual int QuerySystemBlock27();
  virtual int SendClass1Command2();
  virtual int SendFileChecksum(const std::string& volume, const std::string& file, const uint8_t* data, int length,
                               uint16_t checksum);
  virtual int SendLocalFileChecksum(const std::string& volume, const std::string& file, const std::string& localPath);
  virtual int SetSystemFlagA(int on);
  virtual int SetSystemFlagB(int on);
  virtual int GetSystemValue18(int& value);
  virtual int GetSystemFlagC(int& flag);
  virtual std::string GetErrorText(uint32_t status);

  // --- Identification text.
  // The value behind the first "key=" up to the next ';'; `defaultValue`
  // when the key is missing. A key that ends another key matches there too.
  static std::string GetKeyValue(const std::string& text, const std::string& key, const std::string& defaultValue);
  // The value as a decimal number; 0 when it is not one.
  static int GetKeyValueInt(const std::string& text, const std::string& key, int defaultValue);

  // --- Requests.
  // The one path to the library's datagram send; also logs changes of the
  // library's USB reconnect statistics. Arguments pass through unchanged.
  int SendDatagram(int channel, const uint8_t* data, int length, int typeCode, int command, int module, int flag,
                   uint8_t* status, int* replyLength);

  // --- Common variables (group.id.index).
  int CommonVariableGet(int group, int id, int index, int32_t& value);
  int CommonVariableGetInt(int group, int id, int index, int& value);
  int CommonVariableGetShort(int group, int id, int index, short& value);
  int CommonVariableGetFloat(int group, int id, int index, float& value);
  int CommonVariableGetString(int group, int id, int index, std::string& text);
  int CommonVariableSet(int group, int id, int index, int type, uint32_t value);
  int CommonVariableSetInt(int group, int id, int index, int value);
  int CommonVariableSetFloat(int group, int id, int index, float value);
  int CommonVariableSetString(int group, int id, int index, const std::string& text);
  int CommonVariableGetInfo(int group, int id, int& a, int& b, std::string& name);

  // --- System flags, triggers, temperature, acquisition.
  int SetPolarimeterOutputTrigger(int on);
  int SetPolControllerTriggerSync(int on);
  int SetOpticalSwitch(int internal, int force);
  int HasOpticalSwitch() const { return m_bHasOpticalSwitch; }
  int SetAnalogOutputLevels(const float levels[4]);
  // Mode 2 heats, 1 cools, anything else switches off.
  int SetTemperatureControl(int channel, int mode);
  int DetectTemperatureElements(int channel, int& kind);
  int SetAcquisitionState(int value);
  int ReadAcquisitionBlock(int mode, CMeasurementTable& measurement);
  int SetAnalogOutputBlock(const uint8_t block[40]);

  // --- Instrument files.
  int ListVolumes(std::vector<std::string>& volumes);
  int ListVolumeFiles(const std::string& volume, std::vector<std::string>& files);
  int GetVolumeInfo(const std::string& volume, int& size, int& used, int& free1, int& free2);
  int FormatVolume(const std::string& volume);
  int WriteInstrumentFile(const std::string& volume, const std::string& file, const uint8_t* data, int length,
                          int& status);
  int CopyInstrumentFile(const std::string& volume, const std::string& file, const std::vector<uint8_t>& data,
                         int& status);
  int ReadInstrumentFile(const std::string& volume, const std::string& file, std::string& text);
  int ReadInstrumentFileData(const std::string& volume, const std::string& file, std::vector<uint8_t>& data);
  int DeleteInstrumentFile(const std::string& volume, const std::string& file);
  int GetInstrumentFileInfo(const std::string& volume, const std::string& file, int& value, int& exists);
  int GetInstrumentFileChecksum(const std::string& volume, const std::string& file, uint16_t& checksum);

  // --- Flash.
  int FlashWriteBlock(int zero, uint32_t address, const uint8_t* data, int length, int32_t& result);
  int FlashWriteBlockChecked(int zero, uint32_t address, const uint8_t* data, int length, uint16_t& result);
  // Copies at most the reply; a reply shorter than `length` gives 10.
  int FlashReadBlock(int zero, uint32_t address, int length, uint8_t* buffer);
  int FlashCommit();
  int ProgramFlash(const uint8_t* data, size_t size, uint32_t address, FlashProgress progress, void* context);
  // 0, 17 on the first differing block, or the read's error.
  int VerifyFlash(const uint8_t* data, size_t size, uint32_t address, FlashProgress progress, void* context);

  // --- Firmware information and module string.
  static std::string GetFirmwareFolder();
  // A value of the module-string file kept since the connect.
  std::string GetXmlValue(std::string& value, const std::string& root, const std::string& tag, const std::string& name,
                          const std::string& property, int index);
  static std::string ReadXmlValue(std::string& value, const std::string& file, const std::string& root,
                                  const std::string& tag, const std::string& name, const std::string& property,
                                  int index);

  // --- Factory reset: 0, 87 when declined, or an error code.
  int ResetToFactorySettings(int quiet);

  // --- State.
  int GetChannel() const { return m_Channel; }
  const std::string& GetDescriptor() const { return m_Descriptor; }
  void SetDescriptor(const std::string& descriptor) { m_Descriptor = descriptor; }
  int GetBaudRate() const { return m_BaudRate; }
  void SetBaudRate(int baud) { m_BaudRate = baud; }
  // The channel time-out (ms) that the next binding of the descriptor uses;
  // SetTimeout changes a bound channel's.
  void SetLinkTimeout(int ms) { m_Timeout = ms; }
  const std::string& GetModelCode() const { return m_ModelCode; }
  const std::string& GetSerialNumber() const { return m_SerialNumber; }
  void SetSerialNumber(const std::string& serial) { m_SerialNumber = serial; }
  const std::string& GetFirmwareRevision() const { return m_FirmwareRevision; }
  const std::string& GetIdentification() const { return m_Identification; }
  const std::string& GetModuleStringFile() const { return m_ModuleStringFile; }
  int GetOwnerValue() const { return m_OwnerValue; }
  bool IsEmulation() const { return m_bEmulation != 0; }
  bool IsSettingsRead() const { return m_bSettingsRead != 0; }
  // The next access reads the settings from the instrument again.
  void InvalidateSettings() { m_bSettingsRead = 0; }
  void SetStatisticsHold(bool hold) { m_bStatisticsHold = hold ? 1 : 0; }
  int GetOpticalSwitchState() const { return m_OpticalSwitchState; }
  int GetTemperatureChannelSwap() const { return m_bTemperatureChannelSwap; }
  int GetTemperatureElementKind(int channel) const { return m_TemperatureElementKind[channel & 1]; }
  const std::vector<uint8_t>& GetSystemBlock() const { return m_SystemBlock; }
  // Model names the driver accepts (empty: any) with the lowest firmware
  // revision of each as decimal text ("0": no minimum).
  void AddAcceptedModel(const std::string& model, const std::string& minimumFirmware);
  void SetDefaultModel(const std::string& model) { m_DefaultModel = model; }
  const std::vector<std::string>& GetAcceptedModels() const { return m_AcceptedModels; }

 protected:
  // One request-reply exchange in the common pattern. `readReply` sees the
  // kept reply (data, length, 8-byte header) while the lock is held; it is
  // called only when the send succeeded and the reply holds at least
  // `fixedPart` bytes (a shorter one gives 10). The reply is always released
  // after a successful send. Callers that must answer differently in
  // emulation check IsEmulation() first; Request itself gives 52 when not
  // connected and 0 in emulation.
  struct Reply {
    const uint8_t* data = nullptr;
    int length = 0;
    const uint8_t* header = nullptr;
  };
  int Request(int typeCode, int command, int module, const std::vector<uint8_t>& payload,
              const std::function<void(const Reply&)>& readReply = {}, int fixedPart = 0);
  // Request with the channel timeout raised to at least `timeoutMs` for its
  // duration and restored afterwards.
  int RequestLong(int timeoutMs, int typeCode, int command, int module, const std::vector<uint8_t>& payload,
                  const std::function<void(const Reply&)>& readReply = {}, int fixedPart = 0);
  // Payload helpers: little-endian integers and zero-terminated texts.
  static void AppendInt(std::vector<uint8_t>& payload, uint32_t value);
  static void AppendShort(std::vector<uint8_t>& payload, uint16_t value);
  static void AppendText(std::vector<uint8_t>& payload, const std::string& text);
  static int32_t ReadInt(const uint8_t* bytes);
  // Traffic log lines (file and line of the caller).
  static void LogDevice(const std::string& text, const char* file, int line);

  // --- Members, in the order of the object's layout.
  int m_Channel = -1;
  std::string m_Descriptor = "GPIB0::30::INSTR";
  int m_BaudRate = 115200;
  int m_ProductChoice = 0;
  int m_Timeout = 10000;
  std::string m_ModelCode;
  int m_LinkState = -1;
  std::vector<std::string> m_AcceptedModels;
  std::vector<std::string> m_MinimumFirmware;
  std::string m_DefaultModel = "Unknown";
  std::string m_ModuleStringFile;
  int m_OwnerValue = 0;
  int m_bEmulation = 0;
  int m_bConnected = 0;
  int m_bStatisticsHold = 0;
  int m_ReconnectCounters[2] = {0, 0};
  int m_LastInterfaceError = 0;
  int m_bInUse = 0;
  // Cleared by the polarimeter's reader thread at the end of a pass while
  // the GUI asks whether the settings are current.
  std::atomic<int> m_bSettingsRead{0};
  std::string m_Identification = "Default-ID";
  std::string m_SerialNumber;
  std::string m_FirmwareRevision;
  int m_bHasOpticalSwitch = 0;
  int m_OpticalSwitchState = -1;
  int m_bTemperatureChannelSwap = 0;
  int m_TemperatureElementKind[2] = {0, 0};
  std::vector<uint8_t> m_SystemBlock;
  std::recursive_mutex m_DatagramLock;
  int m_LastReconnectFailed = 0;
  int m_LastReconnectSuccessCount = 0;

 private:
  // Connect steps: the identity and compatibility checks, the set-up of the
  // instrument with its checks, the calibration reminder, the local copy of
  // the module-string file.
  int CheckIdentity(const std::string& identification);
  int SetUpInstrument();
  void ShowCalibrationReminder();
  void KeepModuleString();

  // The due date and serial number of the identity read at connect.
  std::time_t m_CalibrationDue = 0;
  std::string m_CalibrationSerial;

  // Read-modify-write of the system flag word 0.5.0: the bits of `mask`
  // become `pattern`; the write-back is skipped when the read fails.
  int SetSystemFlagField(uint32_t mask, uint32_t pattern);
};

// CDriverPolControllerCypress: the maker's three-element USB waveplate
// controller on an EZ-USB microcontroller, reached through the USB
// transport's generic commands (USBAPI_SendGenericCommand), not the Velk
// datagram protocol.
//
// The same USB product family also names a transmitter board, a monitor
// firmware and a bootstrap firmware; Connect tells them apart by the
// product id that answers (the State values below), and only the
// controller itself (kController) takes element commands. With the
// bootstrap firmware present, BootstrapFirmware loads a firmware image.
// Element values are degrees, full scale 359.
//
// Results: 0 success, 64 when the unit found cannot do it, 61 when the USB
// command failed, 63 when no unit answers at all, 13 for a firmware image
// larger than the controller takes, 79 for an image file that cannot be
// read.
#pragma once

#include <mutex>
#include <string>

#include "DriverGeneric.h"
#include "PolControllerGeneric.h"

class CDriverPolControllerCypress : public CDriverPolControllerGeneric, public CDriverGeneric {
  DECLARE_DYNCREATE(CDriverPolControllerCypress)

 public:
  // What Connect found.
  enum State {
    kTransmitter = 0,  // product 1004
    kMonitor = 1,      // product 1006
    kController = 2,   // product 1007
    kEmulation = 3,
    kBootstrap = 4,  // product 1005
  };
  static constexpr int kUsbFailed = 61;
  static constexpr int kAbsent = 63;
  static constexpr int kOutOfRange = 13;
  static constexpr int kCannotOpen = 79;
  // The largest firmware image the controller's loader takes.
  static constexpr int kMaxImageBytes = 65536;
  // Where WriteLookupTable(toMemory != 0) puts the two banks.
  static constexpr int kLookupTableAddress = 0x7000;
  static constexpr int kLookupBankOffset = 0x800;
  // How long a controller needs to come back with a new firmware.
  static constexpr unsigned kReenumerationMs = 6000;

  // Created by name: emulation as the application's "EmulationMode" says.
  CDriverPolControllerCypress();
  explicit CDriverPolControllerCypress(int emulation);
  ~CDriverPolControllerCypress() override;

  // --- Driver base.
  int Connect() override;
  int Disconnect() override;
  int IsConnected() override { return m_Connected; }
  int IsLocked() override { return m_InUse; }
  int Lock() override;
  void Unlock() override { m_InUse = 0; }
  int ResetSettings() override { return 0; }
  std::string GetDisplayName() override;
  void SetModelCode(const std::string& model) override { m_DisplayName = model; }

  // --- Controller interface.
  int ReadSettings() override;
  bool IsControllerSettingsRead() override { return m_SettingsRead != 0; }
  int SetScramblingMode(int mode) override;
  int GetChannelCount() override { return 3; }
  float GetMaxRetardation() override { return static_cast<float>(m_MaxRetardation); }
  int SetChannelValue(int channel, float value) override;
  // At most three values.
  int GetChannelValues(float* values, int count) override;
  int WriteLookupTable(int toMemory, int bank, double offset, double sinWeight, double cosWeight,
                       double amplitude) override;
  int SetPrescaler(int value) override;

  // --- This controller alone.
  // 1 when the controller accepted the bytes (at most 60), else 0.
  int WriteMemory(int address, const unsigned char* data, int count);
  int ReadMemory(int address, unsigned char* buffer, int count);
  int BootstrapFirmware(const std::string& path);

  int GetState() const { return m_State; }
  const std::string& GetUsbDeviceName() const { return m_UsbDeviceName; }
  std::string GetIdentification() const;

 private:
  // One generic command with `replyLength` reply bytes: 0, or 61.
  int Command(int command, const unsigned char* data, int length, unsigned char* reply, int replyLength);

  int m_UsbIndex = 0;
  int m_Connected = 0;
  int m_InUse = 0;
  std::string m_DisplayName;
  int m_Emulation = 0;
  int m_SettingsRead = 0;
  std::string m_Identification = "Default-ID";
  int m_MaxRetardation = 359;
  std::string m_UsbDeviceName;
  int m_State = kTransmitter;
  mutable std::mutex m_Lock;
};

// The program's side of the instrument scan: the driver library's USB
// enumeration, the GPIB driver's bus scan and VISA check, the maker's
// drivers on a serial port, the device factory and the registry of the
// application object, and the scan dialog of the control panels (made by
// its class name; without it a list choice of USB and GPIB stands in).
#pragma once

#include "InstrumentScan.h"

class CTrevanorApp;

namespace travo {

class AppScanBackend : public IScanBackend {
 public:
  explicit AppScanBackend(CTrevanorApp& app) : m_app(app) {}

  int EnumerateUsb(std::vector<std::string>& descriptors, std::vector<std::string>& models) override;
  bool IsRegistered(const std::string& kind, const std::string& address) override;
  bool IsModelOfKind(const std::string& kind, const std::string& model) override;
  CDeviceGeneric* CreateMakerDevice(const std::string& kind, const std::string& name, const std::string& address,
                                    int baudRate, const std::string& identity) override;
  std::vector<std::unique_ptr<IScanDriverClass>> DriverClasses() override;
  std::string UsbGpibSerial() override;
  bool CheckVisaLibrary(bool quiet) override;
  int ScanBus(int board, std::vector<std::string>& lines) override;
  std::unique_ptr<ISerialProbe> MakeSerialProbe(const std::string& kind, const std::string& address,
                                                int linkValue) override;
  bool ChooseScanKind(unsigned& flags) override;

  // The device class of a kind of the maker's instruments; null for others.
  static const char* DeviceClassOfKind(const std::string& kind);

 private:
  CTrevanorApp& m_app;
};

}  // namespace travo

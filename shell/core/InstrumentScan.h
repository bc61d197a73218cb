// The instrument scan: finds instruments on the USB bus, on GPIB boards 0-3
// (through VISA, or through the GPIB master port of a USB instrument) or on
// one serial port, and adds a device for each one that is not registered
// yet. It decides the order, the identification rules and the messages; the
// bus work, the driver classes and the device factory are reached through
// travo::IScanBackend (AppScanBackend in the program, fakes in the tests).
//
// Scan-kind flags: 0 or 0x1000 USB, 0x2000 GPIB boards 0-3, 0x4000 + port
// the serial port COM<port> (low 8 bits).
//
// GUI thread only. A scan asked for while one runs (a device arrival during
// a scan's message pump) returns at once with nothing added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceGeneric;

namespace travo {

// The scan dialog of the control panels, made by its class name
// "CScanForInstrumentsDialog": a modal run that leaves the scan-kind flags
// (0 when closed without a choice).
class IScanForInstrumentsDialog {
 public:
  virtual ~IScanForInstrumentsDialog() = default;
  // IDOK when a kind was chosen.
  virtual int DoModal() = 0;
  virtual unsigned GetScanChoice() const = 0;
};

// One driver class of the device factory, asked whether a GPIB identity is
// its instrument.
class IScanDriverClass {
 public:
  virtual ~IScanDriverClass() = default;
  // Shown in the progress window and the chooser.
  virtual std::string GetName() = 0;
  virtual bool MatchIDN(const std::string& idn) = 0;
  virtual int GetSlotCount() = 0;
  virtual int GetFirstSlot() = 0;
  virtual bool UsesSlots() = 0;
  // The driver's icon file and description for the chooser (none by default).
  virtual std::string GetIcon() { return std::string(); }
  virtual std::string GetDescription() { return std::string(); }
  // The identity of one slot of the instrument at `address`.
  virtual std::string QuerySubIDN(const std::string& address, const std::string& idn, int slot) = 0;
  virtual bool MatchSubIDN(const std::string& subIdn) = 0;
  // A device of this driver class on this address (and slot) is registered.
  virtual bool IsRegistered(const std::string& address, int slot) = 0;
  // Creates and registers the device; null when it cannot be made.
  virtual CDeviceGeneric* CreateDevice(const std::string& address, int slot, const std::string& idn,
                                       const std::string& subIdn) = 0;
};

// A driver of the maker's instruments prepared on a serial port.
class ISerialProbe {
 public:
  virtual ~ISerialProbe() = default;
  virtual void SetBaudRate(int baud) = 0;
  // Connects (ConnectSlot 2): 0 when the instrument answered, 60 when the
  // port could not be opened, 14 when the serial transport is missing.
  virtual int Connect() = 0;
  virtual std::string GetDisplayName() = 0;
  // The identity text read by the connect.
  virtual std::string GetIdentity() = 0;
  virtual void Disconnect() = 0;
};

class IScanBackend {
 public:
  virtual ~IScanBackend() = default;
  // ---- USB.
  // Descriptors and models of the attached instruments; an error code.
  virtual int EnumerateUsb(std::vector<std::string>& descriptors, std::vector<std::string>& models) = 0;
  // ---- The registry and the factory. Kinds: "Polarimeter",
  // "PolController", "PERAnalyzer".
  // A registered device of that identity whose driver has that address.
  virtual bool IsRegistered(const std::string& kind, const std::string& address) = 0;
  virtual bool IsModelOfKind(const std::string& kind, const std::string& model) = 0;
  // Creates and registers a device of the maker's kind whose driver gets
  // `name` as its model, `address`, and (when above 0) the baud rate and
  // identity. Null when it cannot be made.
  virtual CDeviceGeneric* CreateMakerDevice(const std::string& kind, const std::string& name,
                                            const std::string& address, int baudRate, const std::string& identity) = 0;
  // The driver classes of the factory, in its order.
  virtual std::vector<std::unique_ptr<IScanDriverClass>> DriverClasses() = 0;
  // ---- GPIB.
  // The application's USB-GPIB interface serial number (Options/
  // "USBGPIBInterfaceSN"); empty: GPIB goes through VISA.
  virtual std::string UsbGpibSerial() = 0;
  // Non-zero when a VISA library that reaches GPIB is loaded (loaded on
  // first use); `quiet` shows no box.
  virtual bool CheckVisaLibrary(bool quiet) = 0;
  // One line "%02d%02d:%s" (board, address, identity) per instrument found;
  // an error code.
  virtual int ScanBus(int board, std::vector<std::string>& lines) = 0;
  // ---- Serial: a polarimeter ("Polarimeter") or DSP controller
  // ("PolController") driver on `address` ("COM%d") with the link value.
  virtual std::unique_ptr<ISerialProbe> MakeSerialProbe(const std::string& kind, const std::string& address,
                                                        int linkValue) = 0;
  // ---- The scan dialog; false when it was closed without a choice.
  virtual bool ChooseScanKind(unsigned& flags) = 0;
};

class InstrumentScan {
 public:
  static constexpr unsigned kScanUsb = 0x1000;
  static constexpr unsigned kScanGpib = 0x2000;
  static constexpr unsigned kScanSerial = 0x4000;
  // "the user declined" (no VISA, not continued).
  static constexpr int kDeclined = 63;
  static constexpr int kNoListeners = static_cast<int>(0x80000104u);
  // The serial scan's value for the link setting after the baud rate.
  static constexpr int kSerialLinkValue = 200;

  explicit InstrumentScan(IScanBackend& backend) : m_backend(backend) {}

  // The menu command: the scan dialog, the kind chosen scanned and its
  // outcome shown; the command ends with the outcome's box (Close in the
  // dialog scans nothing). 0.
  int ScanForInstruments();
  // The scan of the flags; an error code (0 none). `count`: devices added.
  int ScanInstruments(int& count, unsigned flags);
  // One GPIB board; an error code.
  int ScanGpibBoard(int board, int& count);
  // Adds devices for the identity lines of one board.
  void IdentifyGpibInstruments(const std::vector<std::string>& lines, int& count);
  // The USB scan; 0. The devices added are appended to `newDevices`.
  int ScanUsbInstruments(int& count, std::vector<CDeviceGeneric*>& newDevices);
  // The serial scan of COM<port>; 0.
  int ScanComPorts(int port, int& count);

  bool IsScanning() const { return m_scanning; }
  const std::string& GetLastUsbIdentity() const { return m_lastUsbIdentity; }

  static const std::vector<std::string>& PolarimeterPrefixes();
  static const std::vector<std::string>& PolControllerPrefixes();

 private:
  int BoardScan(int board, int& count, bool& askedAboutVisa, bool& continueWithoutVisa);

  IScanBackend& m_backend;
  bool m_scanning = false;
  std::string m_lastUsbIdentity;
};

}  // namespace travo

#include "InstrumentScan.h"

#include <algorithm>
#include <cctype>

#include "DeviceGeneric.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "Visa.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

constexpr int kBoards = 4;
constexpr int kMaxSlots = 16;
constexpr int kBaudRates[] = {115200, 57600, 19200, 9600};
constexpr const char* kUsbKinds[] = {"Polarimeter", "PolController", "PERAnalyzer"};

// Resets the running flag however the scan ends.
class ScanningFlag {
 public:
  explicit ScanningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
  ~ScanningFlag() { m_flag = false; }
  ScanningFlag(const ScanningFlag&) = delete;
  ScanningFlag& operator=(const ScanningFlag&) = delete;

 private:
  bool& m_flag;
};

bool StartsWithAny(const std::string& text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; });
}

bool TwoDigits(const std::string& text, size_t at, int& value) {
  if (text.size() < at + 2 || !std::isdigit(static_cast<unsigned char>(text[at])) ||
      !std::isdigit(static_cast<unsigned char>(text[at + 1])))
    return false;
  value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

// A flag that the device's settings or its driver's properties hold.
bool HasFlag(CDeviceGeneric& device, const std::string& name) {
  if (CPropertyList* settings = device.GetSettings(); settings && settings->GetInt(name, 0) != 0) return true;
  CDriverGeneric* driver = device.GetDriver();
  return driver && driver->GetProperties().GetInt(name, 0) != 0;
}

void ShowNewDeviceWarnings(CDeviceGeneric& device) {
  const std::string name = device.GetName();
  if (HasFlag(device, "RestartWarning"))
    AppCounters().AppMessageBox(StrFormat("Please turn the following instrument off and on: %s", name.c_str()),
                                MB_OK | MB_ICONINFORMATION);
  if (HasFlag(device, "UserMinMaxWavelengthWarning"))
    AppCounters().AppMessageBox(
        StrFormat("Please note: To use the maximum wavelength range for the laser source %s, please go to the "
                  "properties menu of the laser source and adjust the minimum and maximum wavelength manually.",
                  name.c_str()),
        MB_OK | MB_ICONINFORMATION);
}

}  // namespace

const std::vector<std::string>& InstrumentScan::PolarimeterPrefixes() {
  static const std::vector<std::string> prefixes = {"Kestrelon Works KX-1", "Kestrelon Works KX-2",
                                                    "Kestrelon Works KX-3", "Kestrelon Works KX-8"};
  return prefixes;
}

const std::vector<std::string>& InstrumentScan::PolControllerPrefixes() {
  static const std::vector<std::string> prefixes = {"Kestrelon Works KX-5", "Kestrelon Works KX-3",
                                                    "Kestrelon Works KX-6", "Kestrelon Works KX-4",
                                                    "Kestrelon Works KX-7", "Kestrelon Works KX-8"};
  return prefixes;
}

int InstrumentScan::ScanForInstruments() {
  unsigned flags = 0;
  if (!m_backend.ChooseScanKind(flags)) return 0;
  int count = 0;
  const int result = ScanInstruments(count, flags);
  if (result != 0) {
    ScopedMessageBoxCount modal;
    VelkErrorMessageBox("Scan For Instruments Failed", result);
  }
  if (count > 0)
    AppCounters().AppMessageBox(StrFormat("Added %d new instruments.", count), MB_OK | MB_ICONINFORMATION);
  else
    AppCounters().AppMessageBox("No new instruments added.", MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

int InstrumentScan::ScanInstruments(int& count, unsigned flags) {
  count = 0;
  // A device arrival that comes in through a box or progress window of a
  // running scan must not start a second one inside it.
  if (m_scanning) return 0;
  ScanningFlag scanning(m_scanning);
  int result = 0;
  if (flags == 0 || (flags & kScanUsb)) {
    std::vector<CDeviceGeneric*> added;
    int usb = 0;
    const int r = ScanUsbInstruments(usb, added);
    count += usb;
    if (result == 0) result = r;
  }
  if (flags & kScanGpib) {
    // The instruments found on USB stay counted; the VISA question is asked
    // once for all four boards.
    bool asked = false;
    bool continueWithoutVisa = true;
    for (int board = 0; board < kBoards; ++board) {
      int found = 0;
      const int r = BoardScan(board, found, asked, continueWithoutVisa);
      count += found;
      if (r != 0) result = r;
    }
  }
  if (flags & kScanSerial) {
    int found = 0;
    const int r = ScanComPorts(static_cast<int>(flags & 0xFF), found);
    count += found;
    if (result == 0) result = r;
  }
  return result;
}

int InstrumentScan::ScanGpibBoard(int board, int& count) {
  bool asked = false;
  bool continueWithoutVisa = true;
  return BoardScan(board, count, asked, continueWithoutVisa);
}

int InstrumentScan::BoardScan(int board, int& count, bool& askedAboutVisa, bool& continueWithoutVisa) {
  count = 0;
  const bool viaMaster = !m_backend.UsbGpibSerial().empty();
  if (!viaMaster && !m_backend.CheckVisaLibrary(true)) {
    if (!askedAboutVisa) {
      askedAboutVisa = true;
      const std::string question = StrFormat(
          "Could not find VISA drivers (%s). You need a VISA library to use the GPIB interface.\n"
          "The vendor of your GPIB interface offers one for download on its web site.\n\nContinue anyway ?",
          VisaLibraryName().c_str());
      continueWithoutVisa = AppCounters().AppMessageBox(question, MB_YESNO | MB_ICONSTOP) == IDYES;
    }
    if (!continueWithoutVisa) return kDeclined;
  }
  // Behind a USB instrument's master port there is one bus only.
  if (viaMaster && board != 0) return 0;
  std::vector<std::string> lines;
  const int r = m_backend.ScanBus(board, lines);
  if (r != 0) return r;
  IdentifyGpibInstruments(lines, count);
  return 0;
}

void InstrumentScan::IdentifyGpibInstruments(const std::vector<std::string>& lines, int& count) {
  const bool viaMaster = !m_backend.UsbGpibSerial().empty();
  std::vector<std::unique_ptr<IScanDriverClass>> classes;
  bool classesLoaded = false;
  for (const std::string& line : lines) {
    int board = 0, primary = 0;
    if (line.size() < 5 || !TwoDigits(line, 0, board) || !TwoDigits(line, 2, primary)) continue;
    const std::string idn = line.substr(5);
    const std::string address = StrFormat("GPIB%d::%d::INSTR", board, primary);

    // The maker's own instruments, known by their identity's prefix; not
    // looked for behind a master port, which is one of them.
    if (!viaMaster) {
      bool done = false;
      for (const auto& [kind, prefixes] :
           {std::pair{"Polarimeter", &PolarimeterPrefixes()}, std::pair{"PolController", &PolControllerPrefixes()}}) {
        if (!StartsWithAny(idn, *prefixes) || m_backend.IsRegistered(kind, address)) continue;
        if (m_backend.CreateMakerDevice(kind, idn.substr(0, 23), address, 0, idn)) ++count;
        done = true;
        break;
      }
      if (done) continue;
    }

    // Other makers: every driver class of the factory is asked.
    if (!classesLoaded) {
      classes = m_backend.DriverClasses();
      classesLoaded = true;
    }
    struct Candidate {
      int slot;
      IScanDriverClass* driver;
      std::string subIdn;
    };
    std::vector<Candidate> candidates;
    {
      std::unique_ptr<IProgressWindow> progress = PromptHost().OpenProgress("Identifying " + address);
      for (size_t i = 0; i < classes.size(); ++i) {
        IScanDriverClass& driver = *classes[i];
        progress->SetText(StrFormat("%s (%d of %d)", driver.GetName().c_str(), static_cast<int>(i + 1),
                                    static_cast<int>(classes.size())));
        progress->SetPercent(static_cast<int>(i * 100 / classes.size()));
        if (!driver.MatchIDN(idn)) continue;
        const int first = driver.GetFirstSlot();
        const int slots = driver.GetSlotCount();
        // Only slots 0-15 can be chosen, whatever a command file claims.
        for (int slot = std::max(first, 0); slot < kMaxSlots && slot - first < slots; ++slot) {
          std::string subIdn;
          if (driver.UsesSlots()) {
            subIdn = driver.QuerySubIDN(address, idn, slot);
            if (subIdn.empty() || !driver.MatchSubIDN(subIdn)) continue;
          }
          if (!driver.IsRegistered(address, slot)) candidates.push_back({slot, &driver, subIdn});
        }
      }
      progress->Close();
    }

    for (int slot = 0; slot < kMaxSlots; ++slot) {
      std::vector<const Candidate*> here;
      for (const Candidate& c : candidates)
        if (c.slot == slot) here.push_back(&c);
      if (here.empty()) continue;
      const Candidate* chosen = here.front();
      if (here.size() > 1) {
        ListChoiceRequest request;
        request.prompt = "More than one drivers are available";
        request.singleSelection = true;
        for (const Candidate* c : here) {
          const std::string icon = c->driver->GetIcon();
          request.AddRow(StrFormat("%s (Slot %d)", c->driver->GetName().c_str(), c->slot),
                         icon.empty() ? kDefaultDeviceIcon : icon, c->driver->GetDescription());
        }
        int result;
        {
          ScopedMessageBoxCount modal;
          result = PromptHost().ChooseFromList(request);
        }
        if (result != IDOK || request.selection < 0 || request.selection >= static_cast<int>(here.size())) continue;
        chosen = here[static_cast<size_t>(request.selection)];
      }
      CDeviceGeneric* device = chosen->driver->CreateDevice(address, slot, idn, chosen->subIdn);
      if (!device) continue;
      ShowNewDeviceWarnings(*device);
      ++count;
    }
  }
}

int InstrumentScan::ScanUsbInstruments(int& count, std::vector<CDeviceGeneric*>& newDevices) {
  count = 0;
  std::vector<std::string> descriptors, models;
  // A failed enumeration is silent: nothing is added.
  if (m_backend.EnumerateUsb(descriptors, models) != 0) return 0;
  const size_t instruments = std::min(descriptors.size(), models.size());
  for (size_t i = 0; i < instruments; ++i) {
    const std::string address = "USB::" + descriptors[i];
    for (const char* kind : kUsbKinds) {
      if (m_backend.IsRegistered(kind, address) || !m_backend.IsModelOfKind(kind, models[i])) continue;
      CDeviceGeneric* device = m_backend.CreateMakerDevice(kind, models[i], address, 0, "");
      if (!device) continue;
      newDevices.push_back(device);
      ++count;
      // A new USB instrument may carry a GPIB master port: VISA is loaded
      // quietly for what comes next.
      if (address != m_lastUsbIdentity) {
        m_lastUsbIdentity = address;
        if (m_backend.UsbGpibSerial().empty()) m_backend.CheckVisaLibrary(true);
      }
    }
  }
  return 0;
}

int InstrumentScan::ScanComPorts(int port, int& count) {
  count = 0;
  const std::string address = StrFormat("COM%d", port);
  std::unique_ptr<IProgressWindow> progress =
      PromptHost().OpenProgress(StrFormat("Looking for device at COM%d ...", port));
  std::unique_ptr<ISerialProbe> polarimeter = m_backend.MakeSerialProbe("Polarimeter", address, kSerialLinkValue);
  std::unique_ptr<ISerialProbe> controller = m_backend.MakeSerialProbe("PolController", address, kSerialLinkValue);
  if (polarimeter) {
    const int rates = static_cast<int>(std::size(kBaudRates));
    for (int i = 0; i < rates; ++i) {
      if (progress->IsCancelled()) break;
      progress->SetPercent(i * 100 / (rates - 1));
      const int baud = kBaudRates[i];
      polarimeter->SetBaudRate(baud);
      if (controller) controller->SetBaudRate(baud);
      const int r = polarimeter->Connect();
      if (r == 60 || r == 14) {
        const char* text =
            r == 60 ? "Could not open COM port. Maybe another application is using it." : "Could not open Rookel.dll.";
        if (AppCounters().AppMessageBox(text, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) break;
        --i;  // the same rate again
        continue;
      }
      if (r != 0) continue;
      AppCounters().AppMessageBox(StrFormat("Device found: %s (%d baud)", polarimeter->GetDisplayName().c_str(), baud),
                                  MB_OK | MB_ICONINFORMATION);
      if (m_backend.CreateMakerDevice("Polarimeter", "", address, baud, polarimeter->GetIdentity())) ++count;
      // A DSP controller answers on the same port behind a polarimeter.
      if (controller && controller->Connect() == 0) {
        AppCounters().AppMessageBox(StrFormat("Device found: %s (%d baud)", controller->GetDisplayName().c_str(), baud),
                                    MB_OK | MB_ICONINFORMATION);
        if (m_backend.CreateMakerDevice("PolController", "", address, baud, controller->GetIdentity())) ++count;
      }
      break;
    }
    polarimeter->Disconnect();
    if (controller) controller->Disconnect();
  }
  progress->Close();
  return 0;
}

}  // namespace travo

// The instrument scan over a fake backend: buses, driver classes and the
// factory in memory, boxes and choosers scripted.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "InstrumentScan.h"
#include "PromptHost.h"

namespace {

using travo::InstrumentScan;

struct Created {
  std::string kind;  // a maker's kind, or the driver class's name
  std::string name;
  std::string address;
  int baud = 0;
  int slot = -1;
};

class FakeBackend;

// A device without a driver that answers its name.
class NamedDevice : public CDeviceGeneric {
 public:
  explicit NamedDevice(std::string name) : m_name(std::move(name)) {}
  std::string GetName() override { return m_name; }

 private:
  std::string m_name;
};

// A driver class that matches identities containing `match`.
struct FakeDriver {
  std::string name;
  std::string match;
  int firstSlot = 0;
  int slotCount = 1;
  bool usesSlots = false;
  std::map<int, std::string> subIdns;  // slot -> sub-identity ("" drops it)
  std::set<std::pair<std::string, int>> registered;
  bool restartWarning = false;
};

FakeDriver Driver(const std::string& name, const std::string& match) {
  FakeDriver driver;
  driver.name = name;
  driver.match = match;
  return driver;
}

class FakeDriverClass : public travo::IScanDriverClass {
 public:
  FakeDriverClass(FakeBackend& backend, FakeDriver& driver) : m_backend(backend), m_driver(driver) {}
  std::string GetName() override { return m_driver.name; }
  bool MatchIDN(const std::string& idn) override { return idn.find(m_driver.match) != std::string::npos; }
  int GetSlotCount() override { return m_driver.slotCount; }
  int GetFirstSlot() override { return m_driver.firstSlot; }
  bool UsesSlots() override { return m_driver.usesSlots; }
  std::string QuerySubIDN(const std::string&, const std::string&, int slot) override { return m_driver.subIdns[slot]; }
  bool MatchSubIDN(const std::string& subIdn) override { return subIdn.find(m_driver.match) != std::string::npos; }
  bool IsRegistered(const std::string& address, int slot) override {
    return m_driver.registered.count({address, slot}) != 0;
  }
  CDeviceGeneric* CreateDevice(const std::string& address, int slot, const std::string& idn,
                               const std::string&) override;

 private:
  FakeBackend& m_backend;
  FakeDriver& m_driver;
};

class FakeProbe : public travo::ISerialProbe {
 public:
  FakeProbe(FakeBackend& backend, std::string kind) : m_backend(backend), m_kind(std::move(kind)) {}
  void SetBaudRate(int baud) override { m_baud = baud; }
  int Connect() override;
  std::string GetDisplayName() override { return m_kind + "Drv (COM3)"; }
  std::string GetIdentity() override { return "MDL=KX-1;SNHW=42;"; }
  void Disconnect() override {}

 private:
  FakeBackend& m_backend;
  std::string m_kind;
  int m_baud = 0;
};

class FakeBackend : public travo::IScanBackend {
 public:
  // ---- USB.
  int EnumerateUsb(std::vector<std::string>& descriptors, std::vector<std::string>& models) override {
    ++enumerations;
    if (onEnumerate) onEnumerate();
    descriptors = usbDescriptors;
    models = usbModels;
    return usbError;
  }
  bool IsRegistered(const std::string& kind, const std::string& address) override {
    return registered.count({kind, address}) != 0;
  }
  bool IsModelOfKind(const std::string& kind, const std::string& model) override {
    return kindModels[kind].count(model) != 0;
  }
  CDeviceGeneric* CreateMakerDevice(const std::string& kind, const std::string& name, const std::string& address,
                                    int baudRate, const std::string&) override {
    created.push_back({kind, name, address, baudRate});
    registered.insert({kind, address});
    return NewDevice(kind, false);
  }
  std::vector<std::unique_ptr<travo::IScanDriverClass>> DriverClasses() override {
    ++driverListings;
    std::vector<std::unique_ptr<travo::IScanDriverClass>> classes;
    for (FakeDriver& driver : drivers) classes.push_back(std::make_unique<FakeDriverClass>(*this, driver));
    return classes;
  }
  // ---- GPIB.
  std::string UsbGpibSerial() override { return gpibSerial; }
  bool CheckVisaLibrary(bool quiet) override {
    visaChecks.push_back(quiet);
    return visa;
  }
  int ScanBus(int board, std::vector<std::string>& lines) override {
    scannedBoards.push_back(board);
    lines = bus[board];
    return busError[board];
  }
  // ---- Serial.
  std::unique_ptr<travo::ISerialProbe> MakeSerialProbe(const std::string& kind, const std::string& address,
                                                       int linkValue) override {
    probes.push_back(kind + " " + address + " " + std::to_string(linkValue));
    return std::make_unique<FakeProbe>(*this, kind);
  }
  bool ChooseScanKind(unsigned& flags) override {
    if (choices.empty()) return false;
    flags = choices.front();
    choices.pop_front();
    return true;
  }

  CDeviceGeneric* NewDevice(const std::string& name, bool restartWarning) {
    devices.push_back(std::make_unique<NamedDevice>(name));
    if (restartWarning) devices.back()->GetSettings()->SetInt("RestartWarning", 1);
    return devices.back().get();
  }

  std::vector<std::string> usbDescriptors, usbModels;
  int usbError = 0;
  int enumerations = 0;
  std::function<void()> onEnumerate;
  std::set<std::pair<std::string, std::string>> registered;
  std::map<std::string, std::set<std::string>> kindModels;
  std::vector<Created> created;
  std::vector<std::unique_ptr<CDeviceGeneric>> devices;
  std::vector<FakeDriver> drivers;
  int driverListings = 0;
  std::string gpibSerial;
  bool visa = true;
  std::vector<bool> visaChecks;
  std::map<int, std::vector<std::string>> bus;
  std::map<int, int> busError;
  std::vector<int> scannedBoards;
  std::vector<std::string> probes;
  std::map<std::string, std::deque<int>> connectResults;  // per kind, in order; empty: no answer (70)
  std::vector<std::string> connects;                      // "kind@baud"
  std::deque<unsigned> choices;
};

CDeviceGeneric* FakeDriverClass::CreateDevice(const std::string& address, int slot, const std::string&,
                                              const std::string&) {
  Created c{m_driver.name, "", address, 0, slot};
  m_backend.created.push_back(c);
  m_driver.registered.insert({address, slot});
  return m_backend.NewDevice(m_driver.name, m_driver.restartWarning);
}

int FakeProbe::Connect() {
  m_backend.connects.push_back(m_kind + "@" + std::to_string(m_baud));
  auto& results = m_backend.connectResults[m_kind];
  if (results.empty()) return 70;
  const int r = results.front();
  results.pop_front();
  return r;
}

class InstrumentScanTest : public ::testing::Test {
 protected:
  std::vector<std::string> BoxTexts(travo::PromptKind kind = travo::PromptKind::MessageBox) const {
    std::vector<std::string> texts;
    for (const auto& r : prompts.Requests())
      if (r.kind == kind) texts.push_back(r.text);
    return texts;
  }
  int Scan(unsigned flags, int* result = nullptr) {
    int count = -1;
    const int r = scan.ScanInstruments(count, flags);
    if (result) *result = r;
    return count;
  }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  FakeBackend backend;
  InstrumentScan scan{backend};
};

// ---- USB.

TEST_F(InstrumentScanTest, ARegisteredUsbInstrumentIsNotAddedAgain) {
  backend.usbDescriptors = {"A100"};
  backend.usbModels = {"KX-1"};
  backend.kindModels["Polarimeter"] = {"KX-1"};
  backend.registered.insert({"Polarimeter", "USB::A100"});
  backend.choices = {InstrumentScan::kScanUsb};
  EXPECT_EQ(scan.ScanForInstruments(), 0);
  EXPECT_TRUE(backend.created.empty());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No new instruments added."});
  EXPECT_EQ(prompts.Requests()[0].flags & travo::MB_ICONMASK, travo::MB_ICONEXCLAMATION);
}

TEST_F(InstrumentScanTest, AnInstrumentOfTwoKindsIsAddedForEach) {
  backend.usbDescriptors = {"A100", "B200"};
  backend.usbModels = {"KX-3", "KX-9"};
  backend.kindModels["Polarimeter"] = {"KX-3"};
  backend.kindModels["PolController"] = {"KX-3"};
  std::vector<CDeviceGeneric*> added;
  int count = 0;
  EXPECT_EQ(scan.ScanUsbInstruments(count, added), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(added.size(), 2u);
  ASSERT_EQ(backend.created.size(), 2u);
  EXPECT_EQ(backend.created[0].kind, "Polarimeter");
  EXPECT_EQ(backend.created[1].kind, "PolController");
  EXPECT_EQ(backend.created[1].name, "KX-3");
  EXPECT_EQ(backend.created[1].address, "USB::A100");
  // A new USB identity loads VISA quietly, once.
  EXPECT_EQ(scan.GetLastUsbIdentity(), "USB::A100");
  EXPECT_EQ(backend.visaChecks, std::vector<bool>{true});

  backend.choices = {0};  // start-up and device arrivals: USB only
  EXPECT_EQ(scan.ScanForInstruments(), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No new instruments added."});
}

// After its outcome the command is over: the dialog does not come back.
TEST_F(InstrumentScanTest, TheScanCommandEndsWithItsOutcome) {
  backend.choices = {InstrumentScan::kScanUsb, InstrumentScan::kScanUsb};
  EXPECT_EQ(scan.ScanForInstruments(), 0);
  EXPECT_EQ(backend.choices.size(), 1u) << "the scan dialog was shown again";
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No new instruments added."});
  backend.choices.clear();
  // Closing the dialog scans nothing and shows nothing.
  EXPECT_EQ(scan.ScanForInstruments(), 0);
  EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(InstrumentScanTest, AFailedEnumerationIsSilent) {
  backend.usbError = 17;
  int result = -1;
  EXPECT_EQ(Scan(0, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(prompts.Requests().empty());
}

TEST_F(InstrumentScanTest, AScanAskedForDuringAScanAddsNothingAndDoesNotNest) {
  backend.usbDescriptors = {"A100"};
  backend.usbModels = {"KX-1"};
  backend.kindModels["Polarimeter"] = {"KX-1"};
  int nested = -1;
  int nestedResult = -1;
  backend.onEnumerate = [&] {
    if (backend.enumerations == 1) nestedResult = scan.ScanInstruments(nested, 0);
  };
  EXPECT_EQ(Scan(0), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(nestedResult, 0);
  EXPECT_EQ(backend.enumerations, 1);
  EXPECT_FALSE(scan.IsScanning());
}

// ---- GPIB.

TEST_F(InstrumentScanTest, NothingOnTheFourBoardsAddsNothing) {
  int result = -1;
  EXPECT_EQ(Scan(InstrumentScan::kScanGpib, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(backend.scannedBoards, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(InstrumentScanTest, UsbAndGpibInstrumentsAreCountedTogether) {
  backend.usbDescriptors = {"A100"};
  backend.usbModels = {"KX-1"};
  backend.kindModels["Polarimeter"] = {"KX-1"};
  backend.bus[1] = {"0105:Kestrelon Works KX-5 controller,SN77,1.2"};
  EXPECT_EQ(Scan(InstrumentScan::kScanUsb | InstrumentScan::kScanGpib), 2);
  ASSERT_EQ(backend.created.size(), 2u);
  EXPECT_EQ(backend.created[1].kind, "PolController");
  EXPECT_EQ(backend.created[1].address, "GPIB1::5::INSTR");
  EXPECT_EQ(backend.created[1].name, "Kestrelon Works KX-5 co");  // the first 23 characters
}

TEST_F(InstrumentScanTest, MakerPrefixesFallThroughToTheNextListWhenRegistered) {
  // KX-3 is in both lists: registered as polarimeter, it becomes a controller.
  backend.bus[0] = {"0007:Kestrelon Works KX-3", "0008:Kestrelon Works KX-1", "bad", "0x09:Kestrelon Works KX-1"};
  backend.registered.insert({"Polarimeter", "GPIB0::7::INSTR"});
  int count = 0;
  EXPECT_EQ(scan.ScanGpibBoard(0, count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(backend.created.size(), 2u);
  EXPECT_EQ(backend.created[0].kind, "PolController");
  EXPECT_EQ(backend.created[1].kind, "Polarimeter");
  EXPECT_EQ(backend.driverListings, 0);  // every line was the maker's
}

TEST_F(InstrumentScanTest, BehindAUsbGpibInterfaceOnlyBoardZeroAndNoMakerPrefixes) {
  backend.gpibSerial = "M123";
  backend.visa = false;  // not needed behind the master port
  backend.bus[0] = {"0003:Kestrelon Works KX-1"};
  backend.bus[2] = {"0203:Kestrelon Works KX-1"};
  backend.drivers.push_back(Driver("Generic", "KX-1"));
  int result = -1;
  EXPECT_EQ(Scan(InstrumentScan::kScanGpib, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(backend.scannedBoards, std::vector<int>{0});
  ASSERT_EQ(backend.created.size(), 1u);
  EXPECT_EQ(backend.created[0].kind, "Generic");
  EXPECT_TRUE(backend.visaChecks.empty());
}

TEST_F(InstrumentScanTest, TwoDriversOnOneSlotAskTheUserAndCancelSkipsTheSlot) {
  backend.bus[0] = {"0012:ACME,TLS-100,1,2", "0013:ACME,TLS-100,3,4"};
  backend.drivers.push_back(Driver("Laser A", "TLS-100"));
  backend.drivers.push_back(Driver("Laser B", "TLS"));
  backend.drivers.push_back(Driver("Meter", "PM-9"));
  prompts.PushListCancel();
  prompts.PushListChoice({1});
  int count = 0;
  EXPECT_EQ(scan.ScanGpibBoard(0, count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(backend.created.size(), 1u);
  EXPECT_EQ(backend.created[0].kind, "Laser B");
  EXPECT_EQ(backend.created[0].address, "GPIB0::13::INSTR");
  const auto lists = prompts.Requests();
  ASSERT_EQ(BoxTexts(travo::PromptKind::ListChoice).size(), 2u);
  for (const auto& r : lists) {
    if (r.kind != travo::PromptKind::ListChoice) continue;
    EXPECT_EQ(r.text, "More than one drivers are available");
    EXPECT_EQ(r.items, (std::vector<std::string>{"Laser A (Slot 0)", "Laser B (Slot 0)"}));
    // Drivers without an icon of their own show the default one.
    EXPECT_EQ(r.list.icons, (std::vector<std::string>{"Kestrelon.ico", "Kestrelon.ico"}));
  }
  EXPECT_EQ(backend.driverListings, 1);
}

TEST_F(InstrumentScanTest, SlotsAreQueriedAndRegisteredSlotsSkipped) {
  backend.bus[0] = {"0020:ACME,MAINFRAME-8"};
  FakeDriver mainframe = Driver("Module", "ACME");
  mainframe.firstSlot = 1;
  mainframe.slotCount = 4;
  mainframe.usesSlots = true;
  mainframe.subIdns = {{1, "ACME,MOD"}, {2, ""}, {3, "OTHER"}, {4, "ACME,MOD"}};
  mainframe.registered.insert({"GPIB0::20::INSTR", 4});
  mainframe.restartWarning = true;
  backend.drivers.push_back(mainframe);
  int count = 0;
  EXPECT_EQ(scan.ScanGpibBoard(0, count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(backend.created.size(), 1u);
  EXPECT_EQ(backend.created[0].slot, 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please turn the following instrument off and on: Module"});
}

TEST_F(InstrumentScanTest, NoToTheVisaQuestionIsShownAsTheScanFailure) {
  backend.visa = false;
  prompts.PushMessageBoxResult(travo::IDNO);
  backend.choices = {InstrumentScan::kScanGpib};
  EXPECT_EQ(scan.ScanForInstruments(), 0);
  EXPECT_TRUE(backend.scannedBoards.empty());
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 3u);  // asked once for the four boards
  EXPECT_NE(texts[0].find("Continue anyway ?"), std::string::npos);
  EXPECT_EQ(prompts.Requests()[0].flags, travo::MB_YESNO | travo::MB_ICONSTOP);
  EXPECT_EQ(texts[1].rfind("Scan For Instruments Failed", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2], "No new instruments added.");

  // Yes goes on and scans every board.
  prompts.PushMessageBoxResult(travo::IDYES);
  int result = -1;
  EXPECT_EQ(Scan(InstrumentScan::kScanGpib, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(backend.scannedBoards.size(), 4u);
}

TEST_F(InstrumentScanTest, ABoardErrorIsTheResult) {
  backend.busError[2] = InstrumentScan::kNoListeners;
  backend.bus[0] = {"0004:Kestrelon Works KX-1"};
  int result = 0;
  EXPECT_EQ(Scan(InstrumentScan::kScanGpib, &result), 1);
  EXPECT_EQ(result, InstrumentScan::kNoListeners);
}

// ---- Serial.

TEST_F(InstrumentScanTest, NoAnswerAtFourRatesAddsNothingAndTriesNoController) {
  EXPECT_EQ(Scan(InstrumentScan::kScanSerial | 3), 0);
  EXPECT_EQ(backend.connects, (std::vector<std::string>{"Polarimeter@115200", "Polarimeter@57600", "Polarimeter@19200",
                                                        "Polarimeter@9600"}));
  EXPECT_EQ(backend.probes, (std::vector<std::string>{"Polarimeter COM3 200", "PolController COM3 200"}));
  ASSERT_EQ(BoxTexts(travo::PromptKind::Progress).size(), 1u);
  EXPECT_EQ(BoxTexts(travo::PromptKind::Progress)[0], "Looking for device at COM3 ...");
  EXPECT_EQ(prompts.Requests()[0].progress->percents, (std::vector<int>{0, 33, 66, 100}));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(InstrumentScanTest, APortInUseOffersRetryAndCancel) {
  backend.connectResults["Polarimeter"] = {60, 14, 60};
  prompts.PushMessageBoxResult(travo::IDRETRY);
  prompts.PushMessageBoxResult(travo::IDRETRY);
  prompts.PushMessageBoxResult(travo::IDCANCEL);
  EXPECT_EQ(Scan(InstrumentScan::kScanSerial | 3), 0);
  EXPECT_EQ(backend.connects,
            (std::vector<std::string>{"Polarimeter@115200", "Polarimeter@115200", "Polarimeter@115200"}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Could not open COM port. Maybe another application is using it.",
                                                  "Could not open Rookel.dll.",
                                                  "Could not open COM port. Maybe another application is using it."}));
  for (const auto& r : prompts.Requests()) {
    if (r.kind != travo::PromptKind::MessageBox) continue;
    EXPECT_EQ(r.flags, travo::MB_RETRYCANCEL | travo::MB_ICONEXCLAMATION);
  }
}

TEST_F(InstrumentScanTest, APolarimeterFoundAndTheControllerBehindIt) {
  backend.connectResults["Polarimeter"] = {70, 0};
  backend.connectResults["PolController"] = {0};
  EXPECT_EQ(Scan(InstrumentScan::kScanSerial | 3), 2);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Device found: PolarimeterDrv (COM3) (57600 baud)",
                                                  "Device found: PolControllerDrv (COM3) (57600 baud)"}));
  ASSERT_EQ(backend.created.size(), 2u);
  EXPECT_EQ(backend.created[0].address, "COM3");
  EXPECT_EQ(backend.created[0].baud, 57600);
  EXPECT_EQ(backend.created[1].kind, "PolController");
}

TEST_F(InstrumentScanTest, CancelInTheSerialProgressEndsTheScan) {
  prompts.PushProgressCancelAfter(1);
  EXPECT_EQ(Scan(InstrumentScan::kScanSerial | 5), 0);
  EXPECT_EQ(backend.connects, std::vector<std::string>{"Polarimeter@115200"});
}

}  // namespace

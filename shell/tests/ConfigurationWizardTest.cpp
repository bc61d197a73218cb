// The configuration wizard with fakes: stand-ins registered under the class
// names the wizard creates and filters by, a bench of attached instruments
// that the fake scan adds to the registry, a fake GPIB master link and a
// scripted prompt host. The state machine is driven directly and through
// its window.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "AppDesktop.h"
#include "CommandIds.h"
#include "DeviceGeneric.h"
#include "DriverTLSGeneric.h"
#include "GlobalProtocol.h"
#include "PromptHost.h"
#include "ShellApp.h"
#include "ShellTestSupport.h"
#include "TrevanorApp.h"
#include "UnattendedPromptHost.h"
#include "VelkDriverGeneric.h"
#include "wizards/ConfigurationWizardLogic.h"
#include "wizards/WizardConfiguration.h"
#include "wizards/Wizards.h"

namespace wiztest {

// ---- Stand-ins.

class WizardDevice : public CDeviceGeneric {
  DECLARE_DYNCREATE(WizardDevice)

 public:
  std::string GetDeviceIDString() override { return identity; }
  bool IsActive() override { return active; }
  int Activate() override {
    ++activations;
    if (!answers) return 70;
    active = true;
    return 0;
  }
  int Deactivate() override {
    active = false;
    return 0;
  }
  int CreateBars(void*) override { return 0; }
  int LoadSettings() override { return 0; }
  int SaveSettings() override { return 0; }
  int ResetSettings() override { return 0; }

  std::string identity = "Device";
  bool active = false;
  bool answers = true;
  int activations = 0;
};

// A Velk driver whose firmware package is scripted.
class WizardVelkDriver : public CVelkDriverGeneric {
 public:
  WizardVelkDriver() : CVelkDriverGeneric(0, 0) {}
  int ReadInfoIni(std::string& file, std::string& folder) override {
    file = firmware;
    folder = "Firmware";
    return firmware.empty() ? 0 : 1;
  }
  std::string firmware;
};

class CDevicePolarimeter : public WizardDevice {
  DECLARE_DYNCREATE(CDevicePolarimeter)

 public:
  CDevicePolarimeter() { identity = "Polarimeter"; }
  int CreateDriver() override {
    m_pDriver = std::make_unique<WizardVelkDriver>();
    return 0;
  }
  CVelkDriverGeneric* GetVelkDriver() override { return &Velk(); }
  WizardVelkDriver& Velk() { return *static_cast<WizardVelkDriver*>(GetDriver()); }
  int UpdateFirmware(int, int* updateMade, int* restartNeeded, const char* file) override {
    updatedWith = file;
    *updateMade = 1;
    *restartNeeded = restartAfterUpdate ? 1 : 0;
    return 0;
  }
  bool restartAfterUpdate = false;
  std::string updatedWith;
};

class CDevicePolControllerGeneric : public WizardDevice {
  DECLARE_DYNCREATE(CDevicePolControllerGeneric)
};

class CDeviceNonKestrelon : public WizardDevice {
  DECLARE_DYNCREATE(CDeviceNonKestrelon)
};

// A laser driver whose wavelength log the test fills.
class WizardLaserDriver : public CDriverTLSGeneric {
 public:
  void LogPoints(int n) { m_LambdaLog.SetSize(n); }
};

class CDeviceTLS : public CDeviceNonKestrelon {
  DECLARE_DYNCREATE(CDeviceTLS)

 public:
  int CreateDriver() override {
    m_pDriver = std::make_unique<WizardLaserDriver>();
    return 0;
  }
  WizardLaserDriver& Laser() { return *static_cast<WizardLaserDriver*>(GetDriver()); }
};

// The applications stand on the real application base; a name the library
// itself registers keeps the library's class.
#define WIZARD_APPLICATION(name)         \
  class name : public ::CAlgorithmBase { \
    DECLARE_DYNCREATE(name)              \
  };
WIZARD_APPLICATION(CAlgorithmPolarimeter)
WIZARD_APPLICATION(CAlgorithmPoincarePER)
WIZARD_APPLICATION(CAlgorithmContScrambling)
WIZARD_APPLICATION(CAlgorithmPMDStepped)
WIZARD_APPLICATION(CAlgorithmPDL)
WIZARD_APPLICATION(CAlgorithmPreciseSOP)
WIZARD_APPLICATION(CAlgorithmScanningFilter)
WIZARD_APPLICATION(CAlgorithmPMDSteppedIOLON)

IMPLEMENT_DYNCREATE(WizardDevice, CDeviceGeneric)
IMPLEMENT_DYNCREATE(CDevicePolarimeter, WizardDevice)
IMPLEMENT_DYNCREATE(CDevicePolControllerGeneric, WizardDevice)
IMPLEMENT_DYNCREATE(CDeviceNonKestrelon, WizardDevice)
IMPLEMENT_DYNCREATE(CDeviceTLS, CDeviceNonKestrelon)
IMPLEMENT_DYNCREATE(CAlgorithmPolarimeter, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CAlgorithmPoincarePER, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CAlgorithmContScrambling, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CAlgorithmPMDStepped, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CAlgorithmPDL, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CAlgorithmPreciseSOP, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CAlgorithmScanningFilter, CAlgorithmBase)
IMPLEMENT_DYNCREATE(CAlgorithmPMDSteppedIOLON, CAlgorithmBase)

// The GPIB master link: every serial number opens.
class FakeGpibLink : public travo::IGpibMasterLink {
 public:
  int Open(const std::string& serial) override {
    opened.push_back(serial);
    ++users;
    return 0;
  }
  int Close(int) override {
    if (users > 0) --users;
    return 0;
  }
  bool IsOpen() override { return users > 0; }
  std::vector<std::string> opened;
  int users = 0;
};

// What is attached to the computer.
struct Bench {
  struct UsbInstrument {
    std::string serial;
    std::string firmware;  // a firmware file: the instrument needs an update
  };
  std::vector<UsbInstrument> usb;
  // Instruments of other makers behind the GPIB port of a USB instrument.
  std::map<std::string, int> behindPort;
  // Instruments on the computer's own GPIB bus.
  int computerGpib = 0;
  // The class the GPIB scan creates.
  std::string gpibClass = "CDeviceNonKestrelon";
  bool visa = true;
};

using travo::ConfigurationWizardLogic;
using Outcome = travo::ConfigurationWizardLogic::Outcome;

class ConfigurationWizardTest : public ::testing::Test {
 protected:
  ConfigurationWizardTest() : app(std::make_unique<CTrevanorApp>()) {
    app->InstallServices();
    app->SetGpibMasterLink(&link);
    std::filesystem::remove(SettingsFile());
  }
  ~ConfigurationWizardTest() override {
    wizard.reset();
    app.reset();
    g_GlobalProtocol.Close();
  }

  std::string SettingsFile() { return app->GetCommonDataFolder() + CTrevanorApp::kSettingsFile; }

  travo::ConfigurationWizardServices Services() {
    travo::ConfigurationWizardServices services;
    services.scanInstruments = [this](unsigned flags) {
      scans.push_back(flags);
      if (flags & ConfigurationWizardLogic::kScanUsb) {
        for (const Bench::UsbInstrument& instrument : bench.usb) {
          auto* device = static_cast<CDevicePolarimeter*>(CDeviceGeneric::CreateDevice("CDevicePolarimeter", 0));
          device->Velk().SetDescriptor("USB::" + instrument.serial);
          device->Velk().firmware = instrument.firmware;
        }
      }
      if (flags & ConfigurationWizardLogic::kScanGpib) {
        const std::string port = app->GetGPIBMasterDescriptor();
        const int count = port.empty() ? bench.computerGpib : bench.behindPort[port];
        for (int i = 0; i < count; ++i) CDeviceGeneric::CreateDevice(bench.gpibClass, 0);
      }
      return 0;
    };
    services.checkVisaLibrary = [this] { return bench.visa; };
    services.closeGpibSession = [this] { ++sessionCloses; };
    services.scanGpibMasterPort = [this](std::vector<std::string>& lines) {
      const int count = bench.behindPort[app->GetGPIBMasterDescriptor()];
      for (int i = 0; i < count; ++i) lines.push_back("0001:Other maker");
      return 0;
    };
    services.postCommand = [this](unsigned id) { posted.push_back(id); };
    services.addInstrumentManually = [this]() -> CDeviceGeneric* {
      ++manualAdds;
      return CDeviceGeneric::CreateDevice("CDeviceNonKestrelon", 0);
    };
    return services;
  }

  ConfigurationWizardLogic& Wizard() {
    if (!wizard) {
      wizard = std::make_unique<ConfigurationWizardLogic>(*app, Services());
      wizard->Start();
    }
    return *wizard;
  }

  // Next from the current page; the page edited by `edit` first.
  int Next(const std::function<void(travo::ConfigurationWizardPage&)>& edit = {}) {
    if (edit) edit(Wizard().Page());
    lastOutcome = Wizard().Next();
    return Wizard().State();
  }

  // Through the welcome page (no update check) and the interface choice.
  void ToUsbDetection() {
    Next([](auto& page) { page.radioUpdate = 1; });
    Next([](auto& page) { page.radioInterface = 0; });
  }

  int Count(const char* className) { return app->GetDeviceCountOfClass(className); }
  std::vector<std::string> ApplicationNames() {
    std::vector<std::string> names;
    for (int i = 0; i < app->GetApplicationCount(); ++i)
      names.push_back(app->GetApplication(i)->GetRuntimeClass()->m_lpszClassName);
    return names;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const travo::PromptRecord& record : prompts.Requests())
      if (record.kind == travo::PromptKind::MessageBox) texts.push_back(record.text);
    return texts;
  }

  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  FakeGpibLink link;
  std::unique_ptr<CTrevanorApp> app;
  Bench bench;
  std::vector<unsigned> scans;
  std::vector<unsigned> posted;
  int sessionCloses = 0;
  int manualAdds = 0;
  Outcome lastOutcome = Outcome::Shown;
  std::unique_ptr<ConfigurationWizardLogic> wizard;
};

// ---- The Next table, path by path.

struct PathCase {
  const char* name;
  std::function<void(Bench&)> setUp;
  // Page choices, applied before each Next in turn (empty: as shown).
  std::vector<std::function<void(travo::ConfigurationWizardPage&)>> pages;
  std::vector<int> states;  // the state after each Next
};

auto Update(int choice) {
  return [choice](travo::ConfigurationWizardPage& page) { page.radioUpdate = choice; };
}
auto Interface(int choice) {
  return [choice](travo::ConfigurationWizardPage& page) { page.radioInterface = choice; };
}
auto ThirdParty(int choice) {
  return [choice](travo::ConfigurationWizardPage& page) { page.radioTLS = choice; };
}
auto AddManually(bool on) {
  return [on](travo::ConfigurationWizardPage& page) { page.addManually = on; };
}
auto AsShown() {
  return [](travo::ConfigurationWizardPage&) {};
}

class ConfigurationWizardPaths : public ConfigurationWizardTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ConfigurationWizardPaths, NextGoesThroughTheStatesInOrder) {
  const PathCase& path = GetParam();
  if (path.setUp) path.setUp(bench);
  prompts.PushMessageBoxResult(travo::IDYES);  // "No laser source detected." on the applications page
  ASSERT_EQ(Wizard().State(), -1);
  std::vector<int> states;
  for (const auto& page : path.pages) states.push_back(Next(page));
  EXPECT_EQ(states, path.states);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConfigurationWizardPaths,
    ::testing::Values(
        PathCase{"UsbNoThirdParty",
                 [](Bench& b) { b.usb = {{"SN1", ""}}; },
                 {Update(1), Interface(0), AsShown(), AsShown(), ThirdParty(0), AsShown()},
                 {0, 1, 2, 20, 70, 1000}},
        PathCase{"UsbNothingFound", {}, {Update(1), Interface(0), AsShown(), AsShown()}, {0, 1, 100, 1000}},
        PathCase{"FirmwareRestartedByItself",
                 [](Bench& b) { b.usb = {{"SN1", "fw.dsp"}}; },
                 {Update(1), Interface(0), AsShown(), AsShown(), AsShown(), AsShown()},
                 {0, 1, 2, 90, 92, 1}},
        PathCase{"GpibWithoutVisa",
                 [](Bench& b) { b.visa = false; },
                 {Update(1), Interface(1), AsShown()},
                 {0, 102, 1000}},
        PathCase{"GpibFound",
                 [](Bench& b) { b.computerGpib = 2; },
                 {Update(1), Interface(1), AsShown(), AsShown(), AsShown()},
                 {0, 40, 41, 70, 1000}},
        PathCase{"GpibNothingFound", {}, {Update(1), Interface(1), AsShown(), AsShown()}, {0, 40, 103, 1000}},
        PathCase{"RemoteGpibFound",
                 [](Bench& b) {
                   b.usb = {{"SN1", ""}};
                   b.behindPort["SN1"] = 1;
                 },
                 {Update(1), Interface(0), AsShown(), AsShown(), ThirdParty(1), AsShown(), AsShown()},
                 {0, 1, 2, 20, 21, 22, 70}},
        PathCase{"RemoteGpibNothingFound",
                 [](Bench& b) { b.usb = {{"SN1", ""}}; },
                 {Update(1), Interface(0), AsShown(), AsShown(), ThirdParty(1), AsShown(), AddManually(false)},
                 {0, 1, 2, 20, 21, 101, 70}},
        PathCase{"OwnAdapterFound",
                 [](Bench& b) {
                   b.usb = {{"SN1", ""}};
                   b.computerGpib = 1;
                 },
                 {Update(1), Interface(0), AsShown(), AsShown(), ThirdParty(2), AsShown(), AsShown()},
                 {0, 1, 2, 20, 60, 61, 70}},
        PathCase{"OwnAdapterNothingFound",
                 [](Bench& b) { b.usb = {{"SN1", ""}}; },
                 {Update(1), Interface(0), AsShown(), AsShown(), ThirdParty(2), AsShown(), AsShown()},
                 {0, 1, 2, 20, 60, 105, 70}},
        PathCase{"OwnAdapterWithoutVisa",
                 [](Bench& b) {
                   b.usb = {{"SN1", ""}};
                   b.visa = false;
                 },
                 {Update(1), Interface(0), AsShown(), AsShown(), ThirdParty(2), AsShown()},
                 {0, 1, 2, 20, 102, 1000}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigurationWizardTest, FirmwareSteps) {
  struct Case {
    int state;
    bool restart;
    std::vector<int> states;
  };
  // 90 and 95 update the remembered instrument; the restart pages lead back
  // to the USB detection (90) or the GPIB detection (95).
  for (const Case& c :
       {Case{90, false, {92, 1}}, Case{90, true, {91, 1}}, Case{95, false, {97, 40}}, Case{95, true, {96, 40}}}) {
    wizard.reset();
    bench.usb = {{"SN1", "fw/new.dsp"}};
    ToUsbDetection();
    ASSERT_EQ(Next(), 2);
    ASSERT_EQ(Next(), 90);
    auto* polarimeter = static_cast<CDevicePolarimeter*>(Wizard().FirmwareDevice());
    ASSERT_NE(polarimeter, nullptr);
    polarimeter->restartAfterUpdate = c.restart;
    Wizard().SetStateForTesting(c.state);
    std::vector<int> states;
    for (size_t i = 0; i < c.states.size(); ++i) states.push_back(Next());
    EXPECT_EQ(states, c.states) << c.state << (c.restart ? " restart" : "");
    EXPECT_EQ(polarimeter->updatedWith, "fw/new.dsp");
  }
}

TEST_F(ConfigurationWizardTest, InstrumentsRemovedMeanwhileAreNotUsed) {
  // The registry owns what the wizard remembers; a device removed behind
  // its back (a deletion from the browser while the wizard waits) is left
  // out instead of being called.
  bench.usb = {{"SN1", "fw.dsp"}};
  bench.behindPort = {{"SN1", 1}};
  ToUsbDetection();
  ASSERT_EQ(Next(), 2);
  ASSERT_EQ(Next(), 90);
  app->RemoveAllInstruments();
  EXPECT_EQ(Wizard().FirmwareDevice(), nullptr);
  EXPECT_EQ(Next(), 91);
  Wizard().SetStateForTesting(21);
  EXPECT_EQ(Next(), 101);
  EXPECT_TRUE(link.opened.empty());
}

TEST_F(ConfigurationWizardTest, GpibDetectionFindsAnInstrumentNeedingFirmware) {
  // A USB instrument registered before the wizard is seen by state 41 (all
  // registered devices), not by the USB result page.
  bench.computerGpib = 1;
  Next(Update(1));
  ASSERT_EQ(Next(Interface(1)), 40);
  ASSERT_EQ(Next(), 41);
  auto* polarimeter = static_cast<CDevicePolarimeter*>(CDeviceGeneric::CreateDevice("CDevicePolarimeter", 0));
  polarimeter->Velk().firmware = "fw.dsp";
  EXPECT_EQ(Next(), 95);
  EXPECT_EQ(Wizard().FirmwareDevice(), polarimeter);
}

TEST_F(ConfigurationWizardTest, PreviousTable) {
  const std::vector<std::pair<int, int>> table = {{-1, -1}, {0, -1},  {1, 0},    {2, 1},    {20, 2},   {21, 20},
                                                  {22, 21}, {40, 0},  {41, 40},  {50, 100}, {51, 50},  {60, 20},
                                                  {61, 60}, {90, 2},  {91, 90},  {92, 90},  {95, 41},  {96, 95},
                                                  {97, 95}, {100, 1}, {101, 21}, {103, 40}, {105, 60}, {102, 0}};
  for (const auto& [from, to] : table) {
    Wizard().SetStateForTesting(from);
    Wizard().Previous();
    EXPECT_EQ(Wizard().State(), to) << "from " << from;
  }
}

TEST_F(ConfigurationWizardTest, PreviousOnTheApplicationsPageReturnsWhereItCameFrom) {
  bench.usb = {{"SN1", ""}};
  ToUsbDetection();
  Next();
  ASSERT_EQ(Next(), 20);
  ASSERT_EQ(Next(ThirdParty(2)), 60);
  ASSERT_EQ(Next(), 105);
  ASSERT_EQ(Next(), 70);
  Wizard().Previous();
  EXPECT_EQ(Wizard().State(), 105);
  Wizard().Previous();
  Wizard().Previous();
  ASSERT_EQ(Wizard().State(), 20);
  ASSERT_EQ(Next(ThirdParty(0)), 70);
  Wizard().Previous();
  EXPECT_EQ(Wizard().State(), 20);
}

TEST_F(ConfigurationWizardTest, DeviceManagerDetourAndPreviousOnTheFinishedPage) {
  ToUsbDetection();
  ASSERT_EQ(Next(), 100);
  Wizard().DeviceManagerLink();
  EXPECT_EQ(Wizard().State(), 50);
  EXPECT_EQ(Wizard().PrevState(), 100);
  EXPECT_EQ(Next(), 51);
  EXPECT_EQ(Next(), 1);
  EXPECT_EQ(Next(), 100);
  EXPECT_EQ(Next(), 1000);
  Wizard().Previous();
  EXPECT_EQ(Wizard().State(), 100);
}

TEST_F(ConfigurationWizardTest, WelcomeChoiceAndInterfaceChoiceAreKeptAcrossPages) {
  Next(Update(1));
  EXPECT_EQ(Wizard().Choices().GetInt("CheckForUpdates", -5), 1);
  Wizard().Previous();
  EXPECT_EQ(Wizard().Page().radioUpdate, 1);
  Next();
  Next(Interface(1));
  Wizard().Previous();
  EXPECT_EQ(Wizard().Page().radioInterface, 1);
  EXPECT_EQ(Wizard().Choices().GetInt("Interface", -5), 1);
}

TEST_F(ConfigurationWizardTest, UsbResultListsTheNewInstruments) {
  bench.usb = {{"SN1", ""}, {"SN2", ""}};
  ToUsbDetection();
  ASSERT_EQ(Next(), 2);
  EXPECT_EQ(Wizard().Choices().GetInt("NewUSBDevices", -1), 2);
  const std::string text = Wizard().Page().editUSBDevices;
  EXPECT_NE(text.find("    Polarimeter : "), std::string::npos) << text;
  EXPECT_NE(text.find("(USB::SN1)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(USB::SN2)\n"), std::string::npos) << text;
  EXPECT_EQ(scans, (std::vector<unsigned>{0x1000}));
}

TEST_F(ConfigurationWizardTest, InterfaceChoiceRemovesTheInstrumentsFoundBefore) {
  bench.computerGpib = 2;
  bench.usb = {{"SN1", ""}};
  Next(Update(1));
  ASSERT_EQ(Next(Interface(1)), 40);
  ASSERT_EQ(Next(), 41);
  EXPECT_EQ(Count("CDeviceNonKestrelon"), 2);
  Wizard().Previous();
  Wizard().Previous();
  ASSERT_EQ(Wizard().State(), 0);
  ASSERT_EQ(Next(Interface(0)), 1);
  EXPECT_EQ(Count("CDeviceNonKestrelon"), 0);
  ASSERT_EQ(Next(), 2);
  EXPECT_EQ(Count("CDevicePolarimeter"), 1);
  // And back: the GPIB search starts without the USB instruments.
  Wizard().Previous();
  Wizard().Previous();
  ASSERT_EQ(Next(Interface(1)), 40);
  EXPECT_EQ(Count("CDevicePolarimeter"), 0);
}

// ---- RemoteGPIB.

TEST_F(ConfigurationWizardTest, InstrumentsOnTwoRemoteGpibPortsKeepTheDetectionPage) {
  bench.usb = {{"SN1", ""}, {"SN2", ""}};
  bench.behindPort = {{"SN1", 1}, {"SN2", 2}};
  ToUsbDetection();
  Next();
  ASSERT_EQ(Next(), 20);
  ASSERT_EQ(Next(ThirdParty(1)), 21);
  EXPECT_EQ(Next(), 21);
  EXPECT_EQ(lastOutcome, Outcome::Shown);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{ConfigurationWizardLogic::kTwoPortsMessage}));
  EXPECT_EQ(Count("CDeviceNonKestrelon"), 0);
  EXPECT_EQ(link.opened, (std::vector<std::string>{"SN1", "SN2"}));
}

TEST_F(ConfigurationWizardTest, RemoteGpibInstrumentsAreReachedThroughThePortTheyAnsweredOn) {
  // Found behind the first of two USB instruments: the second port, scanned
  // last, must not stay selected.
  bench.usb = {{"SN1", ""}, {"SN2", ""}};
  bench.behindPort = {{"SN1", 2}};
  ToUsbDetection();
  Next();
  Next();
  Next(ThirdParty(1));
  ASSERT_EQ(Next(), 22);
  EXPECT_EQ(app->GetGPIBMasterDescriptor(), "SN1");
  EXPECT_EQ(app->GetSettingString("Options", "USBGPIBInterfaceSN", ""), "SN1");
  EXPECT_EQ(Count("CDeviceNonKestrelon"), 2);
  EXPECT_EQ(Wizard().Page().editGPIBDevices, "Found 2 instrument(s).");
  EXPECT_EQ(Wizard().Choices().GetInt("NewGPIBDevices", -1), 2);
}

TEST_F(ConfigurationWizardTest, NothingFoundOffersToAddInstrumentsManually) {
  bench.usb = {{"SN1", ""}};
  ToUsbDetection();
  Next();
  Next();
  Next(ThirdParty(1));
  Wizard().Page().addManually = true;
  ASSERT_EQ(Next(), 101);
  // Page 121 shows the box cleared.
  EXPECT_FALSE(Wizard().Page().addManually);
  ASSERT_EQ(Next(AddManually(true)), 70);
  EXPECT_EQ(manualAdds, 1);
  EXPECT_EQ(Count("CDeviceNonKestrelon"), 1);
}

TEST_F(ConfigurationWizardTest, ComputerGpibResultTexts) {
  Next(Update(1));
  Next(Interface(1));
  ASSERT_EQ(Next(), 103);
  EXPECT_EQ(Wizard().Page().editGPIBDevices, "None");
  bench.computerGpib = 3;
  Wizard().Previous();
  ASSERT_EQ(Next(), 41);
  EXPECT_EQ(Wizard().Page().editGPIBDevices, "Found 3 instrument(s).");
  EXPECT_EQ(scans, (std::vector<unsigned>{0x2000, 0x2000}));
}

// ---- Applications.

TEST_F(ConfigurationWizardTest, ApplicationsWithoutLaserAfterYes) {
  bench.usb = {{"SN1", ""}};
  ToUsbDetection();
  Next();
  Next();
  ASSERT_EQ(Next(ThirdParty(0)), 70);
  CDeviceGeneric::CreateDevice("CAlgorithmPDL", 0);  // an application of an earlier set-up
  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(Next(), 1000);
  EXPECT_EQ(ApplicationNames(),
            (std::vector<std::string>{"CAlgorithmPolarimeter", "CAlgorithmPoincarePER", "CAlgorithmContScrambling",
                                      "CAlgorithmPMDStepped", "CAlgorithmPreciseSOP", "CAlgorithmScanningFilter",
                                      "CAlgorithmPMDSteppedIOLON"}));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{ConfigurationWizardLogic::kNoLaserQuestion}));
}

TEST_F(ConfigurationWizardTest, ApplicationsFollowTheCheckBoxes) {
  ToUsbDetection();
  ASSERT_EQ(Next(), 100);
  Wizard().SetStateForTesting(70);
  EXPECT_EQ(Next([](auto& page) {
              page.appPMDPDL = false;
              page.appPER = false;
              page.appScrambling = true;
            }),
            1000);
  // No polarimeter: no polarimetry application.
  EXPECT_EQ(ApplicationNames(), (std::vector<std::string>{"CAlgorithmContScrambling", "CAlgorithmPreciseSOP",
                                                          "CAlgorithmScanningFilter", "CAlgorithmPMDSteppedIOLON"}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Wizard().Choices().GetInt("AppPER", -1), 0);
}

TEST_F(ConfigurationWizardTest, LaserChoice) {
  struct Case {
    const char* name;
    std::vector<bool> lasersAnswer;  // per laser: it activates
    int logPoints;                   // wavelength-log points of the lasers
    std::vector<int> answers;        // to the questions asked
    int state;                       // after Next
    std::vector<std::string> pmdApplication;
  };
  const Case cases[] = {
      {"LoggingLaser", {true}, 100, {}, 1000, {"CAlgorithmPDL"}},
      {"LaserWithoutLog", {true}, 0, {}, 1000, {"CAlgorithmPMDStepped"}},
      {"SecondLaserAnswers", {false, true}, 5, {}, 1000, {"CAlgorithmPDL"}},
      {"SilentLaserYes", {false}, 5, {travo::IDYES}, 1000, {"CAlgorithmPMDStepped"}},
      {"SilentLaserNo", {false}, 5, {travo::IDNO}, 70, {}},
      {"NoLaserNo", {}, 0, {travo::IDNO}, 70, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->RemoveAllDevicesOfClass("CDeviceNonKestrelon");
    wizard.reset();
    std::vector<CDeviceTLS*> lasers;
    for (bool answers : c.lasersAnswer) {
      auto* laser = static_cast<CDeviceTLS*>(CDeviceGeneric::CreateDevice("CDeviceTLS", 0));
      laser->answers = answers;
      laser->Laser().LogPoints(c.logPoints);
      lasers.push_back(laser);
    }
    for (int answer : c.answers) prompts.PushMessageBoxResult(answer);
    Wizard().SetStateForTesting(70);
    EXPECT_EQ(Next([](auto& page) { page.appPER = false; }), c.state);
    std::vector<std::string> pmd;
    for (const std::string& name : ApplicationNames())
      if (name == "CAlgorithmPDL" || name == "CAlgorithmPMDStepped") pmd.push_back(name);
    EXPECT_EQ(pmd, c.pmdApplication);
    // The laser used for the question is switched off again.
    for (CDeviceTLS* laser : lasers) EXPECT_FALSE(laser->active);
  }
}

TEST_F(ConfigurationWizardTest, NoToTheLaserQuestionKeepsThePageAndTheApplicationsCreated) {
  CDeviceGeneric::CreateDevice("CDevicePolarimeter", 0);
  Wizard().SetStateForTesting(70);
  prompts.PushMessageBoxResult(travo::IDNO);
  EXPECT_EQ(Next(), 70);
  EXPECT_EQ(lastOutcome, Outcome::Shown);
  EXPECT_EQ(ApplicationNames(),
            (std::vector<std::string>{"CAlgorithmPolarimeter", "CAlgorithmPoincarePER", "CAlgorithmContScrambling"}));
  // Yes on the next press replaces them by the full set.
  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(Next(), 1000);
  EXPECT_EQ(app->GetApplicationCount(), 7);
}

// ---- Ending.

TEST_F(ConfigurationWizardTest, CancelKeepsWhatWasCreatedAndSavesNothing) {
  bench.usb = {{"SN1", ""}};
  ToUsbDetection();
  ASSERT_EQ(Next(), 2);
  EXPECT_EQ(Wizard().Cancel(), Outcome::Cancelled);
  EXPECT_EQ(Count("CDevicePolarimeter"), 1);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  EXPECT_EQ(posted, (std::vector<unsigned>{travo::cmd::kHideApplicationBar, travo::cmd::kShowBrowser}));
}

TEST_F(ConfigurationWizardTest, CancelGivesBackWhatTheWizardTookAwayAndFinishDoesNot) {
  for (const bool finish : {false, true}) {
    SCOPED_TRACE(finish ? "finish" : "cancel");
    wizard.reset();
    app->RemoveAllInstruments();
    app->RemoveAllDevicesOfClass("CAlgorithmBase");
    // The user's configuration: two instruments and an application between them.
    CDeviceGeneric::CreateDevice("CDevicePolarimeter", 0);
    CDeviceGeneric::CreateDevice("CAlgorithmContScrambling", 0);
    CDeviceGeneric::CreateDevice("CDeviceNonKestrelon", 0);
    std::vector<CObject*> before;
    for (int i = 0; i < app->GetDeviceCount(); ++i) before.push_back(app->GetDevice(i));
    bench.usb = {{"SN1", ""}};
    ToUsbDetection();
    ASSERT_EQ(Next(), 2);  // the instruments went, the scan found one
    ASSERT_EQ(Count("CDevicePolarimeter"), 1);
    ASSERT_EQ(std::count(before.begin(), before.end(), app->GetPolarimeter(0)), 0);
    std::vector<CObject*> after;
    if (finish) {
      Wizard().SetStateForTesting(1000);
      ASSERT_EQ(Next(), 1000);
      EXPECT_EQ(lastOutcome, Outcome::Finished);
      EXPECT_EQ(Count("CDeviceNonKestrelon"), 0);
      EXPECT_EQ(Count("CDevicePolarimeter"), 1);
    } else {
      EXPECT_EQ(Wizard().Cancel(), Outcome::Cancelled);
      for (int i = 0; i < app->GetDeviceCount(); ++i) after.push_back(app->GetDevice(i));
      // The same entries in the same places; the scan's polarimeter is gone.
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(ConfigurationWizardTest, FinishDeactivatesAnnouncesAndSaves) {
  auto* device = static_cast<WizardDevice*>(CDeviceGeneric::CreateDevice("CDevicePolarimeter", 0));
  device->Activate();
  Wizard();  // opening deactivates every device
  EXPECT_FALSE(device->active);
  device->Activate();
  app->ClearDeviceStateChanged();
  Wizard().SetStateForTesting(1000);
  EXPECT_EQ(Next(), 1000);
  EXPECT_EQ(lastOutcome, Outcome::Finished);
  EXPECT_FALSE(device->active);
  EXPECT_TRUE(app->GetDeviceStateChanged());
  EXPECT_EQ(posted, (std::vector<unsigned>{travo::cmd::kHideApplicationBar, travo::cmd::kShowBrowser}));
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

// ---- Update check on the welcome page.

TEST_F(ConfigurationWizardTest, UpdateOfferedDownloadedAndInstalledClosesTheWizard) {
  std::vector<std::string> calls;
  auto services = Services();
  services.readUpdateInfo = [&](bool automatic, std::string& status, std::string& message, std::string& address,
                                std::string& file) {
    calls.push_back(automatic ? "read automatic" : "read");
    status = "YES";
    message = "A newer software is available.";
    address = "host/Download/Setup.run";
    file = "Setup.run";
    return 1;
  };
  services.downloadUpdate = [&](const std::string& address, const std::string& file, std::string& status) {
    calls.push_back("download " + address + " " + file);
    status = "YES";
    return 1;
  };
  services.scheduleInstallOnExit = [&](const std::string& file) { calls.push_back("install " + file); };
  wizard = std::make_unique<ConfigurationWizardLogic>(*app, services);
  wizard->Start();
  prompts.PushMessageBoxResult(travo::IDYES);
  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(Next(Update(0)), 0);
  EXPECT_EQ(lastOutcome, Outcome::Cancelled);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"read", "download host/Download/Setup.run Setup.run", "install Setup.run"}));
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"A newer software is available.", ConfigurationWizardLogic::kInstallQuestion}));
  EXPECT_EQ(posted, (std::vector<unsigned>{travo::cmd::kHideApplicationBar, travo::cmd::kShowBrowser}));
}

TEST_F(ConfigurationWizardTest, FailedDownloadNamesTheServerAndGoesOn) {
  auto services = Services();
  services.readUpdateInfo = [](bool, std::string& status, std::string& message, std::string&, std::string&) {
    status = "YES";
    message = "offer";
    return 1;
  };
  services.downloadUpdate = [](const std::string&, const std::string&, std::string& status) {
    status = "User Interruption";
    return 0;
  };
  services.updateServerName = [] { return std::string("updates.example"); };
  wizard = std::make_unique<ConfigurationWizardLogic>(*app, services);
  wizard->Start();
  prompts.PushMessageBoxResult(travo::IDYES);
  EXPECT_EQ(Next(Update(0)), 0);
  EXPECT_EQ(lastOutcome, Outcome::Shown);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "offer", "An error occurred while connecting to updates.example:\n\nUser Interruption"}));
}

TEST_F(ConfigurationWizardTest, NoUpdateCheckWhenTheUserSaysNo) {
  int reads = 0;
  auto services = Services();
  services.readUpdateInfo = [&](bool, std::string&, std::string&, std::string&, std::string&) {
    ++reads;
    return 0;
  };
  wizard = std::make_unique<ConfigurationWizardLogic>(*app, services);
  wizard->Start();
  Next(Update(1));
  EXPECT_EQ(reads, 0);
  Wizard().Previous();
  Next(Update(0));
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(Boxes().empty());
}

// ---- The window.

class ConfigurationWizardWindowTest : public ConfigurationWizardTest {
 protected:
  CWizardConfiguration& Window() {
    if (!window) window = std::make_unique<CWizardConfiguration>(*app, Services());
    return *window;
  }
  template <class T>
  T* Find(const char* name) {
    return Window().findChild<T*>(QString::fromUtf8(name));
  }
  void TearDown() override { window.reset(); }
  std::unique_ptr<CWizardConfiguration> window;
};

TEST_F(ConfigurationWizardWindowTest, EnterActsAsNextOnEveryPage) {
  bench.usb = {{"SN1", ""}};
  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  EXPECT_EQ(Window().windowTitle(), "Configuration Wizard");
  EXPECT_EQ(Find<QLabel>("Title")->text(), "Welcome to the Configuration Wizard");
  // Even with the focus on Previous, Enter presses Next.
  Find<QAbstractButton>("RadioUpdateGroup1")->click();
  Find<QPushButton>("ButtonCancel")->setFocus();
  QTest::keyClick(&Window(), Qt::Key_Return);
  EXPECT_EQ(Window().Logic().State(), 0);
  EXPECT_EQ(Find<QLabel>("Title")->text(), "Choose Interface");
  Find<QPushButton>("ButtonPrevious")->setFocus();
  QTest::keyClick(&Window(), Qt::Key_Enter);
  EXPECT_EQ(Window().Logic().State(), 1);
  QTest::keyClick(&Window(), Qt::Key_Return);
  EXPECT_EQ(Window().Logic().State(), 2);
  EXPECT_TRUE(Find<QWidget>("EditUSBDevices")->isVisible());
  EXPECT_TRUE(Window().isVisible());
}

TEST_F(ConfigurationWizardWindowTest, PagesShowTheirElementsAndTheLinkTakesTheDetour) {
  Window().show();
  EXPECT_TRUE(Find<QWidget>("RadioUpdateGroup")->isVisible());
  EXPECT_FALSE(Find<QPushButton>("ButtonPrevious")->isEnabled());
  Find<QAbstractButton>("RadioUpdateGroup1")->click();
  Find<QPushButton>("ButtonNext")->click();
  EXPECT_TRUE(Find<QWidget>("RadioGroup")->isVisible());
  EXPECT_FALSE(Find<QWidget>("RadioUpdateGroup")->isVisible());
  Find<QPushButton>("ButtonNext")->click();
  Find<QPushButton>("ButtonNext")->click();
  ASSERT_EQ(Window().Logic().State(), 100);
  emit Find<QLabel>("Text")->linkActivated("devmgr");
  EXPECT_EQ(Window().Logic().State(), 50);
  EXPECT_EQ(Find<QLabel>("Title")->text(), "Device Manager");
  EXPECT_TRUE(Find<QLabel>("Text")->text().contains("udev"));
  Find<QPushButton>("ButtonNext")->click();
  Find<QPushButton>("ButtonNext")->click();
  Find<QPushButton>("ButtonNext")->click();
  ASSERT_EQ(Window().Logic().State(), 100);
  Find<QPushButton>("ButtonNext")->click();
  ASSERT_EQ(Window().Logic().State(), 1000);
  EXPECT_EQ(Find<QPushButton>("ButtonNext")->text(), "OK");
  Find<QPushButton>("ButtonPrevious")->click();
  EXPECT_EQ(Window().Logic().State(), 100);
  shelltest::SaveScreenshot(Window(), "configuration-wizard");
}

TEST_F(ConfigurationWizardWindowTest, CheckBoxesReachTheApplications) {
  Window().show();
  Window().Logic().SetStateForTesting(70);
  Find<QCheckBox>("AppPMDPDL")->setChecked(false);
  Find<QCheckBox>("AppPER")->setChecked(false);
  Find<QCheckBox>("AppScrambling")->setChecked(false);
  Find<QPushButton>("ButtonNext")->click();
  EXPECT_EQ(Window().Logic().State(), 1000);
  EXPECT_EQ(ApplicationNames(), (std::vector<std::string>{"CAlgorithmPreciseSOP", "CAlgorithmScanningFilter",
                                                          "CAlgorithmPMDSteppedIOLON"}));
}

TEST_F(ConfigurationWizardWindowTest, EscapeCancelsAndOkFinishes) {
  Window().show();
  QTest::keyClick(&Window(), Qt::Key_Escape);
  EXPECT_EQ(Window().result(), QDialog::Rejected);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_EQ(posted, (std::vector<unsigned>{travo::cmd::kHideApplicationBar, travo::cmd::kShowBrowser}));
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));

  window.reset();
  posted.clear();
  Window().show();
  Window().Logic().SetStateForTesting(1000);
  Find<QPushButton>("ButtonNext")->click();
  EXPECT_EQ(Window().result(), QDialog::Accepted);
  EXPECT_EQ(posted, (std::vector<unsigned>{travo::cmd::kHideApplicationBar, travo::cmd::kShowBrowser}));
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

// ---- In the program.

TEST_F(ConfigurationWizardTest, CommandAndFirstStartRunTheWizardModally) {
  travo::ShellApp shell(*app, travo::Desktop::Recording());
  travo::InstallWizards(shell);
  ASSERT_TRUE(shell.Hooks().runConfigurationWizard);
  ASSERT_TRUE(shell.Commands().Has(travo::cmd::kConfigurationWizard));
  int seen = 0;
  QString title;
  // The modal wizard is closed by a user pressing Cancel.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CWizardConfiguration*>(QApplication::activeModalWidget());
    if (!dialog) return;
    ++seen;
    title = dialog->windowTitle();
    dialog->findChild<QPushButton*>("ButtonCancel")->click();
  });
  EXPECT_TRUE(shell.Commands().Execute(travo::cmd::kConfigurationWizard));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(title, "Configuration Wizard");
  EXPECT_EQ(app->GetMessageBoxCount(), 0);

  // Where no one can answer, it is not shown at all, and a first start is
  // not used up by a wizard no one saw.
  travo::UnattendedPromptHost unattended;
  travo::ScopedPromptHost scoped(unattended);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(shell.Commands().Execute(travo::cmd::kConfigurationWizard));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Configuration Wizard: not shown"), std::string::npos);
  EXPECT_EQ(seen, 1);
  travo::ShellApp unattendedShell(*app, travo::Desktop::Recording());
  travo::InstallWizards(unattendedShell);
  EXPECT_FALSE(unattendedShell.Hooks().runConfigurationWizard);
  EXPECT_TRUE(unattendedShell.Commands().Has(travo::cmd::kConfigurationWizard));
}

}  // namespace wiztest

// The state machine of the configuration wizard, without widgets.
//
// The wizard leads a user through setting Travo up: an optional update
// check, the instrument interface (USB or the computer's GPIB adapter), the
// detection of the instruments, a firmware update of an instrument that
// needs one, instruments of other makers on the GPIB port of a USB
// instrument ("RemoteGPIB") or on the computer's own adapter, and the
// measurement applications, which it then creates by class name.
//
// Each state shows one page (PageOf). The dialog (CWizardConfiguration)
// writes what the user set on the page into Page() before it calls Next or
// DeviceManagerLink, and shows Page() again after every call. The answers
// that must outlive a page are kept in Choices(), a list that lives as long
// as the wizard and is never stored.
//
// What lies outside the application object (the instrument scan, the VISA
// check, the GPIB master port, the update check, the main window's posted
// commands) comes through ConfigurationWizardServices; an empty entry is a
// step that finds nothing. Messages go through the application's counted
// message boxes (travo::AppCounters). GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "PropertyList.h"

class CDeviceGeneric;
class CTrevanorApp;

namespace travo {

struct ConfigurationWizardServices {
  // The instrument scan with its scan-kind flags (0x1000 USB, 0x2000 the
  // GPIB boards); it adds what it finds to the registry. The result is not
  // used: the wizard counts what was added.
  std::function<int(unsigned flags)> scanInstruments;
  // True when GPIB through the computer's adapter can be used (the VISA
  // library loads).
  std::function<bool()> checkVisaLibrary;
  // Closes the driver library's GPIB session through a USB instrument.
  std::function<void()> closeGpibSession;
  // Scans the bus behind the selected GPIB master port (board 0): one line
  // "%02d%02d:%s" per instrument that answered. The result is not used.
  std::function<int(std::vector<std::string>& lines)> scanGpibMasterPort;
  // The update check's reading step: 1 when the version file offers an
  // update (its question in `message`, the installer's address and file).
  std::function<int(bool automatic, std::string& status, std::string& message, std::string& address, std::string& file)>
      readUpdateInfo;
  // Stores the installer on the desktop; 1 when it was stored.
  std::function<int(const std::string& address, const std::string& file, std::string& status)> downloadUpdate;
  // Runs the installer (in the desktop folder) when the program ends, and
  // closes the main window.
  std::function<void(const std::string& file)> scheduleInstallOnExit;
  // The update server's name, for the connection error.
  std::function<std::string()> updateServerName;
  // Posts a command to the main window.
  std::function<void(unsigned id)> postCommand;
  // The manual choice of an instrument type ("Choose Instrument Type");
  // empty: CDeviceGeneric::AddInstrument.
  std::function<CDeviceGeneric*()> addInstrumentManually;
};

// What the page elements hold (the dialog's data exchange).
struct ConfigurationWizardPage {
  int radioUpdate = 0;     // "RadioUpdateGroup": 0 look for updates, 1 no
  int radioInterface = 0;  // "RadioGroup": 0 USB, 1 GPIB
  int radioTLS = 1;        // "RadioTLS": 0 none, 1 RemoteGPIB, 2 own adapter
  bool appPMDPDL = true;
  bool appPER = true;
  bool appScrambling = true;
  bool addManually = false;  // "AddManually"
  std::string editUSBDevices;
  std::string editGPIBDevices;
};

struct ConfigurationWizardPageInfo {
  int number = 0;  // 0: the state has no page
  const char* title = "";
};

class ConfigurationWizardLogic {
 public:
  // Scan-kind flags of the instrument scan.
  static constexpr unsigned kScanUsb = 0x1000;
  static constexpr unsigned kScanGpib = 0x2000;

  static constexpr const char* kTwoPortsMessage =
      "Found instruments on both RemoteGPIB ports!\r\nPlease connect your instruments to\r\none RemoteGPIB port "
      "only.";
  static constexpr const char* kNoLaserQuestion = "No laser source detected.\r\nDo you want to continue anyway?";
  static constexpr const char* kLaserSilentQuestion =
      "Could not communicate with your laser source.\r\nDo you want to continue anyway?";
  static constexpr const char* kInstallQuestion =
      "File saved on your desktop. Do you want to install the new software ?\r\rNOTE: You will need administrator "
      "privileges.";

  enum class Outcome {
    Shown,     // the wizard goes on with the page of State()
    Finished,  // ended with OK (settings saved)
    Cancelled  // ended with Cancel (nothing saved)
  };

  ConfigurationWizardLogic(CTrevanorApp& app, ConfigurationWizardServices services);
  // A wizard closed without Finish gives back what it took away.
  ~ConfigurationWizardLogic();
  ConfigurationWizardLogic(const ConfigurationWizardLogic&) = delete;
  ConfigurationWizardLogic& operator=(const ConfigurationWizardLogic&) = delete;

  // The page of a state.
  static ConfigurationWizardPageInfo PageOf(int state);

  // The opening: deactivates every device, sets the state variables and the
  // first choices, shows state -1.
  void Start();
  // The Next button (also Enter).
  Outcome Next();
  // The Previous button.
  void Previous();
  // The link of the "nothing found" page to the device page.
  void DeviceManagerLink();
  // Finish: deactivates every device, announces the change, posts the two
  // commands and saves the settings.
  Outcome Ok();
  // Posts the two commands; nothing is saved. When the wizard took away
  // instruments or applications that were there at Start, they come back
  // where they were and what it created in their place goes (the user's
  // configuration is as before); otherwise what it created stays.
  Outcome Cancel();

  int State() const { return m_nState; }
  // Shows `state` as if the wizard had got there (tests of single steps).
  void SetStateForTesting(int state) {
    m_nState = state;
    ShowState();
  }
  int PrevState() const { return m_nPrevState; }
  ConfigurationWizardPage& Page() { return m_Page; }
  CPropertyList& Choices() { return m_Choices; }
  // The instruments the last USB scan added (still registered ones only).
  std::vector<CDeviceGeneric*> UsbDevices();
  // The instrument remembered for a firmware update and its file.
  CDeviceGeneric* FirmwareDevice();

 private:
  // Loads the page of m_nState (a state without one becomes 0) and puts the
  // stored choices into its elements.
  void ShowState();
  void GoToApplications(int from);
  // Runs `scan` and gives the devices it added to the registry, in order.
  std::vector<CDeviceGeneric*> ScanAndCollect(unsigned flags);
  bool IsRegistered(const CDeviceGeneric* device);
  // The first of `devices` whose firmware needs an update; remembered.
  bool FindFirmwareUpdate(const std::vector<CDeviceGeneric*>& devices);
  void RunUpdateCheck();
  int NextRemoteGpib();
  int NextComputerGpib(int from);
  // False when the user declined a laser question.
  bool CreateApplications();
  bool CreatePmdPdlApplication();
  void Create(const char* className);
  bool CheckVisa();
  int Box(const std::string& text, unsigned flags);
  // Removes every entry of the class: those the wizard found at Start are set
  // aside (Cancel gives them back), those it created itself are destroyed.
  void RemoveAllOfClass(const char* className);
  void RemoveAllInstruments();
  // Cancel: the entries created since Start go, the ones set aside return.
  void GiveBackSetAside();
  // Finish: the entries set aside are destroyed.
  void DropSetAside();

  CTrevanorApp& m_app;
  ConfigurationWizardServices m_services;
  int m_nState = -1;
  int m_nPrevState = -1;
  int m_nAppsReturnState = -1;
  CPropertyList m_Choices;
  ConfigurationWizardPage m_Page;
  std::vector<CDeviceGeneric*> m_UsbDevices;
  CDeviceGeneric* m_pFirmwareDevice = nullptr;
  std::string m_strFirmwareFile;
  bool m_bCloseRequested = false;
  // The registry's entries at Start, and those of them taken out since, with
  // the index each had when it was taken out.
  std::vector<CDeviceGeneric*> m_Original;
  std::vector<std::pair<CDeviceGeneric*, int>> m_SetAside;
};

}  // namespace travo

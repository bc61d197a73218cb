// The operations behind the buttons of page 4 ("Zazarav Vantry": demo data
// and the USB controller's EEPROM) and of the "Init Brisel" page (controller
// RAM, DSP files, EEPROM image), without windows. Messages go through the
// application's message box (AppCounters), progress windows through the
// prompt host, waits through travo::Clock(). GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EepromTransfer.h"
#include "EzusbLink.h"
#include "IntelHexLoader.h"

class CVelkDriverGeneric;

namespace travo::brisel {

// The USB device number of an instrument's controller for "1008_%04d": N of
// a channel bound to the transport device "ezusb-N" or "1008_#N" (N decimal
// resp. hex), 0 for any other USB binding (the transport then takes the
// first controller of that product), -1 while the driver has no channel.
int UsbDeviceNumberOf(const CVelkDriverGeneric& driver);

// ---- Page 4 ---------------------------------------------------------------

inline constexpr const char* kCouldNotLoadFile = "Could not load file.";
inline constexpr const char* kUnknownFileFormat = "Unknown File Format";
inline constexpr const char* kSendingFailed = "Sending file failed!";
inline constexpr const char* kSendingSuccessful = "Sending file successful.";
inline constexpr const char* kUploadSuccessful = "Upload was successful!";
inline constexpr const char* kDownloadSuccessful = "Download successful.";
inline constexpr const char* kConnectionFailed = "Connection test failed !";
inline constexpr const char* kConnectionSuccessful = "Connection test successful.";
inline constexpr const char* kBadAddressField = "Please enter hexadecimal numbers for address and length.";

// Sends the demo file at `path` as "PMDDemo.bin" into "DSPFLASH": 0 sent;
// 1 the file cannot be read; 2 not a demo file; else the driver's code (after
// its error box). Progress "Loading File..." 0, 33, "Sending file..." 66.
int UploadDemoFile(CVelkDriverGeneric& driver, const std::string& path);

// Asks "do you really want to write 0x%X bytes at address 0x%X ?" and writes
// then verifies `image` from the address of `sourceField` ("%X"). 0 written
// and verified (success message shown); 1 declined or refused (a bad field,
// an image that does not fit the address space); else the engine's result + 10.
int UploadEepromImage(IEepromBlocks& blocks, const std::vector<uint8_t>& image, const std::string& sourceField,
                      const std::function<void()>& pump = {});

// Reads `lengthField` bytes from `sourceField` (both "%X") in 60-byte blocks
// and writes them to `path`. 0 success (message shown); 1 bad fields or a
// range past 0xFFFF; 2 a failed read (no file written); 3 the file cannot
// be written.
int DownloadEeprom(IEepromBlocks& blocks, const std::string& sourceField, const std::string& lengthField,
                   const std::string& path, const std::function<void()>& pump = {});

// Reads the 60 bytes at 0 twice: 0 when they are not all zero and both reads
// agree (success message), else 1 (failure message).
int TestEepromConnection(IEepromBlocks& blocks);

// ---- Init Brisel --------------------------------------------------------------

// The status field after holding or releasing the controller's CPU, and
// after each segment sent into its RAM.
inline constexpr const char* kRequestSuccess = "REQ success";
inline constexpr const char* kSegmentUploaded = "upload finished. success.";
inline constexpr const char* kAbove2000 =
    "this tool was not designed for uploading to Adresses > 0x2000.\n Please use other software";
inline constexpr const char* kMakeSureRecognised = "please make sure that pmd analyzer was recognized (HW-manager)";
inline constexpr const char* kVolumeNamesChanged = "volumenames changed! can't upload files. operation cancelled";
inline constexpr const char* kOverwriteQuestion = "do you want to overwrite files";
inline constexpr const char* kDspNotUpdated = "Error occured! DSP could not be updated!";
inline constexpr const char* kDspReady = "DSP is ready.\r\nPlease reset device and upload EEPROM files.";
inline constexpr const char* kUpdateSuccessful = "Update was successful!";
inline constexpr const char* kNoMatchingFile =
    "Warning! no matching file found in same directory\r\n make sure, image and appfile fit together!";
inline constexpr const char* kUpdatingAppFile = "updating App file";
inline constexpr unsigned kControllerRestartMs = 4000;

// The hardware the page reaches: its own module and controller devices.
class IBriselHardware {
 public:
  virtual ~IBriselHardware() = default;
  // 0, or -1 after "KX-9 dev: activation failed! ".
  virtual int EnsureModule() = 0;
  // The module's Velk driver (after EnsureModule); null when none.
  virtual CVelkDriverGeneric* ModuleDriver() = 0;
  // 0, or -1 after "Cypress dev :activation failed! Operation cancelled.".
  virtual int EnsureController() = 0;
  // Bootstraps the controller with a firmware file when it runs its
  // bootstrap firmware: the driver's result, 0 otherwise, -1 without device.
  virtual int BootstrapController(const std::string& file) = 0;
  // The controller driver's EEPROM blocks (after EnsureController).
  virtual IEepromBlocks* ControllerBlocks() = 0;
  // Lets pending paint messages through.
  virtual void PumpPaint() {}
  // Shows `text` in the page's status field in place of what it showed.
  virtual void ShowStatus(const std::string&) {}
};

struct BriselPaths {
  std::string bootstrap, usbMonitor, image, quenby, booter, appFile;
  std::string serial;  // "SN"
  std::string destination = "0000";
};

class BriselSession {
 public:
  BriselSession(IBriselHardware& hardware, IEzusbLink& link) : m_hardware(hardware), m_link(link) {}

  BriselPaths paths;
  bool moduleFlag = false;  // the module's controller takes the EEPROM blocks

  // Loads the bootstrap file into controller RAM: hold, download every
  // segment below 0x2000, release, wait 4000 ms. 1 done; 0 the file is
  // missing (only the wait); -1 stopped (message shown; the CPU may stay
  // held after a segment at 0x2000 or more).
  int UploadBootstrap();
  // "Upload BRISEL-RAM files": the bootstrap, then the USB monitor.
  void RamSequence();
  // "Upload DSP-files": 0 ready message shown, -1 stopped.
  int DspSequence();
  // "Upload EEPROM Image": 0 success message shown, else a failure.
  int EepromSequence();

 private:
  int WriteBothVolumes(CVelkDriverGeneric& driver, const std::string& path);
  int UpdateAppFile(CVelkDriverGeneric& driver);

  IBriselHardware& m_hardware;
  IEzusbLink& m_link;
  EzusbHexImage m_hex;
};

// The part after the last '/' or '\'.
std::string FileNameOf(const std::string& path);

}  // namespace travo::brisel

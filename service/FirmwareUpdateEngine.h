// The firmware update of a Velk instrument without its window: the link
// test, the version check, the update sequence, the flash compare and the
// conversion into image files, each writing its steps into a message log.
//
// The engine runs on the GUI thread. It talks to the instrument only through
// the driver it is given, and to its window only through IFirmwareView: the
// messages field, the buttons, the paint-only pump, the questions, the Ctrl
// key and the file dialogs. While a command runs the application's open
// message-box count is raised, so the periodic tick and remote commands wait;
// a command that arrives while another runs is ignored.
//
// Waits go through travo::Clock(), so tests run the 20 s restart wait on a
// fake clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PromptHost.h"

class CVelkDriverGeneric;

namespace travo {

class IFirmwareView {
 public:
  virtual ~IFirmwareView() = default;
  virtual void ClearMessages() = 0;
  // Appends the text to the messages field, scrolls to its last line and
  // repaints the window at once.
  virtual void AppendMessageText(const std::string& text) = 0;
  // Update, Test Connection, Check Versions, Compare, Close, "..." and
  // "Create .dsp-File".
  virtual void EnableControls(bool enable) = 0;
  // Dispatches pending paint events only.
  virtual void PumpPaintMessages() = 0;
  // Dispatches every pending event (once, at the start of an update).
  virtual void ProcessMessages() = 0;
  // A modal question or warning; the pressed button. The default goes
  // through the application's message box (open message-box count raised).
  virtual int Ask(const std::string& text, unsigned flags);
  // Whether the Ctrl key is held now; the default: never.
  virtual bool IsCtrlKeyDown();
  // A file dialog; the default goes through the prompt host with the open
  // message-box count raised.
  virtual bool ChooseFile(FileDialogRequest& request);
};

class FirmwareUpdateEngine {
 public:
  // Error codes of the commands (0: none).
  static constexpr int kCodeLoad = 1;
  static constexpr int kCodeSave = 2;
  static constexpr int kCodeLink = 3;
  static constexpr int kCodeCompare = 4;
  static constexpr int kCodeApply = 5;
  static constexpr int kCodeFlashWrite = 6;  // also: Check Versions without an instrument
  static constexpr int kCodeReset = 7;
  // Result of a command refused because another one runs.
  static constexpr int kBusy = -1;
  // TestLink's result after a reply that differs from the packet.
  static constexpr int kComparisonFailed = 10;
  // CheckVersions results.
  static constexpr int kVersionsOk = 0;
  static constexpr int kNoIdentification = 1;
  static constexpr int kNoInstrument = 2;
  static constexpr int kDoesNotFit = 3;
  // The restart: the key written to 0.16.0, and the wait for the instrument.
  static constexpr int kRestartKey = 99632;
  static constexpr uint32_t kRestartWaitStepMs = 100;
  static constexpr int kRestartWaitSteps = 200;
  static constexpr const char* kCpldSignature = "oru2";
  static constexpr const char* kSettingsSection = "Firmware";

  explicit FirmwareUpdateEngine(IFirmwareView& view);
  FirmwareUpdateEngine(const FirmwareUpdateEngine&) = delete;
  FirmwareUpdateEngine& operator=(const FirmwareUpdateEngine&) = delete;

  // Not owned; may be null (every instrument step then fails with 52).
  void SetDriver(CVelkDriverGeneric* driver) { m_driver = driver; }
  CVelkDriverGeneric* Driver() const { return m_driver; }

  // The path the window starts with: `preset` when not empty, else the
  // setting "FirmwarePath<instrument name>", else Firmware/Firmware.zip in
  // the program folder.
  std::string InitialPath(const std::string& preset) const;
  // What the window says under a path it starts with that names no file
  // ("The firmware file <path> does not exist. Choose one with \"...\".");
  // empty when the file is there.
  static std::string MissingFileNote(const std::string& path);
  // The file-open dialog over `path`; on OK the chosen file goes into `path`
  // and into the setting. True when a file was chosen.
  bool Browse(std::string& path);

  // The commands of the buttons; each clears the messages first. The error
  // code raised (0 none), or kBusy.
  int OnTestConnection();
  int OnCheckVersions(const std::string& path);
  int OnUpdate(const std::string& path);
  int OnCompare(const std::string& path);
  int OnCreateDspFile(const std::string& path);

  // The one way into the messages: the text as it is, and a copy trimmed of
  // CR, LF and blanks at both ends into the application log (not for the
  // progress dot ".").
  void AppendMessage(const std::string& text);
  // Two phases of echoes: 1000 packets of 4 bytes, then 20 of 2000 bytes,
  // each phase 20 dots. 0, 10 after a comparison failure, else the driver's
  // code.
  int TestLink();
  // Whether `image` may be written to the instrument (see the constants);
  // `resultCode` gets the file status, the driver's code, or 0.
  int CheckVersions(const std::vector<uint8_t>* image, int& resultCode);

  bool FirmwareWritten() const { return m_firmwareWritten; }
  bool RestartRequired() const { return m_restartRequired; }
  bool IsBusy() const { return m_busy; }

  // The program-wide answer No to the Firmware.dsp question.
  static bool FirmwareDspDeclined();
  static void SetFirmwareDspDeclined(bool declined);

 private:
  struct StepError {
    int code;
    int result;
  };
  class BusyScope;

  std::string InstrumentName() const;
  int WriteFirmware(const std::vector<uint8_t>& image, uint32_t address);
  int CompareFirmware(const std::vector<uint8_t>& image, uint32_t address);
  int HardwareInfo(std::string& hwClass, std::string& model);
  void UpdateDiagnosticsFirmware();
  void CheckCpldSignature();
  void StoreFirmwareDsp(const std::vector<uint8_t>& image);
  void Restart();
  static void OnFlashProgress(void* context, const char* text);
  std::string ErrorText(int code) const;
  // LoadFirmwareFile, noting the path and whether a file is there at all.
  int LoadFile(const std::string& hwClass, const std::string& model, std::vector<uint8_t>& image,
               const std::string& path, std::string& chosen, uint32_t& first);
  // Why the last LoadFile failed: a missing file says so, else the text of
  // `code`.
  std::string LoadErrorText(int code) const;

  IFirmwareView& m_view;
  CVelkDriverGeneric* m_driver = nullptr;
  bool m_firmwareWritten = false;
  bool m_restartRequired = false;
  bool m_busy = false;
  std::string m_loadPath;
  bool m_loadMissing = false;
};

}  // namespace travo

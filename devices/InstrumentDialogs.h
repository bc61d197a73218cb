// The service dialogs that instrument devices open, reached without Qt
// Widgets: the firmware-update dialog of a Velk instrument and the property
// sheet of a driver with the pages a device adds.
//
// The service layer installs the real dialogs at start-up
// (SetInstrumentDialogs). Without them both answer like a dialog the user
// closed at once: nothing written, the sheet cancelled. Tests install a
// RecordingInstrumentDialogs (ScopedInstrumentDialogs).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

class CDeviceGeneric;
class CDriverGeneric;
class CPropertyList;
class CVelkDriverGeneric;

namespace travo {

class IInstrumentDialogs {
 public:
  // Pages a device adds to a driver's property sheet.
  static constexpr int kUserCalibrationPage = 7;
  static constexpr int kDisplayPage = 8;

  virtual ~IInstrumentDialogs() = default;
  // Runs the modal firmware dialog on the driver, with `file` preset (empty:
  // the user picks one). Afterwards `written` tells whether firmware was
  // written, `restart` whether the instrument must be restarted (the update
  // did not complete). The dialog's result.
  virtual int RunFirmwareDialog(CVelkDriverGeneric& driver, const std::string& file, int& written, int& restart) = 0;
  // The modal property sheet of the driver's pages plus `devicePages`, under
  // `caption`. The sheet's result (1 OK, 2 cancelled).
  virtual int ShowDriverPropertySheet(const std::string& caption, CDriverGeneric& driver,
                                      const std::vector<int>& devicePages) = 0;

  // ---- The generic (command-file) devices' dialogs.
  // The modal sheet under `caption` with one page that shows and edits the
  // entries of `properties` in place. The sheet's result (1 OK, 2
  // cancelled); a host without it answers like a sheet cancelled at once.
  virtual int ShowPropertyListSheet(const std::string& caption, CPropertyList& properties) {
    (void)caption;
    (void)properties;
    return 2;
  }
  // ---- The polarization controllers' dialogs. Not pure: a host without
  // them answers like a dialog closed at once.
  // The modal property sheet of a controller's driver under `caption`; with
  // `controllerPage` it holds the controller page bound to `device` (the page
  // opens and closes the device's DOP log), and `startAtControllerPage` opens
  // the sheet there. The sheet's result (1 OK, 2 cancelled).
  virtual int ShowPolControllerPropertySheet(const std::string& /*caption*/, CDriverGeneric& /*driver*/,
                                             CDeviceGeneric& /*device*/, bool /*controllerPage*/,
                                             bool /*startAtControllerPage*/) {
    return 2;
  }
  // The modal firmware dialog of the USB controller, which reads and writes
  // the controller's memory through its driver. The dialog's result.
  virtual int RunPolControllerFirmwareDialog(CDriverGeneric& /*driver*/) { return 2; }
};

IInstrumentDialogs& InstrumentDialogs();
// Installs the dialogs; null restores the closed default. The caller keeps
// the object alive while it is installed.
void SetInstrumentDialogs(IInstrumentDialogs* dialogs);
using ScopedInstrumentDialogs = ScopedService<IInstrumentDialogs, InstrumentDialogs, SetInstrumentDialogs>;

// Answers like dialogs closed at once.
class ClosedInstrumentDialogs : public IInstrumentDialogs {
 public:
  int RunFirmwareDialog(CVelkDriverGeneric&, const std::string&, int& written, int& restart) override {
    written = 0;
    restart = 0;
    return 2;
  }
  int ShowDriverPropertySheet(const std::string&, CDriverGeneric&, const std::vector<int>&) override { return 2; }
};

// For tests: records every call ("RunFirmwareDialog <file>",
// "ShowDriverPropertySheet <caption> <page,page>", "ShowPropertyListSheet
// <caption>") and answers as set; a hook runs inside each call (as if the
// user acted in the dialog).
class RecordingInstrumentDialogs : public IInstrumentDialogs {
 public:
  int RunFirmwareDialog(CVelkDriverGeneric& driver, const std::string& file, int& written, int& restart) override;
  int ShowDriverPropertySheet(const std::string& caption, CDriverGeneric& driver,
                              const std::vector<int>& devicePages) override;
  // Recorded as "ShowPolControllerPropertySheet <caption> <controllerPage>
  // <startAtControllerPage>" (0 or 1 each); runs the sheet hook and answers
  // the sheet's result.
  int ShowPolControllerPropertySheet(const std::string& caption, CDriverGeneric& driver, CDeviceGeneric& device,
                                     bool controllerPage, bool startAtControllerPage) override;
  // Recorded as "RunPolControllerFirmwareDialog"; answers the firmware
  // dialog's result.
  int RunPolControllerFirmwareDialog(CDriverGeneric& driver) override;

  // What the firmware dialog reports (nothing written, no restart, result 1
  // at first).
  void SetFirmwareOutcome(int written, int restart, int result = 1);
  std::vector<std::string> Calls() const;

  // ---- The generic devices' dialogs.
  int ShowPropertyListSheet(const std::string& caption, CPropertyList& properties) override;
  // The property-list sheet's result (1 at first) and what the user does in
  // it.
  void SetListSheetResult(int result);
  void SetListSheetHook(std::function<void(CPropertyList&)> hook);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  int m_written = 0;
  int m_restart = 0;
  int m_firmwareResult = 1;
  int m_sheetResult = 1;
  std::function<void(CVelkDriverGeneric&)> m_firmwareHook;
  std::function<void(CDriverGeneric&)> m_sheetHook;
  int m_listSheetResult = 1;
  std::function<void(CPropertyList&)> m_listSheetHook;
};

}  // namespace travo

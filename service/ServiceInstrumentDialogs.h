// The service layer's dialogs for the instrument devices: the program
// installs one at start-up (travo::SetInstrumentDialogs) where a person can
// answer dialogs.
#pragma once

#include "InstrumentDialogs.h"

namespace travo {

class ServiceInstrumentDialogs : public IInstrumentDialogs {
 public:
  // Runs CVelkDriverFirmwareDialog modally over the active window; a preset
  // file starts the update by itself (the device offers one only after the
  // user agreed to update). The dialog's result: 2, it ends with Close.
  int RunFirmwareDialog(CVelkDriverGeneric& driver, const std::string& file, int& written, int& restart) override;
  // Runs CVelkPropertySheet modally over the active window with the demo-data
  // option set, adding the device pages 7 (calibration, tree image 5) and 8
  // (analog output, image 6) by class name when the build holds them. A
  // driver that is not a Velk driver gets no sheet (2). The sheet's result.
  int ShowDriverPropertySheet(const std::string& caption, CDriverGeneric& driver,
                              const std::vector<int>& devicePages) override;
  // The controller sheet ("Polarization Controller Properties") without the
  // demo-data page; with `controllerPage` and a DSP controller device it
  // holds the stabilizer page (CPolConProperties1, tree image 7) bound to the
  // device, and opens on it with `startAtControllerPage`. The sheet's result.
  int ShowPolControllerPropertySheet(const std::string& caption, CDriverGeneric& driver, CDeviceGeneric& device,
                                     bool controllerPage, bool startAtControllerPage) override;

  static constexpr int kControllerPageImage = 7;

  // A property sheet under `caption` with one property-list page
  // (CDialogPropertyPage) that edits `properties` in place, run modally over
  // the active window: the command-file devices' and lasers' "Properties".
  // The sheet's result (1 OK, 2 cancelled).
  int ShowPropertyListSheet(const std::string& caption, CPropertyList& properties) override;

  // Runs CPolControllerFirmwareDialog modally over the active window for a
  // USB controller driver (any other driver: 2). The dialog's result.
  int RunPolControllerFirmwareDialog(CDriverGeneric& driver) override;
};

}  // namespace travo

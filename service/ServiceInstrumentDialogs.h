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
  // Runs CPolControllerFirmwareDialog modally over the active window for a
  // USB controller driver (any other driver: 2). The dialog's result.
  int RunPolControllerFirmwareDialog(CDriverGeneric& driver) override;
};

}  // namespace travo

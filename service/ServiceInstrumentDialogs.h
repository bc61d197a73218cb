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
  // Not built yet: answers like a sheet closed at once.
  int ShowDriverPropertySheet(const std::string& caption, CDriverGeneric& driver,
                              const std::vector<int>& devicePages) override;
};

}  // namespace travo

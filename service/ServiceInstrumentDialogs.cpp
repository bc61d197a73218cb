#include "ServiceInstrumentDialogs.h"

#include <QApplication>

#include "PromptHost.h"
#include "VelkDriverFirmwareDialog.h"

namespace travo {

int ServiceInstrumentDialogs::RunFirmwareDialog(CVelkDriverGeneric& driver, const std::string& file, int& written,
                                                int& restart) {
  CVelkDriverFirmwareDialog dialog(QApplication::activeWindow());
  dialog.SetAutoStart(!file.empty());
  dialog.SetDriver(&driver);
  dialog.SetPresetPath(file);
  dialog.exec();
  written = dialog.FirmwareWritten() ? 1 : 0;
  restart = dialog.RestartRequired() ? 1 : 0;
  return IDCANCEL;
}

int ServiceInstrumentDialogs::ShowDriverPropertySheet(const std::string& caption, CDriverGeneric& driver,
                                                      const std::vector<int>& devicePages) {
  return ClosedInstrumentDialogs().ShowDriverPropertySheet(caption, driver, devicePages);
}

}  // namespace travo

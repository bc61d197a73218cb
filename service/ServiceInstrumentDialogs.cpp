#include "ServiceInstrumentDialogs.h"

#include <QApplication>

#include "DevicePolControllerDSP.h"
#include "PolConProperties1.h"
#include "PolControllerCypress.h"
#include "PolControllerFirmwareDialog.h"
#include "PromptHost.h"
#include "QtText.h"
#include "VelkDriverFirmwareDialog.h"
#include "VelkDriverGeneric.h"
#include "VelkPropertyPage.h"
#include "VelkPropertySheet.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/PropertySheet.h"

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
  auto* velk = DynamicDowncast<CVelkDriverGeneric>(&driver);
  if (!velk) return IDCANCEL;
  // The sheet of the instrument devices, which allow the demo-data page.
  CVelkPropertySheet sheet(ToQString(caption), true, velk, QApplication::activeWindow());
  for (int number : devicePages) {
    if (number == kUserCalibrationPage)
      sheet.AddPageByName(CVelkPropertySheet::kPage7, 5);
    else if (number == kDisplayPage)
      sheet.AddPageByName(CVelkPropertySheet::kPage8, 6);
  }
  return sheet.DoModal();
}

int ServiceInstrumentDialogs::ShowPolControllerPropertySheet(const std::string& caption, CDriverGeneric& driver,
                                                             CDeviceGeneric& device, bool controllerPage,
                                                             bool startAtControllerPage) {
  auto* velk = DynamicDowncast<CVelkDriverGeneric>(&driver);
  if (!velk) return IDCANCEL;
  CVelkPropertySheet sheet(ToQString(caption), false, velk, QApplication::activeWindow());
  auto* controller = DynamicDowncast<CDevicePolControllerDSP>(&device);
  if (controllerPage && controller) {
    auto* page = new CPolConProperties1;
    page->SetDriver(velk);
    page->SetDevice(controller);
    sheet.SetPageImage(page, kControllerPageImage);
    sheet.AddPage(page);
    if (startAtControllerPage) sheet.SetActivePage(page);
  }
  return sheet.DoModal();
}

int ServiceInstrumentDialogs::ShowPropertyListSheet(const std::string& caption, CPropertyList& properties) {
  CPropertySheet sheet(ToQString(caption), QApplication::activeWindow());
  auto* page = new CDialogPropertyPage;
  page->SetPropertyList(&properties);
  sheet.AddPage(page);
  return sheet.DoModal();
}

int ServiceInstrumentDialogs::RunPolControllerFirmwareDialog(CDriverGeneric& driver) {
  auto* cypress = DynamicDowncast<CDriverPolControllerCypress>(&driver);
  if (!cypress) return IDCANCEL;
  CPolControllerFirmwareDialog dialog(*cypress, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

}  // namespace travo

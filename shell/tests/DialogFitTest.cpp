// Every dialog, wizard page and property page of the program, opened over a
// main window at its default size and over one of 1066 x 666, must show
// each of its texts whole on this desktop's fonts and fit inside that small
// window. Sheets are walked page by page, wizards by their Next button up to
// their last page; a failure lists the controls by class, text and place.
// The prompts that non-GUI code asks for are opened through the program's
// prompt host with the program's longest texts.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BriselPages.h"
#include "DeviceGeneric.h"
#include "DialogDSPInitTerminal.h"
#include "DialogDSPSettings.h"
#include "DialogLogging.h"
#include "DialogNameComment.h"
#include "DialogSetModuleString.h"
#include "DialogStepAuto.h"
#include "FTPTransferDlg.h"
#include "Format.h"
#include "GenericDialogs.h"
#include "GpibDialogs.h"
#include "InstrumentAddDialog.h"
#include "Keypads.h"
#include "MessageBoxes.h"
#include "PolConProperties1.h"
#include "PolControllerCypress.h"
#include "PolControllerFirmwareDialog.h"
#include "ProgressDialogs.h"
#include "PropertyList.h"
#include "QtPromptHost.h"
#include "QtText.h"
#include "ScanForInstrumentsDialog.h"
#include "ServerPropertiesPage.h"
#include "SplashWindows.h"
#include "TroubleshootDialog.h"
#include "VelkDriverFirmwareDialog.h"
#include "VelkDriverGeneric.h"
#include "VelkPropertySheet.h"
#include "WheelKeyboardDialog.h"
#include "WizardReport.h"
#include "applications/DialogReferenceSOP.h"
#include "applications/PreciseSOPWizard.h"
#include "chart/AxisScalingDialog.h"
#include "chart/DialogComment.h"
#include "chart/XGraph.h"
#include "layout/TextFit.h"
#include "options/OptionsHost.h"
#include "poincare/ViewPoincare.h"
#include "sheets/DialogPropertyPages.h"
#include "sheets/PropertySheet.h"
#include "tests/ShellTestSupport.h"
#include "wizards/WizardConfiguration.h"
#include "wizards/WizardDataLog.h"

namespace shelltest {
namespace {

class DialogFitTest : public ShellTest {
 protected:
  // Records what of the shown `dialog` does not fit, and a dialog larger
  // than the small main window.
  void Check(QWidget& dialog, const std::string& label) {
    QCoreApplication::processEvents();
    const std::vector<travo::ClippedText> clipped = travo::FindClippedTexts(dialog);
    if (!clipped.empty()) offenders += label + ":\n" + travo::FromQString(travo::DescribeClippedTexts(clipped));
    const QSize size = dialog.frameGeometry().size();
    if (size.width() > kSmallFrame.width() || size.height() > kSmallFrame.height())
      offenders += travo::StrFormat("%s: %dx%d does not fit a %dx%d main window\n", label.c_str(), size.width(),
                                    size.height(), kSmallFrame.width(), kSmallFrame.height());
  }

  // Checks `dialog`, or each page of a sheet as the sheet activates it.
  void CheckPages(QWidget& dialog, const std::string& label) {
    auto* sheet = qobject_cast<CPropertySheet*>(&dialog);
    if (!sheet) return Check(dialog, label);
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      if (!sheet->SetActivePage(i)) {
        offenders += travo::StrFormat("%s: page %d cannot be shown\n", label.c_str(), i);
        continue;
      }
      // The page's minimum reaches the sheet's window in a second pass.
      QCoreApplication::processEvents();
      Check(dialog, label + " page \"" + travo::FromQString(sheet->GetPage(i)->Caption()) + "\"");
    }
  }

  // A wizard's way on: its Next button while it leads to another page
  // (the last page is checked, not finished).
  static QPushButton* NextPage(QWidget& dialog) {
    auto* next = dialog.findChild<QPushButton*>(QStringLiteral("ButtonNext"));
    if (!next || !next->isVisible() || !next->isEnabled() || next->text().contains(QStringLiteral("Finish")))
      return nullptr;
    return next;
  }

  static void Close(QWidget& dialog) {
    if (auto* modal = qobject_cast<QDialog*>(&dialog))
      modal->reject();
    else
      dialog.close();
  }

  // A dialog made here and shown without a modal loop: checked, its pages
  // walked, closed.
  void Open(QWidget* dialog, const std::string& label) {
    std::unique_ptr<QWidget> owned(dialog);
    dialog->show();
    CheckPages(*dialog, label);
    for (int step = 1; step < kMostSteps && dialog->isVisible(); ++step) {
      QPushButton* next = NextPage(*dialog);
      if (!next) break;
      next->click();
      QCoreApplication::processEvents();
      if (dialog->isVisible()) Check(*dialog, travo::StrFormat("%s step %d", label.c_str(), step));
    }
    Close(*dialog);
  }

  // A dialog that only the program's own call opens (it runs modally).
  // Whatever modal window shows is checked, then led on by Next (a wizard
  // that runs a loop per page comes back) or closed.
  void OpenModal(const std::string& label, const std::function<void()>& run) {
    int step = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) return;
      CheckPages(*modal, step == 0 ? label : travo::StrFormat("%s step %d", label.c_str(), step));
      QPushButton* next = ++step < kMostSteps ? NextPage(*modal) : nullptr;
      if (next)
        next->click();
      else
        Close(*modal);
    });
    timer.start();
    run();
    if (step == 0) offenders += label + ": never opened\n";
  }

  static constexpr int kMostSteps = 12;

  // Every dialog, opened over the main window at `size`.
  void OpenEveryDialog(QSize size);

  std::string offenders;
};

void DialogFitTest::OpenEveryDialog(QSize size) {
  frame->resize(size);
  QCoreApplication::processEvents();
  const std::string at = travo::StrFormat(" over %dx%d", size.width(), size.height());
  QWidget* parent = frame.get();

  // The prompts of the program through its prompt host, with the longest
  // titles and texts the program gives them.
  QtPromptHost host(parent);
  OpenModal("model list" + at, [&] {
    travo::ListChoiceRequest request;
    request.prompt = "Choose Polarization Controller Model";
    request.items = {"KX-8", "KX-11", "KX-3"};
    request.singleSelection = true;
    host.ChooseFromList(request);
  });
  OpenModal("instrument type list" + at, [&] {
    travo::ListChoiceRequest request;
    request.prompt = "Choose Instrument Type";
    request.items = {"816XX/819XX", "KX-2 PER Analyzer"};
    request.descriptions = {"Tunable laser source", "PER analyzer"};
    request.singleSelection = true;
    host.ChooseFromList(request);
  });
  OpenModal("input form" + at, [&] {
    travo::InputFormRequest request;
    request.title = "Measurement Parameters";
    request.fields[0].label = "Start Wavelength (nm):";
    request.fields[1].label = "Stop Wavelength (nm):";
    request.choices[0].label = "Sweep Rate (nm/s):";
    request.choices[0].items = "5|10|20|40";
    host.InputForm(request);
  });
  OpenModal("message box" + at,
            [&] { host.MessageBox("Polarimeter Calibration finished. The calibration was saved.", "Travo", 0x24); });
  OpenModal("never-again box" + at, [&] { host.NeverAgainMessageBox("FitTestKey", "Restart software ?", 0x24, 0); });

  // The toolkit's own dialogs.
  auto* single = new CGenericInputSingle(parent);
  single->m_label = "Name of the new measurement series:";
  Open(single, "CGenericInputSingle" + at);
  auto* text = new CGenericTextDialog(parent);
  Open(text, "CGenericTextDialog" + at);
  Open(new CInstrumentAddDialog(parent), "CInstrumentAddDialog" + at);
  Open(new CDialogTextEdit(parent), "CDialogTextEdit" + at);
  Open(new CDialogNumEdit(parent), "CDialogNumEdit" + at);
  auto* progress = new CProgress(parent);
  progress->SetText("Polarimeter Calibration in progress, please wait...");
  Open(progress, "CProgress" + at);
  Open(new CDialogWarning(parent), "CDialogWarning" + at);
  CPropertyList properties;
  properties.SetString("Operator", "");
  properties.SetDouble("Wavelength (nm)", 1550.0);
  properties.SetInt("Use Reference", 1);
  auto* propertySheet = new CPropertySheet(QStringLiteral("Measurement Properties"), parent);
  auto* propertyPage = new CDialogPropertyPage;
  propertyPage->SetPropertyList(&properties);
  propertySheet->AddPage(propertyPage);
  auto* checkPage = new CDialogPropertyCheckBox;
  checkPage->SetPropertyList(&properties);
  propertySheet->AddPage(checkPage);
  propertySheet->AddPage(new CDialogComment());
  propertySheet->AddPage(new CAxisScalingDialog());
  Open(propertySheet, "Measurement Properties" + at);

  // The panels' dialogs.
  Open(new CDialogLogging(parent), "CDialogLogging" + at);
  {
    // The logging window as it counts down for a device that logs without
    // end, the longest status it shows.
    CDeviceGeneric logger;
    logger.GetSettings()->SetInt("DataLogCount", 99999);
    logger.GetSettings()->SetInt("DataLogMax", 0);
    logger.GetSettings()->SetDouble("DataLogInterval", 3600.0);
    auto* logging = new CDialogLogging(parent);
    logging->Create(parent, 0, &logger);
    logging->UpdateStatus();
    Open(logging, "CDialogLogging counting" + at);
  }
  Open(new CDialogStepAuto(parent), "CDialogStepAuto" + at);
  Open(new CScanForInstrumentsDialog(parent), "CScanForInstrumentsDialog" + at);
  Open(new CTroubleshootDialog({}, parent), "CTroubleshootDialog" + at);
  Open(new CTroubleshootDialogAnalog(parent), "CTroubleshootDialogAnalog" + at);
  Open(new CDialogReferenceSOP(parent), "CDialogReferenceSOP" + at);

  // The shell's dialogs, sheets and wizards.
  Open(new CDialogNameComment(parent), "CDialogNameComment" + at);
  Open(new CFTPTransferDlg(parent), "CFTPTransferDlg" + at);
  Open(new CAboutBoxSplash(parent), "CAboutBoxSplash" + at);
  auto* server = new CPropertySheet(QStringLiteral("Server Properties"), parent);
  server->AddPage(new CServerPropertiesPage1);
  Open(server, "Server Properties" + at);
  travo::options::OptionsHost options(*app, [] {});
  options.SetParentWindow(parent);
  OpenModal("Options" + at, [&] { options.ShowOptionsDialog(0); });
  CPropertyList logSettings;
  Open(new CWizardDataLog(logSettings, parent), "CWizardDataLog" + at);
  travo::ConfigurationWizardServices services;
  services.scanInstruments = [](unsigned) { return 0; };
  services.checkVisaLibrary = [] { return false; };
  services.closeGpibSession = [] {};
  services.scanGpibMasterPort = [](std::vector<std::string>&) { return 0; };
  services.readUpdateInfo = [](bool, std::string&, std::string&, std::string&, std::string&) { return 0; };
  Open(new CWizardConfiguration(*app, services, parent), "CWizardConfiguration" + at);
  CPropertyList reportSettings;
  OpenModal("CWizardReport" + at, [&] {
    CWizardReport report(parent);
    report.RunWizard(&reportSettings);
  });
  Open(new CKestrelonKeyboardDialog(
           *app, [] { return nullptr; }, parent),
       "CKestrelonKeyboardDialog" + at);

  // The service dialogs and the instruments' property sheets, over an
  // instrument driver that is not connected.
  CVelkDriverGeneric driver(1, 0);
  auto* velk = new CVelkPropertySheet(QStringLiteral("KX-3 Properties"), true, &driver, parent);
  velk->AddPageByName(CVelkPropertySheet::kPage7, 5);
  velk->AddPageByName(CVelkPropertySheet::kPage8, 6);
  auto* controllerPage = new CPolConProperties1;
  controllerPage->SetDriver(&driver);
  velk->AddPage(controllerPage);
  Open(velk, "CVelkPropertySheet" + at);
  auto* initPages = new CPropertySheet(QStringLiteral("Instrument Initialisation"), parent);
  initPages->AddPage(new CInitBrisel);
  initPages->AddPage(new CDialogDSPInitTerminal);
  Open(initPages, "Instrument Initialisation" + at);
  Open(new CDialogDSPSettings(parent), "CDialogDSPSettings" + at);
  Open(new CGPIBChangeDialog(parent), "CGPIBChangeDialog" + at);
  Open(new CVelkDriverFirmwareDialog(parent), "CVelkDriverFirmwareDialog" + at);
  Open(new CDialogSetModuleString(nullptr, parent), "CDialogSetModuleString" + at);
  CDriverPolControllerCypress cypress(1);
  Open(new CPolControllerFirmwareDialog(cypress, parent), "CPolControllerFirmwareDialog" + at);

  // The sphere's zoom pop-up.
  CViewPoincare sphere;
  Open(new CZoomDialog(&sphere), "CZoomDialog" + at);

  // Left out: the folder chooser (CDirDialog) is Qt's own file dialog, laid
  // out by Qt; CDialogWaitForRemoteGPIB opens the GPIB session of an
  // instrument before it shows and has nothing to show without one.
  CPropertyList sopSettings;
  OpenModal("CAlgorithmPreciseSOPWizard" + at, [&] {
    CAlgorithmPreciseSOPWizard wizard(parent);
    wizard.RunWizard(&sopSettings);
  });
}

TEST_F(DialogFitTest, EveryDialogAndPageFitsOverALargeAndASmallMainWindow) {
  MakeFrame();
  for (const QSize size : {kLargeFrame, kSmallFrame}) OpenEveryDialog(size);
  EXPECT_EQ(offenders, "");
}

}  // namespace
}  // namespace shelltest

#include "documents/ShellDocuments.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <initializer_list>

#include "DeviceGeneric.h"
#include "MainFrame.h"
#include "Paths.h"
#include "RecordKinds.h"
#include "ReportGenerator.h"
#include "ResultFile.h"
#include "ShellApp.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"
#include "TrevanorDoc.h"
#include "chart/ViewGraphSheets.h"

namespace travo {

ShellDocuments::ShellDocuments(ShellApp& shell)
    : ShellDocuments(shell, [&shell]() -> QMdiArea* {
        CMainFrame* frame = shell.GetMainFrame();
        return frame ? frame->MdiArea() : nullptr;
      }) {}

ShellDocuments::ShellDocuments(ShellApp& shell, DocumentManager::MdiAreaLocator mdiArea)
    : m_shell(shell),
      m_pManager(std::make_unique<DocumentManager>(shell.App(), std::move(mdiArea))),
      m_pPreviousUi(&DeviceUi()) {
  CTrevanorApp& app = shell.App();
  ShellHooks& hooks = shell.Hooks();
  hooks.createDocTemplates = [this] { m_pManager->CreateDocTemplates(); };
  hooks.openDocumentFile = [this](const std::string& path) { return m_pManager->OpenDocumentFile(path) != nullptr; };
  hooks.lastOpenDamage = [this] { return m_pManager->LastOpenDamage(); };
  hooks.saveGalleryList = [&app] { app.SaveGalleryList(); };
  hooks.saveAllModified = [this] { return m_pManager->SaveAllModified(); };
  hooks.saveStoppedResults = [this] { return m_pManager->SaveUnsavedResults(); };
  hooks.closeAllDocuments = [this] { m_pManager->CloseAllDocuments(); };
  // A copy that cannot go where it belongs goes to the history folder, else
  // the program's own state folder.
  hooks.writeRecoveryCopies = [this, &app] {
    return m_pManager->WriteRecoveryCopies(app.m_Folders.DocPath(),
                                           {app.m_Folders.HistoryPath(), travo::UserStateFolder()});
  };
  hooks.updateAllViews = [this](CObject* source, uint32_t event, std::intptr_t argument) {
    m_pManager->UpdateAllViews(source, event, argument);
  };
  RegisterCommands();
  app.SetDocumentWindows(m_pManager.get());
  app.GalleryService().SetDocumentHooks(
      [this](const CObject* document) { return m_pManager->GetDocumentTitle(document); },
      [this](CObject* document) { m_pManager->CloseDocument(document); },
      [this](CObject* document) {
        auto* stored = dynamic_cast<CStoredDoc*>(document);
        return stored && m_pManager->SaveStoredDocument(*stored, true);
      });
  m_scopedUi.emplace(*this);
  m_scopedViewHost.emplace(*this);
}

ShellDocuments::~ShellDocuments() {
  // Nothing may reach the manager while it takes its windows down: closing a
  // document broadcasts, and the frame passes that on to the views.
  ShellHooks& hooks = m_shell.Hooks();
  hooks.createDocTemplates = nullptr;
  hooks.openDocumentFile = nullptr;
  hooks.lastOpenDamage = nullptr;
  hooks.saveGalleryList = nullptr;
  hooks.saveAllModified = nullptr;
  hooks.saveStoppedResults = nullptr;
  hooks.closeAllDocuments = nullptr;
  hooks.writeRecoveryCopies = nullptr;
  hooks.updateAllViews = nullptr;
  CommandTable& commands = m_shell.Commands();
  for (unsigned id : std::initializer_list<unsigned>{
           travo::cmd::kFileNew, travo::cmd::kFileOpen, travo::cmd::kFileSave, travo::cmd::kFileSaveAs,
           travo::cmd::kFileExport, travo::cmd::kFileSaveQuick, travo::cmd::kNextView, travo::cmd::kClearMeasurement,
           travo::cmd::kRestoreGallery, travo::cmd::kExportExcel})
    commands.Unregister(id);
  CTrevanorApp& app = m_shell.App();
  app.GalleryService().SetDocumentHooks({}, {});
  app.SetDocumentWindows(nullptr);
  m_scopedViewHost.reset();
  m_scopedUi.reset();
  m_pManager.reset();
}

void ShellDocuments::RegisterCommands() {
  CommandTable& commands = m_shell.Commands();
  CTrevanorApp& app = m_shell.App();
  commands.SetText(travo::cmd::kFileNew, "&New");
  commands.SetText(travo::cmd::kFileOpen, "&Open...\tCtrl+O");
  commands.SetText(travo::cmd::kFileSave, "&Save\tCtrl+S");
  commands.SetText(travo::cmd::kFileSaveAs, "Save &As...");
  commands.SetText(travo::cmd::kFileExport, "&Export\tCtrl+E");
  commands.SetText(travo::cmd::kFileSaveQuick, "Save &Quick\tCtrl+Shift+S");
  commands.SetText(travo::cmd::kClearMeasurement, "Clear &Measurement");
  commands.SetText(travo::cmd::kRestoreGallery, "&Restore Gallery");
  // New stays disabled: documents come from files and devices.
  commands.Register(
      travo::cmd::kFileNew, [] {}, [](CommandState& state) { state.enabled = false; });
  commands.Register(travo::cmd::kFileOpen, [this] { m_pManager->OnFileOpen(); });
  for (unsigned id :
       {travo::cmd::kFileSave, travo::cmd::kFileSaveAs, travo::cmd::kFileExport, travo::cmd::kFileSaveQuick})
    commands.Register(
        id, [this, id] { RunDocumentCommand(id); },
        [this, id](CommandState& state) { state.enabled = IsDocumentCommandEnabled(id); });
  // The tool bar's spreadsheet export takes the record the active window
  // shows, a file opened from disk as a live result.
  commands.Register(
      travo::cmd::kExportExcel,
      [this] {
        if (CMeasurementGeneric* record = ActiveRecord()) record->ExportExcel();
      },
      [this](CommandState& state) { state.enabled = ActiveRecord() != nullptr; });
  commands.Register(travo::cmd::kNextView, [this] { m_pManager->OnNextView(); });
  commands.Register(travo::cmd::kClearMeasurement, [&app] { app.ClearPolarimeterMeasurements(); });
  commands.Register(travo::cmd::kRestoreGallery, [&app] { app.RestoreGallery(); });
}

bool ShellDocuments::IsDocumentCommandEnabled(unsigned id) {
  CObject* document = m_pManager->GetActiveDocument();
  if (auto* live = dynamic_cast<CTrevanorDoc*>(document)) return live->CanSaveMeasurement();
  if (auto* stored = dynamic_cast<CStoredDoc*>(document)) {
    // A file opened from disk exports and quick-saves its shown record as a
    // live window does its owner's.
    if (id == travo::cmd::kFileExport) return stored->GetSeries() != nullptr;
    if (id == travo::cmd::kFileSaveQuick) return QuickSavable(*stored) != nullptr;
    return true;
  }
  return false;
}

CMeasurementGeneric* ShellDocuments::ActiveRecord() {
  CObject* document = m_pManager->GetActiveDocument();
  if (auto* live = dynamic_cast<CTrevanorDoc*>(document)) return live->GetSavableMeasurement();
  if (auto* stored = dynamic_cast<CStoredDoc*>(document)) return stored->GetCurrentMeasurement();
  return nullptr;
}

CMeasurementGeneric* ShellDocuments::QuickSavable(CStoredDoc& stored) {
  CMeasurementGeneric* measurement = stored.GetCurrentMeasurement();
  return travo::records::MeasuredKindOf(measurement) ? measurement : nullptr;
}

void ShellDocuments::RunDocumentCommand(unsigned id) {
  if (!IsDocumentCommandEnabled(id)) return;
  CObject* document = m_pManager->GetActiveDocument();
  if (auto* live = dynamic_cast<CTrevanorDoc*>(document)) {
    if (id == travo::cmd::kFileExport)
      live->OnFileExport(*m_pManager);
    else if (id == travo::cmd::kFileSaveQuick)
      live->OnFileQuickSave();
    else
      live->OnFileSave(*m_pManager);
  } else if (auto* stored = dynamic_cast<CStoredDoc*>(document)) {
    if (id == travo::cmd::kFileExport) {
      stored->ExportCurrent();
    } else if (id == travo::cmd::kFileSaveQuick) {
      QuickSaveResult(*QuickSavable(*stored));
    } else {
      m_pManager->SaveStoredDocument(*stored, id == travo::cmd::kFileSaveAs);
    }
  }
}

// ---- travo::IDeviceUi --------------------------------------------------------------

IDocumentTemplate* ShellDocuments::GetDocTemplate(unsigned viewId) {
  return m_pManager->GetDocTemplate(static_cast<int>(viewId));
}

IPlotView* ShellDocuments::OpenPlotWindow(CObject* device, int plot, bool) {
  return m_pManager->GetPlotView(m_pManager->OpenPlotWindow(DynamicDowncast<CDeviceGeneric>(device), plot, false));
}

std::vector<IPlotView*> ShellDocuments::GetOpenViews() { return m_pManager->GetOpenPlotViews(); }

int ShellDocuments::WriteReport(CObject* device, const std::string& path) {
  // The device's HTML or RTF report, by the target's extension, opened when
  // written.
  auto* reporting = DynamicDowncast<CDeviceGeneric>(device);
  if (!reporting) return -1;
  CReportGenerator generator(reporting, 0);
  return generator.GenerateHtml(path, 1);
}
int ShellDocuments::RunDataLogWizard(CPropertyList& settings) { return m_pPreviousUi->RunDataLogWizard(settings); }
std::unique_ptr<ILoggingWindow> ShellDocuments::CreateLoggingWindow(const std::string& text, CObject* device) {
  return m_pPreviousUi->CreateLoggingWindow(text, device);
}
int ShellDocuments::ShowServerPropertiesSheet(CObject* device) {
  return m_pPreviousUi->ShowServerPropertiesSheet(device);
}
bool ShellDocuments::IsCtrlKeyDown() { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; }
int ShellDocuments::ShowMeasurementProperties(MeasurementPropertiesSheet& sheet) {
  return travo::chart::RunMeasurementPropertiesSheet(QApplication::activeWindow(), sheet);
}

// ---- travo::IViewHost ----------------------------------------------------------------

void ShellDocuments::ShowMeasurement(CMeasurementGeneric* record) { m_pManager->ShowMeasurement(record, nullptr); }

void ShellDocuments::RunApplicationCommand(unsigned id) { m_shell.Commands().Execute(id); }

}  // namespace travo

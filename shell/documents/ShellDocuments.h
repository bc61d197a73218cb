// travo::ShellDocuments: the document windows in the running program. It
// owns the DocumentManager on the main frame's MDI area and puts it in place:
//
// - hooks: createDocTemplates (the four templates), openDocumentFile (file
//   arguments, dropped files), saveGalleryList (the frame's close),
//   updateAllViews (device events to the views);
// - commands: 57600 New (always disabled), 57601 Open, 57603 Save, 57604
//   Save As, 32835 Export and 32823 Quick Save (for the active document:
//   a device's live plot saves, exports and quick-saves its owner's current
//   SOP or PMD measurement and is disabled without one; a stored document
//   saves itself, exports its series and quick-saves its shown SOP or PMD
//   record), 1018 Export to Excel (the active document's record to the
//   spreadsheet), 40020 next view (Ctrl+Tab), 32848 Clear Measurement;
// - the devices' window host (travo::IDeviceUi) for templates, plot
//   windows and the devices' HTML/RTF reports, passing everything else to
//   the host installed before it; the
//   views' host (travo::IViewHost); the application's document windows and
//   the gallery's document titles and closing.
//
// Construct it after the shell and the device window host, before
// InitInstance; it undoes all of it when destroyed. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "DeviceUi.h"
#include "ViewBase.h"
#include "documents/DocumentManager.h"

class CMeasurementGeneric;
class CStoredDoc;

namespace travo {

class ShellApp;

class ShellDocuments : public IDeviceUi, public IViewHost {
 public:
  // The frames go into the main frame's MDI area, or the one `mdiArea`
  // gives (tests).
  explicit ShellDocuments(ShellApp& shell);
  ShellDocuments(ShellApp& shell, DocumentManager::MdiAreaLocator mdiArea);
  ~ShellDocuments() override;
  ShellDocuments(const ShellDocuments&) = delete;
  ShellDocuments& operator=(const ShellDocuments&) = delete;

  DocumentManager& Manager() { return *m_pManager; }

  // ---- travo::IDeviceUi: templates by position, plot windows; the rest
  // goes to the host installed before.
  IDocumentTemplate* GetDocTemplate(unsigned viewId) override;
  // Brings an open window of the plot forward, else opens one.
  IPlotView* OpenPlotWindow(CObject* device, int plot, bool activate) override;
  std::vector<IPlotView*> GetOpenViews() override;
  int WriteReport(CObject* device, const std::string& path) override;
  int RunDataLogWizard(CPropertyList& settings) override;
  std::unique_ptr<ILoggingWindow> CreateLoggingWindow(const std::string& text, CObject* device) override;
  int ShowServerPropertiesSheet(CObject* device) override;
  // The keyboard's Ctrl key, held down now.
  bool IsCtrlKeyDown() override;
  int ShowMeasurementProperties(MeasurementPropertiesSheet& sheet) override;

  // ---- travo::IViewHost.
  // The record in a new stored document.
  void ShowMeasurement(CMeasurementGeneric* record) override;
  void RunApplicationCommand(unsigned id) override;

 private:
  void RegisterCommands();
  // The document commands act on the active view's document.
  void RunDocumentCommand(unsigned id);
  bool IsDocumentCommandEnabled(unsigned id);
  // The stored document's shown record when it is one Quick Save writes (a
  // SOP or PMD record), else null.
  static CMeasurementGeneric* QuickSavable(CStoredDoc& stored);
  // The record the active document shows (a stored document's current
  // record, a live window's owner's SOP or PMD record); null without one.
  CMeasurementGeneric* ActiveRecord();

  ShellApp& m_shell;
  std::unique_ptr<DocumentManager> m_pManager;
  IDeviceUi* m_pPreviousUi;
  std::optional<ScopedDeviceUi> m_scopedUi;
  std::optional<ScopedViewHost> m_scopedViewHost;
};

}  // namespace travo

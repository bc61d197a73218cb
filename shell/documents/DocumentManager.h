// travo::DocumentManager: the document manager on the main
// frame's MDI area. It owns the four document templates (CTvbDocTemplate),
// the open documents (stored documents CStoredDoc and the devices' live
// documents CTrevanorDoc) and knows every view with its child frame.
//
// A view is made by its run-time class name ("CViewPoincare",
// "CViewGraph"; a class that is not linked falls back to the chart view, so
// every file still opens), given its document, put into a CChildFrame in
// the MDI area, initially updated and activated. A document lives while it
// has a window: closing its last frame closes it (a modified stored
// document first asks whether to save; Cancel keeps the window).
//
// It is the application's document windows (travo::IDocumentWindows) and
// carries the application's plot-window operations: CollectViews,
// GetActiveView, GetActivePlotDevice, OpenPlotWindow, OnNextView,
// ShowMeasurement, OnFileOpen, UpdateAllViews. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceUi.h"
#include "DocumentWindows.h"
#include "TvbDocTemplate.h"

class CDeviceGeneric;
class CTrevanorApp;
class CViewBase;
class QMdiArea;
class QMdiSubWindow;

namespace travo {

class DocumentManager : public QObject, public IDocumentWindows {
  Q_OBJECT

 public:
  // The MDI area the frames go into (the main frame's); null: none yet.
  using MdiAreaLocator = std::function<QMdiArea*()>;

  static constexpr const char* kOpenFilter =
      "All Trevanor Files (*.tvb,*.asc;*.pmr;*.cd)|*.tvb;*.asc;*.pmr;*.cd|Trevanor Files (*.tvb)|*.tvb|PMD Files "
      "(*.pmr)|*.pmr|CD Files (*.cd)|*.cd|All Files (*.*)|*.*||";
  static constexpr const char* kOpenPattern = "*.tvb;*.asc;*.pmr;*.cd";

  DocumentManager(CTrevanorApp& app, MdiAreaLocator mdiArea);
  // Closes every document (their frames first).
  ~DocumentManager() override;
  DocumentManager(const DocumentManager&) = delete;
  DocumentManager& operator=(const DocumentManager&) = delete;

  // ---- Templates.
  // The four templates, in this order: (129, CStoredDoc, CViewPoincare, 2),
  // (130, CStoredDoc, CViewGraph, 3), (129, CTrevanorDoc, CViewPoincare, 2),
  // (129, CTrevanorDoc, CViewGraph, 3). Once; later calls do nothing.
  void CreateDocTemplates();
  int GetTemplateCount() const { return static_cast<int>(m_Templates.size()); }
  // Template `position`, null out of range.
  CTvbDocTemplate* GetDocTemplate(int position) const;

  // ---- travo::IDocumentWindows.
  std::vector<CStoredDoc*> GetStoredDocuments() override;
  // The first template with the highest MatchDocType confidence opens the
  // file; an open file only gets its window activated. Null when no
  // template takes it or its document cannot read it. A file whose bytes
  // the system cannot read is told ("Could Not Open File: <path> could not
  // be read (<cause>)") and not opened; nothing else changes.
  CObject* OpenDocumentFile(const std::string& path) override;
  // What the last OpenDocumentFile found wrong with its file
  // (CStoredDoc::GetDamage); empty when nothing.
  const std::string& LastOpenDamage() const { return m_lastOpenDamage; }
  CObject* ShowMeasurement(CMeasurementGeneric* measurement, CObject* document) override;
  // A stored document saves to its file; one without a file, or a Save As
  // (`saveAs`), to the file the user chooses (AskSavePath, offering the
  // document's own file). False when cancelled or not saved.
  bool SaveDocument(CObject* document) override;
  bool SaveStoredDocument(CStoredDoc& document, bool saveAs);
  // The save-as dialog offers ProposedSaveName(title); a result that cannot
  // be written is told as "Failed to save document <path>: <cause>."; the file saved goes
  // on the recent-file list.
  int SaveResult(CMeasurementGeneric& result, const std::string& title) override;
  void CloseDocument(CObject* document) override;
  // The windows of the device's live documents are destroyed now and the
  // documents closed, so that no view is left reading a deleted device.
  void CloseDeviceDocuments(CObject* device) override;

  // ---- Closing the program.
  // Every modified stored document, in template and document order, asks
  // whether to save it; then every application's result that was not saved
  // yet is asked about the same way, as a document titled with the
  // application's name (Yes saves it through the file dialog). False as
  // soon as one is answered with Cancel (or its save fails), and those not
  // yet asked stay as they are.
  bool SaveAllModified();
  // Asked again after the runs were stopped: each application's result not
  // saved yet (one a stop delivered, or newer than the one saved) the same
  // way, except those the last SaveAllModified was told No about.
  bool SaveUnsavedResults();
  // Closes every document with its windows; the gallery follows.
  void CloseAllDocuments();
  // The shutdown on a stop signal, where nobody may be there to answer: each
  // modified stored document is written, without a question, to a recovery
  // copy beside its file ("<name>.recovered.tvb", or ".asc" for an ASCII
  // file), or in `untitledFolder` under its title when it has no file yet;
  // each application's unsaved result likewise in `untitledFolder` under the
  // application's name. A copy already there is kept and the next free "-2",
  // "-3" ... name is taken. A copy that cannot be written there (a folder
  // that is gone, a read-only disk) goes into the first of `fallbackFolders`
  // that takes it. The documents and their files stay as they are. One line
  // per document or result, saying where its copy went (and, in a fallback
  // folder, where it could not go and why) or that it could not be written
  // anywhere, and why.
  std::vector<std::string> WriteRecoveryCopies(const std::string& untitledFolder,
                                               const std::vector<std::string>& fallbackFolders = {});
  // A name for a new file of `title`'s result that names no file yet:
  // "<folder><title>.tvb", else "<folder><title>_2.tvb", "_3" ... The folder
  // is the one the user saved in last, else the program's document folder;
  // a '/' in the title becomes '_'.
  std::string ProposedSaveName(const std::string& title) const;
  // Where WriteRecoveryCopies writes the copy of a document with `path` (may
  // be empty) and `title`.
  static std::string RecoveryCopyPath(const std::string& path, const std::string& title,
                                      const std::string& untitledFolder);

  // ---- Views.
  // Every view of every document of every template, in template, document
  // and view order; with a class name only views of that class (subclasses
  // included).
  std::vector<CViewBase*> CollectViews(const char* className = nullptr) const;
  // The views of one document, oldest first.
  std::vector<CViewBase*> GetViews(const CObject* document) const;
  // The document a view shows (null for a view not made here).
  CObject* GetViewDocument(const CViewBase* view) const;
  // The active child frame's view, or null.
  CViewBase* GetActiveView() const;
  // The active view's document, or null.
  CObject* GetActiveDocument() const;
  // The device of the active chart or Poincaré view, with its plot index
  // (-1 and null otherwise).
  CDeviceGeneric* GetActivePlotDevice(int& plot) const;
  CDeviceGeneric* ActivePlotDevice() override {
    int plot = -1;
    return GetActivePlotDevice(plot);
  }
  // The view that shows plot `plot` of `device`: an open one activated
  // (unless `forceNew`), else the device's live document is made with its
  // first window, else a further window on that document through the
  // device's template for the plot. Null when none could be shown.
  CViewBase* OpenPlotWindow(CDeviceGeneric* device, int plot, bool forceNew);
  // Command 40020 (Ctrl+Tab): the next chart or Poincaré view becomes
  // active, its device the current device, then events 32 and 1.
  void OnNextView();
  // The application's device events to every view of every document.
  void UpdateAllViews(CObject* source, uint32_t event, std::intptr_t argument);
  // The plot view interface of a view (the chart view itself, an adapter
  // for the Poincaré view); null for a view not made here.
  IPlotView* GetPlotView(const CViewBase* view) const;
  std::vector<IPlotView*> GetOpenPlotViews() const;

  // ---- File Open (command 57601): the tick lock held throughout; the
  // chosen files opened in ascending order; the gallery list written
  // whatever the user chose.
  void OnFileOpen();

  // ---- Titles: what SetDocumentTitle gave, else empty.
  void SetDocumentTitle(const CObject* document, const std::string& title);
  std::string GetDocumentTitle(const CObject* document) const;

  // The selection a view shows: both view classes have it, neither has it
  // virtual.
  static void SelectDataSet(CViewBase* view, int index);
  static int GetDataSetIndex(const CViewBase* view);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // OpenDocumentFile without its guard.
  CObject* OpenFile(const std::string& path);
  // A file not opened because of what escaped its reader: the log, a box
  // and the status bar say `why`.
  static void TellNotOpened(const std::string& path, const std::string& why);
  // The log's line for a document opened (or brought to the front).
  static void LogOpened(const std::string& path, const std::string& note = std::string());
  // The template whose view a newly opened document shows first: `opened`,
  // unless that is the sphere's and the stored document's main plot (its
  // gallery device's default plot) belongs to another view.
  CTvbDocTemplate* FirstViewTemplate(CTvbDocTemplate& opened, CObject* document);
  // The view's frame is to close (posted) or closed, waiting for deletion.
  bool IsClosed(const CViewBase* view) const;
  struct ViewRecord {
    QPointer<CViewBase> view;
    // The view's address, to recognise it in its destroyed signal.
    const QObject* viewObject = nullptr;
    QPointer<QMdiSubWindow> frame;
    CObject* document = nullptr;
    CTvbDocTemplate* documentTemplate = nullptr;
    std::unique_ptr<IPlotView> adapter;  // Poincaré views
  };

  // A new document of the template's class (null when the class is
  // unknown).
  CObject* MakeDocument(CTvbDocTemplate& documentTemplate);
  // A new frame with a view of the template's class on `document`;
  // initially updated and active. Null when no view could be made.
  CViewBase* CreateFrame(CTvbDocTemplate& documentTemplate, CObject* document);
  // A new untitled stored document of template `position` with its window.
  CStoredDoc* NewStoredDocument(int position);
  // The live document of a device (the templates' plot-document factory).
  CObject* CreatePlotDocument(CTvbDocTemplate& documentTemplate, CObject* device);
  CTvbDocTemplate* TemplateOf(const CObject* document) const;
  CTvbDocTemplate* FindTemplate(const travo::IDocumentTemplate* documentTemplate) const;
  ViewRecord* RecordOf(const CViewBase* view) const;
  void OnViewDestroyed(QObject* view);
  // The line of WriteRecoveryCopies for what is shown as `name`, its copy
  // `copy` written (`kept`) or not.
  static std::string RecoveryLine(bool kept, const std::string& name, const std::string& copy);
  // A stored document just read from a file goes to the PMD post-processing
  // bar when the application's post-processing option is set; the first
  // XML application bar is shown when the bar takes it.
  void OfferToPostProcessing(CStoredDoc& document);
  // The document's close step, its removal from its template and its
  // deletion; the gallery follows.
  void DestroyDocument(CObject* document);
  void ActivateView(CViewBase* view);

  CTrevanorApp& m_app;
  MdiAreaLocator m_mdiArea;
  std::vector<std::unique_ptr<CTvbDocTemplate>> m_Templates;
  std::vector<std::unique_ptr<ViewRecord>> m_Views;
  std::map<const CObject*, std::string> m_Titles;
  std::string m_lastOpenDamage;
  // Documents whose windows are being taken down by CloseDocument.
  std::vector<CObject*> m_Closing;
  // The applications whose result the user chose not to save at this close.
  std::vector<const CDeviceGeneric*> m_DeclinedResults;
  bool m_bDestroying = false;
};

}  // namespace travo

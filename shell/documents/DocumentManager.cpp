#include "DocumentManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSize>
#include <QStyle>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ChildFrame.h"
#include "DeviceGallery.h"
#include "DeviceGeneric.h"
#include "Exceptions.h"
#include "FileUtils.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "Object.h"
#include "PlotWindowLogic.h"
#include "PromptHost.h"
#include "ReadAside.h"
#include "ReadError.h"
#include "ResultFile.h"
#include "SaveAsDialog.h"
#include "StoredDoc.h"
#include "StringUtil.h"
#include "TrevanorApp.h"
#include "TrevanorDoc.h"
#include "ViewBase.h"
#include "chart/ViewGraph.h"
#include "poincare/StokesWnd.h"
#include "poincare/ViewPoincare.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"
#include "services/AppStatus.h"
#include "services/LostWrites.h"

namespace travo {

namespace {

constexpr const char* kChartViewClass = "CViewGraph";
constexpr const char* kSphereViewClass = "CViewPoincare";
// A save the user cancelled or that failed.
constexpr int kNotSaved = 63;

// Raises the application's tick lock for the life of the object.
class TickLockScope {
 public:
  explicit TickLockScope(CTrevanorApp& app) : m_app(app) { m_app.RaiseTickLock(); }
  ~TickLockScope() { m_app.LowerTickLock(); }
  TickLockScope(const TickLockScope&) = delete;
  TickLockScope& operator=(const TickLockScope&) = delete;

 private:
  CTrevanorApp& m_app;
};

// The Poincaré view as the devices see a plot window.
class SphereViewAdapter : public IPlotView {
 public:
  SphereViewAdapter(CViewPoincare* view, IDocumentTemplate* documentTemplate)
      : m_view(view), m_template(documentTemplate) {}
  Kind GetKind() const override { return Kind::Sphere; }
  CObject* GetDevice() const override { return m_view ? m_view->GetDevice() : nullptr; }
  IDocumentTemplate* GetTemplate() const override { return m_template; }
  int GetPlotIndex() const override { return m_view ? m_view->GetDataSetIndex() : -1; }
  void Redraw() override {
    if (m_view) m_view->OnUpdate(nullptr, CViewPoincare::kHintAll, 0);
  }
  void SetOptions(unsigned) override {}
  void SetDisplaySwitches(bool) override {}
  // The size as the chart takes it: width in the low 16 bits, height in
  // the high 16 bits (0: square); 0 or less: the window's own size.
  void SaveImage(const std::string& path, int size) override {
    if (!m_view || !m_view->GetStokesWnd()) return;
    if (size <= 0) {
      m_view->GetStokesWnd()->SaveImage(path, nullptr);
      return;
    }
    const int width = size & 0xFFFF;
    const int height = (size >> 16) & 0xFFFF;
    const QSize image(width, height ? height : width);
    m_view->GetStokesWnd()->SaveImage(path, &image);
  }
  void PostClose() override {
    if (m_view) m_view->PostCloseFrame();
  }
  void DestroyFrame() override {
    if (!m_view) return;
    QWidget* frame = m_view->GetParentFrame();
    delete (frame ? frame : static_cast<QWidget*>(m_view.data()));
  }

 private:
  QPointer<CViewPoincare> m_view;
  IDocumentTemplate* m_template;
};

}  // namespace

DocumentManager::DocumentManager(CTrevanorApp& app, MdiAreaLocator mdiArea)
    : m_app(app), m_mdiArea(std::move(mdiArea)) {}

DocumentManager::~DocumentManager() {
  m_bDestroying = true;
  for (auto& documentTemplate : m_Templates)
    while (!documentTemplate->GetDocuments().empty()) CloseDocument(documentTemplate->GetDocuments().front());
  // Views this manager made on documents it no longer knows.
  for (auto& record : m_Views)
    if (record->view) disconnect(record->view, nullptr, this, nullptr);
}

// ---- Templates ----------------------------------------------------------------

void DocumentManager::CreateDocTemplates() {
  if (!m_Templates.empty()) return;
  struct Row {
    unsigned resource;
    const char* document;
    const char* view;
    int32_t type;
  };
  static const Row kRows[] = {
      {129, "CStoredDoc", kSphereViewClass, 2},
      {130, "CStoredDoc", kChartViewClass, 3},
      {129, "CTrevanorDoc", kSphereViewClass, 2},
      {129, "CTrevanorDoc", kChartViewClass, 3},
  };
  for (const Row& row : kRows) {
    auto documentTemplate =
        std::make_unique<CTvbDocTemplate>(row.resource, row.document, "CChildFrame", row.view, row.type);
    documentTemplate->SetPosition(static_cast<unsigned>(m_Templates.size()));
    documentTemplate->SetPlotDocumentFactory(
        [this](CTvbDocTemplate& t, CObject* device) { return CreatePlotDocument(t, device); });
    m_Templates.push_back(std::move(documentTemplate));
  }
}

CTvbDocTemplate* DocumentManager::GetDocTemplate(int position) const {
  if (position < 0 || position >= GetTemplateCount()) return nullptr;
  return m_Templates[static_cast<size_t>(position)].get();
}

CTvbDocTemplate* DocumentManager::TemplateOf(const CObject* document) const {
  for (auto& documentTemplate : m_Templates)
    if (documentTemplate->HasDocument(document)) return documentTemplate.get();
  return nullptr;
}

CTvbDocTemplate* DocumentManager::FindTemplate(const IDocumentTemplate* wanted) const {
  for (auto& documentTemplate : m_Templates)
    if (documentTemplate.get() == wanted) return documentTemplate.get();
  return nullptr;
}

// ---- Documents --------------------------------------------------------------------

CObject* DocumentManager::MakeDocument(CTvbDocTemplate& documentTemplate) {
  CObject* document = CRuntimeClass::CreateObject(documentTemplate.GetDocumentClass());
  if (!document) return nullptr;
  if (!dynamic_cast<CStoredDoc*>(document) && !dynamic_cast<CTrevanorDoc*>(document)) {
    delete document;
    return nullptr;
  }
  return document;
}

std::vector<CStoredDoc*> DocumentManager::GetStoredDocuments() {
  std::vector<CStoredDoc*> documents;
  for (auto& documentTemplate : m_Templates)
    for (CObject* document : documentTemplate->GetDocuments())
      if (auto* stored = dynamic_cast<CStoredDoc*>(document)) documents.push_back(stored);
  return documents;
}

CObject* DocumentManager::OpenDocumentFile(const std::string& path) {
  // The last guard of every road that opens a file (File Open, the command
  // line, the local socket, the gallery's restore, Import Series): what a
  // reader let escape is told, and the program with its unsaved results
  // goes on.
  try {
    return OpenFile(path);
  } catch (const CFileException& error) {
    TellNotOpened(path, ReadErrorText(path, error));
  } catch (const std::exception& error) {
    TellNotOpened(path, ReadErrorText(path, std::string(error.what())));
  }
  return nullptr;
}

void DocumentManager::TellNotOpened(const std::string& path, const std::string& why) {
  g_GlobalProtocol.LogWarning(why.c_str(), __FILE__, __LINE__);
  AppCounters().AppMessageBox(why + ". It was not opened.", MB_OK | MB_ICONEXCLAMATION);
  AppStatus().SetStatusMessage(StrFormat("File not opened: %s", path.c_str()));
}

CObject* DocumentManager::OpenFile(const std::string& path) {
  m_lastOpenDamage.clear();
  CTvbDocTemplate* best = nullptr;
  CTvbDocTemplate::Confidence bestConfidence = CTvbDocTemplate::noAttempt;
  CObject* openDocument = nullptr;
  for (auto& documentTemplate : m_Templates) {
    CObject* match = nullptr;
    const CTvbDocTemplate::Confidence confidence = documentTemplate->MatchDocType(path, match);
    if (confidence > bestConfidence) {
      bestConfidence = confidence;
      best = documentTemplate.get();
      openDocument = match;
    }
  }
  if (!best) return nullptr;
  if (bestConfidence == CTvbDocTemplate::yesAlreadyOpen) {
    std::vector<CViewBase*> views = GetViews(openDocument);
    if (!views.empty()) ActivateView(views.front());
    LogOpened(path);
    return openDocument;
  }

  CObject* document = MakeDocument(*best);
  if (!document) return nullptr;
  if (auto* stored = dynamic_cast<CStoredDoc*>(document)) {
    // Read aside: a large file leaves the windows, the servers and a stop
    // signal answering meanwhile.
    const int status = ReadDocumentAside(*stored, path);
    const bool opened = status != kReadAbandoned && stored->FinishOpen(path, status);
    m_lastOpenDamage = stored->GetDamage();
    if (!opened) {
      // The box has told why; the status bar no longer says what went
      // before ("Reference Stored") as if nothing had happened since.
      if (status != kReadAbandoned) AppStatus().SetStatusMessage(StrFormat("File not opened: %s", path.c_str()));
      delete document;
      return nullptr;
    }
  } else {
    static_cast<CTrevanorDoc*>(document)->OnNewDocument();
  }
  best->AddDocument(document);
  if (!CreateFrame(*FirstViewTemplate(*best, document), document)) {
    DestroyDocument(document);
    return nullptr;
  }
  if (auto* stored = dynamic_cast<CStoredDoc*>(document)) {
    stored->FindOwningDevice();
    OfferToPostProcessing(*stored);
  }
  auto* opened = dynamic_cast<CStoredDoc*>(document);
  LogOpened(path, opened ? opened->GetOpenNote() : std::string());
  return document;
}

CTvbDocTemplate* DocumentManager::FirstViewTemplate(CTvbDocTemplate& opened, CObject* document) {
  // A binary file opens in the sphere's template whatever it holds; a
  // document whose main plot the sphere cannot show (a result's DGD curve)
  // opens in the view of that plot instead.
  auto* stored = dynamic_cast<CStoredDoc*>(document);
  if (!stored || opened.GetViewClass() != kSphereViewClass) return &opened;
  auto* gallery = DynamicDowncast<CDeviceGallery>(stored->FindOwningDevice());
  CTvbDocTemplate* shown = gallery ? FindTemplate(gallery->GetPlotView(-1)) : nullptr;
  return shown ? shown : &opened;
}

void DocumentManager::LogOpened(const std::string& path, const std::string& note) {
  // What an intact file holds that is not shown is told in the same line.
  std::string text = travo::StrFormat("File opened: %s", path.c_str());
  if (!note.empty()) text += " (" + note + ")";
  g_GlobalProtocol.LogInfo(text.c_str(), __FILE__, __LINE__);
  // The status bar tells the last thing that happened: a refusal told there
  // before does not stand beside the document that is now open.
  AppStatus().SetStatusMessage(text);
}

CStoredDoc* DocumentManager::NewStoredDocument(int position) {
  CTvbDocTemplate* documentTemplate = GetDocTemplate(position);
  if (!documentTemplate) return nullptr;
  auto* document = dynamic_cast<CStoredDoc*>(MakeDocument(*documentTemplate));
  if (!document) return nullptr;
  document->OnNewDocument();
  documentTemplate->AddDocument(document);
  if (!CreateFrame(*documentTemplate, document)) {
    DestroyDocument(document);
    return nullptr;
  }
  return document;
}

CObject* DocumentManager::ShowMeasurement(CMeasurementGeneric* measurement, CObject* document) {
  // A measured record is shown in a stored document; Stokes records open on
  // the sphere, the others on the chart (the templates' positions in
  // CreateDocTemplates).
  constexpr int kSphereTemplate = 0;
  constexpr int kChartTemplate = 1;
  if (const travo::records::RecordKind* kind = travo::records::MeasuredKindOf(measurement)) {
    const bool made = !document;
    if (!document)
      document =
          NewStoredDocument(kind->content == travo::records::Content::kStokes ? kSphereTemplate : kChartTemplate);
    if (auto* stored = dynamic_cast<CStoredDoc*>(document)) {
      stored->Add(*measurement);
      // A new stored document joins the gallery, as an opened file does;
      // its window then shows the gallery entry, not the live device.
      if (made) m_app.RebuildGallery();
      if (auto* gallery = dynamic_cast<CDeviceGallery*>(m_app.FindGalleryDevice(stored)))
        gallery->AttachDocument(stored);
      m_app.SetDeviceStateChanged();
      for (CViewBase* view : GetViews(document)) SelectDataSet(view, -1);
    }
  }
  if (document)
    for (CViewBase* view : GetViews(document)) {
      if (auto* chart = dynamic_cast<CViewGraph*>(view))
        chart->OnUpdate(nullptr, CViewGraph::kHintAll, 0);
      else if (auto* sphere = dynamic_cast<CViewPoincare*>(view))
        sphere->OnUpdate(nullptr, CViewPoincare::kHintAll, 0);
    }
  return document;
}

void DocumentManager::OfferToPostProcessing(CStoredDoc& document) {
  // With the option set, a file just read goes to the PMD post-processing
  // bar, which is shown when it takes the document.
  if (m_app.GetPostProcessingFlag() && m_app.OfferToPostProcessBar(&document)) m_app.ShowApplicationXMLBar(0, true);
}

bool DocumentManager::SaveDocument(CObject* document) {
  auto* stored = dynamic_cast<CStoredDoc*>(document);
  return stored && SaveStoredDocument(*stored, false);
}

bool DocumentManager::SaveStoredDocument(CStoredDoc& document, bool saveAs) {
  std::string path = document.GetPathName();
  if (saveAs || path.empty()) path = AskSavePath(document.GetPathName());
  return !path.empty() && document.DoSave(path, true);
}

int DocumentManager::SaveResult(CMeasurementGeneric& result, const std::string& title) {
  const std::string path = AskSavePath(ProposedSaveName(title));
  if (path.empty()) return kNotSaved;
  AppCounters().RaiseSaveInProgress();
  std::string error;
  const int status = SaveResultFile(result, path, &error);
  AppCounters().LowerSaveInProgress();
  if (status != 0) {
    AppCounters().AppMessageBox(FailedSaveText(path, error), MB_OK | MB_ICONEXCLAMATION);
    return kNotSaved;
  }
  AppDocuments().AddToRecentFileList(path);
  return 0;
}

void DocumentManager::CloseDocument(CObject* document) {
  if (!document || !TemplateOf(document)) return;
  if (std::find(m_Closing.begin(), m_Closing.end(), document) != m_Closing.end()) return;
  m_Closing.push_back(document);
  for (CViewBase* view : GetViews(document)) {
    ViewRecord* record = RecordOf(view);
    QWidget* frame = record && record->frame ? static_cast<QWidget*>(record->frame.data()) : view;
    // A maximised frame hands the maximised state on to the window the user
    // had before, as closing it would: a live window that a Save opened a
    // vehicle document over stays as the user left it.
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    const bool maximized = sub && sub->isMaximized();
    delete frame;
    if (area && maximized) {
      const QList<QMdiSubWindow*> history = area->subWindowList(QMdiArea::ActivationHistoryOrder);
      if (!history.isEmpty()) {
        history.last()->showMaximized();
        area->setActiveSubWindow(history.last());
      }
    }
  }
  m_Closing.erase(std::find(m_Closing.begin(), m_Closing.end(), document));
  DestroyDocument(document);
}

std::string DocumentManager::ProposedSaveName(const std::string& title) const {
  namespace fs = std::filesystem;
  std::string folder = m_app.GetDocumentFolder();
  if (folder.empty()) folder = m_app.m_Folders.DocPath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string stem = title.empty() ? "Untitled" : title;
  std::replace(stem.begin(), stem.end(), '/', '_');
  std::error_code error;
  for (int number = 1;; ++number) {
    const std::string candidate = folder + stem + (number == 1 ? std::string() : StrFormat("_%d", number)) + ".tvb";
    if (!fs::exists(candidate, error) || number >= 10000) return candidate;
  }
}

bool DocumentManager::SaveAllModified() {
  m_DeclinedResults.clear();
  for (CStoredDoc* document : GetStoredDocuments())
    if (!CDeviceGallery::SaveModified(*document)) return false;
  return SaveUnsavedResults();
}

bool DocumentManager::SaveUnsavedResults() {
  // An application's result is asked about as a document titled with the
  // application's name, and saved as File > Save saves it.
  for (CDeviceGeneric* device : m_app.DevicesWithUnsavedResults()) {
    if (std::find(m_DeclinedResults.begin(), m_DeclinedResults.end(), device) != m_DeclinedResults.end()) continue;
    const int answer = CDeviceGallery::AskSaveChanges(device->GetName());
    if (answer == IDCANCEL) return false;
    if (answer == IDNO) {
      m_DeclinedResults.push_back(device);
      continue;
    }
    if (SaveResult(*device->GetUnsavedResult(), device->GetName()) != 0) return false;
    device->MarkResultSaved();
  }
  return true;
}

std::string DocumentManager::RecoveryCopyPath(const std::string& path, const std::string& title,
                                              const std::string& untitledFolder) {
  namespace fs = std::filesystem;
  fs::path folder;
  std::string stem;
  std::string extension = ".tvb";
  if (!path.empty()) {
    const fs::path file(path);
    folder = file.parent_path();
    stem = file.stem().string();
    // An ASCII file keeps its form; every other one (the read-only result
    // forms too) is kept as a binary series.
    if (ToLowerAscii(file.extension().string()) == ".asc") extension = ".asc";
  } else {
    folder = fs::path(untitledFolder);
    stem = title.empty() ? "Untitled" : title;
    std::replace(stem.begin(), stem.end(), '/', '_');
  }
  std::error_code error;
  for (int number = 1;; ++number) {
    const std::string suffix = number == 1 ? ".recovered" : StrFormat(".recovered-%d", number);
    const fs::path candidate = folder / (stem + suffix + extension);
    if (!fs::exists(candidate, error) || number >= 1000) return candidate.string();
  }
}

std::string DocumentManager::RecoveryLine(bool kept, const std::string& name, const std::string& copy) {
  if (kept) return StrFormat("Unsaved changes of %s kept in %s", name.c_str(), copy.c_str());
  return StrFormat("Unsaved changes of %s could not be kept in %s", name.c_str(), copy.c_str());
}

namespace {

// Why a copy could not be written in the folder of `copy`, in the user's
// words.
std::string WhyNotWritten(const std::string& copy) {
  const std::string folder = std::filesystem::path(copy).parent_path().string();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return StrFormat("the folder %s cannot be reached: %s", folder.c_str(), std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return StrFormat("%s is not a folder", folder.c_str());
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return StrFormat("the folder %s cannot be written: %s", folder.c_str(), std::strerror(errno));
  return StrFormat("%s could not be written", copy.c_str());
}

}  // namespace

std::vector<std::string> DocumentManager::WriteRecoveryCopies(const std::string& untitledFolder,
                                                              const std::vector<std::string>& fallbackFolders) {
  std::vector<std::string> lines;
  // One copy: where it belongs, else in the first fallback folder that takes
  // it, saying why and where; lost only when none does.
  const auto keep = [&](const std::string& name, const std::string& path, const std::string& title,
                        const std::function<bool(const std::string&)>& write) {
    const std::string copy = RecoveryCopyPath(path, title, untitledFolder);
    if (write(copy)) {
      lines.push_back(RecoveryLine(true, name, copy));
      return;
    }
    const std::string why = WhyNotWritten(copy);
    for (std::string folder : fallbackFolders) {
      if (folder.empty()) continue;
      if (folder.back() != '/') folder += '/';
      const std::string other =
          path.empty()
              ? RecoveryCopyPath(std::string(), title, folder)
              : RecoveryCopyPath(folder + std::filesystem::path(path).filename().string(), title, untitledFolder);
      if (!write(other)) continue;
      lines.push_back(RecoveryLine(true, name, other) + " (not in " + copy + ": " + why + ")");
      return;
    }
    lines.push_back(RecoveryLine(false, name, copy) + ": " + why);
    // Also where a remote client or a user still at the window looks.
    travo::TellLostWrite(travo::LostWrite::kRecoveryCopy, lines.back());
  };
  for (CStoredDoc* document : GetStoredDocuments()) {
    if (!document->IsModified()) continue;
    const std::string& path = document->GetPathName();
    const std::string name = path.empty() ? CDeviceGallery::DocumentTitle(*document) : path;
    keep(name, path, GetDocumentTitle(document),
         [document](const std::string& copy) { return document->WriteCopy(copy); });
  }
  // A result in the form every save of a result has.
  for (CDeviceGeneric* device : m_app.DevicesWithUnsavedResults()) {
    const std::string name = device->GetName();
    keep(name, std::string(), name,
         [device](const std::string& copy) { return SaveResultFile(*device->GetUnsavedResult(), copy) == 0; });
  }
  return lines;
}

void DocumentManager::CloseAllDocuments() {
  for (auto& documentTemplate : m_Templates)
    while (!documentTemplate->GetDocuments().empty()) CloseDocument(documentTemplate->GetDocuments().front());
}

void DocumentManager::CloseDeviceDocuments(CObject* device) {
  std::vector<CObject*> owned;
  for (auto& documentTemplate : m_Templates)
    for (CObject* document : documentTemplate->GetDocuments())
      if (auto* live = dynamic_cast<CTrevanorDoc*>(document); live && live->m_pOwnerDevice == device)
        owned.push_back(document);
  for (CObject* document : owned) CloseDocument(document);
}

void DocumentManager::DestroyDocument(CObject* document) {
  CTvbDocTemplate* documentTemplate = TemplateOf(document);
  if (!documentTemplate) return;
  // Out of the list first: what the close step broadcasts must not find it.
  documentTemplate->RemoveDocument(document);
  const bool stored = dynamic_cast<CStoredDoc*>(document) != nullptr;
  if (auto* storedDocument = dynamic_cast<CStoredDoc*>(document)) storedDocument->OnCloseDocument();
  if (auto* live = dynamic_cast<CTrevanorDoc*>(document)) live->OnCloseDocument();
  m_Titles.erase(document);
  delete document;
  if (!stored) return;
  // The gallery follows the open stored documents; no gallery device may
  // keep a deleted document.
  if (m_bDestroying)
    m_app.RemoveGalleryDevices();
  else
    m_app.RebuildGallery();
}

void DocumentManager::SetDocumentTitle(const CObject* document, const std::string& title) {
  m_Titles[document] = title;
}

std::string DocumentManager::GetDocumentTitle(const CObject* document) const {
  auto it = m_Titles.find(document);
  return it == m_Titles.end() ? std::string() : it->second;
}

// ---- Frames and views -----------------------------------------------------------------

CViewBase* DocumentManager::CreateFrame(CTvbDocTemplate& documentTemplate, CObject* document) {
  CObject* object = CRuntimeClass::CreateObject(documentTemplate.GetViewClass());
  auto* view = dynamic_cast<CViewBase*>(object);
  if (!view) {
    delete object;
    // A view class that is not linked: the chart shows every document.
    object = CRuntimeClass::CreateObject(kChartViewClass);
    view = dynamic_cast<CViewBase*>(object);
    if (!view) {
      delete object;
      return nullptr;
    }
  }
  view->SetDocument(document);
  auto record = std::make_unique<ViewRecord>();
  record->view = view;
  record->viewObject = view;
  record->document = document;
  record->documentTemplate = &documentTemplate;
  if (auto* chart = dynamic_cast<CViewGraph*>(view)) chart->SetTemplate(&documentTemplate);
  if (auto* sphere = dynamic_cast<CViewPoincare*>(view))
    record->adapter = std::make_unique<SphereViewAdapter>(sphere, &documentTemplate);

  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  auto* frame = new CChildFrame(view);
  record->frame = frame;
  frame->installEventFilter(this);
  connect(view, &QObject::destroyed, this, &DocumentManager::OnViewDestroyed);
  m_Views.push_back(std::move(record));
  // The frame opened last, before this one joins the area.
  QPointer<QMdiSubWindow> last;
  if (area && !area->subWindowList(QMdiArea::CreationOrder).isEmpty())
    last = area->subWindowList(QMdiArea::CreationOrder).back();
  if (area) area->addSubWindow(frame);
  const QSize areaSize = area ? area->viewport()->size() : QSize();
  frame->resize(CChildFrame::InitialSize(areaSize));
  if (area) {
    // Cascaded from the last one by a title bar's height, whole inside the
    // area; Qt would place it anywhere, even partly outside.
    const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
    const QPoint lastAt = last ? last->pos() : QPoint();
    frame->move(CChildFrame::CascadePosition(last ? &lastAt : nullptr, frame->size(), areaSize, step));
  }

  if (auto* chart = dynamic_cast<CViewGraph*>(view))
    chart->OnInitialUpdate();
  else if (auto* sphere = dynamic_cast<CViewPoincare*>(view))
    sphere->OnInitialUpdate();
  // The initial update may have closed the window again.
  if (!RecordOf(view)) return nullptr;
  frame->show();
  ActivateView(view);
  return view;
}

CObject* DocumentManager::CreatePlotDocument(CTvbDocTemplate& documentTemplate, CObject* device) {
  auto* owner = DynamicDowncast<CDeviceGeneric>(device);
  if (!owner) return nullptr;
  auto* document = dynamic_cast<CTrevanorDoc*>(MakeDocument(documentTemplate));
  if (!document) return nullptr;
  document->m_pOwnerDevice = owner;
  document->OnNewDocument();
  documentTemplate.AddDocument(document);
  if (!CreateFrame(documentTemplate, document)) {
    // The owner has not taken the document yet: it must not be told.
    document->m_pOwnerDevice = nullptr;
    DestroyDocument(document);
    return nullptr;
  }
  return document;
}

DocumentManager::ViewRecord* DocumentManager::RecordOf(const CViewBase* view) const {
  if (!view) return nullptr;
  for (auto& record : m_Views)
    if (record->view == view) return record.get();
  return nullptr;
}

void DocumentManager::OnViewDestroyed(QObject* object) {
  // The view's own part is gone: compare addresses only.
  auto it = std::find_if(m_Views.begin(), m_Views.end(),
                         [object](const std::unique_ptr<ViewRecord>& record) { return record->viewObject == object; });
  if (it == m_Views.end()) return;
  CObject* document = (*it)->document;
  m_Views.erase(it);
  if (std::find(m_Closing.begin(), m_Closing.end(), document) != m_Closing.end()) return;
  // The last window of a document closes the document.
  if (GetViews(document).empty()) DestroyDocument(document);
}

bool DocumentManager::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close) {
    for (auto& record : m_Views) {
      if (record->frame.data() != watched) continue;
      auto* stored = dynamic_cast<CStoredDoc*>(record->document);
      // The last window of a modified stored document asks to save it first.
      if (stored && GetViews(stored).size() == 1 && !CDeviceGallery::SaveModified(*stored)) {
        event->ignore();
        return true;
      }
      break;
    }
  }
  return QObject::eventFilter(watched, event);
}

std::vector<CViewBase*> DocumentManager::GetViews(const CObject* document) const {
  std::vector<CViewBase*> views;
  for (auto& record : m_Views)
    if (record->document == document && record->view) views.push_back(record->view);
  return views;
}

CObject* DocumentManager::GetViewDocument(const CViewBase* view) const {
  ViewRecord* record = RecordOf(view);
  return record ? record->document : nullptr;
}

std::vector<CViewBase*> DocumentManager::CollectViews(const char* className) const {
  const CRuntimeClass* wanted = className ? CRuntimeClass::FromName(className) : nullptr;
  std::vector<CViewBase*> views;
  if (className && !wanted) return views;
  for (auto& documentTemplate : m_Templates)
    for (CObject* document : documentTemplate->GetDocuments())
      for (CViewBase* view : GetViews(document))
        if (!wanted || view->IsKindOf(wanted)) views.push_back(view);
  return views;
}

CViewBase* DocumentManager::GetActiveView() const {
  QMdiArea* area = m_mdiArea ? m_mdiArea() : nullptr;
  QMdiSubWindow* frame = area ? area->currentSubWindow() : nullptr;
  return frame ? qobject_cast<CViewBase*>(frame->widget()) : nullptr;
}

CObject* DocumentManager::GetActiveDocument() const { return GetViewDocument(GetActiveView()); }

void DocumentManager::SelectDataSet(CViewBase* view, int index) {
  if (auto* chart = dynamic_cast<CViewGraph*>(view))
    chart->SelectDataSet(index);
  else if (auto* sphere = dynamic_cast<CViewPoincare*>(view))
    sphere->SelectDataSet(index);
}

int DocumentManager::GetDataSetIndex(const CViewBase* view) {
  if (auto* chart = dynamic_cast<const CViewGraph*>(view)) return chart->GetDataSetIndex();
  if (auto* sphere = dynamic_cast<const CViewPoincare*>(view)) return sphere->GetDataSetIndex();
  return -1;
}

CDeviceGeneric* DocumentManager::GetActivePlotDevice(int& plot) const {
  plot = -1;
  CViewBase* view = GetActiveView();
  if (!dynamic_cast<CViewGraph*>(view) && !dynamic_cast<CViewPoincare*>(view)) return nullptr;
  plot = GetDataSetIndex(view);
  return view->GetDevice();
}

void DocumentManager::ActivateView(CViewBase* view) {
  ViewRecord* record = RecordOf(view);
  if (!record || !record->frame) return;
  if (QMdiArea* area = record->frame->mdiArea()) area->setActiveSubWindow(record->frame);
}

CViewBase* DocumentManager::OpenPlotWindow(CDeviceGeneric* device, int plot, bool forceNew) {
  if (!device) return nullptr;
  if (!forceNew) {
    // A window whose close is posted, or closed and not yet deleted, is
    // still listed: brought forward, it would vanish, and with it the plot
    // asked for (a tab clicked again right after leaving it; remote plot
    // commands can come faster than the posted closes run).
    for (const char* viewClass : {kChartViewClass, kSphereViewClass})
      for (CViewBase* view : CollectViews(viewClass))
        if (view->GetDevice() == device && GetDataSetIndex(view) == plot && !IsClosed(view)) {
          ActivateView(view);
          return view;
        }
  }
  CObject* document = device->GetPlotData();
  if (!document) {
    document = device->AttachPlotData(plot);
    std::vector<CViewBase*> views = GetViews(document);
    if (views.empty()) return nullptr;
    CViewBase* first = views.front();
    if (!dynamic_cast<CViewGraph*>(first) && !dynamic_cast<CViewPoincare*>(first)) return nullptr;
    SelectDataSet(first, plot);
    return first;
  }
  CTvbDocTemplate* documentTemplate = FindTemplate(device->GetPlotView(plot));
  if (!documentTemplate || !TemplateOf(document)) return nullptr;
  CViewBase* view = CreateFrame(*documentTemplate, document);
  if (!dynamic_cast<CViewGraph*>(view) && !dynamic_cast<CViewPoincare*>(view)) return nullptr;
  SelectDataSet(view, plot);
  return view;
}

bool DocumentManager::IsClosed(const CViewBase* view) const {
  if (view->IsClosePending()) return true;
  const ViewRecord* record = RecordOf(view);
  return record && record->frame && record->frame->isHidden();
}

void DocumentManager::OnNextView() {
  const std::vector<CViewBase*> charts = CollectViews(kChartViewClass);
  const std::vector<CViewBase*> spheres = CollectViews(kSphereViewClass);
  CViewBase* next = NextPlotView(charts, spheres, GetActiveView());
  if (!next) return;
  ActivateView(next);
  CDeviceGeneric* device = next->GetDevice();
  m_app.SetCurrentDevice(device && m_app.GetDeviceIndex(device, nullptr) >= 0 ? device : nullptr);
  m_app.BroadcastDeviceEvent(nullptr, travo::kDeviceEventWindowActivated, 0);
  m_app.BroadcastDeviceEvent(nullptr, travo::kDeviceEventStateChanged, 0);
}

void DocumentManager::UpdateAllViews(CObject* source, uint32_t event, std::intptr_t argument) {
  // A view may close its window while it takes the event.
  for (CViewBase* view : CollectViews()) {
    QPointer<CViewBase> alive(view);
    if (!alive) continue;
    if (auto* chart = dynamic_cast<CViewGraph*>(view))
      chart->OnUpdate(source, event, argument);
    else if (auto* sphere = dynamic_cast<CViewPoincare*>(view))
      sphere->OnUpdate(source, event, argument);
  }
}

IPlotView* DocumentManager::GetPlotView(const CViewBase* view) const {
  ViewRecord* record = RecordOf(view);
  if (!record) return nullptr;
  if (record->adapter) return record->adapter.get();
  return dynamic_cast<CViewGraph*>(record->view.data());
}

std::vector<IPlotView*> DocumentManager::GetOpenPlotViews() const {
  std::vector<IPlotView*> views;
  for (CViewBase* view : CollectViews())
    if (IPlotView* plotView = GetPlotView(view)) views.push_back(plotView);
  return views;
}

// ---- File Open -------------------------------------------------------------------------

void DocumentManager::OnFileOpen() {
  TickLockScope tickLock(m_app);
  FileDialogRequest request;
  request.open = true;
  request.multiSelect = true;
  request.filter = kOpenFilter;
  request.defaultExtension = "tvb";
  request.folder = m_app.m_strLastOpenFolder;
  request.defaultName = m_app.m_strLastOpenFolder + kOpenPattern;
  bool chosen;
  {
    ScopedMessageBoxCount modal;
    chosen = PromptHost().FileDialog(request);
  }
  if (chosen && !request.paths.empty()) {
    std::string folder = GetFolderOfPath(request.paths.front());
    if (folder.empty() || folder.back() != '/') folder += '/';
    m_app.m_strLastOpenFolder = folder;
    std::vector<std::string> paths = request.paths;
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) OpenDocumentFile(path);
  }
  m_app.SaveGalleryList();
}

}  // namespace travo

#include "ReportBatch.h"

#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <memory>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "FileUtils.h"
#include "Format.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "ReportSettings.h"
#include "ReportText.h"
#include "StoredDoc.h"
#include "StringUtil.h"
#include "services/AppCounters.h"
#include "services/AppGallery.h"

namespace travo {

// ---- The engine over the generator.

int GeneratorReportEngine::ListTemplates(CDeviceGeneric* device, std::vector<std::string>& fileNames,
                                         std::vector<std::string>& longNames) {
  return CReportGenerator::ListTemplates(device, fileNames, longNames);
}
int GeneratorReportEngine::ReadTemplateInfo(const std::string& templatePath, CPropertyList& info) {
  return CReportGenerator::ReadTemplateInfo(templatePath, info);
}
int GeneratorReportEngine::GeneratePdf(const std::string& templateName, CDeviceGeneric* device,
                                       const std::string& target) {
  return m_generator.GeneratePdf(templateName, device, target);
}
int GeneratorReportEngine::GeneratePdfFromFile(const std::string& templateName, const std::string& documentPath,
                                               const std::string& target) {
  return m_generator.GeneratePdfFromFile(templateName, documentPath, target);
}
int GeneratorReportEngine::BeginDocument(const std::string& target) { return m_generator.BeginDocument(target); }
int GeneratorReportEngine::RenderTemplate(const std::string& templateName, CDeviceGeneric* device) {
  return m_generator.RenderTemplate(templateName, device);
}
int GeneratorReportEngine::RenderStoredDocument(const std::string& templateName, const std::string& documentPath) {
  return m_generator.RenderStoredDocument(templateName, documentPath);
}
int GeneratorReportEngine::EndDocument() { return m_generator.EndDocument(); }
void GeneratorReportEngine::DiscardDocument() { m_generator.DiscardDocument(); }
void GeneratorReportEngine::SetPlotSeriesIndex(int index) { m_generator.SetPlotSeriesIndex(index); }
std::string GeneratorReportEngine::LastFailure() { return m_generator.LastFailure(); }
std::string GeneratorReportEngine::LastDamage() { return m_generator.LastDamage(); }

// ---- Paths.

namespace {

constexpr const char* kPdfFilter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||";

// The path of the document a device shows; empty when it has none stored.
std::string DocumentPathOf(CDeviceGeneric* device) {
  if (!device) return {};
  if (auto* document = DynamicDowncast<CStoredDoc>(device->GetPlotData())) return document->GetPathName();
  return {};
}

CDeviceGeneric* GalleryDevice(int index) { return DynamicDowncast<CDeviceGeneric>(AppGallery().GetGallery(index)); }

int Percent(int i, int n) { return n > 1 ? 100 * i / (n - 1) : 0; }

std::vector<std::string> SplitExtensions(const std::string& text) {
  std::vector<std::string> extensions;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) extensions.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return extensions;
}

// Whether a template is the one made for the device's document: its Info's
// "Preselect" says yes, or lists the document's measurement type (a template
// that suits several kinds of result may be made for only some of them).
bool IsMadeFor(CDeviceGeneric* device, CPropertyList& info) {
  const std::string preselect = report::Trim(info.GetStringEx("Preselect"));
  if (EqualNoCase(preselect, "yes")) return true;
  if (!device || preselect.empty() || std::isdigit(static_cast<unsigned char>(preselect.front())) == 0) return false;
  CPropertyList madeFor;
  madeFor.SetString("DocClasses", preselect);
  return CReportGenerator::IsTemplateSuitable(device, madeFor) != 0;
}

}  // namespace

std::string ReportTargetForDocument(const std::string& documentPath) {
  if (documentPath.find_first_of("/\\") == std::string::npos) return {};
  // Only a dot of the file name starts its extension: a dot in a folder name
  // would otherwise cut the path there and name a file in another folder.
  const size_t separator = documentPath.find_last_of("/\\");
  const size_t dot = documentPath.rfind('.');
  if (dot == std::string::npos || dot < separator) return documentPath + ".pdf";
  return documentPath.substr(0, dot) + ".pdf";
}

CReportBatch::Remembered& CReportBatch::RememberedPaths() {
  static Remembered remembered;
  return remembered;
}

std::string CReportBatch::SummaryText(int successes, uint64_t elapsedMs) {
  const double minutes = static_cast<double>(elapsedMs) / 1000.0 / 60.0;
  return StrFormat("%d documents successfully processed in %.1lg minutes.", successes, minutes);
}

std::string CReportBatch::SummaryText(int successes, uint64_t elapsedMs, const std::vector<std::string>& leftOut,
                                      const std::vector<std::string>& damaged) {
  std::string text = SummaryText(successes, elapsedMs);
  if (!damaged.empty()) text += "\nDamaged, shown as far as they could be read:";
  for (const std::string& line : damaged) text += "\n" + line;
  if (!leftOut.empty()) text += "\nLeft out:";
  for (const std::string& line : leftOut) text += "\n" + line;
  return text;
}

void CReportBatch::TakeIn(const std::string& document) {
  const std::string what = m_engine.LastDamage();
  if (!what.empty()) m_damaged.push_back(document + ": " + what);
}

void CReportBatch::LeaveOut(const std::string& document) {
  const std::string why = m_engine.LastFailure();
  m_leftOut.push_back(why.empty() ? document : document + ": " + why);
}

CReportBatch::CReportBatch(IReportEngine& engine, ReportBatchHost host) : m_engine(engine), m_host(std::move(host)) {}

namespace {
// The last document folder where no application keeps one.
std::string& KeptDocumentFolder() {
  static std::string kept;
  return kept;
}
}  // namespace

std::string CReportBatch::LastDocumentFolder() {
  return m_host.getLastDocumentFolder ? m_host.getLastDocumentFolder() : KeptDocumentFolder();
}

void CReportBatch::SetLastDocumentFolder(const std::string& folder) {
  if (m_host.setLastDocumentFolder)
    m_host.setLastDocumentFolder(folder);
  else
    KeptDocumentFolder() = folder;
}

bool CReportBatch::NextDocument(IProgressWindow& progress, const std::string& text, int i, int n) {
  progress.SetText(text);
  progress.SetPercent(Percent(i, n));
  if (progress.IsCancelled()) return false;
  ProcessMessages();
  m_engine.SetPlotSeriesIndex(0);
  return true;
}

void CReportBatch::ProcessMessages() {
  if (m_host.processMessages)
    m_host.processMessages();
  else
    QCoreApplication::processEvents();
}

void CReportBatch::Open(const std::string& path) {
  if (m_host.openPath)
    m_host.openPath(path, GetFolderOfPath(path));
  else
    CReportGenerator::OpenResult(path);
}

// ---- Choosers.

int CReportBatch::AskTargetFile(std::string& target) {
  std::string& last = RememberedPaths().targetFile;
  if (last.empty() && !target.empty())
    last = target;
  else if (!last.empty() && !target.empty())
    last = report::JoinPath(GetFolderOfPath(last), GetFileNameOfPath(target));
  else if (last.empty() && target.empty())
    last = LastDocumentFolder() + "*.pdf";

  FileDialogRequest request;
  request.open = false;
  request.filter = kPdfFilter;
  request.defaultExtension = "pdf";
  request.folder = GetFolderOfPath(last);
  request.defaultName = GetFileNameOfPath(last);
  bool chosen;
  {
    ScopedMessageBoxCount modal;
    chosen = PromptHost().FileDialog(request) && !request.paths.empty();
  }
  if (!chosen) return IDCANCEL;
  last = request.paths.front();
  target = last;
  return IDOK;
}

namespace {

int ChooseFolder(const ReportBatchHost& host, std::string& remembered, const std::string& lastDocumentFolder,
                 const std::string& filter, std::string& folder) {
  std::string chosen = remembered.empty() ? lastDocumentFolder : remembered;
  bool ok;
  {
    ScopedMessageBoxCount modal;
    // The chooser is a window, so the widget tier that runs the batch
    // supplies it; without one there is nobody to ask and the run stops.
    ok = host.chooseFolder && host.chooseFolder(chosen, filter);
  }
  if (!ok) return IDCANCEL;
  folder = chosen;
  remembered = chosen;
  return IDOK;
}

}  // namespace

int CReportBatch::AskSourceFolder(std::string& folder, const std::string& extension) {
  const char* e = extension.c_str();
  const std::string filter = StrFormat("%s Files (*.%s)|*.%s|All Files (*.*)|*.*|Show Folders Only|.||", e, e, e);
  const int result = ChooseFolder(m_host, RememberedPaths().sourceFolder, LastDocumentFolder(), filter, folder);
  if (result == IDOK) SetLastDocumentFolder(folder);
  return result;
}

int CReportBatch::AskTargetFolder(std::string& folder) {
  const int result = ChooseFolder(m_host, RememberedPaths().targetFolder, LastDocumentFolder(),
                                  "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*|Show Folders Only|.||", folder);
  if (result == IDOK) SetLastDocumentFolder(folder);
  return result;
}

// ---- The batch.

namespace {

// The periodic device tick stays out while reports are drawn, so that a
// page never shows a record that a tick changed half-way through it. It
// runs while the batch waits for the user (wizard, choosers, boxes): an
// acquisition or a data log goes on for as long as a dialog stays open.
class DrawingTickHold {
 public:
  explicit DrawingTickHold(const ReportBatchHost& host) : m_host(host) {
    if (m_host.tickLock) m_host.tickLock(+1);
  }
  ~DrawingTickHold() { Release(); }
  DrawingTickHold(const DrawingTickHold&) = delete;
  DrawingTickHold& operator=(const DrawingTickHold&) = delete;
  void Release() {
    if (m_held && m_host.tickLock) m_host.tickLock(-1);
    m_held = false;
  }

 private:
  const ReportBatchHost& m_host;
  bool m_held = true;
};

}  // namespace

int CReportBatch::Run(CDeviceGeneric* device) {
  CWizardReport wizard;
  wizard.m_pCurrentDocument = device;
  if (m_host.runWizard) wizard.SetRunner(m_host.runWizard);
  if (m_host.openPath) wizard.SetOpener(m_host.openPath);
  if (m_host.editTemplate) wizard.SetEditor(m_host.editTemplate);
  m_engine.ListTemplates(device, wizard.m_templateFileNames, wizard.m_templateLongNames);
  if (wizard.m_templateFileNames.empty()) {
    AppCounters().AppMessageBox("No suitable templates found for this document type.", MB_OK);
    return 1;
  }
  // The template made for the document goes first when the remembered
  // choice does not suit it.
  for (const std::string& name : wizard.m_templateFileNames) {
    CPropertyList info;
    if (CReportGenerator::ReadTemplateInfo(CReportGenerator::TemplateFile(name), info) == 0 &&
        IsMadeFor(device, info)) {
      wizard.m_preferredTemplate = name;
      break;
    }
  }
  if (wizard.RunWizard(&g_ReportSettings()) != IDOK) return 1;

  m_startMs = Clock().GetTickCount();
  const std::string templateFile = g_ReportSettings().GetStringEx("TemplateFile");
  switch (wizard.GetWhichDocuments()) {
    case 0:
      return RunCurrent(device, templateFile);
    case 1:
      return RunGallery(templateFile);
    case 2:
      return RunFolder(templateFile);
    default:
      return 0;
  }
}

int CReportBatch::RunCurrent(CDeviceGeneric* device, const std::string& templateFile) {
  if (!device) {
    AppCounters().AppMessageBox("No document specified.", MB_OK);
    return 1;
  }
  std::string target = ReportTargetForDocument(DocumentPathOf(device));
  if (AskTargetFile(target) != IDOK) return 1;
  if (target.empty()) {
    AppCounters().AppMessageBox("Could not generate target filename.", MB_OK);
    return 1;
  }
  DrawingTickHold drawing(m_host);
  const int result = m_engine.GeneratePdf(templateFile, device, target);
  drawing.Release();
  if (result == 0) Open(target);
  return result;
}

int CReportBatch::AskTargets(bool& single, std::string& target, std::string& targetFolder) {
  single = g_ReportSettings().GetInt("MultipleDocs", 0) == 0;
  if (single) return AskTargetFile(target) == IDOK ? 0 : 1;
  if (g_ReportSettings().GetInt("WhichTarget", 1) == 1) return AskTargetFolder(targetFolder) == IDOK ? 0 : 1;
  return 0;
}

int CReportBatch::RunGallery(const std::string& templateFile) {
  const int n = AppGallery().GetGalleryCount();
  if (n <= 0) {
    AppCounters().AppMessageBox("No document specified.", MB_OK);
    return 1;
  }
  ScopedProgressWindow progress("");
  bool single = true;
  std::string target, targetFolder;
  if (AskTargets(single, target, targetFolder) != 0) return 1;

  DrawingTickHold drawing(m_host);
  int successes = 0;
  if (single) {
    if (const int code = m_engine.BeginDocument(target); code != 0) return code;
    const std::string targetName = GetFileNameOfPath(target);
    for (int i = 0; i < n; ++i) {
      if (!NextDocument(*progress, StrFormat("%d/%d -> %s", i, n, targetName.c_str()), i, n)) break;
      // The gallery follows the open documents: a device is looked up again
      // after the messages ran, and one that is gone is skipped.
      CDeviceGeneric* device = GalleryDevice(i);
      if (!device) continue;
      if (m_engine.RenderTemplate(templateFile, device) == 0)
        ++successes;
      else
        LeaveOut(device->GetName());
    }
    successes = CloseSinglePdf(target, successes);
  } else {
    for (int i = 0; i < n; ++i) {
      CDeviceGeneric* device = GalleryDevice(i);
      std::string documentTarget = ReportTargetForDocument(DocumentPathOf(device));
      if (!targetFolder.empty() && !documentTarget.empty())
        documentTarget = report::JoinPath(targetFolder, GetFileNameOfPath(documentTarget));
      if (!NextDocument(*progress, GetFileNameOfPath(documentTarget), i, n)) break;
      device = GalleryDevice(i);
      if (!device) continue;
      // A document never stored has no target and no report.
      if (documentTarget.empty())
        m_leftOut.push_back(device->GetName() + ": never saved, so it has no folder for its report");
      else if (m_engine.GeneratePdf(templateFile, device, documentTarget) == 0)
        ++successes;
      else
        LeaveOut(device->GetName());
    }
  }
  drawing.Release();
  progress.Close();
  Summary(successes);
  return 0;
}

int CReportBatch::RunFolder(const std::string& templateFile) {
  CPropertyList info;
  if (m_engine.ReadTemplateInfo(CReportGenerator::TemplateFile(templateFile), info) != 0) return 1;
  std::vector<std::string> extensions = SplitExtensions(info.GetStringEx("Extension", "tvb"));
  if (extensions.empty()) extensions.push_back("tvb");
  std::string folder;
  if (AskSourceFolder(folder, extensions.front()) != IDOK) return 1;

  std::vector<std::string> files;
  for (const std::string& extension : extensions) {
    std::vector<std::string> names;
    if (ListFiles(report::JoinPath(folder, "*." + extension), names, 1, 0) != 0) return 1;
    // The documents of an extension go in the order of their names, as a
    // folder window shows them, not in the order the disk keeps them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const std::string la = ToLowerAscii(a), lb = ToLowerAscii(b);
      return la != lb ? la < lb : a < b;
    });
    for (const std::string& name : names) files.push_back(report::JoinPath(folder, name));
  }
  if (files.empty()) {
    AppCounters().AppMessageBox("No files found.", MB_OK);
    return 1;
  }

  ScopedProgressWindow progress("");
  bool single = true;
  std::string target, targetFolder;
  if (AskTargets(single, target, targetFolder) != 0) return 1;

  const int n = static_cast<int>(files.size());
  DrawingTickHold drawing(m_host);
  int successes = 0;
  if (single) {
    if (const int code = m_engine.BeginDocument(target); code != 0) return code;
    const std::string targetName = GetFileNameOfPath(target);
    for (int i = 0; i < n; ++i) {
      const std::string text = StrFormat("%s->%s", GetFileNameOfPath(files[i]).c_str(), targetName.c_str());
      if (!NextDocument(*progress, text, i, n)) break;
      if (m_engine.RenderStoredDocument(templateFile, files[i]) == 0) {
        ++successes;
        TakeIn(GetFileNameOfPath(files[i]));
      } else
        LeaveOut(GetFileNameOfPath(files[i]));
    }
    successes = CloseSinglePdf(target, successes);
  } else {
    for (int i = 0; i < n; ++i) {
      std::string fileTarget = ReportTargetForDocument(files[i]);
      if (!targetFolder.empty()) fileTarget = report::JoinPath(targetFolder, GetFileNameOfPath(fileTarget));
      const std::string text =
          StrFormat("%s->%s", GetFileNameOfPath(files[i]).c_str(), GetFileNameOfPath(fileTarget).c_str());
      if (!NextDocument(*progress, text, i, n)) break;
      if (m_engine.GeneratePdfFromFile(templateFile, files[i], fileTarget) == 0) {
        ++successes;
        TakeIn(GetFileNameOfPath(files[i]));
      } else
        LeaveOut(GetFileNameOfPath(files[i]));
    }
  }
  drawing.Release();
  progress.Close();
  Summary(successes);
  return 0;
}

int CReportBatch::CloseSinglePdf(const std::string& target, int successes) {
  // A PDF without any document in it is not written: an empty file would
  // pass for a report. The summary's count of 0 says why there is none.
  if (successes == 0) {
    m_engine.DiscardDocument();
    return 0;
  }
  // A PDF that was not written holds no document, and the target (missing,
  // or an older report) is not opened as if it were this one.
  if (m_engine.EndDocument() != 0) return 0;
  Open(target);
  return successes;
}

void CReportBatch::Summary(int successes) {
  const uint32_t elapsed = Clock().GetTickCount() - static_cast<uint32_t>(m_startMs);
  std::string text = SummaryText(successes, elapsed, m_leftOut, m_damaged);
  // A run that reported nothing must not read like one that did.
  if (successes == 0) text += "\nNo report has been written; the log tells why each document was left out.";
  AppCounters().AppMessageBox(text, successes == 0 ? MB_OK | MB_ICONWARNING : MB_OK);
}

}  // namespace travo

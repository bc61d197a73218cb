#include "ReportGenerator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>

#include "AtomicFile.h"
#include "DeviceGeneric.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "MyXMLFile.h"
#include "Paths.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "RecordResults.h"
#include "ReportPdf.h"
#include "ReportSettings.h"
#include "ReportText.h"
#include "StoredDoc.h"
#include "StringUtil.h"
#include "services/AppDevices.h"
#include "services/AppGallery.h"
#include "services/AppLog.h"

using namespace travo::report;

// libharu calls this on every error. It only records the error: throwing
// here would unwind through the library's C frames (and libpng's), so the
// step that made the call checks the record afterwards instead.
struct PdfErrorSink {
  static void HPDF_STDCALL OnError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
    auto* generator = static_cast<CReportGenerator*>(user);
    travo::AppLog().LogCategory(CReportGenerator::kLogCategory,
                                travo::StrFormat("ERROR: error_no=%04X, detail_no=%u", static_cast<unsigned>(error),
                                                 static_cast<unsigned>(detail)),
                                __FILE__, __LINE__);
    if (generator && generator->m_pdfError == 0) {
      generator->m_pdfError = error;
      generator->m_pdfDetail = detail;
    }
  }
};

CReportGenerator::CReportGenerator(CDeviceGeneric* device, int plotSeriesIndex)
    : m_device(device), m_plotSeriesIndex(plotSeriesIndex) {}

CReportGenerator::~CReportGenerator() { FreePdf(); }

// --- Document lifecycle ------------------------------------------------------

void CReportGenerator::LogFailure(const std::string& text) {
  m_lastFailure = text;
  travo::AppLog().LogCategory(kLogCategory, text, __FILE__, __LINE__);
  travo::AppLog().LogWarning(text, __FILE__, __LINE__);
}

void CReportGenerator::Fail(int code, const std::string& message) { throw Failure{code, message}; }

void CReportGenerator::CheckPdf() {
  if (m_pdfError != 0) Fail(static_cast<int>(m_pdfError), {});
}

void CReportGenerator::FreePdf() {
  if (m_pdf) HPDF_Free(AsDoc(m_pdf));
  m_pdf = nullptr;
  m_page = nullptr;
  m_font = nullptr;
  m_pdfError = 0;
  m_pdfDetail = 0;
}

void CReportGenerator::DiscardDocument() {
  FreePdf();
  m_documentSpoilt = false;
}

void CReportGenerator::ResetFontDefaults() {
  m_layout.face = "Helvetica";
  m_layout.encoding = "WinAnsiEncoding";
  m_layout.pageNumber = 0;
}

int CReportGenerator::StartPdf() {
  m_pdfError = 0;
  m_pdfDetail = 0;
  HPDF_Doc pdf = HPDF_New(&PdfErrorSink::OnError, this);
  if (!pdf) return 1;
  m_pdf = pdf;
  m_page = nullptr;
  m_font = nullptr;
  m_pagesAdded = 0;
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  ResetFontDefaults();
  return 0;
}

int CReportGenerator::BeginDocument(const std::string& target) {
  // A document still open from an earlier report is given up unwritten.
  DiscardDocument();
  m_target = target;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // An existing target must stay writable; a read-only file counts as
    // held by someone else even for a user the system would let through.
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool writable = fd >= 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
    if (fd >= 0) ::close(fd);
    if (!writable) {
      travo::PromptHost().MessageBox(kErrCannotWrite, std::string(), travo::MB_OK | travo::MB_ICONERROR);
      LogFailure(kErrCannotWrite);
      return 1;
    }
  }
  if (StartPdf() != 0) {
    travo::PromptHost().MessageBox(kErrCannotCreate, std::string(), travo::MB_OK | travo::MB_ICONERROR);
    LogFailure(kErrCannotCreate);
    return 1;
  }
  if (m_pdfError != 0) {
    LogFailure(travo::StrFormat(kErrCodeFormat, static_cast<int>(m_pdfError)));
    FreePdf();
    return 1;
  }
  m_documentSpoilt = false;
  return 0;
}

int CReportGenerator::EndDocument() {
  if (!m_pdf) return 1;
  if (m_documentSpoilt) {
    // A report that failed half-way is not written: the target keeps what
    // it held before.
    DiscardDocument();
    LogFailure("PDF not written: " + m_target);
    return 1;
  }
  int result = 0;
  HPDF_Doc pdf = AsDoc(m_pdf);
  std::string bytes;
  if (HPDF_SaveToStream(pdf) == HPDF_OK && m_pdfError == 0) {
    bytes.resize(HPDF_GetStreamSize(pdf));
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    if (HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size) != HPDF_OK && m_pdfError == 0 &&
        size != bytes.size())
      result = 1;
    bytes.resize(size);
  } else {
    result = 1;
  }
  if (result != 0 || m_pdfError != 0) {
    LogFailure(travo::StrFormat(kErrCodeFormat, static_cast<int>(m_pdfError ? m_pdfError : 1)));
    result = 1;
  } else {
    std::string error;
    if (!travo::WriteFileAtomically(m_target, bytes, &error)) {
      LogFailure("Cannot write " + m_target + ": " + error);
      result = 1;
    }
  }
  DiscardDocument();
  return result;
}

std::string CReportGenerator::TemplatePath(const std::string& templateName) const {
  if (templateName.find('/') != std::string::npos) return templateName;
  return TemplateFile(templateName);
}

void CReportGenerator::WritePredefinedValues(const std::string& target) {
  CPropertyList& settings = g_ReportSettings();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[64] = {};
  std::strftime(today, sizeof today, "%Y/%m/%d %H:%M:%S", &local);
  settings.SetString("Today", today);

  CObject* document = m_device ? m_device->GetPlotData() : nullptr;
  std::string source;
  if (auto* stored = dynamic_cast<CStoredDoc*>(document)) source = GetFileNameOfPath(stored->GetPathName());
  settings.SetString("SourceFilename", source.empty() ? "unnamed" : source);
  const std::string dest = document ? GetFileNameOfPath(target) : std::string();
  settings.SetString("DestFilename", dest.empty() ? "unnamed" : dest);
  settings.SetInt("TotalPages", 0);
}

int CReportGenerator::RenderTemplate(const std::string& templateName, CDeviceGeneric* device) {
  if (!m_pdf) return 1;
  m_device = device;
  m_lastFailure.clear();
  const std::string path = TemplatePath(templateName);
  CMyXMLFile xml;
  int result = 0;
  try {
    if (xml.Load(path) != 0) Fail(0, kErrLoadXml);
    WritePredefinedValues(m_target);
    CPropertyList info;
    if (ReadTemplateInfo(xml, info) != 0) Fail(1, {});
    if (!IsTemplateSuitable(device, info)) Fail(0, kErrUnsuitable);
    const bool countPages = !travo::EqualNoCase(info.GetStringEx("CountPages", "yes"), "no");
    result = RenderPasses(xml, countPages);
  } catch (const Failure& failure) {
    const std::string why = failure.message.empty() ? travo::StrFormat(kErrCodeFormat, failure.code) : failure.message;
    // The log names the document, which a batch over many needs.
    LogFailure(why + ": " + DocumentLabel(device));
    m_lastFailure = why;
    result = 1;
  }
  // The page template lives in this template's XML, which goes now.
  m_pageTemplate = pugi::xml_node();
  return result;
}

int CReportGenerator::RenderPasses(CMyXMLFile& xml, bool countPages) {
  if (countPages) {
    // The counting pass lays the template out into a document of its own,
    // which is never written: it only tells the output pass how many pages
    // there will be.
    void* realPdf = m_pdf;
    const unsigned long realError = m_pdfError;
    // The page cap is the real document's: the counted pages are not added.
    const int realPages = m_pagesAdded;
    m_pdf = nullptr;
    m_page = nullptr;
    m_font = nullptr;
    struct Restore {
      CReportGenerator& self;
      void* pdf;
      unsigned long error;
      int pages;
      ~Restore() {
        self.FreePdf();
        self.m_pdf = pdf;
        self.m_pdfError = error;
        self.m_pagesAdded = pages;
        self.m_page = nullptr;
        self.m_font = nullptr;
        self.m_counting = 0;
      }
    } restore{*this, realPdf, realError, realPages};
    if (StartPdf() != 0) Fail(0, kErrCannotCreate);
    CheckPdf();
    if (xml.EnterChild("ReportTemplate", 1) != 0) Fail(0, kErrNoRoot);
    m_counting = 1;
    m_commandsRun = 0;
    RunCommands(xml);
    CheckPdf();
    g_ReportSettings().SetInt("TotalPages", m_layout.pageNumber);
    xml.LeaveNode();
  }
  if (countPages) ResetFontDefaults();
  if (xml.EnterChild("ReportTemplate", 1) != 0) Fail(0, kErrNoRoot);
  m_counting = 0;
  m_commandsRun = 0;
  // From here on the document holds this render's pages: a failure spoils
  // it, also for the renders that follow into the same document.
  const bool spoiltBefore = m_documentSpoilt;
  m_documentSpoilt = true;
  RunCommands(xml);
  CheckPdf();
  m_documentSpoilt = spoiltBefore;
  xml.LeaveNode();
  return 0;
}

std::string CReportGenerator::DocumentLabel(CDeviceGeneric* device) {
  if (!device) return "no document";
  if (auto* stored = dynamic_cast<CStoredDoc*>(device->GetPlotData()))
    if (!stored->GetPathName().empty()) return GetFileNameOfPath(stored->GetPathName());
  return device->GetName();
}

int CReportGenerator::GeneratePdf(const std::string& templateName, CDeviceGeneric* device, const std::string& target) {
  m_lastFailure.clear();
  int result = BeginDocument(target);
  if (result != 0) return result;
  result = RenderTemplate(templateName, device);
  if (result != 0) {
    // Nothing of a failed report reaches the target.
    DiscardDocument();
    return result;
  }
  // A report that could not be written is no success.
  return EndDocument();
}

int CReportGenerator::GeneratePdfFromFile(const std::string& templateName, const std::string& documentPath,
                                          const std::string& target) {
  m_lastFailure.clear();
  int result = BeginDocument(target);
  if (result != 0) return result;
  result = RenderStoredDocument(templateName, documentPath);
  if (result != 0) {
    DiscardDocument();
    return result;
  }
  return EndDocument();
}

namespace {

// Keeps the texts of the boxes that only inform, in place of showing them:
// what an open told the user is also why a report left its document out, or
// that it showed a damaged file, and a batch that runs unattended goes on
// and tells it in its summary. Every other prompt is passed on.
class InformingBoxes final : public travo::IPromptHost {
 public:
  explicit InformingBoxes(travo::IPromptHost& next) : m_next(next) {}
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    if ((flags & travo::MB_TYPEMASK) == travo::MB_OK) {
      m_texts.push_back(text);
      return travo::IDOK;
    }
    return m_next.MessageBox(text, caption, flags);
  }
  int NeverAgainMessageBox(const std::string& key, const std::string& text, unsigned flags, int helpId) override {
    return m_next.NeverAgainMessageBox(key, text, flags, helpId);
  }
  int ChooseFromList(travo::ListChoiceRequest& request) override { return m_next.ChooseFromList(request); }
  int InputForm(travo::InputFormRequest& request) override { return m_next.InputForm(request); }
  bool FileDialog(travo::FileDialogRequest& request) override { return m_next.FileDialog(request); }
  std::unique_ptr<travo::IProgressWindow> OpenProgress(const std::string& text) override {
    return m_next.OpenProgress(text);
  }
  void ShowWarningPopup(const std::string& text) override { m_next.ShowWarningPopup(text); }
  std::string Texts() const {
    std::string joined;
    for (const std::string& text : m_texts) joined += (joined.empty() ? "" : " ") + text;
    return joined;
  }

 private:
  travo::IPromptHost& m_next;
  std::vector<std::string> m_texts;
};

}  // namespace

int CReportGenerator::RenderStoredDocument(const std::string& templateName, const std::string& documentPath) {
  m_lastFailure.clear();
  m_lastDamage.clear();
  InformingBoxes told(travo::PromptHost());
  CObject* opened;
  {
    travo::ScopedPromptHost scope(told);
    opened = travo::AppDevices().OpenDocumentFile(documentPath);
  }
  if (!opened) {
    // A damaged file says why it was not opened; that is the reason given.
    const std::string why = told.Texts();
    LogFailure(why.empty() ? "Cannot open " + documentPath : "Cannot open " + documentPath + ": " + why);
    return 1;
  }
  int result = 1;
  auto* stored = dynamic_cast<CStoredDoc*>(opened);
  if (stored && !stored->GetDamage().empty()) m_lastDamage = told.Texts();
  auto* device = stored ? dynamic_cast<CDeviceGeneric*>(stored->FindOwningDevice()) : nullptr;
  if (device)
    result = RenderTemplate(templateName, device);
  else
    LogFailure("No device shows " + documentPath);
  // Closing the document may destroy its gallery device.
  m_device = nullptr;
  travo::AppGallery().CloseDocument(opened);
  return result;
}

void CReportGenerator::OpenResult(const std::string& path) {
  const int opened = ShellOpenFile(path, std::string());
  if (opened == kShellOpenStarted) return;
  // Say what really failed: a written report whose viewer could not be
  // started is no missing file.
  std::string text;
  if (opened == kShellOpenFileNotFound || opened == kShellOpenPathNotFound)
    text = "Report file not found: " + path;
  else if (opened == kShellOpenNoAssociation)
    text = "No program to show the report is installed (xdg-open); the report is " + path;
  else
    text = "Could not start a program to show the report " + path;
  travo::AppLog().LogCategory(kLogCategory, text, __FILE__, __LINE__);
}

// --- Template catalogue ----------------------------------------------------

std::string CReportGenerator::GetTemplateFolder() { return travo::ProgramFolder() + "ReportTemplates"; }

std::string CReportGenerator::TemplateFile(const std::string& name) { return GetTemplateFolder() + "/" + name; }

int CReportGenerator::ListTemplates(CDeviceGeneric* device, std::vector<std::string>& fileNames,
                                    std::vector<std::string>& longNames) {
  fileNames.clear();
  longNames.clear();
  const std::string folder = GetTemplateFolder();
  std::vector<std::string> names;
  if (ListFiles(folder + "/*.xml", names, 1, 0) != 0) return 0;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    CPropertyList info;
    if (ReadTemplateInfo(folder + "/" + name, info) != 0) continue;
    if (!IsTemplateSuitable(device, info)) continue;
    fileNames.push_back(name);
    longNames.push_back(info.GetStringEx("LongName", name));
  }
  return 0;
}

int CReportGenerator::ReadTemplateInfo(const std::string& templatePath, CPropertyList& info) {
  CMyXMLFile xml;
  if (xml.Load(templatePath) != 0) return 1;
  return ReadTemplateInfo(xml, info);
}

int CReportGenerator::ReadTemplateInfo(CMyXMLFile& xml, CPropertyList& info) {
  const int depth = xml.GetDepth();
  int result = 1;
  if (xml.EnterChild("ReportTemplate", 1) == 0 && xml.EnterChild("Info") == 0) {
    info.ReadXmlValues(xml);
    result = 0;
  }
  while (xml.GetDepth() > depth) xml.LeaveNode();
  return result;
}

int CReportGenerator::IsTemplateSuitable(CDeviceGeneric* device, CPropertyList& info) {
  if (!device) return 1;
  const std::string classes = info.GetStringEx("DocClasses", "");
  std::vector<int> types;
  size_t start = 0;
  while (start <= classes.size()) {
    size_t end = classes.find_first_of(",;", start);
    if (end == std::string::npos) end = classes.size();
    const std::string part = Trim(std::string_view(classes).substr(start, end - start));
    if (!part.empty()) {
      const double number = ReadNumber(part) + 0.5;
      // Rounded to the nearest whole number; absurd values match nothing.
      if (number > -2e9 && number < 2e9)
        types.push_back(static_cast<int>(number));
      else
        types.push_back(-1);
    }
    start = end + 1;
  }
  if (types.empty()) return 1;
  CMeasurementGeneric* record = device->GetMeasurementObject();
  if (!record) return 0;
  // A PER contrast result is kept in a PMD record of the full type, but
  // holds no DGD or PDL: a PMD template would print its contrast as a power
  // and zeros as its PMD.
  if (record->GetProperties().GetStringEx(CMeasurementPMD::kResultOfKey) == CMeasurementPMD::kPerContrastResult)
    return 0;
  return std::find(types.begin(), types.end(), record->GetMeasurementType()) != types.end() ? 1 : 0;
}

// --- Report values ---------------------------------------------------------

CMeasurementGeneric* CReportGenerator::GetMeasurement() {
  return m_device ? m_device->GetMeasurementObject() : nullptr;
}

std::string CReportGenerator::FormatValue(const std::string& format, double value, bool asInteger) {
  using Kind = travo::NumberFormatKind;
  if (travo::ClassifyNumberFormat(format) != (asInteger ? Kind::Int : Kind::Double)) {
    travo::AppLog().LogWarning("Report format not usable for this value: \"" + format + "\"", __FILE__, __LINE__);
    return {};
  }
  return travo::FormatNumber(format, value);
}

CPropertyList& CReportGenerator::ReportValues() {
  if (!m_reportValues) m_reportValues = std::make_unique<CPropertyList>();
  return *m_reportValues;
}

std::string CReportGenerator::FormatDocParam(const std::string& name, const std::string& format) {
  if (m_reportValues)
    if (CPropertyElement* element = m_reportValues->Find(name)) return Trim(element->FormatValue());
  if (CPropertyElement* element = g_ReportSettings().Find(name)) return Trim(element->FormatValue());
  CMeasurementGeneric* record = GetMeasurement();
  CPropertyElement* element = record ? record->GetProperties().Find(name) : nullptr;
  // What a damaged file lost is not available, which an empty field would
  // not say; a result the record's kind has none of (evaluated whenever a
  // record is read) was not lost, and stays empty as in the whole file.
  if (!element)
    return record && !record->GetDamage().empty() && !travo::IsRecordResultKey(name)
               ? CMeasurementGeneric::kNotAvailable
               : std::string();
  if (format.empty()) return Trim(element->FormatValue());
  const bool real = format.find_first_of("fg") != std::string::npos;
  const bool whole = !real && format.find_first_of("du") != std::string::npos;
  if (!real && !whole) return {};
  double value = 0.0;
  record->GetProperties().GetDoubleEx(name, value, 0.0);
  if (std::isnan(value)) return CMeasurementGeneric::kNotAvailable;
  return Trim(FormatValue(format, value, whole));
}

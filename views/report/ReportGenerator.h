// CReportGenerator: turns the measurement a device shows into a report file.
//
// PDF reports are drawn page by page from an XML command template in the
// template folder (GetTemplateFolder(), the program folder followed by
// "ReportTemplates"). A template's root is "ReportTemplate"; its "Info"
// block (LongName, DocClasses, CountPages) and "UserDialog" block describe
// it, every other child is a command of the report language, run in
// document order by RunCommands. Command names are compared without regard
// to case; unknown names are skipped.
//
// A generator is made on the stack by whoever wants a report and may make
// any number of reports one after the other: BeginDocument, one or more
// RenderTemplate, EndDocument. GeneratePdf and GeneratePdfFromFile do all
// three. Every entry point returns 0 on success and 1 on failure; failures
// are logged under the category "PDF" (and as warnings), the two of
// BeginDocument are also shown in a message box.
//
// The PDF is written through libharu. Its error callback only records the
// error; every drawing step checks it and ends the report through our own
// failure path, so nothing is ever thrown through the library's C frames.
// The finished document is written to a temporary file beside the target
// and renamed over it, so a failed report leaves an existing target as it
// was and no file behind; the counting pass writes no file at all.
//
// The generator holds no Qt: devices and measurement applications link it.
#pragma once

#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

class CDeviceGeneric;
class CMeasurementGeneric;
class CMyXMLFile;
class CPropertyList;

class CReportGenerator {
 public:
  // The failure texts (logged; the first two are also shown).
  static constexpr const char* kErrCannotWrite = "Cannot open PDF-file for writing. Please close file.";
  static constexpr const char* kErrCannotCreate = "Cannot create PdfDoc object";
  static constexpr const char* kErrLoadXml = "Could not load XML file";
  static constexpr const char* kErrUnsuitable = "Unsuitable template";
  static constexpr const char* kErrNoRoot = "Could not find node ReportTemplate";
  // "Errorcode=%d" for failures that carry a code.
  static constexpr const char* kErrCodeFormat = "Errorcode=%d";
  // The log category of every report message.
  static constexpr const char* kLogCategory = "PDF";

  // Bounds on what a template can ask for. A template that goes past the
  // page or command bounds fails; plot and image sizes are clamped.
  static constexpr int kMaxPages = 2000;
  static constexpr long kMaxCommandsPerPass = 2'000'000;
  static constexpr int kMaxPlotPixels = 8192;
  static constexpr double kMaxScaling = 100.0;
  // Coordinates and lengths read from a template are clamped to this many
  // points either way (PDF pages are at most 14400 points wide).
  static constexpr double kMaxLength = 100000.0;

  // `device` may be null; `plotSeriesIndex` is used by the HTML/RTF reports.
  explicit CReportGenerator(CDeviceGeneric* device = nullptr, int plotSeriesIndex = -1);
  virtual ~CReportGenerator();
  CReportGenerator(const CReportGenerator&) = delete;
  CReportGenerator& operator=(const CReportGenerator&) = delete;

  // --- PDF reports. `templateName` is a file name inside the template
  // folder; a path containing a slash is taken as it is.
  // BeginDocument, RenderTemplate, EndDocument. 0 on success.
  int GeneratePdf(const std::string& templateName, CDeviceGeneric* device, const std::string& target);
  // The same for a stored document file, opened through the application's
  // documents and closed again afterwards.
  int GeneratePdfFromFile(const std::string& templateName, const std::string& documentPath, const std::string& target);
  // Opens the stored document, renders the template for the gallery device
  // that owns it and closes the document. 1 when any piece is missing.
  int RenderStoredDocument(const std::string& templateName, const std::string& documentPath);
  // Starts a PDF document that EndDocument writes to `target`.
  int BeginDocument(const std::string& target);
  // Appends the template's pages for `device` to the open document.
  int RenderTemplate(const std::string& templateName, CDeviceGeneric* device);
  // Writes the open document to the target (unless a render failed after
  // it began drawing) and frees it. 1 without a document.
  int EndDocument();
  // Gives up the open document unwritten; the target keeps what it held.
  void DiscardDocument();
  // Opens a finished report with the desktop's program for it.
  static void OpenResult(const std::string& path);

  // --- Template catalogue.
  // The program folder followed by "ReportTemplates", no trailing separator.
  static std::string GetTemplateFolder();
  // A file of the template folder.
  static std::string TemplateFile(const std::string& name);
  // The "*.xml" files of the template folder that suit `device`, sorted by
  // file name: file names and, at the same index, their LongName (the file
  // name when it has none). Unreadable templates are skipped. Returns 0.
  static int ListTemplates(CDeviceGeneric* device, std::vector<std::string>& fileNames,
                           std::vector<std::string>& longNames);
  // Reads the "ReportTemplate"/"Info" values of a template file into `info`.
  // 0; 1 when the file does not load or lacks either element.
  static int ReadTemplateInfo(const std::string& templatePath, CPropertyList& info);
  // The same over a template already loaded; the cursor is left as it was.
  static int ReadTemplateInfo(CMyXMLFile& xml, CPropertyList& info);
  // 1 when the template described by `info` suits the measurement of
  // `device` (no device, or no DocClasses, suits everything), else 0.
  static int IsTemplateSuitable(CDeviceGeneric* device, CPropertyList& info);

  // --- Report values.
  // The text of a document parameter: a value this generator was given for
  // its reports (ReportValues), else a report setting of that name as it is
  // shown, else the measurement record's property (through `format` when
  // one is given), else empty; blanks trimmed at both ends.
  std::string FormatDocParam(const std::string& name, const std::string& format);
  // Values for this generator's reports alone, read before the program-wide
  // report settings: what one report is to show beside its record (a serial
  // DUT's identity) goes here and ends with the generator, so that no later
  // report shows it.
  CPropertyList& ReportValues();
  // The report device's measurement record; null without one.
  CMeasurementGeneric* GetMeasurement();
  // What the last failure of a report, render or stored document logged;
  // emptied when the next one starts.
  const std::string& LastFailure() const { return m_lastFailure; }
  // What was wrong with the file the last RenderStoredDocument showed (its
  // open's words), when it was damaged and shown as far as it could be
  // read; empty otherwise.
  const std::string& LastDamage() const { return m_lastDamage; }

  // --- HTML/RTF reports (placeholder templates; ReportHtml.cpp).
  // The device's template "Template<device name>[<file kind>].htm|.rtf"
  // filled for the target's extension and written to `target`; opened
  // with the desktop's program when `open` is set. 0, or -1 on any failure
  // (only a missing template is shown to the user).
  int GenerateHtml(const std::string& target, int open);
  // Reads the template that fits the target's extension; 0, else -1.
  int LoadHtmlTemplate(const std::string& target);
  // Replaces the placeholders of the loaded text; 0.
  int FillPlaceholders();
  // The text of one placeholder key: a property of the plot series or of
  // the measurement record, or a plot picture ("Plot:i:w:h"). 0 when the key
  // was replaced, 1 when it stays.
  int ExpandPlaceholder(const std::string& key, std::string& text);
  // The "Input" elements of a template's "UserDialog" (template folder +
  // file name): their Name, Prompt and Default attributes in order. The
  // three lists are emptied first; 1 when the template does not load or
  // lacks "ReportTemplate"/"UserDialog", else 0.
  static int ReadUserDialog(const std::string& templateFileName, std::vector<std::string>& prompts,
                            std::vector<std::string>& names, std::vector<std::string>& defaults);
  // The loaded or filled HTML/RTF text.
  const std::string& GetHtmlText() const { return m_htmlText; }
  void SetHtmlText(std::string text) { m_htmlText = std::move(text); }
  void SetPlotSeriesIndex(int index) { m_plotSeriesIndex = index; }

  // --- State a caller or test may look at.
  CDeviceGeneric* GetDevice() const { return m_device; }
  bool HasDocument() const { return m_pdf != nullptr; }

 protected:
  // Layout state of the document being drawn (PDF points, origin at the
  // lower left corner of the page; y is the top of the next text line).
  struct Layout {
    float x = 0, y = 0;
    float leftMargin = 0, rightMargin = 0;
    float indent = 0;
    std::vector<float> tabStops;
    int tabIndex = 0;
    float lineSpacing = 1;
    int pageNumber = 0;
    float fontSize = 12;
    std::string face = "Helvetica";
    std::string encoding = "WinAnsiEncoding";
    int paperSize = 3;    // 0 letter, 1 legal, 2 A3, 3 A4, 4 A5
    int orientation = 0;  // 0 portrait, 1 landscape
    int shade = 0;        // alternating row shade of "Box"
  };

  // The interpreter: runs the children of the reader's current element.
  void RunCommands(CMyXMLFile& xml);
  void NewLine();
  void PrintText(const std::string& text);
  // Draws text on the current page at the layout's position (centred on the
  // page when asked) and moves x on by its width.
  void DrawText(const std::string& text, bool centred);
  // Moves x to the next tab stop, when there is one.
  void NextTab();
  // The layout's face and encoding as the current font.
  void SelectFont();
  float ParseX(const std::string& text);
  float ParseY(const std::string& text);
  void ResetFontDefaults();

  // Where the plot images are written before they are drawn.
  virtual std::string PlotImagePath();

  CDeviceGeneric* m_device = nullptr;

  // HTML/RTF reports.
  std::string m_htmlText;
  std::string m_templatePath;
  std::string m_targetFolder;
  std::string m_targetPath;
  std::unique_ptr<CPropertyList> m_reportValues;
  int m_plotSeriesIndex = -1;
  std::string m_templateKind = "htm";

  // PDF state. The libharu handles are kept opaque here.
  void* m_pdf = nullptr;   // HPDF_Doc
  void* m_font = nullptr;  // HPDF_Font
  void* m_page = nullptr;  // HPDF_Page
  Layout m_layout;
  pugi::xml_node m_pageTemplate;
  std::string m_target;
  double m_register = 0;
  int m_rowIndex = 0;
  int m_counting = 0;
  std::vector<std::pair<float, float>> m_pushed;  // PushPos: x, y

 private:
  struct Failure;
  friend struct PdfErrorSink;

  // Document lifecycle.
  int StartPdf();
  void FreePdf();
  int RenderPasses(CMyXMLFile& xml, bool countPages);
  void WritePredefinedValues(const std::string& target);
  void LogFailure(const std::string& text);
  std::string TemplatePath(const std::string& templateName) const;
  // The document a device shows, as a log line names it: its file name,
  // else the device's name.
  static std::string DocumentLabel(CDeviceGeneric* device);

  // The interpreter.
  void RunCommand(CMyXMLFile& xml, int command);
  void CheckPdf();
  [[noreturn]] void Fail(int code, const std::string& message);
  float PageWidth() const;
  float PageHeight() const;
  float CurrentFontSize() const;
  void SetPageFont(float size);
  void CmdText(CMyXMLFile& xml, bool feedByDefault);
  void CmdFont(CMyXMLFile& xml);
  void CmdMoveTo(CMyXMLFile& xml);
  void CmdBox(CMyXMLFile& xml);
  // What an Image or Plot command names and where it puts its picture.
  struct ImageCommand {
    std::string name;
    std::string xText, yText, scalingText, widthText, heightText;
  };
  static ImageCommand ReadImageCommand(CMyXMLFile& xml);
  // The picture's left edge, top and scaling on the current page.
  void PlaceImage(const ImageCommand& command, float& x, float& top, double& scaling);
  void CmdImage(CMyXMLFile& xml);
  void CmdPlot(CMyXMLFile& xml);
  void CmdPageBreak(CMyXMLFile& xml);
  void CmdDocParam(CMyXMLFile& xml);
  void CmdDocPlot(CMyXMLFile& xml, bool loadRegister);
  void CmdRecordColumn(CMyXMLFile& xml, CMeasurementGeneric& record, bool loadRegister);

 public:
  // The column of a record's default data set that a table template's
  // column name means: the title, or the title without its unit ("DGD" for
  // "DGD [ps]"); "Wavelength" is the first column; a name that is one half
  // of a shared column ("Loss" of "Power/Loss") picks that column, in dB
  // (`linearToDb` set where the column is linear). -1 when none.
  static int FindRecordColumn(const std::vector<std::string>& titles, const std::string& name, bool& linearToDb);

 private:
  void CmdWhile(CMyXMLFile& xml);
  void PrintSummary();
  // A number formatted through a template's format; empty with a warning
  // when the format does not take exactly one number of that kind.
  std::string FormatValue(const std::string& format, double value, bool asInteger);

  // libharu's error, recorded by the callback and checked after each step.
  std::string m_lastFailure;
  std::string m_lastDamage;
  unsigned long m_pdfError = 0;
  unsigned long m_pdfDetail = 0;
  // Set when a render failed after it began drawing into the document.
  bool m_documentSpoilt = false;
  long m_commandsRun = 0;
  int m_pagesAdded = 0;

 protected:
  // The command budget of one pass (kMaxCommandsPerPass unless lowered).
  long m_commandLimit = kMaxCommandsPerPass;
};

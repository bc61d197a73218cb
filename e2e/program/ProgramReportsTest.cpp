// What a user takes away from a result. The shipped program (build/bin/travo,
// in emulation) makes a swept PMD/PDL/Loss result and a SOP sweep record and
// saves them over its command server; the files are then opened the way the
// program opens them (document windows, gallery devices, chart and sphere
// views of its own shell, offscreen) and taken to a PDF report with the
// Report Generator command (F9) and the shipped templates, and to every
// export format the export dialog offers. The files are checked for what a
// reader sees: the PDF's pictures (pdfimages) and text (pdftotext), the
// values and pictures of the HTML and RTF exports, the date of the text
// exports.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "DeviceGallery.h"
#include "LocalProgram.h"
#include "MeasurementGeneric.h"
#include "MeasurementPMD.h"
#include "ProgramRecords.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "QtTestApplication.h"
#include "ReportBatch.h"
#include "ReportSettings.h"
#include "RunningProgram.h"
#include "ShellApp.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"
#include "UserGuide.h"
#include "WizardReport.h"
#include "chart/ViewGraph.h"
#include "chart/XGraphModel.h"
#include "documents/ReportCommands.h"
#include "documents/ShellDocuments.h"
#include "testing/TestSupport.h"

TRAVO_QT_TEST_APPLICATION("e2e_program_reports_tests", false);

namespace {

namespace fs = std::filesystem;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;

struct Tool {
  int status = -1;
  std::string output;
};

Tool RunTool(const std::string& command) {
  Tool tool;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return tool;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) tool.output.append(buffer, n);
  tool.status = ::pclose(pipe);
  return tool;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// The pictures pdfimages lists (one line each after its two header lines).
int PdfImageCount(const std::string& pdf) {
  const Tool list = RunTool("pdfimages -list " + Quote(pdf));
  if (list.status != 0) return -1;
  int lines = 0;
  for (char c : list.output) lines += c == '\n';
  return lines - 2;
}

// The program folder of the shipped program: its templates and user guide.
fs::path ProgramFolder() { return fs::path(TRAVO_PROGRAM).parent_path(); }

// One result made by the shipped program and saved as a .tvb file: the
// application's target, the plot whose record is the result, the file.
struct Saved {
  std::string file;
  std::string failure;
};

// A PMD record, full or first-order, with rows from MeasurementGet's bytes.
bool HoldsPmdResult(const travo::e2e::Answer& answer) {
  for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic}) {
    CMeasurementPMD record;
    if (answer.status == 0 && travo::e2e::ReadRecord(record, type, answer.reply) &&
        record.GetMeasurementType() == type && record.GetRowCount() > 10)
      return true;
  }
  return false;
}

// Run by `start` once active: done when `ready` says so; `stop` (if any) then
// ends a run that goes on by itself.
Saved MakeResult(const std::string& applicationClass, const std::string& target, const std::string& start,
                 const std::function<bool(RunningProgram&)>& ready, const char* stop,
                 const std::vector<std::string>& settingsCommands) {
  Saved made;
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, applicationClass, "1");
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmp ? tmp : "/tmp") / ("program-" + target);
  RunningProgram program(TRAVO_PROGRAM, root, settings);
  if (!program.Started()) {
    made.failure = "program did not start\n" + program.Output();
    return made;
  }
  for (const std::string& command : settingsCommands) program.Send(target, command);
  bool done = program.Send(target, "Activate").status == 0 && program.Send(target, start).status == 0 &&
              travo::e2e::Eventually([&] { return ready(program); }, std::chrono::seconds(90));
  if (stop)
    done = program.Send(target, stop).status == 0 && done &&
           travo::e2e::Eventually([&] { return program.Get(target, "Busy") == "0"; }, std::chrono::seconds(30));
  made.file = (root / (target + ".tvb")).string();
  if (!done || program.Send(target, "Save " + made.file).status != 0 || !fs::exists(made.file))
    made.failure = "no result saved\n" + program.Output();
  return made;
}

// Run by "SingleMeasurement": done once the plot `plot` has a record and
// the run is over.
Saved MakeResult(const std::string& applicationClass, const std::string& target, int plot,
                 const std::vector<std::string>& settingsCommands) {
  return MakeResult(
      applicationClass, target, "SingleMeasurement",
      [&](RunningProgram& program) {
        return program.Send(target, "MeasurementGet " + std::to_string(plot)).status == 0 &&
               program.Get(target, "Busy") == "0";
      },
      nullptr, settingsCommands);
}

// A PER/PM-fibre crosstalk trace of the emulated PER analyzer, measured
// until PER Live shows the fibre's PER, saved as a .tvb file.
Saved MakePerResult() {
  Saved made;
  SettingsFile settings;
  settings.Int("Options", "EmulationMode", 1).Int("Options", "ModeRemoteActivated", 1);
  settings.Device("CDevicePERAnalyzer", "0");
  settings.Device("CDeviceTLS", "0").Int(settings.LastDevice(), "Type", 0);
  settings.Device("CAlgorithmPoincarePER", "1");
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmp ? tmp : "/tmp") / "program-PERTest1";
  RunningProgram program(TRAVO_PROGRAM, root, settings);
  if (!program.Started()) {
    made.failure = "program did not start\n" + program.Output();
    return made;
  }
  const std::string target = "PERTest1";
  // PER Live once the fit shows the fibre: the trace then carries its PER result.
  auto reaches = [&](const char* name) {
    return travo::e2e::Eventually([&] { return std::strtod(program.Get(target, name).c_str(), nullptr) > 1.0; },
                                  std::chrono::seconds(60));
  };
  const bool measured = program.Send(target, "Activate").status == 0 && program.Send(target, "Manual").status == 0 &&
                        reaches("PERCurrent") && program.Send(target, "Live").status == 0 && reaches("PERLive");
  made.file = (root / "per.tvb").string();
  // Saved once the trace holds points again after the switch to PER Live.
  const bool saved = measured && travo::e2e::Eventually(
                                     [&] {
                                       CStoredDoc trace;
                                       return program.Send(target, "Save " + made.file).status == 0 &&
                                              trace.OnOpenDocument(made.file) && trace.GetCurrentMeasurement() &&
                                              trace.GetCurrentMeasurement()->GetRowCount() > 2;
                                     },
                                     std::chrono::seconds(60));
  if (!saved) made.failure = "no PER trace saved\n" + program.Output();
  return made;
}

// Each kind of result is made once for the tests that read it.
const Saved& PmdResult() {
  static const Saved saved = MakeResult("CAlgorithmPDL", "CompTest1", 1, {});
  return saved;
}
const Saved& SopRecord() {
  static const Saved saved =
      MakeResult("CAlgorithmSOPSweep", "SOPSweep1", 0, {"Set WavelengthStart,1523", "Set WavelengthStop,1550"});
  return saved;
}
const Saved& PerResult() {
  static const Saved saved = MakePerResult();
  return saved;
}
// The legacy application's result: a first-order PMD result.
const Saved& LegacyResult() {
  static const Saved saved = MakeResult("CAlgorithmPMDAdvanced", "CompTstLegacy1", "SingleMeasurement",
                                        [](RunningProgram& program) {
                                          return HoldsPmdResult(program.Send("CompTstLegacy1", "MeasurementGet 0")) &&
                                                 program.Get("CompTstLegacy1", "Busy") == "0";
                                        },
                                        nullptr, {});
  return saved;
}
// The instrument-evaluated PMD application's result: a full PMD result.
const Saved& JarnResult() {
  static const Saved saved =
      MakeResult("CAlgorithmPMDJarn", "JarnPMD1", "StartAcquisition 1523,1570,40",
                 [](RunningProgram& program) { return HoldsPmdResult(program.Send("JarnPMD1", "MeasurementGet 0")); },
                 "StopAcquisition", {});
  return saved;
}

// The record's value of `key` as the program shows it.
std::string Shown(CDeviceGallery& gallery, const std::string& key) {
  CMeasurementGeneric* record = gallery.GetMeasurementObject();
  CPropertyElement* element = record ? record->GetProperties().Find(key) : nullptr;
  return element ? element->FormatValue() : std::string();
}

// The program's shell in this process: documents, views and the report and
// export commands, with the shipped templates in its program folder. The
// scripted prompt host is the user answering the dialogs.
class ProgramReportsBase : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(bin.Path() / "bin");
    fs::copy(ProgramFolder() / "ReportTemplates", bin.Path() / "bin" / "ReportTemplates");
    g_ReportSettings().RemoveAll();
    // Each test is a program start: the choosers remember the paths of the
    // runs before only until the program ends.
    travo::CReportBatch::RememberedPaths() = {};
    app->InstallServices();
    area.resize(1200, 900);
    area.show();
    shell = std::make_unique<travo::ShellApp>(*app, travo::Desktop::Recording());
    documents = std::make_unique<travo::ShellDocuments>(*shell, [this] { return &area; });
    shell->Hooks().createDocTemplates();
    travo::ReportBatchHost host;
    // The wizard as a user finishes it: the current document, the template
    // chosen among those it offers.
    host.runWizard = [this](CWizardReport& wizard) {
      if (driveWizard) return DriveWizard(wizard);
      offered = wizard.m_templateFileNames;
      preselected = wizard.GetSelectedTemplate();
      g_ReportSettings().SetInt("WhichDocuments", whichDocuments);
      g_ReportSettings().SetInt("MultipleDocs", 0);
      g_ReportSettings().SetString("TemplateFile", chosen);
      g_ReportSettings().SetString("Operator", "Ada Operator");
      return 1;
    };
    // The folder a user picks for a folder run, and where the chooser opened.
    host.chooseFolder = [this](std::string& folder, const std::string&) {
      chooserStart = folder;
      if (sourceFolder.empty()) return false;
      folder = sourceFolder;
      return true;
    };
    host.openPath = [this](const std::string& path, const std::string&) { opened.push_back(path); };
    travo::InstallReportCommands(*shell, *documents, host);
  }
  void TearDown() override {
    documents.reset();
    shell.reset();
    app.reset();
    g_ReportSettings().RemoveAll();
    travo::CReportBatch::RememberedPaths() = {};
  }

  // The wizard through its own pages, as a user clicks it: the documents
  // and the template chosen on the first page, one PDF for many documents,
  // and on the page of the template's own inputs the values `typed` (by
  // name) over what the page shows, which `shownFacts` keeps.
  int DriveWizard(CWizardReport& wizard) {
    offered = wizard.m_templateFileNames;
    preselected = wizard.GetSelectedTemplate();
    shownDocuments = wizard.GetWhichDocuments();
    shownFacts.clear();
    QWidget* documentsPage = wizard.findChild<QWidget*>("Page0");
    if (!documentsPage) return 2;
    const char* radios[] = {"RadioCurrent", "RadioGallery", "RadioFolder"};
    if (auto* radio = documentsPage->findChild<QRadioButton*>(radios[whichDocuments])) radio->setChecked(true);
    auto* select = documentsPage->findChild<QComboBox*>("SelectTemplate");
    if (!select) return 2;
    select->setCurrentIndex(select->findData(QString::fromStdString(chosen)));
    wizard.OnButtonNext();
    if (wizard.GetCurrentPage() == CWizardReport::kPageMultiple) {
      if (auto* single = wizard.findChild<QWidget*>("Page1")->findChild<QRadioButton*>("RadioSingleDoc"))
        single->setChecked(true);
      wizard.OnButtonNext();
    }
    if (wizard.GetCurrentPage() == CWizardReport::kPageUserInput) {
      for (QLineEdit* edit : wizard.findChild<QWidget*>("UserInput")->findChildren<QLineEdit*>()) {
        const std::string name = edit->objectName().toStdString();
        shownFacts[name] = edit->text().toStdString();
        if (const auto it = typed.find(name); it != typed.end()) edit->setText(QString::fromStdString(it->second));
      }
      wizard.OnButtonNext();
    }
    if (wizard.GetCurrentPage() != CWizardReport::kPageFinish) return 2;
    wizard.OnButtonNext();
    return wizard.result() == QDialog::Accepted ? 1 : 2;
  }

  // Opens a saved result as the program does and shows its plot `plot`;
  // it is the gallery's newest document.
  CDeviceGallery* Open(const Saved& saved, int plot) {
    EXPECT_TRUE(saved.failure.empty()) << saved.failure;
    if (!saved.failure.empty()) return nullptr;
    const std::string& path = saved.file;
    EXPECT_TRUE(shell->Hooks().openDocumentFile(path)) << path;
    for (int i = 0; i < app->GetGalleryCount(); ++i) {
      auto* gallery = dynamic_cast<CDeviceGallery*>(app->GetGallery(i));
      if (gallery && gallery->GetMeasurement() && gallery->GetMeasurement()->GetPathName() == path) {
        gallery->OpenPlot(plot, 0);
        return gallery;
      }
    }
    ADD_FAILURE() << "no gallery device shows " << path;
    return nullptr;
  }

  // F9 with `templateFile`; the PDF written, or empty.
  std::string Report(const std::string& templateFile, const std::string& name) {
    chosen = templateFile;
    const std::string pdf = out.File(name);
    prompts.PushFilePaths({pdf});
    EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kReportGenerator));
    EXPECT_EQ(opened, std::vector<std::string>{pdf});
    return fs::exists(pdf) ? pdf : std::string();
  }

  // The gallery's Export with the file name a user types.
  std::string Export(CDeviceGallery& gallery, const std::string& name) {
    const std::string path = out.File(name);
    prompts.PushFilePaths({path});
    // Text exports of a record with several data sets ask which: the first,
    // the one the plots show.
    if (name.ends_with(".csv") || name.ends_with(".asc")) prompts.PushListChoice({0});
    // A written HTML or RTF export is opened with the desktop's program:
    // none here.
    travo::test::ScopedEnv noDesktop("PATH", out.Path().string());
    gallery.OnMenuCommand(travo::cmd::kGalleryExport, 0);
    return fs::exists(path) ? RunningProgram::ReadFile(path) : std::string();
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& request : prompts.Requests())
      if (request.kind == travo::PromptKind::MessageBox) texts.push_back(request.text);
    return texts;
  }

  travo::test::TempDir bin;
  travo::test::TempDir out;
  travo::test::ScopedEnv home{"TRAVO_HOME", (bin.Path() / "bin").string()};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts{prompts};
  std::unique_ptr<CTrevanorApp> app = std::make_unique<CTrevanorApp>();
  QMdiArea area;
  std::unique_ptr<travo::ShellApp> shell;
  std::unique_ptr<travo::ShellDocuments> documents;
  std::string chosen;
  std::vector<std::string> offered;
  std::vector<std::string> opened;
  std::string preselected;
  int whichDocuments = 0;
  std::string sourceFolder;
  std::string chooserStart;
  bool driveWizard = false;
  std::map<std::string, std::string> typed;
  std::map<std::string, std::string> shownFacts;
  int shownDocuments = -1;
};

using ProgramReports = ProgramReportsBase;

// Every export format the export dialog offers, from the opened result:
// the HTML page and the RTF document hold its values and pictures, the text
// exports its date.
void ExpectExports(ProgramReportsBase& test, CDeviceGallery& gallery, const std::string& name,
                   const std::string& valueKey) {
  const std::string date = Shown(gallery, "Date");
  const std::string value = Shown(gallery, valueKey);
  ASSERT_FALSE(date.empty()) << "the record carries the time it was measured";
  ASSERT_FALSE(value.empty()) << valueKey;

  const std::string html = test.Export(gallery, name + ".htm");
  ASSERT_FALSE(html.empty()) << ::testing::PrintToString(test.Boxes());
  EXPECT_NE(html.find(date), std::string::npos);
  EXPECT_NE(html.find(value), std::string::npos) << value;
  // No placeholder is left unfilled; each picture lies beside the page.
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(#[A-Za-z][A-Za-z:0-9]*#)"))) << html;
  const std::regex image(R"re(<img src="([^"]+)">)re");
  int pictures = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), image); it != std::sregex_iterator(); ++it) {
    ++pictures;
    const std::string picture = RunningProgram::ReadFile(test.out.Path() / (*it)[1].str());
    EXPECT_EQ(picture.rfind("\x89PNG", 0), 0u) << (*it)[1];
  }
  EXPECT_EQ(pictures, 3);

  const std::string rtf = test.Export(gallery, name + ".rtf");
  ASSERT_FALSE(rtf.empty());
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf.find(date), std::string::npos);
  EXPECT_NE(rtf.find(value), std::string::npos);
  size_t embedded = 0;
  for (size_t at = rtf.find("\\pngblip"); at != std::string::npos; at = rtf.find("\\pngblip", at + 1)) ++embedded;
  EXPECT_EQ(embedded, 3u);
  // The pictures' bytes, starting with the PNG signature in hex.
  EXPECT_NE(rtf.find("89504E470D0A1A0A"), std::string::npos);

  // The comma-separated export has the header with the measurement's date;
  // the ".asc" matrix is the data set alone, rows of numbers from the start
  // of the sweep.
  const std::string csv = test.Export(gallery, name + ".csv");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(csv, found, std::regex(R"(Date:[,;\t ]*([^\r\n]*))"))) << csv.substr(0, 600);
  EXPECT_NE(found[1].str().find(date), std::string::npos) << found[0];
  const std::string asc = test.Export(gallery, name + ".asc");
  EXPECT_TRUE(std::regex_search(asc, std::regex(R"(^15[2-5]\d(\.\d+)? [-0-9.e ]+\r?\n)"))) << asc.substr(0, 300);
}

TEST_F(ProgramReports, PmdResultGoesToItsReportAndEveryExport) {
  const Saved& saved = PmdResult();
  CDeviceGallery* gallery = Open(saved, 0);
  ASSERT_NE(gallery, nullptr);
  const std::string pmd = Shown(*gallery, "PMD");
  const std::string date = Shown(*gallery, "Date");
  ASSERT_FALSE(pmd.empty());

  const std::string pdf = Report("PmdResult.xml", "pmd.pdf");
  ASSERT_FALSE(pdf.empty()) << ::testing::PrintToString(Boxes());
  // The PMD templates are offered, the SOP ones are not.
  EXPECT_NE(std::find(offered.begin(), offered.end(), "PmdResult.xml"), offered.end());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "Standard.xml"), offered.end());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The report has been written to\n" + pdf});
  // DGD, PDL, Power/Loss and SOPMD: every plot the template names.
  EXPECT_EQ(PdfImageCount(pdf), 4);
  const Tool text = RunTool("pdftotext -layout " + Quote(pdf) + " -");
  EXPECT_NE(text.output.find("PMD/PDL/Loss Result"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find(pmd), std::string::npos) << pmd << "\n" << text.output;
  EXPECT_FALSE(date.empty());
  EXPECT_NE(text.output.find(date), std::string::npos) << date;
  EXPECT_NE(text.output.find("Ada Operator"), std::string::npos);
  EXPECT_NE(text.output.find("Page 2 of 2"), std::string::npos);

  // The table template takes the result's rows.
  opened.clear();
  const std::string table = Report("PmdTable.xml", "pmd-table.pdf");
  ASSERT_FALSE(table.empty());
  const Tool rows = RunTool("pdftotext -layout " + Quote(table) + " -");
  EXPECT_EQ(rows.output.find("Unknown Column"), std::string::npos) << rows.output;
  EXPECT_TRUE(std::regex_search(rows.output, std::regex(R"(15[2-5]\d\.\d{3}\s+-?\d+\.\d{4}\s+-?\d+\.\d{3})")))
      << rows.output.substr(0, 2000);

  ExpectExports(*this, *gallery, "pmd", "PMD");
}

TEST_F(ProgramReports, SopRecordGoesToItsReportAndEveryExport) {
  const Saved& saved = SopRecord();
  CDeviceGallery* gallery = Open(saved, 1);
  ASSERT_NE(gallery, nullptr);
  const std::string pdf = Report("Standard.xml", "sop.pdf");
  ASSERT_FALSE(pdf.empty()) << ::testing::PrintToString(Boxes());
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front(), "Standard.xml");
  // The sphere, the Stokes and the power plot.
  EXPECT_EQ(PdfImageCount(pdf), 3);
  const Tool text = RunTool("pdftotext -layout " + Quote(pdf) + " -");
  EXPECT_NE(text.output.find("SOP/Stokes Record"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find(Shown(*gallery, "Date")), std::string::npos);
  EXPECT_NE(text.output.find("SOPSweep1.tvb"), std::string::npos);

  ExpectExports(*this, *gallery, "sop", "Wavelength");
}

// The pictures of an exported page, by the address its figures give: their
// captions and bytes.
struct Figure {
  std::string source;
  std::string caption;
  std::string bytes;
};

// The file an address of the page names ("%20" a blank, and so on).
std::string AddressedFile(const std::string& address) {
  std::string name;
  for (size_t i = 0; i < address.size(); ++i) {
    if (address[i] == '%' && i + 2 < address.size()) {
      name += static_cast<char>(std::stoi(address.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += address[i];
    }
  }
  return name;
}

std::vector<Figure> Figures(const fs::path& folder, const std::string& html) {
  std::vector<Figure> figures;
  const std::regex figure(R"re(<figure><img src="([^"]+)"><figcaption>([^<]*)</figcaption></figure>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), figure); it != std::sregex_iterator(); ++it)
    figures.push_back(
        {(*it)[1].str(), (*it)[2].str(), RunningProgram::ReadFile(folder / AddressedFile((*it)[1].str()))});
  return figures;
}

// HTML pages of three kinds of result exported into one folder: each page
// keeps its own pictures when the next is written, and each caption stands
// under the plot it names, wherever the document lists that plot (a PER
// trace lists its PER plot first; Options > Results put more PMD plots
// before the DGD curve). A PER result shows its PER plot under a PER
// caption before the trace's own plots. The RTF document embeds the same
// plots.
TEST_F(ProgramReports, ExportedPagesKeepTheirOwnPicturesUnderTheirCaptions) {
  // PDLPSP and TE/TM shown as well: the DGD curve moves back in the list.
  std::vector<int> shown = CTrevanorApp::DefaultDisplayPropertiesList();
  shown.insert(shown.end(), {13, 14});
  app->SetDisplayPropertiesList(shown);
  const std::map<std::string, std::string> plotOfCaption = {{"Poincare sphere", "Poincare"},
                                                            {"Stokes parameters", "Stokes"},
                                                            {"Power", "Power"},
                                                            {"DGD", "DGD"},
                                                            {"PDL", "PDL"},
                                                            {"Power/Loss", "Power/Loss"},
                                                            {"PER", "PER"}};
  struct Page {
    const Saved& saved;
    std::string name;
    std::vector<std::string> captions;
    CDeviceGallery* gallery = nullptr;
    std::vector<Figure> figures;
  };
  std::vector<Page> pages = {
      {PmdResult(), "exp1", {"DGD", "PDL", "Power/Loss"}, nullptr, {}},
      {SopRecord(), "exp2", {"Poincare sphere", "Stokes parameters", "Power"}, nullptr, {}},
      {PerResult(), "exp 3#", {"PER", "Poincare sphere", "Stokes parameters", "Power"}, nullptr, {}}};
  for (Page& page : pages) {
    page.gallery = Open(page.saved, 0);
    ASSERT_NE(page.gallery, nullptr);
    const std::string html = Export(*page.gallery, page.name + ".htm");
    ASSERT_FALSE(html.empty()) << page.name << ::testing::PrintToString(Boxes());
    std::smatch unfilled;
    EXPECT_FALSE(std::regex_search(html, unfilled, std::regex(R"(#[A-Za-z]\w*#)")))
        << "a value the page names is left out: " << unfilled.str() << "\n"
        << html;
    page.figures = Figures(out.Path(), html);
    std::vector<std::string> captions;
    for (const Figure& figure : page.figures) captions.push_back(figure.caption);
    EXPECT_EQ(captions, page.captions) << html;
  }
  // Each open changes the gallery: its devices are found anew.
  for (Page& page : pages) {
    page.gallery = nullptr;
    for (int i = 0; i < app->GetGalleryCount(); ++i)
      if (auto* gallery = dynamic_cast<CDeviceGallery*>(app->GetGallery(i));
          gallery && gallery->GetMeasurement() && gallery->GetMeasurement()->GetPathName() == page.saved.file)
        page.gallery = gallery;
    ASSERT_NE(page.gallery, nullptr) << page.name;
  }
  ASSERT_EQ(pages[0].gallery->GetPlotName(4), "DGD") << "the PMD result lists more plots before its DGD curve";
  ASSERT_EQ(pages[2].gallery->GetPlotName(0), "PER");

  for (const Page& page : pages) {
    // The page's name, percent-encoded where an address needs it.
    const std::string prefix = page.name == "exp 3#" ? "exp%203%23_Plot" : page.name + "_Plot";
    for (const Figure& figure : page.figures) {
      SCOPED_TRACE(page.name + ": " + figure.caption + " " + figure.source);
      EXPECT_EQ(figure.bytes.rfind("\x89PNG", 0), 0u) << "the picture lies beside the page";
      EXPECT_EQ(RunningProgram::ReadFile(out.Path() / AddressedFile(figure.source)), figure.bytes)
          << "a later export wrote over this page's picture";
      std::smatch index;
      ASSERT_TRUE(std::regex_match(figure.source, index, std::regex(R"((.*)_Plot(\d+)_800_600\.png)")));
      EXPECT_EQ(index[1].str() + "_Plot", prefix);
      ASSERT_EQ(plotOfCaption.count(figure.caption), 1u);
      EXPECT_EQ(page.gallery->GetPlotName(std::stoi(index[2].str())), plotOfCaption.at(figure.caption));
    }
  }

  // The RTF document embeds its four plots, the PER plot first under its
  // caption, and leaves no picture file.
  const std::string rtf = Export(*pages[2].gallery, "exp3.rtf");
  size_t embedded = 0;
  for (size_t at = rtf.find("\\pngblip"); at != std::string::npos; at = rtf.find("\\pngblip", at + 1)) ++embedded;
  EXPECT_EQ(embedded, 4u);
  std::vector<std::string> rtfCaptions;
  const std::regex caption(R"(\\pard\\sa240\\i ([^\\]*)\\par)");
  for (auto it = std::sregex_iterator(rtf.begin(), rtf.end(), caption); it != std::sregex_iterator(); ++it)
    rtfCaptions.push_back((*it)[1].str());
  EXPECT_EQ(rtfCaptions, pages[2].captions);
  // Each caption comes right after a picture that holds a PNG.
  size_t at = 0;
  for (const std::string& name : pages[2].captions) {
    SCOPED_TRACE(name);
    const size_t picture = rtf.find("\\pngblip\r\n", at);
    const size_t shown = rtf.find("\\i " + name + "\\par", at);
    ASSERT_NE(picture, std::string::npos);
    ASSERT_NE(shown, std::string::npos);
    EXPECT_LT(picture, shown);
    EXPECT_EQ(rtf.compare(picture + 10, 8, "89504E47"), 0);
    EXPECT_GT(rtf.find("\\pngblip", picture + 1), shown) << "another picture before the caption";
    at = shown;
  }
  for (const auto& entry : fs::directory_iterator(out.Path()))
    EXPECT_NE(entry.path().filename().string().rfind(".#", 0), 0u) << entry.path();
}

// A result opened from a file is exported and quick-saved from the File
// menu as a live result is.
TEST_F(ProgramReports, AReopenedFileExportsAndQuickSavesFromTheFileMenu) {
  const fs::path documents = out.Path() / "documents";
  const fs::path history = out.Path() / "history";
  fs::create_directories(documents);
  fs::create_directories(history);
  app->m_Folders.DocPath() = documents.string() + "/";
  app->m_Folders.HistoryPath() = history.string() + "/";
  CDeviceGallery* gallery = Open(PmdResult(), 0);
  ASSERT_NE(gallery, nullptr);
  travo::CommandTable& commands = shell->Commands();
  for (unsigned id : {travo::cmd::kFileExport, travo::cmd::kFileSaveQuick})
    EXPECT_TRUE(commands.Query(id).enabled) << id;

  const std::string csv = out.File("menu.csv");
  prompts.PushFilePaths({csv});
  prompts.PushListChoice({0});
  EXPECT_TRUE(commands.Execute(travo::cmd::kFileExport));
  const std::string text = RunningProgram::ReadFile(csv);
  EXPECT_NE(text.find(Shown(*gallery, "Date")), std::string::npos) << text.substr(0, 400);

  EXPECT_TRUE(commands.Execute(travo::cmd::kFileSaveQuick));
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(documents)) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].extension(), ".tvb");
  CStoredDoc again;
  ASSERT_TRUE(again.OnOpenDocument(saved[0].string()));
  EXPECT_EQ(again.GetKind(), 3);
}

// The report batch over a folder: the documents go in by name, and the
// summary names each one left out and why. F9 of a result preselects the
// template made for it; its report is dated by the measurement.
TEST_F(ProgramReports, ReportsNameWhatTheyLeaveOutAndCarryTheMeasurementDate) {
  const fs::path folder = out.Path() / "batch";
  fs::create_directories(folder);
  ASSERT_TRUE(PmdResult().failure.empty()) << PmdResult().failure;
  ASSERT_TRUE(SopRecord().failure.empty()) << SopRecord().failure;
  // Written out of name order, so the folder's listing is not the name order.
  fs::copy_file(PmdResult().file, folder / "c.tvb");
  fs::copy_file(SopRecord().file, folder / "sop.tvb");
  fs::copy_file(PmdResult().file, folder / "a.tvb");
  fs::copy_file(PmdResult().file, folder / "b.tvb");
  // A result cut right behind its table, zeros in place of the rest: its
  // whole table goes in. One cut inside its table (three and a half of its
  // sixteen columns held), zeros behind: its page shows what the rows give,
  // "n/a" for what they cannot (never 0), and says it is damaged. Neither
  // stops the unattended run with a box; the summary names both.
  {
    const std::string bytes = RunningProgram::ReadFile(PmdResult().file);
    ASSERT_GT(bytes.size(), 20u);
    auto word = [&](size_t at) {
      uint32_t value = 0;
      for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
      return value;
    };
    ASSERT_EQ(word(8), 0x19730022u);
    const size_t tableEnd = 20 + size_t{word(12)} * word(16) * 4;
    ASSERT_LT(tableEnd, bytes.size());
    std::ofstream out(folder / "d-cut.tvb", std::ios::binary);
    out << bytes.substr(0, tableEnd) << std::string(bytes.size() - tableEnd, '\0');
    const size_t inTable = 20 + size_t{word(16)} * 7 / 2 * 4;
    std::ofstream(folder / "e-cut.tvb", std::ios::binary)
        << bytes.substr(0, inTable) << std::string(bytes.size() - inTable, '\0');
  }

  // The program's document folder, which the folder chooser starts in.
  app->m_Folders.DocPath() = (out.Path() / "documents").string();
  CDeviceGallery* gallery = Open(PmdResult(), 0);
  ASSERT_NE(gallery, nullptr);
  // The folder run, as the wizard keeps it from the last run.
  whichDocuments = 2;
  g_ReportSettings().SetInt("WhichDocuments", whichDocuments);
  sourceFolder = folder.string();
  const std::string pdf = Report("PmdResult.xml", "batch.pdf");
  ASSERT_FALSE(pdf.empty()) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(preselected, "PmdResult.xml") << "the template made for a PMD/PDL/Loss result";
  EXPECT_EQ(chooserStart, (out.Path() / "documents").string() + "/");
  std::string summary;
  for (const std::string& box : Boxes())
    if (box.find("documents successfully processed") != std::string::npos) summary = box;
  EXPECT_EQ(summary.rfind("5 documents successfully processed in", 0), 0u) << summary;
  EXPECT_NE(summary.find("\nsop.tvb: Unsuitable template"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\nDamaged, shown as far as they could be read:\nd-cut.tvb: The file "), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("d-cut.tvb is damaged: from byte "), std::string::npos) << summary;
  EXPECT_NE(summary.find("\ne-cut.tvb: The file "), std::string::npos) << summary;
  EXPECT_NE(summary.find("It is shown as far as it could be read: "), std::string::npos) << summary;
  for (const std::string& box : Boxes())
    EXPECT_TRUE(box == summary || box.find("is damaged") == std::string::npos) << "a box stopped the run: " << box;
  const Tool text = RunTool("pdftotext -layout " + Quote(pdf) + " -");
  const size_t a = text.output.find("a.tvb"), b = text.output.find("b.tvb"), c = text.output.find("c.tvb");
  const size_t d = text.output.find("d-cut.tvb"), e = text.output.find("e-cut.tvb");
  ASSERT_NE(e, std::string::npos) << text.output;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_LT(d, e);
  // The cut one's page: its DGD from the rows read, what they cannot give
  // not available, the damage said.
  const std::string page = text.output.substr(text.output.rfind("Measured", e));
  for (const char* shown : {"Average DGD (PMD)", "Damaged file", "shown as far as it could be read"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
  for (const char* lost : {"Average SOPMD", "Average PCD", "Average Depolarization", "Measured"}) {
    const size_t line = page.find(lost);
    ASSERT_NE(line, std::string::npos) << lost << "\n" << page;
    const std::string value = page.substr(line, page.find('\n', line) - line);
    EXPECT_NE(value.find("n/a"), std::string::npos) << value;
  }
  EXPECT_EQ(page.find(" 0.00 ps^2"), std::string::npos) << page;

  // The next folder run: the chooser opens in the folder chosen for the run
  // before, and the user cancels it there.
  chooserStart.clear();
  sourceFolder.clear();
  opened.clear();
  EXPECT_TRUE(shell->Commands().Execute(travo::cmd::kReportGenerator));
  EXPECT_EQ(chooserStart, folder.string());
  EXPECT_TRUE(opened.empty());

  // Each kind's own report shows when it was measured.
  struct Kind {
    const Saved& saved;
    const char* templateFile;
  };
  for (const Kind& kind : {Kind{PmdResult(), "PmdResult.xml"}, Kind{PmdResult(), "Kestrelon TVB Files (PMD).xml"},
                           Kind{PerResult(), "StandardPER.xml"}, Kind{SopRecord(), "Standard.xml"}}) {
    SCOPED_TRACE(kind.templateFile);
    whichDocuments = 0;
    g_ReportSettings().SetInt("WhichDocuments", whichDocuments);
    opened.clear();
    CDeviceGallery* shown = Open(kind.saved, 0);
    ASSERT_NE(shown, nullptr);
    const std::string report = Report(kind.templateFile, std::string("dated-") + kind.templateFile + ".pdf");
    ASSERT_FALSE(report.empty()) << ::testing::PrintToString(Boxes());
    const Tool dated = RunTool("pdftotext -layout " + Quote(report) + " -");
    std::smatch measured;
    EXPECT_TRUE(std::regex_search(dated.output, measured, std::regex(R"(Measured\s+(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d))")))
        << dated.output;
  }
}

// The PDF's text, or what pdftotext said.
std::string PdfText(const std::string& pdf) { return RunTool("pdftotext -layout " + Quote(pdf) + " -").output; }

// How often the text says when a result was measured.
int MeasuredDates(const std::string& text) {
  const std::regex measured(R"(Measured\s+\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
  return static_cast<int>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), measured), std::sregex_iterator()));
}

// A folder of PMD results of three applications goes into one report with
// the template for PMD results: the legacy application's first-order result,
// and the full results of PMD/PDL/Loss and of the instrument-evaluated
// application, each dated by its measurement.
TEST_F(ProgramReports, ThePmdResultTemplateTakesEveryKindOfPmdResult) {
  for (const Saved* saved : {&LegacyResult(), &JarnResult(), &PmdResult()})
    ASSERT_TRUE(saved->failure.empty()) << saved->failure;
  const fs::path folder = out.Path() / "pmd-results";
  fs::create_directories(folder);
  fs::copy_file(LegacyResult().file, folder / "1-legacy.tvb");
  fs::copy_file(JarnResult().file, folder / "2-jarn.tvb");
  fs::copy_file(PmdResult().file, folder / "3-pdl.tvb");
  // A PER contrast result as that application saves it: a full PMD record
  // with the contrast (20 dB) in the power column and no DGD or PDL. The PMD
  // template would print it as a PMD result of 0 ps and 100 mW.
  {
    CMeasurementPMD contrast;
    contrast.SetMeasurementType(CMeasurementPMD::kTypeFull);
    contrast.SetRowCount(2);
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < CMeasurementPMD::kRowFloats; ++column) contrast.SetRowFloat(row, column, 0.0f);
      contrast.SetRowFloat(row, 0, 1550.0f + row);
      contrast.SetRowFloat(row, 4, 20.0f);
    }
    contrast.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
    ASSERT_EQ(contrast.SaveBinaryFile((folder / "4-per-contrast.tvb").string()), 0);
  }

  // F9 of the legacy result: the template made for it is preselected.
  ASSERT_NE(Open(LegacyResult(), 0), nullptr);
  whichDocuments = 2;
  g_ReportSettings().SetInt("WhichDocuments", whichDocuments);
  sourceFolder = folder.string();
  const std::string pdf = Report("PmdBasicResult.xml", "pmd-results.pdf");
  ASSERT_FALSE(pdf.empty()) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(preselected, "PmdBasicResult.xml");
  std::string summary;
  for (const std::string& box : Boxes())
    if (box.find("documents successfully processed") != std::string::npos) summary = box;
  EXPECT_EQ(summary.rfind("3 documents successfully processed in", 0), 0u) << summary;
  EXPECT_NE(summary.find("\n4-per-contrast.tvb: Unsuitable template"), std::string::npos) << summary;
  const std::string text = PdfText(pdf);
  size_t at = 0;
  for (const char* name : {"1-legacy.tvb", "2-jarn.tvb", "3-pdl.tvb"}) {
    at = text.find(name, at);
    ASSERT_NE(at, std::string::npos) << name << "\n" << text;
  }
  EXPECT_EQ(MeasuredDates(text), 3) << text;
  EXPECT_EQ(text.find("4-per-contrast.tvb"), std::string::npos) << text;

  // A full result's own F9 still preselects the template made for it (once
  // no choice of an earlier run is remembered).
  opened.clear();
  whichDocuments = 0;
  g_ReportSettings().SetInt("WhichDocuments", whichDocuments);
  g_ReportSettings().Remove("TemplateFile");
  ASSERT_NE(Open(JarnResult(), 0), nullptr);
  const std::string own = Report("PmdBasicResult.xml", "jarn.pdf");
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(preselected, "PmdResult.xml");
  EXPECT_EQ(MeasuredDates(PdfText(own)), 1);
}

// The rows of an exported page's value table, label and value.
std::vector<std::pair<std::string, std::string>> ValueRows(const std::string& html) {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::regex row(R"re(<tr><td class="name">([^<]*)</td><td>([^<]*)</td></tr>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it)
    rows.emplace_back((*it)[1].str(), (*it)[2].str());
  return rows;
}

// The exports print values, not template fields: the Jarn PMD result names
// the resolution it was evaluated with, and a value shows its unit once (the
// label of a value that carries its unit names none). A PER contrast result
// goes to its own page: its contrast as the ratio it is, no delay it never
// had.
TEST_F(ProgramReports, ExportsPrintEachValueWithItsUnitOnceAndNoTemplateField) {
  CDeviceGallery* jarn = Open(JarnResult(), 0);
  ASSERT_NE(jarn, nullptr);
  const std::string resolution = Shown(*jarn, "Resolution");
  const std::string pmd = Shown(*jarn, "PMD");
  ASSERT_FALSE(resolution.empty()) << "the record names its resolution";
  ASSERT_TRUE(pmd.ends_with(" ps")) << pmd;
  const std::string html = Export(*jarn, "jarn.htm");
  ASSERT_FALSE(html.empty()) << ::testing::PrintToString(Boxes());
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(#[A-Za-z]\w*#)"))) << html;
  const auto rows = ValueRows(html);
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(std::string("PMD"), pmd)), rows.end()) << html;
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::make_pair(std::string("Resolution [nm]"), resolution)), rows.end())
      << html;
  for (const auto& [label, value] : rows) {
    std::smatch unit;
    if (std::regex_search(label, unit, std::regex(R"(\[([^\]]+)\])"))) {
      EXPECT_FALSE(value.ends_with(" " + unit[1].str())) << label << " " << value;
    }
  }
  const std::string rtf = Export(*jarn, "jarn.rtf");
  EXPECT_FALSE(std::regex_search(rtf, std::regex(R"(#[A-Za-z]\w*#)"))) << rtf.substr(0, 800);
  EXPECT_NE(rtf.find("PMD\\tab " + pmd), std::string::npos) << rtf.substr(0, 800);

  // A PER contrast result as that application saves it.
  Saved contrastFile{(out.Path() / "per-contrast.tvb").string(), {}};
  {
    CMeasurementPMD contrast;
    contrast.SetMeasurementType(CMeasurementPMD::kTypeFull);
    contrast.SetRowCount(2);
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < CMeasurementPMD::kRowFloats; ++column) contrast.SetRowFloat(row, column, 0.0f);
      contrast.SetRowFloat(row, 0, 1550.0f + row);
      contrast.SetRowFloat(row, 4, 100.0f);
    }
    contrast.GetProperties().SetString(CMeasurementPMD::kResultOfKey, CMeasurementPMD::kPerContrastResult);
    contrast.GetProperties().SetString("Date", "2026/12/15 10:00:00");
    ASSERT_EQ(contrast.SaveBinaryFile(contrastFile.file), 0);
  }
  CDeviceGallery* contrast = Open(contrastFile, 0);
  ASSERT_NE(contrast, nullptr);
  const std::string page = Export(*contrast, "per-contrast.htm");
  ASSERT_FALSE(page.empty()) << ::testing::PrintToString(Boxes());
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(#[A-Za-z]\w*#)"))) << page;
  EXPECT_NE(page.find("<h1>PER Contrast Result</h1>"), std::string::npos) << page;
  const auto contrastRows = ValueRows(page);
  EXPECT_NE(std::find(contrastRows.begin(), contrastRows.end(),
                      std::make_pair(std::string("Average contrast"), std::string("100.000 (20.00 dB)"))),
            contrastRows.end())
      << page;
  EXPECT_EQ(page.find(" ps<"), std::string::npos) << page;
  EXPECT_EQ(page.find("mW"), std::string::npos) << page;
  const std::string contrastRtf = Export(*contrast, "per-contrast.rtf");
  EXPECT_FALSE(std::regex_search(contrastRtf, std::regex(R"(#[A-Za-z]\w*#)"))) << contrastRtf.substr(0, 800);
  EXPECT_NE(contrastRtf.find("100.000 (20.00 dB)"), std::string::npos) << contrastRtf.substr(0, 800);
}

// The report wizard as a user goes through it: the device under test and
// the operator typed for one document's report stay what the user typed,
// within the session for the next document's report and in the saved report
// settings for the next start. Each run opens in the documents mode the user
// chose last.
TEST_F(ProgramReports, TwoDocumentsReportsKeepTheTypedOperatorAndDeviceUnderTest) {
  driveWizard = true;
  ASSERT_NE(Open(PmdResult(), 0), nullptr);
  typed = {{"DUT", "Fibre PMD-7"}, {"Operator", "Ada Lovelace"}};
  const std::string pmd = Report("PmdResult.xml", "facts-pmd.pdf");
  ASSERT_FALSE(pmd.empty()) << ::testing::PrintToString(Boxes());
  ASSERT_EQ(shownFacts.count("DUT"), 1u);
  ASSERT_EQ(shownFacts.count("Operator"), 1u);
  EXPECT_EQ(shownFacts.at("DUT"), "");
  const std::string pmdText = PdfText(pmd);
  EXPECT_NE(pmdText.find("Fibre PMD-7"), std::string::npos) << pmdText;
  EXPECT_NE(pmdText.find("Ada Lovelace"), std::string::npos) << pmdText;

  // Another document: the page offers what was typed, and its report
  // carries it.
  ASSERT_NE(Open(SopRecord(), 1), nullptr);
  typed.clear();
  opened.clear();
  const std::string sop = Report("Standard.xml", "facts-sop.pdf");
  ASSERT_FALSE(sop.empty()) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(shownFacts["DUT"], "Fibre PMD-7");
  EXPECT_EQ(shownFacts["Operator"], "Ada Lovelace");
  EXPECT_EQ(shownDocuments, 0);
  const std::string sopText = PdfText(sop);
  EXPECT_NE(sopText.find("Fibre PMD-7"), std::string::npos) << sopText;
  EXPECT_NE(sopText.find("Ada Lovelace"), std::string::npos) << sopText;

  // The saved report settings hold them for the next start, beside the
  // values the generator itself writes there.
  const fs::path saved = out.Path() / "ReportSettings.cfg";
  ASSERT_EQ(SaveReportSettings(saved.string().c_str()), 0);
  const std::string file = RunningProgram::ReadFile(saved);
  EXPECT_NE(file.find("Fibre PMD-7"), std::string::npos) << file;
  EXPECT_NE(file.find("Ada Lovelace"), std::string::npos) << file;
  EXPECT_NE(file.find("SourceFilename"), std::string::npos) << file;

  // A folder run, then the current document chosen again: the wizard opens
  // in the mode last chosen, and a value typed for the folder run is the
  // one offered next.
  const fs::path folder = out.Path() / "facts-folder";
  fs::create_directories(folder);
  fs::copy_file(SopRecord().file, folder / "sop.tvb");
  sourceFolder = folder.string();
  whichDocuments = 2;
  typed = {{"DUT", "Batch fibre"}};
  opened.clear();
  ASSERT_NE(Open(SopRecord(), 1), nullptr);
  ASSERT_FALSE(Report("Standard.xml", "facts-folder.pdf").empty()) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(shownFacts["DUT"], "Fibre PMD-7");
  whichDocuments = 0;
  typed.clear();
  opened.clear();
  ASSERT_NE(Open(SopRecord(), 1), nullptr);
  const std::string current = Report("Standard.xml", "facts-current.pdf");
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(shownDocuments, 2) << "the mode chosen last";
  EXPECT_EQ(shownFacts["DUT"], "Batch fibre");
  EXPECT_EQ(shownFacts["Operator"], "Ada Lovelace");
  EXPECT_NE(PdfText(current).find("Batch fibre"), std::string::npos);
  opened.clear();
  ASSERT_NE(Open(SopRecord(), 1), nullptr);
  ASSERT_FALSE(Report("Standard.xml", "facts-current2.pdf").empty());
  EXPECT_EQ(shownDocuments, 0) << "the mode chosen last";
}

// The Report Generator leaves out the charts' summary box for its pictures
// only: a result opened after a report, of the current document or of a
// folder, shows its summary box (Date, the averages) without a press of the
// chart's comment button.
TEST_F(ProgramReports, AResultOpenedAfterAReportShowsItsSummaryBox) {
  ASSERT_TRUE(PmdResult().failure.empty()) << PmdResult().failure;
  const fs::path folder = out.Path() / "summary-batch";
  fs::create_directories(folder);
  fs::copy_file(PmdResult().file, folder / "batch.tvb");
  const struct {
    const char* what;
    int which;  // the wizard's documents: 0 the current one, 2 a folder
  } runs[] = {{"current document", 0}, {"folder", 2}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    ASSERT_NE(Open(PmdResult(), 0), nullptr);
    whichDocuments = run.which;
    g_ReportSettings().SetInt("WhichDocuments", whichDocuments);
    sourceFolder = run.which == 2 ? folder.string() : std::string();
    opened.clear();
    ASSERT_FALSE(Report("PmdResult.xml", "summary-" + std::to_string(run.which) + ".pdf").empty())
        << ::testing::PrintToString(Boxes());

    const Saved later{out.File("later-" + std::to_string(run.which) + ".tvb"), {}};
    fs::copy_file(PmdResult().file, later.file);
    CDeviceGallery* gallery = Open(later, 0);
    ASSERT_NE(gallery, nullptr);
    CViewGraph* chart = nullptr;
    for (QMdiSubWindow* window : area.subWindowList())
      for (CViewGraph* view : window->findChildren<CViewGraph*>())
        if (view->GetDevice() == gallery) chart = view;
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(chart->GetCommentLabel(), nullptr);
    EXPECT_TRUE(chart->GetCommentLabel()->IsVisible());
    EXPECT_NE(chart->GetCommentText().find("Date"), std::string::npos) << chart->GetCommentText();
  }
}

// The PMD/PDL/Loss application of the shipped program, active, and the
// PDFs its serial bar writes.
class ProgramSerialReports : public ::testing::Test {
 protected:
  // The program in `folder` (under TMPDIR); `settings` adds to the
  // emulated bench's.
  void Start(const std::string& folder, const std::function<void(SettingsFile&)>& settings = {}) {
    SettingsFile bench;
    travo::e2e::EmulatedInstruments(bench, "CAlgorithmPDL", "1");
    if (settings) settings(bench);
    const char* tmp = std::getenv("TMPDIR");
    program = std::make_unique<RunningProgram>(TRAVO_PROGRAM, fs::path(tmp ? tmp : "/tmp") / folder, bench);
    ASSERT_TRUE(program->Started()) << program->Output();
    ASSERT_EQ(program->Send(target, "Activate").status, 0) << program->Output();
  }

  // The PDF the serial bar writes for the DUT "<product>#<serial>" into
  // `folder`, once written; empty when none came within the limit.
  fs::path SerialReport(const fs::path& folder, const std::string& product, const std::string& serial) {
    fs::create_directories(folder);
    if (program->Send(target, "SerialMeasurement").status != 0 ||
        program->Send("TestProbe", "SerialDUT " + folder.string() + ";" + product + ";" + serial).status != 0)
      return {};
    // The DUT's file and report are named "<product>#<serial>".
    fs::path pdf;
    travo::e2e::Eventually(
        [&] {
          std::error_code error;
          for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".pdf" && entry.path().filename().string().rfind(product + "#", 0) == 0 &&
                fs::file_size(entry.path(), error) > 0)
              pdf = entry.path();
          return !pdf.empty();
        },
        std::chrono::seconds(120));
    program->Send(target, "StopMeasurement");
    return pdf;
  }

  const std::string target = "CompTest1";
  std::unique_ptr<RunningProgram> program;
};

// A serial DUT of the PMD/PDL/Loss application gets its PDF with its own
// identity, and that identity stays in its report: the report settings the
// program keeps for every later report (and saves for the next session)
// never hold it.
TEST_F(ProgramSerialReports, ASerialDUTsIdentityStaysInItsOwnReport) {
  Start("program-serial");
  if (HasFatalFailure()) return;
  const fs::path pdf = SerialReport(program->Root() / "serial", "PRD-77", "SN-0042");
  ASSERT_FALSE(pdf.empty()) << program->Output();
  const Tool text = RunTool("pdftotext -layout " + Quote(pdf.string()) + " -");
  EXPECT_NE(text.output.find("PRD-77"), std::string::npos) << text.output;

  EXPECT_EQ(program->Stop(), 0) << program->Output();
  std::string saved;
  for (const auto& entry : fs::recursive_directory_iterator(program->Root()))
    if (entry.path().filename() == "ReportSettings.cfg") saved += RunningProgram::ReadFile(entry.path());
  ASSERT_FALSE(saved.empty()) << "the report settings are saved at the end of the session";
  for (const char* leaked : {"\"ProductSN\"", "\"DUT\"", "\"ProductNumber\"", "SN-0042"})
    EXPECT_EQ(saved.find(leaked), std::string::npos) << leaked << "\n" << saved;
}

// The report leaves the charts' summary box out of its pictures only: the
// DUT's result, opened in the same session after its PDF was written, shows
// its summary box (the Date, the averages) in the program's window.
TEST_F(ProgramSerialReports, AResultOpenedAfterTheReportShowsItsSummaryBox) {
  // Opening a file brings no post-processing box, which would wait for
  // nobody.
  Start("program-serial-summary",
        [](SettingsFile& settings) { settings.Int("Options", "ModeShowPostProcessAutomatically", 0); });
  if (HasFatalFailure()) return;
  const fs::path pdf = SerialReport(program->Root() / "serial", "PRD-78", "SN-0043");
  ASSERT_FALSE(pdf.empty()) << program->Output();
  const fs::path result = fs::path(pdf).replace_extension(".tvb");
  ASSERT_TRUE(fs::exists(result)) << result;

  std::string told;
  ASSERT_EQ(travo::e2e::OpenLocal(program->Root(), result, told), 0) << told;
  ASSERT_TRUE(travo::e2e::Eventually(
      [&] {
        for (const travo::e2e::ShownView& view : travo::e2e::Views(*program))
          if (view.kind == "chart" && view.active && view.target != target) return true;
        return false;
      },
      std::chrono::seconds(20)))
      << program->Send("TestProbe", "Views").reply;
  const std::string comment = program->Send("TestProbe", "Comment").reply;
  EXPECT_NE(comment.find("Date"), std::string::npos) << "no summary box: \"" << comment << "\"";
  EXPECT_NE(comment.find("Average DGD"), std::string::npos) << comment;
}

TEST(ProgramUserGuide, HelpOpensTheShippedUserGuide) {
  travo::test::ScopedEnv home{"TRAVO_HOME", ProgramFolder().string()};
  std::string opened;
  const std::string why = travo::OpenUserGuide([&](const std::string& path, const std::string&) {
    opened = path;
    return true;
  });
  EXPECT_EQ(why, "");
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(fs::canonical(opened), fs::canonical(ProgramFolder().parent_path() / "Manuals" / "TravoUserGuide.pdf"));
  const Tool info = RunTool("pdfinfo " + Quote(opened));
  EXPECT_EQ(info.status, 0) << info.output;
  const Tool text = RunTool("pdftotext " + Quote(opened) + " -");
  for (const char* topic : {"Starting in emulation", "PMD/PDL/Loss", "Exports", "Reports", "Remote control"})
    EXPECT_NE(text.output.find(topic), std::string::npos) << topic;
}

}  // namespace

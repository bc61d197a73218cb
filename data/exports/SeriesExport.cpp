// The exports of a measurement series: comma-separated text with one column
// per record and quantity, and the MATLAB structure array "DataSeries".
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "AtomicFile.h"
#include "FileUtils.h"
#include "Format.h"
#include "InstrumentErrors.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "NumericEngine.h"
#include "PromptHost.h"
#include "RecordExport.h"
#include "RecordKinds.h"
#include "StringUtil.h"
#include "services/AppCounters.h"
#include "services/AppLocale.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

namespace {

std::string LowerExtension(const std::string& path) {
  std::string extension;
  SplitExtension(GetFileNameOfPath(path), extension);
  return travo::ToLowerAscii(extension);
}

// Closes the progress window on every way out.
class ProgressScope {
 public:
  ProgressScope() : m_window(travo::PromptHost().OpenProgress("Exporting measurement series")) {}
  ~ProgressScope() {
    if (m_window) m_window->Close();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  travo::IProgressWindow* operator->() const { return m_window.get(); }
  explicit operator bool() const { return m_window != nullptr; }

 private:
  std::unique_ptr<travo::IProgressWindow> m_window;
};

}  // namespace

// --- Text --------------------------------------------------------------------

void CMeasurementSeries::WritePropertyRow(std::string& out, const std::string& label, const std::string& key,
                                          int repeat) {
  travo::IAppLocale& app = travo::AppLocale();
  const char sep = app.GetListSeparator();
  const char decimal = app.GetDecimalSeparator();
  out += label;
  for (size_t i = 0; i < m_Items.size(); ++i) {
    if (i > 0) out += sep;
    const CPropertyList& properties = m_Items[i]->GetProperties();
    for (int k = 0; k < repeat; ++k) {
      if (k > 0) out += sep;
      CPropertyElement* element = properties.Find(key);
      if (!element) continue;
      if (element->m_Type == CPropertyElement::typeDouble || element->m_Type == CPropertyElement::typeValueWithText) {
        // An element's own format comes from a file: it is checked first.
        std::string text = key == "TimeCount" ? travo::StrFormat("%.3f", properties.GetDouble(key, 0.0))
                                              : travo::FormatNumber(element->m_Format, properties.GetDouble(key, 0.0));
        std::replace(text.begin(), text.end(), '.', decimal);
        out += text;
      } else {
        out += element->FormatValue();
      }
    }
  }
  out += '\n';
}

void CMeasurementSeries::WriteSopSeriesText(std::string& out) {
  travo::IAppLocale& app = travo::AppLocale();
  const char sep = app.GetListSeparator();
  const char decimal = app.GetDecimalSeparator();
  const CPropertyList& first = m_Items.front()->GetProperties();
  auto number = [&](const char* format, double value) { return travo::FormatDecimal(format, value, decimal); };

  out += travo::StrFormat("Title:%c%s\n", sep, m_Properties.GetStringEx("Title").c_str());
  out += travo::StrFormat("Operator:%c%s\n", sep, m_Properties.GetStringEx("Operator").c_str());
  out += travo::StrFormat("Comment:%c%s\n", sep, travo::RemoveLineFeeds(m_Properties.GetStringEx("Comment")).c_str());
  out += travo::StrFormat("Sampling Rate [kHz]:%c", sep) + number("%f\n", first.GetDouble("SamplingRate", 0.0));
  out += travo::StrFormat("Samples:%c", sep) + number("%f\n", m_Properties.GetDouble("Samples", 0.0));
  // The SOP record keeps the trigger source as "Trigger Source"; older
  // series wrote it without the blank.
  const double trigger = m_Properties.Find("Trigger Source") ? m_Properties.GetDouble("Trigger Source", 0.0)
                                                             : m_Properties.GetDouble("TriggerSource", 0.0);
  out += travo::StrFormat("Trigger Source:%c", sep) + number("%f\n", trigger);
  out +=
      travo::StrFormat("PreTriggerSamples:%c", sep) + number("%f\n", m_Properties.GetDouble("PreTriggerSamples", 0.0));
  out += travo::StrFormat("PostTriggerSamples:%c", sep) +
         number("%f\n", m_Properties.GetDouble("PostTriggerSamples", 0.0));
  out += travo::StrFormat("Sense Angle [deg]:%c", sep) + number("%f\n", m_Properties.GetDouble("TrigSenseAngle", 0.0));
  out += travo::StrFormat("Sense Time [s]:%c", sep) + number("%.3f\n", m_Properties.GetDouble("TrigSenseTime", 0.0));
  out += travo::StrFormat("Time Count [s]:%c", sep) + number("%.3f\n", first.GetDouble("TimeCount", 0.0));
  out += '\n';

  const int rows = m_Items.front()->GetRowCount();
  const char* const headers[] = {"%d:DOP", "%d:S0 [mW]", "%d:S1 [mW]", "%d:S2 [mW]", "%d:S3 [mW]"};
  for (int block = 0; block < 5; ++block) {
    WritePropertyRow(out, travo::StrFormat("Date:%c%c", sep, sep), "Date", 1);
    WritePropertyRow(out, travo::StrFormat("TimeCount [s]:%c%c", sep, sep), "TimeCount", 1);
    out += travo::StrFormat("Lambda [nm]%cTime [s]%c", sep, sep);
    for (size_t i = 0; i < m_Items.size(); ++i) {
      if (i > 0) out += sep;
      out += travo::StrFormat(headers[block], static_cast<int>(i));
    }
    out += '\n';
    for (int r = 0; r < rows; ++r) {
      out += number("%.8g", m_Items.front()->GetXValue(r, CMeasurementGeneric::axisWavelength));
      out += sep;
      out += number("%g", m_Items.front()->GetXValue(r, CMeasurementGeneric::axisTime));
      out += sep;
      for (size_t i = 0; i < m_Items.size(); ++i) {
        if (i > 0) out += sep;
        const auto* sop = static_cast<const CMeasurementSOP*>(m_Items[i].get());
        const CStokesVector v = r < sop->GetRowCount() ? sop->GetStokes(r) : CStokesVector();
        const float values[5] = {v.GetDOP(), v.S0, v.S1, v.S2, v.S3};
        out += number("%.5g", values[block]);
      }
      out += '\n';
    }
    out += '\n';
  }
}

void CMeasurementSeries::WritePmdSeriesText(std::string& out) {
  travo::IAppLocale& app = travo::AppLocale();
  const char sep = app.GetListSeparator();
  const char decimal = app.GetDecimalSeparator();
  auto number = [&](const char* format, double value) { return travo::FormatDecimal(format, value, decimal); };

  out += travo::StrFormat("Title:%c%s\n", sep, m_Properties.GetStringEx("Title").c_str());
  out += travo::StrFormat("Operator:%c%s\n", sep, m_Properties.GetStringEx("Operator").c_str());
  out += travo::StrFormat("Comment:%c%s\n", sep, travo::RemoveLineFeeds(m_Properties.GetStringEx("Comment")).c_str());
  out += '\n';
  static const char* const kRows[][2] = {
      {"Date:%c", "Date"},
      {"TimeCount [s]:%c", "TimeCount"},
      {"PMD [ps]:%c", "PMD"},
      {"AvrgPDL [dB]:%c", "AvrgPDL"},
      {"Loss [mW/Rel]:%c", "Loss"},
      {"SOPMD [ps^2]:%c", "SOPMD"},
      {"PCD [ps^2]:%c", "PCD"},
      {"Depol [ps^2]:%c", "Depol"},
      {"Resolution [nm]:%c", "Resolution"},
  };
  for (const auto& row : kRows) WritePropertyRow(out, travo::StrFormat(row[0], sep), row[1], 1);
  out += '\n';

  struct Block {
    const char* header;
    int element;
  };
  static const Block kBlocks[] = {
      {"%d:DGD [ps]", 1},     {"%d:PDL [dB]", 3},      {"%d:Power [mW/Rel]", 4}, {"%d:TE [mW/Rel]", 11},
      {"%d:TM [mW/Rel]", 12}, {"%d:PDLPSP s1", 5},     {"%d:PDLPSP s2", 6},      {"%d:PDLPSP s3", 7},
      {"%d:PSP s1", 8},       {"%d:PSP s2", 9},        {"%d:PSP s3", 10},        {"%d:SOPMD [ps^2]", 13},
      {"%d:PCD [ps^2]", 14},  {"%d:Depol [ps^2]", 15},
  };
  const int rows = m_Items.front()->GetRowCount();
  for (const Block& block : kBlocks) {
    WritePropertyRow(out, travo::StrFormat("Date:%c", sep), "Date", 1);
    WritePropertyRow(out, travo::StrFormat("TimeCount [s]:%c", sep), "TimeCount", 1);
    out += travo::StrFormat("Lambda [nm]%c", sep);
    for (size_t i = 0; i < m_Items.size(); ++i) {
      if (i > 0) out += sep;
      out += travo::StrFormat(block.header, static_cast<int>(i));
    }
    out += '\n';
    for (int r = 0; r < rows; ++r) {
      out += number("%.8g", m_Items.front()->GetXValue(r, CMeasurementGeneric::axisWavelength));
      out += sep;
      for (size_t i = 0; i < m_Items.size(); ++i) {
        if (i > 0) out += sep;
        const auto* pmd = static_cast<const CMeasurementPMD*>(m_Items[i].get());
        out += number("%.5g", pmd->GetRowFloat(r, block.element));
      }
      out += '\n';
    }
    out += '\n';
  }
}

int CMeasurementSeries::ExportCsv(const std::string& path) {
  ProgressScope progress;
  if (m_Items.empty()) return kNotSupported;
  for (size_t i = 0; i + 1 < m_Items.size(); ++i) {
    const CMeasurementGeneric& a = *m_Items[i];
    const CMeasurementGeneric& b = *m_Items[i + 1];
    if (std::strcmp(a.GetRuntimeClass()->m_lpszClassName, b.GetRuntimeClass()->m_lpszClassName) != 0 ||
        a.GetRowCount() != b.GetRowCount())
      return kUnsupportedOperation;
  }
  // The layout of the records' kind: Stokes rows or PMD results; imported
  // tables have none.
  const travo::records::RecordKind* kind = travo::records::KindOfRecord(*m_Items.front());
  std::string text;
  if (kind && kind->content == travo::records::Content::kStokes)
    WriteSopSeriesText(text);
  else if (kind && travo::records::HoldsPmdResults(*kind))
    WritePmdSeriesText(text);
  else
    return kUnsupportedOperation;
  // Written whole into a new file that replaces the old one, so that a
  // failed export never leaves a half-written file.
  std::string error;
  if (!travo::WriteFileAtomically(path, text, &error)) {
    travo::AppLog().LogWarning(travo::StrFormat("Could not write %s: %s", path.c_str(), error.c_str()), __FILE__,
                               __LINE__);
    return kCannotOpen;
  }
  travo::AppStatus().ProcessPaintMessages();
  if (progress && progress->IsCancelled()) return kCancelled;
  return kOk;
}

// --- Engine ------------------------------------------------------------------

int CMeasurementSeries::ExportMatlab(int flags, const std::string& path) {
  ProgressScope progress;
  {
    travo::NumericEngineSession engine;
    if (!engine) return kNotSupported;
    engine->EvalString("clear DataSeries;");
  }
  const size_t n = m_Items.size();
  for (size_t i = 0; i < n; ++i) {
    if (progress) progress->SetPercent(static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100.0));
    // The record leaves its "Data" in the workspace, neither saved nor
    // followed by the after-export statement.
    m_Items[i]->ExportMatlab(flags | 1, std::string());
    {
      travo::NumericEngineSession engine;
      if (!engine) return kNotSupported;
      engine->EvalString(travo::StrFormat("DataSeries(%d).Data=Data;", static_cast<int>(i) + 1));
    }
    travo::AppStatus().ProcessPaintMessages();
    if (progress && progress->IsCancelled()) break;
  }
  travo::NumericEngineSession engine;
  if (!engine) return kNotSupported;
  engine->EvalString("Data=DataSeries;clear DataSeries;");
  if (!path.empty()) return travo::EngineSave(engine.Engine(), path, "Data");
  if (!(flags & 1))
    engine->EvalString(travo::AppSettings().GetSettingString("Options", "MATLABExportPMD", "OnExportPMD;"));
  return kOk;
}

int CMeasurementSeries::ExportSeries(int flags, const std::string& path) {
  if (m_Items.empty()) return kNotSupported;
  if (m_Items.size() == 1) return m_Items.front()->ExportMatlab(flags, path);
  const int answer =
      travo::AppCounters().AppMessageBox("Export complete series ?", travo::MB_YESNOCANCEL | travo::MB_ICONQUESTION);
  if (answer == travo::IDYES) return ExportMatlab(flags, path);
  if (answer == travo::IDNO) return GetAt(-1)->ExportMatlab(flags, path);
  return kNotSupported;
}

int CMeasurementSeries::ExportDialog(CObject* owner) {
  travo::IAppCounters& app = travo::AppCounters();
  // Timers and remote commands wait while the export asks and works.
  travo::ScopedMessageBoxCount modal(app);
  if (m_Items.empty()) return kNotSupported;
  if (m_Items.size() == 1) {
    m_Items.front()->ExportDialog(owner);
    return kNotSupported;
  }
  const int answer = app.AppMessageBox(
      "You can export the currently displayed measurement\nor export the complete measurement series.\n"
      "Export complete series ?",
      travo::MB_YESNOCANCEL | travo::MB_ICONQUESTION);
  if (answer == travo::IDNO) {
    GetAt(-1)->ExportDialog(owner);
    return kNotSupported;
  }
  if (answer != travo::IDYES) return kNotSupported;

  travo::FileDialogRequest request;
  request.open = false;
  request.filter = "Comma Separated Values (*.csv)|*.csv|MAT-File (*.mat)|*.mat|All Files (*.*)|*.*||";
  request.defaultName = LastExportPath();
  request.defaultExtension = "csv";
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return kNotSupported;
  const std::string path = request.paths.front();
  LastExportPath() = path;
  const std::string extension = LowerExtension(path);
  if (extension == ".mat") {
    // An engine that is missing or busy has said so itself; a file the
    // engine could not save is told like a text file that was not written.
    const int status = ExportMatlab(0, path);
    if (status != kCannotOpen) return kNotSupported;
    travo::ScopedMessageBoxCount box(app);
    travo::InstrumentErrorMessageBox("Could not write file.", status);
    return status;
  }
  if (extension == ".csv") {
    const int status = ExportCsv(path);
    if (status != kOk) {
      travo::ScopedMessageBoxCount box(app);
      travo::InstrumentErrorMessageBox("Could not write file.", status);
    }
    return status;
  }
  app.AppMessageBox("Unknown File Extension", travo::MB_OK | travo::MB_ICONEXCLAMATION);
  return kNotSupported;
}

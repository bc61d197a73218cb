/*
 * Merges measurement files into one series document, and evaluates stored raw sweeps again at
 * another resolution. The import command turns a folder into a file list for the merge, then
 * titles and saves the document that comes back. The recalculation command collects files and
 * options first, then takes the files one by one through load, evaluation and save. A file that
 * fails is logged and passed over, except the first file of a merge, which supplies the document
 * itself.
 */
#include "SeriesTools.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "EvaluationPMD.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "Paths.h"
#include "PromptHost.h"
#include "StoredDoc.h"
#include "TrevanorApp.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace travo {

namespace {

// Titles "Series%04d" count up over the whole run.
std::atomic<int> g_seriesCounter{0};

constexpr int kCancelled = 87;
constexpr int kSomeFailed = 69;

// The caller passes its own __LINE__; the macro written in here would name this line in every log
// entry.
void LogWarning(const std::string& text, int line) { AppLog().LogWarning(text, __FILE__, line); }

// Asks before an existing file is replaced; true when it may be written.
bool MayWrite(const std::string& path) {
  if (!FileExists(path)) return true;
  const std::string question = StrFormat("%s already exists. Overwrite ?", GetFileNameOfPath(path).c_str());
  return AppCounters().AppMessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace

CStoredDoc* MergeSeriesFiles(std::vector<std::string> files) {
  if (files.empty()) return nullptr;
  // The order is by character, not by number: "run10.tvb" comes before "run2.tvb", while
  // "run02.tvb" comes before "run10.tvb". It decides which file supplies the document and in which
  // order the records are appended.
  std::sort(files.begin(), files.end());
  std::unique_ptr<IProgressWindow> progress =
      PromptHost().OpenProgress(StrFormat("Importing %s", GetFileNameOfPath(files.front()).c_str()));
  IAppDevices& app = AppDevices();
  CStoredDoc* document = DynamicDowncast<CStoredDoc>(app.OpenDocumentFile(files.front()));
  if (!document) {
    LogWarning(StrFormat("Series import: %s could not be opened", files.front().c_str()), __LINE__);
    progress->Close();
    return nullptr;
  }
  // The first record is stripped like the later ones in the loop, so that no sub-data, such as a
  // raw sweep, enters the series.
  if (CMeasurementGeneric* current = document->GetCurrentMeasurement()) current->DeleteAllSubData();
  // The series is no longer the first file: it gets a file only when it is
  // saved under a name of its own.
  document->SetPathName("", false);
  // The number is taken only after the first file has opened, so a failed open leaves no gap. The
  // first merge of a run is "Series0000".
  app.SetDocumentTitle(document, StrFormat("Series%04d", g_seriesCounter++), "");

  CMeasurementSeries* series = document->GetSeries();
  // The records of a measured kind are made by the table of kinds, of the
  // document's measurement type: the reader takes only files of the type it
  // expects, so a series never mixes the two PMD types. Imported kinds take
  // no further files.
  const records::RecordKind* kind = document->KindRow();
  const int count = static_cast<int>(files.size());
  // File 0 is already the document, so the loop starts at 1. With four files the window shows 25,
  // 50 and 75 percent.
  for (int i = 1; i < count; ++i) {
    const std::string& file = files[static_cast<size_t>(i)];
    progress->SetPercentDouble(i * 100.0 / count);
    progress->SetText(StrFormat("Importing %s", GetFileNameOfPath(file).c_str()));
    // Leaving the loop here still returns the document, so OnImportSeries titles and offers to
    // save a partly merged series like a complete one.
    if (progress->IsCancelled()) break;
    // Without a measured kind no record is made, and each remaining file gets its own warning
    // instead of the merge ending.
    std::unique_ptr<CMeasurementGeneric> record = kind && kind->measured ? records::NewRecord(*kind) : nullptr;
    if (!record || !series) {
      LogWarning(StrFormat("Series import: %s skipped, the series holds no records of its kind", file.c_str()),
                 __LINE__);
      continue;
    }
    const int status = record->LoadFile(file);
    if (status != 0) {
      LogWarning(StrFormat("Series import: %s skipped, it could not be loaded (%d)", file.c_str(), status), __LINE__);
      continue;
    }
    record->DeleteAllSubData();
    if (series->Add(*record) != 0)
      LogWarning(StrFormat("Series import: %s skipped, its record cannot join the series", file.c_str()), __LINE__);
  }
  AppDeviceEvents().SetDeviceStateChanged();
  progress->Close();
  return document;
}

// "/data/run1.tvb" with the prefix "Recalc_" becomes "/data/Recalc_run1.tvb". An empty prefix
// gives the path back unchanged, so the result would then go to the source file.
std::string RecalculatedFileName(const std::string& path, const std::string& prefix) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return prefix + path;
  return path.substr(0, slash + 1) + prefix + path.substr(slash + 1);
}

int RecalculateFile(const std::string& path, const RecalculateOptions& options, CMeasurementSeries& out,
                    std::string& reason) {
  out.RemoveAll(false);
  CMeasurementSeries input;
  // Starting from kBadFile makes a table without any PMD kind end as "not a PMD measurement file".
  int status = CMeasurementSeries::kBadFile;
  // The file's type is not known beforehand, so each PMD kind is tried until one loads. The series
  // is emptied before each try so that nothing from a failed load remains. A file that cannot be
  // opened ends the search, since another type would not help.
  for (const records::RecordKind& kind : records::Kinds()) {
    if (!records::HoldsPmdResults(kind)) continue;
    input.RemoveAll(false);
    status = input.LoadFile(path, kind.type);
    if (status == 0 || status == CMeasurementSeries::kCannotOpen) break;
  }
  if (status == CMeasurementSeries::kCannotOpen) {
    reason = "the file cannot be opened";
    return status;
  }
  // A file that loads but holds no records is refused too; otherwise an empty result would count
  // as success.
  if (status != 0 || input.GetCount() == 0) {
    reason = "not a PMD measurement file";
    return CMeasurementSeries::kBadFile;
  }
  out.GetProperties().CopyFrom(input.GetProperties());
  for (int i = 0; i < input.GetCount(); ++i) {
    CMeasurementGeneric* record = input.GetAt(i);
    auto* raw = DynamicDowncast<CMeasurementSOP>(record->FindSubData("SOPRawData"));
    // One record without a raw sweep ends the whole file. If records 0 and 1 have one and record 2
    // has none, `out` holds two results, and OnRecalculateTvbFiles saves neither.
    if (!raw) {
      reason = "no raw data kept to evaluate";
      return CMeasurementSeries::kNotSupported;
    }
    CMeasurementPMD result;
    // The copy leaves the old sub-data behind, so the result starts without the stored sweep; the
    // evaluation is told below whether to keep raw copies.
    result.CopyFrom(*record, CMeasurementGeneric::copyNoSubData);
    CEvaluationPMD evaluation;
    // The evaluation works through plain pointers: the sweep is sub-data of a record in `input`
    // and the result is a local, so both must live until Evaluate has returned.
    evaluation.m_pSource = raw;
    evaluation.m_pResult = &result;
    evaluation.m_nAutoResolution = 0;
    evaluation.m_dResolution = options.resolution;
    evaluation.m_nKeepRawCopies = options.keepRawData ? 1 : 0;
    evaluation.Evaluate();
    if (evaluation.GetStatus() != 0) {
      reason = StrFormat("evaluation failed (%d): %s", evaluation.GetStatus(),
                         VelkErrorConvertString(evaluation.GetStatus(), 0).c_str());
      return evaluation.GetStatus();
    }
    if (out.Add(result) != 0) {
      reason = "the result cannot be stored";
      return CMeasurementSeries::kNotSupported;
    }
  }
  return 0;
}

// --- Commands ----------------------------------------------------------------------

SeriesTools::SeriesTools(Host host) : m_host(std::move(host)) {}

CStoredDoc* SeriesTools::OnImportSeries() {
  IAppDeviceEvents& events = AppDeviceEvents();
  CStoredDoc* document = nullptr;
  {
    // This block ends the message-box scope before the closing event goes out. That event is also
    // sent after a cancelled chooser or a failed merge.
    ScopedMessageBoxCount modal;
    std::string folder = m_lastFolder.empty() && m_host.documentFolder ? m_host.documentFolder() : m_lastFolder;
    if (m_host.chooseFolder && m_host.chooseFolder(folder, kImportFolderFilter) && !folder.empty()) {
      folder = WithSlash(folder);
      // Remembered before the merge, so the next chooser opens here even if no document comes of
      // it.
      m_lastFolder = folder;
      std::vector<std::string> names;
      ListFiles(folder + "*.tvb", names, 1, 0);
      std::vector<std::string> files;
      for (const std::string& name : names) files.push_back(folder + name);
      document = MergeSeriesFiles(std::move(files));
      if (document) {
        std::string title = GetLastPathComponent(folder);
        std::string target = WithSlash(m_host.documentFolder ? m_host.documentFolder() : std::string());
        // Without a document folder the series goes beside the folder.
        if (target.empty()) target = WithSlash(GetFolderOfPath(folder.substr(0, folder.size() - 1)));
        if (title.empty()) title = "Series";
        // With the document folder "/docs" and the chosen folder "/data/run7/" the target is
        // "/docs/run7.tvb".
        target += title + ".tvb";
        if (MayWrite(target)) {
          AppDevices().SetDocumentTitle(document, title, target);
          document->DoSave(target, true);
        } else {
          // After a No the document stays open under its title but without a path, so it is not
          // tied to the file that was to be kept.
          AppDevices().SetDocumentTitle(document, title, "");
        }
        events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventDocumentsChanged, 0);
        events.SetDeviceStateChanged();
      }
    }
  }
  // The application is the source; it is no object of the registry.
  events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement, 0);
  return document;
}

int SeriesTools::OnRecalculateTvbFiles() {
  ScopedMessageBoxCount modal;
  IPromptHost& prompts = PromptHost();
  FileDialogRequest files;
  files.open = true;
  files.multiSelect = true;
  files.filter = kRecalculateFileFilter;
  if (m_host.documentFolder) files.folder = m_host.documentFolder();
  if (!prompts.FileDialog(files) || files.paths.empty()) return kCancelled;

  IAppSettings& settings = AppSettings();
  RecalculateOptions options;
  // Only this choice is carried over between calls; resolution and prefix start from the defaults
  // of RecalculateOptions each time.
  options.keepRawData = settings.GetSettingInt("Options", "KeepRawData", 1) != 0;
  InputFormRequest form;
  form.title = "Recalculate TVB-Files";
  form.fields[0].label = "Resolution (nm):";
  form.fields[0].format = "%.3f";
  // The smallest step that "%.3f" can show, which also keeps zero and negative resolutions out.
  form.fields[0].minimum = 0.001;
  form.fields[0].SetDouble(options.resolution);
  form.fields[1].label = "Filename Suffix:";
  form.fields[1].format = "%s";
  form.fields[1].text = options.prefix;
  form.choices[0].label = "Keep Raw Data:";
  form.choices[0].items = "No|Yes";
  form.choices[0].selection = options.keepRawData ? 1 : 0;
  if (prompts.InputForm(form) != IDOK) return kCancelled;
  options.resolution = form.fields[0].GetDouble();
  options.prefix = form.fields[1].text;
  options.keepRawData = form.choices[0].selection == 1;
  // Stored as soon as the form is confirmed, so it stays even if the conversion is cancelled
  // afterwards.
  settings.WriteSettingInt("Options", "KeepRawData", options.keepRawData ? 1 : 0);

  std::unique_ptr<IProgressWindow> progress = prompts.OpenProgress("Converting");
  std::string failures;
  bool cancelled = false;
  const int count = static_cast<int>(files.paths.size());
  for (int i = 0; i < count; ++i) {
    const std::string& path = files.paths[static_cast<size_t>(i)];
    const std::string name = GetFileNameOfPath(path);
    progress->SetText(StrFormat("Converting %s", name.c_str()));
    progress->SetPercentDouble(i * 100.0 / count);
    // Cancel is looked at only between files: an evaluation under way runs to its end, and files
    // already written stay.
    if (progress->IsCancelled()) {
      cancelled = true;
      break;
    }
    CMeasurementSeries result;
    std::string reason;
    if (RecalculateFile(path, options, result, reason) != 0) {
      failures += StrFormat("\n%s: %s", name.c_str(), reason.c_str());
      LogWarning(StrFormat("Recalculation of %s failed: %s", path.c_str(), reason.c_str()), __LINE__);
      continue;
    }
    const std::string target = RecalculatedFileName(path, options.prefix);
    // A declined overwrite drops the finished result without listing it as a failure, so the
    // command can still return 0.
    if (!MayWrite(target)) continue;
    if (result.SaveFile(target) != 0) {
      failures += StrFormat("\n%s: %s could not be written", name.c_str(), GetFileNameOfPath(target).c_str());
      LogWarning(StrFormat("Recalculation: %s could not be written", target.c_str()), __LINE__);
    }
  }
  progress->Close();

  std::string text = cancelled ? "Conversion aborted" : "Conversion successfully finished.";
  if (!failures.empty()) {
    text = cancelled ? "Conversion aborted.\n\nThese files could not be converted:"
                     : "Conversion finished.\n\nThese files could not be converted:";
    text += failures;
  }
  AppCounters().AppMessageBox(text, MB_OK | (failures.empty() ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
  // Cancelling outranks failures: with both, the message lists the failed files but the result is
  // kCancelled.
  if (cancelled) return kCancelled;
  return failures.empty() ? 0 : kSomeFailed;
}

}  // namespace travo

// The data-logging series is the same merge.
CObject* CTrevanorApp::OpenSeriesDocument(const std::vector<std::string>& paths) {
  // The merge takes its list by value and sorts that copy, so the caller's order is untouched.
  return travo::MergeSeriesFiles(paths);
}

// Series import and file recalculation: the work behind the commands "Import
// Series" (32836) and "Recalculate TVB-Files" (32837), without windows.
//
// "Import Series" merges the ".tvb" files of one folder into one series
// document and stores it in the document folder under the folder's name.
// MergeSeriesFiles is the merge itself; the application's
// OpenSeriesDocument (the data-logging series) is the same call.
// "Recalculate TVB-Files" evaluates the raw sweeps kept in stored PMD files
// again with another wavelength resolution and writes each result beside its
// file under a prefixed name.
//
// Documents are opened through travo::AppDevices().OpenDocumentFile (the
// window library's document manager) and named through SetDocumentTitle;
// questions, forms, file dialogs and progress windows go through the prompt
// host; device events through travo::AppDeviceEvents(). The folder chooser
// and the document folder come from the caller (SeriesTools::Host).
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandIds.h"

class CMeasurementGeneric;
class CMeasurementSeries;
class CStoredDoc;

namespace travo {

inline constexpr const char* kImportFolderFilter =
    "Trevanor Files (*.tvb)|*.tvb|All Files (*.*)|*.*|Show Folders Only|.||";
inline constexpr const char* kRecalculateFileFilter = "Trevanor Files (*.tvb)|*.tvb|All Files (*.*)|*.*||";

// Merges measurement files into one series document:
// - the names are sorted; the first file is opened as a document (null
//   when that fails: nothing else happens); the sub-data of its current
//   record is deleted; it is titled "Series%04d" from a counter of the run
//   that rises with every merge, and it loses the first file's path, so a
//   later Save never writes the series over that file;
// - every further file is loaded into a new record of the document's kind
//   (SOP for kind 1, PMD of the document's type for kinds 2 and 3), its
//   sub-data deleted and the record appended. A file that does not load as
//   such a record, or any file of a document of another kind, is skipped
//   and logged;
// - a progress window shows "Importing %s" and i / count percent; Cancel
//   ends the merge with the document as far as it got.
// The device state is marked changed. The document belongs to the document
// manager. Null for an empty list.
CStoredDoc* MergeSeriesFiles(std::vector<std::string> files);

struct RecalculateOptions {
  double resolution = 1.0;         // nm
  std::string prefix = "Recalc_";  // put in front of the file name
  bool keepRawData = true;         // the results keep the raw sweep
};

// The file beside `path` with `prefix` in front of its name.
std::string RecalculatedFileName(const std::string& path, const std::string& prefix);

// Evaluates every PMD record of the series file `path` again from its raw
// sweep (sub-record "SOPRawData") with the given resolution; `out` gets the
// results, which keep each record's title, properties and markers, and the
// series' properties. 0; otherwise the status and, in `reason`, why: 79 the
// file cannot be opened, 69 it is no PMD file, 17 a record keeps no raw
// sweep, else the evaluation's status. `out` is then incomplete.
int RecalculateFile(const std::string& path, const RecalculateOptions& options, CMeasurementSeries& out,
                    std::string& reason);

class SeriesTools {
 public:
  struct Host {
    // The folder chooser opened at `folder` with `filter`: true with the
    // chosen folder in `folder`. Empty: the user cancels.
    std::function<bool(std::string& folder, const std::string& filter)> chooseFolder;
    // The document folder, where merged series are stored.
    std::function<std::string()> documentFolder;
  };

  explicit SeriesTools(Host host);

  // Command 32836: a folder is chosen (the chooser opens where the last
  // import was taken from, at first the document folder), its ".tvb" files
  // are merged, the series is titled with the folder's name and stored as
  // "<document folder><name>.tvb" (an existing file only after "%s already
  // exists. Overwrite ?" was answered Yes), then device event 8 and the
  // state change; the open-message-box count is raised meanwhile and event
  // 2 ends the command. The merged document, or null.
  CStoredDoc* OnImportSeries();

  // Command 32837: files are chosen, then the form of "Resolution (nm):",
  // "Filename Suffix:" and "Keep Raw Data:" (kept in Options/"KeepRawData");
  // each file is recalculated and saved as RecalculatedFileName, an
  // existing target only after "%s already exists. Overwrite ?" was answered
  // Yes. The end says "Conversion successfully finished.", or "Conversion
  // aborted" when the user cancelled, followed by the files that could not
  // be converted and why. 0 done, 87 cancelled (a dialog or the progress),
  // 69 some file failed.
  int OnRecalculateTvbFiles();

  const std::string& LastImportFolder() const { return m_lastFolder; }

 private:
  Host m_host;
  std::string m_lastFolder;
};

}  // namespace travo

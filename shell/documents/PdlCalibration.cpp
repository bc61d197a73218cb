#include "PdlCalibration.h"

#include <string>

#include "AtomicFile.h"
#include "NumericEngine.h"
#include "PromptHost.h"
#include "StoredDoc.h"
#include "StreamPrimitives.h"
#include "services/AppCounters.h"
#include "services/AppProfile.h"

namespace travo {

namespace {

constexpr int kOk = 0;
constexpr int kNothingDone = 17;
constexpr int kFailed = -1;

void Tell(const std::string& text, unsigned icon) { AppCounters().AppMessageBox(text, MB_OK | icon); }

// A calibration file to read (`open`) or to write, starting in the folder
// the profile keeps under RecentOpen/`folderKey`; the chosen file is
// remembered as RecentOpen/"FilePathBin". Empty when cancelled.
std::string AskCalibrationFile(bool open, const char* folderKey) {
  IAppProfile& profile = AppProfile();
  FileDialogRequest request;
  request.open = open;
  request.filter = "Binary Files (*.bin)|*.bin|All Files (*.*)|*.*||";
  request.folder = profile.GetProfileString("RecentOpen", folderKey, "");
  bool chosen;
  {
    ScopedMessageBoxCount modal;
    chosen = PromptHost().FileDialog(request);
  }
  if (!chosen || request.paths.empty()) return {};
  profile.WriteProfileString("RecentOpen", "FilePathBin", request.paths.front());
  return request.paths.front();
}

int Finish(int status) {
  if (status == kOk)
    Tell("MATLAB script finished.", MB_ICONINFORMATION);
  else
    Tell("An error occurred.", MB_ICONERROR);
  return status;
}

}  // namespace

int RunPdlCalibration(CStoredDoc& document) {
  // Every way out of here gives the engine back.
  NumericEngineSession engine;
  // Only a document of Stokes records is calibrated; for any other the
  // command does nothing.
  const travo::records::RecordKind* kind = document.KindRow();
  if (!engine || !kind || kind->content != travo::records::Content::kStokes) return kNothingDone;
  if (!document.HasWavelengthSweep()) {
    Tell("PDL calibration can only be performed with a wavelength sweep.", MB_ICONEXCLAMATION);
    return Finish(kFailed);
  }

  InputFormRequest form;
  form.profileSection = "PDLDialog";
  form.fields[0].label = "Resolution [nm]:";
  form.fields[0].format = "%.3f";
  form.fields[0].SetDouble(0.5);
  form.choices[0].label = "Cal. data:";
  form.choices[0].items = "None|File|Flash";
  {
    ScopedMessageBoxCount modal;
    if (PromptHost().InputForm(form) != IDOK) return kNothingDone;
  }
  const double resolution = form.fields[0].GetDouble();
  const bool useFile = form.choices[0].selection == 1;

  std::string calibration;
  if (useFile) {
    const std::string path = AskCalibrationFile(true, "FilePathCalFileLoad");
    if (path.empty()) return kNothingDone;
    // A calibration that cannot be read is not replaced by none.
    if (ReadFileToString(path, calibration) != 0) return Finish(kFailed);
  }

  std::string output;
  bool haveOutput = false;
  int status = document.CalibratePdl(engine.Engine(), resolution, calibration, output, haveOutput);
  if (useFile && status == kOk) {
    // Without a result there is nothing to write over a calibration file.
    if (!haveOutput) return Finish(kFailed);
    const std::string path = AskCalibrationFile(false, "FilePathCalFileSave");
    if (path.empty()) return kNothingDone;
    if (!WriteFileAtomically(path, output)) status = kFailed;
  }
  return Finish(status);
}

}  // namespace travo

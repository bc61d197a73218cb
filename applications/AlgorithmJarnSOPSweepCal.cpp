// The transmitter calibration of the Jarn SOP sweep: the sweep record goes
// to the numeric engine's scripts ("TvbRead", "AnalyzeTolvanePMF"), which
// leave the calibration file "TolvaneCal0.bin" and its report
// "TolvaneCal0.txt" in the calibration folder; the user picks where the
// calibration is kept.
//
// The calibration folder is the application's own, below the user's runtime
// folder; every run starts from an empty one, so that no file of an earlier
// run is taken for this one's.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "AlgorithmJarnSOPSweep.h"
#include "FileUtils.h"
#include "Format.h"
#include "NumericEngine.h"
#include "Paths.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "RecordExport.h"
#include "StreamPrimitives.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

namespace {

constexpr const char* kSource = "AlgorithmJarnSOPSweepCal.cpp";
constexpr const char* kBinFilter = "Binary Files (*.bin)|*.bin|All Files (*.*)|*.*||";

// Removes the files an earlier run left in the folder. A listing that fails
// part-way stops there (the throwing increment of a range-for would escape).
void EmptyFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) || it->is_symlink(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

// Opens a file of the calibration with the desktop's program; false when
// no program took it.
bool OpenWithDesktop(const std::string& file, const std::string& folder) {
  if (ShellOpenFile(file, folder) > 32) return true;
  travo::AppLog().LogWarning("No program opened " + file, kSource, __LINE__);
  return false;
}

// The engine's messages: in the desktop's program for text files, or,
// where there is none, in a message box (the end of them, where they are
// long), so that a Yes to seeing them always shows them.
void ShowConsole(const std::string& console, const std::string& consoleFile, const std::string& folder) {
  if (OpenWithDesktop(consoleFile, folder)) return;
  constexpr size_t kShown = 3000;
  std::string text = console.size() > kShown ? "..." + console.substr(console.size() - kShown) : console;
  if (text.empty()) text = "(The engine printed nothing.)";
  travo::AppCounters().AppMessageBox("MATLAB messages (" + consoleFile + "):\n\n" + text,
                                     travo::MB_OK | travo::MB_ICONINFORMATION);
}

}  // namespace

std::string CAlgorithmJarnSOPSweep::CalibrationFolder() {
  const std::string runtime = travo::UserRuntimeFolder();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "JarnSweepCal/";
  return travo::MakeFolders(folder, 0700) ? folder : std::string();
}

int CAlgorithmJarnSOPSweep::MakeCalFile() {
  travo::IAppCounters& counters = travo::AppCounters();
  // 1. The record goes to the calibration folder.
  const std::string folder = CalibrationFolder();
  if (folder.empty()) {
    ReportMessage("The calibration folder could not be created.");
    return CVelkDriverPolarimeter::kCalFileOpen;
  }
  EmptyFolder(folder);
  if (const int saved = m_SOPData.SaveBinaryFile(folder + "CalFile.tvb"); saved != 0) {
    ReportDriverError(saved);
    return saved;
  }

  // 2. A sweep the transmitter saw a mode hop in is calibrated only on request.
  if (m_SOPData.GetProperties().GetDouble("TolvaneModehopDatagram", 0.0) > 0.5 &&
      counters.AppMessageBox("Warning: The measurement contains a modehop! Continue anyway ?",
                             travo::MB_YESNO | travo::MB_ICONWARNING) != travo::IDYES)
    return 0;

  // 3. The reference DGD; text that is no number keeps the stored value.
  travo::IAppSettings& settings = travo::AppSettings();
  double refDGD = settings.GetSettingDouble("Vantry", "RefDGD2", kDefaultRefDGD);
  {
    travo::InputFormRequest form;
    travo::InputField& field = form.fields[0];
    field.label = "RefDGD2 (PMF Tilt)";
    field.format = "%.3e";
    field.remembered = false;
    field.SetDouble(refDGD);
    travo::ScopedMessageBoxCount modal;
    if (travo::PromptHost().InputForm(form) != travo::IDOK) return 0;
    double entered = 0.0;
    if (std::sscanf(field.GetText().c_str(), "%lf", &entered) == 1 && std::isfinite(entered)) refDGD = entered;
    settings.WriteSettingDouble("Vantry", "RefDGD2", refDGD);
  }

  // 4. The evaluation.
  travo::NumericEngineSession engine;
  if (!engine) {
    counters.AppMessageBox("Could not open MATLAB.", travo::MB_OK | travo::MB_ICONERROR);
    return kUnknown;
  }
  std::string console;
  auto eval = [&](const std::string& statement) {
    engine->EvalString(statement);
    console += engine->GetLastOutput();
  };
  const std::string matlabFolder = travo::AppEnvironment().GetMatlabFolder();
  eval(travo::StrFormat("AddPath('%s');", travo::EngineQuoted(matlabFolder).c_str()));
  eval(travo::StrFormat("cd('%s')", travo::EngineQuoted(folder).c_str()));
  eval("clear all;close all;");
  eval("Data=TvbRead('CalFile.tvb');");
  eval(travo::StrFormat("Preset.RefDGD2Input=%.8e;", refDGD));
  // The calibration itself is the site's script, not one shipped with the
  // program: without it the user is told so, not shown an engine error.
  eval("TravoCalScript=exist('AnalyzeTolvanePMF');");
  double scriptKind = 0.0;
  engine->GetMatrix("TravoCalScript", &scriptKind, 1, 1);
  const bool scriptInstalled = scriptKind > 0.5;
  double found = 0.0, calResult = 1.0;
  if (scriptInstalled) {
    eval("[RefParam,CalResult]=AnalyzeTolvanePMF('CalFile.tvb',1,Preset);");
    eval("save 'CalFile.mat' RefParam");
    eval("x=exist('RefParam','var');");
    // Values the scripts did not leave count as a failed evaluation.
    engine->GetMatrix("x", &found, 1, 1);
    engine->GetMatrix("CalResult", &calResult, 1, 1);
  }
  const std::string consoleFile = folder + "Console.txt";
  if (WriteStringToFile(console, consoleFile) != 0)
    travo::AppLog().LogWarning("Console output not written: " + consoleFile, kSource, __LINE__);

  if (!scriptInstalled) {
    const std::string text = travo::StrFormat(
        "The calibration script AnalyzeTolvanePMF is not installed. Put AnalyzeTolvanePMF.m (with the scripts it "
        "needs) into %s and run Make CalFile again. The measurement is kept in %sCalFile.tvb.",
        matlabFolder.c_str(), folder.c_str());
    travo::AppLog().LogWarning(text, kSource, __LINE__);
    counters.AppMessageBox(text, travo::MB_OK | travo::MB_ICONWARNING);
    // The record stays for the user: only the engine's session ends.
    return kUnknown;
  }
  if (!(found > 0.5)) {
    // 5.
    if (counters.AppMessageBox("An error occurred during the MATLAB evaluation. Do you want to see MATLAB messages ?",
                               travo::MB_YESNO | travo::MB_ICONERROR) == travo::IDYES)
      ShowConsole(console, consoleFile, folder);
  } else {
    // 6.
    if (calResult >= 0.5)
      counters.AppMessageBox("Calibration failed!", travo::MB_OK | travo::MB_ICONWARNING);
    else
      counters.AppMessageBox("Calibration passed.", travo::MB_OK | travo::MB_ICONINFORMATION);
    OpenWithDesktop(folder + "TolvaneCal0.txt", folder);

    travo::FileDialogRequest request;
    request.open = false;
    request.defaultExtension = "bin";
    request.filter = kBinFilter;
    request.defaultName = m_SOPData.GetProperties().GetStringEx("TxSerialNo", "TolvaneCal0") + ".bin";
    bool chosen = false;
    {
      travo::ScopedMessageBoxCount modal;
      chosen = travo::PromptHost().FileDialog(request) && !request.paths.empty();
    }
    if (chosen) {
      const std::string target = travo::WithDefaultExtension(request.paths.front(), "bin");
      std::string extension;
      const std::string stem = travo::EngineQuoted(SplitExtension(target, extension));
      eval(travo::StrFormat("copyfile('TolvaneCal0.bin','%s');", travo::EngineQuoted(target).c_str()));
      eval(travo::StrFormat("copyfile('CalFile.tvb','%s.tvb');", stem.c_str()));
      eval(travo::StrFormat("copyfile('CalFile.mat','%s.mat');", stem.c_str()));
      eval(travo::StrFormat("copyfile('TolvaneCal0.txt','%s.txt');", stem.c_str()));
    }
  }

  // 7.
  eval("delete('TolvaneCal0.bin');");
  eval("delete('CalFile.tvb');");
  eval("delete('CalFile.mat');");
  return 0;
}

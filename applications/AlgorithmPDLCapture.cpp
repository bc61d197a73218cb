// CAlgorithmPDL's capture of a finished record, its evaluation, the
// measurement files with their companions and the internal reference's age.
//
// A measurement saved as N is N itself (the sweep data set with its settings
// keys, sub-data sets and wavelength log) and, beside it, the companions
// N + "Ref.tvb" (the reference data set; not in series mode), N +
// "RefInternal.tvb" (the internal reference) and N + "Raw.tvb" (the raw debug
// record). Loading also reads N + "AltRefInternal.tvb" and N + "Alt.tvb", an
// alternate internal reference with its sweep, after asking the user. Every
// file is written through SaveBinaryFile, which replaces a file only once the
// new one is complete; a companion the measurement has none of is removed.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AlgorithmPDL.h"
#include "Clock.h"
#include "DevicePolControllerGeneric.h"
#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "File.h"
#include "Format.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "NumericEngine.h"
#include "Paths.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "RecordExport.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "WorkerThread.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDocuments.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppResultDisplay.h"
#include "services/AppStatus.h"

namespace {

// The settings keys of a sweep, in the order the capture writes them. Each
// is removed before it is written, so the keys follow the driver's own ones
// in this order even where the record already carried one of them.
constexpr const char* kSweepKeys[] = {
    "SeqLength",
    "TLSPower",
    "Resolution",
    "PowerResolution",
    "WavelengthStart",
    "WavelengthStop",
    "WavelengthStartDesired",
    "WavelengthStopDesired",
    "SweepRateMain",
    "UseRefFlag",
    "ReferenceName",
    "PowerDynamic",
    "PolConType",
    "PolarimeterType",
    "MainSamplingRate",
    "LambdaLogAccuracy",
    "UseLambdaLogging",
    "SNPolarimeter",
    "TLSType",
    "SNPolController",
    "GainMask",
    "LastGainMaxPower",
    "TravoVersion",
    "FWPolarimeter",
    "ClockSkew",
    "RemotePolController",
};

// The SOP record among a measurement's sub-data of that title; null when
// there is none or it is of another kind.
CMeasurementSOP* SubSOP(const CMeasurementGeneric& record, const char* title) {
  return dynamic_cast<CMeasurementSOP*>(record.FindSubData(title));
}

// The table of that title when it has more than one row; null otherwise.
CMeasurementTable* TableWithRows(const CMeasurementGeneric& record, const char* title) {
  auto* table = dynamic_cast<CMeasurementTable*>(record.FindSubTable(title));
  return table && table->GetRowCount() > 1 ? table : nullptr;
}

}  // namespace

void CAlgorithmPDL::ConvertTableToSOP(const CMeasurementTable& table, CMeasurementSOP& target) {
  target.GetLambdaLog().Reset();
  target.SetWavelengthScale(0.0, 0.0);
  const int rows = table.GetRowCount();
  if (target.SetRowCount(rows) != 0 || rows <= 0) {
    target.SetRowCount(0);
    return;
  }
  CStokesVector* out = target.GetStokesRows();
  for (int r = 0; r < rows; ++r)
    out[r] = CStokesVector(static_cast<float>(table.GetCellValue(r, 1)), static_cast<float>(table.GetCellValue(r, 2)),
                           static_cast<float>(table.GetCellValue(r, 3)), static_cast<float>(table.GetCellValue(r, 4)));
  const double first = table.GetCellValue(0, 0);
  const double last = table.GetCellValue(rows - 1, 0);
  target.SetWavelengthScale(first, rows > 1 ? (last - first) / (rows - 1) : 0.0);
}

// ---- Capture.

void CAlgorithmPDL::CaptureSweepData() {
  SettleSweepData();
  m_PreviousSweepData.CopyFrom(m_SweepData, 0);
  if (CVelkDriverPolarimeter* driver = GetPolarimeterDriver()) m_SweepData.CopyFrom(driver->GetResult(), 0);

  CPropertyList& p = m_SweepData.GetProperties();
  for (const char* key : kSweepKeys) p.Remove(key);
  p.SetInt("SeqLength", m_nSequenceLength);
  WriteSweepKeys(p, m_PowerMain, m_nGainMask, true);

  CDriverTLSGeneric* laser = TLSDriver();
  // A timed acquisition has no log: the laser's is an earlier sweep's.
  if (!SweepLogsWavelengths())
    m_LambdaLog.Reset();
  else if (laser)
    m_LambdaLog = laser->GetDriverLambdaLog();

  SetPolConSequence(p);
  if (CPropertyList* settings = GetSettings()) settings->Merge(p);
}

int CAlgorithmPDL::CheckInternalReferenceAge() {
  CPropertyList* settings = GetSettings();
  const double valid = settings ? settings->GetDouble("InternalRefValidMinutes", 0.0) : 0.0;
  const double taken = m_InternalReferenceData.GetProperties().GetDouble("TimeCount", 0.0);
  const double age = (static_cast<double>(std::time(nullptr)) - taken) / 60.0;
  if (valid <= 0.0 || age <= valid) return 0;
  travo::AppLog().LogInfo(travo::StrFormat("Int.Ref.Age: %.2f>%.2f", age, valid), __FILE__, __LINE__);
  return 1;
}

// ---- Evaluation.

void CAlgorithmPDL::PrepareResultDataSets() {
  PrepareEvaluation(m_Evaluation);
  m_Evaluation.Evaluate();
  TakeEvaluationOutcome();
}

void CAlgorithmPDL::PrepareEvaluation(CEvaluationPMD& evaluation) {
  SettleSweepData();
  for (const char* title : {"SOPReference", "SOPInternal", "SOPDebugRaw"}) m_SweepData.RemoveSubData(title);

  if (IsReferenceInUse()) {
    const CMeasurementSOP* source = nullptr;
    if (m_bSeriesMode) {
      source = &m_SteppedReferenceData;
    } else if (DataSet* current = GetDataSet(m_nCurrentDataSet)) {
      source = current->sop.get();
    }
    if (source) {
      auto reference = std::make_unique<CMeasurementSOP>();
      reference->CopyFrom(*source, 0);
      reference->SetTitle("SOPReference");
      m_SweepData.AddSubData(std::move(reference));
    }
  }

  auto raw = std::make_unique<CMeasurementSOP>();
  raw->CopyFrom(m_RawDebugData, 0);
  raw->GetLambdaLog() = m_LambdaLog;
  raw->SetTitle("SOPDebugRaw");
  m_SweepData.AddSubData(std::move(raw));

  if (m_InternalReferenceData.GetRowCount() > 0) {
    auto internal = std::make_unique<CMeasurementSOP>();
    internal->CopyFrom(m_InternalReferenceData, 0);
    internal->SetTitle("SOPInternal");
    m_SweepData.AddSubData(std::move(internal));
  }

  CPropertyList* settings = GetSettings();
  evaluation.m_nKeepRawCopies = settings ? settings->GetInt("KeepRawData", 1) : 1;
  evaluation.m_nApplyModehops = settings ? settings->GetInt("DetectModehops", 1) : 1;
  evaluation.m_nAutoResolution = m_bAutoResolution;
  evaluation.m_dResolution = m_Resolution;
  evaluation.m_dPowerSmoothingWidth = m_PowerResolution;
}

void CAlgorithmPDL::TakeEvaluationOutcome() {
  m_Resolution = m_Evaluation.m_dResolution;
  if (m_Evaluation.GetStatus() != 0) {
    // A run that gave no result is said in words, and the history keeps
    // only measurements.
    const std::string text = "The measurement could not be evaluated. " + m_Evaluation.GetFailureText();
    travo::AppLog().LogWarning(text, __FILE__, __LINE__);
    travo::AppStatus().SetStatusMessage(text);
    ReportMessage(text);
    return;
  }
  KeepResult(m_MeasurementPMD);
}

// ---- A run's evaluation on the worker thread.

// The evaluation on the worker: of its own copies of the sweep data set and
// of the result record. What it would tell the program or ask of it goes
// through the GUI thread: the status text and progress are kept for the
// run's tick to show, sounds and message boxes for the hand-over, and the
// display settings are read before it starts. Escape is the run's Stop.
class CAlgorithmPDL::BackgroundEvaluation final : public CEvaluationPMD {
 public:
  void ShowStatus(const std::string& text) override {
    std::lock_guard lock(m_mutex);
    m_status = text;
    m_statusChanged = true;
  }
  void ShowProgress(double percent) override {
    std::lock_guard lock(m_mutex);
    m_progress = percent;
  }
  void ClearCancel() override {}
  bool CancelRequested() override { return m_cancel.load(std::memory_order_relaxed); }
  void PlaySound(int kind) override {
    std::lock_guard lock(m_mutex);
    m_sounds.push_back(kind);
  }
  void ShowMessage(const char* text) override {
    std::lock_guard lock(m_mutex);
    m_messages.emplace_back(text);
  }
  bool MessageBoxesWanted() override { return m_messageBoxes; }
  bool PDfResultWanted() override { return m_pdfResult; }

  // Starts the worker on a copy of `sweep` made on a thread of its own: a
  // sweep's copy takes long, and the GUI thread does not wait for it.
  // `sweep` is not changed until WaitSourceCopied.
  bool Start(const CMeasurementSOP& sweep) {
    m_pSource = &m_source;
    m_pResult = &m_result;
    if (!m_copier.Start([this, &sweep](travo::WorkerThread&) {
          m_source.CopyFrom(sweep, 0);
          m_copied = true;
        }))
      return false;
    if (m_worker.Start([this](travo::WorkerThread&) {
          // The copier's end is the hand-over; a copy that threw leaves
          // nothing to evaluate.
          m_copier.WaitUntilReturned(travo::kInfinite);
          if (m_copied) Evaluate();
        }))
      return true;
    WaitSourceCopied();
    return false;
  }
  // Waits until the worker has its copy of the sweep: the GUI thread may
  // change the sweep from then on.
  void WaitSourceCopied() { m_copier.WaitUntilReturned(travo::kInfinite); }
  bool Done() const { return !m_worker.IsRunning(); }
  bool WaitDone(uint32_t limitMs) { return m_worker.WaitUntilReturned(limitMs); }
  // Cancels and waits for the worker.
  void Cancel() {
    m_cancel.store(true, std::memory_order_relaxed);
    m_worker.Stop();
    m_copier.Stop();
  }
  // Shows the status text and progress the worker gave since the last call.
  void ShowOnGuiThread() {
    std::string text;
    bool changed = false;
    double progress = -1.0;
    {
      std::lock_guard lock(m_mutex);
      std::swap(changed, m_statusChanged);
      text = m_status;
      std::swap(progress, m_progress);
    }
    travo::IAppStatus& status = travo::AppStatus();
    if (changed) status.SetStatusMessage(text, 0, -1);
    if (progress >= 0.0) status.SetStatusProgress(progress);
  }
  // The sounds and boxes the evaluation asked for, on the GUI thread once
  // the worker has returned; each box through `box`.
  void ReplayOnGuiThread(const std::function<void(const std::string&)>& box) {
    ShowOnGuiThread();
    for (int kind : m_sounds) travo::AppStatus().PlayAppSound(kind);
    for (const std::string& text : m_messages) box(text);
  }

  CMeasurementSOP m_source;
  CMeasurementPMD m_result;
  bool m_messageBoxes = false;
  bool m_pdfResult = false;
  // The run phase whose record is evaluated.
  int m_action = 0;

 private:
  std::atomic<bool> m_cancel{false};
  std::mutex m_mutex;
  // Set by the copier once m_source is whole; read after its end.
  bool m_copied = false;
  std::string m_status;
  bool m_statusChanged = false;
  double m_progress = -1.0;
  std::vector<int> m_sounds;
  std::vector<std::string> m_messages;
  // Last: they are joined before the members they use go, the worker
  // (which waits for the copier) first.
  travo::WorkerThread m_copier;
  travo::WorkerThread m_worker;
};

CAlgorithmPDL::~CAlgorithmPDL() { CancelBackgroundEvaluation(); }

void CAlgorithmPDL::StartBackgroundEvaluation() {
  CancelBackgroundEvaluation();
  auto job = std::make_shared<BackgroundEvaluation>();
  PrepareEvaluation(*job);
  job->m_nSmoothSOPData = m_Evaluation.m_nSmoothSOPData;
  job->m_nReferenceFitCheckOnly = m_Evaluation.m_nReferenceFitCheckOnly;
  job->m_dFactor = m_Evaluation.m_dFactor;
  job->m_Properties.CopyFrom(m_Evaluation.m_Properties);
  // The evaluation writes into the result as it was, as it does when it
  // writes the application's measurement.
  job->m_result.CopyFrom(m_MeasurementPMD, 0);
  job->m_messageBoxes = travo::AppResultDisplay().GetEvaluationMessageBoxes();
  job->m_pdfResult = travo::AppResultDisplay().IsPDfResultDisplayed();
  job->m_action = m_nRunState;
  if (!job->Start(m_SweepData)) {
    // Without a worker the evaluation is done here, as it always could be.
    PrepareResultDataSets();
    FinishCompleteRecord(job->m_action);
    return;
  }
  m_pBackground = std::move(job);
}

int CAlgorithmPDL::PollBackgroundEvaluation() {
  if (!m_pBackground) return 0;
  if (!m_pBackground->Done()) {
    m_pBackground->ShowOnGuiThread();
    return 0;
  }
  return TakeBackgroundResult();
}

bool CAlgorithmPDL::WaitForEvaluation(uint32_t limitMs) { return !m_pBackground || m_pBackground->WaitDone(limitMs); }

int CAlgorithmPDL::TakeBackgroundResult() {
  std::shared_ptr<BackgroundEvaluation> job = std::move(m_pBackground);
  // The worker has returned: joining orders its writes before the reads here.
  job->Cancel();
  // The run's record is finished below: its boxes come after.
  job->ReplayOnGuiThread([this](const std::string& text) { ReportMessage(text); });
  m_Evaluation.TakeOutcome(*job);
  m_MeasurementPMD.CopyFrom(job->m_result, 0);
  TakeEvaluationOutcome();
  return FinishCompleteRecord(job->m_action);
}

void CAlgorithmPDL::SettleSweepData() {
  if (m_pBackground) m_pBackground->WaitSourceCopied();
}

void CAlgorithmPDL::CancelBackgroundEvaluation() {
  if (!m_pBackground) return;
  std::shared_ptr<BackgroundEvaluation> job = std::move(m_pBackground);
  // The history keeps no result of a run that was stopped: it is kept only
  // when the result is taken.
  job->Cancel();
}

void CAlgorithmPDL::PreprocessSweepData() {}

// ---- Loading.

void CAlgorithmPDL::TakeFileSettings(const CPropertyList& p) {
  m_PowerMain = p.GetDouble("TLSPower", 0.0);
  m_PowerDynamic = p.GetDouble("PowerDynamic", 10.0);
  const double start = p.GetDouble("WavelengthStart", 300.0);
  const double stop = p.GetDouble("WavelengthStop", 1700.0);
  // "SweepRate" is the rate the record was swept at (the polarimeter's
  // acquisition info, or 0 for a stepped table). A list without it but with
  // the capture's own "SweepRateMain" keeps that rate rather than a default.
  double rate = 0.0;
  if (!p.GetDoubleRaw("SweepRate", rate)) rate = p.GetDouble("SweepRateMain", 40.0);
  m_SweepRate = rate;
  SetWavelengthStartDesired(DesiredStartOf(start));
  SetWavelengthStopDesired(stop);
  m_PowerScale = 1.0;
}

int CAlgorithmPDL::LoadMeasurementFile(const std::string& file, int flags) {
  SettleSweepData();
  const bool companions = (flags & 1) != 0;
  CMeasurementPMD work;
  int status = 0;

  // Each attempt reads into a record of its own, so a file that is none of
  // the kinds leaves the application's data as they were.
  CMeasurementSeries series;
  CMeasurementSOP sweep;
  if (series.LoadFile(file, CMeasurementPMD::kTypeFull) == 0 && series.GetCount() > 0) {
    work.CopyFrom(*series.GetAt(0), 0);
  } else if ((status = sweep.LoadFile(file)) == 0) {
    m_SweepData.CopyFrom(sweep, 0);
    if (companions) {
      m_InternalReferenceData.Reset(0);
      m_SweepData.GetLambdaLog().Reset();
      m_PowerMain = 1.0;
      // Missing companions are no error: a measurement need not have them.
      CMeasurementSOP companion;
      if (companion.LoadFile(file + "RefInternal.tvb") == 0) m_InternalReferenceData.CopyFrom(companion, 0);
      if (companion.LoadFile(file + "Ref.tvb") == 0) NewSOPDataSet(companion);
      if (companion.LoadFile(file + "AltRefInternal.tvb") == 0 &&
          travo::AppCounters().AppMessageBox("Load alternate internal reference?", travo::MB_OKCANCEL) == travo::IDOK) {
        m_InternalReferenceData.CopyFrom(companion, 0);
        if (companion.LoadFile(file + "Alt.tvb") == 0) m_SweepData.CopyFrom(companion, 0);
      }
    }
    EvaluateTakenSweep();
    // What came from a file is no unsaved result.
    MarkResultSaved();
    return status;
  } else {
    work.SetMeasurementType(CMeasurementPMD::kTypeFull);
    status = work.LoadFile(file);
    if (status != 0) return status;
  }
  const int taken = TakeResultTables(work);
  if (taken != 0) return taken;
  EvaluateTakenSweep();
  MarkResultSaved();
  return status;
}

int CAlgorithmPDL::EvaluateMeasurement(const CMeasurementPMD& measurement) {
  CMeasurementPMD work;
  work.CopyFrom(measurement, 0);
  const int taken = TakeResultTables(work);
  if (taken != 0) return taken;
  EvaluateTakenSweep();
  // The measurement came from a document, which keeps it.
  MarkResultSaved();
  return 0;
}

int CAlgorithmPDL::TakeResultTables(CMeasurementPMD& work) {
  SettleSweepData();
  CMeasurementTable* output = TableWithRows(work, "SOPOutput");
  CMeasurementTable* input = TableWithRows(work, "SOPInput");
  CMeasurementSOP* raw = SubSOP(work, "SOPRawData");
  if (output) {
    ConvertTableToSOP(*output, m_SweepData);
    m_SweepData.GetProperties().CopyFrom(work.GetProperties());
    m_nCurrentDataSet = -1;
    if (input) {
      CMeasurementSOP reference;
      ConvertTableToSOP(*input, reference);
      reference.GetProperties().CopyFrom(work.GetProperties());
      const std::string title = work.GetProperties().GetStringEx("ReferenceName", "Default");
      reference.GetProperties().SetString("Title", title);
      reference.SetTitle(title);
      NewSOPDataSet(reference);
    }
  } else if (raw && raw->GetRowCount() > 1) {
    m_SweepData.CopyFrom(*raw, 0);
    // The evaluation keeps the references inside the raw record; a
    // document may also carry them beside it.
    auto find = [&](const char* title) {
      CMeasurementSOP* record = SubSOP(work, title);
      return record ? record : SubSOP(m_SweepData, title);
    };
    if (CMeasurementSOP* reference = find("SOPReference")) NewSOPDataSet(*reference);
    if (CMeasurementSOP* internal = find("SOPInternal")) m_InternalReferenceData.CopyFrom(*internal, 0);
  } else {
    // The record holds no sweep this application can evaluate: nothing was
    // taken, and the caller must not take the old result for the record's.
    return CMeasurementGeneric::kBadFile;
  }
  m_bUseLambdaLog = 0;
  return 0;
}

void CAlgorithmPDL::EvaluateTakenSweep() {
  TakeFileSettings(m_SweepData.GetProperties());
  PreprocessSweepData();
  if (ValidateWavelengthRange() == 0) PrepareResultDataSets();
  Broadcast(kEventState);
}

// ---- Overrides of the family's operations.

int CAlgorithmPDL::ValidateWavelengthRange() {
  const double start = SweepStartOf(GetWavelengthStartDesired());
  const double stop = GetWavelengthStopDesired();
  if (IsReferenceInUse()) {
    if (CPropertyList* reference = GetMeasurementProperties(m_nCurrentDataSet)) {
      const double referenceStart = reference->GetDouble("WavelengthStart", start);
      const double referenceStop = reference->GetDouble("WavelengthStop", stop);
      if (start < referenceStart) SetWavelengthStartDesired(DesiredStartOf(referenceStart));
      if (referenceStop < stop) SetWavelengthStopDesired(referenceStop);
    }
  }
  return CAlgorithmPMDAdvanced::ValidateWavelengthRange();
}

void CAlgorithmPDL::SaveRawData(const std::string* file) {
  travo::ScopedMessageBoxCount dialogs;
  const std::string name = file ? *file : AskRawFileName(false);
  if (name.empty()) return;

  SettleSweepData();
  m_SweepData.GetLambdaLog() = m_LambdaLog;
  travo::AppDocuments().SetLastSavePath(name);
  const int status = m_SweepData.SaveBinaryFile(name);
  if (status != 0) {
    // The companions belong to the main file; without it they are not written.
    travo::AppLog().LogWarning("Measurement not saved: " + name, __FILE__, __LINE__);
    ReportDriverError(status);
    return;
  }
  m_SweepData.GetLambdaLog().Reset();
  // The saved sweep gives the result again when it is loaded.
  MarkResultSaved();
  // A companion this measurement has none of is removed: one left by an
  // older file of the same name would be loaded as this measurement's.
  auto companion = [&](const char* suffix, CMeasurementGeneric* record) {
    const std::string path = name + suffix;
    if (!record) {
      if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        travo::AppLog().LogWarning("Old companion not removed: " + path, __FILE__, __LINE__);
      return;
    }
    const int saved = record->SaveBinaryFile(path);
    if (saved != 0) {
      travo::AppLog().LogWarning("Measurement not saved: " + path, __FILE__, __LINE__);
      ReportDriverError(saved);
    }
  };
  DataSet* reference = GetDataSet(m_nCurrentDataSet);
  companion("Ref.tvb", !m_bSeriesMode && reference && reference->sop ? reference->sop.get() : nullptr);
  companion("RefInternal.tvb", m_InternalReferenceData.GetRowCount() > 0 ? &m_InternalReferenceData : nullptr);
  if (m_RawDebugData.GetRowCount() > 0) m_RawDebugData.GetLambdaLog() = m_LambdaLog;
  companion("Raw.tvb", m_RawDebugData.GetRowCount() > 0 ? &m_RawDebugData : nullptr);
}

std::string CAlgorithmPDL::AskRawFileName(bool open) {
  travo::FileDialogRequest request;
  request.open = open;
  request.filter = kTvbFileFilter;
  if (!open) request.defaultExtension = "tvb";
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return std::string();
  return open ? request.paths.front() : travo::WithDefaultExtension(request.paths.front(), "tvb");
}

void CAlgorithmPDL::LoadRawData() {
  if (const std::string path = AskRawFileName(true); !path.empty()) {
    const int status = LoadMeasurementFile(path, 1);
    if (status != 0) {
      travo::ScopedMessageBoxCount dialogs;
      VelkErrorMessageBox("Load Measurement", status);
    }
  }
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
}

void CAlgorithmPDL::OnResolutionChanged() {
  if (ValidateWavelengthRange() == 0 && m_SweepData.GetRowCount() > 0) PrepareResultDataSets();
  Broadcast(kEventState);
  Broadcast(kEventNewData, reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
}

void CAlgorithmPDL::OnReferenceChanged() { OnResolutionChanged(); }

std::string CAlgorithmPDL::DebugFolder() {
  const std::string runtime = travo::UserRuntimeFolder();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "PMDDebug/";
  return travo::MakeFolders(folder, 0700) ? folder : std::string();
}

void CAlgorithmPDL::OnButtonDebug() {
  travo::NumericEngineSession engine;
  if (!engine) return;
  const std::string folder = DebugFolder();
  if (folder.empty()) return;
  const std::string file = folder + "DebugMeasurement.tvb";
  m_MeasurementPMD.SaveBinaryFile(file);
  for (const char* name :
       {"DebugMeasurement_raw.tvb", "DebugMeasurement_raw.tvbRef.tvb", "DebugMeasurement_raw.tvbRefInternal.tvb"})
    std::remove((folder + name).c_str());
  engine->EvalString("global Filename;Filename='" + travo::EngineQuoted(file) + "';");
  engine->EvalString("TravoDebugPMD;");
}

int CAlgorithmPDL::InternalReferenceNeedsUpdate() {
  const CPropertyList& p = m_InternalReferenceData.GetProperties();
  if (p.GetDouble("WavelengthStart", -1.0) != m_SweepStart || p.GetDouble("WavelengthStop", -1.0) != m_SweepStop ||
      p.GetDouble("TLSPower", -1.0) != m_PowerMain || p.GetDouble("SweepRateMain", -1.0) != m_SweepRate)
    return 1;
  travo::AppLog().LogInfo("Testing SOP-System", __FILE__, __LINE__);
  MeasureInternalSOP();
  return IsInternalReferenceValid(&m_InternalSOPRecord, &m_InternalReferenceData) == 0 ? 1 : 0;
}

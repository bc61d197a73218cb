// CDevicePolControllerDSP: scrambling and rates, the stabilizer, the target
// and current SOP with the trace, the DOP log, the trigger sources, the
// wavelength, the tick and the sequence adjustment.
#include <cmath>
#include <memory>

#include "Clock.h"
#include "DevicePolControllerDSP.h"
#include "InstrumentSupport.h"
#include "PolControllerDSP.h"
#include "SequenceAdapters.h"
#include "SequenceFinder.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.1415927;

// The adjusted sequences, kept between runs for the whole process.
travo::StoredSequence& AdjustedSequences() {
  static travo::StoredSequence series;
  return series;
}

CVelkDriverPolarimeter* PolarimeterDriver(CDeviceGeneric* polarimeter) {
  return polarimeter ? DynamicDowncast<CVelkDriverPolarimeter>(polarimeter->GetDriver()) : nullptr;
}

}  // namespace

// ---- Status word.

int CDevicePolControllerDSP::ReadStatusWord(int& word) {
  CVelkDriverGeneric* driver = GetVelkDriver();
  return driver ? driver->CommonVariableGetInt(2, 15, 0, word) : kNotSupported;
}

int CDevicePolControllerDSP::WriteStatusWord(int word) {
  CVelkDriverGeneric* driver = GetVelkDriver();
  return driver ? driver->CommonVariableSetInt(2, 15, 0, word) : kNotSupported;
}

// ---- Scrambling and rates.

int CDevicePolControllerDSP::StartScrambling() {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  return controller ? controller->SetScramblingMode(8) : kNotSupported;
}

int CDevicePolControllerDSP::StopScrambling() {
  if (CVelkDriverPolarimeter* polarimeter = PolarimeterDriver(ActivePolarimeter())) polarimeter->StopAcquisition();
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  return controller ? controller->SetScramblingMode(0) : kNotSupported;
}

int CDevicePolControllerDSP::SetPrescaler(int value) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  return controller ? controller->SetPrescaler(value) : kNotSupported;
}

int CDevicePolControllerDSP::SetSequenceRate(double rateKHz, int timeBase) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  if (!controller) return kNotSupported;
  if (timeBase >= 0) controller->SetTimeBase(timeBase);
  int base = 0;
  controller->GetTimeBase(&base);
  // With the polarimeter's clock as time base the polarimeter sets the pace.
  CVelkDriverPolarimeter* polarimeter = PolarimeterDriver(ActivePolarimeter());
  if (base == 1 && polarimeter) return polarimeter->SetSamplingRate(static_cast<float>(rateKHz), nullptr);
  return controller->SetRepetitionRate(static_cast<float>(rateKHz));
}

double CDevicePolControllerDSP::GetSequenceRate() {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  float kHz = 0.0f;
  if (!controller || controller->GetRepetitionRate(&kHz) != 0) return -1.0;
  return kHz;
}

int CDevicePolControllerDSP::ControllerOperationF() {
  CVelkDriverPolarimeter* polarimeter = PolarimeterDriver(ActivePolarimeter());
  if (!polarimeter) return kNoPolarimeter;
  const double rate = GetSequenceRate();
  if (rate > 0.0) {
    polarimeter->SetSamplingRate(static_cast<float>(rate), nullptr);
    if (CDriverPolControllerGeneric* controller = GetPolControllerDriver()) controller->SetScramblingMode(0x20);
  }
  return kOk;
}

// ---- Stabilizer.

int CDevicePolControllerDSP::GetStabilize(int query) {
  // Emulation has no stabilizer to ask.
  if (travo::EmulationModeSetting()) return 0;
  if (query) {
    int word = 0;
    if (ReadStatusWord(word) == 0) m_bStabilizerRunning = (word & kStatusStabilizerRunning) ? 1 : 0;
  }
  return m_bStabilizerRunning;
}

int CDevicePolControllerDSP::SetStabilize(int on) {
  CDriverPolControllerDSP* dsp = GetDSPDriver();
  if (!dsp) return kNotSupported;
  // Emulation has no stabilizer to run (GetStabilize reads 0 there): switching
  // it on is not carried out, and is not answered as if it were.
  if (on && travo::EmulationModeSetting()) return kNotSupported;
  int mode = 0;
  if (dsp->QueryScramblingMode(&mode) == 0 && mode != 0) StopController();
  m_nTraceLimit = 0;
  if (HasSOPStabilizer() || HasDOPStabilizer()) {
    int word = 0;
    if (!m_bExternalPolarimeter) {
      // The controller's own detector: the DOP mode keeps a trace.
      if (ReadStatusWord(word) == 0) {
        if (word & kStatusDOPMode) {
          word &= ~kStatusStabilizeInternal;
          m_nTraceLimit = kDopTraceRows;
        } else {
          word |= kStatusStabilizeInternal;
        }
        WriteStatusWord(word);
      }
    } else {
      dsp->SetStabilizer(0);
      if (ReadStatusWord(word) == 0) WriteStatusWord(word & ~(kStatusDOPMode | kStatusStabilizeInternal));
      SetTargetSOP(0.0f, 0.0f, 0.0f, 0.0f);
    }
  }
  const int result = dsp->SetStabilizer(on != 0 ? 1 : 0);
  GetStabilize(1);
  return result;
}

// ---- Target and current SOP.

int CDevicePolControllerDSP::SetTargetSOP(float s0, float s1, float s2, float s3) {
  CVelkDriverGeneric* driver = GetVelkDriver();
  if (!driver) return kNotSupported;
  m_TargetSOP.S0 = s0;
  m_TargetSOP.S1 = s1;
  m_TargetSOP.S2 = s2;
  m_TargetSOP.S3 = s3;
  const float values[4] = {s0, s1, s2, s3};
  int status = 0;
  for (int i = 0; i < 4 && status == 0; ++i) status = driver->CommonVariableSetFloat(2, 16, i, values[i]);
  int word = 0;
  if (status == 0) status = ReadStatusWord(word);
  // The controller takes the new target on the two flags, one after the
  // other; after a failed write it would take a stale one.
  if (status == 0) status = WriteStatusWord(word | kStatusTargetChanged);
  if (status == 0) status = WriteStatusWord(word | kStatusTargetApply);
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated,
                                                reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  return status;
}

void CDevicePolControllerDSP::SetPendingTargetSOP(const CStokesVector& target) {
  m_PendingTarget = target;
  m_bTargetPending = 1;
}

void CDevicePolControllerDSP::AppendToTrace(const CStokesVector& sample) {
  const int rows = m_CurrentSOP.GetRowCount();
  if (m_nTraceLimit <= 0) {
    if (m_CurrentSOP.SetRowCount(1) != 0) return;
    m_CurrentSOP.GetStokesRows()[0] = sample;
    return;
  }
  if (m_CurrentSOP.SetRowCount(rows + 1) != 0) return;
  m_CurrentSOP.GetStokesRows()[rows] = sample;
  if (rows + 1 > m_nTraceLimit) m_CurrentSOP.RemoveFirstRows(rows + 1 - m_nTraceLimit);
}

void CDevicePolControllerDSP::CopyPolarimeterTrace() {
  CVelkDriverPolarimeter* polarimeter = PolarimeterDriver(ActivePolarimeter());
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  if (!polarimeter || !controller) return;
  polarimeter->StampMeasurementHeader();
  if (CMeasurementGeneric* measurement = polarimeter->GetCurrentMeasurement())
    m_CurrentSOP.CopyFrom(*measurement, CMeasurementGeneric::copyMergeProperties);
  // The controller runs that many entries ahead of the samples.
  m_CurrentSOP.RemoveFirstRows(controller->GetModeCode(0));
}

int CDevicePolControllerDSP::UpdateCurrentSOP() {
  CVelkDriverGeneric* driver = GetVelkDriver();
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  if (!driver || !controller) return kNotSupported;
  const auto self = reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this));
  travo::IAppDeviceEvents& events = travo::AppDeviceEvents();

  if (!GetStabilize(1)) {
    CVelkDriverPolarimeter* polarimeter = PolarimeterDriver(ActivePolarimeter());
    if (!polarimeter) return kOk;
    int mode = 0;
    int status = controller->QueryScramblingMode(&mode);
    if (status != 0) return status;
    if (mode == 0) {
      float sample[4] = {0, 0, 0, 0};
      status = polarimeter->ReadProcessedSOP(1, 4, 1, sample, 1);
      if (status != 0) return status;
      CStokesVector sop;
      sop.S0 = sample[0];
      sop.S1 = sample[1];
      sop.S2 = sample[2];
      sop.S3 = sample[3];
      AppendToTrace(sop);
    } else {
      CopyPolarimeterTrace();
    }
    events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement, self);
    return kOk;
  }

  // The stabilizer runs: the controller's own reading.
  int word = 0;
  int status = ReadStatusWord(word);
  if (status == 0) status = WriteStatusWord(word | kStatusReadSOP);
  float values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && status == 0; ++i) status = driver->CommonVariableGetFloat(2, 16, i, values[i]);
  if (status != 0) return status;
  CStokesVector sample;
  sample.S0 = values[0];
  sample.S1 = values[1];
  sample.S2 = values[2];
  sample.S3 = values[3];
  const int row = m_nSOPTableIndex;
  if (row >= 0 && row < m_ReachedSOPTable.GetRowCount()) {
    const double normalised[3] = {sample.GetS1Norm(), sample.GetS2Norm(), sample.GetS3Norm()};
    for (int c = 0; c < 3; ++c)
      if (double* cell = m_ReachedSOPTable.GetDoubleCell(row, c)) *cell = normalised[c];
    float angles[CDriverPolControllerDSP::kMaxChannels] = {};
    const int channels = controller->GetChannelCount();
    if (channels > 0 && channels <= CDriverPolControllerDSP::kMaxChannels &&
        controller->ReadChannelValues(angles) == 0) {
      for (int c = 0; c < channels; ++c)
        if (double* cell = m_ChannelTable.GetDoubleCell(row, c)) *cell = angles[c] * kDegreesPerRadian;
    }
    UpdateSOPMarkers();
  }
  AppendToTrace(sample);
  events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement, self);
  return kOk;
}

int CDevicePolControllerDSP::GetCurrentSOP(CStokesVector* sop) {
  const int status = UpdateCurrentSOP();
  CStokesVector newest;
  const bool have = CDevicePolControllerGeneric::GetCurrentSOP(newest);
  if (sop && have) *sop = newest;
  if (m_pLogFile && have) {
    const uint32_t elapsed = travo::Clock().GetTickCount() - m_LogStartTick;
    std::fprintf(m_pLogFile, "%12.3f %.3f\n", elapsed * 0.001, static_cast<double>(newest.GetDOP()));
    std::fflush(m_pLogFile);
  }
  return status;
}

int CDevicePolControllerDSP::UpdateAndLogSOP() { return GetCurrentSOP(static_cast<CStokesVector*>(nullptr)); }

int CDevicePolControllerDSP::GoToSOPTableEntry(int row) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  // The stabilizer finds its own settings; otherwise the settings that
  // reached this row before are sent first.
  if (controller && !m_bStabilizerRunning && row >= 0 && row < m_ChannelTable.GetRowCount()) {
    const int channels = controller->GetChannelCount();
    if (channels > 0 && channels <= CDriverPolControllerDSP::kMaxChannels) {
      float values[CDriverPolControllerDSP::kMaxChannels] = {};
      for (int c = 0; c < channels; ++c)
        values[c] = static_cast<float>(m_ChannelTable.GetCellValue(row, c) / kDegreesPerRadian);
      controller->SetChannelValues(values);
    }
  }
  return CDevicePolControllerGeneric::GoToSOPTableEntry(row);
}

// ---- DOP log.

int CDevicePolControllerDSP::OpenLogFile() {
  CloseLogFile();
  m_pLogFile = std::fopen(m_LogFilePath.c_str(), "w");
  if (!m_pLogFile) return kCannotOpenFile;
  m_LogStartTick = travo::Clock().GetTickCount();
  return kOk;
}

void CDevicePolControllerDSP::CloseLogFile() {
  if (!m_pLogFile) return;
  std::fclose(m_pLogFile);
  m_pLogFile = nullptr;
}

// ---- Trigger sources and wavelength.

int CDevicePolControllerDSP::GetTriggerSources(int* mode, std::vector<std::string>& names) {
  CDriverPolControllerDSP* dsp = GetDSPDriver();
  if (!dsp) return kNotSupported;
  int word = 0;
  const int status = dsp->GetStatusWord(&word);
  if (status != 0) return status;
  names.clear();
  if (HasSOPStabilizer()) {
    names.push_back("SOP");
  } else if (HasInternalSource()) {
    names.push_back("Internal");
  }
  if (HasPowerSource()) {
    names.push_back("Power (S0)");
  } else if (HasAnalogSource()) {
    names.push_back("Analog In");
  }
  if (HasDOPStabilizer()) names.push_back("DOP");
  if (mode) *mode = (word & kStatusInternalTrigger) ? 1 : (word & kStatusDOPMode) ? 2 : 0;
  return kOk;
}

int CDevicePolControllerDSP::SetWavelength(double nm) {
  CDriverPolControllerDSP* dsp = GetDSPDriver();
  if (dsp) dsp->SetWavelength(static_cast<float>(nm));
  if (CVelkDriverPolarimeter* polarimeter = PolarimeterDriver(ActivePolarimeter()))
    polarimeter->SetWavelengthAndSweepRate(static_cast<float>(nm), 0.0f);
  return kOk;
}

int CDevicePolControllerDSP::GetWavelength(double* nm) {
  CDriverPolControllerDSP* dsp = GetDSPDriver();
  if (nm) *nm = dsp ? dsp->GetWavelength() : 0.0;
  return kOk;
}

// ---- Tick.

void CDevicePolControllerDSP::PeriodicUpdate() {
  const uint32_t now = travo::Clock().GetTickCount();
  if (m_bTargetPending && now - m_LastUpdateTick > kUpdateIntervalMs) {
    CDeviceGeneric::PeriodicUpdate();
    m_bTargetPending = 0;
    SetTargetSOP(m_PendingTarget.S0, m_PendingTarget.S1, m_PendingTarget.S2, m_PendingTarget.S3);
    m_LastUpdateTick = now;
    return;
  }
  CDevicePolControllerGeneric::PeriodicUpdate();
}

// ---- Sequence adjustment.

const travo::StoredSequence& CDevicePolControllerDSP::GetAdjustedSequences() { return AdjustedSequences(); }

int CDevicePolControllerDSP::AdjustSequence() {
  CDeviceGeneric* polarimeterDevice = ActivePolarimeter();
  CVelkDriverPolarimeter* polarimeter = PolarimeterDriver(polarimeterDevice);
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  if (!polarimeter || !controller) return kNoPolarimeter;
  SetStabilize(0);
  StopController();
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);

  auto finder = std::make_unique<travo::CSequenceFinderFullIterate>();
  m_pRunningFinder = finder.get();
  SequenceControllerAdapter controllerAdapter(*controller);
  // The borrowed polarimeter is locked by this controller already: for the
  // search nobody else holds it, and the lock stays with the borrow.
  SequenceDeviceLock lock{[] { return false; }, [] { return true; }, [] {}};
  SequencePolarimeterAdapter polarimeterAdapter(*polarimeter, lock);
  finder->SetPolarimeter(&polarimeterAdapter);
  finder->SetController(&controllerAdapter);
  SetRepetitionRateKHz(static_cast<float>(GetSequenceRate()));
  travo::StoredSequence& series = AdjustedSequences();
  finder->LoadSequence(series);
  travo::SequenceTable targets;
  targets.rows = m_SOPTable.GetRowCount();
  targets.columns = 3;
  for (int r = 0; r < targets.rows; ++r)
    for (int c = 0; c < 3; ++c) targets.cells.push_back(m_SOPTable.GetCellValue(r, c));
  finder->SetTargets(targets);
  const std::uintptr_t sender = reinterpret_cast<std::uintptr_t>(finder.get());
  const int result = finder->AdjustController([this, sender](travo::CSequenceFinder&) { OnTimer(sender); });
  if (result == 0) {
    finder->StoreSequence(series);
  } else {
    travo::ScopedMessageBoxCount modal;
    VelkErrorMessageBox("Could not adjust sequence.", result);
  }
  m_pRunningFinder = nullptr;
  return result;
}

int CDevicePolControllerDSP::OnTimer(std::uintptr_t sender) {
  if (!m_pRunningFinder || sender != reinterpret_cast<std::uintptr_t>(m_pRunningFinder)) return kOk;
  CopyPolarimeterTrace();
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventNewMeasurement,
                                                reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this)));
  return kOk;
}

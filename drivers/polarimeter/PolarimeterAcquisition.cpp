// Acquisition of the polarimeter driver: settings, the reader thread with its
// trigger wait and read phase, the three acquisition modes, analog outputs,
// the reference measurement and the wavelength-log hand-over.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>

#include "Clock.h"
#include "Format.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"

namespace {

constexpr int kReadAll = 0x7FFFFFFF;
constexpr int kPiece = 512;
constexpr int kPollPauseMs = 10;
constexpr int kReferenceAttempts = 33;
constexpr int kSamplesMax = 2000000;
constexpr int kEmulatedPauses = 50;
constexpr uint32_t kEmulatedPauseMs = 40;

bool IsPreTriggerKind(int source) { return source == 4 || source == 7 || source == 8; }

int EmulatedPmdRecords(CMeasurementPMDMMME& out, const CMeasurementSOP& acquisition, int samples, double rateKHz,
                       double startNm, double sweepNmPerS);

std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return bytes;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  size_t at = 0;
  for (float v : values) {
    std::memcpy(bytes.data() + at, &v, 4);
    at += 4;
  }
  return bytes;
}

float Clamp1(float v) { return std::isnan(v) ? -1.0f : std::clamp(v, -1.0f, 1.0f); }

}  // namespace

// --- Settings --------------------------------------------------------------------

int CVelkDriverPolarimeter::SetSamplingRate(float rateKHz, float* actual) {
  int r = CheckReady();
  if (r >= 0) return r;
  const float rate = std::clamp(rateKHz, 0.05f, 1000.0f);
  if (IsEmulation()) {
    m_SamplingRate = rate;
    if (actual) *actual = rate;
    return 0;
  }
  // Above about 166 kHz the instrument samples only with oversampling on.
  if (rate * 6 > 1000) {
    m_Oversampling = 1;
    r = CommonVariableSetInt(3, 6, 0, 1);
    if (r != 0) return r;
  }
  return PolRequest(
      25, 15, Floats({rate}),
      [&](const Reply& reply) {
        float set = 0;
        std::memcpy(&set, reply.data, 4);
        m_SamplingRate = set;
        if (actual) *actual = set;
      },
      4);
}

bool CVelkDriverPolarimeter::UsesPlatformTrigger() const {
  return IsModelKX9() && GetDescriptor().rfind("USB::", 0) == 0;
}

int CVelkDriverPolarimeter::SetTriggerSource(int source) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) {
    m_ProgrammedTrigger = source;
    m_TriggerSource = source;
    if (source == 2) m_PlatformTrigger = 1;
    if (source == 0) m_PlatformTrigger = 0;
    return 0;
  }
  m_bSettingsRead = 0;
  if (UsesPlatformTrigger()) {
    // The platform, not the instrument, sees the external trigger: the
    // instrument free-runs and the reader waits for the platform.
    if (source == 2) {
      source = 0;
      m_PlatformTrigger = 1;
    } else if (source == 0) {
      m_PlatformTrigger = 0;
    }
  }
  r = PolRequest(5, 6, Ints({source}));
  m_ProgrammedTrigger = source;
  return r;
}

int CVelkDriverPolarimeter::SetSamples(int n) {
  int r = CheckReady();
  if (r >= 0) return r;
  m_Samples = std::clamp(n, 3, kSamplesMax);
  return CommonVariableSetInt(3, 16, 0, m_Samples);
}

int CVelkDriverPolarimeter::SetPreTriggerSamples(int n) {
  int r = CheckReady();
  if (r >= 0) return r;
  m_PreTriggerSamples = std::clamp(n, 0, kSamplesMax);
  return CommonVariableSetInt(3, 36, 0, m_PreTriggerSamples);
}

int CVelkDriverPolarimeter::SetPostTriggerSamples(int n) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (n < 0) n = 0;
  if (n > GetMaxSamples()) n = GetMaxSamples() - 1;
  m_PostTriggerSamples = n;
  return CommonVariableSetInt(3, 37, 0, n);
}

int CVelkDriverPolarimeter::SetWavelengthAndSweepRate(float wavelengthNm, float sweepNmPerS) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (wavelengthNm < 310.0f) wavelengthNm = 300.0f;
  if (wavelengthNm > 1700.0f) wavelengthNm = 1700.0f;
  sweepNmPerS = std::clamp(sweepNmPerS, 0.0f, 200.0f);
  if (IsEmulation()) {
    m_Wavelength = wavelengthNm;
    m_SweepRate = sweepNmPerS;
    return 0;
  }
  m_bSettingsRead = 0;
  return PolRequest(8, 16, Floats({wavelengthNm, sweepNmPerS}));
}

int CVelkDriverPolarimeter::SetGain(int channel, int gain) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) {
    // Channel 0's gain is also the variable a real instrument reports it in.
    if (channel == 0)
      CommonVariableSetInt(3, 17, 0, gain);
    else
      SetChannelGain(channel, std::clamp(gain, 0, kEmulatedGainMax));
    return 0;
  }
  m_bSettingsRead = 0;
  return PolRequest(19, 13, Ints({channel, gain}));
}

int CVelkDriverPolarimeter::GetGain(int channel, int* gain) {
  *gain = -1;
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) {
    // The emulated instrument holds the gain it was last given, as a real
    // one does: an application reads back what a script set.
    *gain = std::max(0, GetChannelGain(channel));
    return 0;
  }
  return PolRequest(
      20, 13, Ints({channel}), [&](const Reply& reply) { *gain = ReadInt(reply.data); }, 4);
}

int CVelkDriverPolarimeter::SetTrigSense(double angleDeg, double timeS) {
  m_TrigSenseAngle = angleDeg;
  m_TrigSenseTime = timeS;
  return 0;
}

int CVelkDriverPolarimeter::GetHeaterAvailable(int index, int& available) {
  available = 0;
  if (index != 0 && index != 1) return 17;
  int value = 0;
  const int result = CommonVariableGetInt(3, kHeaterPresentId, index, value);
  if (result == 0) available = value != 0 ? 1 : 0;
  return result;
}

int CVelkDriverPolarimeter::SetHeater(int index, int state) {
  if (index != 0 && index != 1) return 17;
  return CommonVariableSetInt(3, kHeaterDriveId, index, state);
}

int CVelkDriverPolarimeter::SetMeasurementMode(int mode) {
  m_MeasurementMode = mode;
  if (IsConnected() && m_Readiness < 10 && !IsEmulation()) return OpenLink();
  return 0;
}

int CVelkDriverPolarimeter::SetAcquisitionActive(int mode) {
  if (mode == -1) mode = m_MeasurementMode;
  if (!IsConnected() || m_Readiness >= 10) return 0;
  if (IsEmulation()) {
    // Switching on again restarts the acquisition, as on the instrument; the
    // mode it runs in is kept (0 is off).
    m_EmulationArmed = mode;
    if (mode != 0) m_EmulationArmedAtMs = travo::Clock().GetTickCount64();
    return 0;
  }
  {
    std::lock_guard lock(m_Lock);
    m_LambdaLog.Reset();
    m_LambdaLogPending = 0;
  }
  return PolRequest(44, 13, Ints({mode}));
}

// --- Starting, waiting, stopping ----------------------------------------------

int CVelkDriverPolarimeter::StartMeasurement(int, int samples, int autoGain) {
  if (!IsConnected()) return kNotConnected;
  if (!WaitForIdle()) return kWaitFailed;
  if (IsPreTriggerKind(m_TriggerSource)) {
    SetSamples(GetMaxSamples());
    SetPostTriggerSamples(samples > 0 ? samples : m_PostTriggerSamples);
    SetPreTriggerSamples(m_PreTriggerSamples);
    const int triggerTime = static_cast<int>(m_TrigSenseTime * m_SamplingRate * 1000.0);
    CommonVariableSetInt(3, 48, 0, std::max(triggerTime, 0));
    const int triggerAngle = static_cast<int>(m_TrigSenseAngle / 180.0 * std::numbers::pi * 65536.0);
    CommonVariableSetInt(3, 49, 0, std::max(triggerAngle, 32));
  } else {
    CommonVariableSetInt(3, 16, 0, samples > 0 ? samples : m_Samples.load());
  }
  CommonVariableSetInt(3, 12, 0, 1);
  CommonVariableSetInt(3, 14, 0, autoGain);
  m_State = kStateArmed;
  m_LastResult = -1;
  m_IdleEvent.Reset();
  m_StartEvent.Set();
  return 0;
}

int CVelkDriverPolarimeter::WaitForMeasurement() {
  if (!IsConnected()) return kNotConnected;
  int last = m_LastResult.load();
  if (last == -2) {
    if (m_MeasurementMode != 2) return kNotStarted;
    // Continuous mode: the instrument runs on its own; start a read.
    if (!WaitForIdle()) return kWaitFailed;
    m_State = kStateReading;
    m_LastResult = -1;
    m_IdleEvent.Reset();
    m_StartEvent.Set();
    return kStillRunning;
  }
  if (last == -1) return kStillRunning;
  // A sweep that waits for its wavelength log answers 82 for as long as
  // its read goes on.
  if (last == kLambdaLogPending && m_State.load() != kStateIdle) return last;
  // Hand the result out once; a result that the reader replaced meanwhile
  // is handed out by the next call.
  if (!m_LastResult.compare_exchange_strong(last, -2)) return kStillRunning;
  return last;
}

int CVelkDriverPolarimeter::StopAcquisition() {
  int r = CheckReady();
  if (r >= 0) return r;
  r = StopReader();
  if (r != 0) return r;
  r = SetAcquisitionActive(0);
  std::lock_guard lock(m_Lock);
  m_LambdaLog.Reset();
  return r;
}

// --- Reading -----------------------------------------------------------------------

CStokesVector CVelkDriverPolarimeter::EmulatedSample(int k, bool perAnalyzer) {
  if (perAnalyzer) {
    // Angular radius t of the circle: cos t = 2q - 1 = tanh(PER ln10 / 20).
    const double cosT = std::tanh(kEmulatedFibrePER * std::numbers::ln10 / 20.0);
    const double sinT = std::sqrt(1.0 - cosT * cosT);
    const double* a = kEmulatedFibreAxis;
    // u = S3 and w = a x u complete the axis to a frame (a lies in S1, S2).
    const double w[3] = {a[1], -a[0], 0.0};
    // The stretch swings the state over +-115 degrees of the circle.
    const double phi = 2.0 * std::sin(2 * std::numbers::pi * k / 1999.0);
    const double c = sinT * std::cos(phi), s = sinT * std::sin(phi);
    return CStokesVector(1.0f, static_cast<float>(cosT * a[0] + s * w[0]), static_cast<float>(cosT * a[1] + s * w[1]),
                         static_cast<float>(cosT * a[2] + c));
  }
  // Periods prime to the usual sample counts, so that the ends of
  // successive acquisitions come round to every longitude and latitude.
  const double a = 2 * std::numbers::pi * k / 251.0;
  const double b = 2 * std::numbers::pi * k / 4999.0;
  const double s0 = 1 + 0.1 * std::cos(a);
  return CStokesVector(static_cast<float>(s0), static_cast<float>(s0 * std::cos(b) * std::cos(a)),
                       static_cast<float>(s0 * std::cos(b) * std::sin(a)), static_cast<float>(s0 * std::sin(b)));
}

int CVelkDriverPolarimeter::EmulateRead(int* done, int first, int count) {
  // One count for the whole read: the application may set another for its
  // next acquisition while this read goes on in the reader thread.
  const int samples = m_Samples.load();
  bool whole = false;
  if (first < 0) {
    if (!m_EmulationArmed) return kNotStarted;
    // A PMD-mode acquisition records a whole sweep and is done when its
    // samples have been taken, as on the instrument; delivered at once, it
    // gave the application a new result (and a log line) every other tick.
    double readyMs = 0.0;
    if (m_MeasurementMode == 5 && m_SamplingRate > 0) readyMs = samples / static_cast<double>(m_SamplingRate);
    // The whole read is made by the application on the GUI thread: its
    // transfer time is counted from the arming on (the acquisition is "in
    // progress" until then), never slept through on the caller's thread.
    if (first == -1) readyMs += kEmulatedPauseMs;
    if (static_cast<double>(travo::Clock().GetTickCount64() - m_EmulationArmedAtMs.load()) < readyMs)
      return kStillRunning;
    if (first != -1) return 0;
    // The whole read of an armed acquisition delivers all of it, as the
    // instrument's does, and the next one waits to be armed again.
    first = 0;
    count = samples;
    whole = true;
  }
  // A single acquisition is used up by its read; in continuous mode the
  // instrument goes on sampling and the next read gets the next block.
  int armed = m_EmulationArmed.load();
  if (armed != 2) m_EmulationArmed.compare_exchange_strong(armed, 0);
  if (m_Acquisition.SetRowCount(samples) != 0) return kBufferTooSmall;
  CStokesVector* rows = reinterpret_cast<CStokesVector*>(m_Acquisition.GetData());
  const bool perAnalyzer = GetModelCode() == "KX-2";
  int n = 0;
  for (; first + n < samples && n < count; ++n) {
    rows[first + n] = EmulatedSample(m_EmulationPhase++, perAnalyzer);
  }
  m_LastReplyBytes = 16 * n;
  if (m_MeasurementMode == 2 && AppendToRing(reinterpret_cast<const float*>(rows + first), n) != 0)
    return kBufferTooSmall;
  if (m_MeasurementMode == 5 && first == 0 &&
      EmulatedPmdRecords(m_PmdRecords, m_Acquisition, n, m_SamplingRate, m_Wavelength, m_SweepRate) != 0)
    return kBufferTooSmall;
  m_Progress = samples > 0 ? static_cast<double>(first + n) / samples : 1.0;
  *done = (first + n >= samples) ? 1 : 0;
  // A whole single acquisition carries its time axis and settings, as the
  // instrument's read leaves it.
  // The Stokes rows of a PMD-records read (mode 5) are the same acquisition
  // and carry the same axis.
  if (*done && (m_MeasurementMode == 1 || m_MeasurementMode == 5)) {
    WriteAcquisitionInfo(m_Acquisition);
    if (m_SweepRate > 0) EmulatedSweepLog();
  }
  // A piece takes 40 ms, as over a slow link; a read of more pieces than
  // kEmulatedPauses pauses that many times, spread over its pieces, so that
  // even the largest acquisition is read within about two seconds. The
  // reader thread reads in pieces and pauses so; a whole read took its
  // time before it delivered.
  const int64_t pieces = std::max<int64_t>((samples + kPiece - 1) / kPiece, 1);
  const int64_t pauses = std::min<int64_t>(pieces, kEmulatedPauses);
  const int64_t piece = first / kPiece;
  if (whole) {
    // In continuous mode the next block takes its transfer time anew.
    if (m_EmulationArmed.load() == 2) m_EmulationArmedAtMs = travo::Clock().GetTickCount64();
  } else if (*done || (piece + 1) * pauses / pieces > piece * pauses / pieces) {
    travo::Clock().Sleep(kEmulatedPauseMs);
  }
  return 0;
}

namespace {

// The emulated PMD mode's result records for an acquisition of `samples`
// samples (`acquisition` its Stokes rows) at `rateKHz`, swept from `startNm` at
// `sweepNmPerS`; 0, or 1 when the records cannot be sized.
int EmulatedPmdRecords(CMeasurementPMDMMME& out, const CMeasurementSOP& acquisition, int samples, double rateKHz,
                       double startNm, double sweepNmPerS) {
  // The instrument's PMD mode evaluates the sweep itself and delivers one
  // record of 14 floats per wavelength step, not one per sample. The
  // emulated instrument sees a fixed emulated fibre: about 0.5 ps DGD and
  // 0.3 dB PDL with a slow ripple, a slowly turning principal state, and
  // the power of its emulated samples. The span is the part of the sweep
  // the acquisition lasted, up to the instrument's upper wavelength limit.
  constexpr double kStepNm = 0.1;
  constexpr double kUpperLimitNm = 1700.0;
  constexpr int kMaxRecords = 20000;
  // f13 carries the second-order value scaled by 2 pi c 1e-21 / lambda^2.
  constexpr double kSecondOrderScale = 1.8836515673088533e-12;
  const double duration = rateKHz > 0 ? samples / (rateKHz * 1000.0) : 0.0;
  const double start = startNm;
  const double stop = std::min(start + std::max(0.0, sweepNmPerS) * duration, kUpperLimitNm);
  const int count = std::clamp(static_cast<int>(std::floor((stop - start) / kStepNm)) + 1, 1, kMaxRecords);
  if (out.SetRowCount(count) != 0) return 1;
  float* records = reinterpret_cast<float*>(out.GetData());
  const auto* sop = reinterpret_cast<const CStokesVector*>(acquisition.GetData());
  const int sops = acquisition.GetRowCount();
  for (int i = 0; i < count; ++i) {
    float* record = records + 14 * static_cast<size_t>(i);
    std::fill(record, record + 14, 0.0f);
    const double nm = start + kStepNm * i;
    const double ripple = std::sin(2 * std::numbers::pi * (nm - 1500.0) / 7.0);
    const double turn = 2 * std::numbers::pi * (nm - 1500.0) / 40.0;
    const int k = sops > 0 ? static_cast<int>(static_cast<int64_t>(i) * sops / count) : 0;
    const double power = sops > 0 && sop[k].S0 > 0.0f ? sop[k].S0 : 1.0;
    record[0] = static_cast<float>(nm);
    record[1] = static_cast<float>(0.5 + 0.05 * ripple);  // DGD [ps]
    record[2] = static_cast<float>(0.995);                // DOP
    record[3] = static_cast<float>(0.3 + 0.05 * ripple);  // PDL [dB]
    record[4] = static_cast<float>(power);                // power [mW]
    record[5] = 1.0f;                                     // PDL principal state
    record[8] = static_cast<float>(std::cos(turn));       // PMD principal state
    record[9] = static_cast<float>(std::sin(turn));
    const double lambda = nm * 1e-9;
    record[13] = static_cast<float>(0.05 * kSecondOrderScale / (lambda * lambda));  // 0.05 ps^2
  }
  return 0;
}

}  // namespace

void CVelkDriverPolarimeter::EmulatedSweepLog() {
  // The programmed sweep, one log point per sample: the emulated laser
  // sweeps without mode hops exactly as it was told to.
  const double period = m_SamplingRate > 0 ? 1.0 / (m_SamplingRate * 1000.0) : 0.0;
  const int n = m_Acquisition.GetRowCount();
  CLambdaLog log;
  if (!(period > 0) || n < 2 || log.SetSize(n) != 0) return;
  const double step = m_SweepRate * period;
  double* wavelengths = log.GetWavelengths();
  for (int i = 0; i < n; ++i) wavelengths[i] = (m_Wavelength + i * step) * 1e-9;
  log.m_dStart = m_Wavelength;
  log.m_dStop = m_Wavelength + (n - 1) * step;
  log.m_dSpeed = m_SweepRate;
  log.m_dStep = step;
  log.BuildSampleGrid(0, n * period, period);
  std::lock_guard lock(m_Lock);
  m_LambdaLog = log;
  m_Acquisition.GetLambdaLog() = log;
}

int CVelkDriverPolarimeter::AppendToRing(const float* rows, int n) {
  std::lock_guard lock(m_Lock);
  const int old = m_Result.GetRowCount();
  if (m_Result.SetRowCount(old + n) != 0) return kBufferTooSmall;
  if (n > 0) {
    float* ring = reinterpret_cast<float*>(m_Result.GetData()) + 4 * static_cast<size_t>(old);
    std::memcpy(ring, rows, static_cast<size_t>(n) * 16);
    for (int i = 0; i < n; ++i) DumpRow(ring + 4 * i);
  }
  m_RingLength = m_Samples;
  if (m_RingLength > 0 && m_RingLength < m_Result.GetRowCount())
    m_Result.RemoveFirstRows(m_Result.GetRowCount() - m_RingLength);
  WriteContinuousHeader(m_Result, false);
  // The applications take the block: its rows were read at this wavelength,
  // whatever a single acquisition before them was read at.
  WriteContinuousHeader(m_Acquisition, true);
  return 0;
}

void CVelkDriverPolarimeter::WriteContinuousHeader(CMeasurementSOP& m, bool settings) {
  if (settings) WriteAcquisitionInfo(m);
  m.GetLambdaLog().Reset();
  m.SetTimeScale(0, 0);
  m.SetWavelengthScale(m_Wavelength, 0);
}

int CVelkDriverPolarimeter::StoreRows(int* done, int first, int count, const uint8_t* data, int length,
                                      int wordsPerSample) {
  const int n = length / (4 * wordsPerSample);  // whole rows only
  if (first == -1) m_TotalSamples = n;
  // No acquisition holds more samples than the instrument's own limit: a
  // larger count is not sized for.
  const bool totalFits = m_TotalSamples <= std::max(GetMaxSamples(), n);
  switch (m_MeasurementMode) {
    case 1:
    case 2: {
      // Both modes deliver the block just read in m_Acquisition, where the
      // applications take it; a continuous one goes on into the ring too.
      if (first < 0) first = 0;
      if (first == 0 && (!totalFits || m_Acquisition.SetRowCount(m_TotalSamples) != 0)) return kBufferTooSmall;
      if (static_cast<int64_t>(first) + n > m_Acquisition.GetRowCount()) {
        // A reply that does not fit empties the buffer rather than writing
        // past it.
        m_Acquisition.SetRowCount(0);
        return 0;
      }
      float* rows = reinterpret_cast<float*>(m_Acquisition.GetData()) + 4 * static_cast<size_t>(first);
      if (n > 0) {
        std::memcpy(rows, data, static_cast<size_t>(n) * 16);
        ApplyCalibration(rows, n);
      }
      if (m_MeasurementMode == 2 && AppendToRing(rows, n) != 0) return kBufferTooSmall;
      m_Progress = m_TotalSamples > 0 ? static_cast<double>(first + n) / m_TotalSamples : 1.0;
      *done = (n != count) ? 1 : 0;
      return 0;
    }
    case 5: {
      if (first < 0) first = 0;
      if (first == 0 && (!totalFits || m_PmdRecords.SetRowCount(m_TotalSamples) != 0)) return kBufferTooSmall;
      if (static_cast<int64_t>(first) + n > m_PmdRecords.GetRowCount()) return 0;
      if (n > 0) {
        float* records = reinterpret_cast<float*>(m_PmdRecords.GetData()) + 14 * static_cast<size_t>(first);
        std::memcpy(records, data, static_cast<size_t>(n) * 56);
        // The fifth value comes as a power in dB.
        for (int i = 0; i < n; ++i) records[14 * i + 4] = std::pow(10.0f, records[14 * i + 4] / 10.0f);
      }
      m_Progress = m_TotalSamples > 0 ? static_cast<double>(first + n) / m_TotalSamples : 1.0;
      *done = (n != count) ? 1 : 0;
      return 0;
    }
    default:
      return 0;
  }
}

int CVelkDriverPolarimeter::ReadMeasurement(int* done, int first, int count) {
  *done = 1;
  m_LastReplyBytes = 0;
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) return EmulateRead(done, first, count);
  r = OpenLink();
  if (r != 0) return r;
  std::lock_guard lock(m_Lock);
  if (m_LambdaLogPending) {
    if (!m_LambdaLog.HasData()) return kLambdaLogPending;
    m_Acquisition.GetLambdaLog() = m_LambdaLog;
    m_LambdaLogPending = 0;
    return 0;
  }
  bool wrongWords = false;
  int stored = 0;  // what the reply gave, when the exchange itself succeeded
  r = Request(6, 45, 13, Ints({first, count}), [&](const Reply& reply) {
    m_LastReplyBytes = reply.length;
    const int words = reply.header[6];
    if (first == -2 || first == -3) {
      if (reply.length < 4) {
        stored = kReplyTooShort;
        return;
      }
      m_TotalSamples = ReadInt(reply.data);
      *done = 0;
      return;
    }
    const int expected = m_MeasurementMode == 5 ? 14 : 4;
    if (m_MeasurementMode == 1 || m_MeasurementMode == 2 || m_MeasurementMode == 5) {
      if (words != expected) {
        wrongWords = true;
        stored = kReplyTooShort;
        return;
      }
      stored = StoreRows(done, first, count, reply.data, reply.length, words);
    }
  });
  if (r == 0) r = stored;
  if (wrongWords && m_MeasurementMode == 5) {
    travo::ScopedMessageBoxCount counted;
    travo::PromptHost().MessageBox("This Travo-Version needs the 2nd-Order-PMD Firmware !", "", travo::MB_OK);
  }
  if (r != 0 || first == -2 || first == -3 || m_MeasurementMode != 1 || !*done) return r;

  WriteAcquisitionInfo(m_Acquisition);
  if (m_SweepRate > 0 && m_UseLambdaLog) {
    r = kLambdaLogPending;
    m_LambdaLogPending = 1;
  }
  float peakRange = 0, peakPower = 0;
  CommonVariableGetFloat(3, 28, 0, peakRange);
  CommonVariableGetFloat(3, 29, 0, peakPower);
  m_Acquisition.GetProperties().SetDouble("PeakRange", peakRange);
  m_Acquisition.GetProperties().SetDouble("PeakPower", peakPower);
  int ownLog = 0;
  if (CommonVariableGetInt(3, 43, 0, ownLog) == 0 && ownLog != 0) {
    // The instrument logs the wavelength itself.
    m_Acquisition.GetLambdaLog().Reset();
    m_LambdaLog.Reset();
    m_LambdaLogPending = 0;
    r = 0;
  }
  return r;
}

int CVelkDriverPolarimeter::EvaluatePreview(double startNm, double nmPerSample) {
  std::lock_guard lock(m_Lock);
  m_PreviewTable.clear();
  const int rows = m_Acquisition.GetData() ? m_Acquisition.GetRowCount() : 0;
  m_PreviewTable.reserve(static_cast<size_t>(std::max(rows, 0)));
  for (int i = 0; i < rows; ++i) {
    PreviewRow row;
    row.value = m_Acquisition.GetStokes(i).S0;
    row.wavelength = static_cast<float>(startNm + nmPerSample * i);
    row.select = std::isfinite(row.value) ? 1 : 0;
    m_PreviewTable.push_back(row);
  }
  return static_cast<int>(m_PreviewTable.size());
}

int CVelkDriverPolarimeter::ReadStatusBlock(int* a, int* b, int* c) {
  int r = CheckReady();
  if (r >= 0) return r;
  if (IsEmulation()) {
    if (m_EmulationArmed) *a = 256;
    return 0;
  }
  return PolRequest(
      46, 0, {},
      [&](const Reply& reply) {
        *a = ReadInt(reply.data);
        *b = ReadInt(reply.data + 4);
        *c = ReadInt(reply.data + 8);
      },
      12);
}

int CVelkDriverPolarimeter::ResetAcquisition() {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) return 0;
  int r = OpenLink();
  if (r != 0) return r;
  std::lock_guard lock(m_Lock);
  return Request(6, 47, 13, {});
}

int CVelkDriverPolarimeter::ReadProcessedSOP(int p1, int p2, int p3, float* rows, int capacity) {
  int r = CheckReady();
  if (r >= 0) return r;
  r = OpenLink();
  if (r != 0) return r;
  std::lock_guard lock(m_Lock);
  int n = 0;
  bool tooMany = false;
  r = Request(6, 7, 10, Ints({p1, p2, p3}), [&](const Reply& reply) {
    n = reply.length / 16;
    if (n > capacity) {
      tooMany = true;
      n = 0;
      return;
    }
    if (n > 0) std::memcpy(rows, reply.data, static_cast<size_t>(n) * 16);
  });
  if (r == 0 && tooMany) r = kBufferTooSmall;
  if (r == 0 && n > 0) ApplyCalibration(rows, n);
  return r;
}

// --- Records -----------------------------------------------------------------------

void CVelkDriverPolarimeter::WriteAcquisitionInfo(CMeasurementSOP& m) {
  m.GetLambdaLog().Reset();
  const double rateHz = m_SamplingRate * 1000.0;
  m.SetTimeScale(0, 1.0 / rateHz);
  m.SetWavelengthScale(m_Wavelength, m_SweepRate > 0 ? m_SweepRate / rateHz : 0.0);
  CPropertyList& p = m.GetProperties();
  p.SetDouble("SamplingRate", m_SamplingRate);
  p.SetDouble("Wavelength", m_Wavelength);
  p.SetDouble("SweepRate", m_SweepRate);
  p.SetString("SNPolarimeter", GetSerialNumber());
  p.SetInt("TriggerSource", m_TriggerSource);
  if (IsPreTriggerKind(m_TriggerSource)) {
    p.SetInt("PreTriggerSamples", m_PreTriggerSamples);
    p.SetInt("PostTriggerSamples", m_PostTriggerSamples);
    p.SetInt("Samples", m_PreTriggerSamples + m_PostTriggerSamples);
  } else {
    p.SetInt("PreTriggerSamples", 0);
    p.SetInt("PostTriggerSamples", m_Samples);
    p.SetInt("Samples", m_Samples);
  }
  if (m_TriggerSource == 4) {
    p.SetDouble("TrigSenseAngle", m_TrigSenseAngle);
    p.SetDouble("TrigSenseTime", m_TrigSenseTime);
  } else {
    p.SetInt("TrigSenseAngle", -1);
    p.SetInt("TrigSenseTime", -1);
  }
}

void CVelkDriverPolarimeter::StampMeasurementHeader() {
  m_Result.CopyFrom(m_Acquisition, CMeasurementGeneric::copyMergeProperties);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &tm);
  m_Result.GetProperties().SetString("Date", date);
  m_Result.GetProperties().SetDouble("TimeCount", static_cast<double>(now));
  UpdateAnalogOutputs();
}

void CVelkDriverPolarimeter::UpdateAnalogOutputs() {
  if (m_AnalogOutMode == 0 || m_MeasurementMode != 1 || m_Acquisition.GetRowCount() <= 0) return;
  const CStokesVector last = m_Acquisition.GetStokes(m_Acquisition.GetRowCount() - 1);
  double peakRange = m_Acquisition.GetProperties().GetDouble("PeakRange", 0.0);
  if (!(peakRange > 0)) peakRange = 1.0;
  float levels[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  if (m_AnalogOutMode == 1) levels[0] = static_cast<float>(2.0 * last.S0 / peakRange - 1.0);
  if (m_AnalogOutMode == 2) levels[0] = 2.0f * last.GetDOP() - 1.0f;
  if (m_AnalogOutMode == 1 || m_AnalogOutMode == 2) {
    levels[1] = last.S1 / last.S0;
    levels[2] = last.S2 / last.S0;
    levels[3] = last.S3 / last.S0;
  }
  for (float& level : levels) level = Clamp1(level);
  SetAnalogOutputLevels(levels);
}

void CVelkDriverPolarimeter::DumpRow(const float row[4]) {
  if (!m_SampleDump) return;
  const CStokesVector s(row[0], row[1], row[2], row[3]);
  std::fprintf(m_SampleDump, "%.5e %.5e %.5e %.5e %.3f\n", row[0], row[1], row[2], row[3],
               static_cast<double>(s.GetDOP()));
}

// --- Reference measurement ----------------------------------------------------------

int CVelkDriverPolarimeter::MeasureReference(float wavelengthNm) {
  int r = StopAcquisition();
  if (r != 0) return r;
  float actual = 0;
  if ((r = SetSamplingRate(20.0f, &actual)) != 0) return r;
  if ((r = CommonVariableSetInt(3, 14, 0, 1)) != 0) return r;
  if ((r = CommonVariableSetInt(3, 6, 0, 1)) != 0) return r;
  if ((r = CommonVariableSetInt(3, 16, 0, 128)) != 0) return r;
  if ((r = CommonVariableSetInt(3, 3, 0, 0)) != 0) return r;
  if (wavelengthNm > 0 && (r = SetWavelengthAndSweepRate(wavelengthNm, 0)) != 0) return r;
  if ((r = SetAcquisitionActive(1)) != 0) return r;
  // "Still acquiring" does not use up an attempt, but it may go on only for
  // as long as one reply may take.
  const uint32_t limitMs = IdleWaitMs() - 1000u;
  uint32_t busySince = 0;
  bool busy = false;
  for (int attempt = 0; attempt < kReferenceAttempts;) {
    int done = 0;
    r = ReadMeasurement(&done, -1, kReadAll);
    if (r == kStillRunning) {
      const uint32_t now = travo::Clock().GetTickCount();
      if (!busy) {
        busy = true;
        busySince = now;
      } else if (now - busySince >= limitMs) {
        return r;
      }
      travo::Clock().Sleep(kPollPauseMs);
      continue;
    }
    busy = false;
    if (r == 1545 || r == 1546 || r == kNotStarted || r == 1552) {
      ++attempt;
      SetAcquisitionActive(1);
      continue;
    }
    return r;
  }
  return r;
}

// --- Wavelength log -------------------------------------------------------------------

int CVelkDriverPolarimeter::SendLambdaLog(const CLambdaLog& log, int toInstrument) {
  const double period = 1.0 / (m_SamplingRate * 1000.0);
  {
    std::lock_guard lock(m_Lock);
    m_LambdaLog = log;
    m_LambdaLog.BuildSampleGrid(0, m_Samples * period, period);
    if (toInstrument == 0) {
      m_Result.GetLambdaLog() = m_LambdaLog;
      m_Acquisition.GetLambdaLog() = m_LambdaLog;
      return 0;
    }
  }
  std::vector<uint8_t> buffer;
  {
    std::lock_guard lock(m_Lock);
    buffer.resize(m_LambdaLog.GetBufferSize());
    m_LambdaLog.WriteToBuffer(buffer.data(), buffer.size());
  }
  int r = PolRequest(49, 0, buffer);
  if (r == 0 && !IsEmulation())
    travo::AppLog().LogCategory("POLARIMETER", "LLog sent to instrument", __FILE__, __LINE__);
  return r;
}

int CVelkDriverPolarimeter::ReadLambdaLog() {
  if (!IsConnected()) return kNotConnected;
  if (IsEmulation()) return 0;
  int r = OpenLink();
  if (r != 0) return r;
  std::lock_guard lock(m_Lock);
  r = Request(6, 50, 0, {}, [&](const Reply& reply) {
    if (reply.length > 0) m_LambdaLog.ReadFromBuffer(reply.data, static_cast<size_t>(reply.length));
  });
  const double period = 1.0 / (m_SamplingRate * 1000.0);
  m_LambdaLog.BuildSampleGrid(0, m_Acquisition.GetRowCount() * period, period);
  m_Acquisition.GetLambdaLog() = m_LambdaLog;
  return r;
}

int CVelkDriverPolarimeter::ReadRxRawData() {
  if (IsEmulation()) {
    if (const int r = CheckReady(); r >= 0) return r;
    // The emulated receiver got the light of the last acquisition: one
    // 8-byte sample per row, its power (S0 in 1/16384 mW) the signed 16-bit
    // value at byte 4, the other bytes 0.
    std::lock_guard lock(m_Lock);
    const int rows = m_Acquisition.GetRowCount();
    const auto* stokes = reinterpret_cast<const CStokesVector*>(m_Acquisition.GetData());
    m_RxRawData.assign(static_cast<size_t>(rows) * 8, 0);
    for (int i = 0; stokes && i < rows; ++i) {
      const double counts = std::clamp(std::round(static_cast<double>(stokes[i].S0) * 16384.0), -32768.0, 32767.0);
      const auto power = static_cast<uint16_t>(static_cast<int16_t>(counts));
      m_RxRawData[static_cast<size_t>(i) * 8 + 4] = static_cast<uint8_t>(power & 0xFF);
      m_RxRawData[static_cast<size_t>(i) * 8 + 5] = static_cast<uint8_t>(power >> 8);
    }
    return 0;
  }
  std::vector<uint8_t> bytes;
  const int r = PolRequest(51, 0, {}, [&](const Reply& reply) {
    if (reply.length > 0) bytes.assign(reply.data, reply.data + reply.length);
  });
  std::lock_guard lock(m_Lock);
  m_RxRawData = r == 0 ? std::move(bytes) : std::vector<uint8_t>();
  return r;
}

void CVelkDriverPolarimeter::ClearLambdaLog() {
  std::lock_guard lock(m_Lock);
  m_LambdaLog.Reset();
}

// --- Reader thread --------------------------------------------------------------------

void CVelkDriverPolarimeter::ReaderLoop(travo::WorkerThread&) {
  bool last = false;
  while (!last) {
    while (!m_StartEvent.Wait()) {
    }
    if (m_QuitEvent.Wait(0)) last = true;
    bool quit = false;
    if (m_State.load() == kStateArmed) {
      bool proceed = false;
      quit = TriggerWait(proceed);
      if (!proceed) m_State = kStateIdle;
    }
    if (!quit && m_State.load() == kStateReading) quit = ReadPhase();
    if (quit) last = true;
    m_State = kStateIdle;
    m_StartEvent.Reset();
    // A stop that came after the pass had ended must not end the next one.
    m_StopEvent.Reset();
    m_IdleEvent.Set();
  }
}

bool CVelkDriverPolarimeter::TriggerWait(bool& proceed) {
  proceed = false;
  if (m_PlatformTrigger) {
    if (IsEmulation()) {
      // No trigger ever comes: wait for the stop.
      for (;;) {
        {
          std::lock_guard lock(m_Lock);
          if (m_QuitEvent.Wait(0)) return true;
          if (m_StopEvent.Wait(0)) return false;
        }
        travo::Clock().Sleep(1);
      }
    }
    if (!IsConnected()) {
      EndPass(kNotConnected);
      return false;
    }
    int r = OpenLink();
    if (r == 0) {
      int count = 0;
      {
        std::lock_guard lock(m_Lock);
        std::lock_guard datagram(m_DatagramLock);
        r = VelkAPI_HandleBriselTrigger(GetChannel(), 0, &count);
      }
      // One poll per lock: the GUI thread's requests go between them.
      while (r == 0) {
        if (m_QuitEvent.Wait(0)) return true;
        if (m_StopEvent.Wait(0)) return false;
        count = 0;
        {
          std::lock_guard lock(m_Lock);
          std::lock_guard datagram(m_DatagramLock);
          r = VelkAPI_HandleBriselTrigger(GetChannel(), 1, &count);
        }
        if (r == 0 && count >= 2) break;
      }
    }
    if (r != 0) {
      EndPass(r);
      return false;
    }
  }
  const int r = SetAcquisitionActive(-1);
  if (r != 0) {
    EndPass(r);
    return false;
  }
  m_State = kStateReading;
  proceed = true;
  return false;
}

bool CVelkDriverPolarimeter::ReadPhase() {
  bool quit = false;
  // Looks at quit and stop between datagrams: either ends the read with
  // 1558.
  auto stopped = [&] {
    if (m_QuitEvent.Wait(0)) quit = true;
    return quit || m_StopEvent.Wait(0);
  };
  int done = 0;
  int r = 0;
  for (;;) {
    r = ReadMeasurement(&done, -2, kReadAll);
    if (stopped()) {
      r = kStopped;
      break;
    }
    if (r != kStillRunning && r != kLambdaLogPending) break;
    travo::Clock().Sleep(kPollPauseMs);
  }
  if (r == 0) {
    const uint32_t start = travo::Clock().GetTickCount();
    double bytes = 0;
    for (int first = 0;;) {
      r = ReadMeasurement(&done, first, kPiece);
      bytes += m_LastReplyBytes;
      if (stopped()) {
        r = kStopped;
        break;
      }
      if (r == kLambdaLogPending) {
        m_LastResult = r;
        travo::Clock().Sleep(kPollPauseMs);
        continue;
      }
      if (r != 0 || done) break;
      first += kPiece;
    }
    const uint32_t elapsed = travo::Clock().GetTickCount() - start;
    if (r == 0 && elapsed > 0) m_TransferRate = bytes / (elapsed / 1000.0);
  }
  // Everything of the pass is done before its result is handed out: the
  // caller may go on with the driver as soon as it sees it.
  m_bSettingsRead = 0;
  EndPass(r);
  return quit;
}

void CVelkDriverPolarimeter::EndPass(int r) {
  m_State = kStateIdle;
  m_LastResult = r;
}

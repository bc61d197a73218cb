// CAlgorithmPoincarePER: the splicer link and the remote axis alignment.
//
// The GUI thread polls the splicer's texts on every tick and answers the PER
// and power requests. An alignment request starts the worker, which turns the
// splicer's fibre-rotation motor step by step; each of its measurements is a
// splice-angle run that the GUI thread carries out on request. The worker
// waits in 10 ms steps on WorkerThread::WaitForStop, so a stop ends any wait
// at once and StopAlignThread only has to join.
#include <algorithm>
#include <cmath>
#include <string>

#include "AlgorithmPoincarePER.h"
#include "Clock.h"
#include "DeviceFujikuraSplicer.h"
#include "DevicePolarimeter.h"
#include "Format.h"
#include "PromptHost.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"

namespace {

constexpr char kAck = '\x06';
constexpr const char* kAlignRequest = "&RMT-ALN";
constexpr const char* kLightOffSetting = "LightSourceAutoOff";
constexpr const char* kAccuracySetting = "SpliceAngleAccuracy";
constexpr uint32_t kAnswerDelayMs = 400;
constexpr uint32_t kPowerDelayMs = 100;
constexpr uint32_t kLightOnDelayMs = 300;
constexpr uint32_t kKeyDelayMs = 200;
constexpr uint32_t kWorkerPollMs = 10;
constexpr double kMinTolerance = 0.1;
constexpr double kLowStartAngle = 3.0;
constexpr double kLowStartTurn = 6.0;
constexpr double kProbeTurn = 3.0;
constexpr int kAlignPasses = 10;
constexpr double kDegreesPerKey = 0.25;
constexpr double kMaxReportedPER = 999.0;
constexpr int kMaxPowerTenths = 999;

// The target of "&RMT-ALN<digits>" in tenths of a degree; false for any
// other text. The number is bounded, so a long run of digits cannot
// overflow.
bool ParseAlignRequest(const std::string& text, int& tenths) {
  const size_t prefix = std::char_traits<char>::length(kAlignRequest);
  if (text.size() <= prefix || text.compare(0, prefix, kAlignRequest) != 0) return false;
  long value = 0;
  for (size_t i = prefix; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = std::min<long>(value * 10 + (text[i] - '0'), 1000000L);
  }
  tenths = static_cast<int>(value);
  return true;
}

// |value| / 0.1 truncated, as a non-negative field of at most `limit`.
// Decimal steps such as 0.3 are not exact in binary; the small allowance
// keeps 0.3 at 3 tenths instead of 2. A value that is no number gives 0.
int TenthsTruncated(double value, int limit) {
  const double tenths = std::fabs(value) / 0.1 + 1e-9;
  if (!(tenths >= 0.0)) return 0;
  return static_cast<int>(std::min(std::floor(tenths), static_cast<double>(limit)));
}

int Sign(double value) { return value > 0.0 ? 1 : value < 0.0 ? -1 : 0; }

}  // namespace

// ---- Sending.

void CAlgorithmPoincarePER::SendSplicerText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_SplicerSendLock);
  if (m_pSplicer) m_pSplicer->SendKeyCommand(text);
}

void CAlgorithmPoincarePER::SendPERResult(double angle, double per) {
  m_nSplicerState = kSplicerIdle;
  // Rounded by adding half a tenth; a PER of "infinity" (equal axes) is
  // reported as the largest, 999.0 dB.
  if (!(per <= kMaxReportedPER)) per = std::isnan(per) ? 0.0 : kMaxReportedPER;
  const int perTenths = static_cast<int>(std::floor(std::fabs(per) / 0.1 + 0.5));
  const double angleTenths = std::isfinite(angle) ? std::floor(std::fabs(angle) / 0.1 + 0.5) : 0.0;
  const int angleField = static_cast<int>(std::min(angleTenths, 9999.0));
  SendSplicerText(travo::StrFormat("&PER-%03d-%04d\r\n", perTenths, angleField));
}

void CAlgorithmPoincarePER::SendPowerResult(double dBm) {
  m_nSplicerState = kSplicerIdle;
  // Clamped as a double, so that no power (minus infinity) and a value that
  // is no number both give the lowest field instead of an undefined cast.
  double tenths = std::round(dBm / 0.1);
  if (std::isnan(tenths)) tenths = -kMaxPowerTenths;
  tenths = std::clamp(tenths, static_cast<double>(-kMaxPowerTenths), static_cast<double>(kMaxPowerTenths));
  SendSplicerText(travo::StrFormat("&PWR-%+04d\r\n", static_cast<int>(tenths)));
}

void CAlgorithmPoincarePER::SendMotorCommand(int motor, double angle) {
  m_nSplicerState = kSplicerIdle;
  SendSplicerText(travo::StrFormat("&MTRA-%s-%s-%04d\r\n", motor == 0 ? "TL" : "TR", angle < 0.0 ? "R" : "F",
                                   TenthsTruncated(angle, 9999)));
}

// ---- Polling (GUI thread).

std::string CAlgorithmPoincarePER::TakeSplicerText() { return m_pSplicer ? m_pSplicer->PopLine() : std::string(); }

void CAlgorithmPoincarePER::PollSplicer() {
  const int lightOff = static_cast<int>(SettingValue(kLightOffSetting, m_nLightSourceAutoOff));
  if (!m_pSplicer) return;
  HandleSplicerText(TakeSplicerText(), lightOff);
  if (m_nSplicerState.load() == kSplicerPower) SendPowerResult(10.0 * std::log10(MeanHistoryPower()));
}

void CAlgorithmPoincarePER::HandleSplicerText(const std::string& text, int lightOff) {
  if (text.empty()) return;
  const std::string ack = std::string(1, kAck) + "\r\n";
  if (int tenths = 0; ParseAlignRequest(text, tenths)) {
    m_dTargetAngle = tenths * 0.1;
    travo::AppLog().LogInfo(travo::StrFormat("&RMT-ALN received. TargetAngle=%.1f", m_dTargetAngle.load()), __FILE__,
                            __LINE__);
    travo::Clock().Sleep(kAnswerDelayMs);
    SendSplicerText(std::string(kAlignRequest) + ":" + ack);
    // Leaving the wavelength scan stops acquisition and with it any serving
    // of the splicer: done before the request is taken on, not by the run.
    SetMeasurementMode(0);
    m_nSplicerState = kSplicerAlign;
    StartAlignThread(4);
  } else if (text == "&PER-MES") {
    travo::Clock().Sleep(kAnswerDelayMs);
    SendSplicerText("&PER-MES:" + ack);
    SetMeasurementMode(0);
    m_nSplicerState = kSplicerPER;
    StartSpliceAngleMeasurement();
  } else if (text == "&PWR-MES") {
    travo::Clock().Sleep(kAnswerDelayMs);
    SendSplicerText("&PWR-MES:" + ack);
    m_nSplicerState = kSplicerPower;
    travo::Clock().Sleep(kPowerDelayMs);
  } else if (text == "$RESET") {
    travo::AppLog().LogInfoCustomer("Splicer command received: $RESET", __FILE__, __LINE__);
    StopAlignThread();
    if (lightOff) SetLightSource(1);
  } else if (text == "$SET") {
    travo::AppLog().LogInfoCustomer("Splicer command received: $SET", __FILE__, __LINE__);
    int gain = m_nSavedGain.load();
    if (m_pPolarimeterDriver && m_pPolarimeterDriver->GetGain(0, &gain) == 0) m_nSavedGain = gain;
    if (lightOff) SetLightSource(0);
  }
  // "&MTRA:ACK" and any other text: nothing to do.
}

double CAlgorithmPoincarePER::MeanHistoryPower() {
  const int rows = m_History.GetRowCount();
  if (rows <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < rows; ++i) sum += m_History.GetStokes(i).S0;
  return sum / rows;
}

// ---- The worker.

void CAlgorithmPoincarePER::StartAlignThread(int argument) {
  if (m_AlignWorker.IsRunning()) return;
  m_nThreadArgument = argument;
  // The worker reads its settings from here, not from the property list,
  // which the GUI thread may change meanwhile.
  m_nAlignLightOff = static_cast<int>(SettingValue(kLightOffSetting, m_nLightSourceAutoOff));
  m_dAlignTolerance = std::max(std::fabs(SettingValue(kAccuracySetting, m_dSpliceAngleAccuracy)), kMinTolerance);
  if (std::isnan(m_dAlignTolerance)) m_dAlignTolerance = kMinTolerance;
  m_AlignWorker.Start([this](travo::WorkerThread&) { RunRemoteAlignment(); });
}

void CAlgorithmPoincarePER::StopAlignThread() {
  // Every wait of the worker ends on the stop request: joining is quick, and
  // the worker is never terminated.
  m_AlignWorker.Stop();
  // A measurement the worker asked for has no one waiting for it any more.
  m_nSpliceAngleRequest = 0;
  m_nSplicerState = kSplicerIdle;
}

bool CAlgorithmPoincarePER::AlignStopped() { return m_AlignWorker.StopRequested(); }

bool CAlgorithmPoincarePER::WaitAlignStep() { return m_AlignWorker.WaitForStop(kWorkerPollMs); }

void CAlgorithmPoincarePER::SaveGainAndLightOff() {
  if (m_pPolarimeterDriver) {
    int gain = 0;
    if (m_pPolarimeterDriver->GetGain(0, &gain) == 0) m_nSavedGain = gain;
  }
  if (m_nAlignLightOff) SetLightSource(0);
}

int CAlgorithmPoincarePER::MeasureSpliceAngleForAlign(double* angle) {
  if (angle) *angle = 0.0;
  // A motor command sets the state to 0; the splicer's next alignment
  // request sets it to 1 again.
  while (!AlignStopped() && m_nSplicerState.load() == kSplicerIdle) WaitAlignStep();
  if (AlignStopped() || m_nSplicerState.load() != kSplicerAlign) return kRefused;
  if (m_nAlignLightOff) {
    SetLightSource(1);
    if (m_pPolarimeterDriver) m_pPolarimeterDriver->SetGain(0, m_nSavedGain.load());
    if (m_AlignWorker.WaitForStop(kLightOnDelayMs)) return kRefused;
  }
  while (!AlignStopped() && m_nTempStep.load() != kStepIdle) WaitAlignStep();
  // The result is cleared before the request, so that the GUI thread's run
  // can never be taken for an old one.
  m_nSpliceResultValid = 0;
  m_nSpliceAngleRequest = 1;
  auto done = [this] {
    const int step = m_nTempStep.load();
    return m_nSpliceResultValid.load() != 0 && (step == kStepIdle || step == kStepCoolB);
  };
  while (!AlignStopped() && !done()) WaitAlignStep();
  if (AlignStopped() || !done()) return kRefused;
  const double measured = m_dSpliceAngle.load();
  travo::AppLog().LogApplication(travo::StrFormat("Measured Splice Angle=%.2f", measured), __FILE__, __LINE__);
  if (angle) *angle = measured;
  return 0;
}

void CAlgorithmPoincarePER::RunRemoteAlignment() {
  const double target = m_dTargetAngle.load();
  const double tolerance = m_dAlignTolerance;
  double a0 = 0.0;
  if (MeasureSpliceAngleForAlign(&a0) != 0) return;
  if (a0 < kLowStartAngle) {
    // Near parallel axes the direction of a turn cannot be told apart.
    SendMotorCommand(0, kLowStartTurn);
    if (MeasureSpliceAngleForAlign(&a0) != 0) return;
  }
  SaveGainAndLightOff();
  SendMotorCommand(0, kProbeTurn);
  double a1 = 0.0;
  if (MeasureSpliceAngleForAlign(&a1) != 0) return;
  const int direction = a1 <= a0 ? -1 : 1;

  double previous = 0.0;
  for (int pass = 0; pass < kAlignPasses; ++pass) {
    double a = a1;
    if (pass > 0 && MeasureSpliceAngleForAlign(&a) != 0) return;
    const double diff = a - target;
    if (std::fabs(diff) < tolerance) break;
    if (pass > 0 && std::fabs(diff) > std::fabs(previous)) break;
    previous = diff;
    SaveGainAndLightOff();
    double step = 0.0;
    if (std::fabs(diff) <= 6.0)
      step = std::fabs(diff) < 1.0 ? 0.1 : 0.95 * std::fabs(diff);
    else
      step = std::fabs(diff) - 3.0;
    SendMotorCommand(0, -direction * Sign(diff) * step);
  }
  SaveGainAndLightOff();
  m_nSplicerState = kSplicerIdle;
  SendSplicerText("&RMT-FINISH\r\n");
}

// ---- Manual alignment by the front-panel keys (GUI thread).

void CAlgorithmPoincarePER::ManualMotorAlign() {
  ForgetRemovedDevices();
  if (!m_pSplicer) return;
  const double angle = m_dSpliceAngle.load();
  if (!(angle >= 0.0)) {
    travo::AppCounters().AppMessageBox("Click on 'Splice Align' first.", travo::MB_OK | travo::MB_ICONINFORMATION);
    return;
  }
  const int answer = travo::AppCounters().AppMessageBox(
      "Select motor TR or TL at splicer. Then select direction:\r\nYES for positive\r\nNO for negative",
      travo::MB_YESNOCANCEL | travo::MB_ICONQUESTION);
  int direction = 0;
  if (answer == travo::IDYES) direction = 1;
  if (answer == travo::IDNO) direction = -1;
  if (direction == 0) return;
  for (int i = 0; i < angle / kDegreesPerKey; ++i) {
    {
      std::lock_guard<std::mutex> lock(m_SplicerSendLock);
      if (!m_pSplicer) return;
      if (direction > 0)
        m_pSplicer->KeyUp();
      else
        m_pSplicer->KeyDown();
    }
    travo::Clock().Sleep(kKeyDelayMs);
  }
}

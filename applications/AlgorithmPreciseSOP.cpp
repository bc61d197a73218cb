#include "AlgorithmPreciseSOP.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DevicePolControllerGeneric.h"
#include "DevicePolarimeter.h"
#include "DeviceTLS.h"
#include "DeviceUi.h"
#include "FileUtils.h"
#include "Format.h"
#include "InstrumentSupport.h"
#include "OptimizeDOPRecords.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"

IMPLEMENT_DYNCREATE(CAlgorithmPreciseSOP, CAlgorithmPoincareBase)
static const travo::CommandWordsWithheld<CAlgorithmPreciseSOP> travoCommandWords(RUNTIME_CLASS(CAlgorithmPoincareBase));

namespace {

// The power floor is kept this far below the lowest power seen (mW).
const double kFloorMargin = std::pow(10.0, -6.5);

// Controller configuration bits cleared for scrambling.
constexpr int kConfigBit40 = 0x40;
constexpr int kConfigBit10 = 0x10;
// The controller's scrambling modes: play the sequence, and the grid
// branch's single-SOP set.
constexpr int kPlaySequence = 10;
constexpr int kGridPlay = 32;
// Power shown for a power that has no decibel value.
constexpr double kNoPowerDbm = -100.0;

bool IsIdentity(const CCalibrationMatrix& entry) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (entry.m_Matrix[i][j] != (i == j ? 1.0 : 0.0)) return false;
  return true;
}

CCalibrationMatrix IdentityEntry() {
  CCalibrationMatrix entry;
  for (int i = 0; i < 4; ++i) entry.m_Matrix[i][i] = 1.0;
  entry.m_Value = 0.0;
  return entry;
}

void SetMarker(CStokesWndMarker& marker, float s1, float s2, float s3, double radius) {
  marker.Sop = CSOPObject(s1, s2, s3);
  marker.Radius = radius;
  CAlgorithmPoincareBase::OpenMarker(marker);
}

// A SOP record's rows.
void AppendRows(const CMeasurementSOP& sop, int count, std::vector<CStokesVector>& rows) {
  for (int i = 0; i < count; ++i) rows.push_back(sop.GetStokes(i));
}

}  // namespace

CAlgorithmPreciseSOP::CAlgorithmPreciseSOP() {
  m_Name = "Precision SOP/DOP";
  m_DeviceName = "PrecisionSOP";
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  SetTargetName(std::string());
  m_nUseController = 2;
  m_nSamples = kSamples;
  m_nEvaluationMode = 1;
  m_nReferencingState = kIdle;
  // No targets and no markers until a referencing run asks for them.
  m_Targets.SetRowCount(0);
  m_SphereOptions.Markers.SetSize(0);
  // Scrambling while acquiring: no "Get"/"Set" names it; the bar takes it.
  AddSetting(
      travo::setting::kScrambling,
      [this](double& value) {
        value = m_nScrambling != 0 ? 1.0 : 0.0;
        return true;
      },
      [this](double value) {
        SetScrambling(value != 0.0 ? 1 : 0);
        return kOk;
      },
      kRemoteNone);
  RemoveAllPlots();
  AddPlot("Poincare", 1, 3, 2, 0, nullptr);
  if (travo::AppEnvironment().GetServiceMode()) {
    AddPlot("Stokes", 2, 3, 3, 0, nullptr);
    AddPlot("DOP", 6, 1, 3, 0, nullptr);
    AddPlot("Power", 5, 1, 3, 0, nullptr);
  }
  InitCalibrationSet(0);
  m_bCalibrationSetChanged = false;
}

CAlgorithmPreciseSOP::~CAlgorithmPreciseSOP() { Deactivate(); }

CAlgorithmPreciseSOP* CAlgorithmPreciseSOP::Create() {
  auto* application = new CAlgorithmPreciseSOP;
  travo::AppDevices().AddDevice(application);
  return application;
}

// ---- Bars.

void CAlgorithmPreciseSOP::OnMainBarShown() {
  OpenPlot(0, 0);
  // The bar has no help page of its own to open on the first show.
  if (travo::AppSettings().GetSettingInt("Options", "ShowHelp", 0) != 0) TakeFirstShowHelp();
}

// ---- Commands, catalogue texts.

int CAlgorithmPreciseSOP::UpdateState() {
  FollowAutoGainSetting();
  return CAlgorithmPoincareBase::UpdateState();
}

int CAlgorithmPreciseSOP::RefusesChangeNow(const std::string& name) {
  // The acquisition goes for as long as the application is active, and each
  // cycle sends the gain anew: "Laser" and "CurrentGain" are taken while it
  // goes. A referencing run is one with a start and an end, and its result
  // is stored for the gain it ran at: those two wait until it is over.
  if (!IsCalibrationLocked()) return kOk;
  return travo::EqualNoCase(name, "Laser") || travo::EqualNoCase(name, "CurrentGain") ? kBusy : kOk;
}

// ---- Activation and settings.

int CAlgorithmPreciseSOP::Activate() {
  const int result = CAlgorithmPoincareBase::Activate();
  m_WizardOptions.SetInt(travo::kWizardKeepKey, 1);
  if (result == 0) {
    m_nScrambling = 0;
    // The display needs no stored controller sequence: the controller only
    // scrambles during referencing, which sets its own sequence.
    m_nControllerNeedsAdjusting = 0;
    StartAcquisition();
  }
  return result;
}

int CAlgorithmPreciseSOP::Deactivate() {
  ForgetRemovedDevices();
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->LoadUserCalibration("");
  return CAlgorithmPoincareBase::Deactivate();
}

namespace {
// The calibration set's file of a settings section. The section's
// backslashes become "_", so the file lies in the common data folder itself.
std::string CalibrationPath(const std::string& section) {
  std::string name = section;
  for (char& c : name)
    if (c == '\\' || c == '/') c = '_';
  return travo::CommonDataFile(name + CAlgorithmPreciseSOP::kCalibrationFile);
}
}  // namespace

int CAlgorithmPreciseSOP::LoadSettings() {
  const int result = CAlgorithmPoincareBase::LoadSettings();
  const std::string section = GetSettingsSection();
  if (section.empty()) return result;
  m_CalibrationFileName = CalibrationPath(section);
  // A missing or broken file leaves the set as it was; a set that does not
  // hold the 32 entries is rebuilt, while its file stays as it is until an
  // entry is stored.
  CCalibrationSet loaded;
  const bool read = loaded.LoadFromFile(m_CalibrationFileName) == 0;
  if (read) {
    m_CalibrationSet.Copy(loaded);
    if (loaded.GetCount() != kGainEntries)
      travo::AppLog().LogWarning(
          travo::StrFormat("CAlgorithmPreciseSOP (%s): calibration file %s holds %d entries instead of %d: the set "
                           "starts again from default entries",
                           GetDeviceName().c_str(), m_CalibrationFileName.c_str(), loaded.GetCount(), kGainEntries),
          __FILE__, __LINE__);
  } else if (FileExists(m_CalibrationFileName)) {
    travo::AppLog().LogWarning(travo::StrFormat("CAlgorithmPreciseSOP (%s): calibration file %s not read",
                                                GetDeviceName().c_str(), m_CalibrationFileName.c_str()),
                               __FILE__, __LINE__);
  }
  InitCalibrationSet(1);
  // The set stands for its file now, even where it was rebuilt.
  if (read) m_bCalibrationSetChanged = false;
  return result;
}

int CAlgorithmPreciseSOP::SaveSettings() {
  const int result = CAlgorithmPoincareBase::SaveSettings();
  if (m_bCalibrationSetChanged) SaveCalibrationSet();
  return result;
}

void CAlgorithmPreciseSOP::SaveCalibrationSet() {
  if (m_CalibrationFileName.empty() || m_CalibrationSet.GetCount() <= 0) return;
  if (m_CalibrationSet.SaveToFile(m_CalibrationFileName) != 0) {
    travo::AppLog().LogWarning(travo::StrFormat("CAlgorithmPreciseSOP (%s): calibration file %s not written",
                                                GetDeviceName().c_str(), m_CalibrationFileName.c_str()),
                               __FILE__, __LINE__);
    return;
  }
  m_bCalibrationSetChanged = false;
}

// ---- Acquisition.

int CAlgorithmPreciseSOP::StartAcquisition() {
  ForgetRemovedDevices();
  // A fixed-wavelength run at the application's wavelength, as in the base.
  if (!m_nLaserHasLambdaLog) {
    m_dSweepRate = 0.0;
    m_dRunStartWavelength = m_dWavelength;
  }
  m_nReferencingState = kIdle;
  m_ScrambledIndices.clear();
  m_WorkSet.Reset(0);
  m_Series.RemoveAll();
  m_Targets.SetRowCount(0);
  m_SphereOptions.Markers.SetSize(0);
  m_FittedSOP.Clear();
  m_PreciseSOP.Clear();
  ApplyGainCalibration();
  return CheckStartConditions(1);
}

int CAlgorithmPreciseSOP::CheckStartConditions(int mode) {
  m_fSamplingRate = 50.0f;
  m_dPowerFloor = 0.0;
  m_nLastAppliedGain = -1;
  return CAlgorithmPoincareBase::CheckStartConditions(mode);
}

int CAlgorithmPreciseSOP::ConfigurePolController() {
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->SetSamplingRate(m_fSamplingRate, nullptr);
  if (!m_pPolController) return 0;
  m_pPolController->StopController();
  if (!m_nScrambling) return 0;
  // The time base follows the polarimeter's clock when the controller is
  // driven locally.
  m_pPolController->SetSequenceRate(m_fSamplingRate, m_nRemoteController == 0 ? 1 : 0);
  CDriverPolControllerGeneric* driver = m_pPolController->GetPolControllerDriver();
  if (driver) {
    driver->SetSyncParam(1, 0);
    int config = 0;
    if (driver->GetConfig(&config) == 0) {
      for (int bit : {kConfigBit40, kConfigBit10}) {
        if (config & bit) {
          config &= ~bit;
          driver->SetConfig(config);
        }
      }
    }
    driver->SetHoldOff(0);
  }
  m_pPolController->SetPrescaler(20);
  if (driver) {
    driver->SetSynchronization(5);
    if (m_nRemoteController) {
      driver->SetSynchronization(2);
      driver->SetHoldOff(m_nHoldOff);
    }
    driver->SetSeqLength(m_nSamples / 20);
    driver->SetScramblingMode(kPlaySequence);
  }
  return 0;
}

int CAlgorithmPreciseSOP::EvaluateAcquisition() {
  double power = 0.0;
  m_Current.GetMeanPower(power);
  if (power < m_dPowerFloor) m_dPowerFloor = power - kFloorMargin;
  m_SphereOptions.PowerReference = power - m_dPowerFloor;
  m_dPowerFloor /= 1.1;
  return m_nEvaluationMode == 0 ? EvaluateCalibrationCycle() : EvaluateReferencingCycle();
}

void CAlgorithmPreciseSOP::SendGainSettings() {
  if (!m_pPolarimeterDriver) return;
  FollowAutoGainSetting();
  m_pPolarimeterDriver->CommonVariableSetInt(3, 14, 0, m_nRunAutoGain);
  if (!m_nRunAutoGain) m_pPolarimeterDriver->SetGain(0, m_nGain);
}

void CAlgorithmPreciseSOP::PumpMessages() {
  travo::ScopedMessageBoxCount modal;
  travo::AppStatus().ProcessMessages();
}

void CAlgorithmPreciseSOP::ReduceToPreciseSOP() {
  if (m_Current.SetRowCount(1) != 0) return;
  if (CStokesVector* rows = m_Current.GetStokesRows()) rows[0] = m_PreciseSOP;
}

int CAlgorithmPreciseSOP::EvaluateReferencingCycle() {
  SendGainSettings();
  switch (m_nReferencingState) {
    case kCheckingPower:
      CheckReferencingPower();
      break;
    case kCollectingScrambled:
      CollectScrambledSOPs();
      break;
    case kCollectingAxes:
      CollectAxisReferences();
      break;
    default:
      break;
  }
  PumpMessages();
  if (m_Series.GetCount() >= m_nSamplesPerTarget * kAxisPointsNeeded && m_nReferencingState == kCollectingAxes) {
    travo::AppStatus().PlayAppSound(2);
    m_nReferencingState = kComputing;
    ComputeReferencing();
  }
  UpdatePreciseSOP();
  if (m_nReferencingState == kIdle) {
    if (m_nGain != m_nLastAppliedGain) ApplyGainCalibration();
    m_nLastAppliedGain = m_nGain;
    if (!m_nScrambling) ReduceToPreciseSOP();
  }
  return 0;
}

int CAlgorithmPreciseSOP::EvaluateCalibrationCycle() {
  if (m_nReferencingState == kIdle) {
    m_Current.SaveBinaryFile(kGridResultFile);
  } else if (m_pPolController) {
    // A fresh scrambling sequence of the programmed length, then played.
    if (CDriverPolControllerGeneric* driver = m_pPolController->GetPolControllerDriver()) {
      int length = 0;
      if (driver->GetSeqLength(&length) != 0 || length <= 0) length = std::max(1, m_nSamples / 20);
      driver->UploadRandomSequence(length);
      driver->SetScramblingMode(kGridPlay);
    }
  }
  SendGainSettings();
  CollectTargetSamples();
  PumpMessages();
  const int targets = m_SphereOptions.Markers.GetSize();
  if (targets > 0 && CountMetTargets() == targets && m_nReferencingState < kComputing) {
    // A run abandoned for want of a gain entry is over (state 0).
    if (ComputeCalibration() != kRefused) m_nReferencingState = kDone;
  }
  UpdatePreciseSOP();
  if (m_nReferencingState == kIdle && !m_nScrambling) ReduceToPreciseSOP();
  return 0;
}

int CAlgorithmPreciseSOP::UpdatePreciseSOP() {
  FitLastSOP(m_Current, m_PreciseSOP);
  // The fit extrapolates each Stokes component on its own: of light that
  // moves during the acquisition the four values need not make a state of
  // the samples' polarization (a DOP above 1 of fully polarized samples).
  // The state keeps the fitted power and direction, its polarized part the
  // samples' own average DOP, as measured (above 1 when they are).
  double minDOP = 0.0, maxDOP = 0.0, meanDOP = 0.0, dopOfMean = 0.0;
  m_Current.ComputeStatistics(minDOP, maxDOP, meanDOP, dopOfMean);
  const double polarized = m_PreciseSOP.GetPolarizedPower();
  if (m_Current.GetRowCount() > 0 && polarized > 0.0 && std::isfinite(meanDOP)) {
    const double scale = meanDOP * m_PreciseSOP.S0 / polarized;
    m_PreciseSOP =
        CStokesVector(m_PreciseSOP.S0, static_cast<float>(m_PreciseSOP.S1 * scale),
                      static_cast<float>(m_PreciseSOP.S2 * scale), static_cast<float>(m_PreciseSOP.S3 * scale));
  }
  const double dop = m_PreciseSOP.GetDOP();
  std::string text = travo::StrFormat("DOP=%.2f%%\n\ns1=%.4f\ns2=%.4f\ns3=%.4f\n\n", dop * 100.0,
                                      m_PreciseSOP.GetS1Norm(), m_PreciseSOP.GetS2Norm(), m_PreciseSOP.GetS3Norm());
  if (travo::AppEnvironment().GetServiceMode()) text += travo::StrFormat("DOP-1=%.2f%%", (dop - 1.0) * 100.0);
  m_Labels[2] = text;
  m_Labels[1] = m_nReferencingState != kIdle ? travo::StrFormat("%d/%d SOPs found", m_nMetTargets, kAxisPointsNeeded)
                                             : std::string();
  // The sphere shows them as its title and below its information block.
  m_SphereOptions.Title = m_Labels[1];
  m_SphereOptions.InfoSuffix = m_Labels[2];
  return 0;
}

// ---- The grid branch.

int CAlgorithmPreciseSOP::CollectTargetSamples() {
  CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  const int targets = markers.GetSize();
  const int perTarget = m_nSamplesPerTarget;
  if (targets <= 0 || perTarget <= 0 || m_TargetSamples.GetRowCount() < targets * perTarget) return 0;
  CStokesVector* slots = m_TargetSamples.GetStokesRows();
  const int rows = m_Current.GetRowCount();
  for (int row = kFirstTestedRow; row < rows; row += kTestedRowStep) {
    const CStokesVector sample = m_Current.GetStokes(row);
    for (int t = 0; t < targets; ++t) {
      CStokesWndMarker& marker = markers[t];
      if (IsMet(marker) || !(MarkerDistance(marker, sample) < marker.Radius)) continue;
      // The first matching sample fills every empty slot of the target; a
      // match that finds no empty slot completes it.
      CStokesVector* block = slots + static_cast<size_t>(t) * perTarget;
      bool stored = false;
      for (int i = 0; i < perTarget; ++i) {
        if (block[i].S0 != 0.0f) continue;
        block[i] = sample;
        stored = true;
      }
      if (!stored) {
        ++m_nMetTargets;
        MarkMet(marker);
        travo::AppStatus().PlayAppSound(m_nMetTargets >= targets ? 2 : 1);
      }
    }
  }
  return 0;
}

int CAlgorithmPreciseSOP::ComputeCalibration() {
  if (AbandonWithoutGainEntry()) return kRefused;
  MF_OptimizeDOP optimizer;
  CCalibrationMatrix entry;
  const int result = StokesToMatrix(optimizer, m_TargetSamples, entry);
  if (result != 0) return result;
  std::vector<CStokesVector> samples;
  AppendRows(m_TargetSamples, m_TargetSamples.GetRowCount(), samples);
  ReportMessage(travo::StrFormat("DOP-Error optimized from %.2lf%% => %.2lf%%.",
                                 MeasuredDOPError(optimizer, samples) * 100.0, optimizer.m_RMS * 100.0));
  StoreGainEntry(entry);
  return ApplyGainCalibration();
}

// ---- Referencing.

int CAlgorithmPreciseSOP::RunWizard(const travo::PreciseSOPWizardRun& run) {
  return travo::PreciseSOPWizard().RunWizard(&m_WizardOptions, run);
}

void CAlgorithmPreciseSOP::AbandonReferencing() {
  StopAcquisition();
  m_nReferencingState = kIdle;
  ApplyGainCalibration();
}

int CAlgorithmPreciseSOP::StartCalibration() {
  // Asked first, so that Cancel leaves everything as it was.
  travo::PreciseSOPWizardRun run;
  run.page = travo::kWizardPageStart;
  if (RunWizard(run) == travo::kWizardCancel) {
    // A restart from inside a run that the user cancels ends that run.
    if (m_nReferencingState != kIdle) AbandonReferencing();
    return kDeclined;
  }
  ForgetRemovedDevices();  // the wizard lets the user delete devices
  m_dSweepRate = 0.0;
  m_nReferencingState = kCheckingPower;
  m_nControllerNeedsAdjusting = 0;
  m_nScrambling = 1;
  m_ScrambledIndices.clear();
  m_nMetTargets = 0;
  m_WorkSet.Reset(0);
  m_Series.RemoveAll();
  BuildCalibrationTargets();
  m_nProgress = 0;
  if (m_pPolarimeterDriver) m_pPolarimeterDriver->LoadUserCalibration("");
  m_FittedSOP.Clear();
  m_PreciseSOP.Clear();
  m_nSamplesPerTarget = kSamplesPerTarget;
  const int slots = m_nSamplesPerTarget * m_Targets.GetRowCount();
  m_TargetSamples.Reset(0);
  if (m_TargetSamples.SetRowCount(slots) == 0 && slots > 0) {
    CStokesVector* rows = m_TargetSamples.GetStokesRows();
    for (int i = 0; i < slots; ++i) rows[i].Clear();
  }
  return CheckStartConditions(1);
}

int CAlgorithmPreciseSOP::CheckReferencingPower() {
  const double minimum = std::pow(10.0, kMinimumPowerDbm / 10.0);
  const double power = m_SphereOptions.PowerReference;
  travo::PreciseSOPWizardRun run;
  if (power >= minimum) {
    run.page = travo::kWizardPageMovePatchcord;
    const int answer = RunWizard(run);
    if (answer == travo::kWizardCancel)
      AbandonReferencing();
    else if (answer == travo::kWizardPrevious)
      StartCalibration();
    else
      m_nReferencingState = kCollectingScrambled;
    return 0;
  }
  run.page = travo::kWizardPagePower;
  run.currentPowerDbm = power > 0.0 && std::isfinite(power) ? 10.0 * std::log10(power) : kNoPowerDbm;
  run.minimumPowerDbm = kMinimumPowerDbm;
  if (RunWizard(run) == travo::kWizardCancel) AbandonReferencing();
  return 0;
}

int CAlgorithmPreciseSOP::CollectScrambledSOPs() {
  CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  const int targets = markers.GetSize();
  const int rows = m_Current.GetRowCount();
  for (int row = kFirstTestedRow; row < rows; row += kTestedRowStep) {
    const CStokesVector sample = m_Current.GetStokes(row);
    for (int t = 0; t < targets; ++t) {
      CStokesWndMarker& marker = markers[t];
      if (IsMet(marker) || !(MarkerDistance(marker, sample) < marker.Radius)) continue;
      m_ScrambledIndices.push_back(row);
      MarkMet(marker);
      break;
    }
  }
  // From now on the markers are the six axis points.
  static const float kAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  markers.SetSize(6);
  for (int i = 0; i < 6; ++i) SetMarker(markers[i], kAxes[i][0], kAxes[i][1], kAxes[i][2], kAxisRadius);
  if (static_cast<int>(m_ScrambledIndices.size()) < kMinScrambledRows) {
    ReportMessage(kScrambledRefused);
    AbandonReferencing();
    return 0;
  }
  m_nReferencingState = kCollectingAxes;
  return 0;
}

int CAlgorithmPreciseSOP::CollectAxisReferences() {
  const int count = static_cast<int>(m_ScrambledIndices.size());
  m_WorkSet.Reset(0);
  if (m_WorkSet.SetRowCount(count) != 0) return 0;
  CStokesVector* set = m_WorkSet.GetStokesRows();
  for (int i = 0; i < count; ++i) set[i] = m_Current.GetStokes(m_ScrambledIndices[static_cast<size_t>(i)]);
  // The sphere shows the input state only: the acquisition's first row.
  if (m_Current.GetRowCount() > 1) m_Current.SetRowCount(1);
  if (count == 0) return 0;
  const CStokesVector first = set[0];
  CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  for (int i = 0; i < markers.GetSize(); ++i) {
    CStokesWndMarker& marker = markers[i];
    if (marker.Tag >= m_nSamplesPerTarget) continue;
    if (MarkerDistance(marker, first) < marker.Radius) {
      marker.Color = kColorMet;
      m_Series.Add(m_WorkSet);
      if (++marker.Tag >= m_nSamplesPerTarget) {
        marker.Flags |= kMarkerMet;
        travo::AppStatus().PlayAppSound(1);
        ++m_nMetTargets;
      }
    } else {
      marker.Color = kColorOpen;
    }
  }
  return 0;
}

int CAlgorithmPreciseSOP::ComputeReferencing() {
  if (AbandonWithoutGainEntry()) return kRefused;
  MF_OptimizeDOPConst optimizer;
  CCalibrationMatrix entry;
  const int computed = OptimizeSeries(optimizer, m_Series, entry);
  if (computed != 0) {
    // Nothing usable to store: the set stays as it was.
    travo::AppLog().LogWarning(
        travo::StrFormat("CAlgorithmPreciseSOP (%s): referencing not computed (%d)", GetDeviceName().c_str(), computed),
        __FILE__, __LINE__);
    AbandonReferencing();
    return computed;
  }
  travo::PreciseSOPWizardRun run;
  run.page = travo::kWizardPageResult;
  // The rows as the optimiser had them: each referenced set's first K rows.
  std::vector<CStokesVector> rows;
  const auto* first = DynamicDowncast<CMeasurementSOP>(m_Series.GetAt(0));
  const int states = first ? first->GetRowCount() : 0;
  for (int i = 0; i < m_Series.GetCount(); ++i)
    if (const auto* set = DynamicDowncast<CMeasurementSOP>(m_Series.GetAt(i))) AppendRows(*set, states, rows);
  run.dopErrorBefore = MeasuredDOPError(optimizer, rows) * 100.0;
  run.dopErrorAfter = optimizer.m_RMS * 100.0;
  const int answer = RunWizard(run);
  if (answer == travo::kWizardCancel) {
    AbandonReferencing();
    return 0;
  }
  if (answer == travo::kWizardPrevious) return StartCalibration();
  if (m_WizardOptions.GetInt(travo::kWizardKeepKey, 1) == 0) InitCalibrationSet(0);
  StoreGainEntry(entry);
  ApplyGainCalibration();
  SaveCalibrationSet();
  m_nReferencingState = kDone;
  m_nScrambling = 0;
  StopAcquisition();
  StartAcquisition();
  return 0;
}

int CAlgorithmPreciseSOP::BuildCalibrationTargets() {
  BuildTargetGrid(m_Targets, m_SphereOptions.Markers);
  return 0;
}

// ---- The calibration set.

int CAlgorithmPreciseSOP::InitCalibrationSet(int keep) {
  if (keep != 0 && m_CalibrationSet.GetCount() == kGainEntries) return 0;
  m_CalibrationSet.RemoveAll(false);
  const CCalibrationMatrix identity = IdentityEntry();
  for (int i = 0; i < kGainEntries; ++i) m_CalibrationSet.Add(identity);
  m_bCalibrationSetChanged = true;
  return 0;
}

int CAlgorithmPreciseSOP::GainEntryIndex() const {
  return m_nGain >= 0 && m_nGain < m_CalibrationSet.GetCount() ? m_nGain : -1;
}

bool CAlgorithmPreciseSOP::AbandonWithoutGainEntry() {
  InitCalibrationSet(1);
  if (GainEntryIndex() >= 0) return false;
  travo::AppLog().LogWarning(travo::StrFormat("CAlgorithmPreciseSOP (%s): gain %d has no calibration entry (0 to %d): "
                                              "referencing abandoned",
                                              GetDeviceName().c_str(), m_nGain, kGainEntries - 1),
                             __FILE__, __LINE__);
  AbandonReferencing();
  return true;
}

void CAlgorithmPreciseSOP::StoreGainEntry(CCalibrationMatrix& entry) {
  InitCalibrationSet(1);
  const int index = GainEntryIndex();
  if (index < 0) return;  // refused before the run's result (AbandonWithoutGainEntry)
  entry.m_Value = 1.0;
  m_CalibrationSet.GetEntry(index) = entry;
  m_CalibrationSet.m_Wavelength = m_dRunStartWavelength;
  m_bCalibrationSetChanged = true;
}

int CAlgorithmPreciseSOP::GetCalibrationStateText(std::string& text) {
  if (m_nReferencingState != kIdle) {
    text = "Referencing";
    return 0;
  }
  InitCalibrationSet(1);
  const int index = GainEntryIndex();
  if (index < 0) {
    text.clear();
    return 0;
  }
  const CCalibrationMatrix& entry = m_CalibrationSet.GetEntry(index);
  text = entry.m_Value != 0.0 && !IsIdentity(entry) ? "Referenced" : "Default";
  return 0;
}

int CAlgorithmPreciseSOP::ApplyGainCalibration() {
  ForgetRemovedDevices();
  if (m_nReferencingState != kIdle || !m_pPolarimeterDriver) return 0;
  const int index = GainEntryIndex();
  if (index < 0 || m_CalibrationSet.GetEntry(index).m_Value == 0.0) {
    m_pPolarimeterDriver->LoadUserCalibration("");
    return 0;
  }
  m_pPolarimeterDriver->SetUserCalibration(m_CalibrationSet, index);
  return 0;
}

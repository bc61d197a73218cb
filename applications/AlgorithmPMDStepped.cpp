#include "AlgorithmPMDStepped.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "DeviceTLS.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "StringUtil.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppDevices.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDStepped, CAlgorithmPDL)
static const travo::CommandWordsRegistration<CAlgorithmPMDStepped> travoCommandWords;

namespace {

// A wavelength text as the list plan reads it: the leading number ('.' as
// the decimal point whatever the process locale), 0.0 when there is none or
// it is not finite.
double ParseWavelength(const std::string& text) {
  const double value = travo::ParseLeadingNumber(text).value_or(0.0);
  return std::isfinite(value) ? value : 0.0;
}

// A list entry: "%.3f" with '.' as the decimal point whatever the process
// locale, so that the run reads back the wavelength it was given.
std::string EntryText(double nm) {
  char buffer[512];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, nm, std::chars_format::fixed, 3);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.000");
}

}  // namespace

CAlgorithmPMDStepped::CAlgorithmPMDStepped() {
  if (CPropertyElement* element = m_Settings.SetDouble(kReferenceStepSizeKey, kDefaultReferenceStepSize))
    element->m_Flags |= CPropertyElement::flagNotListed;
  m_Settings.SetDescription(kReferenceStepSizeKey,
                            "Defines the step size for the reference measurement in nm. Default: 5.");

  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_strAppBarFile1 = kMainBarLayout;
  m_strAppBarFile2 = kSubBarLayout;
  // A stepped laser needs no wavelength log.
  m_bContinuousSweepRequired = 0;
  // Each step is one plain acquisition read into the polarimeter's SOP
  // record (measurement mode 1), not a swept record with its wavelength log.
  m_nRunArgument = 1;

  m_bCanLivePower = 1;
  m_bListMode = 0;
  m_nListIndex = -1;
  m_nReferencePathGain = -1;
  m_nDevicePathGain = -1;
  m_CurrentWavelength = 0.0;
  m_bAdvancePending = 1;

  RemoveAllPlots();
  if (m_bCanLivePower) AddPlot("Live", 1, 3, 2, 0, nullptr);
  AddPlot("Poincare", 1, 3, 2, 0, nullptr);
  AddPlot("SOP", 2, 3, 3, 0, nullptr);
  AddPlot("PDL", 4, 1, 3, 0, nullptr);
  AddPlot("Power/Loss", 5, 1, 3, 0, nullptr);
  AddPlot("PDLPSP", 7, 3, 3, 0, nullptr);
  AddPlot("TE/TM", 8, 2, 3, 0, nullptr);
  AddPlot("DGD", 3, 1, 3, 0, nullptr);
  AddPlot("PSP", 9, 3, 3, 0, nullptr);
  AddPlot("SOPMD", 10, 1, 3, 0, nullptr);
  AddPlot("PCD", 11, 1, 3, 0, nullptr);
  AddPlot("Depol", 12, 1, 3, 0, nullptr);
  AddPlot("DOP", 6, 1, 3, 0, nullptr);

  if (m_LiveSOP.SetRowCount(1) == 0) {
    CStokesVector& row = m_LiveSOP.GetStokesRows()[0];
    row.S0 = 1.0f;
    row.S1 = 1.0f;
    row.S2 = 0.0f;
    row.S3 = 0.0f;
  }

  AddProperty("SweepSteps", nullptr, kPropComputed | kPropRead);  // 0x110
  AddSteppedSettings();
}

void CAlgorithmPMDStepped::AddSteppedSettings() {
  namespace declared = travo::setting;
  const SettingFormat whole = [](double value) { return travo::StrFormat("%d", static_cast<int>(value)); };
  // The laser steps: there is neither a sweep rate nor a wavelength log to
  // set ("Set" answers 17); "Get" reads what the family holds (52 while
  // inactive, as for all it computes).
  AddSetting(
      declared::kSweepRate,
      [this](double& rate) {
        rate = m_SweepRate;
        return IsActive();
      },
      [](double) { return static_cast<int>(kUnknown); }, kRemoteGetSet,
      [](double rate) { return travo::StrFormat("%.3f", rate); });
  AddSetting(
      declared::kUseLambdaLog,
      [this](double& on) {
        on = m_bUseLambdaLog;
        return IsActive();
      },
      [](double) { return static_cast<int>(kUnknown); }, kRemoteGetSet, whole);
  // "Samples" counts the grid's steps between start and stop; a step of 0 or
  // less (or a range that gives no finite count) has none.
  AddSetting(
      declared::kSamples,
      [this](double& count) {
        double steps = 0.0;
        if (m_WavelengthStep > 0.0)
          steps = std::trunc((m_WavelengthStopDesired - m_WavelengthStartDesired) / m_WavelengthStep);
        if (!std::isfinite(steps)) steps = 0.0;
        count = std::fmax(static_cast<double>(INT_MIN), std::fmin(static_cast<double>(INT_MAX), steps));
        return IsActive();
      },
      nullptr, kPropRead, whole);
}

CAlgorithmPMDStepped::~CAlgorithmPMDStepped() = default;

CDeviceGeneric* CAlgorithmPMDStepped::Create() {
  auto* application = new CAlgorithmPMDStepped;
  travo::AppDevices().AddDevice(application);
  return application;
}

// ---- The list plan.

std::vector<std::string> CAlgorithmPMDStepped::BuildTestWavelengths(const std::string& argument, double laserMax,
                                                                    int& requested) {
  std::vector<std::string> list;
  requested = 0;
  size_t begin = 0;
  while (begin <= argument.size()) {
    size_t end = argument.find(';', begin);
    if (end == std::string::npos) end = argument.size();
    const std::string part(travo::TrimBlanks(std::string_view(argument).substr(begin, end - begin)));
    begin = end + 1;
    // An empty part (a trailing or doubled separator) names no wavelength.
    if (part.empty()) continue;
    ++requested;
    double wavelength = ParseWavelength(part);
    if (wavelength + kPredictSpan > laserMax) wavelength = laserMax - kPredictSpan;
    // Offsets 0, 0.01, 0.02, 0.04, 0.14, 0.64 and 3.14 nm.
    double offset = 0.0;
    double increment = 0.01;
    while (offset < kPredictSpan) {
      list.push_back(EntryText(wavelength + offset));
      if (offset > 0.015 && offset < 0.025)
        increment = 0.02;
      else if (offset >= 0.025)
        increment *= 5.0;
      offset += increment;
    }
  }
  // The run never stores the acquisition at the last entry.
  if (!list.empty()) list.push_back(list.back());
  return list;
}

int CAlgorithmPMDStepped::ResetStepSequence() {
  m_bListMode = 1;
  m_nListIndex = -1;
  m_bExternalTriggerActive = 0;
  return CAlgorithmPMDAdvanced::OnButtonMeasurementStart();
}

// ---- Commands and properties.

const travo::CommandWordTable<CAlgorithmPMDStepped>& CAlgorithmPMDStepped::Commands() {
  using App = CAlgorithmPMDStepped;
  static const travo::CommandWordTable<App> table = {
      {"StepPredict",
       [](App& app, const travo::CommandArgs& args, std::string&) -> int {
         if (args.size() != 1) return kWrongArgumentCount;
         // A run in progress steps through the list: it is not replaced under it.
         if (app.IsBusy()) return kBusy;
         int requested = 0;
         std::vector<std::string> list = app.BuildTestWavelengths(args[0], app.m_TLSMaxWavelength, requested);
         // An argument of separators only names no wavelength: nothing to run.
         if (list.empty()) return kWrongArgumentCount;
         app.m_TestWavelengths = std::move(list);
         app.m_nRequestedTestWavelengths = requested;
         return app.ResetStepSequence();
       }},
  };
  return table;
}

int CAlgorithmPMDStepped::GetProperty(const std::string& name, std::string& reply) {
  const int base = CAlgorithmPDL::GetProperty(name, reply);
  if (base == kUnknown && travo::EqualNoCase(name, "SweepSteps")) {
    reply = kSweepStepChoices;
    return kOk;
  }
  return base;
}

std::string CAlgorithmPMDStepped::GetDriverIcon() { return CAlgorithmPDL::GetDriverIcon(); }
std::string CAlgorithmPMDStepped::GetDriverDescription() { return CAlgorithmPDL::GetDriverDescription(); }

// ---- Record navigation for the plots.

int CAlgorithmPMDStepped::PlotKind(int plot) const {
  const int index = m_bCanLivePower ? plot : plot + 1;
  if (index == 0) return 0;
  if (index == 1 || index == 2) return 1;
  return -1;
}

CMeasurementGeneric* CAlgorithmPMDStepped::GetCurrentMeasurement(int plot) {
  if (PlotKind(plot) == 1) {
    CMeasurementGeneric* record =
        m_DeviceSeries.GetCount() > 0 ? m_DeviceSeries.GetAt(m_DeviceSeries.GetCurrentIndex()) : nullptr;
    return record ? record : &m_LiveSOP;
  }
  return CAlgorithmPDL::GetCurrentMeasurement(plot);
}

bool CAlgorithmPMDStepped::ShowsMeasurement(int plot) { return PlotKind(plot) != 1 || m_DeviceSeries.GetCount() > 0; }

int CAlgorithmPMDStepped::GetRecordCount(int plot) {
  if (PlotKind(plot) == 1) return m_DeviceSeries.GetCount();
  return CAlgorithmPDL::GetRecordCount(plot);
}

int CAlgorithmPMDStepped::GetCurrentRecord(int plot) {
  if (PlotKind(plot) == 1) return m_DeviceSeries.GetCurrentIndex();
  return CAlgorithmPDL::GetCurrentRecord(plot);
}

void CAlgorithmPMDStepped::SetCurrentRecord(int plot, int index) {
  if (PlotKind(plot) == 1) m_DeviceSeries.SetCurrentIndex(index);
  CAlgorithmPDL::SetCurrentRecord(plot, index);
}

// ---- Settings.

std::span<const travo::setting::Member<CAlgorithmPMDStepped>> CAlgorithmPMDStepped::StoredMembers() {
  using namespace travo::setting;
  using A = CAlgorithmPMDStepped;
  static constexpr Member<A> kTable[] = {
      {kReferenceStepSize, kHeldDefault, &A::m_StoredReferenceStepSize, kListed},
  };
  return kTable;
}

int CAlgorithmPMDStepped::LoadSettings() {
  const int base = CAlgorithmPDL::LoadSettings();
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (!section.empty()) {
    travo::setting::LoadAll(section, *this, StoredMembers());
    if (CPropertyElement* element = m_Settings.SetDouble(kReferenceStepSizeKey, m_StoredReferenceStepSize))
      element->m_Flags |= CPropertyElement::flagNotListed;
  }
  return 0;
}

int CAlgorithmPMDStepped::SaveSettings() {
  // While a reference runs on its own grid, the settings keep the range the
  // user typed: the next session starts from it.
  std::optional<TypedRange> running;
  if (m_TypedRange) {
    running = TypedRange{m_WavelengthStartDesired, m_WavelengthStopDesired, m_WavelengthStep};
    m_WavelengthStartDesired = m_TypedRange->start;
    m_WavelengthStopDesired = m_TypedRange->stop;
    m_WavelengthStep = m_TypedRange->step;
  }
  const int base = CAlgorithmPDL::SaveSettings();
  if (running) {
    m_WavelengthStartDesired = running->start;
    m_WavelengthStopDesired = running->stop;
    m_WavelengthStep = running->step;
  }
  if (base != 0) return base;
  const std::string section = GetSettingsSection();
  if (!section.empty()) travo::setting::SaveAll(section, *this, StoredMembers());
  return 0;
}

// ---- Range validation.

double CAlgorithmPMDStepped::GetStartLeadIn() { return m_WavelengthStep; }

int CAlgorithmPMDStepped::ValidateWavelengthRange() {
  double leadIn = GetStartLeadIn();
  m_SweepStart = SweepStartOf(m_WavelengthStartDesired);
  m_SweepStop = m_WavelengthStopDesired;
  const double laserMin = m_TLSMinWavelength;
  const double laserMax = m_TLSMaxWavelength;

  // A step that is no number at all is treated like one that is too small.
  if (!(m_WavelengthStep >= kMinimumStep)) {
    m_WavelengthStep = kMinimumStep;
    RangeMended(
        travo::StrFormat("The wavelength step size has been changed to %.3lf nm.\r\nReason: The minimum "
                         "value is %.3lf nm",
                         m_WavelengthStep, kMinimumStep));
  }
  // The checks below can only agree when the laser holds the lead-in, the
  // minimum span of four steps and the stop's margin of two steps: six steps.
  // A larger step would leave the span check and the stop check undoing each
  // other at every pass, so the step is cut to the largest that fits.
  const double largestStep = std::floor((laserMax - laserMin) / 6.0 * 1000.0) / 1000.0;
  if (largestStep >= kMinimumStep && m_WavelengthStep > largestStep) {
    m_WavelengthStep = largestStep;
    RangeMended(
        travo::StrFormat("The wavelength step size has been changed to %.3lf nm.\r\nReason: The largest step for "
                         "the TLS wavelength range of %.2lf to %.2lf nm is %.3lf nm: the range must hold six steps "
                         "(the minimum span of four steps from one step below the start, and two more below the "
                         "laser's maximum)",
                         m_WavelengthStep, laserMin, laserMax, largestStep));
  }
  // The lead-in is one step: a corrected step moves the sweep start with it.
  leadIn = GetStartLeadIn();
  m_SweepStart = SweepStartOf(m_WavelengthStartDesired);
  if (m_SweepStart < laserMin) {
    m_WavelengthStartDesired = laserMin + leadIn;
    RangeMended(
        travo::StrFormat("The start wavelength has been changed to %.2lf nm.\r\nReason: The minimum allowed "
                         "wavelength of the TLS is %.2lf nm",
                         m_WavelengthStartDesired, laserMin));
  }
  if (m_SweepStart > laserMax - 2.0) {
    m_WavelengthStartDesired = laserMax - 2.0;
    RangeMended(
        travo::StrFormat("The start wavelength has been changed to %.2lf nm.\r\nReason: The maximum allowed "
                         "wavelength of the TLS is %.2lf nm",
                         m_WavelengthStartDesired, laserMax));
  }
  // Against the start as the checks above left it: a start that was just
  // raised needs its span now, not at the next pass.
  const double minimumSpan = 4.0 * m_WavelengthStep;
  if (m_WavelengthStopDesired < SweepStartOf(m_WavelengthStartDesired) + minimumSpan) {
    m_WavelengthStopDesired = m_WavelengthStartDesired + minimumSpan;
    RangeMended(
        travo::StrFormat("The stop wavelength has been changed to %.2lf nm.\r\nReason: The stop wavelength "
                         "has to be greater by at least %.2lf nm than the start wavelength.\r\nYou can "
                         "reduce the step size to measure smaller bandwidths.",
                         m_WavelengthStopDesired, minimumSpan));
  }
  // The stop as it stands now: a stop that the span check has just raised is
  // measured against the laser, not the stop it replaced, so one pass lands
  // it on the limit instead of leaving the next pass to move it again.
  if (m_WavelengthStopDesired > laserMax - m_WavelengthStep) {
    const double limit = laserMax - 2.0 * m_WavelengthStep;
    const double excess = m_WavelengthStopDesired - limit;
    m_WavelengthStopDesired -= excess;
    // A start close to the top leaves less than the minimum span below the
    // lowered stop; the start gives way, or the span check would raise the
    // stop again on the next pass.
    if (m_WavelengthStopDesired < m_WavelengthStartDesired + 3.0 * m_WavelengthStep)
      m_WavelengthStartDesired = std::max(m_WavelengthStopDesired - minimumSpan, laserMin + leadIn);
    if (m_WavelengthStartDesired - leadIn < laserMin) {
      m_SweepStart = laserMin + leadIn;
      RangeMended(
          travo::StrFormat("The start/stop wavelength has been changed to %.2lf nm/%.2lf nm.\r\nReason: The "
                           "selected sweep range did not apply to the maximum TLS sweep range.",
                           m_WavelengthStartDesired, m_WavelengthStopDesired));
    } else {
      RangeMended(
          travo::StrFormat("The start/stop wavelength has been changed to %.2lf nm/%.2lf nm.\r\nReason: The "
                           "stop wavelength was greater than the maximum allowed TLS sweep range of %.2lf "
                           "nm.",
                           m_WavelengthStartDesired, m_WavelengthStopDesired, limit));
    }
  }
  return kOk;
}

// ---- Start buttons: the plan.

void CAlgorithmPMDStepped::ChooseGridPlan() {
  m_bListMode = 0;
  m_bExternalTriggerActive = m_bUseExternalTrigger;
}

int CAlgorithmPMDStepped::OnButtonMeasurementStart() {
  ChooseGridPlan();
  return CAlgorithmPMDAdvanced::OnButtonMeasurementStart();
}

int CAlgorithmPMDStepped::OnButtonMeasurementRepeat() {
  ChooseGridPlan();
  return CAlgorithmPMDAdvanced::OnButtonMeasurementRepeat();
}

int CAlgorithmPMDStepped::OnButtonMeasurementSerial() {
  ChooseGridPlan();
  return CAlgorithmPMDAdvanced::OnButtonMeasurementSerial();
}

int CAlgorithmPMDStepped::OnButtonMeasurementPreview() {
  ChooseGridPlan();
  return CAlgorithmPMDAdvanced::OnButtonMeasurementPreview();
}

int CAlgorithmPMDStepped::OnButtonMeasurementReference() {
  ChooseGridPlan();
  if (CDriverTLSGeneric* laser = TLSDriver()) {
    // The reference covers the laser's whole range at its own step.
    double step = m_Settings.GetDouble(kReferenceStepSizeKey, m_ReferenceStepSize);
    if (!std::isfinite(step) || step <= 0.0) step = m_ReferenceStepSize;
    double minimum = 0.0, maximum = 0.0;
    if (!IsBusy() && laser->GetWavelengthMinMax(minimum, maximum) == 0 && maximum > minimum) {
      if (!m_TypedRange) m_TypedRange = TypedRange{m_WavelengthStartDesired, m_WavelengthStopDesired, m_WavelengthStep};
      m_WavelengthStep = step;
      m_WavelengthStartDesired = minimum + GetStartLeadIn();
      m_WavelengthStopDesired = maximum - 2.0 * step;
    }
  }
  const int started = CAlgorithmPMDAdvanced::OnButtonMeasurementReference();
  if (started != 0 && !IsBusy()) RestoreTypedRange();
  return started;
}

void CAlgorithmPMDStepped::RestoreTypedRange() {
  if (!m_TypedRange) return;
  m_WavelengthStartDesired = m_TypedRange->start;
  m_WavelengthStopDesired = m_TypedRange->stop;
  m_WavelengthStep = m_TypedRange->step;
  m_TypedRange.reset();
  Broadcast(kEventState);
}

// ---- Reference and polarimeter.

int CAlgorithmPMDStepped::IsReferenceInUse() {
  if (m_SamplingTimeRef > 0.0) {
    m_bUseReference = 1;
    return 1;
  }
  return CAlgorithmPDL::IsReferenceInUse();
}

int CAlgorithmPMDStepped::SetPolarimeterSystemBit() {
  CVelkDriverPolarimeter* driver = GetPolarimeterDriver();
  if (!driver) return kNoPolarimeter;
  int word = 0;
  const int result = driver->CommonVariableGetInt(0, 5, 0, word);
  if (result != 0) return result;
  return driver->CommonVariableSetInt(0, 5, 0, word | 0x2000);
}

// ---- Activation.

int CAlgorithmPMDStepped::Activate() {
  // The laser is never configured for a triggered sweep.
  m_SweepRate = 0.0;
  const int result = CAlgorithmPDL::Activate();
  if (result != 0) return result;
  m_bExternalTriggerActive = m_bUseExternalTrigger;
  if (CDriverTLSGeneric* laser = TLSDriver()) m_bTriggerSlopeHigh = laser->IsTriggerSlopeHigh() ? 1 : 0;
  return result;
}

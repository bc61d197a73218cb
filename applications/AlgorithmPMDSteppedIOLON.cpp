#include "AlgorithmPMDSteppedIOLON.h"

#include <cmath>

#include "Clock.h"
#include "DeviceChoice.h"
#include "DeviceGenericEasy.h"
#include "DriverTLSGeneric.h"
#include "Format.h"
#include "SerialDrivers.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"

IMPLEMENT_DYNCREATE(CAlgorithmPMDSteppedIOLON, CAlgorithmPMDStepped)

CAlgorithmPMDSteppedIOLON::CAlgorithmPMDSteppedIOLON() {
  m_Name = kDisplayName;
  m_DeviceName = kKeyWord;
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  m_pFilterDevice = nullptr;
  m_pFilterDriver = nullptr;
}

CAlgorithmPMDSteppedIOLON::~CAlgorithmPMDSteppedIOLON() { ReleaseFilter(); }

CDeviceGeneric* CAlgorithmPMDSteppedIOLON::Create() {
  auto* application = new CAlgorithmPMDSteppedIOLON;
  travo::AppDevices().AddDevice(application);
  return application;
}

std::string CAlgorithmPMDSteppedIOLON::GetDriverIcon() { return CAlgorithmPMDStepped::GetDriverIcon(); }
std::string CAlgorithmPMDSteppedIOLON::GetDriverDescription() { return CAlgorithmPMDStepped::GetDriverDescription(); }

// ---- Activation.

CDriverIOLONFilter* CAlgorithmPMDSteppedIOLON::FilterDriver() {
  // A filter device taken off the device list is gone: neither it nor its
  // driver may be touched any more.
  if (m_pFilterDevice && !IsListed(m_pFilterDevice)) {
    m_pFilterDevice = nullptr;
    m_pFilterDriver = nullptr;
  }
  return m_pFilterDriver;
}

void CAlgorithmPMDSteppedIOLON::ReleaseFilter() {
  FilterDriver();
  if (m_pFilterDevice) {
    m_pFilterDevice->Deactivate();
    m_pFilterDevice->Unlock();
  }
  m_pFilterDevice = nullptr;
  m_pFilterDriver = nullptr;
}

int CAlgorithmPMDSteppedIOLON::Activate() {
  // The stepped activation would deactivate an active application after the
  // filter below is bound, and so give the new filter back at once.
  if (IsActive()) Deactivate();
  ReleaseFilter();

  CDeviceGenericCOM* filter = nullptr;
  int result = travo::ChooseDeviceOf(filter, std::string(), m_DeviceIDFilter);
  if (result == 0 && !filter) result = travo::DeviceChoiceCode(RUNTIME_CLASS(CDeviceGenericCOM));
  if (result != 0) return result;
  // A filter another application holds is not taken from it.
  if (!filter->Lock()) return kLockRefused;
  m_pFilterDevice = filter;

  auto* driver = DynamicDowncast<CDriverIOLONFilter>(filter->GetDriver());
  if (!driver) {
    ReleaseFilter();
    return kWrongFilterDriver;
  }
  result = filter->Activate();
  if (result != 0) {
    ReleaseFilter();
    return result;
  }
  m_pFilterDriver = driver;
  filter->ShowBar(-1, 0);
  filter->ClosePlot(-1);

  result = CAlgorithmPMDStepped::Activate();
  if (result != 0) {
    ReleaseFilter();
    return result;
  }
  travo::AppDeviceEvents().SetDeviceStateChanged();
  return 0;
}

int CAlgorithmPMDSteppedIOLON::Deactivate() {
  ReleaseFilter();
  return CAlgorithmPMDStepped::Deactivate();
}

// ---- Settings.

int CAlgorithmPMDSteppedIOLON::LoadSettings() { return CAlgorithmPMDStepped::LoadSettings(); }
int CAlgorithmPMDSteppedIOLON::SaveSettings() { return CAlgorithmPMDStepped::SaveSettings(); }

// ---- The filter grid.

int CAlgorithmPMDSteppedIOLON::ValidateWavelengthRange() {
  if (CDriverIOLONFilter* filter = FilterDriver()) {
    const double start = filter->WavelengthOfChannel(filter->ChannelOfWavelength(GetWavelengthStartDesired()));
    double stop = filter->WavelengthOfChannel(filter->ChannelOfWavelength(GetWavelengthStopDesired()));
    const double step = filter->GetChannelSpacing();
    // Start and stop are whole channels apart; the small allowance keeps a
    // rounding error from costing one step.
    const double steps = std::floor((stop - start) / step + 1e-9);
    stop = start + (steps + 0.5) * step;
    // The step first: the lead-in that goes with the start is one step.
    m_WavelengthStep = step;
    SetWavelengthStartDesired(start);
    SetWavelengthStopDesired(stop);
  }
  return CAlgorithmPMDStepped::ValidateWavelengthRange();
}

// ---- Tuning at every step.

void CAlgorithmPMDSteppedIOLON::GetProgressText() {
  CAlgorithmPMDStepped::GetProgressText();
  if (CDriverIOLONFilter* filter = FilterDriver()) {
    const int wanted = filter->ChannelOfWavelength(m_CurrentWavelength);
    const int reported = filter->SetWavelength(m_CurrentWavelength);
    if (reported != wanted)
      travo::AppLog().LogWarning(travo::StrFormat("ASE filter: channel %d for %.3f nm not confirmed (%d)", wanted,
                                                  m_CurrentWavelength, reported),
                                 __FILE__, __LINE__);
  }
  m_FilterSettle.Begin(kTuningWaitMs);
}

travo::LaserSettleWait::State CAlgorithmPMDSteppedIOLON::PollFilterSettle() {
  const travo::LaserSettleWait::State state = m_FilterSettle.Poll(TLSDriver());
  if (state == travo::LaserSettleWait::State::kTimedOut) {
    // The step's acquisition cannot start under a laser that never took its
    // command: the run ends.
    ReportCouldNotStart(kUnknown, travo::StartFailureBox::kTextOnly);
    MeasurementStop(1);
  }
  return state;
}

bool CAlgorithmPMDSteppedIOLON::IsFilterSettling() {
  return PollFilterSettle() == travo::LaserSettleWait::State::kPending;
}

int CAlgorithmPMDSteppedIOLON::PollAcquisition() {
  switch (PollFilterSettle()) {
    case travo::LaserSettleWait::State::kPending:
      return 0;
    case travo::LaserSettleWait::State::kTimedOut:
      return kUnknown;
    case travo::LaserSettleWait::State::kSettled:
      break;
  }
  return CAlgorithmPMDStepped::PollAcquisition();
}

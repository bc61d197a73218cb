#include "AlgorithmPolarimeter.h"

#include "DeviceChoice.h"
#include "DevicePolarimeter.h"
#include "DeviceUi.h"
#include "DriverGeneric.h"
#include "Format.h"
#include "PromptHost.h"
#include "SettingDeclarations.h"
#include "VelkDriverDll.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CAlgorithmPolarimeter, CAlgorithmBase)

CAlgorithmPolarimeter::CAlgorithmPolarimeter() {
  m_Name = "Polarimetry";
  m_DeviceName = "Polarimetry";
  m_CatalogueName = kCatalogueName;
  m_nType = FindCatalogueEntry(kCatalogueName);
  SetTargetName(std::string());
  UseSOPTracePlots();
  // Its bar is the polarimeter's: the settings that bar shows and writes
  // are the bound polarimeter's, by that one's accessors (a script names
  // them on the polarimeter, not here).
  namespace declared = travo::setting;
  for (const declared::Declared* setting : {&declared::kTraceSensitivity, &declared::kGain, &declared::kAutoGain,
                                            &declared::kPolarimeterWavelength, &declared::kSweepRate})
    AddSetting(
        *setting,
        [this, setting](double& value) {
          CDevicePolarimeter* polarimeter = Polarimeter();
          return polarimeter && polarimeter->ReadDeclared(*setting, value);
        },
        [this, setting](double value) {
          CDevicePolarimeter* polarimeter = Polarimeter();
          return polarimeter ? polarimeter->WriteDeclared(*setting, value) : static_cast<int>(kNotActive);
        },
        kRemoteNone);
}

CAlgorithmPolarimeter::~CAlgorithmPolarimeter() {
  Deactivate();
  m_pBar.reset();
}

CAlgorithmPolarimeter* CAlgorithmPolarimeter::Create() {
  auto* application = new CAlgorithmPolarimeter;
  travo::AppDevices().AddDevice(application);
  return application;
}

CDevicePolarimeter* CAlgorithmPolarimeter::Polarimeter() {
  if (m_pPolarimeter && !IsListed(m_pPolarimeter)) m_pPolarimeter = nullptr;
  return m_pPolarimeter;
}

CObject* CAlgorithmPolarimeter::GetPolarimeterDevice() { return Polarimeter(); }

// ---- Bars.

int CAlgorithmPolarimeter::GetBarCount() { return 1; }
std::string CAlgorithmPolarimeter::GetBarNames(int) { return "Settings"; }

void CAlgorithmPolarimeter::OnMainBarShown() {
  OpenPlot(0, 0);
  // This bar has no help of its own to open on the first show.
  if (travo::AppSettings().GetSettingInt("Options", "ShowHelp", 0) != 0) TakeFirstShowHelp();
}

// ---- Forwarding to the polarimeter.

CMeasurementGeneric* CAlgorithmPolarimeter::GetCurrentMeasurement(int plot) {
  CDevicePolarimeter* polarimeter = Polarimeter();
  return polarimeter ? polarimeter->GetCurrentMeasurement(plot) : nullptr;
}

CMeasurementGeneric* CAlgorithmPolarimeter::GetMeasurementForView(int plot,
                                                                  std::unique_ptr<CMeasurementGeneric>& copy) {
  CDevicePolarimeter* polarimeter = Polarimeter();
  if (!polarimeter) {
    copy.reset();
    return nullptr;
  }
  return polarimeter->GetMeasurementForView(plot, copy);
}

std::string CAlgorithmPolarimeter::GetDriverShortName() { return "PolMet"; }

bool CAlgorithmPolarimeter::HasPropertiesDialog() {
  CDevicePolarimeter* polarimeter = Polarimeter();
  return polarimeter && polarimeter->HasPropertiesDialog();
}

int CAlgorithmPolarimeter::ShowPropertiesDialog() {
  if (!HasPropertiesDialog()) return kNotSupported;
  return m_pPolarimeter->ShowPropertiesDialog();
}

CPropertyList* CAlgorithmPolarimeter::GetSettings() {
  CDevicePolarimeter* polarimeter = Polarimeter();
  return polarimeter ? polarimeter->GetSettings() : nullptr;
}

// ---- Activation.

int CAlgorithmPolarimeter::Activate() {
  travo::ScopedProgressWindow progress("Initializing application: ");
  progress.Stage("Initializing application: ", 0);
  RetryHeldPolarimeters();
  if (IsActive()) Deactivate();

  progress.Stage("Initializing application: choosing polarimeter", 50);
  CDevicePolarimeter* polarimeter = nullptr;
  int result = travo::ChoosePolarimeter(polarimeter, m_DeviceIDPolarimeter);
  if (result == 0 && !polarimeter) result = kDeviceMissing;
  if (result == 0) result = TakeDevice(polarimeter);
  if (result == 0) {
    m_pPolarimeter = polarimeter;
    progress.Stage("Initializing application: done", 100);
    CAlgorithmBase::Activate();
  }
  progress.Close();
  travo::AppLog().LogGeneric(travo::StrFormat("CAlgorithmPolarimeter (%s): Activate = 0x%X (%s)",
                                              GetDeviceName().c_str(), static_cast<unsigned>(result),
                                              VelkErrorConvertString(result, 0).c_str()));
  return result;
}

void CAlgorithmPolarimeter::Release() {
  if (CDevicePolarimeter* polarimeter = Polarimeter()) ReleasePolarimeter(polarimeter);
  m_pPolarimeter = nullptr;
}

int CAlgorithmPolarimeter::Deactivate() {
  RetryHeldPolarimeters();
  if (!IsActive()) return 0;
  ShowBar(-1, 0);
  ClosePlot(-1);
  Release();
  CAlgorithmBase::Deactivate();
  return 0;
}

// ---- Tick.

void CAlgorithmPolarimeter::PeriodicUpdate() {
  CAlgorithmBase::PeriodicUpdate();
  CDevicePolarimeter* polarimeter = Polarimeter();
  if (!polarimeter || !polarimeter->IsActive()) return;
  // Both modes take the continuous step; in Oneshot it waits for the
  // software trigger (Start) before each reading. The step's own mode 2 is
  // the data-logging sampling step, which is not the polarimeter's Oneshot.
  const int mode = polarimeter->GetMode();
  if (mode == CDevicePolarimeter::kModeContinuous || mode == CDevicePolarimeter::kModeOneshot)
    travo::AppDevices().RunPolarimeterStep(polarimeter, this, kContinuousStep);
}

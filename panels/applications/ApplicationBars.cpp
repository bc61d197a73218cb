#include "ApplicationBars.h"

#include "AlgorithmContScramblingBar.h"
#include "AlgorithmPERContrastBar.h"
#include "AlgorithmPMDAdvancedBar.h"
#include "AlgorithmPMDJarnBar.h"
#include "AlgorithmPMDPostProcessBar.h"
#include "AlgorithmPoincareBar.h"
#include "AlgorithmPoincarePERBar.h"
#include "AlgorithmScanningFilterBar.h"
#include "AlgorithmSerialMeasurementBar.h"
#include "DeviceGeneric.h"
#include "DialogReferenceSOP.h"
#include "PanelBars.h"
#include "PreciseSOPBar.h"

namespace travo {

void RegisterApplicationBars() {
  // One line per bar class of panels/applications/.
  RegisterDeviceBar<CAlgorithmContScramblingBar>("CAlgorithmContScramblingBar");
  // The Poincare view's "Set Reference SOP" command.
  InstallReferenceSopDialog();
  RegisterPreciseSOPBar();
  RegisterDeviceBar<CAlgorithmPMDAdvancedBar>("CAlgorithmPMDAdvancedBar");
  RegisterDeviceBar<CAlgorithmPMDPostProcessBar>("CAlgorithmPMDPostProcessBar");
  RegisterDeviceBar<CAlgorithmPMDJarnBar>("CAlgorithmPMDJarnBar");
  // The application hands itself to its bar as the bar's measuring device.
  RegisterDeviceBar<CAlgorithmPERContrastBar>("CAlgorithmPERContrastBar",
                                              [](CAlgorithmPERContrastBar& bar, CObject* device) {
                                                bar.SetMeasuringDevice(DynamicDowncast<CDeviceGeneric>(device));
                                              });
  RegisterPoincareBar();
  RegisterPoincarePERBar();
  RegisterDeviceBar<CAlgorithmScanningFilterBar>("CAlgorithmScanningFilterBar");
  RegisterDeviceBar<CAlgorithmSerialMeasurementBar>("CAlgorithmSerialMeasurementBar");
}

}  // namespace travo

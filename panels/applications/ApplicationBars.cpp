#include "ApplicationBars.h"

#include "AlgorithmContScramblingBar.h"
#include "AlgorithmPMDAdvancedBar.h"
#include "AlgorithmPMDPostProcessBar.h"
#include "AlgorithmScanningFilterBar.h"
#include "AlgorithmSerialMeasurementBar.h"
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
  RegisterDeviceBar<CAlgorithmScanningFilterBar>("CAlgorithmScanningFilterBar");
  RegisterDeviceBar<CAlgorithmSerialMeasurementBar>("CAlgorithmSerialMeasurementBar");
}

}  // namespace travo

#include "Applications.h"

#include "AlgorithmBase.h"
#include "AlgorithmContScrambling.h"
#include "AlgorithmJarnSOPSweep.h"
#include "AlgorithmPDL.h"
#include "AlgorithmPERContrast.h"
#include "AlgorithmPMDAdvanced.h"
#include "AlgorithmPMDJarn.h"
#include "AlgorithmPMDStepped.h"
#include "AlgorithmPMDSteppedIOLON.h"
#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "AlgorithmPolarimeter.h"
#include "AlgorithmPreciseSOP.h"
#include "AlgorithmRemote.h"
#include "AlgorithmSOPSweep.h"
#include "AlgorithmScanningFilter.h"

namespace travo {

void RegisterApplications() {
  // Naming each class's run-time record keeps its object file, and with it
  // the class's registration, in the program. One line per class.
  static const CRuntimeClass* const classes[] = {
      RUNTIME_CLASS(CAlgorithmBase),           RUNTIME_CLASS(CAlgorithmPMDAdvanced),
      RUNTIME_CLASS(CAlgorithmPolarimeter),    RUNTIME_CLASS(CAlgorithmPoincareBase),
      RUNTIME_CLASS(CAlgorithmPreciseSOP),     RUNTIME_CLASS(CAlgorithmRemote),
      RUNTIME_CLASS(CAlgorithmContScrambling), RUNTIME_CLASS(CAlgorithmPDL),
      RUNTIME_CLASS(CAlgorithmPMDStepped),     RUNTIME_CLASS(CAlgorithmPMDSteppedIOLON),
      RUNTIME_CLASS(CAlgorithmSOPSweep),       RUNTIME_CLASS(CAlgorithmJarnSOPSweep),
      RUNTIME_CLASS(CAlgorithmPMDJarn),        RUNTIME_CLASS(CAlgorithmPERContrast),
      RUNTIME_CLASS(CAlgorithmPoincarePER),    RUNTIME_CLASS(CAlgorithmScanningFilter),
  };
  (void)classes;
}

}  // namespace travo

#include "Applications.h"

#include "AlgorithmBase.h"
#include "AlgorithmPMDAdvanced.h"
#include "AlgorithmPolarimeter.h"
#include "AlgorithmRemote.h"

namespace travo {

void RegisterApplications() {
  // Naming each class's run-time record keeps its object file, and with it
  // the class's registration, in the program. One line per class.
  static const CRuntimeClass* const classes[] = {
      RUNTIME_CLASS(CAlgorithmBase),
      RUNTIME_CLASS(CAlgorithmPMDAdvanced),
      RUNTIME_CLASS(CAlgorithmPolarimeter),
      RUNTIME_CLASS(CAlgorithmRemote),
  };
  (void)classes;
}

}  // namespace travo

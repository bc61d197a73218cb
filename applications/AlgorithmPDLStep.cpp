// CAlgorithmPDL's measurement step: polls the polarimeter's acquisition,
// starts it when the laser is ready, and processes a complete record.
#include "AlgorithmPDL.h"

int CAlgorithmPDL::PollAcquisition() { return CAlgorithmPMDAdvanced::PollAcquisition(); }

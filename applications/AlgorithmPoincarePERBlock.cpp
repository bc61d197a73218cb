// CAlgorithmPoincarePER: acquisition block processing, PER evaluation and
// the splice angle.
#include "AlgorithmPoincarePER.h"

int CAlgorithmPoincarePER::TakeAcquiredData() { return CAlgorithmPoincareBase::TakeAcquiredData(); }

int CAlgorithmPoincarePER::EvaluateAcquisition() { return CAlgorithmPoincareBase::EvaluateAcquisition(); }

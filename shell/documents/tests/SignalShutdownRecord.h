// The record the stop-signal tests add to a document before the signal: the
// child program adds it, the test looks for it in the recovery copy.
#pragma once

#include <memory>

#include "MeasurementSOP.h"

namespace travo::test {

inline constexpr int kSignalShutdownRows = 7;

inline std::unique_ptr<CMeasurementSOP> SignalShutdownRecord() {
  auto sop = std::make_unique<CMeasurementSOP>();
  sop->SetRowCount(kSignalShutdownRows);
  CStokesVector* stokes = sop->GetStokesRows();
  for (int i = 0; i < kSignalShutdownRows; ++i)
    stokes[i] = CStokesVector(1.0f, 0.6f, 0.0f, static_cast<float>(i) / 10.0f);
  return sop;
}

}  // namespace travo::test

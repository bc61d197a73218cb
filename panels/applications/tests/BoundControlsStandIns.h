// Applications without their instruments, for the tests that drive a bar's
// bound controls against them: the table of every bar (BoundControlsTest.cpp)
// and the tests of one bar's own rules.
#pragma once

#include <string>
#include <vector>

#include "AlgorithmPERContrast.h"
#include "AlgorithmPoincareBase.h"
#include "AlgorithmPoincarePER.h"
#include "AlgorithmPreciseSOP.h"

namespace travo::test {

// The PER contrast application active without instruments; the test sets
// its gain and busy state as an instrument and a run would, and a start
// notes the start wavelength it ran from.
class ListedPERContrast : public CAlgorithmPERContrast {
 public:
  ListedPERContrast() {
    m_bActive = 1;
    SetTargetName("1");
  }
  ~ListedPERContrast() override { m_bActive = 0; }
  int RunControllerMeasurement() override {
    ranFrom.push_back(m_WavelengthStart);
    return 0;
  }
  bool IsBusy() override { return busy; }
  void SetGain(int gain) { m_nCurrentGain = gain; }
  void SetActive(bool on) { m_bActive = on ? 1 : 0; }
  std::vector<double> ranFrom;
  bool busy = false;
};

// An application of the Poincaré family without instruments, active, whose
// start and stop only set its run state (and are noted).
template <class Base>
class ActiveStandIn : public Base {
 public:
  bool IsActive() override { return true; }
  int UpdateState() override { return 0; }
  int SaveSettings() override { return 0; }
  int StartAcquisition() override {
    calls.push_back("Start");
    this->m_nRunState = 1;
    return 0;
  }
  int StopAcquisition() override {
    calls.push_back("Stop");
    this->m_nRunState = 0;
    return 0;
  }
  std::vector<std::string> calls;
};
using PoincareStandIn = ActiveStandIn<CAlgorithmPoincareBase>;
using PERStandIn = ActiveStandIn<CAlgorithmPoincarePER>;
using PreciseSOPStandIn = ActiveStandIn<CAlgorithmPreciseSOP>;

}  // namespace travo::test

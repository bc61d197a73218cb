// CAlgorithmContScrambling: continuous SOP scrambling with a polarization
// controller.
//
// The application binds one controller at activation. Starting computes a
// periodic trajectory once (five channels, each a ramp of whole revolutions
// with its own phase), loads it into the controller as a sequence and lets
// the controller play it at a rate derived from the user's scan rate (1 to
// 1000), so the output SOP wanders over the sphere continuously. The bar
// ("CAlgorithmContScramblingBar", made by name) starts and stops it, picks
// the scan rate and the unit of the estimated SOP speed.
//
// The trajectory needs five channels: a controller whose driver reports
// fewer is refused at start with 64 before anything is sent; without a
// controller driver the start gives 75. "Enable" answers 0 whatever the
// start gave (the result shows as "IsScrambling"); a failed start is logged
// with its code.
//
// The controller is borrowed from the device list and looked up there before
// each use, so one removed meanwhile is forgotten, never touched. GUI thread
// only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmBase.h"

class CDevicePolControllerGeneric;
class CMeasurementTable;

namespace travo {
class IBarHolder;
}

class CAlgorithmContScrambling : public CAlgorithmBase {
  DECLARE_DYNCREATE(CAlgorithmContScrambling)

 public:
  static constexpr const char* kCatalogueName = "Continuous Scrambling";
  static constexpr const char* kBarClass = "CAlgorithmContScramblingBar";
  static constexpr int kHelpId = 65949;
  static constexpr int kChannels = 5;
  static constexpr double kMinScanRate = 1.0;
  static constexpr double kMaxScanRate = 1000.0;
  // Results beside 0 and the controller's errors.
  enum : int {
    kNoMemory = 7,         // the trajectory table cannot be sized
    kTooFewChannels = 64,  // the controller has fewer than five channels
    kNoController = 75,    // no controller (driver) to scramble with
  };
  // Units of the status text.
  enum SpeedUnit : int { kDegPerS = 0, kDegPerMs = 1, kRadPerS = 2, kRadPerMs = 3 };
  // The unit words of the status text and the bar's unit list, by SpeedUnit.
  static constexpr std::array<const char*, 4> kSpeedUnitWords = {"deg/s", "deg/ms", "rad/s", "rad/ms"};

  CAlgorithmContScrambling();
  ~CAlgorithmContScrambling() override;

  // Constructs one and adds it to the application's device list, which owns
  // it from then on.
  static CAlgorithmContScrambling* Create();

  // ---- Overrides, in the device's slot order.
  // "IsScrambling" (read), "Enable" (write), "Scanrate", "MaxSpeed" (read).
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  // Chooses, locks and activates the controller under a progress window; the
  // controller starts idle. 0, or the chooser's, the lock's (67) or the
  // controller's code; after a failure nothing stays locked.
  int Activate() override;
  // 0; nothing happens when inactive.
  int Deactivate() override;

  // ---- Operations this class adds.
  virtual void ResetScrambleParameters();
  virtual bool IsScrambling() const { return m_bScrambling != 0; }

  // Programs the controller and starts the trajectory at the stored scan
  // rate (clamped to 1..1000 first). 0, 75 without a controller driver, 64
  // for fewer than five channels (nothing sent), 7, or the controller's
  // error; device event 4 in every case. A failure leaves it off (a restart
  // has stopped the controller by then).
  int StartScrambling();
  // Stops the controller; 0; device event 4.
  int StopScrambling();
  // Computes the trajectory and loads it into the controller: 0, 7, 64, or
  // the upload's error (the trajectory then stays outdated).
  int BuildTrajectory();
  // The largest SOP speed the trajectory reaches at the present sampling
  // rate, in rad/s (0 before a rate was set); stored as the last estimate.
  double EstimateMaxSpeed();
  // "State\t: Scrambling\r\nEst. SOP-Speed (Max)\t: %.3f <unit>", or with
  // "off" and "n/a" while stopped.
  std::string GetStatusText();

  // Fills `cells` (rows x channels, row-major, zeroed by the caller) with
  // the trajectory: channel j of row i is 2 (i / rows) k_j pi + phase_j in
  // single precision; channels beyond the fifth are left alone.
  static void ComputeTrajectory(int rows, int channels, const std::array<double, kChannels>& frequencies,
                                const std::array<double, kChannels>& phases, float* cells);

  // ---- Fields the bar reads and writes.
  double GetScanRate() const { return m_dScanRate; }
  void SetScanRate(double rate) { m_dScanRate = rate; }
  int GetSpeedUnit() const { return m_nSpeedUnit; }
  void SetSpeedUnit(int unit) { m_nSpeedUnit = unit; }
  float GetSamplingRateKHz() const { return m_fSamplingRate; }
  bool IsTrajectoryOutdated() const { return m_bTrajectoryOutdated != 0; }
  // The bound controller while it is still in the device list.
  CDevicePolControllerGeneric* Controller();

 protected:
  std::string OwnBarClass() const override { return kBarClass; }
  // The first show opens the help when "ShowHelp" is on.
  void OnMainBarShown() override;

 private:
  // Deactivates and unlocks the bound controller (when it is still in the
  // device list) and forgets it.
  void Release();
  int StartScramblingSteps();

  CDevicePolControllerGeneric* m_pController = nullptr;
  double m_dScanRate = 1.0;
  int m_bTrajectoryOutdated = 1;
  int m_nPoints = 16000;
  std::array<double, kChannels> m_Frequencies{};
  std::array<double, kChannels> m_Phases{};
  int m_bScrambling = 0;
  float m_fSamplingRate = 0.0f;
  double m_dMaxSpeed = 0.0;
  int m_nSpeedUnit = kDegPerS;
};

// CAlgorithmSOPSweep: the SOP sweep application ("SOP Sweep", key word
// "SOPSweep").
//
// One laser sweep with the polarization controller kept still gives one SOP
// record: the Stokes vectors over wavelength behind the device, shown on the
// Poincaré sphere and as Stokes, DOP and power curves. The application keeps
// no reference and computes no PMD; it uses the swept machinery of
// CAlgorithmPMDAdvanced (buttons, sequencing, laser and polarimeter set-up)
// and replaces the poll of a running sweep, the capture of its record and
// the power rescaling after a preview.
//
// Everything runs on the GUI thread.
#pragma once

#include <string>

#include "AlgorithmPMDAdvanced.h"
#include "MeasurementSOP.h"
#include "PoincareSource.h"
#include "VelkDriverPolarimeter.h"

class CAlgorithmSOPSweep : public CAlgorithmPMDAdvanced, public travo::IPoincareSource {
  DECLARE_DYNCREATE(CAlgorithmSOPSweep)

 public:
  static constexpr const char* kCatalogueName = "Swept SOP Trace (\"SOP Sweep\")";
  static constexpr const char* kDisplayName = "SOP Sweep";
  static constexpr const char* kKeyWord = "SOPSweep";
  // The polarimeter's time-out while a poll reads the record (ms).
  static constexpr int kReadTimeoutMs = 32000;
  // Least time between two state refreshes of the poll (travo::Clock(), ms).
  static constexpr int kUpdateIntervalMs = 500;
  // A first logged wavelength farther than this from the sweep start is
  // reported as a trigger error (nm).
  static constexpr double kLambdaTriggerToleranceNm = 1.5;
  // The poll's result when the sweep's wavelength log is in use but the
  // laser has delivered none.
  static constexpr int kNoLambdaLog = CVelkDriverPolarimeter::kLambdaLogPending;

  CAlgorithmSOPSweep();
  ~CAlgorithmSOPSweep() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // ---- Overrides of CDeviceGeneric.
  // The sweep record, for every plot.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  // With a polarimeter driver bound, takes its detector gain (3.17) as the
  // current gain; 0.
  int UpdateState() override;

  // ---- Overrides of the family's operations.
  // Both drop a record that a stopped sweep left behind, so that the next
  // sweep polls for its own.
  int MeasurementStartSub(int state, int argument) override;
  int MeasurementStop(int clearPlan) override;
  // One poll of the sweep: arms the acquisition when the laser is ready,
  // follows it, and takes a complete record into the sweep record. 0, or
  // the code raised by the poll (an acquisition that could not be switched
  // on, kNoLambdaLog), which is also shown as the status.
  int PollAcquisition() override;
  // After a preview: the sweep record takes the polarimeter's last record,
  // and a largest S0 below 0.6 times "LastGainMaxPower" scales the next
  // sweep's power to 0.73 of it. A record without rows or without a
  // positive S0 leaves the scale as it is. 0, or 74 without a polarimeter.
  int ApplyPreviewResult() override;

  // ---- The operations this class adds, in their fixed order.
  // The sweep record takes the polarimeter's last record and the sweep's
  // settings keys, the wavelength log in use, the controller sequence and
  // the application's settings.
  virtual void CaptureSweepData();
  // Sets the status message to the empty text.
  virtual void ClearStatusText();

  // ---- travo::IPoincareSource: the sphere shows the sweep record.
  CStokesWndOptions* GetSphereOptions() override { return nullptr; }
  CMeasurementGeneric* GetSphereRecord(int which) override;
  void ClearSphereDisplayFlags() override {}

  // ---- Read access for the bars and tests.
  CMeasurementSOP& GetSweepRecord() { return m_SweepRecord; }
  // Set when the polarimeter delivered the whole record; cleared when the
  // poll has taken it.
  int IsDataReady() const { return m_bDataReady; }
  int GetGainMask() const { return m_nGainMask; }

 protected:
  // 1 when the sweep uses the laser's wavelength log: the log is wanted and
  // a laser is bound.
  bool LambdaLogInUse();
  // Asks the laser for the state of its sweep; a wavelength log that arrived
  // becomes the laser device's (loaded, evaluated). True while the sweep
  // runs, and always without a laser.
  bool PollLaserSweep();
  // The poll of an acquisition that has not delivered its record yet.
  int PollUntilReady();
  // Takes the complete record; 0 or kNoLambdaLog.
  int TakeCompleteRecord();

  // ---- Members, in their fixed order.
  CMeasurementSOP m_SweepRecord;  // the last sweep and its properties
  int m_bDataReady = 0;
  int m_nGainMask = 0;  // polarimeter variable 3.46 of the last record
};

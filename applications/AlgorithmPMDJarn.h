// CAlgorithmPMDJarn: the Jarn PMD application ("PMD Measurement Jarn", key
// word "JarnPMD").
//
// A small application directly on CAlgorithmBase. It binds the first
// polarimeter of the device list that it can lock and activate, keeps it
// acquiring in the instrument's own PMD mode (measurement mode 5) at a fixed
// wavelength and sampling set-up, and each time the instrument delivers a
// result it builds its PMD record from the driver's mode-5 records and tells
// the views (events 2 and 4, application sound 3). Its bar,
// CAlgorithmPMDJarnBar ("PMD"), starts and stops the acquisition and works
// on the members below directly.
//
// The poll runs on the registry tick while acquiring: status 1541 arms the
// next acquisition with the flag word 1.8, 0 takes a result, 1540 and 1558
// wait, anything else is shown in the status bar and the acquisition goes
// on. One 500 ms timer, shared by every instance, paces the state refresh.
//
// GUI thread only; the polarimeter's read of a poll goes on a worker thread,
// and the GUI thread leaves the driver alone until it has returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AlgorithmBase.h"
#include "MeasurementPMD.h"
#include "WorkerThread.h"

class CDevicePolarimeter;
class CVelkDriverPolarimeter;

namespace travo {
class IBarHolder;
}

class CAlgorithmPMDJarn : public CAlgorithmBase {
  DECLARE_DYNCREATE(CAlgorithmPMDJarn)

 public:
  static constexpr const char* kCatalogueName = "Jarn-PMD Measurement";
  static constexpr const char* kDisplayName = "PMD Measurement Jarn";
  static constexpr const char* kKeyWord = "JarnPMD";
  static constexpr const char* kBarClass = "CAlgorithmPMDJarnBar";
  static constexpr const char* kBarTitle = "PMD";

  // Results beside 0.
  static constexpr int kNoPolarimeter = 74;
  // Polarimeter statuses the poll tells apart.
  static constexpr int kStatusInProgress = 1540;
  static constexpr int kStatusNotArmed = 1541;
  static constexpr int kStatusAcquiring = 1558;
  // The acquisition flag word (variable 1.8) and the bits added to it.
  static constexpr int kAcquisitionFlags = 0x452;
  static constexpr int kFlagRavineSweep = 0x4000;
  static constexpr int kFlagTriggerA = 0x80;
  static constexpr int kFlagTriggerB = 0x100;
  static constexpr int kFlagExtra = 0x40000;
  // The fixed set-up of an acquisition.
  static constexpr int kTriggerSource = 4;
  static constexpr float kWavelengthNm = 1550.0f;
  static constexpr float kSweepRate = 100.0f;
  static constexpr float kSamplingRateKHz = 100.8f;
  static constexpr int kPmdMode = 5;
  // The polarimeter's highest wavelength: it places no record beyond it
  // (it takes no wavelength above it either), however long it samples.
  static constexpr float kMaxWavelengthNm = 1700.0f;
  // The polarimeter's time-out while a poll reads (ms).
  static constexpr int kReadTimeoutMs = 32000;
  // Least time between two state refreshes of the poll, for all instances
  // together (travo::Clock(), ms).
  static constexpr int64_t kUpdateIntervalMs = 500;
  // Device events and the sound of a new result.
  static constexpr uint32_t kEventNewData = 2;
  static constexpr uint32_t kEventState = 4;
  static constexpr int kResultSound = 3;

  CAlgorithmPMDJarn();
  ~CAlgorithmPMDJarn() override;

  // The catalogue creator: constructs one and adds it to the application's
  // device list, which owns it from then on.
  static CDeviceGeneric* Create();

  // ---- Overrides of CDeviceGeneric.
  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  // -1 without a main frame or when the bar cannot be made; the bar "PMD"
  // starts hidden.
  int CreateBars(void* parentFrame) override;
  // The PMD record, for every plot.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  // Commands (its table): "StartAcquisition [start,stop,rate]" and
  // "StopAcquisition". A start while acquiring 17, without a polarimeter
  // 74, with fewer than three numbers 57, with a sweep that is no range
  // (stop not above start, a rate not above 0) 17; nothing is changed by a
  // refused start.
  // Binds the first polarimeter of the device list that can be locked and
  // activated. 0, or 74 when the list holds no polarimeter, 67 when the
  // last one could not be locked, else the last activation's code.
  int Activate() override;
  // Stops, resets and lets go of the polarimeter; 0.
  int Deactivate() override;
  // An acquisition going on ends as "StopAcquisition" ends it.
  int StopRun() override;
  // While it acquires (it is never busy: every poll returns at once).
  bool HasRunGoing() override { return m_bAcquiring != 0; }
  // The base's settings, then "Type" in the application's section.
  int SaveSettings() override;
  void PeriodicUpdate() override;
  // With a driver: gain channel 0 into the gain setting and the driver's
  // status; else 0.
  int UpdateState() override;

  // ---- The two operations of the bar.
  // -1 when inactive, already acquiring or without an active polarimeter
  // (nothing is written); else the instrument is set up for PMD
  // acquisitions and 0.
  virtual int StartAcquisition(int flagA, int flagB);
  // Why StartAcquisition refuses now, as the user is told: "<name> is not
  // active. Activate it, then press Start.", while acquiring (a script's
  // start, say) "<name> is acquiring already (<start> to <stop> nm at
  // <rate> nm/s). Press Stop, then Start." or, active without an active
  // polarimeter, "<name> has lost its polarimeter. Activate it again, then
  // press Start."; empty when it would start.
  std::string StartRefusal();
  // -1 when inactive; else the instrument is returned to plain single
  // acquisitions and 0. A sweep whose read had already come back whole is
  // kept as the acquisition's last result.
  virtual int StopAcquisition();

  // ---- Members the bar reads and writes.
  // The bound polarimeter and its driver; a polarimeter that left the
  // device list is forgotten here (both become null) and never touched.
  CVelkDriverPolarimeter* GetPolarimeterDriver();
  CDevicePolarimeter* GetPolarimeter();
  // A polarimeter is bound and still active: one deactivated under the
  // application (its own "DeActivate") has no link to acquire on.
  bool HasActivePolarimeter();
  int IsAcquiring() const { return m_bAcquiring; }
  int GetAcquisitionSamples() const { return m_AcquisitionSamples; }
  int GetFullModel() const { return m_bFullModel; }
  int GetGainSetting() const { return m_GainSetting; }
  void SetGainSetting(int gain) { m_GainSetting = gain; }
  int GetAutoGainSetting() const { return m_AutoGainSetting; }
  void SetAutoGainSetting(int on) { m_AutoGainSetting = on ? 1 : 0; }
  int GetTriggerFlagA() const { return m_TriggerFlagA; }
  void SetTriggerFlagA(int on) { m_TriggerFlagA = on; }
  int GetTriggerFlagB() const { return m_TriggerFlagB; }
  void SetTriggerFlagB(int on) { m_TriggerFlagB = on; }
  int GetExtraFlag() const { return m_ExtraFlag; }
  void SetExtraFlag(int on) { m_ExtraFlag = on; }
  double GetResolution() const { return m_Resolution; }
  void SetResolution(double nm) { m_Resolution = nm; }
  // The laser sweep the instrument is triggered by (the bar's "TLS Sweep
  // Settings"). Without one (a rate of 0, or stop not above start) the
  // instrument is set up for its fixed wavelength and rate and acquires its
  // maximum sample count.
  void SetSweep(double startNm, double stopNm, double rateNmPerS) {
    m_SweepStart = startNm;
    m_SweepStop = stopNm;
    m_SweepRate = rateNmPerS;
  }
  bool HasSweep() const { return m_SweepRate > 0.0 && m_SweepStop > m_SweepStart; }
  double GetSweepStart() const { return m_SweepStart; }
  double GetSweepStop() const { return m_SweepStop; }
  double GetSweepRate() const { return m_SweepRate; }
  // The sweep the acquisition uses as the instrument places its records:
  // the one a remote start gave it, else the fixed wavelength and rate over
  // an acquisition's samples (the instrument's maximum before the first
  // start) up to the polarimeter's highest wavelength.
  struct RunSweep {
    double startNm;
    double stopNm;
    double rateNmPerS;
  };
  RunSweep GetRunSweep();
  CMeasurementPMD& GetRecord() { return m_Record; }
  // Until the polarimeter's read going on has returned (its status is
  // taken by the next tick), for `limitMs` at most; true when none is left.
  bool WaitForRead(uint32_t limitMs);
  // A finished acquisition's records into the record (within the sweep,
  // when one is set), with a log line of what it holds; true. Records with
  // no wavelength in the sweep (or none at all) are no result: the record
  // keeps the last one, and false.
  bool TakeResult(const CMeasurementPMDMMME& records);

 protected:
  // Index -2 with show opens plot 0.
  void OnMainBarShown() override { OpenPlot(0, 0); }
  // The settings its bar shows and writes, each by its accessor: no "Get"
  // or "Set" names them.
  void AddBarSettings();
  // The poll of one tick while acquiring.
  void Poll();
  // The polarimeter's read of one poll: on a worker thread (false: here, as
  // tests drive it step by step), whose status a later tick takes;
  // kStatusInProgress while it is going on.
  virtual bool ReadsOnWorker() { return true; }
  int ReadOnce(CVelkDriverPolarimeter& driver);
  // A read going on is waited for (stop, deactivation); when it brought a
  // whole sweep while acquiring, that sweep becomes the result as a poll
  // would have made it (without the sound), else its status is dropped.
  void CancelRead();
  // A finished acquisition's records from `driver` become the record: kept
  // (history copy, unsaved until saved), shown, announced. Records without
  // a wavelength of the sweep are told in the status bar and the log, and
  // nothing else changes ("Updated" included).
  void DeliverResult(CVelkDriverPolarimeter& driver, bool withSound);
  // The flag word of the next arming.
  int AcquisitionFlags() const;

  // ---- Members.
  CDevicePolarimeter* m_pPolarimeter = nullptr;
  CVelkDriverPolarimeter* m_pPolarimeterDriver = nullptr;
  // The polarimeter's own "follow the laser" setting while it is bound
  // (-1: none held). A polarimeter that follows the laser takes the
  // laser's wavelength and rate whenever another application changes the
  // laser, and stops its acquisition: the acquisition's sweep set-up would
  // be overwritten under it and every sweep come back without a wavelength
  // of its range.
  int m_nPolarimeterFollowedTLS = -1;
  int m_bAcquiring = 0;
  int m_AcquisitionSamples = 0;
  int m_PreTriggerWindow = 0;
  int m_PostTriggerWindow = 0;
  int m_AutoGainSetting = 0;
  int m_GainSetting = 3;
  int m_TriggerFlagA = 0;
  int m_TriggerFlagB = 0;
  int m_ExtraFlag = 0;
  double m_Resolution = 1.0;
  // The resolution the instrument was armed with: its results are evaluated
  // with it, whatever is set meanwhile.
  double m_ArmedResolution = 1.0;
  double m_SweepStart = 0.0;
  double m_SweepStop = 0.0;
  double m_SweepRate = 0.0;
  int m_bFullModel = 1;
  // "Updated": bit 0 set by each new result, cleared by a client.
  int m_nUpdated = 0;
  CMeasurementPMD m_Record;
  struct PendingRead;
  std::unique_ptr<PendingRead> m_pRead;
  // KeepResult with the history file written by a worker thread from a
  // copy of the record: the write takes its time. A later copy queues
  // behind a write still going on. One file per acquisition: a later
  // sweep's result replaces the acquisition's copy.
  void KeepResultInBackground();
  travo::WorkerThread m_HistoryWriter;
  // The history file of the acquisition going on; empty before its first
  // result.
  std::string m_HistoryName;

  // The tick of the last state refresh, shared by every instance.
  static int64_t s_LastUpdateTick;
  friend struct travo::CommandWordsRegistration<CAlgorithmPMDJarn>;
  static const travo::CommandWordTable<CAlgorithmPMDJarn>& Commands();
};

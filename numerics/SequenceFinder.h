// The controller-sequence search: settings of a multi-plate polarization
// controller (one row of plate orientations and retardations per target SOP)
// that make a polarimeter behind the fibre see the target SOPs while the
// controller plays the rows as a sequence.
//
// The search is closed-loop: the controller plays the whole sequence over and
// over while the polarimeter takes one sample per entry; after every change
// of settings the whole sequence is uploaded again and one acquisition read.
// Numerics may not call drivers or devices, so the finder reaches them
// through the two small interfaces below, which the driver layer adapts
// (drivers/controller/SequenceAdapters.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace travo {

// What the search asks of a polarization controller. Every int result is a
// status code, 0 for success.
class ISequenceController {
 public:
  virtual ~ISequenceController() = default;
  // Number of plates (channels).
  virtual int GetChannelCount() = 0;
  // Rate (kHz) at which the controller steps through its sequence.
  virtual int SetRepetitionRate(float kHz) = 0;
  // 1 when the controller is built into the polarimeter.
  virtual int SetTimeBase(int internal) = 0;
  // 5 for a built-in controller, 3 for an external one.
  virtual int SetSynchronization(int mode) = 0;
  virtual int SetPrescaler(int prescaler) = 0;
  virtual int SetHoldOff(int microseconds) = 0;
  // One row per target: orientations in radians, retardations in waves,
  // row-major, `channels` values a row.
  virtual int WriteVoltageBlock(const float* orientations, const float* retardations, int channels, int rows) = 0;
  // 32 starts the loaded sequence, 0 stops it.
  virtual int WriteSettings(int flags) = 0;
  // Compared with the polarimeter's identification to tell a built-in
  // controller from an external one.
  virtual std::string GetIdString() = 0;
  // Sequence entries by which the polarimeter's samples lag the sequence.
  virtual int GetSequenceDelay(bool external) = 0;
  // The sequence-mode call made after every upload (1 from the search).
  virtual int SetSequenceMode(int mode) = 0;
};

// What the search asks of the polarimeter (its device and its driver).
class ISequencePolarimeter {
 public:
  virtual ~ISequencePolarimeter() = default;
  // The device lock: IsLocked tells whether another user holds it, Lock
  // answers true when it took the lock.
  virtual bool IsLocked() = 0;
  virtual bool Lock() = 0;
  virtual void Unlock() = 0;
  virtual int StopAcquisition() = 0;
  virtual int SetSamplingRate(float kHz) = 0;
  virtual int SetAcquisitionActive(bool active) = 0;
  virtual int MeasureReference(double value) = 0;
  virtual int CommonVariableSetInt(int module, int variable, int index, int value) = 0;
  virtual int CommonVariableGetInt(int module, int variable, int index, int* value) = 0;
  virtual std::string GetIdString() = 0;
  // Reads the samples of the running acquisition; afterwards GetSampleCount
  // and GetSample give them.
  virtual int ReadAcquiredSamples() = 0;
  virtual int GetSampleCount() = 0;
  // Sample `index` as S0..S3; false when there is no such sample.
  virtual bool GetSample(int index, float* stokes) = 0;
};

// A table of double cells, row-major.
struct SequenceTable {
  int rows = 0;
  int columns = 0;
  std::vector<double> cells;

  double At(int row, int column) const { return cells[static_cast<size_t>(row) * columns + column]; }
  bool operator==(const SequenceTable&) const = default;
};

// A stored sequence: the target table (rows x 3: s1, s2, s3), then the
// retardations and the orientations (rows x channels each).
using StoredSequence = std::vector<SequenceTable>;

class CSequenceFinder {
 public:
  // Called after every search step of AdjustController.
  using StepObserver = std::function<void(CSequenceFinder&)>;

  CSequenceFinder();
  virtual ~CSequenceFinder();
  CSequenceFinder(const CSequenceFinder&) = delete;
  CSequenceFinder& operator=(const CSequenceFinder&) = delete;

  virtual void SetController(ISequenceController* controller) { m_controller = controller; }
  virtual void SetPolarimeter(ISequencePolarimeter* polarimeter) { m_polarimeter = polarimeter; }
  // Replaces `series` by the targets, retardations and orientations.
  virtual void StoreSequence(StoredSequence& series);
  // -1 when the series is empty or its tables do not fit each other and the
  // controller's channel count (nothing changes then); else 0.
  virtual int LoadSequence(const StoredSequence& series);
  // A table equal to the current targets keeps the settings found; any
  // other replaces the targets and discards the settings.
  virtual void SetTargets(const SequenceTable& targets);
  virtual void GetTargets(SequenceTable& targets) const { targets = m_targets; }
  virtual int GetTargetCount() const { return m_targets.rows; }
  // A whole search with a progress window; a status code (65 when a call
  // limit is set and was exceeded).
  virtual int AdjustController(const StepObserver& notified = {});
  virtual int StartSearch();
  // One step; 1 while more steps are needed. The status goes to `error`.
  virtual int Search(int* error);
  virtual void StopSearch();
  virtual int PreparePolarimeter();
  virtual int StartPolarimeterAcquisition();
  virtual int ReadPolarimeterSamples();
  virtual void WriteLog();
  virtual bool IsDone() const { return m_done; }
  // Adds `delta` radians to one orientation, wrapped into [0, 2 pi).
  virtual void RotatePlate(int row, int plate, float delta);
  virtual void InitializeSettings();
  virtual int UploadSequence();
  virtual int StopController();

  // --- Settings and state for the caller.
  void SetCallLimit(int limit) { m_callLimit = limit; }
  int GetCallCount() const { return m_callCount; }
  int GetChannelCount() const { return m_channels; }
  const std::vector<float>& GetOrientations() const { return m_orientations; }
  const std::vector<float>& GetRetardations() const { return m_retardations; }
  const std::vector<float>& GetErrors() const { return m_errors; }
  float GetCurrentThreshold() const { return m_currentThreshold; }
  int GetFirstPlate() const { return m_firstPlate; }
  int GetSecondPlate() const { return m_secondPlate; }
  const std::string& GetProgressText() const { return m_progressText; }
  double GetProgress() const { return m_progress; }
  static float StepSize(float e0);

 protected:
  // Distance of the measured sample `index` from target `row`; false when
  // the sample is not there.
  bool MeasureDistance(int row, int index, float* distance);
  void TurnMove(float delta);
  void TakeMove(int index);

  ISequenceController* m_controller = nullptr;
  ISequencePolarimeter* m_polarimeter = nullptr;
  float m_repetitionRate = 5.0f;
  int m_sequenceMode = 1;
  bool m_external = false;
  bool m_lockedHere = false;
  std::vector<float> m_orientations;
  std::vector<float> m_retardations;
  std::string m_logName = "CSequenceFinder.asc";
  std::FILE* m_log = nullptr;
  std::string m_progressText;
  double m_progress = 0.0;
  int m_savedOversampling = 0;
  int m_channels = 0;
  std::vector<int> m_movePlate1;
  std::vector<int> m_movePlate2;
  int m_moveCount = 20;
  std::vector<float> m_errors;
  int m_moveIndex = 0;
  int m_firstPlate = 0;
  int m_secondPlate = -1;
  int m_sampleIndex = 0;
  int m_targetIndex = 0;
  int m_state = 0;
  int m_tries = 0;
  int m_triesLimit = 100;
  float m_probeStep = 0.031415924f;
  float m_finalThreshold = 0.04f;
  bool m_done = false;
  int m_callCount = 0;
  int m_callLimit = -1;
  SequenceTable m_targets;
  float m_target[4] = {1, 0, 0, 0};
  float m_measured[4] = {1, 0, 0, 0};
  float m_e0 = 0, m_e1 = 0, m_e2 = 0;
  float m_gradient = 0, m_stepSize = 0, m_stepSign = 0;
  bool m_reached = false;
  int m_reachedInRow = 0;
  float m_currentThreshold = 0.16f;
  int m_lowestRow = 0;
  bool m_running = false;
  int m_delay = 0;
};

// The planned iteration: every acquisition measures, for each target, its
// current setting and one probe setting per plate; a coarse mode moves the
// settings along the probes' responses until every target is met (or the
// call limit is reached), then a short fine mode follows.
class CSequenceFinderFullIterate : public CSequenceFinder {
 public:
  CSequenceFinderFullIterate();
  ~CSequenceFinderFullIterate() override;

  int Search(int* error) override;
  void InitializeSettings() override;
  virtual int GetIntermediateCount() { return m_channels; }
  virtual void PlanMoves();
  virtual void EvaluateTargets();
  virtual int GetFoundCount() const;

  bool IsCoarse() const { return m_coarse; }

 private:
  struct TargetRecord {
    bool open = true;
    bool usable = true;
    float bestDistance = -1.0f;
    float stepScale = 1.0f;
    int pass = 0;
    float distance = 0.0f;
    double measured[3] = {0, 0, 0};
    // Plan: per step the plates (second -1 for none) and their directions.
    std::vector<int> plate1, plate2;
    std::vector<int> dir1, dir2;
    bool evaluated = false;
    std::vector<float> lastTurn;   // turn of each plate in the last pass
    std::vector<double> response;  // per step three components
    std::vector<float> probeDistance;
  };

  void PlanTarget(int target);
  void ApplyStep(int row, const TargetRecord& rec, int step, float angle);
  void UpdateSettings();
  void EndCoarseMode();
  int SolveMoves(const TargetRecord& rec, const double* wanted, std::vector<double>& coefficients, double* L);
  bool SampleDirection(int index, double* s);
  void DeleteDebugFiles();

  SequenceTable m_userTargets;
  SequenceTable m_working;  // the table of a run that has not ended coarse mode
  float m_angleStep = 0.17453292f;
  float m_tolerance = 0.05f;
  bool m_coarse = true;
  std::vector<TargetRecord> m_records;
  int m_intermediate = 0;
  bool m_expanded = false;
};

}  // namespace travo

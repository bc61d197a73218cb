// CDevicePolControllerGeneric: the common base of the polarization-controller
// devices (the DSP and USB controller devices derive from it).
//
// It keeps what every controller shares: the SOP table (target SOPs as
// normalised s1, s2, s3, kept in "SOPTable<target name>.asc" in the common
// data folder), the channel settings that reach each target, the SOPs
// actually reached, the current SOP read back from the instrument, the
// sphere markers that show the table, the named properties and commands by
// which applications and remote clients drive a controller, and a tick that
// steps through the table. Moving the controller is left to virtual
// operations that the derived controllers implement; the base answers most
// of them with 64 (not supported).
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "StokesVector.h"
#include "StokesWndOptions.h"

class CDriverPolControllerGeneric;

class CDevicePolControllerGeneric : public CDeviceGeneric {
  DECLARE_DYNCREATE(CDevicePolControllerGeneric)

 public:
  // Status codes beyond the base's.
  enum : int {
    kWrongColumns = 69,  // a table file whose column count is not 3
  };
  // Marker colours (Windows colour values) and styles (marker flags).
  static constexpr uint32_t kTargetColor = 0x0000FF;
  static constexpr uint32_t kReachedColor = 0x008000;
  static constexpr int kStyleHidden = 2;
  static constexpr int kStyleShown = 4;
  // Tick: nothing happens within 100 ms of the last update.
  static constexpr uint32_t kUpdateIntervalMs = 100;
  // Channels assumed for the channel table without a controller driver.
  static constexpr int kDefaultChannels = 5;

  CDevicePolControllerGeneric();
  ~CDevicePolControllerGeneric() override;

  // The list chooser "Choose Polarization Controller Model": "KX-11" makes
  // the USB controller device, every other model the DSP controller device,
  // both by class name through the registry (nothing is made while the class
  // is not linked). The device is added to the application's list and gets
  // ResetSettings. Null when cancelled or nothing was made.
  static CDeviceGeneric* ChooseModelAndCreate();
  // The models offered, in order.
  static const std::vector<std::string>& Models();

  // ---- Overrides of CDeviceGeneric.
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  int GetDeviceCategory() override;
  // Commands (its table, 52 while inactive): "Manual", "Sequence",
  // "Scramble", "Stabilize" show bars 1, 0, 2, 3; "LoadSOPTable <file>".
  int GetProperty(const std::string& name, std::string& reply) override;
  int SetProperty(const std::string& name, const std::string& value, const std::vector<std::string>& args) override;
  bool UsesDriver() override;
  int Activate() override;
  int Deactivate() override;
  int ResetToFactory() override;
  void PeriodicUpdate() override;
  void OnDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) override;
  bool OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) override;

  // The measurement applications start and stop the controller by these
  // names; they are the scrambling operations.
  int StartController() { return StartScrambling(); }
  int StopController() { return StopScrambling(); }

  // ---- Operations this class adds, in their fixed order.
  virtual CDriverPolControllerGeneric* GetPolControllerDriver();
  // Start and stop the controller's scrambling (the DSP and USB
  // controllers each in their own driver mode); 17 here.
  virtual int StartScrambling();
  virtual int StopScrambling();
  virtual int SetPrescaler(int value);
  // `timeBase` -1 leaves the time base alone.
  virtual int SetSequenceRate(double rateKHz, int timeBase);
  virtual double GetSequenceRate();
  virtual bool HasCapabilityA();
  virtual bool HasCapabilityB();
  virtual bool HasCapabilityC();
  virtual bool HasCapabilityD();
  virtual bool HasSOPReadout();
  virtual bool HasSOPReadoutOption();
  virtual int SetStabilize(int on);
  // `query`: ask the instrument first.
  virtual int GetStabilize(int query);
  virtual int UpdateAndLogSOP();
  // Refreshes the current SOP record (its last row) from the instrument.
  virtual int UpdateCurrentSOP();
  // Targets the row's SOP (S0 = 1); rows outside the table are ignored (0).
  virtual int GoToSOPTableEntry(int row);
  virtual int SetTargetSOP(float s0, float s1, float s2, float s3);
  // The full-grid sequence search with the polarimeter device as the
  // measuring instrument; the sequence found goes to the driver's
  // SaveSequence. 0; 64 without a controller or polarimeter driver.
  virtual int SearchSequence(CDeviceGeneric* polarimeter);
  virtual int SetWavelength(double nm);
  virtual int GetWavelength(double* nm);
  virtual int AdjustSequence();
  virtual int ControllerOperationF();
  virtual int ShowControllerProperties();
  virtual int SetTriggerSource(int source);
  // Loads the table from an ASCII file; an empty path asks for one ("*.asc",
  // folder kept under "SOPTablePath"). A file without exactly 3 columns
  // (an empty one has 0, a line of two million values as many) answers 69
  // after the message box "The file has <n> columns instead of 3 columns.".
  // A row with a value that is no finite number (nan, inf) or a field that
  // is no decimal number (a hex float, a word, a NUL byte in it) answers
  // 17; the text naming the file and the row is logged and, when the file
  // was chosen in the dialog, shown in a box. A file that cannot be opened
  // answers 79, one the table cannot read otherwise the loader's status,
  // each with its text. In every case the table stays as it was; the text
  // is the reply of "LoadSOPTable".
  virtual int LoadSOPTable(const std::string& path);

  // ---- The controller's timer, written the same way by a "Set" of the
  // DSP controller's properties and by the timing bars.
  // Time base codes: 0 the controller's timer, 1 the polarimeter's clock,
  // 2 an external clock.
  static constexpr int kTimeBaseTimer = 0;
  // A timer without a rate never steps its sequence: a rate of 0 or less is
  // sent as this one.
  static constexpr double kTimerFallbackKHz = 1.0;
  static constexpr const char* kTimerRateReason = "the controller's timer needs a rate above 0 kHz";
  // The timer's repetition rate (kHz): one driver call, whose status is the
  // answer; 64 without a controller driver. A rate of 0 or less is sent as
  // kTimerFallbackKHz and, with `report`, told in the status line and the
  // customer log (a bar that tells under its own label passes false).
  int WriteTimerRate(double kHz, bool report = true);
  // The time base: one driver call, whose status is the answer. Choosing
  // the timer while the controller holds no rate above 0 first gives the
  // timer kTimerFallbackKHz, told.
  int WriteTimeBase(int code);
  // The hold-off the controller takes (whole microseconds) for one in
  // milliseconds: truncated toward zero in double precision and kept within
  // what it holds (the declared "HoldOff"); not a number gives 0.
  static int HoldOffMicroseconds(double milliseconds);

  // ---- Non-virtual helpers for the derived controllers, bars and views.
  // Sizes the reached-SOP table (rows x 3) and, once prepared, the channel
  // table (rows x channels) to the SOP table, zeroes both and rebuilds the
  // markers.
  void ResetSOPTableResults();
  // Two markers per table row: the target (2r) and the reached SOP (2r+1).
  void UpdateSOPMarkers();
  // The file the table lives in: common data folder + "SOPTable" + target
  // name + ".asc".
  std::string GetSOPTableFileName();
  // Writes the table to its file (atomically); 0, or 79. An empty table is
  // never written: the stored one stays.
  int SaveSOPTable();
  // The row count; the table file's text form ("%.2f" cells, tabs).
  int GetSOPTableRowCount() { return m_SOPTable.GetRowCount(); }
  std::string FormatSOPTable();
  // The SOP read last (the last row of the current SOP record); false
  // before any.
  bool GetCurrentSOP(CStokesVector& sop) const;
  // UpdateCurrentSOP, then the SOP read.
  int MeasureCurrentSOP(CStokesVector* sop);
  // The reference SOP of an orthogonal-target search; kept for the
  // controllers.
  void SetOrthogonalReference(const CStokesVector& reference);

  // Fields the SOP-table bar and the applications read and write.
  CMeasurementTable& GetSOPTable() { return m_SOPTable; }
  CMeasurementTable& GetChannelTable() { return m_ChannelTable; }
  CMeasurementTable& GetReachedSOPTable() { return m_ReachedSOPTable; }
  CMeasurementSOP& GetCurrentSOPRecord() { return m_CurrentSOP; }
  CStokesWndOptions& GetSphereOptions() { return m_SphereOptions; }
  int GetSOPTableIndex() const { return m_nSOPTableIndex; }
  void SetSOPTableIndex(int index) { m_nSOPTableIndex = index; }
  // Selects a row as the property "SOPTableIndex" does: out-of-range values
  // become the last row.
  int SelectSOPTableRow(int row);
  int GetHighlightTargets() const { return m_bHighlightTargets; }
  void SetHighlightTargets(int on);
  int GetShowReachedSOPs() const { return m_bShowReachedSOPs; }
  void SetShowReachedSOPs(int on);
  int GetStepping() const { return m_bStepping; }
  void SetStepping(int on) { m_bStepping = on ? 1 : 0; }
  double GetStepInterval() const { return m_dStepInterval; }
  void SetStepInterval(double ms) { m_dStepInterval = ms; }
  uint32_t GetLastStepTick() const { return m_LastStepTick; }
  void SetLastStepTick(uint32_t tick) { m_LastStepTick = tick; }
  float GetRepetitionRateKHz() const { return m_fRepetitionRate; }
  void SetRepetitionRateKHz(float kHz) { m_fRepetitionRate = kHz; }
  int GetSetAndForget() const { return m_bSetAndForget; }
  void SetSetAndForget(int on) { m_bSetAndForget = on ? 1 : 0; }
  int GetOrthogonalTargetOn() const { return m_bOrthogonalTarget; }
  void SetOrthogonalTargetOn(int on) { m_bOrthogonalTarget = on ? 1 : 0; }
  const CStokesVector& GetOrthogonalReference() const { return m_OrthogonalReference; }
  // The SOP orthogonal to the one measured when the target was asked for.
  const CStokesVector& GetOrthogonalTarget() const { return m_OrthogonalTarget; }
  void SetOrthogonalTarget(const CStokesVector& target) { m_OrthogonalTarget = target; }

 protected:
  // Registers the controller's timing as settings by their accessor, the one
  // road of a script's "Get"/"Set" and of the timing bars' fields:
  // RepetitionRate (kHz, "%f"; the timer's rule of WriteTimerRate), TimeBase
  // (WriteTimeBase), Synchronization, Prescaler, SeqLength ("%d") and
  // HoldOff (held in ms to the microsecond as the bars show it, "Get"
  // answering the controller's microseconds "%d"). A value its rule takes is
  // first offered to `refuses` (non-zero: that answer, nothing sent), then
  // one driver call gives the answer. After a script's "Set" of one, taken
  // by the driver or not, `afterScriptSet` runs with its declaration (the
  // bars show it; a bar's own write is followed by its bar). A rate of 0 or
  // less is told here for a script; a bar tells it under its field's label.
  void AddTimingSettings(std::function<int(const travo::setting::Declared&)> refuses = {},
                         std::function<void(const travo::setting::Declared&)> afterScriptSet = {});
  // The channel count of the driver (kDefaultChannels without one).
  int ChannelCountForTables();
  // Shapes the channel table at the first activation.
  void PrepareChannelTable();
  // The table file the activation refused for a value that is no finite
  // number: renamed to "<file>.damaged", so that the deactivation's save
  // does not replace it, and told in the status bar.
  void KeepRefusedTableFile(const std::string& stored);

  // Members, in their fixed order.
  CMeasurementSOP m_CurrentSOP;
  uint32_t m_LastUpdateTick = 0;
  CMeasurementTable m_SOPTable;
  CMeasurementTable m_ChannelTable;
  int m_bChannelTablePrepared = 0;
  CMeasurementTable m_ReachedSOPTable;
  int m_nSOPTableIndex = -1;
  int m_bHighlightTargets = 0;
  int m_bShowReachedSOPs = 0;
  int m_bStepping = 0;
  double m_dStepInterval = 200.0;
  uint32_t m_LastStepTick = 0;
  CStokesVector m_TargetSOP;
  float m_fRepetitionRate = 5.0f;
  CStokesWndOptions m_SphereOptions;
  // Kept for the SOP-table bar and the derived controllers.
  int m_bSetAndForget = 0;
  int m_bOrthogonalTarget = 0;
  CStokesVector m_OrthogonalReference;
  CStokesVector m_OrthogonalTarget;

 private:
  friend struct travo::CommandWordsRegistration<CDevicePolControllerGeneric>;
  static const travo::CommandWordTable<CDevicePolControllerGeneric>& Commands();
  // Why the last LoadSOPTable refused its file (empty when it loaded it):
  // the reply of "LoadSOPTable".
  std::string m_SOPTableRefusal;
};

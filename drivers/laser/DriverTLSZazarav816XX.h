// The SCPI laser-source drivers: CDriverTLSZazarav816XX for 816xx and 819xx
// laser modules in a slot of a GPIB mainframe, and its two variants,
// CDriverTLSZazarav8168 (a stand-alone laser without slots or sweeps) and
// CDriverTLSZazaravTxEmulator (the module driver under another name).
//
// They need no command file: every operation sends fixed SCPI commands.
// Commands are templates in which "{source}" stands for the module's slot;
// Send and Query put the slot in just before the text goes to the bus.
// Sends are queued ("T" entries run by the GPIB worker, as are the "W" waits
// and "F" flags that follow wavelength changes and sweeps); a query first
// lets the queue run dry, so it never overtakes the writes queued before it
// (a power read in dBm reads the unit it just selected). All numbers are
// formatted in the C locale.
//
// The active sweep settings are a cache of what the instrument holds:
// ActivateSweep sends only what differs from the requested settings, and
// every failed sweep operation clears the cache's Valid flag so that the
// next ActivateSweep sends everything again.
//
// Results as in CDriverTLSGeneric, plus 16 (a VISA attribute could not be
// read or set), 68 (no supported module in slots 0 to 2) and 78 (the
// instrument refuses the sweep). A failed transfer gives 17; the four limit
// queries stop at the first failed query with 1.
#pragma once

#include <string>

#include "DriverTLSGeneric.h"

class CDriverTLSZazarav816XX : public CDriverTLSGeneric {
  DECLARE_DYNCREATE(CDriverTLSZazarav816XX)

 public:
  // Help topics of the boxes this driver shows.
  static constexpr int kFirmwareHelpId = 235;
  static constexpr int kDetectionHelpId = 401;
  // Firmware below these versions (less 0.005) gets a warning at connect.
  static constexpr double kMinMainframeFirmware = 4.3;
  static constexpr double kMinModuleFirmware = 4.09;
  // Polls of the sweep flag before a trigger, 10 ms apart; the wait also ends
  // after kFlagWaitMs on the program clock, whatever the bus delays.
  static constexpr int kFlagPolls = 500;
  static constexpr uint32_t kFlagWaitMs = 5000;
  // The VISA time-out while "*OPC?" is asked (ms).
  static constexpr uint32_t kOpcTimeout = 20;
  static constexpr int kTemperatureCount = 8;

  CDriverTLSZazarav816XX();
  ~CDriverTLSZazarav816XX() override;

  // --- Overrides of the driver bases.
  int MatchIDN(const std::string& idn) override;
  int GetSlotCount() override;
  int UseSlots() override;
  std::string QuerySubIDN(int slot) override;
  int MatchSubIDN(const std::string& text) override;
  int Connect() override;
  int Disconnect() override;
  // -1 when not connected; 0 without traffic in emulation; otherwise the
  // text with its slot is queued. Negative on failure.
  int Send(const std::string& command) override;
  // The same checks; waits until the queue has run, then writes at once and
  // reads the answer (a trailing line feed removed). Negative on failure.
  int Query(const std::string& command, std::string& reply) override;

  // --- Overrides of the laser base.
  int SetWavelength(double nm) override;
  int GetWavelength(double& nm) override;
  int GetState(int& on) override;
  int SetState(int on) override;
  int GetPower(double& value, int inDbm) override;
  int SetPower(double value, int inDbm, int switchOn) override;
  int GetPowerMinMax(double& min, double& max) override;
  int GetSweepMaxPower(double& power, double start, double stop) override;
  int IsSweepRunning(int& running) override;
  int GetWavelengthMinMax(double& min, double& max) override;
  int GetSweepMinMax(double& min, double& max, double& minSpeed, double& maxSpeed) override;
  int SetStepped(double start, double stop, double step) override;
  int TriggerStep() override;
  int ActivateSweep(int activate, int forceAll) override;
  int DeactivateSweep() override;
  int EndSweep() override;
  int TriggerSweep() override;
  int GetSweepState(int getLog, int& busy, int& sweepFlag, int& loaded) override;
  int GetLambdaLog(CLambdaLog& log) override;

  // --- Operations this class adds, in slot order.
  virtual double GetModuleFirmwareVersion(const std::string& identification);
  virtual double GetMainframeFirmwareVersion(const std::string& identification);
  // 1 when the identification names a supported module (its model goes to
  // "TLSType"), else 0 (empty model and "TLSType").
  virtual int DetectTLSType(const std::string& identification);
  virtual int SetupContinuousSweep(double start, double stop, double speed, int cycles);
  virtual int StartSweep();
  virtual int StopSweep();
  virtual int ConfigureLambdaLogging(double step);
  virtual int SetAutoWavelengthCorrection(int on);
  virtual int SetAutoAttenuation(int on);
  virtual int SetAmplitudeModulation(int mode);
  virtual int GetAmplitudeModulation(int& mode);
  // One temperature (index 0 to 7): the mainframe's front and rear board,
  // then the module's.
  virtual int GetHardwareInfo(int index, double& value);
  virtual int GetQuestionableStatus(int& status);
  virtual int ZeroWavelength(int mode);
  virtual int WaitForOPCQuery(int& done);

  // Reads the eight temperatures until the first failure.
  void ReadTemperatures();

  // --- Members.
  const std::string& GetModel() const { return m_Model; }
  const std::string& GetSource() const { return m_Source; }
  int Is819xx() const { return m_bIs819xx; }
  const double* GetTemperatures() const { return m_Temperatures; }
  int GetAutoDetect() const { return m_bAutoDetect; }

 protected:
  // Every "{source}" replaced by the slot text.
  std::string WithSource(const std::string& command) const;
  // Sends the template, 17 on failure.
  int SendOr17(const std::string& command);
  int SendFormattedOr17(const std::string& format, double value);
  // Writes at once and reads the answer, after the queue has run.
  int WriteAndRead(const std::string& text, std::string& answer, int strip);
  // Query of a number rounded to an integer; 17 on failure.
  int QueryRounded(const std::string& command, int& value);
  // A warning box with a Help button.
  static void FirmwareWarning(const char* what, double version, double minimum);
  // The module search of Connect; 0 or 68.
  int DetectModule(std::string& typeText);
  // A failed sweep operation: the cache is no longer trusted.
  int InvalidateSweep(int result);

  // Command templates.
  std::string m_SetWavelength = ":SOUR{source}:CHANNEL:WAV %eNM";
  std::string m_WavelengthQuery = ":SOUR{source}:CHANNEL:WAV?";
  std::string m_PowerUnitDbm = ":SOUR{source}:POWER:UNIT DBM";
  std::string m_PowerUnitW = ":SOUR{source}:POWER:UNIT W";
  std::string m_PowerQuery = ":SOUR{source}:POWER?";
  std::string m_SetPowerMw = ":SOUR{source}:POWER %eMW";
  std::string m_SetPowerDbm = ":SOUR{source}:POWER %eDBM";
  std::string m_OutputStateQuery = ":OUTPUT{source}:CHANNEL:STATE?";
  std::string m_OutputOn = ":OUTPUT{source}:CHANNEL:STATE ON";
  std::string m_OutputOff = ":OUTPUT{source}:CHANNEL:STATE OFF";
  std::string m_TriggerOutSweepStart = ":TRIG{source}:OUTP SWST";
  std::string m_SweepStart = ":SOUR{source}:WAV:SWE:STAR %eNM";
  std::string m_SweepStop = ":SOUR{source}:WAV:SWE:STOP %eNM";
  std::string m_SweepSpeed = ":SOUR{source}:WAV:SWE:SPE %eNM/S";
  std::string m_ContinuousMode = ":SOUR{source}:WAV:SWE:MODE CONT";
  std::string m_Cycles = ":SOUR{source}:WAV:SWE:CYCL %.0f";
  std::string m_StartSweep = ":SOUR{source}:WAV:SWE:STATE START";
  std::string m_StopSweep = ":SOUR{source}:WAV:SWE:STATE STOP";
  std::string m_TriggerInNext = ":TRIG{source}:INP NEXT";
  std::string m_SteppedMode = ":SOUR{source}:WAV:SWE:MODE STEP";
  std::string m_SoftTrigger = ":SOUR{source}:WAV:SWE:SOFT";
  std::string m_SweepStep = ":SOUR{source}:WAV:SWE:STEP %eNM";
  std::string m_MinDwell = ":SOUR{source}:WAV:SWE:DWELL MIN";

  int32_t m_SlotCount = 1;
  int32_t m_bAutoDetect = 1;
  std::string m_Model;
  int32_t m_bIs819xx = 0;
  std::string m_Source;
  double m_Temperatures[kTemperatureCount] = {-256.0, -256.0, -256.0, -256.0, -256.0, -256.0, -256.0, -256.0};
  int32_t m_TemperatureCount = kTemperatureCount;
};

class CDriverTLSZazarav8168 : public CDriverTLSZazarav816XX {
  DECLARE_DYNCREATE(CDriverTLSZazarav8168)

 public:
  CDriverTLSZazarav8168();

  int Connect() override;
  // The wavelength goes out in metres.
  int SetWavelength(double nm) override;
  // Selects the unit first, then sends the value as given (W or dBm).
  int SetPower(double value, int inDbm, int switchOn) override;
  int GetPowerMinMax(double& min, double& max) override;
  // No instrument command: the wavelength steps are plain wavelength changes.
  int SetStepped(double start, double stop, double step) override;
  int TriggerStep() override;
  // The 8168 does not sweep: 0 without traffic.
  int TriggerSweep() override;
  int IsSweepRunning(int& running) override;
};

class CDriverTLSZazaravTxEmulator : public CDriverTLSZazarav816XX {
  DECLARE_DYNCREATE(CDriverTLSZazaravTxEmulator)

 public:
  CDriverTLSZazaravTxEmulator();
};

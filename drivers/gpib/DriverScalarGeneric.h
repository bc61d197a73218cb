// CDriverScalarGeneric: an optical power meter on the GPIB bus.
//
// The driver has no SCPI strings of its own: every reading and setting runs
// a named script of its command list ("OnPowerGet", "OnRangeSet" ...), and
// the scripts exchange values with the driver through properties ("Value",
// "Range" ...). The last known settings stay in members, so a device can
// show them without asking the instrument.
#pragma once

#include "FloatArray.h"
#include "GPIBInstrument.h"

class CDriverScalarGeneric : public CDriverGPIBInstrument {
  DECLARE_DYNCREATE(CDriverScalarGeneric)

 public:
  // The limits the meter's bar offers: a wavelength in the lasers' range
  // (nm) and an averaging time up to 10 s (in ms, the unit the bar and the
  // setters take; a command file converts it for its instrument). The
  // emulated meter refuses a value beyond them (17, nothing kept), as an
  // instrument refuses what it cannot be set to.
  static constexpr double kMinWavelength = 300.0;
  static constexpr double kMaxWavelength = 1700.0;
  static constexpr double kMinAveragingMs = 0.0;
  static constexpr double kMaxAveragingMs = 10000.0;
  // A getter whose script's query failed or answered nothing: the value is
  // not known (and RefreshSettings keeps the one held).
  static constexpr int kNoAnswer = kNotPresent;
  // A value beyond the limits, refused by the emulated meter.
  static constexpr int kRefused = 17;

  CDriverScalarGeneric();
  ~CDriverScalarGeneric() override;

  // In emulation mode only marks the driver connected.
  int Connect() override;
  int Disconnect() override;

  // Reads auto range, wavelength, unit, range and averaging into the
  // members; 85 (nothing read) when `checkBusy` is set and queued commands
  // are pending. A getter that fails leaves its member as it was: a meter
  // that did not answer has not changed its settings to 0 (in emulation no
  // meter answers, and the members keep what was set).
  virtual int RefreshSettings(int checkBusy);
  // Getters run their script and, when it gives 0 and each query of it got
  // an answer, read the property; kNoAnswer when a query failed or answered
  // nothing. The output starts as 0 (auto range: 1). Setters keep the value,
  // write the property, mark the settings not valid (not so unit and auto
  // range) and give the script's result (100 when the list has no such
  // script).
  virtual int GetPower(double& value);
  virtual int GetUnit(int& unit);
  virtual int SetUnit(int unit);
  // The stored wavelength (nm); no script.
  virtual int GetWavelength(double& nm);
  virtual int SetWavelength(double nm);
  virtual int GetAutoRange(int& on);
  virtual int SetAutoRange(int on);
  virtual int GetRange(double& range);
  virtual int SetRange(double range);
  // The averaging time in ms.
  virtual int GetAveraging(double& milliseconds);
  virtual int SetAveraging(double milliseconds);

  int AreSettingsValid() const { return m_bSettingsValid; }
  int GetRefreshCount() const { return m_RefreshCount; }
  double Wavelength() const { return m_Wavelength; }
  int Unit() const { return m_Unit; }
  double Range() const { return m_Range; }
  double Averaging() const { return m_Averaging; }
  int AutoRange() const { return m_AutoRange; }

 protected:
  CFloatArray m_Values1;
  CFloatArray m_Values2;
  int m_bSettingsValid = 0;
  int m_RefreshCount = 0;
  int m_AutoRange = 0;
  double m_Wavelength = 1550.0;
  int m_Unit = 0;
  double m_Range = 10.0;
  double m_Averaging = 0.1;
  int m_UnansweredQueries = 0;

  // Counts the queries that failed or answered nothing.
  int Query(const std::string& text, std::string& answer) override;

 private:
  // Runs `script`: its result, or kNoAnswer when one of its queries failed
  // or answered nothing.
  int RunAnsweredScript(const char* script);
  int GetDoubleBy(const char* script, const char* property, double& value);
  int SetDoubleBy(const char* script, const char* property, double value);
};

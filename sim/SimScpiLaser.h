// A swept tunable laser behind the SCPI model (SimScpi.h), for tests only.
//
// The laser answers the commands of the laser-source drivers: a mainframe
// with modules in slots 0 to 2 (":SLOTn:IDN?"; a laser without slots, like
// the 8168, ignores them) and, per slot, the wavelength (metres), the power
// in the unit last selected, the output state, the sweep settings, arming,
// the wavelength log, "CHEC?", "*OPC?", the questionable status and the
// hardware information. Commands are read without regard to case, with or
// without the leading ':' and with the slot digits after the first keyword
// ("SOUR2:...", "OUTPUT2:...", "TRIG2:..."); a command without digits
// addresses slot 0.
//
// The sweep flag counts as the instrument's does: 0 idle, 1 once armed
// (":WAV:SWE 1"), 2 when the soft trigger starts the sweep, 3 when the sweep
// is over ((stop - start) / speed on the program clock). At the end the
// wavelength log holds the points start, start + step ... stop (metres) when
// logging is on, and "READ:DATA? LLOG" answers it as a definite-length
// block of little-endian doubles. A stepped sweep moves the wavelength by the
// step at every ":WAV:SWE:STEP:NEXT" and pulses the trigger output.
//
// Lines the laser does not know go on to the SCPI model as usual (its
// identification answers "*IDN?", its table other queries), and every line
// is recorded there with its time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace travo::sim {

class SimScpi;

class SimScpiLaser {
 public:
  struct Slot {
    std::string idn;                                                  // ":SLOTn:IDN?" answer; empty: no module
    double wavelength = 1550e-9;                                      // m
    double power = 1e-3;                                              // W
    bool dbm = false;                                                 // unit of power reads and unit-less power writes
    int state = 0;                                                    // output
    double start = 1550.0, stop = 1570.0, speed = 40.0, step = 0.01;  // nm, nm/s
    int llog = 0;
    int armed = 0;
    int flag = 0;
    bool running = false;
    uint64_t runStartMs = 0;
    std::vector<double> log;  // m, of the last sweep
    int amState = 0;
    int amSource = 0;  // 6 once "BACK" was chosen
  };

  // Installs itself as the model's line handler; the model must outlive it.
  explicit SimScpiLaser(SimScpi& model, bool withSlots = true);
  ~SimScpiLaser();
  SimScpiLaser(const SimScpiLaser&) = delete;
  SimScpiLaser& operator=(const SimScpiLaser&) = delete;

  void SetSlotIdn(int slot, const std::string& idn);
  // While set, arming does not raise the flag (a laser that never gets ready).
  void SetFlagNeverRises(bool never);
  void SetCheckAnswer(const std::string& answer);
  void SetHwInfo(const std::string& text);
  // The answer of the module temperature queries ("spec:passN:run? ...").
  void SetModuleTemperatureAnswer(const std::string& answer);
  void SetQuestionableCondition(int condition);
  // Replaces the wavelength-log answer by these bytes (block header included).
  void SetLambdaLogAnswer(const std::string& raw);
  // The trigger output's cable: `pulse` runs at every step of a stepped sweep
  // (":WAV:SWE:STEP:NEXT", which also moves the wavelength by the step).
  void SetTriggerOutput(std::function<void()> pulse);
  Slot GetSlot(int slot) const;

  // The handler: true when the laser took the line; `answer` is what it
  // answers (terminator included), none for a command.
  bool Handle(const std::string& line, std::optional<std::string>& answer);

 private:
  Slot& SlotLocked(int slot);
  void UpdateSweepLocked(Slot& slot);

  SimScpi& m_model;
  bool m_withSlots;
  mutable std::mutex m_mutex;
  Slot m_slots[3];
  bool m_flagNeverRises = false;
  std::string m_check = "0,OK";
  std::string m_hwinfo = "Front Board Temp = 31.5\rRear Board Temp = 29.0\n";
  std::string m_moduleTemperature = "\"25.0,26.0\"";
  int m_questionable = 0;
  std::optional<std::string> m_logAnswer;
  std::function<void()> m_triggerOutput;
};

}  // namespace travo::sim

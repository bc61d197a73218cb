// The polarization-controller part of the simulated Velk instrument, for
// tests only.
//
// The instrument model (SimVelkModel.h) holds one; once enabled it answers
// the controller's requests and the polarimeter module's samples follow the
// controller's output. Its settings are the model's common variables: the
// hardware type 0.2.0 (0: 6 channels, 1: 4, 2: 5), the status word 2.15.0
// (bit 0x20 while the stabilizer runs), the wavelength 3.1.0 and the
// sequence settings 4.x, which Enable fills with a controller's defaults.
//
// Waveplate model. Light of the input state (horizontal unless set) passes
// the controller's plates in channel order; each plate is a linear retarder
// of orientation theta (radians) and retardation delta (radians), whose
// Mueller matrix turns the Stokes vector. The plates come from:
// - the channel values (4/5/16): channel c has orientation 0 for even c and
//   pi/4 for odd c and retardation = its value;
// - a channel block (4/3/16): one set of channel values per row, as above;
// - a waveplate block (4/11/16): (orientation, retardation) pairs, the
//   retardation in waves (0.25 a quarter-wave plate), i.e. 2 pi x in radians;
// - a raw drive-value block (4/2/9): the column pair (2c, 2c+1) drives
//   two plates, column 2c at orientation 0 and column 2c+1 at pi/4, each of
//   retardation (v - 2048) / 1024 pi.
// The last block uploaded is the sequence. Hardware mode 4.6.0 (class 4
// command 9) chooses what the samples show: 0 (off) the channel values, 2
// (sequence) and 8 (reload) the sequence played back row by row, sample k
// showing row (k - 2) mod rows (the controller runs two samples ahead of
// the polarimeter), 1 (random) plates drawn from a fixed generator.
//
// Requests answered (class, command, module):
//   4/2/9    raw drive-value block: uint16 columns, rows x columns int16
//   4/3/16   channel block: int32 channels, rows x channels float32
//   4/5/16   channel values: channel-count float32
//   4/7/6    channel values -> channel-count float32 (or the reply set)
//   4/9/13   hardware scrambling mode: int32 (also stored in 4.6.0)
//   4/11/16  waveplate block: int32 columns, rows x columns float32 pairs
//   6/41/13  stabilizer: int32 flag (sets or clears bit 0x20 of 2.15.0)
// A payload of the wrong size, and any request while the controller is not
// enabled, answer as a request the instrument does not know (100) and change
// nothing.
//
// Clock counter (common variable 0.22.0, read through the model): once set
// with SetClockCounter it rises by a fixed step at the end of every period of
// the program clock (travo::Clock()), counting from the moment it was set, and
// wraps as a 32-bit count; a step of 0 freezes it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "SimInstrument.h"

namespace travo::sim {

class SimVelkModel;

class SimVelkPolController {
 public:
  static constexpr int kMalformed = SimInstrument::kUnknownCommand;
  static constexpr int kPlaybackDelay = 2;

  // One uploaded plate: orientation and retardation in radians.
  struct Plate {
    double orientation = 0;
    double retardation = 0;
  };

  explicit SimVelkPolController(SimVelkModel& model);

  // The controller answers from now on; the model's variables get a
  // controller's defaults (hardware type `hardwareType`, sequence length
  // 12, hold-off 100 us, wavelength 1550 nm) and the polarimeter's samples
  // (once it is enabled too) follow the controller's output.
  void Enable(int hardwareType = 2);
  bool Enabled() const;
  // From the hardware type 0.2.0 (0 for an unknown type).
  int ChannelCount() const;

  // --- Knobs.
  // The normalised Stokes vector of the light entering the plates.
  void SetInputState(const std::array<double, 3>& s);
  // The output stays at this state whatever the plates (nullopt releases it).
  void HoldOutput(std::optional<std::array<double, 3>> s);
  // 4/7/6 answers these values in place of the channel values.
  void SetChannelValuesReply(std::optional<std::vector<float>> values);
  // The clock counter 0.22.0 rises by `step` every `periodMs` (> 0) from now.
  void SetClockCounter(uint32_t step, uint32_t periodMs);
  // The counter's reading now; nullopt while none was set (0.22.0 then
  // reads as a plain variable).
  std::optional<uint32_t> ClockCounter() const;

  // --- What happened.
  std::vector<float> ChannelValues() const;
  std::vector<int32_t> HardwareModes() const;    // every 4/9/13, in order
  std::vector<int32_t> StabilizerFlags() const;  // every 6/41/13, in order
  // Every controller request as received (class, command, module, payload).
  std::vector<SimRequest> Requests() const;
  void ClearRequests();
  // The plates of each row of the current sequence.
  std::vector<std::vector<Plate>> Sequence() const;

  // --- The waveplate model.
  // The Stokes vector (S0 = 1) after `plates`, from `input`.
  static std::array<double, 4> Propagate(const std::array<double, 3>& input, const std::vector<Plate>& plates);
  // The state the polarimeter sees at sample k of an acquisition.
  std::array<float, 4> Output(int k) const;

  // Answers one request of the addresses listed above.
  SimReply Answer(const SimRequest& request);

 private:
  std::array<float, 4> OutputLocked(int k) const;  // with m_mutex held
  std::vector<Plate> ChannelPlates(const std::vector<float>& values) const;

  SimVelkModel& m_model;
  mutable std::mutex m_mutex;
  bool m_enabled = false;
  std::array<double, 3> m_input{1, 0, 0};
  std::optional<std::array<double, 3>> m_held;
  std::optional<std::vector<float>> m_channelReply;
  std::vector<float> m_channelValues;
  std::vector<std::vector<Plate>> m_sequence;
  std::vector<int32_t> m_modes;
  std::vector<int32_t> m_stabilizer;
  std::vector<SimRequest> m_requests;
  struct Counter {
    uint32_t step = 0;
    uint32_t periodMs = 1;
    uint64_t startMs = 0;
  };
  std::optional<Counter> m_counter;
};

}  // namespace travo::sim

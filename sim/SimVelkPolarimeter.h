// The polarimeter part of the simulated Velk instrument, for tests only.
//
// The instrument model (SimVelkModel.h) holds one; once enabled it answers the
// acquisition requests (6/44/13, 6/45/13) in place of the plain acquisition
// blocks, and always answers the polarimeter's own requests. Its settings are
// the model's common variables (3.x), which Enable fills with an instrument's
// defaults.
//
// Acquisition: a nonzero 6/44/13 arms an acquisition of the mode given (0
// switches it off). After each arming the size query (first sample -2 or -3)
// and the whole read (first -1) answer 1540 ("still acquiring") for
// BusyPolls() polls; then the size query answers the sample count (variable
// 3.16.0, or SetTotalSamples) and reads of {first, count} answer the rows
// first .. first + count - 1 that exist. The reply header's command byte gives
// the 32-bit words per sample: 4 (modes 1 and 2) or 14 (mode 5), unless set.
// Rows follow a known trajectory (Sample, PmdRecord), so a test knows every
// value it reads. With a PMD transmitter set (SetPmdTransmitter) mode 5
// evaluates instead: each arming measures one sweep from the sample source
// and its records are what SimVelkPmdMode.h makes of it; the size query
// answers their count, a whole read (first -1) uses the acquisition up, and
// reads of the whole acquisition while none is armed answer 1541. Errors
// queued with QueueReadErrors answer the next reads before anything else.
//
// Requests answered (class, command, module):
//   6/2/6    calibration header (the bytes set)
//   6/5/6    trigger source (recorded, and kept in variable 3.3.0)
//   6/7/10   processed rows (three integers) -> the rows set
//   6/8/16   wavelength and sweep rate (recorded, and kept in 3.1.0, 3.2.0)
//   6/19/13  gain of a channel (kept)
//   6/20/13  gain of a channel -> one integer
//   6/25/15  sampling rate -> the rate the instrument set (the rate sent, kept
//            in 3.7.0)
//   6/35/13  dark operation (counted)
//   6/44/13  acquisition on (mode) or off (0)
//   6/45/13  size query, or samples
//   6/46/0   status block -> three integers
//   6/47/13  acquisition reset (counted)
//   6/49/0   wavelength log to the instrument (recorded)
//   6/50/0   wavelength log from the instrument -> the bytes set
//   6/51/0   raw receive buffer -> the bytes set
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "SimInstrument.h"
#include "SimVelkPmdMode.h"

namespace travo::sim {

class SimVelkModel;

class SimVelkPolarimeter {
 public:
  static constexpr int kStillAcquiring = 1540;
  static constexpr int kNotStarted = 1541;

  explicit SimVelkPolarimeter(SimVelkModel& model);

  // Acquisition requests go here from now on; the instrument's variables get
  // a polarimeter's defaults (one channel, 14 gain steps, 10 kHz, 1550 nm,
  // 256 samples before and after the trigger, sample limits 1200001, 230000,
  // 900000).
  void Enable();
  bool Enabled() const;

  // --- Knobs.
  void SetBusyPolls(int polls);
  // As the instrument does: a whole read (first -1) of samples answers "not
  // started" unless an acquisition was armed, and hands the armed one over,
  // so that the next read needs an acquisition of its own. Off: every whole
  // read gives samples.
  void SetArmedReadsOnly(bool armedOnly);
  // Words per sample in the replies (0: by mode).
  void SetWordsPerSample(int words);
  // Bytes of a part row appended to every sample reply.
  void SetTrailingBytes(int bytes);
  // The size query's reply is cut to this many bytes (-1: whole).
  void SetSizeReplyBytes(int bytes);
  // Samples of an acquisition (-1: variable 3.16.0).
  void SetTotalSamples(int samples);
  void QueueReadErrors(const std::vector<int>& errors);
  void SetProcessedRows(std::vector<std::array<float, 4>> rows);
  void SetStatusBlock(int32_t a, int32_t b, int32_t c);
  void SetLambdaLogReply(std::vector<uint8_t> bytes);
  // The raw receive buffer the instrument hands out (6/51/0).
  void SetRxRawReply(std::vector<uint8_t> bytes);
  void SetCalDataReply(std::vector<uint8_t> bytes);
  // The samples of modes other than 5 come from `source` (sample k of an
  // acquisition) in place of the trajectory; an empty one restores it.
  void SetSampleSource(std::function<std::array<float, 4>(int)> source);
  // The transmitter in front of the fibre in PMD mode: it sends a cycle of
  // `statesPerCycle` states, `sent(k)` with sample k, which the instrument
  // knows (its calibration). A cycle below 4 states restores the fixed
  // records.
  void SetPmdTransmitter(int statesPerCycle, SimSentFn sent);

  // --- The trajectory the samples follow: sample k of an acquisition.
  // S0 = 1 + 0.05 sin(2 pi k / 100); S1..S3 on the sphere of radius S0 at
  // longitude 2 pi k / 64 and latitude 2 pi k / 1024.
  static std::array<float, 4> Sample(int k);
  // Record k of a mode-5 acquisition: float i = k + i / 16, except the fifth
  // (index 4), a power in dB: -20 + k / 10.
  static std::array<float, 14> PmdRecord(int k);

  // --- What happened.
  std::vector<int32_t> ActiveModes() const;
  std::vector<std::pair<int32_t, int32_t>> Reads() const;
  std::vector<int32_t> TriggerSources() const;
  std::vector<std::pair<float, float>> WavelengthSweeps() const;
  std::vector<float> SamplingRates() const;
  std::vector<std::pair<int32_t, int32_t>> GainWrites() const;
  std::vector<std::vector<uint8_t>> LambdaLogsSent() const;
  int Resets() const;
  int DarkOperations() const;
  // The gain of a channel as the instrument holds it; channel 0's is its
  // variable 3.17.0, which module 19 and variable writes both set.
  int32_t Gain(int channel) const;

  // Answers one request of the addresses listed above.
  SimReply Answer(const SimRequest& request);

 private:
  SimReply OnRead(const SimRequest& request);
  int TotalSamples() const;                                            // with m_mutex held
  bool Evaluating() const { return m_mode == 5 && m_pmdStates >= 4; }  // with m_mutex held
  // The evaluated records of the armed acquisition, made at its first read.
  const std::vector<std::array<float, 14>>& EvaluatedRecords();  // with m_mutex held
  int WordsPerSample() const;

  SimVelkModel& m_model;
  mutable std::mutex m_mutex;
  bool m_enabled = false;
  int m_busyPolls = 0;
  int m_busyLeft = 0;
  int m_words = 0;
  int m_sizeReplyBytes = -1;
  int m_trailingBytes = 0;
  int m_totalSamples = -1;
  int32_t m_mode = 0;
  std::deque<int> m_readErrors;
  std::vector<std::array<float, 4>> m_processedRows;
  std::array<int32_t, 3> m_status{};
  std::vector<uint8_t> m_lambdaLogReply;
  std::vector<uint8_t> m_rxRawReply;
  std::vector<uint8_t> m_calDataReply;
  std::function<std::array<float, 4>(int)> m_sampleSource;
  int m_pmdStates = 0;
  SimSentFn m_pmdSent;
  bool m_armed = false;
  bool m_armedReadsOnly = false;
  bool m_evaluated = false;
  std::vector<std::array<float, 14>> m_evaluatedRecords;
  std::map<int32_t, int32_t> m_gains;
  std::vector<int32_t> m_activeModes;
  std::vector<std::pair<int32_t, int32_t>> m_reads;
  std::vector<int32_t> m_triggerSources;
  std::vector<std::pair<float, float>> m_sweeps;
  std::vector<float> m_rates;
  std::vector<std::pair<int32_t, int32_t>> m_gainWrites;
  std::vector<std::vector<uint8_t>> m_lambdaLogsSent;
  int m_resets = 0;
  int m_darkOperations = 0;
};

}  // namespace travo::sim

#include "SimVelkPolarimeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "SimVelkModel.h"

namespace travo::sim {

namespace {

constexpr int kMalformed = SimInstrument::kUnknownCommand;

float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t bits = ReadLE32(bytes, at);
  float value = 0;
  std::memcpy(&value, &bits, 4);
  return value;
}

void AppendFloats(std::vector<uint8_t>& out, const float* values, size_t count) {
  const size_t at = out.size();
  out.resize(at + 4 * count);
  std::memcpy(out.data() + at, values, 4 * count);
}

}  // namespace

SimVelkPolarimeter::SimVelkPolarimeter(SimVelkModel& model) : m_model(model) {}

void SimVelkPolarimeter::Enable() {
  {
    std::lock_guard lock(m_mutex);
    m_enabled = true;
  }
  m_model.SetVariable(3, 0, 0, 1);
  m_model.SetVariable(3, 19, 0, 14);
  m_model.SetVariableFloat(3, 7, 0, 10.0f);
  m_model.SetVariableFloat(3, 1, 0, 1550.0f);
  m_model.SetVariableFloat(3, 2, 0, 0.0f);
  m_model.SetVariable(3, 16, 0, 256);
  m_model.SetVariable(3, 36, 0, 256);
  m_model.SetVariable(3, 37, 0, 256);
  m_model.SetVariable(3, 51, 0, 1200001);
  m_model.SetVariable(3, 51, 1, 230000);
  m_model.SetVariable(3, 51, 2, 900000);
}

bool SimVelkPolarimeter::Enabled() const {
  std::lock_guard lock(m_mutex);
  return m_enabled;
}

void SimVelkPolarimeter::SetBusyPolls(int polls) {
  std::lock_guard lock(m_mutex);
  m_busyPolls = polls;
  m_busyLeft = polls;
}

void SimVelkPolarimeter::SetArmedReadsOnly(bool armedOnly) {
  std::lock_guard lock(m_mutex);
  m_armedReadsOnly = armedOnly;
}

void SimVelkPolarimeter::SetWordsPerSample(int words) {
  std::lock_guard lock(m_mutex);
  m_words = words;
}

void SimVelkPolarimeter::SetTrailingBytes(int bytes) {
  std::lock_guard lock(m_mutex);
  m_trailingBytes = bytes;
}

void SimVelkPolarimeter::SetSizeReplyBytes(int bytes) {
  std::lock_guard lock(m_mutex);
  m_sizeReplyBytes = bytes;
}

void SimVelkPolarimeter::SetTotalSamples(int samples) {
  std::lock_guard lock(m_mutex);
  m_totalSamples = samples;
}

void SimVelkPolarimeter::QueueReadErrors(const std::vector<int>& errors) {
  std::lock_guard lock(m_mutex);
  m_readErrors.insert(m_readErrors.end(), errors.begin(), errors.end());
}

void SimVelkPolarimeter::SetProcessedRows(std::vector<std::array<float, 4>> rows) {
  std::lock_guard lock(m_mutex);
  m_processedRows = std::move(rows);
}

void SimVelkPolarimeter::SetStatusBlock(int32_t a, int32_t b, int32_t c) {
  std::lock_guard lock(m_mutex);
  m_status = {a, b, c};
}

void SimVelkPolarimeter::SetLambdaLogReply(std::vector<uint8_t> bytes) {
  std::lock_guard lock(m_mutex);
  m_lambdaLogReply = std::move(bytes);
}

void SimVelkPolarimeter::SetRxRawReply(std::vector<uint8_t> bytes) {
  std::lock_guard lock(m_mutex);
  m_rxRawReply = std::move(bytes);
}

void SimVelkPolarimeter::SetCalDataReply(std::vector<uint8_t> bytes) {
  std::lock_guard lock(m_mutex);
  m_calDataReply = std::move(bytes);
}

void SimVelkPolarimeter::SetSampleSource(std::function<std::array<float, 4>(int)> source) {
  std::lock_guard lock(m_mutex);
  m_sampleSource = std::move(source);
}

void SimVelkPolarimeter::SetPmdTransmitter(int statesPerCycle, SimSentFn sent) {
  std::lock_guard lock(m_mutex);
  m_pmdStates = statesPerCycle;
  m_pmdSent = std::move(sent);
  m_evaluated = false;
}

const std::vector<std::array<float, 14>>& SimVelkPolarimeter::EvaluatedRecords() {
  if (!m_evaluated) {
    // The acquisition as the instrument's variables place it.
    auto floatOf = [this](int group, int id) {
      const int32_t bits = m_model.VariableInt(group, id, 0);
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return static_cast<double>(value);
    };
    SimPmdSweep sweep;
    sweep.samples = TotalSamples();
    sweep.startNm = floatOf(3, 1);
    sweep.nmPerS = floatOf(3, 2);
    sweep.rateKHz = floatOf(3, 7);
    sweep.resolutionNm = floatOf(1, 17);
    const SimSampleFn measured = m_sampleSource ? m_sampleSource : SimSampleFn(&SimVelkPolarimeter::Sample);
    m_evaluatedRecords = EvaluatePmdSweep(sweep, m_pmdStates, measured, m_pmdSent);
    m_evaluated = true;
  }
  return m_evaluatedRecords;
}

std::array<float, 4> SimVelkPolarimeter::Sample(int k) {
  const double pi = std::numbers::pi;
  const double s0 = 1.0 + 0.05 * std::sin(2 * pi * k / 100.0);
  const double a = 2 * pi * k / 64.0;
  const double b = 2 * pi * k / 1024.0;
  return {static_cast<float>(s0), static_cast<float>(s0 * std::cos(b) * std::cos(a)),
          static_cast<float>(s0 * std::cos(b) * std::sin(a)), static_cast<float>(s0 * std::sin(b))};
}

std::array<float, 14> SimVelkPolarimeter::PmdRecord(int k) {
  std::array<float, 14> record{};
  for (int i = 0; i < 14; ++i) record[i] = static_cast<float>(k + i / 16.0);
  record[4] = static_cast<float>(-20.0 + k / 10.0);
  return record;
}

std::vector<int32_t> SimVelkPolarimeter::ActiveModes() const {
  std::lock_guard lock(m_mutex);
  return m_activeModes;
}

std::vector<std::pair<int32_t, int32_t>> SimVelkPolarimeter::Reads() const {
  std::lock_guard lock(m_mutex);
  return m_reads;
}

std::vector<int32_t> SimVelkPolarimeter::TriggerSources() const {
  std::lock_guard lock(m_mutex);
  return m_triggerSources;
}

std::vector<std::pair<float, float>> SimVelkPolarimeter::WavelengthSweeps() const {
  std::lock_guard lock(m_mutex);
  return m_sweeps;
}

std::vector<float> SimVelkPolarimeter::SamplingRates() const {
  std::lock_guard lock(m_mutex);
  return m_rates;
}

std::vector<std::pair<int32_t, int32_t>> SimVelkPolarimeter::GainWrites() const {
  std::lock_guard lock(m_mutex);
  return m_gainWrites;
}

std::vector<std::vector<uint8_t>> SimVelkPolarimeter::LambdaLogsSent() const {
  std::lock_guard lock(m_mutex);
  return m_lambdaLogsSent;
}

int SimVelkPolarimeter::Resets() const {
  std::lock_guard lock(m_mutex);
  return m_resets;
}

int SimVelkPolarimeter::DarkOperations() const {
  std::lock_guard lock(m_mutex);
  return m_darkOperations;
}

int32_t SimVelkPolarimeter::Gain(int channel) const {
  if (channel == 0) return m_model.VariableInt(3, 17, 0);
  std::lock_guard lock(m_mutex);
  auto it = m_gains.find(channel);
  return it == m_gains.end() ? 0 : it->second;
}

int SimVelkPolarimeter::TotalSamples() const {
  return m_totalSamples >= 0 ? m_totalSamples : m_model.VariableInt(3, 16, 0);
}

int SimVelkPolarimeter::WordsPerSample() const {
  if (m_words > 0) return m_words;
  return m_mode == 5 ? 14 : 4;
}

SimReply SimVelkPolarimeter::OnRead(const SimRequest& r) {
  if (r.data.size() != 8) return SimReply::Error(kMalformed);
  const int32_t first = static_cast<int32_t>(ReadLE32(r.data, 0));
  const int32_t count = static_cast<int32_t>(ReadLE32(r.data, 4));
  std::lock_guard lock(m_mutex);
  m_reads.emplace_back(first, count);
  if (!m_readErrors.empty()) {
    const int error = m_readErrors.front();
    m_readErrors.pop_front();
    return SimReply::Error(error);
  }
  if (first < 0 && (m_pmdStates >= 4 || m_armedReadsOnly) && !m_armed) return SimReply::Error(kNotStarted);
  if (first < 0 && m_busyLeft > 0) {
    --m_busyLeft;
    return SimReply::Error(kStillAcquiring);
  }
  if (Evaluating()) {
    const auto& records = EvaluatedRecords();
    SimReply reply;
    reply.command = static_cast<uint8_t>(WordsPerSample());
    const auto total = static_cast<int64_t>(records.size());
    if (first == -2 || first == -3) {
      reply.data = LE32Bytes(static_cast<uint32_t>(total));
      return reply;
    }
    const int64_t begin = std::max(first, 0);
    const int64_t end = first < 0 ? total : std::min<int64_t>(total, begin + count);
    for (int64_t k = begin; k < end; ++k) AppendFloats(reply.data, records[static_cast<size_t>(k)].data(), 14);
    // The whole read hands the acquisition over; the next one is armed anew.
    if (first == -1) m_armed = false;
    return reply;
  }
  const int total = TotalSamples();
  SimReply reply;
  reply.command = static_cast<uint8_t>(WordsPerSample());
  if (first == -2 || first == -3) {
    reply.data = LE32Bytes(static_cast<uint32_t>(total));
    if (m_sizeReplyBytes >= 0 && m_sizeReplyBytes < 4) reply.data.resize(static_cast<size_t>(m_sizeReplyBytes));
    return reply;
  }
  const int begin = first < 0 ? 0 : first;
  const int64_t end = first < 0 ? total : std::min<int64_t>(total, static_cast<int64_t>(begin) + count);
  for (int k = begin; k < end; ++k) {
    if (m_mode == 5) {
      const auto record = PmdRecord(k);
      AppendFloats(reply.data, record.data(), record.size());
    } else {
      const auto sample = m_sampleSource ? m_sampleSource(k) : Sample(k);
      AppendFloats(reply.data, sample.data(), sample.size());
    }
  }
  reply.data.resize(reply.data.size() + static_cast<size_t>(std::max(m_trailingBytes, 0)), 0x5A);
  if (first == -1 && m_armedReadsOnly) m_armed = false;
  return reply;
}

SimReply SimVelkPolarimeter::Answer(const SimRequest& r) {
  auto needs = [&](size_t bytes) { return r.data.size() >= bytes; };
  switch (r.command) {
    case 2: {
      std::lock_guard lock(m_mutex);
      return SimReply::Data(m_calDataReply);
    }
    case 5: {
      if (!needs(4)) return SimReply::Error(kMalformed);
      const auto source = static_cast<int32_t>(ReadLE32(r.data, 0));
      {
        std::lock_guard lock(m_mutex);
        m_triggerSources.push_back(source);
      }
      // The instrument reports the source it took in its variable.
      m_model.SetVariable(3, 3, 0, source);
      return SimReply::Data({});
    }
    case 7: {
      if (!needs(12)) return SimReply::Error(kMalformed);
      std::lock_guard lock(m_mutex);
      SimReply reply = SimReply::Data({});
      for (const auto& row : m_processedRows) AppendFloats(reply.data, row.data(), row.size());
      return reply;
    }
    case 8: {
      if (!needs(8)) return SimReply::Error(kMalformed);
      {
        std::lock_guard lock(m_mutex);
        m_sweeps.emplace_back(FloatAt(r.data, 0), FloatAt(r.data, 4));
      }
      m_model.SetVariableFloat(3, 1, 0, FloatAt(r.data, 0));
      m_model.SetVariableFloat(3, 2, 0, FloatAt(r.data, 4));
      return SimReply::Data({});
    }
    case 19: {
      if (!needs(8)) return SimReply::Error(kMalformed);
      const auto channel = static_cast<int32_t>(ReadLE32(r.data, 0));
      const auto gain = static_cast<int32_t>(ReadLE32(r.data, 4));
      {
        std::lock_guard lock(m_mutex);
        m_gainWrites.emplace_back(channel, gain);
        m_gains[channel] = gain;
      }
      // The instrument reports channel 0's gain in its variable 3.17.0, and
      // a write of that variable sets it (Gain).
      if (channel == 0) m_model.SetVariable(3, 17, 0, gain);
      return SimReply::Data({});
    }
    case 20: {
      if (!needs(4)) return SimReply::Error(kMalformed);
      const auto channel = static_cast<int32_t>(ReadLE32(r.data, 0));
      return SimReply::Data(LE32Bytes(static_cast<uint32_t>(Gain(channel))));
    }
    case 25: {
      if (!needs(4)) return SimReply::Error(kMalformed);
      {
        std::lock_guard lock(m_mutex);
        m_rates.push_back(FloatAt(r.data, 0));
      }
      // The instrument reports the rate it took in its variable.
      m_model.SetVariableFloat(3, 7, 0, FloatAt(r.data, 0));
      return SimReply::Data({r.data.begin(), r.data.begin() + 4});
    }
    case 35: {
      std::lock_guard lock(m_mutex);
      ++m_darkOperations;
      return SimReply::Data({});
    }
    case 44: {
      if (r.data.size() != 4) return SimReply::Error(kMalformed);
      std::lock_guard lock(m_mutex);
      const auto mode = static_cast<int32_t>(ReadLE32(r.data, 0));
      m_activeModes.push_back(mode);
      m_armed = mode != 0;
      if (mode != 0) {
        m_mode = mode;
        m_busyLeft = m_busyPolls;
        m_evaluated = false;
      }
      return SimReply::Data({});
    }
    case 45:
      return OnRead(r);
    case 46: {
      std::lock_guard lock(m_mutex);
      SimReply reply = SimReply::Data({});
      for (int32_t value : m_status) {
        auto bytes = LE32Bytes(static_cast<uint32_t>(value));
        reply.data.insert(reply.data.end(), bytes.begin(), bytes.end());
      }
      return reply;
    }
    case 47: {
      std::lock_guard lock(m_mutex);
      ++m_resets;
      return SimReply::Data({});
    }
    case 49: {
      std::lock_guard lock(m_mutex);
      m_lambdaLogsSent.push_back(r.data);
      return SimReply::Data({});
    }
    case 50: {
      std::lock_guard lock(m_mutex);
      return SimReply::Data(m_lambdaLogReply);
    }
    case 51: {
      std::lock_guard lock(m_mutex);
      return SimReply::Data(m_rxRawReply);
    }
    default:
      return SimReply::Error(SimInstrument::kUnknownCommand);
  }
}

}  // namespace travo::sim

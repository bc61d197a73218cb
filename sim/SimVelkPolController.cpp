#include "SimVelkPolController.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "Clock.h"
#include "SimVelkModel.h"

namespace travo::sim {

namespace {

int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return static_cast<int32_t>(value);
}

int16_t Int16At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
  float value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// A value in [0, 1) that depends only on `n`: the random mode's plates.
double Scatter(int64_t n) {
  uint64_t x = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<double>(x >> 11) / 9007199254740992.0;
}

}  // namespace

SimVelkPolController::SimVelkPolController(SimVelkModel& model) : m_model(model) {}

void SimVelkPolController::Enable(int hardwareType) {
  m_model.SetVariable(0, 2, 0, hardwareType);
  m_model.SetVariable(2, 15, 0, 0);
  m_model.SetVariableFloat(3, 1, 0, 1550.0f);
  m_model.SetVariableFloat(4, 5, 0, 0.0f);
  for (int id : {6, 7, 8, 9, 10, 11, 14, 15}) m_model.SetVariable(4, id, 0, 0);
  m_model.SetVariable(4, 12, 0, 100);
  m_model.SetVariable(4, 13, 0, 12);
  {
    std::lock_guard lock(m_mutex);
    m_enabled = true;
    m_channelValues.assign(static_cast<size_t>(ChannelCount()), 0.0f);
  }
  m_model.Polarimeter().SetSampleSource([this](int k) { return Output(k); });
}

bool SimVelkPolController::Enabled() const {
  std::lock_guard lock(m_mutex);
  return m_enabled;
}

int SimVelkPolController::ChannelCount() const {
  switch (m_model.VariableInt(0, 2, 0)) {
    case 0:
      return 6;
    case 1:
      return 4;
    case 2:
      return 5;
    default:
      return 0;
  }
}

void SimVelkPolController::SetInputState(const std::array<double, 3>& s) {
  std::lock_guard lock(m_mutex);
  m_input = s;
}

void SimVelkPolController::SetClockCounter(uint32_t step, uint32_t periodMs) {
  std::lock_guard lock(m_mutex);
  m_counter = Counter{step, periodMs == 0 ? 1u : periodMs, Clock().GetTickCount64()};
}

std::optional<uint32_t> SimVelkPolController::ClockCounter() const {
  std::lock_guard lock(m_mutex);
  if (!m_counter) return std::nullopt;
  const uint64_t periods = (Clock().GetTickCount64() - m_counter->startMs) / m_counter->periodMs;
  return static_cast<uint32_t>(periods * m_counter->step);
}

void SimVelkPolController::HoldOutput(std::optional<std::array<double, 3>> s) {
  std::lock_guard lock(m_mutex);
  m_held = s;
}

void SimVelkPolController::SetChannelValuesReply(std::optional<std::vector<float>> values) {
  std::lock_guard lock(m_mutex);
  m_channelReply = std::move(values);
}

std::vector<float> SimVelkPolController::ChannelValues() const {
  std::lock_guard lock(m_mutex);
  return m_channelValues;
}

std::vector<int32_t> SimVelkPolController::HardwareModes() const {
  std::lock_guard lock(m_mutex);
  return m_modes;
}

std::vector<int32_t> SimVelkPolController::StabilizerFlags() const {
  std::lock_guard lock(m_mutex);
  return m_stabilizer;
}

std::vector<SimRequest> SimVelkPolController::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void SimVelkPolController::ClearRequests() {
  std::lock_guard lock(m_mutex);
  m_requests.clear();
}

std::vector<std::vector<SimVelkPolController::Plate>> SimVelkPolController::Sequence() const {
  std::lock_guard lock(m_mutex);
  return m_sequence;
}

std::array<double, 4> SimVelkPolController::Propagate(const std::array<double, 3>& input,
                                                      const std::vector<Plate>& plates) {
  double s1 = input[0], s2 = input[1], s3 = input[2];
  for (const Plate& p : plates) {
    // The Mueller matrix of a linear retarder, its fast axis at the
    // orientation, acting on S1..S3 (S0 passes unchanged).
    const double c2 = std::cos(2 * p.orientation), s2a = std::sin(2 * p.orientation);
    const double cd = std::cos(p.retardation), sd = std::sin(p.retardation);
    const double n1 = (c2 * c2 + s2a * s2a * cd) * s1 + c2 * s2a * (1 - cd) * s2 - s2a * sd * s3;
    const double n2 = c2 * s2a * (1 - cd) * s1 + (s2a * s2a + c2 * c2 * cd) * s2 + c2 * sd * s3;
    const double n3 = s2a * sd * s1 - c2 * sd * s2 + cd * s3;
    s1 = n1;
    s2 = n2;
    s3 = n3;
  }
  return {1.0, s1, s2, s3};
}

std::vector<SimVelkPolController::Plate> SimVelkPolController::ChannelPlates(const std::vector<float>& values) const {
  std::vector<Plate> plates;
  for (size_t c = 0; c < values.size(); ++c)
    plates.push_back({(c % 2) ? std::numbers::pi / 4 : 0.0, static_cast<double>(values[c])});
  return plates;
}

std::array<float, 4> SimVelkPolController::Output(int k) const {
  std::lock_guard lock(m_mutex);
  return OutputLocked(k);
}

std::array<float, 4> SimVelkPolController::OutputLocked(int k) const {
  std::array<double, 4> s{};
  if (m_held) {
    s = {1.0, (*m_held)[0], (*m_held)[1], (*m_held)[2]};
  } else {
    const int32_t mode = m_modes.empty() ? 0 : m_modes.back();
    const int rows = static_cast<int>(m_sequence.size());
    if ((mode == 2 || mode == 8) && rows > 0) {
      const int row = (((k - kPlaybackDelay) % rows) + rows) % rows;
      s = Propagate(m_input, m_sequence[static_cast<size_t>(row)]);
    } else if (mode == 1) {
      std::vector<float> values(m_channelValues.size());
      for (size_t c = 0; c < values.size(); ++c)
        values[c] = static_cast<float>(2 * std::numbers::pi * Scatter(int64_t{k} * 16 + static_cast<int64_t>(c)));
      s = Propagate(m_input, ChannelPlates(values));
    } else {
      s = Propagate(m_input, ChannelPlates(m_channelValues));
    }
  }
  return {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]), static_cast<float>(s[3])};
}

SimReply SimVelkPolController::Answer(const SimRequest& r) {
  const int channels = ChannelCount();
  std::lock_guard lock(m_mutex);
  if (!m_enabled) return SimReply::Error(kMalformed);
  m_requests.push_back(r);
  const size_t size = r.data.size();
  switch ((r.typeCode << 8) | r.command) {
    case 0x0402: {  // raw drive values
      if (size < 2) return SimReply::Error(kMalformed);
      const size_t columns = static_cast<size_t>(r.data[0] | (r.data[1] << 8));
      if (columns == 0 || (size - 2) % (2 * columns) != 0) return SimReply::Error(kMalformed);
      std::vector<std::vector<Plate>> sequence((size - 2) / (2 * columns));
      for (size_t row = 0; row < sequence.size(); ++row) {
        for (size_t c = 0; c < columns; ++c) {
          const double v = Int16At(r.data, 2 + 2 * (row * columns + c));
          sequence[row].push_back({(c % 2) ? std::numbers::pi / 4 : 0.0, (v - 2048.0) / 1024.0 * std::numbers::pi});
        }
      }
      m_sequence = std::move(sequence);
      return SimReply::Data({});
    }
    case 0x0403:    // channel block
    case 0x040B: {  // waveplate block
      const bool pairs = r.command == 11;
      const size_t cellBytes = pairs ? 8 : 4;
      if (size < 4) return SimReply::Error(kMalformed);
      const int32_t columns = Int32At(r.data, 0);
      if (columns < 1 || (size - 4) % (cellBytes * static_cast<size_t>(columns)) != 0)
        return SimReply::Error(kMalformed);
      const size_t n = static_cast<size_t>(columns);
      std::vector<std::vector<Plate>> sequence((size - 4) / (cellBytes * n));
      for (size_t row = 0; row < sequence.size(); ++row) {
        std::vector<float> values;
        for (size_t c = 0; c < n; ++c) {
          const size_t at = 4 + cellBytes * (row * n + c);
          if (pairs) {
            sequence[row].push_back({FloatAt(r.data, at), 2 * std::numbers::pi * FloatAt(r.data, at + 4)});
          } else {
            values.push_back(FloatAt(r.data, at));
          }
        }
        if (!pairs) sequence[row] = ChannelPlates(values);
      }
      m_sequence = std::move(sequence);
      return SimReply::Data({});
    }
    case 0x0405: {
      if (size != 4 * static_cast<size_t>(channels)) return SimReply::Error(kMalformed);
      m_channelValues.resize(static_cast<size_t>(channels));
      for (size_t c = 0; c < m_channelValues.size(); ++c) m_channelValues[c] = FloatAt(r.data, 4 * c);
      return SimReply::Data({});
    }
    case 0x0407: {
      const std::vector<float>& values = m_channelReply ? *m_channelReply : m_channelValues;
      std::vector<uint8_t> bytes(4 * values.size());
      if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
      return SimReply::Data(std::move(bytes));
    }
    case 0x0409: {
      if (size != 4) return SimReply::Error(kMalformed);
      const int32_t mode = Int32At(r.data, 0);
      m_modes.push_back(mode);
      m_model.SetVariable(4, 6, 0, mode);
      return SimReply::Data({});
    }
    case 0x0629: {
      if (size != 4) return SimReply::Error(kMalformed);
      const int32_t on = Int32At(r.data, 0);
      m_stabilizer.push_back(on);
      const int32_t word = m_model.VariableInt(2, 15, 0);
      m_model.SetVariable(2, 15, 0, on ? (word | 0x20) : (word & ~0x20));
      return SimReply::Data({});
    }
    default:
      return SimReply::Error(kMalformed);
  }
}

}  // namespace travo::sim

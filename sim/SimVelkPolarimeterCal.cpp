#include "SimVelkPolarimeterCal.h"

#include <cstring>

#include "SimVelkModel.h"

namespace travo::sim {

namespace {

template <class T>
void Put(std::vector<uint8_t>& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

}  // namespace

std::vector<uint8_t> CalDataReply(const SimCalHeader& header, const std::vector<SimCalEntry>& entries) {
  constexpr size_t kHeader = 1876, kEntry = 140;
  std::vector<uint8_t> bytes(kHeader + kEntry * entries.size(), 0);
  Put(bytes, 1852, header.temperature);
  Put(bytes, 1860, header.centre);
  Put(bytes, 1864, header.span);
  Put(bytes, 1868, header.namedEntries == -1 ? static_cast<int32_t>(entries.size()) : header.namedEntries);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = kHeader + i * kEntry;
    for (int j = 0; j < 4; ++j) Put(bytes, at + 2 * j, entries[i].offset[j]);
    std::memcpy(bytes.data() + at + 8, entries[i].matrix, 64);
    std::memcpy(bytes.data() + at + 72, entries[i].slope, 64);
    Put(bytes, at + 136, entries[i].spare);
  }
  return bytes;
}

void SetCalData(SimVelkModel& model, const SimCalHeader& header, const std::vector<SimCalEntry>& entries) {
  model.Polarimeter().SetCalDataReply(CalDataReply(header, entries));
}

void SetPowerCalibration(SimVelkModel& model, const std::vector<float>& values, float factor) {
  std::vector<uint8_t> bytes(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) Put(bytes, 4 * i, values[i]);
  model.Files().PutFile("DSPFLASH", "PowerCal00.bin", std::move(bytes));
  model.SetVariableFloat(3, 42, 0, factor);
}

void SetDebugMemory(SimVelkModel& model, const std::vector<std::array<uint16_t, 4>>& samples, int32_t size) {
  std::vector<uint8_t> bytes(samples.size() * 8);
  for (size_t i = 0; i < samples.size(); ++i)
    for (int j = 0; j < 4; ++j) Put(bytes, 8 * i + 2 * j, samples[i][j]);
  model.Files().SetSystemValue19(size < 0 ? static_cast<int32_t>(bytes.size()) : size);
  model.Outputs().SetSystemBlock(18, std::move(bytes));
}

}  // namespace travo::sim

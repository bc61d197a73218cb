// Datagrams through the driver library and the in-memory simulated transport
// (whole-packet mode, an echo instrument): small datagrams per second, and
// the throughput of 64 KiB datagrams (sent and echoed), each against memcpy
// of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "SimTransport.h"
#include "VelkDriverDll.h"

namespace {

int Channel() {
  static const int channel = [] {
    travo::sim::SimTransport::Instance().SetMode(travo::sim::SimIoMode::Packet);
    int c = VelkAPI_SetDescriptor(-1, "Bench", "VelkSim.dll", "bench", 0, 5000);
    return c >= 0 && VelkAPI_Open(c) == 0 ? c : -1;
  }();
  return channel;
}

// One echo datagram; the reply is copied out as a driver does.
bool Echo(int channel, const std::vector<uint8_t>& data, std::vector<uint8_t>& reply) {
  unsigned char header[8];
  int length = -1;
  if (VelkAPI_SendDatagram(channel, data.data(), static_cast<int>(data.size()), 0, 2, 0, 0, header, &length) != 0)
    return false;
  if (length > 0) {
    VelkAPI_SendDatagramGetCopyMem(channel, reply.data(), length);
    VelkAPI_SendDatagramRelease(channel, length);
  }
  return length == static_cast<int>(data.size());
}

void DatagramEcho(benchmark::State& state) {
  const int channel = Channel();
  if (channel < 0) {
    state.SkipWithError("the simulated transport could not be opened");
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A), reply(data.size());
  for (auto _ : state) {
    if (!Echo(channel, data, reply)) {
      state.SkipWithError("echo failed");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 2));
}
BENCHMARK(DatagramEcho)->Arg(16)->Arg(64 * 1024);

// The baseline: the same bytes out and back by memcpy.
void MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A), wire(data.size()), reply(data.size());
  for (auto _ : state) {
    std::memcpy(wire.data(), data.data(), data.size());
    benchmark::ClobberMemory();
    std::memcpy(reply.data(), wire.data(), wire.size());
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 2));
}
BENCHMARK(MemcpyBaseline)->Arg(16)->Arg(64 * 1024);

}  // namespace

BENCHMARK_MAIN();

// Echo datagrams of 16 bytes and 64 KiB through the driver library and the
// in-memory simulated transport (whole-packet mode), against two baselines
// of the same sizes and the same number of exchanges, measured in the same
// run:
// - SocketPairRoundTrip: the same bytes out and back over a Unix socket pair,
//   one round trip per datagram: what moving the bytes between two parties
//   through the kernel costs;
// - BareTransport: the very transport calls the driver library makes for one
//   datagram (interface-error checks, and per packet the mode query, the
//   empty-buffer call and the whole-packet exchange), with the packets it
//   sent, but without its packetising, reassembly and locking.
// DatagramEcho / BareTransport is the driver library's own share of a
// datagram (both pay the simulator's per-packet cost; goals: at most 3x for
// 16 bytes, 1.3x for 64 KiB); DatagramEcho / SocketPairRoundTrip puts the
// whole path, simulator included, beside a plain kernel round trip of the
// bytes. The program ends with both ratios of the medians for each size.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "Library.h"
#include "RatioReporter.h"
#include "SimTransport.h"
#include "TransportApi.h"
#include "VelkDriverDll.h"

namespace {

constexpr int kMaxPacket = 960;

travo::sim::SimTransport& Sim() { return travo::sim::SimTransport::Instance(); }

int Channel() {
  static const int channel = [] {
    Sim().SetMode(travo::sim::SimIoMode::Packet);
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

// --- Baseline: the transport alone.

struct BareApi {
  API_PutGetBurst_t modeQuery = nullptr;
  API_EmptyRxBuffer_t emptyRx = nullptr;
  API_PutGetBurstVelkPacket_t packet = nullptr;
  API_LastInterfaceError_t interfaceError = nullptr;
  bool ok = false;
};

// The entry points of the simulated transport, bound as the driver library
// binds them.
const BareApi& Bare() {
  static travo::Library library;
  static const BareApi api = [] {
    BareApi a;
    if (!library.Load("VelkSim.dll")) return a;
    a.modeQuery = reinterpret_cast<API_PutGetBurst_t>(library.GetProc("API_PutGetBurst"));
    a.emptyRx = reinterpret_cast<API_EmptyRxBuffer_t>(library.GetProc("API_EmptyRxBuffer"));
    a.packet = reinterpret_cast<API_PutGetBurstVelkPacket_t>(library.GetProc("API_PutGetBurstVelkPacket"));
    a.interfaceError = reinterpret_cast<API_LastInterfaceError_t>(library.GetProc("API_LastInterfaceError"));
    a.ok = a.modeQuery && a.emptyRx && a.packet && a.interfaceError;
    return a;
  }();
  return api;
}

// The packets the driver library sends for one echo of `size` bytes, as it
// sent them to the simulated instrument.
const std::vector<std::vector<uint8_t>>& PacketsOfEcho(size_t size) {
  static std::map<size_t, std::vector<std::vector<uint8_t>>> bySize;
  auto& packets = bySize[size];
  if (packets.empty()) {
    travo::sim::SimInstrument& instrument = *Sim().Link("bench").instrument;
    std::vector<uint8_t> data(size, 0x5A), reply(size);
    instrument.ClearReceived();
    if (Channel() < 0 || !Echo(Channel(), data, reply)) return packets;
    const std::vector<travo::sim::SimPacket> sent = instrument.Received();
    // A full history may have lost the first packets.
    if (sent.size() >= instrument.HistoryLimit()) return packets;
    for (const travo::sim::SimPacket& packet : sent) packets.push_back(packet.Bytes());
  }
  return packets;
}

void BareTransport(benchmark::State& state) {
  const BareApi& api = Bare();
  const auto& packets = PacketsOfEcho(static_cast<size_t>(state.range(0)));
  if (!api.ok || packets.empty()) {
    state.SkipWithError("the simulated transport could not be bound");
    return;
  }
  // Its own link, so the instrument state is this benchmark's alone.
  const char* device = "bare";
  uint8_t rx[kMaxPacket];
  for (auto _ : state) {
    int64_t replyBytes = 0;
    bool ok = api.interfaceError(device) == 0;
    for (size_t i = 0; ok && i < packets.size(); ++i) {
      api.modeQuery(nullptr, 0, nullptr, 0, nullptr, 0);
      api.emptyRx(device, 0);
      const int n = api.packet(device, 0, packets[i].data(), static_cast<int>(packets[i].size()), rx, kMaxPacket);
      ok = n >= 8;
      if (ok && rx[1] == '4') replyBytes += n - 8;
    }
    ok = ok && api.interfaceError(device) == 0;
    // The echo came back whole: its data behind the reply's datagram header.
    if (!ok || replyBytes != state.range(0) + 8) {
      state.SkipWithError("the echo did not come back whole");
      break;
    }
    benchmark::DoNotOptimize(rx);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0) * 2));
}
BENCHMARK(BareTransport)->Arg(16)->Arg(64 * 1024);

// --- Baseline: a kernel round trip of the same bytes.

// Moves all bytes without waiting: the buffers are sized for a whole
// datagram, so a call that would block means they are not.
bool SendAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_DONTWAIT);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
bool ReceiveAll(int fd, uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, bytes, size, MSG_DONTWAIT);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SocketPairRoundTrip(benchmark::State& state) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const int buffer = 1 << 20;
  for (int fd : ends) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A), wire(data.size()), reply(data.size());
  for (auto _ : state) {
    // Out to the far end, and the same bytes back.
    if (!SendAll(ends[0], data.data(), data.size()) || !ReceiveAll(ends[1], wire.data(), wire.size()) ||
        !SendAll(ends[1], wire.data(), wire.size()) || !ReceiveAll(ends[0], reply.data(), reply.size())) {
      state.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
  ::close(ends[0]);
  ::close(ends[1]);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 2));
}
BENCHMARK(SocketPairRoundTrip)->Arg(16)->Arg(64 * 1024);

}  // namespace

int main(int argc, char** argv) {
  return travo::bench::RunWithRatios(
      argc, argv,
      {{"DatagramEcho/16", "BareTransport/16", "driver library's own share, 16 B"},
       {"DatagramEcho/65536", "BareTransport/65536", "driver library's own share, 64 KiB"},
       {"DatagramEcho/16", "SocketPairRoundTrip/16", "whole path vs a kernel round trip, 16 B"},
       {"DatagramEcho/65536", "SocketPairRoundTrip/65536", "whole path vs a kernel round trip, 64 KiB"}});
}

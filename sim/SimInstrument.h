// A simulated instrument that speaks the packet and datagram protocol, for
// tests only. It sits behind the simulated transport library (SimTransport)
// and behind the simulated EZ-USB controller (SimEzUsb).
//
// Behaviour lives in one place: the handlers, one per request address (data
// type code, command, module). The constructor installs identification
// (0/0/0: the identity text), echo (0/2/0: the data back) and self-test
// (0/7/0: a report text). Further instrument behaviour (common variables,
// files, flash, acquisition) is added with SetHandler, by a test or by a
// helper that installs a set of handlers. A request without a handler is
// answered with error 100 ("Unknown Command.").
//
// Protocol behaviour: request fragments ('4') are acknowledged with '5' until
// the final one; the reply datagram is cut into segments of SegmentSize()
// bytes (952 unless set) and sent as '4' segments on '6' requests, or as ':'
// segments all at once when streamed replies are switched on; an error reply
// is a '7' packet with the code. Faults can be injected: a '9' in place of the
// acknowledgement of chosen fragments.
//
// History: the instrument keeps the packets it received and the requests it
// answered for tests to look at, but only the latest HistoryLimit() of each
// (kDefaultHistory unless set); older ones are dropped first, so a long run
// such as a benchmark does not grow without end. A test that looks further
// back asks for a larger limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace travo::sim {

struct SimPacket {
  char type = '4';
  uint32_t address = 0;
  bool final = true;
  std::vector<uint8_t> payload;

  std::vector<uint8_t> Bytes() const;
  // A whole packet from its bytes; empty when they are not one.
  static std::optional<SimPacket> Parse(const uint8_t* bytes, size_t size);
};

struct SimRequest {
  uint16_t typeCode = 0;
  uint8_t command = 0;
  uint8_t module = 0;
  bool flag = false;
  std::vector<uint8_t> data;
};

struct SimReply {
  int error = 0;            // not 0: a '7' reply with this code
  bool noDatagram = false;  // a '4' reply without a datagram (an empty reply)
  std::vector<uint8_t> data;
  // The reply header's fields; the request's when not set.
  std::optional<uint16_t> typeCode;
  std::optional<uint8_t> command;
  std::optional<uint8_t> module;

  static SimReply Data(std::vector<uint8_t> bytes);
  static SimReply Text(const std::string& text);
  static SimReply Error(int code);
};

using SimHandler = std::function<SimReply(const SimRequest&)>;

class SimInstrument {
 public:
  static constexpr int kMaxSegment = 952;
  static constexpr int kUnknownCommand = 100;
  // Packets, and requests, kept unless a test asks for more.
  static constexpr size_t kDefaultHistory = 256;

  SimInstrument();

  // --- Behaviour.
  void SetHandler(uint16_t typeCode, uint8_t command, uint8_t module, SimHandler handler);
  void SetIdentity(std::string text);
  std::string Identity() const;
  // Runs for every complete request datagram before it is answered.
  void SetDatagramHook(std::function<void(const SimRequest&)> hook);

  // --- Protocol faults and shapes.
  // Answers fragment `fragment` of the next requests `times` times with '9'.
  void RequestResend(uint32_t fragment, int times = 1);
  // Segment size of replies (1 to 952); the first segment carries the 8-byte
  // reply header within it.
  void SetSegmentSize(int bytes);
  // ':' segments that follow without being requested.
  void SetStreamedReplies(bool streamed);

  // --- The wire.
  // One request packet in; the reply packets out, in order (several only for
  // streamed replies).
  std::vector<SimPacket> OnPacket(const SimPacket& packet);
  // A whole request datagram (transports that relay datagrams).
  SimReply OnDatagram(const SimRequest& request);

  // --- What happened: the latest packets received and requests answered,
  // oldest first.
  std::vector<SimPacket> Received() const;
  // Forgets the received packets and the requests.
  void ClearReceived();
  std::vector<SimRequest> Requests() const;
  // How many packets, and how many requests, are kept (at least 1); a lower
  // limit drops the oldest at once.
  void SetHistoryLimit(size_t entries);
  size_t HistoryLimit() const;

 private:
  SimReply Dispatch(const SimRequest& request);
  std::vector<SimPacket> Answer(const SimRequest& request);

  mutable std::mutex m_mutex;
  std::map<std::tuple<uint16_t, uint8_t, uint8_t>, SimHandler> m_handlers;
  std::function<void(const SimRequest&)> m_hook;
  std::string m_identity;
  std::map<uint32_t, int> m_resends;
  int m_segmentSize = kMaxSegment;
  bool m_streamed = false;
  std::vector<uint8_t> m_assembly;   // request fragments so far
  std::vector<SimPacket> m_pending;  // reply segments still to be requested
  size_t m_historyLimit = kDefaultHistory;
  std::deque<SimPacket> m_received;
  std::deque<SimRequest> m_requests;
  int m_selfTests = 0;
};

}  // namespace travo::sim

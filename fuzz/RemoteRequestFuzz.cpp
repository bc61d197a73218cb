// Client bytes, cut into arbitrary segments, into the command server's
// request reader: length lines, pings, chunked commands, acknowledgements.
// Every request that completes is answered with a reply whose size follows
// from the command, so the reply chunking runs too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "RemoteFuzzStream.h"
#include "RemoteProtocol.h"
#include "RemoteServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace travo::remote;
  FuzzSegmentStream stream(data, size);
  const RunRemoteCommand run = [](std::string command) -> std::optional<RemoteReply> {
    if (command.size() > kMaxMessageLength) __builtin_trap();
    if (command == "stop") return std::nullopt;
    return RemoteReply{static_cast<int>(command.size()) - 7, std::string(command.size() * 3 % 2600, 'r')};
  };
  while (ServeRemoteRequest(stream, run)) {
  }
  return 0;
}

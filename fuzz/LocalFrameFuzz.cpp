// Bytes of a local-socket client, cut into arbitrary segments, into the
// frame reader of the local command socket.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "LocalCommandServer.h"
#include "RemoteFuzzStream.h"
#include "RemoteProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace travo::remote;
  FuzzSegmentStream stream(data, size);
  const RunLocalCommand run = [](std::string payload, RemoteRoute) -> std::optional<RemoteReply> {
    if (payload.size() > kMaxMessageLength) __builtin_trap();
    return RemoteReply{static_cast<int>(payload.size()), payload};
  };
  while (ServeLocalRequest(stream, run)) {
  }
  return 0;
}

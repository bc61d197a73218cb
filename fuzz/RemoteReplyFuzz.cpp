// A server's bytes into the remote client: the reply head parser on its own,
// then a whole exchange whose server side is the input, already waiting in a
// socket pair (the stream ends after it). Nothing may be read past the head
// line's limit or copied past the announced length.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RemoteProtocol.h"
#include "RemoteWire.h"

namespace {

class CountingSink final : public travo::remote::IReplySink {
 public:
  void Begin(std::size_t length) override {
    if (length > travo::remote::kMaxMessageLength) std::abort();
    announced = length;
    begun = true;
  }
  void Append(std::string_view bytes) override {
    if (!begun) std::abort();
    got += bytes.size();
    if (got > announced) std::abort();
  }
  bool begun = false;
  std::size_t announced = 0;
  std::size_t got = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole input must fit the socket buffer, so it is written up front.
  if (size > 60000) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  travo::remote::ReplyHead head;
  if (travo::remote::ParseReplyHead(bytes, head) == travo::remote::HeadState::Complete &&
      (head.headSize > travo::remote::kMaxHeadLine || head.length > travo::remote::kMaxMessageLength)) {
    std::abort();
  }

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  const int buffer = 1 << 20;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  // The server's acknowledgement of the length line, then the input.
  const std::string server = std::string(travo::remote::kConfirm) + std::string(bytes);
  if (::send(pair[1], server.data(), server.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(server.size())) {
    ::shutdown(pair[1], SHUT_WR);
    CountingSink sink;
    const travo::remote::ExchangeResult result = travo::remote::Exchange(pair[0], "T|C", 1000, sink);
    if (result.received != sink.got) std::abort();
    if (!result.linkBroken && sink.got != sink.announced) std::abort();
  }
  ::close(pair[0]);
  ::close(pair[1]);
  return 0;
}

// Bytes of a telnet client into the console's line editor (negotiation,
// editing keys, pasted lines), each line then into the command-word
// dispatch. Lines alternate between plain and masked echo as the login does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RemoteDispatcher.h"
#include "Telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CRemoteDispatcher dispatcher({}, nullptr);
  // Never started: only its dispatch and the target word are used.
  static CTelnet& telnet = *[] {
    CTelnet::Config config;
    config.port = 0;
    auto* server = new CTelnet(dispatcher, config);
    server->RegisterDefaultCommands();
    return server;
  }();
  travo::remote::TelnetLineReader reader;
  std::string echo;
  bool masked = false;
  for (size_t i = 0; i < size; ++i) {
    if (!reader.Feed(data[i], masked, echo)) continue;
    const std::string line = reader.TakeLine();
    if (line.size() > travo::remote::TelnetLineReader::kMaxLineLength) __builtin_trap();
    std::string arguments;
    telnet.DispatchLine(line, arguments);
    if (line.rfind("target", 0) == 0) telnet.OnTarget(arguments);
    masked = !masked;
  }
  return 0;
}

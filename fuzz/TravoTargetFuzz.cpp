// TravoClient's target texts: every text gives a host, a time-out within its
// bounds and a target that is the text's tail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RemoteWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const travo::remote::TargetAddress address = travo::remote::ParseTargetAddress(text);
  if (address.timeoutMs < 1 || address.timeoutMs > travo::remote::kMaxTimeoutMs) std::abort();
  if (address.host.empty() || address.host.find(':') != std::string::npos) std::abort();
  if (address.target.size() > text.size() || text.substr(text.size() - address.target.size()) != address.target) {
    std::abort();
  }
  return 0;
}

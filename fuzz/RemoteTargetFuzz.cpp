// Remote command texts ("target|command", NUL, binary data) into the
// dispatcher: the split, the target look-up and the binary data, on the
// direct path and through the queue. The devices check that what they are
// handed lies inside the text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceGeneric.h"
#include "RemoteDispatcher.h"

namespace {

class EchoDevice : public CDeviceGeneric {
 public:
  explicit EchoDevice(const std::string& target) { m_TargetName = target; }
  int ExecuteCommand(const std::string& command, const uint8_t* data, size_t length, std::string& reply) override {
    if (command.empty() || command.find('|') != std::string::npos) __builtin_trap();
    if (length && !data) __builtin_trap();
    reply.assign(reinterpret_cast<const char*>(data), length);
    reply += command;
    return static_cast<int>(length);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::unique_ptr<EchoDevice>> devices = [] {
    std::vector<std::unique_ptr<EchoDevice>> list;
    for (const char* name : {"Polarimeter1", "Polarimeter2", "PolController", "Laser\xc3\xa9"})
      list.push_back(std::make_unique<EchoDevice>(name));
    return list;
  }();
  static EchoDevice global("Global");
  static CRemoteDispatcher dispatcher({[] { return static_cast<int>(devices.size()); },
                                       [](int i) -> CDeviceGeneric* {
                                         return i >= 0 && i < static_cast<int>(devices.size()) ? devices[i].get()
                                                                                               : nullptr;
                                       }},
                                      &global);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string reply;
  const int status = dispatcher.DispatchCommand(text.data(), text.size(), reply);
  if (status != 100 && reply.size() > text.size()) __builtin_trap();
  dispatcher.FindDeviceByTarget(text.substr(0, text.find('|')), CDeviceGeneric::GetThisClass());
  auto queued = dispatcher.QueueRemoteCommand(text, RemoteRoute::Queued);
  dispatcher.OnRemoteCommand();
  if (!queued->IsDone()) __builtin_trap();
  return 0;
}

// Shared pieces of the remote tests: scripted devices, a registry, a GUI
// thread that drains the ManualGuiDispatcher, and a small loopback client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceGeneric.h"
#include "RemoteDispatcher.h"
#include "services/GuiDispatcher.h"

namespace travo::test {

// A device whose commands are answered by a script. Without a script it
// knows:
//   "Name"        reply: its target name
//   "Say <text>"  reply: the text
//   "Reply <n>"   reply: n bytes, byte i = i % 251
//   "Status <n>"  status n, no reply
//   "Data"        reply: the binary data it was given
// and answers 100 to anything else. Every call is recorded.
class ScriptedDevice : public CDeviceGeneric {
  DECLARE_DYNAMIC(ScriptedDevice)

 public:
  using Script = std::function<int(const std::string& command, const std::string& data, std::string& reply)>;
  struct Call {
    std::string command;
    std::string data;
  };

  explicit ScriptedDevice(const std::string& target, Script script = {});
  int ExecuteCommand(const std::string& command, const uint8_t* data, size_t length, std::string& reply) override;
  // Called before each command runs, ahead of the script.
  void SetBeforeEach(std::function<void()> hook) { m_beforeEach = std::move(hook); }

  std::vector<Call> Calls() const;

 private:
  Script m_script;
  std::function<void()> m_beforeEach;
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
};

// Another run-time class, for the class check of the target look-up.
class OtherScriptedDevice : public ScriptedDevice {
  DECLARE_DYNAMIC(OtherScriptedDevice)

 public:
  using ScriptedDevice::ScriptedDevice;
};

// The registry a dispatcher walks: owned devices in registration order.
class TestRegistry {
 public:
  template <class T = ScriptedDevice>
  T& Add(const std::string& target, ScriptedDevice::Script script = {}) {
    auto device = std::make_unique<T>(target, std::move(script));
    T& ref = *device;
    m_devices.push_back(std::move(device));
    return ref;
  }
  CRemoteDispatcher::Registry Registry();

 private:
  std::vector<std::unique_ptr<ScriptedDevice>> m_devices;
};

// Plays the GUI thread: installed as the GUI dispatcher for its life, it
// runs what is posted, one call at a time, on a thread of its own. The
// dispatcher must outlive it.
class GuiThread : public IGuiDispatcher {
 public:
  explicit GuiThread(CRemoteDispatcher& dispatcher);
  ~GuiThread() override;
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  void Post(std::function<void()> work) override;
  // Before the next posted call runs, waits (bounded) until `commands`
  // commands are queued, so commands of several sources are pending at once.
  void Hold(size_t commands) { m_hold = commands; }
  // For a device command on this thread: a hold that no posted call took
  // yet is taken here. That happens when the call that ran the holding
  // command goes on to take a command queued meanwhile, so the commands
  // pending are those queued plus the one about to run.
  void HoldBeforeCommand();
  // Once Pause(true) returns, nothing posted runs until Pause(false).
  void Pause(bool paused);

 private:
  void Run();

  CRemoteDispatcher& m_dispatcher;
  std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_work;
  bool m_paused = false;
  bool m_quit = false;
  std::mutex m_runMutex;  // held while a posted call runs
  std::atomic<size_t> m_hold{0};
  std::thread m_thread;
  std::optional<ScopedGuiDispatcher> m_installed;
};

// A blocking loopback TCP client with bounded reads.
class TestClient {
 public:
  explicit TestClient(uint16_t port);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool Connected() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  bool Send(const std::string& bytes);
  // Exactly n bytes, or what came before the peer closed or 5 s passed.
  std::string Read(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Everything until the peer closes (or the limit passes).
  std::string ReadToEnd(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Reads until `text` was received; gives everything read.
  std::string ReadUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // True when the peer closed the connection within the limit.
  bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));
  void Close();

 private:
  int m_fd = -1;
};

// Runs one command through the port-20248 protocol on a connected client
// whose greeting was read; gives "<status>,<length>\n" + reply bytes.
std::string RoundTrip(TestClient& client, const std::string& command);

}  // namespace travo::test

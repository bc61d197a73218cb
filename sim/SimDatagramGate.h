// A gate on a simulated instrument, for tests that need a thread held inside
// one exchange: every request of the given data type code and command waits
// in the instrument until the gate is opened (the requester stays inside its
// datagram meanwhile). Opened and taken off the instrument when it goes; the
// state the waiting hook uses lives as long as the hook does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "SimInstrument.h"

namespace travo::sim {

class SimDatagramGate {
 public:
  SimDatagramGate(SimInstrument& instrument, uint16_t typeCode, uint8_t command)
      : m_instrument(instrument), m_state(std::make_shared<State>()) {
    instrument.SetDatagramHook([state = m_state, typeCode, command](const SimRequest& request) {
      if (request.typeCode != typeCode || request.command != command) return;
      std::unique_lock lock(state->mutex);
      state->held = true;
      state->cv.notify_all();
      state->cv.wait(lock, [&] { return state->open; });
    });
  }
  ~SimDatagramGate() {
    Open();
    m_instrument.SetDatagramHook({});
  }
  SimDatagramGate(const SimDatagramGate&) = delete;
  SimDatagramGate& operator=(const SimDatagramGate&) = delete;

  // True once a request is held; false when none came within 30 s.
  bool WaitHeld() {
    std::unique_lock lock(m_state->mutex);
    return m_state->cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_state->held; });
  }
  // Lets the held request and every later one through.
  void Open() {
    std::lock_guard lock(m_state->mutex);
    m_state->open = true;
    m_state->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
    bool open = false;
  };
  SimInstrument& m_instrument;
  std::shared_ptr<State> m_state;
};

}  // namespace travo::sim

// The front-panel keypad: seven keys and a rotary wheel on the parallel
// port. A poll thread scans one key line and the wheel per step and turns
// new key presses and wheel steps into input for the window in front,
// through a mode machine that follows the kind of window (main window, menu
// bar, open menu, dialog, application bar, number or list entry, text
// entry).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "KeypadSink.h"
#include "LPTExpander.h"
#include "WorkerThread.h"

class CKestrelonKeyboard : public CLPTExpanderClass {
 public:
  // Decoded key codes; the wheel gives one code per step.
  static constexpr uint32_t kKey01 = 0x01, kKey02 = 0x02, kKey04 = 0x04, kKey08 = 0x08, kKey10 = 0x10, kKey20 = 0x20,
                            kKey40 = 0x40;
  static constexpr uint32_t kWheelDown = 0x80, kWheelUp = 0x100;
  // Interval between steps while nothing changes, and how long polling runs
  // without pause after a change.
  static constexpr uint32_t kNormalIntervalMs = 10;
  static constexpr uint32_t kBurstMs = 300;
  // A second press of key 0x01 within this time opens the on-screen keyboard.
  static constexpr uint32_t kDoublePressMs = 300;

  // On the ppdev port of `basePort`. The sink must outlive the keypad.
  CKestrelonKeyboard(uint16_t basePort, travo::IKeypadSink& sink);
  // On a port of the caller's. `startPolling` false leaves the poll thread
  // off, so that a test can run the steps itself.
  CKestrelonKeyboard(uint16_t basePort, std::unique_ptr<travo::IParallelPort> port, travo::IKeypadSink& sink,
                     bool startPolling = true);
  // Stops the poll thread (it notices at once, even in its pause) and joins it.
  ~CKestrelonKeyboard() override;

  // True while the poll thread runs; never without an open port.
  bool IsPolling() const { return m_thread.IsRunning(); }

  // One step of the poll thread. Call it yourself only when no thread runs.
  void PollStep();
  // Acts on one key or wheel code as the mode says.
  void EmitKey(uint32_t code);

  int GetMode() const { return m_mode.load(); }
  // The pause before the next step: 0 while input is changing.
  uint32_t GetInterval() const { return m_interval.load(); }
  // The poll thread's own state: read it only when no thread runs.
  uint32_t GetKeyBits() const { return m_keyBits; }

  // What a diagnostics window shows, as of the last finished step (the key
  // byte also after the scan at construction). Safe from any thread while
  // the poll thread runs.
  struct Snapshot {
    int wheelState = 0;    // quadrature state 0..3 of the last step
    int wheelCount = 0;    // quadrature count
    uint32_t keyBits = 0;  // decoded keys (codes above)
    uint8_t keyByte = 0;   // key line levels, one bit per line
  };
  Snapshot GetSnapshot() const;

  // Each step then writes the wheel state and count as a line "%d\t%d\n".
  // The keypad owns the file and closes it; null stops the lines.
  void SetDiagnosticsLog(std::FILE* log);

 private:
  void Start(bool startPolling);
  void Press(int virtualKey, unsigned modifiers = 0);
  void PublishSnapshot();

  travo::IKeypadSink& m_sink;
  uint32_t m_keyBits = 0;
  uint32_t m_prevKeyBits = 0;
  int m_wheelCount = 0;
  int m_wheelStepBase = 0;
  int m_prevWheelState = 0;
  uint8_t m_lastStatus = 0;
  uint8_t m_prevKeyByte = 255;
  uint8_t m_keyByte = 0;
  int m_scanIndex = 0;
  std::atomic<uint32_t> m_interval{100};
  bool m_changeNoted = false;
  uint32_t m_lastChange = 0;
  mutable std::mutex m_snapshotMutex;
  Snapshot m_snapshot;
  std::mutex m_logMutex;
  std::FILE* m_log = nullptr;
  std::atomic<int> m_mode{1};
  uint32_t m_lastKey01Tick;
  travo::WorkerThread m_thread;
};

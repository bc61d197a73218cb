// The parallel port used as an expander: its data, status and control
// registers driven directly, with shadows of the written values and a lock
// for sequences that must not interleave (select a line, read it back).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "ParallelPort.h"

class CLPTExpanderClass {
 public:
  // On the ppdev port that stands for `basePort`.
  explicit CLPTExpanderClass(uint16_t basePort);
  // On a port of the caller's (tests pass a FakeParallelPort).
  CLPTExpanderClass(uint16_t basePort, std::unique_ptr<travo::IParallelPort> port);
  virtual ~CLPTExpanderClass();
  CLPTExpanderClass(const CLPTExpanderClass&) = delete;
  CLPTExpanderClass& operator=(const CLPTExpanderClass&) = delete;

  // True when the port range was granted. Otherwise every register
  // operation does nothing and answers false or 0.
  bool IsOpen() const { return m_open; }

  void WriteData(uint8_t value);
  void WriteControl(uint8_t value);
  // The values written last.
  uint8_t GetData() const;
  uint8_t GetControl() const;
  uint8_t ReadStatus();

  // The strobe is on while control bit 0 is clear.
  bool GetStrobe() const;
  void SetStrobe(bool on);

  // Selects key line 0..7 in data bits 0 to 2 (the upper five bits kept) and
  // answers whether the line reads high (status bit 4).
  bool ScanKey(int line);

 private:
  void Init();
  void WriteDataLocked(uint8_t value);
  void WriteControlLocked(uint8_t value);

  std::unique_ptr<travo::IParallelPort> m_port;
  mutable std::mutex m_lock;
  // The granted range: the data register's address to the control
  // register's (base + 2).
  uint16_t m_dataPort;
  uint16_t m_controlPort;
  bool m_open = false;
  uint8_t m_data = 0;
  uint8_t m_control = 0;
};

// Access to the three registers of a PC parallel port (data, status,
// control), the way the front-panel keypad drives them.
//
// CDirectNT reaches the port through the kernel's ppdev driver: the base
// address the application knows ("LPTPort", 378 or 278) names a device
// /dev/parportN, which is claimed for the process while the ports are
// enabled. FakeParallelPort stands in for the hardware in tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace travo {

class IParallelPort {
 public:
  virtual ~IParallelPort() = default;
  // Grants the process the register range first..last (base..base + 2);
  // false when the port cannot be reached.
  virtual bool EnablePorts(uint16_t first, uint16_t last) = 0;
  // Gives the range back; harmless when it was never granted.
  virtual bool DisablePorts(uint16_t first, uint16_t last) = 0;
  // Register access, only between EnablePorts and DisablePorts.
  virtual void WriteData(uint8_t value) = 0;
  virtual void WriteControl(uint8_t value) = 0;
  virtual uint8_t ReadStatus() = 0;
};

// The ppdev device that stands for a port base address: the profile's
// section "ParallelPorts", key the base in hexadecimal ("378"); by default
// 378 is /dev/parport0 and 278 /dev/parport1, any other base has none
// (empty).
std::string ParallelPortDevice(uint16_t base);

}  // namespace travo

// The port access of the keypad: ppdev on Linux. The device is opened and
// claimed by EnablePorts and released and closed by DisablePorts or the
// destructor.
class CDirectNT : public travo::IParallelPort {
 public:
  CDirectNT() = default;
  ~CDirectNT() override;
  CDirectNT(const CDirectNT&) = delete;
  CDirectNT& operator=(const CDirectNT&) = delete;

  bool EnablePorts(uint16_t first, uint16_t last) override;
  bool DisablePorts(uint16_t first, uint16_t last) override;
  void WriteData(uint8_t value) override;
  void WriteControl(uint8_t value) override;
  uint8_t ReadStatus() override;

  bool IsOpen() const { return m_fd >= 0; }

 private:
  void Close();

  int m_fd = -1;
};

namespace travo {

// A parallel port with a keypad behind it, for tests. Writes are recorded;
// the status register shows the level of the key line that the data
// register's bits 0 to 2 select in bit 4, and the wheel's two quadrature
// lines in bits 5 and 7. Safe to use from several threads.
class FakeParallelPort : public IParallelPort {
 public:
  // `available` false: EnablePorts fails, as with a missing device.
  explicit FakeParallelPort(bool available = true) : m_available(available) {}

  bool EnablePorts(uint16_t first, uint16_t last) override;
  bool DisablePorts(uint16_t first, uint16_t last) override;
  void WriteData(uint8_t value) override;
  void WriteControl(uint8_t value) override;
  uint8_t ReadStatus() override;

  // Key line levels, one bit per line (bit n high: line n reads 1). At the
  // start lines 0 to 4 are high and 5 to 7 low: no key is down.
  void SetLineLevels(uint8_t levels);
  uint8_t LineLevels() const;
  // Wheel state 0..3: bit 0 drives status bit 5, bit 1 status bit 7.
  void SetWheelState(int state);

  bool Enabled() const;
  // Every register write, in order: 'D' or 'C' with the value.
  struct Write {
    char reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> Writes() const;
  int StatusReads() const;

 private:
  mutable std::mutex m_mutex;
  bool m_available;
  bool m_enabled = false;
  uint8_t m_data = 0;
  uint8_t m_levels = 0x1F;
  int m_wheel = 0;
  int m_statusReads = 0;
  std::vector<Write> m_writes;
};

}  // namespace travo

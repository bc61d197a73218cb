#include "ParallelPort.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Format.h"
#include "services/AppProfile.h"

namespace travo {

std::string ParallelPortDevice(uint16_t base) {
  std::string fallback;
  if (base == 0x378) fallback = "/dev/parport0";
  if (base == 0x278) fallback = "/dev/parport1";
  return AppProfile().GetProfileString("ParallelPorts", StrFormat("%X", base), fallback);
}

}  // namespace travo

CDirectNT::~CDirectNT() { Close(); }

bool CDirectNT::EnablePorts(uint16_t first, uint16_t /*last*/) {
  Close();
  const std::string device = travo::ParallelPortDevice(first);
  if (device.empty()) return false;
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  if (::ioctl(fd, PPCLAIM) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

bool CDirectNT::DisablePorts(uint16_t, uint16_t) {
  Close();
  return true;
}

void CDirectNT::Close() {
  if (m_fd < 0) return;
  ::ioctl(m_fd, PPRELEASE);
  ::close(m_fd);
  m_fd = -1;
}

void CDirectNT::WriteData(uint8_t value) {
  if (m_fd >= 0) ::ioctl(m_fd, PPWDATA, &value);
}

void CDirectNT::WriteControl(uint8_t value) {
  if (m_fd >= 0) ::ioctl(m_fd, PPWCONTROL, &value);
}

uint8_t CDirectNT::ReadStatus() {
  unsigned char status = 0;
  if (m_fd >= 0 && ::ioctl(m_fd, PPRSTATUS, &status) != 0) status = 0;
  return status;
}

namespace travo {

bool FakeParallelPort::EnablePorts(uint16_t, uint16_t) {
  std::lock_guard lock(m_mutex);
  m_enabled = m_available;
  return m_enabled;
}

bool FakeParallelPort::DisablePorts(uint16_t, uint16_t) {
  std::lock_guard lock(m_mutex);
  m_enabled = false;
  return true;
}

void FakeParallelPort::WriteData(uint8_t value) {
  std::lock_guard lock(m_mutex);
  m_data = value;
  m_writes.push_back({'D', value});
}

void FakeParallelPort::WriteControl(uint8_t value) {
  std::lock_guard lock(m_mutex);
  m_writes.push_back({'C', value});
}

uint8_t FakeParallelPort::ReadStatus() {
  std::lock_guard lock(m_mutex);
  ++m_statusReads;
  uint8_t status = 0;
  if (m_levels & (1u << (m_data & 7))) status |= 0x10;
  if (m_wheel & 1) status |= 0x20;
  if (m_wheel & 2) status |= 0x80;
  return status;
}

void FakeParallelPort::SetLineLevels(uint8_t levels) {
  std::lock_guard lock(m_mutex);
  m_levels = levels;
}

uint8_t FakeParallelPort::LineLevels() const {
  std::lock_guard lock(m_mutex);
  return m_levels;
}

void FakeParallelPort::SetWheelState(int state) {
  std::lock_guard lock(m_mutex);
  m_wheel = state & 3;
}

bool FakeParallelPort::Enabled() const {
  std::lock_guard lock(m_mutex);
  return m_enabled;
}

std::vector<FakeParallelPort::Write> FakeParallelPort::Writes() const {
  std::lock_guard lock(m_mutex);
  return m_writes;
}

int FakeParallelPort::StatusReads() const {
  std::lock_guard lock(m_mutex);
  return m_statusReads;
}

}  // namespace travo

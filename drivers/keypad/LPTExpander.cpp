#include "LPTExpander.h"

CLPTExpanderClass::CLPTExpanderClass(uint16_t basePort) : CLPTExpanderClass(basePort, std::make_unique<CDirectNT>()) {}

CLPTExpanderClass::CLPTExpanderClass(uint16_t basePort, std::unique_ptr<travo::IParallelPort> port)
    : m_port(std::move(port)), m_dataPort(basePort), m_controlPort(static_cast<uint16_t>(basePort + 2)) {
  Init();
}

void CLPTExpanderClass::Init() {
  if (!m_port || !m_port->EnablePorts(m_dataPort, m_controlPort)) return;
  m_open = true;
  std::lock_guard lock(m_lock);
  WriteDataLocked(0);
  WriteControlLocked(0);
  WriteControlLocked(m_control & ~1u);
}

CLPTExpanderClass::~CLPTExpanderClass() {
  if (m_port) m_port->DisablePorts(m_dataPort, m_controlPort);
}

void CLPTExpanderClass::WriteDataLocked(uint8_t value) {
  m_port->WriteData(value);
  m_data = value;
}

void CLPTExpanderClass::WriteControlLocked(uint8_t value) {
  m_port->WriteControl(value);
  m_control = value;
}

void CLPTExpanderClass::WriteData(uint8_t value) {
  if (!m_open) return;
  std::lock_guard lock(m_lock);
  WriteDataLocked(value);
}

void CLPTExpanderClass::WriteControl(uint8_t value) {
  if (!m_open) return;
  std::lock_guard lock(m_lock);
  WriteControlLocked(value);
}

uint8_t CLPTExpanderClass::GetData() const {
  std::lock_guard lock(m_lock);
  return m_data;
}

uint8_t CLPTExpanderClass::GetControl() const {
  std::lock_guard lock(m_lock);
  return m_control;
}

uint8_t CLPTExpanderClass::ReadStatus() {
  if (!m_open) return 0;
  std::lock_guard lock(m_lock);
  return m_port->ReadStatus();
}

bool CLPTExpanderClass::GetStrobe() const {
  if (!m_open) return false;
  std::lock_guard lock(m_lock);
  return (m_control & 1) == 0;
}

void CLPTExpanderClass::SetStrobe(bool on) {
  if (!m_open) return;
  std::lock_guard lock(m_lock);
  WriteControlLocked(on ? (m_control & ~1u) : (m_control | 1u));
}

bool CLPTExpanderClass::ScanKey(int line) {
  if (!m_open) return false;
  std::lock_guard lock(m_lock);
  WriteDataLocked(static_cast<uint8_t>((m_data & 0xF8) | (line & 7)));
  return (m_port->ReadStatus() & 0x10) != 0;
}

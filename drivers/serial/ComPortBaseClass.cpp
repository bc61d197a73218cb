#include "ComPortBaseClass.h"

#include <cerrno>
#include <vector>

#include "Clock.h"

using travo::Clock;

namespace {
constexpr int kOpenFailed = 1, kSettingsUnreadable = 2, kSettingsRefused = 3, kIoFailed = 4;
}  // namespace

CComPortBaseClass::~CComPortBaseClass() { Close(); }

int CComPortBaseClass::Open(int portNumber, uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits,
                            int handshake, uint32_t readTimeoutMs) {
  m_Error = 0;
  m_SystemError = 0;
  m_PortNumber = portNumber;
  m_BaudRate = baudRate;
  m_DataBits = dataBits;
  m_Parity = parity;
  m_StopBits = stopBits;
  m_ReadTimeout = readTimeoutMs;
  m_Handshake = handshake;

  if (int r = OpenPort(); r != 0) return r;
  if (m_Line.CheckSettings() != 0) {
    m_Error = kSettingsUnreadable;
    return m_Error;
  }
  travo::SerialSettings settings;
  settings.baudRate = baudRate;
  settings.dataBits = dataBits;
  settings.parity = parity;
  settings.stopBits = stopBits;
  settings.handshake = handshake;
  int error = m_Line.Apply(settings);
  // DTR follows its field; RTS too unless the hardware handshake drives it.
  if (error == 0) error = m_Line.SetModemLine(travo::ModemLine::kDtr, m_bDTR != 0);
  if (error == 0 && handshake != kHardwareHandshake) error = m_Line.SetModemLine(travo::ModemLine::kRts, m_bRTS != 0);
  if (error != 0) {
    m_Error = kSettingsRefused;
    m_SystemError = static_cast<uint32_t>(error);
    return m_Error;
  }
  SetReadTimeout(m_ReadTimeout);
  return m_Error;
}

int CComPortBaseClass::OpenPort() {
  Close();
  int error = m_Line.Open(travo::SerialPortPath(m_PortNumber));
  if (error != 0) {
    m_Error = kOpenFailed;
    m_SystemError = static_cast<uint32_t>(error);
  }
  return m_Error;
}

void CComPortBaseClass::Close() { m_Line.Close(); }

bool CComPortBaseClass::PortExists(int portNumber) {
  return travo::SerialLine::Exists(travo::SerialPortPath(portNumber));
}

int CComPortBaseClass::SetReadTimeout(uint32_t ms) {
  // Writes take the line's time-out (Write); the reads keep their deadline
  // in software, so nothing else is programmed.
  m_ReadTimeout = ms;
  return 0;
}

int CComPortBaseClass::Write(const void* data, int length) {
  if (m_Error != 0) return m_Error;
  int error = m_Line.Write(data, length > 0 ? static_cast<size_t>(length) : 0, m_ReadTimeout);
  if (error != 0) {
    m_Error = kIoFailed;
    m_SystemError = static_cast<uint32_t>(error);
  }
  return m_Error;
}

int CComPortBaseClass::WriteString(const std::string& text) {
  return Write(text.data(), static_cast<int>(text.size()));
}

int CComPortBaseClass::Read(char* buffer, int bufferSize, int& received, int wanted) {
  received = 0;
  if (m_Error != 0 || !IsOpen() || bufferSize < 2) return m_Error;
  if (wanted < 1 || wanted > bufferSize - 1) wanted = bufferSize - 1;
  uint32_t start = Clock().GetTickCount();
  for (;;) {
    long n = m_Line.Read(buffer + received, static_cast<size_t>(wanted - received), 1);
    if (n < 0) {
      m_Error = kIoFailed;
      m_SystemError = static_cast<uint32_t>(errno);
      break;
    }
    received += static_cast<int>(n);
    if (!m_bReadUntilFull || received >= wanted) break;
    if (Clock().GetTickCount() - start > m_ReadTimeout) break;
    Clock().Sleep(1);
  }
  return m_Error;
}

int CComPortBaseClass::ReadUntil(char* buffer, int bufferSize, int& received, char terminator) {
  received = 0;
  if (m_Error != 0 || !IsOpen() || bufferSize < 2) return m_Error;
  uint32_t lastActivity = Clock().GetTickCount();
  while (received < bufferSize - 1) {
    long n = m_Line.Read(buffer + received, 1, 1);
    if (n < 0) {
      m_Error = kIoFailed;
      m_SystemError = static_cast<uint32_t>(errno);
      break;
    }
    uint32_t now = Clock().GetTickCount();
    if (n > 0) {
      ++received;
      if (buffer[received - 1] == terminator) break;
      lastActivity = now;
    } else if (now - lastActivity > m_ReadTimeout) {
      break;
    }
    Clock().Sleep(1);
  }
  return m_Error;
}

std::string CComPortBaseClass::ReadString(int wanted) {
  std::vector<char> buffer(kStringBufferSize);
  int received = 0;
  if (Read(buffer.data(), kStringBufferSize, received, wanted) != 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(received));
}

std::string CComPortBaseClass::ReadStringUntil(char terminator) {
  std::vector<char> buffer(kStringBufferSize);
  int received = 0;
  if (ReadUntil(buffer.data(), kStringBufferSize, received, terminator) != 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(received));
}

int CComPortBaseClass::SetLine(travo::ModemLine line, int on, int& field) {
  m_Error = 0;
  m_SystemError = 0;
  if (!IsOpen() || m_Line.CheckSettings() != 0) {
    m_Error = kSettingsUnreadable;
    return m_Error;
  }
  field = on != 0 ? 1 : 0;
  if (m_Line.SetModemLine(line, field != 0) != 0) m_Error = kSettingsRefused;
  return m_Error;
}

int CComPortBaseClass::SetDTR(int on) { return SetLine(travo::ModemLine::kDtr, on, m_bDTR); }
int CComPortBaseClass::SetRTS(int on) { return SetLine(travo::ModemLine::kRts, on, m_bRTS); }

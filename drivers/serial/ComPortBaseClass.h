// CComPortBaseClass: the program's wrapper around one serial port.
//
// Ports are opened by number (travo::SerialPortPath maps COMn to a device).
// Reads are loops of short line reads with their deadlines kept on
// travo::Clock(), so tests run them on a FakeClock while real bytes cross a
// pseudo-terminal.
//
// Error field: 0 none, 1 the port could not be opened, 2 its settings could
// not be read, 3 they could not be applied, 4 a read or write failed. It is
// sticky: while it is set, Write and the reads do nothing and return it
// (the reads with empty results); only Open, SetDTR and SetRTS clear it. The
// system error is the errno that came with error 1, 3 (from Open) or 4.
//
// An object is not locked: callers that use one port from two threads
// serialise their calls.
#pragma once

#include <cstdint>
#include <string>

#include "SerialLine.h"

class CComPortBaseClass {
 public:
  // Parity codes.
  static constexpr uint8_t kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3, kSpaceParity = 4;
  // Stop-bit codes; one and a half cannot be programmed (error 3).
  static constexpr uint8_t kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2;
  // Handshakes.
  static constexpr int kNoHandshake = 0, kHardwareHandshake = 1, kSoftwareHandshake = 2;
  // Buffer of ReadString and ReadStringUntil.
  static constexpr int kStringBufferSize = 4000;

  CComPortBaseClass() = default;
  virtual ~CComPortBaseClass();
  CComPortBaseClass(const CComPortBaseClass&) = delete;
  CComPortBaseClass& operator=(const CComPortBaseClass&) = delete;

  // Stores the settings, opens the port and programs it; the read timeout
  // is also the write time-out. 0 = ready, else the error code.
  int Open(int portNumber, uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits, int handshake,
           uint32_t readTimeoutMs);
  // Closes the port and opens it again with the stored port number (not
  // programmed). 0, or 1 with the system error.
  int OpenPort();
  void Close();
  bool IsOpen() const { return m_Line.IsOpen(); }
  // True when the port can be opened; a port held by another opener counts
  // as missing.
  static bool PortExists(int portNumber);
  // Stores the write time-out of the line; reads keep `ms` as their own
  // deadline. 0.
  int SetReadTimeout(uint32_t ms);

  int Write(const void* data, int length);
  int WriteString(const std::string& text);
  // Reads into `buffer`: one line read, or in read-until-full mode reads
  // until `wanted` bytes or more than the read timeout has passed. A wanted
  // count below 1 or above bufferSize - 1 means bufferSize - 1.
  int Read(char* buffer, int bufferSize, int& received, int wanted);
  // Reads a byte at a time until `terminator` came (it is kept), the buffer
  // holds bufferSize - 1 bytes, or the line has been quiet for more than the
  // read timeout.
  int ReadUntil(char* buffer, int bufferSize, int& received, char terminator);
  std::string ReadString(int wanted = -1);
  std::string ReadStringUntil(char terminator);

  // Clear the error, check the settings (2), store the state and set the
  // line (3 with system error 0 when that fails).
  int SetDTR(int on);
  int SetRTS(int on);

  void SetReadUntilFull(bool on) { m_bReadUntilFull = on ? 1 : 0; }
  int GetError() const { return m_Error; }
  uint32_t GetSystemError() const { return m_SystemError; }

 private:
  int SetLine(travo::ModemLine line, int on, int& field);

  travo::SerialLine m_Line;
  int32_t m_Error = 0;
  uint32_t m_SystemError = 0;
  int32_t m_PortNumber = 1;
  uint32_t m_BaudRate = 9600;
  uint8_t m_DataBits = 8;
  uint8_t m_Parity = kNoParity;
  uint8_t m_StopBits = kOneStopBit;
  uint32_t m_ReadTimeout = 500;
  int32_t m_Handshake = kNoHandshake;
  int32_t m_bDTR = 0;
  int32_t m_bRTS = 1;
  int32_t m_bReadUntilFull = 0;
};

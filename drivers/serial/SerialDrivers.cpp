#include "SerialDrivers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Clock.h"
#include "Format.h"
#include "GPIBCommandList.h"
#include "SerialAnswers.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CDriverCOMInstrument, CDriverGeneric)
IMPLEMENT_DYNCREATE(CDriverFujikuraSplicer, CDriverCOMInstrument)
IMPLEMENT_DYNCREATE(CDriverIOLONFilter, CDriverCOMInstrument)

// --- CDriverCOMInstrument

void CDriverCOMInstrument::Initialize() {
  if (!IsInitialized()) {
    m_COMPort = m_Properties.GetInt("COMPortNo", 1);
    m_Properties.SetInt("COMPortNo", m_COMPort);
  }
  CDriverGeneric::Initialize();
}

int CDriverCOMInstrument::CheckConnection(int* value) {
  if (value) *value = 0;
  return 1;
}

int CDriverCOMInstrument::Connect() {
  if (m_bConnected) Disconnect();
  int result = LoadCommandList() != 0 ? kBadDriverFile : 0;
  m_bConnected = result == 0 ? 1 : 0;
  Uninitialize();
  if (result == 0 && !m_bNoActivation) result = Activate();
  if (result != 0) Disconnect();
  return result;
}

int CDriverCOMInstrument::Disconnect() {
  m_bConnected = 0;
  return 0;
}

int CDriverCOMInstrument::IsLocked() { return m_bLocked; }

int CDriverCOMInstrument::Lock() {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_bLocked) return 0;
  m_bLocked = 1;
  return 1;
}

void CDriverCOMInstrument::Unlock() {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_bLocked = 0;
}

std::string CDriverCOMInstrument::GetDisplayName() {
  Initialize();
  return travo::StrFormat("%s (COM%d)", m_Properties.GetStringEx("ModelCode", GetShortName()).c_str(), m_COMPort);
}

int CDriverCOMInstrument::Activate() {
  if (GetCommandList()) {
    RunScript("OnDevCaps");
    Uninitialize();
    RunScript("OnActivate");
  }
  return 0;
}

// --- CDriverFujikuraSplicer

CDriverFujikuraSplicer::~CDriverFujikuraSplicer() { StopPolling(); }

int CDriverFujikuraSplicer::Connect() {
  int result = CDriverCOMInstrument::Connect();
  if (result == 0) {
    std::unique_lock<std::mutex> port(m_PortLock);
    if (m_COMPort < 1 || m_Port.Open(m_COMPort, 19200, 8, CComPortBaseClass::kNoParity, CComPortBaseClass::kOneStopBit,
                                     CComPortBaseClass::kNoHandshake, 500) != 0) {
      result = kPortError;
    } else {
      m_Port.SetDTR(1);
      m_Port.ReadString();
      port.unlock();
      {
        std::lock_guard<std::mutex> queue(m_QueueLock);
        m_Lines.clear();
      }
      if (!m_PollThread.IsRunning()) m_PollThread.Start([this](travo::WorkerThread& self) { Poll(self); });
    }
  }
  if (result != 0) Disconnect();
  m_bConnected = result == 0 ? 1 : 0;
  return result;
}

int CDriverFujikuraSplicer::Disconnect() {
  CDriverCOMInstrument::Disconnect();
  StopPolling();
  return 0;
}

void CDriverFujikuraSplicer::StopPolling() {
  // The poll thread looks at its stop request once per round, which is one
  // short read or a wait that the request ends, so this returns at once;
  // it is never terminated.
  m_PollThread.Stop();
}

void CDriverFujikuraSplicer::Poll(travo::WorkerThread& self) {
  std::string pending;
  std::vector<std::string> lines;
  while (!self.StopRequested()) {
    std::string text;
    {
      std::lock_guard<std::mutex> port(m_PortLock);
      text = m_Port.ReadString();
    }
    if (text.empty()) {
      self.WaitForStop(50);
      continue;
    }
    pending += text;
    travo::TakeCompleteLines(pending, lines);
    if (!lines.empty()) {
      std::lock_guard<std::mutex> queue(m_QueueLock);
      for (auto& line : lines) m_Lines.push_back(std::move(line));
      lines.clear();
    }
  }
}

int CDriverFujikuraSplicer::SendCommand(const std::string& command) {
  {
    std::lock_guard<std::mutex> port(m_PortLock);
    m_Port.WriteString(command);
  }
  travo::Clock().Sleep(100);
  return 0;
}

std::string CDriverFujikuraSplicer::PopLine() {
  std::lock_guard<std::mutex> queue(m_QueueLock);
  if (m_Lines.empty()) return {};
  std::string line = std::move(m_Lines.front());
  m_Lines.pop_front();
  return line;
}

// --- CIOLONFilter

int CIOLONFilter::Connect() {
  if (m_PortNumber < 1) return CDriverCOMInstrument::kPortError;
  if (Open(m_PortNumber, static_cast<uint32_t>(m_BaudRate), static_cast<uint8_t>(m_DataBits),
           static_cast<uint8_t>(m_Parity), static_cast<uint8_t>(m_StopBits), m_Handshake,
           static_cast<uint32_t>(m_ReadTimeoutMs)) != 0)
    return CDriverCOMInstrument::kPortError;
  ReadString();
  // Whatever answers is not the filter: the port is given back either way.
  if (Identify().find("Iolon Tunable Filter") == std::string::npos || SetChannel(14) != 14) {
    Close();
    return CDriverCOMInstrument::kNotPresent;
  }
  m_bConnected = 1;
  return 0;
}

std::string CIOLONFilter::Identify() {
  WriteString("IDN?\r\n");
  return ReadStringUntil('>');
}

int CIOLONFilter::SetChannel(int channel) {
  if (!IsOpen()) return -1;
  std::string command = travo::StrFormat("CHN=%d\r\n", channel);
  WriteString(command);
  return travo::ParseFilterChannel(ReadStringUntil('>'), command.size());
}

double CIOLONFilter::WavelengthOfChannel(int channel) const {
  channel = std::clamp(channel, m_FirstChannel, m_LastChannel);
  return (channel - 1) * m_ChannelSpacing + m_FirstChannelWavelength;
}

int CIOLONFilter::ChannelOfWavelength(double nm) const {
  double n = (nm - m_FirstChannelWavelength) / m_ChannelSpacing + 0.5;
  // Clamp before converting, so far-off or non-finite values stay defined.
  if (!(n < m_LastChannel)) return m_LastChannel;
  if (!(n > -1.0)) return m_FirstChannel;
  return std::clamp(static_cast<int>(n) + 1, m_FirstChannel, m_LastChannel);
}

void CIOLONFilter::SetChannelGrid(double firstChannelWavelength, double spacing, int firstChannel, int lastChannel) {
  // A zero or non-finite spacing would make every channel computation
  // undefined.
  if (!(spacing > 0.0) || !std::isfinite(spacing) || !std::isfinite(firstChannelWavelength) ||
      firstChannel > lastChannel)
    return;
  m_FirstChannelWavelength = firstChannelWavelength;
  m_ChannelSpacing = spacing;
  m_FirstChannel = firstChannel;
  m_LastChannel = lastChannel;
}

// --- CDriverIOLONFilter

int CDriverIOLONFilter::Connect() {
  int result = CDriverCOMInstrument::Connect();
  if (result == 0) {
    m_Filter.m_PortNumber = m_COMPort;
    result = m_Filter.Connect();
  }
  if (result != 0) Disconnect();
  m_bConnected = result == 0 ? 1 : 0;
  return result;
}

// --- CDMM3850

void CDMM3850::LoadComPort() { m_PortNumber = travo::AppSettings().GetSettingInt("DMM3850", "ComPortNo", -1); }
void CDMM3850::SaveComPort() { travo::AppSettings().WriteSettingInt("DMM3850", "ComPortNo", m_PortNumber); }

int CDMM3850::Connect() {
  if (m_PortNumber < 1) return kNoPort;
  int result = Open(m_PortNumber, static_cast<uint32_t>(m_BaudRate), static_cast<uint8_t>(m_DataBits),
                    static_cast<uint8_t>(m_Parity), static_cast<uint8_t>(m_StopBits), m_Handshake,
                    static_cast<uint32_t>(m_ReadTimeoutMs));
  if (result == 0) result = SetDTR(1);
  if (result == 0) result = SetRTS(0);
  if (result != 0) return result;
  if (ReadValue() == travo::kNoReading) {
    Close();
    return CDriverCOMInstrument::kNotPresent;
  }
  m_bConnected = 1;
  return 0;
}

double CDMM3850::ReadValue() {
  if (!IsOpen()) return travo::kNoReading;
  WriteString("D");
  return travo::ParseMultimeterReading(ReadString(14));
}

// The drivers of the serial-line instruments and the multimeter helper.
//
// - CDriverCOMInstrument: driver base for instruments on a COM port; keeps
//   the port number (property "COMPortNo"), loads the command list and runs
//   its activation scripts. It opens no port itself.
// - CDriverFujikuraSplicer: a fusion splicer; a poll thread collects its text
//   lines into a queue, which the splicer device empties with PopLine.
// - CDriverIOLONFilter with CIOLONFilter: a tunable filter of 100 channels.
// - CDMM3850: a multimeter read as a temperature meter; a port of its own,
//   not a driver.
//
// The three drivers are created by class name. Error codes are those of the
// link library's table: 60 the port could not be opened, 70 no instrument,
// 102 bad command file; CDMM3850::Connect also gives 5 without a port and
// passes the port's own errors (1 to 4) on.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "ComPortBaseClass.h"
#include "DriverGeneric.h"
#include "WorkerThread.h"

class CDriverCOMInstrument : public CDriverGeneric {
  DECLARE_DYNCREATE(CDriverCOMInstrument)

 public:
  static constexpr int kPortError = 60;
  static constexpr int kNotPresent = 70;
  static constexpr int kBadDriverFile = 102;

  CDriverCOMInstrument() = default;
  ~CDriverCOMInstrument() override = default;

  // On the first call after construction or Uninitialize: "COMPortNo"
  // (default 1) into the port number and back into the properties.
  void Initialize() override;
  int CheckConnection(int* value) override;
  // Disconnects first when connected, then reloads the command list (102
  // when that fails) and activates. The result: 0 or an error code.
  int Connect() override;
  // The connected flag, so that a device that uses the driver is active
  // from its Connect to its Disconnect.
  int IsConnected() override { return m_bConnected; }
  int Disconnect() override;
  int IsLocked() override;
  int Lock() override;
  void Unlock() override;
  // "<ModelCode> (COM<n>)"; without "ModelCode" the short name stands first.
  std::string GetDisplayName() override;
  // Runs "OnDevCaps", uninitialises and runs "OnActivate" when there is a
  // command list. 0.
  virtual int Activate();

  bool IsConnectedFlag() const { return m_bConnected != 0; }

 protected:
  int m_COMPort = 1;
  int m_bConnected = 0;
  int m_bNoActivation = 0;
  int m_bLocked = 0;
  std::mutex m_Lock;
};

class CDriverFujikuraSplicer : public CDriverCOMInstrument {
  DECLARE_DYNCREATE(CDriverFujikuraSplicer)

 public:
  CDriverFujikuraSplicer() = default;
  // Stops the poll thread before the port goes.
  ~CDriverFujikuraSplicer() override;

  // Opens the port (19200 baud, 8N1, no handshake, 500 ms; 60 on failure),
  // raises DTR, drops what waits on the line, empties the queue and starts
  // the poll thread.
  int Connect() override;
  // Stops the poll thread; the port stays open.
  int Disconnect() override;
  // Writes the command and waits 100 ms. Only the poll thread reads the
  // port, so the answer reaches the line queue. 0.
  virtual int SendCommand(const std::string& command);
  // The oldest queued line without its line end; empty when none. Any
  // thread.
  std::string PopLine();

  bool IsPolling() const { return m_PollThread.IsRunning(); }

 private:
  void StopPolling();
  void Poll(travo::WorkerThread& self);

  CComPortBaseClass m_Port;
  std::mutex m_PortLock;  // the poll thread reads while another thread writes
  travo::WorkerThread m_PollThread;
  std::mutex m_QueueLock;
  std::deque<std::string> m_Lines;
};

class CIOLONFilter : public CComPortBaseClass {
 public:
  CIOLONFilter() { SetReadUntilFull(true); }

  // Opens the port (60), drops what waits on the line, identifies the
  // filter and sets channel 14 (70 when either fails; the port is closed
  // then). 0 when connected.
  int Connect();
  // Writes "IDN?" and reads up to the prompt ">".
  std::string Identify();
  // Sets the channel; the channel the filter reports, -1 when the port is
  // closed or the answer holds no number.
  int SetChannel(int channel);
  int SetWavelength(double nm) { return SetChannel(ChannelOfWavelength(nm)); }
  // The channel is clamped to the filter's channels.
  double WavelengthOfChannel(int channel) const;
  // The nearest channel, clamped to the filter's channels.
  int ChannelOfWavelength(double nm) const;
  double GetChannelSpacing() const { return m_ChannelSpacing; }
  // Another channel grid (a filter model of other channels); ignored unless
  // the spacing is positive and the channel range not empty.
  void SetChannelGrid(double firstChannelWavelength, double spacing, int firstChannel, int lastChannel);

  int m_PortNumber = 1;
  bool IsConnected() const { return m_bConnected != 0; }

 private:
  double m_FirstChannelWavelength = 1527.586 - 0.13;
  double m_ChannelSpacing = (1567.099 - 1527.586) / (100 - 1);
  int m_FirstChannel = 1;
  int m_LastChannel = 100;
  int m_BaudRate = 9600;
  int m_ReadTimeoutMs = 500;
  int m_Handshake = kNoHandshake;
  int m_DataBits = 8;
  int m_Parity = kNoParity;
  int m_StopBits = kOneStopBit;
  int m_bConnected = 0;
};

class CDriverIOLONFilter : public CDriverCOMInstrument {
  DECLARE_DYNCREATE(CDriverIOLONFilter)

 public:
  CDriverIOLONFilter() = default;
  ~CDriverIOLONFilter() override = default;

  // The base's Connect, then the filter's on the driver's port.
  int Connect() override;
  int SetWavelength(double nm) { return m_Filter.SetWavelength(nm); }
  double WavelengthOfChannel(int channel) const { return m_Filter.WavelengthOfChannel(channel); }
  int ChannelOfWavelength(double nm) const { return m_Filter.ChannelOfWavelength(nm); }
  double GetChannelSpacing() const { return m_Filter.GetChannelSpacing(); }
  void SetChannelGrid(double firstChannelWavelength, double spacing, int firstChannel, int lastChannel) {
    m_Filter.SetChannelGrid(firstChannelWavelength, spacing, firstChannel, lastChannel);
  }
  CIOLONFilter& GetFilter() { return m_Filter; }

 private:
  CIOLONFilter m_Filter;
};

class CDMM3850 : public CComPortBaseClass {
 public:
  static constexpr int kNoPort = 5;

  CDMM3850() { SetReadUntilFull(true); }

  // The port is the setting "ComPortNo" of "DMM3850" (-1 when unset).
  void LoadComPort();
  void SaveComPort();
  // 5 without a port; the port's error; 70 (port closed) when no reading
  // comes. 0 when connected.
  int Connect();
  // Writes "D" and reads the 14-character answer: the reading, or -256.0.
  double ReadValue();

  int m_PortNumber = 1;
  bool IsConnected() const { return m_bConnected != 0; }

 private:
  int m_BaudRate = 1200;
  int m_ReadTimeoutMs = 1000;
  int m_Handshake = kNoHandshake;
  int m_DataBits = 7;
  int m_Parity = kNoParity;
  int m_StopBits = kTwoStopBits;
  int m_bConnected = 0;
};

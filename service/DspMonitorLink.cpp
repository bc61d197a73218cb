#include "DspMonitorLink.h"

#include <algorithm>
#include <fstream>

#include "BoundedRead.h"
#include "Clock.h"
#include "ComPortBaseClass.h"

namespace travo::dspmon {

namespace {

constexpr std::string_view kCouldNotOpenComPort = "!!! Error : Could not open ComPort\r\n";
constexpr std::string_view kComportError = " comportError...\r\n";
// Terminal waits poll the text this often between pumps.
constexpr uint32_t kWaitPollMs = 10;
constexpr int kFindBaudTenths = 10;
constexpr int kAutoDetectTenths = 3;
constexpr int kReadyTenths = 10;
constexpr int kUploadDoneTenths = 35;
constexpr int kDiagMenuTenths = 5;
// A drain of the DIAG menu stops after this many full blocks, so a line that
// never goes quiet cannot hold the window.
constexpr int kMaxDrainReads = 64;

bool Contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

class ComPortDspMonitorPort final : public IDspMonitorPort {
 public:
  int Open(int port, uint32_t baud, int handshake) override {
    return m_Port.Open(port, baud, 8, CComPortBaseClass::kNoParity, CComPortBaseClass::kOneStopBit, handshake,
                       kWriteTimeoutMs);
  }
  void Close() override { m_Port.Close(); }
  bool IsOpen() const override { return m_Port.IsOpen(); }
  int Write(std::string_view bytes) override {
    if (!m_Port.IsOpen()) return -1;
    return m_Port.Write(bytes.data(), static_cast<int>(bytes.size()));
  }
  int Read(std::string& out, size_t maxBytes) override {
    if (!m_Port.IsOpen()) return -1;
    if (maxBytes == 0) return m_Port.GetError();
    m_Buffer.resize(maxBytes + 1);
    int received = 0;
    int error = m_Port.Read(m_Buffer.data(), static_cast<int>(m_Buffer.size()), received, static_cast<int>(maxBytes));
    out.append(m_Buffer.data(), static_cast<size_t>(received));
    return error;
  }
  int SetDtr(bool on) override { return m_Port.SetDTR(on ? 1 : 0); }
  int SetRts(bool on) override { return m_Port.SetRTS(on ? 1 : 0); }

 private:
  CComPortBaseClass m_Port;
  std::string m_Buffer;
};

}  // namespace

const char* MonitorStateName(MonitorState state) {
  switch (state) {
    case MonitorState::kBios:
      return "BIOS";
    case MonitorState::kDiag:
      return "DIAG";
    case MonitorState::kInitDiag:
      return "INITDIAG";
    case MonitorState::kMain:
      return "MAIN";
    case MonitorState::kUnrecognised:
      break;
  }
  return "UNRECOGNISED";
}

std::unique_ptr<IDspMonitorPort> MakeComPortDspMonitorPort() { return std::make_unique<ComPortDspMonitorPort>(); }

// ---- DspTerminalText ----------------------------------------------------------

DspTerminalText::DspTerminalText(size_t limit) : m_Limit(limit) {}

void DspTerminalText::SetMark(size_t position) {
  m_Mark = std::min(position, m_Text.size());
  ++m_Revision;
}

void DspTerminalText::MarkEnd() { SetMark(m_Text.size()); }

bool DspTerminalText::Append(std::string_view text, bool moveMark) {
  bool trimmed = false;
  if (m_Text.size() * 10 > m_Limit * 8) {
    size_t n = std::min(kTrimCount, m_Text.size());
    m_Text.erase(0, n);
    m_Mark = m_Mark > n ? m_Mark - n : 0;
    trimmed = true;
  }
  m_Text.append(text);
  if (moveMark) m_Mark = m_Text.size();
  ++m_Revision;
  return trimmed;
}

void DspTerminalText::Clear() {
  m_Text.clear();
  m_Mark = 0;
  ++m_Revision;
}

std::string_view DspTerminalText::AfterMark() const { return std::string_view(m_Text).substr(m_Mark); }

bool DspTerminalText::FoundAfterMark(std::string_view marker) const { return Contains(AfterMark(), marker); }

// ---- Configuration files --------------------------------------------------------

int ReadConfigFile(const std::string& path, std::string& text) {
  text.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return 1;
  std::string data(kMaxConfigBytes + 1, '\0');
  file.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (file.bad()) return 1;
  data.resize(static_cast<size_t>(file.gcount()));
  if (data.size() > kMaxConfigBytes) return 2;
  text = std::move(data);
  return 0;
}

bool ReadUploadFile(const std::string& path, std::string& bytes) {
  std::string error;
  return ReadFileBounded(path, kMaxUploadFileBytes, bytes, error) == ReadResult::ok;
}

// ---- Terminal style ----------------------------------------------------------------

DspMonitorLink::DspMonitorLink(IDspMonitorPort& port) : m_Port(port) {}

void DspMonitorLink::SetPump(std::function<void()> pump) { m_Pump = std::move(pump); }

bool DspMonitorLink::ReceiveWhenDue() {
  // The receive timer: one step every 100 ms.
  uint32_t now = Clock().GetTickCount();
  if (m_ReceiveStarted && static_cast<int32_t>(now - m_NextReceive) < 0) return false;
  m_ReceiveStarted = true;
  m_NextReceive = now + kReceivePeriodMs;
  ReceiveStep();
  return true;
}

void DspMonitorLink::Pump() {
  if (m_Pump)
    m_Pump();
  else
    ReceiveWhenDue();
}

int DspMonitorLink::OpenTerminalPort(uint32_t baud) {
  if (m_Port.Open(m_PortNumber, baud, m_Handshake) != 0) {
    m_Terminal.Append(kCouldNotOpenComPort, true);
    return -1;
  }
  return 0;
}

bool DspMonitorLink::ReceiveStep() {
  if (!m_Port.IsOpen()) return false;
  std::string received;
  m_Port.Read(received, kReceiveBytes);
  if (received.empty()) return false;
  m_Terminal.Append(received);
  return true;
}

int DspMonitorLink::SendTyped(char c) { return c == '\r' ? Send("\r\n") : Send(std::string_view(&c, 1)); }

int DspMonitorLink::Send(std::string_view bytes) {
  if (!m_Port.IsOpen()) return -1;
  return m_Port.Write(bytes);
}

int DspMonitorLink::WaitForText(std::string_view marker, int tenths) {
  uint32_t start = Clock().GetTickCount();
  uint32_t limit = tenths > 0 ? static_cast<uint32_t>(tenths) * 100u : 0u;
  while (Clock().GetTickCount() - start < limit) {
    Pump();
    if (m_Terminal.FoundAfterMark(marker)) return 0;
    Clock().Sleep(kWaitPollMs);
  }
  return -1;
}

int DspMonitorLink::FindBaudRate(std::string_view command, std::string_view marker) {
  uint32_t before = m_BaudRate;
  for (uint32_t rate : kTerminalBaudRates) {
    if (OpenTerminalPort(rate) != 0) return -2;
    // Only an answer at this rate counts: a reply left from an earlier probe
    // (or an earlier search) would make the wrong rate current.
    m_Terminal.MarkEnd();
    Send(command);
    if (WaitForText(marker, kFindBaudTenths) == 0) {
      m_BaudRate = rate;
      if (m_RateChosen) m_RateChosen(rate);
      m_Terminal.MarkEnd();
      return 0;
    }
  }
  OpenTerminalPort(before);
  return -1;
}

int DspMonitorLink::CheckBios() {
  int r = FindBaudRate(kCmdHelp, kBiosPrompt);
  return r == 0 ? 1 : r;
}

int DspMonitorLink::CheckDiag() {
  int r = FindBaudRate(kCmdProbe, kDiagBanner);
  if (r == 0) return 2;
  if (r == -2) return r;
  r = FindBaudRate(kCmdProbe, kInitDiagBanner);
  return r == 0 ? 3 : r;
}

int DspMonitorLink::AutoDetect(MonitorState& state) {
  state = MonitorState::kUnrecognised;
  for (uint32_t rate : kTerminalBaudRates) {
    if (OpenTerminalPort(rate) != 0) return -1;
    m_Terminal.MarkEnd();
    Send(kCmdHelp);
    if (WaitForText(kBiosPrompt, kAutoDetectTenths) == 0) {
      state = MonitorState::kBios;
    } else if (WaitForText(kDiagBanner, kAutoDetectTenths) == 0) {
      state = MonitorState::kDiag;
    } else if (WaitForText(kInitDiagBanner, kAutoDetectTenths) == 0) {
      state = MonitorState::kInitDiag;
    } else {
      m_Terminal.MarkEnd();
      Send(kCmdIdentify);
      state = WaitForText(kMainReply, kAutoDetectTenths) == 0 ? MonitorState::kMain : MonitorState::kUnrecognised;
    }
    if (state != MonitorState::kUnrecognised) {
      m_BaudRate = rate;
      if (m_RateChosen) m_RateChosen(rate);
      return 0;
    }
  }
  return 0;
}

TerminalUpload DspMonitorLink::TerminalUploadConfig(std::string_view text) {
  if (text.size() > kMaxConfigBytes) return TerminalUpload::kTooLarge;
  if (Send(kCmdUpload) != 0 || Send(kCmdConfigFile) != 0) return TerminalUpload::kWriteFailed;
  if (WaitForText(kTerminalConfigReady, kReadyTenths) != 0) return TerminalUpload::kNotReady;
  m_Terminal.MarkEnd();
  if (Send(text) != 0) return TerminalUpload::kWriteFailed;
  if (WaitForText(kConfigDone, kUploadDoneTenths) != 0) return TerminalUpload::kTimeout;
  if (!m_Terminal.FoundAfterMark(text)) return TerminalUpload::kVerifyFailed;
  m_Terminal.MarkEnd();
  return TerminalUpload::kOk;
}

TerminalUpload DspMonitorLink::TerminalUploadIntelHex(std::string_view bytes,
                                                      const std::function<void(int)>& progress) {
  if (Send(kCmdUpload) != 0 || Send(kCmdIntelHexFile) != 0) return TerminalUpload::kWriteFailed;
  if (WaitForText(kIntelHexReady, kReadyTenths) != 0) return TerminalUpload::kNotReady;
  for (size_t sent = 0; sent < bytes.size();) {
    Pump();
    m_Terminal.MarkEnd();
    if (progress) progress(static_cast<int>(sent * 100 / bytes.size()));
    std::string_view chunk = bytes.substr(sent, kTerminalChunkBytes);
    if (Send(chunk) != 0) return TerminalUpload::kWriteFailed;
    sent += chunk.size();
  }
  if (WaitForText(kTerminalHexDone, kUploadDoneTenths) != 0) return TerminalUpload::kTimeout;
  return TerminalUpload::kOk;
}

int DspMonitorLink::StartDiag() {
  m_Terminal.Append(">>> Boot into DIAG...\r\n", true);
  if (int r = Send(kCmdLoad); r != 0) return r;
  return Send(kDiagAddress);
}

CommandInterface DspMonitorLink::TerminalEnterCommandInterface() {
  if (Send(kCmdHandshakeRtsCts) != 0) return CommandInterface::kWriteFailed;
  if (WaitForText(kHandshakeSet, kDiagMenuTenths) != 0) {
    if (Send(kCmdHandshakeRtsCts) != 0) return CommandInterface::kWriteFailed;
    if (WaitForText(kHandshakeSet, kDiagMenuTenths) != 0) return CommandInterface::kNoHandshake;
  }
  if (Send(kCmdCommandInterface) != 0) return CommandInterface::kWriteFailed;
  if (WaitForText(kCommandInterfaceReady, kDiagMenuTenths) != 0) return CommandInterface::kNotReady;
  return CommandInterface::kOk;
}

// ---- Page-6 style --------------------------------------------------------------------

void DspMonitorLink::SetPage6Output(std::function<void(const std::string&)> append,
                                    std::function<void(const std::string&)> replace) {
  m_Page6Append = std::move(append);
  m_Page6Replace = std::move(replace);
}

void DspMonitorLink::Page6Append(const std::string& text) {
  if (m_Page6Append) m_Page6Append(text);
}

uint32_t DspMonitorLink::SettleTimeMs(uint32_t baud) { return baud == 115200 ? 100 : 500; }

int DspMonitorLink::OpenPage6Port(int port, uint32_t baud) {
  m_PortNumber = port;
  int r = m_Port.Open(port, baud, kHandshakeXonXoff);
  if (r == 0) r = m_Port.SetDtr(true);
  if (r == 0) r = m_Port.SetRts(false);
  if (r != 0 && m_Page6Replace) m_Page6Replace(std::string(kComportError));
  return r;
}

int DspMonitorLink::SendAndRead(std::string_view command, size_t bytes, std::string& reply) {
  reply.clear();
  if (int r = Send(command); r != 0) return r;
  Clock().Sleep(SettleTimeMs(m_BaudRate));
  return m_Port.Read(reply, bytes);
}

int DspMonitorLink::DetectBaudRate() {
  m_BaudRate = 0;
  Page6Append("testing Baudrate :");
  bool anything = false;
  for (uint32_t rate : kPage6BaudRates) {
    if (OpenPage6Port(m_PortNumber, rate) != 0) return 4;
    std::string block;
    Send(kCmdHelp);
    Clock().Sleep(SettleTimeMs(rate));
    m_Port.Read(block, 1000);
    Page6Append(".");
    anything = anything || !block.empty();
    if (Contains(block, kBiosPrompt)) {
      m_BaudRate = rate;
      Page6Append("finished.\r\n");
      return 0;
    }
  }
  // A monitor that keeps silent at the rates it does not speak is still
  // searched at every rate; only silence at all of them means no BIOS.
  if (!anything) return 1;
  Page6Append("\r\n no matching Baudrate found. Please type in Baudrate\r\n");
  return 2;
}

int DspMonitorLink::WaitForFirstReply(std::string& reply) {
  for (int polls = 0;;) {
    size_t before = reply.size();
    m_Port.Read(reply, 1);
    if (reply.size() > before) {
      Clock().Sleep(200);
      return 0;
    }
    Clock().Sleep(100);
    if (++polls >= 51) return 1;
  }
}

Page6Upload DspMonitorLink::Page6UploadIntelHex(std::string_view first, std::string_view second, std::string_view bytes,
                                                const std::function<void(int)>& progress, std::string& reply) {
  reply.clear();
  if (Send(first) != 0) return Page6Upload::kWriteError;
  if (!second.empty() && Send(second) != 0) return Page6Upload::kWriteError;
  Clock().Sleep(200);
  for (size_t sent = 0; sent < bytes.size();) {
    std::string_view chunk = bytes.substr(sent, kPage6ChunkBytes);
    if (Send(chunk) != 0) return Page6Upload::kWriteError;
    sent += chunk.size();
    Clock().Sleep(20);
    std::string echo;
    if (chunk.size() > 1 && m_Port.Read(echo, chunk.size() - 1) != 0) return Page6Upload::kReadError;
    if (progress) progress(static_cast<int>(sent * 100 / bytes.size()));
  }
  m_Port.Read(reply, 2000);
  if (Contains(reply, kPage6UploadDone)) return Page6Upload::kOk;
  Clock().Sleep(3000);
  m_Port.Read(reply, 1000);
  return Contains(reply, kPage6UploadDone) ? Page6Upload::kOk : Page6Upload::kNoSuccess;
}

Page6ConfigResult DspMonitorLink::Page6UploadConfig(std::string_view text) {
  Page6ConfigResult result;
  if (text.size() > kMaxConfigBytes) {
    result.status = 3;
    return result;
  }
  if (Send(kCmdUpload) != 0 || Send(kCmdConfigFile) != 0) {
    result.status = 4;
    return result;
  }
  std::string reply;
  if (WaitForFirstReply(reply) != 0) {
    Page6Append("timeout\r\n");
    result.status = 1;
    return result;
  }
  Clock().Sleep(800);
  m_Port.Read(reply, 400);
  if (!Contains(reply, kPage6ConfigReady)) {
    result.status = 2;
    return result;
  }
  Page6Append("upload startet\r\n");
  std::string echo;
  if (SendAndRead(text, text.size(), echo) != 0) {
    result.status = 4;
    return result;
  }
  result.comparisonOk = echo == text;
  std::string done;
  if (WaitForFirstReply(done) != 0) Page6Append("timeout\r\n");
  m_Port.Read(done, 200);
  result.uploadOk = Contains(done, kConfigDone);
  return result;
}

CommandInterface DspMonitorLink::Page6EnterCommandInterface() {
  // Drain the DIAG menu first.
  for (int reads = 0; reads < kMaxDrainReads; ++reads) {
    std::string block;
    Clock().Sleep(500);
    m_Port.Read(block, 1000);
    if (block.size() <= 100) break;
  }
  std::string reply;
  if (SendAndRead(kCmdProbe, 2000, reply) != 0) return CommandInterface::kWriteFailed;
  if (!Contains(reply, kHandshakeSet) && SendAndRead(kCmdHandshakeRtsCts, 1000, reply) != 0)
    return CommandInterface::kWriteFailed;
  if (SendAndRead(kCmdCommandInterface, 1000, reply) != 0) return CommandInterface::kWriteFailed;
  return Contains(reply, kCommandInterfaceReady) ? CommandInterface::kOk : CommandInterface::kNotReady;
}

}  // namespace travo::dspmon

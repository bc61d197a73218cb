#include "DspMonitorLink.h"

namespace travo::dspmon {

const char* MonitorStateName(MonitorState state) {
  switch (state) {
    case MonitorState::kBios: return "BIOS";
    case MonitorState::kDiag: return "DIAG";
    case MonitorState::kInitDiag: return "INITDIAG";
    case MonitorState::kMain: return "MAIN";
    case MonitorState::kUnrecognised: break;
  }
  return "UNRECOGNISED";
}

std::unique_ptr<IDspMonitorPort> MakeComPortDspMonitorPort() { return nullptr; }

DspTerminalText::DspTerminalText(size_t limit) : m_Limit(limit) {}
void DspTerminalText::SetMark(size_t position) { m_Mark = position < m_Text.size() ? position : m_Text.size(); }
void DspTerminalText::MarkEnd() { m_Mark = m_Text.size(); }
bool DspTerminalText::Append(std::string_view text, bool moveMark) {
  m_Text.append(text);
  if (moveMark) MarkEnd();
  ++m_Revision;
  return false;
}
void DspTerminalText::Clear() {
  m_Text.clear();
  m_Mark = 0;
  ++m_Revision;
}
std::string_view DspTerminalText::AfterMark() const { return std::string_view(m_Text).substr(m_Mark); }
bool DspTerminalText::FoundAfterMark(std::string_view marker) const {
  return AfterMark().find(marker) != std::string_view::npos;
}

int ReadConfigFile(const std::string&, std::string& text) {
  text.clear();
  return 1;
}

DspMonitorLink::DspMonitorLink(IDspMonitorPort& port) : m_Port(port) {}
void DspMonitorLink::SetPump(std::function<void()> pump) { m_Pump = std::move(pump); }
int DspMonitorLink::OpenTerminalPort(uint32_t) { return -1; }
bool DspMonitorLink::ReceiveStep() { return false; }
int DspMonitorLink::SendTyped(char) { return -1; }
int DspMonitorLink::Send(std::string_view) { return -1; }
int DspMonitorLink::WaitForText(std::string_view, int) { return -1; }
int DspMonitorLink::FindBaudRate(std::string_view, std::string_view) { return -1; }
int DspMonitorLink::CheckBios() { return -1; }
int DspMonitorLink::CheckDiag() { return -1; }
int DspMonitorLink::AutoDetect(MonitorState& state) {
  state = MonitorState::kUnrecognised;
  return -1;
}
TerminalUpload DspMonitorLink::TerminalUploadConfig(std::string_view) { return TerminalUpload::kNotReady; }
TerminalUpload DspMonitorLink::TerminalUploadIntelHex(std::string_view, const std::function<void(int)>&) {
  return TerminalUpload::kNotReady;
}
int DspMonitorLink::StartDiag() { return -1; }
CommandInterface DspMonitorLink::TerminalEnterCommandInterface() { return CommandInterface::kNotReady; }
void DspMonitorLink::SetPage6Output(std::function<void(const std::string&)> append,
                                    std::function<void(const std::string&)> replace) {
  m_Page6Append = std::move(append);
  m_Page6Replace = std::move(replace);
}
uint32_t DspMonitorLink::SettleTimeMs(uint32_t baud) { return baud == 115200 ? 100 : 500; }
int DspMonitorLink::OpenPage6Port(int, uint32_t) { return -1; }
int DspMonitorLink::SendAndRead(std::string_view, size_t, std::string& reply) {
  reply.clear();
  return -1;
}
int DspMonitorLink::DetectBaudRate() { return 4; }
int DspMonitorLink::WaitForFirstReply(std::string&) { return 1; }
Page6Upload DspMonitorLink::Page6UploadIntelHex(std::string_view, std::string_view, std::string_view,
                                                const std::function<void(int)>&, std::string& reply) {
  reply.clear();
  return Page6Upload::kWriteError;
}
Page6ConfigResult DspMonitorLink::Page6UploadConfig(std::string_view) { return {4, false, false}; }
CommandInterface DspMonitorLink::Page6EnterCommandInterface() { return CommandInterface::kNotReady; }
void DspMonitorLink::DefaultPump() {}
void DspMonitorLink::Page6Append(const std::string& text) {
  if (m_Page6Append) m_Page6Append(text);
}

}  // namespace travo::dspmon

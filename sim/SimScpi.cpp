#include "SimScpi.h"

namespace travo::sim {

SimScpi::SimScpi(std::string idn) : m_idn(std::move(idn)) {}
void SimScpi::SetIdn(const std::string& idn) { m_idn = idn; }
void SimScpi::SetAnswer(const std::string&, const std::string&) {}
void SimScpi::SetAnswerDelay(const std::string&, uint32_t) {}
void SimScpi::WithholdAnswer(const std::string&) {}
void SimScpi::SetBinaryAnswer(const std::string&, const std::string&) {}
void SimScpi::SetStatusBits(uint8_t bits) { m_statusBits = bits; }
void SimScpi::Receive(const std::string&) {}
bool SimScpi::AnswerWaiting() { return false; }
uint8_t SimScpi::StatusByte() { return m_statusBits; }
std::string SimScpi::ReadAnswer(size_t, bool& complete) {
  complete = false;
  return {};
}
int64_t SimScpi::NextAnswerDueIn() { return -1; }
void SimScpi::Clear() {}
std::vector<SimScpi::Received> SimScpi::ReceivedLines() const { return {}; }
std::vector<std::string> SimScpi::ReceivedTexts() const { return {}; }
void SimScpi::ClearReceived() {}

SimScpiServer::SimScpiServer(SimScpi& model) : m_model(model) {}
SimScpiServer::~SimScpiServer() = default;
std::string SimScpiServer::Resource() const { return {}; }
void SimScpiServer::Serve() {}

}  // namespace travo::sim

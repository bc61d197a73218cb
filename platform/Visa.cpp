#include "Visa.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "Format.h"

namespace travo {

namespace {

std::mutex g_choiceMutex;
std::unique_ptr<IVisa> g_chosen;
std::atomic<IVisa*> g_installed{nullptr};
bool g_chosenIsVendor = false;

IVisa& ChosenVisa() {
  std::lock_guard lock(g_choiceMutex);
  if (!g_chosen) {
    g_chosen = LoadVendorVisa(VisaLibraryName());
    g_chosenIsVendor = g_chosen != nullptr;
    if (!g_chosen) g_chosen = MakeOwnVisa();
  }
  return *g_chosen;
}

}  // namespace

IVisa& Visa() {
  if (IVisa* installed = g_installed.load(std::memory_order_acquire)) return *installed;
  return ChosenVisa();
}

bool VisaReachesGpib() {
  if (g_installed.load(std::memory_order_acquire)) return true;
  ChosenVisa();
  std::lock_guard lock(g_choiceMutex);
  return g_chosenIsVendor;
}

void SetVisa(IVisa* visa) { g_installed.store(visa, std::memory_order_release); }

IVisa* InstalledVisa() { return g_installed.load(std::memory_order_acquire); }

std::string VisaLibraryName() {
  const char* name = std::getenv("TRAVO_VISA_LIBRARY");
  return name && *name ? name : "libvisa.so";
}

// --- RecordingVisa.

bool RecordingVisa::TakeFailure(const std::string& operation, ViStatus& status) {
  auto it = m_failures.find(operation);
  if (it == m_failures.end() || it->second.empty()) return false;
  status = it->second.front();
  it->second.pop_front();
  return true;
}

ViStatus RecordingVisa::OpenDefaultRM(ViSession& rm) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("OpenDefaultRM");
  ViStatus status;
  if (TakeFailure("OpenDefaultRM", status)) return status;
  rm = 1;
  m_timeouts[rm] = 2000;
  return kViSuccess;
}

ViStatus RecordingVisa::Open(ViSession rm, const std::string& resource, ViSession& instrument) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("Open " + resource);
  ViStatus status;
  if (TakeFailure("Open", status)) return status;
  if (!m_timeouts.count(rm)) return kViErrorInvalidObject;
  auto it = m_openResults.find(resource);
  if (it != m_openResults.end() && it->second < 0) return it->second;
  instrument = m_nextInstrument++;
  m_timeouts[instrument] = 2000;
  return kViSuccess;
}

ViStatus RecordingVisa::Close(ViSession session) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(StrFormat("Close %u", session));
  ViStatus status;
  if (TakeFailure("Close", status)) return status;
  return m_timeouts.erase(session) ? kViSuccess : kViErrorInvalidObject;
}

ViStatus RecordingVisa::SetAttribute(ViSession session, ViAttr attribute, uint32_t value) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(StrFormat("SetAttribute %u %X %u", session, attribute, value));
  ViStatus status;
  if (TakeFailure("SetAttribute", status)) return status;
  auto it = m_timeouts.find(session);
  if (it == m_timeouts.end()) return kViErrorInvalidObject;
  if (attribute != kViAttrTimeout) return kViErrorAttributeNotSupported;
  it->second = value;
  return kViSuccess;
}

ViStatus RecordingVisa::GetAttribute(ViSession session, ViAttr attribute, uint32_t& value) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(StrFormat("GetAttribute %u %X", session, attribute));
  ViStatus status;
  if (TakeFailure("GetAttribute", status)) return status;
  auto it = m_timeouts.find(session);
  if (it == m_timeouts.end()) return kViErrorInvalidObject;
  if (attribute != kViAttrTimeout) return kViErrorAttributeNotSupported;
  value = it->second;
  return kViSuccess;
}

ViStatus RecordingVisa::Write(ViSession instrument, const char* data, uint32_t count, uint32_t& written) {
  std::function<void(const std::string&)> onWrite;
  std::string text(data, count);
  {
    std::lock_guard lock(m_mutex);
    written = 0;
    m_calls.push_back(StrFormat("Write %u ", instrument) + text);
    ViStatus status;
    if (TakeFailure("Write", status)) return status;
    if (!m_timeouts.count(instrument)) return kViErrorInvalidObject;
    m_written.push_back(text);
    written = count;
    onWrite = m_onWrite;
  }
  if (onWrite) onWrite(text);
  return kViSuccess;
}

ViStatus RecordingVisa::Read(ViSession instrument, char* buffer, uint32_t capacity, uint32_t& count) {
  std::lock_guard lock(m_mutex);
  count = 0;
  m_calls.push_back(StrFormat("Read %u", instrument));
  ViStatus status;
  if (TakeFailure("Read", status)) return status;
  if (!m_timeouts.count(instrument)) return kViErrorInvalidObject;
  if (m_answers.empty()) return kViErrorTimeout;
  std::string& answer = m_answers.front();
  count = static_cast<uint32_t>(std::min<size_t>(capacity, answer.size()));
  answer.copy(buffer, count);
  if (count < answer.size()) {
    answer.erase(0, count);
    return kViSuccessMaxCount;
  }
  m_answers.pop_front();
  return kViSuccess;
}

ViStatus RecordingVisa::ReadSTB(ViSession instrument, uint16_t& status) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(StrFormat("ReadSTB %u", instrument));
  ViStatus failure;
  if (TakeFailure("ReadSTB", failure)) return failure;
  if (!m_timeouts.count(instrument)) return kViErrorInvalidObject;
  if (!m_statusBytes.empty()) {
    status = m_statusBytes.front();
    m_statusBytes.pop_front();
  } else {
    status = m_statusByte;
  }
  return kViSuccess;
}

void RecordingVisa::FailNext(const std::string& operation, ViStatus status) {
  std::lock_guard lock(m_mutex);
  m_failures[operation].push_back(status);
}

void RecordingVisa::SetOpenResult(const std::string& resource, ViStatus status) {
  std::lock_guard lock(m_mutex);
  m_openResults[resource] = status;
}

void RecordingVisa::QueueAnswer(const std::string& answer) {
  std::lock_guard lock(m_mutex);
  m_answers.push_back(answer);
}

void RecordingVisa::QueueStatusByte(uint16_t status) {
  std::lock_guard lock(m_mutex);
  m_statusBytes.push_back(status);
}

std::vector<std::string> RecordingVisa::Calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::vector<std::string> RecordingVisa::Written() const {
  std::lock_guard lock(m_mutex);
  return m_written;
}

size_t RecordingVisa::OpenSessions() const {
  std::lock_guard lock(m_mutex);
  return m_timeouts.size();
}

void RecordingVisa::ClearCalls() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
  m_written.clear();
}

}  // namespace travo

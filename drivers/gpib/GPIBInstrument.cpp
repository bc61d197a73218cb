#include "GPIBInstrument.h"

#include <cstdlib>

#include "Clock.h"
#include "CommandScript.h"
#include "Format.h"
#include "ScpiBlock.h"
#include "StringUtil.h"
#include "VelkGpibMaster.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"

IMPLEMENT_DYNCREATE(CDriverGPIBInstrument, CDriverGeneric)

namespace {

constexpr char kDefaultDescriptor[] = "GPIB0::20::INSTR";
constexpr uint16_t kMessageAvailable = 0x10;
constexpr uint32_t kReadBufferSize = 65536;
// No answer is taken beyond this: a block header may announce up to 1 GB.
constexpr size_t kMaxAnswerBytes = 64u << 20;
constexpr uint32_t kStepMs = 10;
// The VISA time-out while the input is drained: what still comes of a cut
// answer is on its way already.
constexpr uint32_t kDrainTimeoutMs = 100;
constexpr int kMaxDrainReads = 64;

// Milliseconds since `since` on the program clock (the tick count wraps).
uint32_t Elapsed(uint32_t since) { return travo::Clock().GetTickCount() - since; }

}  // namespace

// --- VisaResourceManager.

VisaResourceManager::~VisaResourceManager() {
  if (m_Handle != 0) travo::Visa().Close(m_Handle);
}

travo::ViStatus VisaResourceManager::Open() {
  std::lock_guard lock(m_mutex);
  if (m_Handle != 0) return 0;
  travo::ViSession handle = 0;
  const travo::ViStatus status = travo::Visa().OpenDefaultRM(handle);
  if (status < 0) return status;
  m_Handle = handle;
  return 0;
}

travo::ViStatus VisaResourceManager::Get(travo::ViSession& handle) {
  const travo::ViStatus status = Open();
  std::lock_guard lock(m_mutex);
  handle = status < 0 ? 0 : m_Handle;
  return status;
}

travo::ViStatus VisaResourceManager::Close() {
  std::lock_guard lock(m_mutex);
  if (m_Handle == 0) return travo::kViErrorClosingFailed;
  const travo::ViStatus status = travo::Visa().Close(m_Handle);
  if (status < 0) return status;
  m_Handle = 0;
  return 0;
}

bool VisaResourceManager::IsOpen() const {
  std::lock_guard lock(m_mutex);
  return m_Handle != 0;
}

VisaResourceManager& TheVisaResourceManager() {
  static VisaResourceManager manager;
  return manager;
}

// --- Object.

CDriverGPIBInstrument::CDriverGPIBInstrument() {
  m_Worker.Start([this](travo::WorkerThread& self) { WorkerMain(self); });
}

// The stop goes out before the disconnect, so that a long "W" or "S" entry
// cannot hold the disconnect's wait for the queue. Every wait of the worker
// ends on the stop and its transfers end within the I/O time-out, so the
// wait for it is bounded; the thread is joined, never terminated.
CDriverGPIBInstrument::~CDriverGPIBInstrument() {
  {
    std::lock_guard lock(m_QueueLock);
    m_Stop.Set();
    m_Interrupt.Set();
    m_WorkPending.Set();
  }
  if (!m_WorkerDone.Wait(m_Timeout + 2000))
    travo::AppLog().LogWarning("GPIB worker still busy at destruction", __FILE__, __LINE__);
  Disconnect();
  m_Worker.Stop();
}

bool CDriverGPIBInstrument::EmulationMode() { return travo::EmulationModeSetting(); }

void CDriverGPIBInstrument::Initialize() {
  m_VisaDescriptor = m_Properties.GetStringEx("VisaDescriptor", kDefaultDescriptor);
  travo::SetKeepingFlags(m_Properties, "VisaDescriptor",
                         [&](CPropertyList& list) { list.SetString("VisaDescriptor", m_VisaDescriptor); });
  {
    // The worker reads the delays for entries still queued.
    std::lock_guard lock(m_TransferLock);
    m_RxDelay = m_Properties.GetInt("GPIBRxDelay", m_RxDelay);
    m_TxDelay = m_Properties.GetInt("GPIBTxDelay", m_TxDelay);
  }
  CDriverGeneric::Initialize();
}

void CDriverGPIBInstrument::SetVisaDescriptor(const std::string& descriptor) {
  m_VisaDescriptor = descriptor;
  travo::SetKeepingFlags(m_Properties, "VisaDescriptor",
                         [&](CPropertyList& list) { list.SetString("VisaDescriptor", descriptor); });
}

int CDriverGPIBInstrument::HasVisaDescriptor(const std::string& descriptor) { return descriptor == m_VisaDescriptor; }
int CDriverGPIBInstrument::GetRxDelay() { return m_RxDelay; }
int CDriverGPIBInstrument::GetTxDelay() { return m_TxDelay; }

void CDriverGPIBInstrument::SetRxDelay(int ms) {
  {
    std::lock_guard lock(m_TransferLock);
    m_RxDelay = ms;
  }
  travo::SetKeepingFlags(m_Properties, "GPIBRxDelay", [&](CPropertyList& list) { list.SetInt("GPIBRxDelay", ms); });
}

void CDriverGPIBInstrument::SetTxDelay(int ms) {
  {
    std::lock_guard lock(m_TransferLock);
    m_TxDelay = ms;
  }
  travo::SetKeepingFlags(m_Properties, "GPIBTxDelay", [&](CPropertyList& list) { list.SetInt("GPIBTxDelay", ms); });
}

int CDriverGPIBInstrument::UseStatusByte() { return m_Properties.GetInt("UseStatusByte", 0) == 1; }
int CDriverGPIBInstrument::UseMAV() { return m_Properties.GetInt("UseMAV", 0) == 1; }
int CDriverGPIBInstrument::UseEOS() { return m_Properties.GetInt("UseEOS", 0) == 1; }
int CDriverGPIBInstrument::PreventSDC() { return m_Properties.GetInt("PreventSDC", 1) == 1; }

int CDriverGPIBInstrument::IsConnected() { return m_bConnected; }
int CDriverGPIBInstrument::IsLocked() { return m_bInUse; }

int CDriverGPIBInstrument::Lock() {
  if (m_bInUse) return 0;
  m_bInUse = 1;
  return 1;
}

void CDriverGPIBInstrument::Unlock() { m_bInUse = 0; }

namespace {

// The name an instrument is listed by, never empty: the short name, else
// the long name, else (before its command file was read, or when it could
// not be) the command file's name, else the driver's class.
std::string ListedName(CDriverGPIBInstrument& driver) {
  if (std::string name = driver.GetShortName(); !name.empty()) return name;
  if (std::string name = driver.GetLongName(); !name.empty()) return name;
  const std::string& file = driver.GetCommandFileName();
  std::string name = file.substr(file.find_last_of('/') + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string(driver.GetRuntimeClass()->m_lpszClassName) : name;
}

}  // namespace

std::string CDriverGPIBInstrument::GetDisplayName() {
  // Until an instrument has told its model (activation) the command file's
  // short name stands for it: a laser or meter just added is listed by what
  // it is, not by its address alone.
  std::string model = m_Properties.GetStringEx("ModelCode", "");
  if (model.empty()) model = ListedName(*this);
  // An emulated instrument is reached at no address.
  if (EmulationMode()) return model + " (Emulation)";
  // An address set in the properties sheet is taken at the next Initialize;
  // it is the one the driver will connect to, so it is the one listed.
  const std::string descriptor =
      IsInitialized() ? m_VisaDescriptor : m_Properties.GetStringEx("VisaDescriptor", kDefaultDescriptor);
  return travo::StrFormat("%s (%s)", model.c_str(), descriptor.c_str());
}

void CDriverGPIBInstrument::SetModelCode(const std::string& model) {
  travo::SetKeepingFlags(m_Properties, "ModelCode", [&](CPropertyList& list) { list.SetString("ModelCode", model); });
}

int CDriverGPIBInstrument::ResetSettings() {
  Uninitialize();
  return 0;
}

int CDriverGPIBInstrument::GetErrorResult(int& value, int reset) {
  value = m_Properties.GetInt("ErrorResult", 0);
  if (reset && value != 0) RunScript("OnResetErrorResult");
  return 0;
}

int CDriverGPIBInstrument::GetGPIBAddress(const std::string& descriptor) {
  if (descriptor.compare(0, 4, "GPIB") != 0) return -1;
  const size_t first = descriptor.find("::");
  if (first == std::string::npos) return -1;
  const size_t start = first + 2;
  const size_t end = std::min(descriptor.find("::", start), descriptor.size());
  if (end == start || end - start > 9) return -1;
  int address = 0;
  for (size_t i = start; i < end; ++i) {
    if (descriptor[i] < '0' || descriptor[i] > '9') return -1;
    address = address * 10 + (descriptor[i] - '0');
  }
  return address;
}

std::string CDriverGPIBInstrument::ReplaceFirst(const std::string& text, const std::string& marker,
                                                const std::string& replacement) {
  const size_t at = marker.empty() ? std::string::npos : text.find(marker);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + replacement + text.substr(at + marker.size());
}

// --- Transfers.

void CDriverGPIBInstrument::WaitSinceLastTransfer(int delay) {
  if (m_LastTransfer == 0 || delay <= 0) return;
  while (Elapsed(m_LastTransfer) < static_cast<uint32_t>(delay)) travo::Clock().Sleep(kStepMs);
}

namespace {
// 0 stands for "no transfer yet".
uint32_t TransferTime() {
  const uint32_t now = travo::Clock().GetTickCount();
  return now == 0 ? 1 : now;
}
}  // namespace

int CDriverGPIBInstrument::Write(const std::string& text) {
  std::lock_guard lock(m_TransferLock);
  WaitSinceLastTransfer(m_TxDelay);
  if (m_bUseMAV) {
    // Stale answers would be taken for the answer to this text.
    const uint32_t start = travo::Clock().GetTickCount();
    for (;;) {
      uint16_t status = 0;
      const int polled = PollStatusByte(status);
      if (polled < 0) return polled;
      if (!(status & kMessageAvailable) || Elapsed(start) >= m_WaitTimeout) break;
      std::string stale;
      int count = 0;
      WaitSinceLastTransfer(m_RxDelay);
      const int read = ReadNow(stale, count);
      m_LastTransfer = TransferTime();
      if (read < 0) return read;
    }
  }
  int result;
  if (m_bUseMaster) {
    result = MasterWrite(text);
  } else {
    uint32_t written = 0;
    const travo::ViStatus status = travo::Visa().Write(static_cast<travo::ViSession>(m_hInstrument), text.data(),
                                                       static_cast<uint32_t>(text.size()), written);
    result = status < 0 ? status : static_cast<int>(written);
  }
  m_LastTransfer = TransferTime();
  return result;
}

int CDriverGPIBInstrument::Read(std::string& text, int& count) {
  std::lock_guard lock(m_TransferLock);
  text.clear();
  count = 0;
  WaitSinceLastTransfer(m_RxDelay);
  if (m_bUseMAV) {
    uint16_t status = 0;
    if (PollStatusByte(status) >= 0 && !(status & kMessageAvailable)) return travo::kViErrorResponsePending;
  }
  const int result = ReadNow(text, count);
  m_LastTransfer = TransferTime();
  return result;
}

int CDriverGPIBInstrument::ReadNow(std::string& text, int& count) {
  text.clear();
  count = 0;
  if (m_bUseMaster) return MasterRead(text, count);
  std::string buffer(kReadBufferSize, '\0');
  for (;;) {
    uint32_t got = 0;
    const travo::ViStatus status =
        travo::Visa().Read(static_cast<travo::ViSession>(m_hInstrument), buffer.data(), kReadBufferSize, got);
    if (status < 0) {
      // The count tells what came before the failure (the caller drains it).
      count = static_cast<int>(std::min<size_t>(text.size() + got, kMaxAnswerBytes));
      text.clear();
      return status;
    }
    text.append(buffer.data(), std::min(got, kReadBufferSize));
    // A full buffer is a piece of a longer answer.
    if (status != travo::kViSuccessMaxCount) break;
    if (text.size() > kMaxAnswerBytes) {
      text.clear();
      return travo::kViErrorIo;
    }
  }
  count = static_cast<int>(text.size());
  return 0;
}

int CDriverGPIBInstrument::CompleteBlock(std::string& answer) {
  travo::ScpiBlockExtent block = travo::FindScpiBlock(answer);
  while (block.kind == travo::ScpiBlockExtent::kPartial ||
         (block.kind == travo::ScpiBlockExtent::kDefinite && answer.size() < block.size)) {
    // Every read either brings more of the block or fails within the I/O
    // time-out, so the block comes whole or the answer fails in time.
    std::string more;
    int count = 0;
    const int result = ReadNow(more, count);
    m_LastTransfer = TransferTime();
    if (result != 0) return result;
    if (more.empty() || answer.size() + more.size() > kMaxAnswerBytes) return travo::kViErrorIo;
    answer += more;
    block = travo::FindScpiBlock(answer);
  }
  return block.kind == travo::ScpiBlockExtent::kMalformed ? travo::kViErrorIo : 0;
}

void CDriverGPIBInstrument::DrainInput() {
  std::lock_guard lock(m_TransferLock);
  if (!m_bConnected) return;
  if (m_bUseMaster) {
    // The port answers the status byte: read while a message is available.
    for (int i = 0; i < kMaxDrainReads; ++i) {
      uint16_t status = 0;
      if (MasterPollStatus(status) != 0 || !(status & kMessageAvailable)) break;
      std::string dropped;
      int count = 0;
      if (MasterRead(dropped, count) != 0) break;
    }
    m_LastTransfer = TransferTime();
    return;
  }
  travo::IVisa& visa = travo::Visa();
  const auto session = static_cast<travo::ViSession>(m_hInstrument);
  uint32_t saved = 0;
  const bool shortened = visa.GetAttribute(session, travo::kViAttrTimeout, saved) >= 0 &&
                         visa.SetAttribute(session, travo::kViAttrTimeout, kDrainTimeoutMs) >= 0;
  std::string buffer(kReadBufferSize, '\0');
  size_t dropped = 0;
  for (int i = 0; i < kMaxDrainReads; ++i) {
    uint32_t got = 0;
    const travo::ViStatus status = visa.Read(session, buffer.data(), kReadBufferSize, got);
    dropped += got;
    if (status < 0 || got == 0) break;
  }
  if (shortened) visa.SetAttribute(session, travo::kViAttrTimeout, saved);
  m_LastTransfer = TransferTime();
  if (dropped > 0)
    travo::AppLog().LogInfo(travo::StrFormat("GPIB input drained: %zu bytes", dropped), __FILE__, __LINE__);
}

int CDriverGPIBInstrument::PollStatusByte(uint16_t& status) {
  std::lock_guard lock(m_TransferLock);
  if (m_RxDelay != 0) WaitSinceLastTransfer(m_TxDelay);
  int result;
  if (m_bUseMaster) {
    result = MasterPollStatus(status);
  } else {
    result = travo::Visa().ReadSTB(static_cast<travo::ViSession>(m_hInstrument), status);
    if (result < 0)
      status = 0xFFFF;
    else
      result = 0;
  }
  m_LastStatusByte = status;
  m_LastTransfer = TransferTime();
  travo::AppLog().LogInfo(travo::StrFormat("PollSTB: 0x%X (0x%X)", status, static_cast<unsigned>(result)), __FILE__,
                          __LINE__);
  return result;
}

int CDriverGPIBInstrument::ReadWithTimeout(std::string& answer, int strip) {
  std::lock_guard lock(m_TransferLock);
  const uint32_t start = travo::Clock().GetTickCount();
  int count = 0;
  int result;
  for (;;) {
    result = Read(answer, count);
    if (result != travo::kViErrorResponsePending || Elapsed(start) >= m_WaitTimeout) break;
    // Without a receive delay the retries still go at the pace of the clock.
    if (m_RxDelay <= 0) travo::Clock().Sleep(kStepMs);
  }
  // A read that failed after part of an answer had come, and a block that
  // did not come whole, leave the rest of that answer on its way.
  bool partial = result != 0 && count > 0;
  if (result == 0) {
    result = CompleteBlock(answer);
    partial = result != 0;
  }
  if (result != 0) {
    answer.clear();
    travo::AppLog().LogInfo(travo::StrFormat("GPIB read failed: 0x%X", static_cast<unsigned>(result)), __FILE__,
                            __LINE__);
    // What is left of the answer would answer the next query.
    if (partial) DrainInput();
    return -1;
  }
  // The strip never reaches into a block's data.
  const travo::ScpiBlockExtent block = travo::FindScpiBlock(answer);
  const size_t keep = block.kind == travo::ScpiBlockExtent::kDefinite ? block.size : 0;
  const size_t cut = static_cast<size_t>(std::max(strip, 0));
  if (answer.size() < cut)
    answer.clear();
  else if (!answer.empty() && answer.back() == '\n' && answer.size() - cut >= keep)
    answer.erase(answer.size() - cut);
  travo::AppLog().LogInfo("GPIB answer: " + answer, __FILE__, __LINE__);
  return static_cast<int>(answer.size());
}

int CDriverGPIBInstrument::Send(const std::string& text) {
  if (!m_bConnected) return -1;
  if (EmulationMode()) return 0;
  return QueueCommand(text, kQueueWrite) == 0 ? 0 : -1;
}

int CDriverGPIBInstrument::Query(const std::string& text, std::string& answer) {
  if (!m_bConnected) return -1;
  if (EmulationMode()) return 0;
  std::lock_guard lock(m_TransferLock);
  if (Write(text) < 0) return -1;
  return ReadWithTimeout(answer, 1) < 0 ? -1 : 0;
}

// --- Queue and worker.

int CDriverGPIBInstrument::QueueCommand(const std::string& text, int kind) {
  if (!m_bConnected) return -1;
  if (kind == 0) {
    if (EmulationMode()) return 0;
    std::lock_guard lock(m_TransferLock);
    return Write(text);
  }
  static constexpr char kKinds[] = "TRWFS";
  if (kind < kQueueWrite || kind > kQueueStatusWait) return -1;
  std::lock_guard lock(m_QueueLock);
  if (kind == kQueueWrite || kind == kQueueQuery) ++m_WritesQueued;
  m_Queue.push_back(kKinds[kind - 1] + text);
  m_Idle.Reset();
  m_WorkPending.Set();
  return 0;
}

bool CDriverGPIBInstrument::HasPendingCommands() { return m_WorkPending.Wait(0); }

void CDriverGPIBInstrument::DropQueueLocked() {
  for (const std::string& entry : m_Queue)
    if (entry[0] == 'T' || entry[0] == 'R') ++m_WritesDone;
  m_Queue.clear();
  m_WritesCv.notify_all();
}

void CDriverGPIBInstrument::FlushCommands() {
  std::lock_guard lock(m_QueueLock);
  DropQueueLocked();
  m_Flush.Set();
  m_Interrupt.Set();
  m_WorkPending.Set();
}

int CDriverGPIBInstrument::WaitForAccess() {
  m_Idle.Wait(travo::kInfinite);
  return 0;
}

int CDriverGPIBInstrument::WaitForQueuedWrites() {
  std::unique_lock lock(m_QueueLock);
  const uint64_t target = m_WritesQueued;
  travo::Clock().WaitFor(lock, m_WritesCv, travo::kInfinite, [&] { return m_WritesDone >= target; });
  return 0;
}

int CDriverGPIBInstrument::OnQueryResult(int, const std::string&, const std::string&) { return 0; }

void CDriverGPIBInstrument::WorkerMain(travo::WorkerThread&) {
  for (;;) {
    m_WorkPending.Wait(travo::kInfinite);
    std::string entry;
    {
      std::lock_guard lock(m_QueueLock);
      if (m_Stop.Wait(0)) break;
      if (m_Flush.Wait(0)) {
        DropQueueLocked();
        m_Flush.Reset();
        m_Interrupt.Reset();
      }
      if (m_Queue.empty()) {
        m_WorkPending.Reset();
        m_Idle.Set();
        continue;
      }
      entry = std::move(m_Queue.front());
      m_Queue.pop_front();
    }
    RunEntry(entry);
    if (entry[0] == 'T' || entry[0] == 'R') {
      std::lock_guard lock(m_QueueLock);
      ++m_WritesDone;
      m_WritesCv.notify_all();
    }
  }
  // Nothing more will run: whoever waits for the queue may go on.
  {
    std::lock_guard lock(m_QueueLock);
    m_WritesDone = m_WritesQueued;
    m_WritesCv.notify_all();
  }
  m_Idle.Set();
  m_WorkerDone.Set();
}

void CDriverGPIBInstrument::RunEntry(const std::string& entry) {
  const std::string text = entry.substr(1);
  switch (entry[0]) {
    case 'T':
      if (!EmulationMode()) {
        std::lock_guard lock(m_TransferLock);
        const int result = Write(text);
        travo::AppLog().LogInfo(travo::StrFormat("GPIB T %s: %d", text.c_str(), result), __FILE__, __LINE__);
      }
      break;
    case 'R':
      if (!EmulationMode()) {
        std::string answer;
        int result;
        {
          std::lock_guard lock(m_TransferLock);
          result = Write(text);
          if (result >= 0) result = ReadWithTimeout(answer, 1);
        }
        travo::AppLog().LogInfo(travo::StrFormat("GPIB R %s: %d %s", text.c_str(), result, answer.c_str()), __FILE__,
                                __LINE__);
        OnQueryResult(kQueueQuery, text, answer);
      }
      break;
    case 'W':
      WaitInterruptible(static_cast<uint32_t>(std::max(0L, std::strtol(text.c_str(), nullptr, 10))));
      break;
    case 'F':
      m_Flags = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
      break;
    case 'S': {
      char* rest = nullptr;
      const long mask = std::strtol(text.c_str(), &rest, 10);
      const long value = *rest == ',' ? std::strtol(rest + 1, nullptr, 10) : 0;
      WaitForStatus(static_cast<int>(mask), static_cast<int>(value));
      break;
    }
    default:
      break;
  }
}

bool CDriverGPIBInstrument::WaitInterruptible(uint32_t ms) {
  const uint32_t start = travo::Clock().GetTickCount();
  for (uint32_t waited = 0; waited < ms; waited = Elapsed(start)) {
    if (m_Interrupt.Wait(std::min(kStepMs, ms - waited))) return false;
  }
  return true;
}

bool CDriverGPIBInstrument::WaitForStatus(int mask, int value) {
  const uint32_t start = travo::Clock().GetTickCount();
  for (;;) {
    uint16_t status = 0;
    {
      std::lock_guard lock(m_TransferLock);
      if (EmulationMode()) return true;
      if (PollStatusByte(status) >= 0 && (status & mask) == value) return true;
    }
    if (Elapsed(start) >= m_WaitTimeout) return true;
    if (m_Interrupt.Wait(kStepMs)) return false;
  }
}

// --- Connect, probe, activation.

int CDriverGPIBInstrument::OpenVisaSession() {
  travo::ViSession rm = 0;
  if (TheVisaResourceManager().Get(rm) < 0) return kNotAvailable;
  travo::ViSession session = 0;
  if (travo::Visa().Open(rm, m_VisaDescriptor, session) < 0) {
    m_hInstrument = -1;
    return kNotPresent;
  }
  m_hInstrument = static_cast<int32_t>(session);
  uint32_t previous = 0;
  if (travo::Visa().GetAttribute(session, travo::kViAttrTimeout, previous) < 0 ||
      travo::Visa().SetAttribute(session, travo::kViAttrTimeout, m_Timeout) < 0) {
    CloseVisaSession();
    return kNotAvailable;
  }
  return 0;
}

void CDriverGPIBInstrument::CloseVisaSession() {
  if (m_hInstrument != -1) travo::Visa().Close(static_cast<travo::ViSession>(m_hInstrument));
  m_hInstrument = -1;
}

namespace {

// VISA resource names are matched without regard to case.
bool IsGpibDescriptor(const std::string& descriptor) {
  return descriptor.size() >= 4 && travo::EqualNoCase(descriptor.substr(0, 4), "GPIB");
}

}  // namespace

int CDriverGPIBInstrument::Connect() {
  if (m_bConnected) Disconnect();
  // Settings reset or just loaded: the descriptor and delays come from the
  // properties again.
  if (!IsInitialized()) Initialize();
  if (LoadCommandList() != 0) return kCommandListError;
  SetRxDelay(kConnectDelay);
  SetTxDelay(kConnectDelay);
  m_bUseStatusByte = UseStatusByte();
  m_bUseMAV = UseMAV();
  m_bUseEOS = UseEOS();
  m_bPreventSDC = PreventSDC();
  const std::string master = MasterDescriptor();
  m_bUseMaster = master.empty() ? 0 : 1;
  if (m_bUseMaster) {
    if (TheVelkGpibMaster().Open(master) != 0) return kNotAvailable;
  } else {
    // A GPIB resource needs a VISA library that reaches the bus; without one
    // the user is told what is missing instead of a bare "not present".
    if (IsGpibDescriptor(m_VisaDescriptor) && !CheckVisaLibrary(0)) return kNotAvailable;
    if (const int opened = OpenVisaSession(); opened != 0) return opened;
  }

  m_bConnected = 1;
  int result = 0;
  std::string answer;
  {
    std::lock_guard lock(m_TransferLock);
    for (int attempt = 0; attempt < 3 && answer.empty(); ++attempt) {
      const int written = Write("*IDN?");
      if (written <= 0) {
        result = written == travo::kViErrorNoListeners || written == kNoListeners ? kNoListeners : kNotAvailable;
        break;
      }
      if (!m_bUseMAV) travo::Clock().Sleep(1000);
      ReadWithTimeout(answer, 1);
    }
  }
  if (result == 0 && answer.empty()) result = kNotAvailable;
  if (result == 0) {
    travo::SetKeepingFlags(m_Properties, "IDN", [&](CPropertyList& list) { list.SetString("IDN", answer); });
  } else if (m_bUseMaster) {
    TheVelkGpibMaster().Close(0);
  } else {
    CloseVisaSession();
  }
  m_bConnected = result == 0 ? 1 : 0;
  return result;
}

int CDriverGPIBInstrument::CheckConnection(int* error) {
  if (error) *error = 0;
  if (m_bConnected || EmulationMode()) return 1;
  const std::string master = MasterDescriptor();
  m_bUseMaster = master.empty() ? 0 : 1;
  int result = 0;
  if (m_bUseMaster) {
    if (TheVelkGpibMaster().Open(master) != 0) result = kNotAvailable;
  } else if (OpenVisaSession() != 0) {
    result = kNotPresent;
  }
  std::string answer;
  if (result == 0) {
    const int savedPreventSDC = m_bPreventSDC;
    const int savedMAV = m_bUseMAV;
    m_bPreventSDC = 1;
    m_bUseMAV = UseMAV();
    m_bConnected = 1;
    {
      std::lock_guard lock(m_TransferLock);
      if (Write("*IDN?") <= 0) {
        result = kNotPresent;
      } else {
        if (!m_bUseMAV) travo::Clock().Sleep(150);
        ReadWithTimeout(answer, 1);
      }
    }
    m_bConnected = 0;
    m_bPreventSDC = savedPreventSDC;
    m_bUseMAV = savedMAV;
    if (m_bUseMaster)
      TheVelkGpibMaster().Close(0);
    else
      CloseVisaSession();
  }
  if (result == 0 && answer.empty()) result = kNotPresent;
  if (error) *error = result;
  return result == 0 ? 1 : 0;
}

int CDriverGPIBInstrument::Disconnect() {
  if (EmulationMode()) {
    m_bConnected = 0;
    return 0;
  }
  if (m_bConnected) {
    WaitForAccess();
    if (m_bUseMaster)
      TheVelkGpibMaster().Close(0);
    else
      CloseVisaSession();
  }
  m_bConnected = 0;
  return 0;
}

int CDriverGPIBInstrument::Activate() {
  // In emulation there is no identification to match and no script to run.
  if (!GetCommandList() || EmulationMode()) return 0;
  if (MatchIDN(m_Properties.GetStringEx("IDN", "")) != 1) return kNotPresent;
  RunScript("OnDevCaps");
  Uninitialize();
  Initialize();
  if (UseSlots()) {
    const std::string subIdn = QuerySubIDN(m_Properties.GetInt("Slot", 1));
    if (MatchSubIDN(subIdn) != 1) return kNotPresent;
  }
  if (m_bVersionCheck == 1) RunScript("OnCheckVersion");
  RunScript("OnActivate");
  const std::string model = m_Properties.GetStringEx("Model", "");
  if (!model.empty()) SetModelCode(model);
  return 0;
}

std::string CDriverGPIBInstrument::QuerySubIDN(int slot) {
  if (m_bConnected) return CDriverGeneric::QuerySubIDN(slot);
  m_bTempConnection = 1;
  Connect();
  std::string subIdn = CDriverGeneric::QuerySubIDN(slot);
  Disconnect();
  m_bTempConnection = 0;
  return subIdn;
}

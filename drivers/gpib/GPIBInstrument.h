// CDriverGPIBInstrument: the driver base of instruments of other makers on a
// GPIB bus, spoken to with SCPI text.
//
// The bus is reached through the VISA layer (platform/Visa.h) with the
// driver's resource descriptor ("GPIB0::20::INSTR", a SOCKET or ASRL
// resource), or, when the application has a GPIB-master descriptor set,
// through the GPIB master port of a Velk instrument (VelkGpibMaster.h) at the
// descriptor's GPIB address.
//
// Transfers are paced: a write waits for the transmit delay since the last
// transfer, a read for the receive delay. With "UseMAV" the status byte's
// message-available bit (0x10) says whether an answer waits: a write first
// drains stale answers, a read gives kViErrorResponsePending at once while none
// waits and the caller retries until the answer time-out.
//
// Each driver owns a worker thread that runs queued entries in order: "T"
// write, "R" write and read (answer to OnQueryResult), "W" wait, "F" store a
// flags value, "S" wait for a status-byte condition. Script statements reach
// the bus through travo::IGPIBBus. Waits go through travo::Clock().
//
// The operations are spread over three files: the object, transfers, queue
// and worker, connect and activation (GPIBInstrument.cpp), the bus scan
// (GPIBScan.cpp) and the transfers and scan over the master port
// (GPIBMasterMode.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "DriverGeneric.h"
#include "Event.h"
#include "GPIBBus.h"
#include "Visa.h"
#include "WorkerThread.h"

namespace travo {
class IProgressWindow;
}

// The program's one session of the VISA default resource manager.
class VisaResourceManager {
 public:
  VisaResourceManager() = default;
  // Closes a held session.
  ~VisaResourceManager();
  VisaResourceManager(const VisaResourceManager&) = delete;
  VisaResourceManager& operator=(const VisaResourceManager&) = delete;

  // Opens the default resource manager unless a session is held. A negative
  // VISA status, otherwise 0.
  travo::ViStatus Open();
  // The session, opened on first use; on failure `handle` is 0 and the
  // status is returned.
  travo::ViStatus Get(travo::ViSession& handle);
  // kViErrorClosingFailed without a session; a failing close returns its
  // status and keeps the session; otherwise 0.
  travo::ViStatus Close();
  bool IsOpen() const;

 private:
  mutable std::mutex m_mutex;
  travo::ViSession m_Handle = 0;
};

// The one resource manager of the program.
VisaResourceManager& TheVisaResourceManager();

class CDriverGPIBInstrument : public CDriverGeneric, public travo::IGPIBBus {
  DECLARE_DYNCREATE(CDriverGPIBInstrument)

 public:
  // --- Result codes of the driver itself (VISA statuses pass through).
  static constexpr int kNotAvailable = 63;  // VISA, resource manager, attribute or master link; no identification
  static constexpr int kNotPresent = 70;    // open failed, no answer, identification did not match
  static constexpr int kBusy = 85;          // queued commands are pending
  static constexpr int kInterrupted = 87;   // the user cancelled a scan
  static constexpr int kCommandListError = 102;
  static constexpr int kNoListeners = static_cast<int>(0x80000104u);  // no listener at the address
  // The answer time-out and the VISA I/O time-out, in ms.
  static constexpr uint32_t kDefaultTimeout = 16000;
  // Both delays after every connect, and the I/O time-out during a scan.
  static constexpr int kConnectDelay = 100;

  CDriverGPIBInstrument();
  ~CDriverGPIBInstrument() override;

  // --- Overrides of the driver base.
  // Loads "VisaDescriptor" (default "GPIB0::20::INSTR"), "GPIBRxDelay" and
  // "GPIBTxDelay", then the base.
  void Initialize() override;
  // Connects for the query when not connected and disconnects afterwards.
  std::string QuerySubIDN(int slot) override;
  int CheckConnection(int* error) override;
  int Connect() override;
  int IsConnected() override;
  int Disconnect() override;
  int IsLocked() override;
  int Lock() override;
  void Unlock() override;
  // "%s (%s)" of the model code (the short name while there is none) and
  // the VISA descriptor (uninitialised: the one Initialize will take).
  std::string GetDisplayName() override;
  void SetModelCode(const std::string& model) override;
  // Uninitialises; 0.
  int ResetSettings() override;

  // --- Operations this class adds, in slot order.
  virtual int HasVisaDescriptor(const std::string& descriptor);
  virtual int GetRxDelay();
  virtual int GetTxDelay();
  // The setters also write "GPIBRxDelay" / "GPIBTxDelay".
  virtual void SetRxDelay(int ms);
  virtual void SetTxDelay(int ms);
  // True when the property ("UseStatusByte", "UseMAV", "UseEOS",
  // "PreventSDC") equals 1.
  virtual int UseStatusByte();
  virtual int UseMAV();
  virtual int UseEOS();
  virtual int PreventSDC();
  // Identification match, capabilities, slot match, version check and the
  // "OnActivate" script; 0, or 70 when the instrument does not match.
  virtual int Activate();
  // Waits until the queue has been drained.
  virtual int WaitForAccess();
  // Waits only until every "T" and "R" entry queued so far has gone out (or
  // was flushed), not for the waits queued among them: a query that follows
  // writes needs their effect, not their settling time. 0.
  int WaitForQueuedWrites();
  // Reads and drops whatever input is still on its way (the rest of an
  // answer that was cut or refused), so that the next query reads its own
  // answer. Reads with a short time-out until nothing more comes.
  void DrainInput();
  // Called by the worker for "R" entries; the base does nothing. 0.
  virtual int OnQueryResult(int kind, const std::string& command, const std::string& answer);
  // travo::IGPIBBus: "T" + text queued; -1 when not connected.
  int Send(const std::string& text) override;
  // travo::IGPIBBus: written at once and answered within the time-out.
  int Query(const std::string& text, std::string& answer) override;

  // --- travo::IGPIBBus.
  // Kind 0 writes at once (the count written or the error); kinds 1 to 5
  // queue "T", "R", "W", "F" or "S" + text. -1 when not connected.
  int QueueCommand(const std::string& text, int kind) override;

  // --- Members.
  // True while the worker has queued work (looked at without waiting).
  bool HasPendingCommands();
  // Non-zero while the instrument has an operation pending (queued work);
  // callers that must not talk over it wait until it answers 0.
  virtual int IsAbortSignalled() { return HasPendingCommands() ? 1 : 0; }
  // Empties the queue and ends a "W" or "S" entry in progress at once.
  void FlushCommands();
  // The "ErrorResult" property; with `reset` and a value other than 0 the
  // script "OnResetErrorResult" runs.
  int GetErrorResult(int& value, int reset);
  // The primary address of a "GPIB..." descriptor (the number between the
  // first and second "::"), -1 when there is none.
  static int GetGPIBAddress(const std::string& descriptor);
  int GetGPIBAddress() const { return GetGPIBAddress(m_VisaDescriptor); }
  // The text with the first `marker` replaced; unchanged without one.
  static std::string ReplaceFirst(const std::string& text, const std::string& marker, const std::string& replacement);
  // Scans the primary addresses 1 to 31 of a board (VISA) or of the master
  // port; one line "%02d%02d:%s" (board, address, identification) per
  // instrument found. Every address is asked, empty ones too; a VISA board
  // that is not configured ends its scan. 0, 87 when cancelled, 63, or (master
  // port) 0x80000104 when no address had a listener.
  int ScanBus(int board, std::vector<std::string>& found);
  // Non-zero when the VISA layer reaches GPIB resources (a vendor library is
  // loaded on first use). Without one and not `quiet`, the box about the
  // missing library is shown (once per process).
  static int CheckVisaLibrary(int quiet);

  const std::string& GetVisaDescriptor() const { return m_VisaDescriptor; }
  void SetVisaDescriptor(const std::string& descriptor);
  int GetFlags() const { return m_Flags.load(); }
  int GetVersionCheck() const { return m_bVersionCheck; }
  void SetVersionCheck(int on) { m_bVersionCheck = on; }
  uint16_t GetLastStatusByte() const { return m_LastStatusByte; }
  uint32_t GetTimeout() const { return m_Timeout; }

  // --- Transfers (under the transfer lock when called from outside).
  // The count written, or a negative VISA status.
  int Write(const std::string& text);
  // 0 (`count` bytes in `text`), kViErrorResponsePending while no answer waits
  // (with "UseMAV"), or a negative VISA status.
  int Read(std::string& text, int& count);
  // 0 or a negative VISA status; `status` is 0xFFFF after a failed poll.
  int PollStatusByte(uint16_t& status);
  // Reads until an answer comes or the answer time-out passes; `strip`
  // characters are cut from an answer that ends in a line feed. An answer
  // that starts with a definite-length block ("#<d><n><n bytes>") is read on
  // until the block is whole, whatever bytes its data hold; a block that
  // does not come whole in time or whose header is malformed is a failure.
  // After a failure the input is drained. The answer's length, or -1.
  int ReadWithTimeout(std::string& answer, int strip);

 protected:
  // True while the application runs in emulation mode ("EmulationMode").
  static bool EmulationMode();
  // Waits (10 ms steps) until `delay` ms have passed since the last transfer.
  void WaitSinceLastTransfer(int delay);
  // The read itself, without delay and status check: over the master port,
  // or from VISA in pieces of up to 65536 bytes for as long as a piece fills
  // its buffer (at most kMaxAnswerBytes).
  int ReadNow(std::string& text, int& count);
  // Reads on until a definite-length block at the start of `answer` is
  // whole; 0, or the failure (a malformed header, a read that failed or
  // brought nothing).
  int CompleteBlock(std::string& answer);

  // --- Over the master port (GPIBMasterMode.cpp).
  // The application's GPIB-master descriptor; empty: VISA is used.
  static std::string MasterDescriptor();
  int MasterWrite(const std::string& text);
  int MasterRead(std::string& text, int& count);
  int MasterPollStatus(uint16_t& status);
  int ScanMaster(int board, std::vector<std::string>& found, travo::IProgressWindow& progress);

  // --- Over VISA (GPIBScan.cpp).
  int ScanVisa(int board, std::vector<std::string>& found, travo::IProgressWindow& progress);
  // The probe and connect of one address during a scan: connects, adds the
  // line, disconnects; the connect's result.
  int ScanAddress(int board, int address, std::vector<std::string>& found);

  // --- Worker.
  void WorkerMain(travo::WorkerThread& self);
  // Runs one queue entry.
  void RunEntry(const std::string& entry);
  // Empties the queue, counting its writes as done (m_QueueLock held).
  void DropQueueLocked();
  // Waits `ms` in 10 ms steps; false when a stop or flush ended the wait.
  bool WaitInterruptible(uint32_t ms);
  // Polls until (status AND mask) = value or the answer time-out passes;
  // false when a stop or flush ended the wait.
  bool WaitForStatus(int mask, int value);
  // Connect's VISA part: resource manager, open, time-out attribute.
  int OpenVisaSession();
  void CloseVisaSession();

  // --- State.
  int32_t m_hInstrument = -1;  // VISA instrument session, -1 = none
  std::string m_VisaDescriptor;
  int m_bConnected = 0;
  int m_bTempConnection = 0;
  int m_RxDelay = kConnectDelay;
  int m_TxDelay = kConnectDelay;
  uint32_t m_LastTransfer = 0;  // tick count of the last transfer, 0 = none yet
  int m_bUseMaster = 0;
  int m_bUseStatusByte = 0;
  int m_bUseMAV = 0;
  int m_bUseEOS = 0;
  int m_bPreventSDC = 1;
  uint16_t m_LastStatusByte = 0xFFFF;
  uint32_t m_Timeout = kDefaultTimeout;      // VISA I/O time-out of the session
  uint32_t m_WaitTimeout = kDefaultTimeout;  // bound of every wait for an answer or status
  std::deque<std::string> m_Queue;
  std::mutex m_QueueLock;
  // "T" and "R" entries queued and gone out (or dropped), under m_QueueLock.
  uint64_t m_WritesQueued = 0;
  uint64_t m_WritesDone = 0;
  std::condition_variable m_WritesCv;
  std::recursive_mutex m_TransferLock;
  travo::Event m_WorkPending{true, false};
  travo::Event m_Idle{true, true};
  travo::Event m_Stop{true, false};
  travo::Event m_Flush{true, false};
  travo::Event m_Interrupt{true, false};  // set with stop and flush: ends "W" and "S" waits
  travo::Event m_WorkerDone{true, false};
  travo::WorkerThread m_Worker;
  int m_bInUse = 0;
  std::atomic<int> m_Flags{0};
  int m_bVersionCheck = 1;
};

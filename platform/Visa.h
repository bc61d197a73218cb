// The VISA layer: the few instrument-I/O calls that the GPIB driver makes,
// with the published VISA status values.
//
// Visa() gives the layer in use. On first use it loads a vendor VISA library
// by name (VisaLibraryName(): $TRAVO_VISA_LIBRARY, else "libvisa.so") and
// speaks its C interface; when there is none it falls back to our own
// backend, which knows two kinds of resource:
//   "TCPIP[n]::host::port::SOCKET"  a TCP connection; reads end at "\n" or
//                                   when the time-out attribute has passed;
//                                   the status byte is read by "*STB?";
//   "ASRLn::INSTR"                  serial port COMn (platform/SerialLine.h).
// Every other resource is not found (kViErrorResourceNotFound); opening a
// GPIB resource that way also tells the user which vendor library was looked
// for (once per process).
//
// Tests install a RecordingVisa (ScopedVisa).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

using ViStatus = int32_t;
using ViSession = uint32_t;
using ViAttr = uint32_t;

// --- Status values (negative: errors; positive: warnings and completions).
inline constexpr ViStatus kViSuccess = 0;
inline constexpr ViStatus kViSuccessTermChar = 0x3FFF0005;  // the read ended at the termination character
inline constexpr ViStatus kViSuccessMaxCount = 0x3FFF0006;  // the read filled the buffer
inline constexpr ViStatus kViErrorSystem = static_cast<ViStatus>(0xBFFF0000u);
inline constexpr ViStatus kViErrorInvalidObject = static_cast<ViStatus>(0xBFFF000Eu);
inline constexpr ViStatus kViErrorResourceNotFound = static_cast<ViStatus>(0xBFFF0011u);
inline constexpr ViStatus kViErrorInvalidResourceName = static_cast<ViStatus>(0xBFFF0012u);
inline constexpr ViStatus kViErrorTimeout = static_cast<ViStatus>(0xBFFF0015u);
inline constexpr ViStatus kViErrorClosingFailed = static_cast<ViStatus>(0xBFFF0016u);
inline constexpr ViStatus kViErrorAttributeNotSupported = static_cast<ViStatus>(0xBFFF001Du);
inline constexpr ViStatus kViErrorIo = static_cast<ViStatus>(0xBFFF003Eu);
inline constexpr ViStatus kViErrorResponsePending = static_cast<ViStatus>(0xBFFF0059u);
inline constexpr ViStatus kViErrorNoListeners = static_cast<ViStatus>(0xBFFF005Fu);
inline constexpr ViStatus kViErrorInterfaceNotConfigured = static_cast<ViStatus>(0xBFFF00A5u);

// The I/O time-out of a session in ms.
inline constexpr ViAttr kViAttrTimeout = 0x3FFF001A;

class IVisa {
 public:
  virtual ~IVisa() = default;

  // Opens the default resource manager session.
  virtual ViStatus OpenDefaultRM(ViSession& rm) = 0;
  // Opens a resource ("GPIB0::20::INSTR") through a resource manager.
  virtual ViStatus Open(ViSession rm, const std::string& resource, ViSession& instrument) = 0;
  // Closes an instrument or resource-manager session.
  virtual ViStatus Close(ViSession session) = 0;
  virtual ViStatus SetAttribute(ViSession session, ViAttr attribute, uint32_t value) = 0;
  virtual ViStatus GetAttribute(ViSession session, ViAttr attribute, uint32_t& value) = 0;
  // Writes `count` bytes; `written` tells how many went out.
  virtual ViStatus Write(ViSession instrument, const char* data, uint32_t count, uint32_t& written) = 0;
  // Reads at most `capacity` bytes; `count` tells how many arrived.
  virtual ViStatus Read(ViSession instrument, char* buffer, uint32_t capacity, uint32_t& count) = 0;
  virtual ViStatus ReadSTB(ViSession instrument, uint16_t& status) = 0;
};

// The layer in use (see above).
IVisa& Visa();
// Installs a layer; null goes back to the vendor-or-own choice. The caller
// keeps the object alive while it is installed.
void SetVisa(IVisa* visa);
// The installed layer; null while the vendor-or-own choice is in use.
IVisa* InstalledVisa();
// Installs a layer for the life of the object and puts back what was
// installed before: nothing, when the choice was in use (restoring Visa()
// instead would install the chosen layer, after which every later check
// took it for an installed one that reaches GPIB).
class ScopedVisa {
 public:
  explicit ScopedVisa(IVisa& visa) : m_previous(InstalledVisa()) { SetVisa(&visa); }
  ~ScopedVisa() { SetVisa(m_previous); }
  ScopedVisa(const ScopedVisa&) = delete;
  ScopedVisa& operator=(const ScopedVisa&) = delete;

 private:
  IVisa* m_previous;
};

// True when the layer in use reaches GPIB resources: a vendor library was
// loaded, or a test installed a layer. Our own backend does not. Loads the
// library on first use, without any box.
bool VisaReachesGpib();

// The vendor library looked for: $TRAVO_VISA_LIBRARY when set and not empty,
// else "libvisa.so".
std::string VisaLibraryName();
// The vendor library's layer, or null when it cannot be loaded or lacks one
// of the calls (`error` then says why).
std::unique_ptr<IVisa> LoadVendorVisa(const std::string& libraryName, std::string* error = nullptr);
// Our own backend (SOCKET and ASRL resources).
std::unique_ptr<IVisa> MakeOwnVisa();
// Shows, once per process, the box that a GPIB resource needs the vendor
// library `libraryName`. Called by our own backend.
void ReportMissingVisaLibrary(const std::string& libraryName);
// Lets the next report show its box again (for tests).
void AllowMissingVisaReportAgain();

// For tests: a VISA layer in memory that records every call and answers as
// the test scripts it. Sessions are numbered from 1 (the resource manager)
// and 100 (instruments). Safe to use from several threads.
class RecordingVisa : public IVisa {
 public:
  ViStatus OpenDefaultRM(ViSession& rm) override;
  ViStatus Open(ViSession rm, const std::string& resource, ViSession& instrument) override;
  ViStatus Close(ViSession session) override;
  ViStatus SetAttribute(ViSession session, ViAttr attribute, uint32_t value) override;
  ViStatus GetAttribute(ViSession session, ViAttr attribute, uint32_t& value) override;
  ViStatus Write(ViSession instrument, const char* data, uint32_t count, uint32_t& written) override;
  ViStatus Read(ViSession instrument, char* buffer, uint32_t capacity, uint32_t& count) override;
  ViStatus ReadSTB(ViSession instrument, uint16_t& status) override;

  // The next call of the named operation ("OpenDefaultRM", "Open", "Close",
  // "SetAttribute", "GetAttribute", "Write", "Read", "ReadSTB") fails with
  // `status` (and does nothing else); several calls queue up.
  void FailNext(const std::string& operation, ViStatus status);
  // Opening this resource fails with `status` every time.
  void SetOpenResult(const std::string& resource, ViStatus status);
  // Answers for Read, in order; an empty queue reads nothing with
  // kViErrorTimeout.
  void QueueAnswer(const std::string& answer);
  // Status bytes for ReadSTB, in order; 0 once none is left.
  void QueueStatusByte(uint16_t status);
  // One line per call: "OpenDefaultRM", "Open GPIB0::20::INSTR",
  // "Close 100", "SetAttribute 100 3FFF001A 16000", "GetAttribute 100
  // 3FFF001A", "Write 100 *IDN?", "Read 100", "ReadSTB 100".
  std::vector<std::string> Calls() const;
  // The texts written, in order.
  std::vector<std::string> Written() const;
  // Sessions open now (resource manager included).
  size_t OpenSessions() const;
  void ClearCalls();

 private:
  bool TakeFailure(const std::string& operation, ViStatus& status);

  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::vector<std::string> m_written;
  std::map<std::string, std::deque<ViStatus>> m_failures;
  std::map<std::string, ViStatus> m_openResults;
  std::deque<std::string> m_answers;
  std::deque<uint16_t> m_statusBytes;
  uint16_t m_statusByte = 0;
  std::map<ViSession, uint32_t> m_timeouts;  // open sessions and their time-out attribute
  ViSession m_nextInstrument = 100;
  std::function<void(const std::string&)> m_onWrite;
};

}  // namespace travo

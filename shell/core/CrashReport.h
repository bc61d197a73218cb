// The crash report: when a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) or std::terminate ends the program, a plain-text report is
// appended to a file and echoed to standard error: time, exception code and
// name, fault address with module, segment and offset, the x86-64
// registers, and the call stack with symbol names where the dynamic symbol
// table has them. Then the previous handler runs and the signal is raised
// again, so the process still ends with its own signal (and a core file
// where the system keeps them).
//
// The report goes to the file named by g_LogFilePathForCrash (GlobalProtocol.h):
// "travo.rpt" in the user's state folder until the log opens, "travo.log"
// from then on. Everything the handler needs is prepared at install; the
// handler itself formats into static buffers and uses only write(2),
// open(2), stat(2), clock_gettime and the unwinder (warmed up at install), and
// dladdr / dl_iterate_phdr for the module names. Before the report, an open
// log gets its stop banner and takes no further entry
// (CGlobalProtocol::CloseForCrash); the handler takes no log lock and closes
// no stream the program holds.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace travo {

// Exception codes of the report's code line. A signal without a code of its
// own reports its signal number and the system's description of it.
inline constexpr uint32_t kCrashAccessViolation = 0xC0000005;
inline constexpr uint32_t kCrashIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kCrashIntDivideByZero = 0xC0000094;
inline constexpr uint32_t kCrashIntOverflow = 0xC0000095;
inline constexpr uint32_t kCrashFltDivideByZero = 0xC000008E;
inline constexpr uint32_t kCrashDatatypeMisalignment = 0x80000002;
inline constexpr uint32_t kCrashStackOverflow = 0xC00000FD;

// Installs the handlers for the five fatal signals (on an alternate stack of
// the calling thread, so a runaway recursion there is still reported) and the
// terminate handler, keeping the handlers that were there before. Sets the
// report path to UserStateFolder() + "travo.rpt" unless the log has already
// put its own path there. A second call only prepares the path again.
void InstallCrashHandler();

// Where a crash happened: the signal (SIGABRT for std::terminate), its
// information (may be null) and the machine context (a ucontext_t, may be
// null).
struct CrashSite {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const void* context = nullptr;
};

// Appends the report to `path` and echoes each line to standard error, then
// writes the closing notice to standard error. False, and only the notice,
// when the path is empty, cannot be opened, or names the running executable
// (which is never opened for writing). Async-signal-safe.
bool WriteCrashReport(const char* path, const CrashSite& site);

// The exception code for a signal: SIGSEGV is an access violation, or a
// stack overflow when the faulting address lies within 64 KiB of the stack
// pointer (the guard below a stack); SIGILL an illegal instruction; SIGFPE
// by its si_code (integer or float divide, overflow, ...); SIGBUS a
// misalignment; any other signal its own number.
uint32_t CrashExceptionCode(int signal, int siCode, uintptr_t faultAddress, uintptr_t stackPointer);

// The name shown behind a code: the table's name for the standard codes,
// the system's description of the signal for a signal number, else "".
// Never null; the text is static.
const char* GetExceptionName(uint32_t code);

// The module that holds `address`, the number (from 1) of its loadable
// segment that covers the address and the offset inside that segment. The
// main program is named by its full path. False, with the outputs 0 and "",
// when no module covers the address. Async-signal-safe in practice (it walks
// the loader's list).
bool GetLogicalAddress(uintptr_t address, char* module, size_t moduleSize, unsigned* segment, uintptr_t* offset);

// "MM/DD/YYYY hh:mm:ss" of a local time given in seconds since 1970 (the
// local offset already added) into `out`, which must hold 20 characters.
void FormatCrashTime(char* out, int64_t localSeconds);

}  // namespace travo

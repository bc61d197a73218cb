#include "CrashReport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "GlobalProtocol.h"
#include "Paths.h"

namespace travo {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
bool g_installed = false;

// Local time = UTC + this, taken at install: the handler cannot consult the
// time-zone rules.
int64_t g_utcOffset = 0;

// The alternate stack of the installing thread: large enough for the
// unwinder and the loader's look-ups; static, so nothing is allocated.
alignas(16) char g_altStack[128 * 1024];

// 0 no crash yet, 1 a report is being written, 2 done. A second crash
// (another thread, or a fault inside the handler) writes nothing more and
// waits a little for the first report before ending the process.
std::atomic<int> g_state{0};

const char kNotice[] =
    "An unhandled exception has occurred.\r\n"
    "Information regarding the exception has been logged.\r\n"
    "Please contact your application vendor for further assistance.\r\n";

// ---------------------------------------------------------------------------
// Formatting without the C library's printf (not async-signal-safe).

class Line {
 public:
  Line& Str(const char* s) {
    while (s && *s && m_len < sizeof m_buf) m_buf[m_len++] = *s++;
    return *this;
  }
  Line& Hex(uint64_t value, int width) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value & 0xF];
      value >>= 4;
    } while (value && n < 16);
    while (n < width && n < 16) digits[n++] = '0';
    while (n > 0 && m_len < sizeof m_buf) m_buf[m_len++] = digits[--n];
    return *this;
  }
  Line& Dec(uint64_t value, int width) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value && n < 20);
    while (n < width && n < 20) digits[n++] = '0';
    while (n > 0 && m_len < sizeof m_buf) m_buf[m_len++] = digits[--n];
    return *this;
  }
  const char* Data() const { return m_buf; }
  size_t Size() const { return m_len; }

 private:
  char m_buf[1024];
  size_t m_len = 0;
};

void WriteAll(int fd, const char* data, size_t size) {
  while (fd >= 0 && size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// One report text: to standard error (the debugger's place here) and to the
// report file.
void Emit(int fd, const Line& line) {
  WriteAll(STDERR_FILENO, line.Data(), line.Size());
  WriteAll(fd, line.Data(), line.Size());
}

void CopyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t i = 0;
  for (; text && text[i] && i + 1 < size; ++i) out[i] = text[i];
  out[i] = '\0';
}

// ---------------------------------------------------------------------------
// Machine context.

struct Registers {
  uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0;
  uint64_t r[8] = {};  // r8 .. r15
  uint64_t rip = 0, rsp = 0, rbp = 0, flags = 0;
  unsigned cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

Registers ReadRegisters(const void* context) {
  Registers regs;
#if defined(__x86_64__)
  if (context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const greg_t* g = uc->uc_mcontext.gregs;
    regs.rax = static_cast<uint64_t>(g[REG_RAX]);
    regs.rbx = static_cast<uint64_t>(g[REG_RBX]);
    regs.rcx = static_cast<uint64_t>(g[REG_RCX]);
    regs.rdx = static_cast<uint64_t>(g[REG_RDX]);
    regs.rsi = static_cast<uint64_t>(g[REG_RSI]);
    regs.rdi = static_cast<uint64_t>(g[REG_RDI]);
    const int high[8] = {REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 8; ++i) regs.r[i] = static_cast<uint64_t>(g[high[i]]);
    regs.rip = static_cast<uint64_t>(g[REG_RIP]);
    regs.rsp = static_cast<uint64_t>(g[REG_RSP]);
    regs.rbp = static_cast<uint64_t>(g[REG_RBP]);
    regs.flags = static_cast<uint64_t>(g[REG_EFL]);
    // cs, gs and fs are packed into one slot; the data segments are not
    // saved at all, but a user process never changes them.
    const auto packed = static_cast<uint64_t>(g[REG_CSGSFS]);
    regs.cs = packed & 0xFFFF;
    regs.gs = (packed >> 16) & 0xFFFF;
    regs.fs = (packed >> 32) & 0xFFFF;
  }
  unsigned short ss = 0, ds = 0, es = 0;
  asm volatile("mov %%ss, %0" : "=r"(ss));
  asm volatile("mov %%ds, %0" : "=r"(ds));
  asm volatile("mov %%es, %0" : "=r"(es));
  regs.ss = ss;
  regs.ds = ds;
  regs.es = es;
#else
  (void)context;
#endif
  return regs;
}

// ---------------------------------------------------------------------------
// Modules and segments.

struct SegmentQuery {
  uintptr_t address;
  char* module;
  size_t moduleSize;
  unsigned segment;
  uintptr_t offset;
  bool found;
};

int FindSegment(dl_phdr_info* info, size_t, void* data) {
  auto* query = static_cast<SegmentQuery*>(data);
  unsigned number = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    ++number;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    const uintptr_t size = ph.p_memsz > ph.p_filesz ? ph.p_memsz : ph.p_filesz;
    if (query->address < start || query->address - start >= size) continue;
    query->segment = number;
    query->offset = query->address - start;
    const char* name = info->dlpi_name;
    if (name && *name) {
      CopyText(query->module, query->moduleSize, name);
    } else if (query->moduleSize > 0) {
      // The loader names the main program ""; its link in /proc names it.
      const ssize_t n = ::readlink("/proc/self/exe", query->module, query->moduleSize - 1);
      query->module[n > 0 ? n : 0] = '\0';
    }
    query->found = true;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Call stack.

constexpr int kMaxFrames = 256;
constexpr int kMaxShown = 128;

struct Frames {
  uintptr_t ip[kMaxFrames];
  uintptr_t cfa[kMaxFrames];
  bool exact[kMaxFrames];  // the address is the instruction itself, not a return address
  int count = 0;
};

Frames g_frames;

_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* data) {
  auto* frames = static_cast<Frames*>(data);
  if (frames->count >= kMaxFrames) return _URC_END_OF_STACK;
  int before = 0;
  const uintptr_t ip = _Unwind_GetIPInfo(context, &before);
  if (ip == 0) return _URC_END_OF_STACK;
  frames->ip[frames->count] = ip;
  frames->cfa[frames->count] = _Unwind_GetCFA(context);
  frames->exact[frames->count] = before != 0;
  ++frames->count;
  return _URC_NO_REASON;
}

void WriteCallStack(int fd, uintptr_t faultIp) {
  Emit(fd, Line().Str("Call stack:\r\n"));
  Emit(fd, Line().Str("Address\tFrame\r\n"));
  Frames& frames = g_frames;
  frames.count = 0;
  _Unwind_Backtrace(CollectFrame, &frames);
  // The frames of the handler itself are left out: the stack starts at the
  // faulting instruction when the unwinder found it.
  int first = 0;
  for (int i = 0; faultIp && i < frames.count; ++i) {
    if (frames.ip[i] == faultIp) {
      first = i;
      break;
    }
  }
  const int end = frames.count - first > kMaxShown ? first + kMaxShown : frames.count;
  for (int i = first; i < end; ++i) {
    const uintptr_t ip = frames.ip[i];
    // A return address may lie just past its function (a call to a function
    // that does not return); look up the call instruction instead.
    const uintptr_t lookup = frames.exact[i] || ip == 0 ? ip : ip - 1;
    Line line;
    line.Hex(ip, 16).Str("\t").Hex(frames.cfa[i], 16).Str(" ");
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(lookup), &info) && info.dli_sname && info.dli_saddr) {
      line.Str(info.dli_sname).Str("+").Hex(ip - reinterpret_cast<uintptr_t>(info.dli_saddr), 1).Str("\r\n");
    } else {
      char module[1024] = "";
      unsigned segment = 0;
      uintptr_t offset = 0;
      GetLogicalAddress(lookup, module, sizeof module, &segment, &offset);
      line.Hex(segment, 4).Str(":").Hex(offset, 8).Str(" ").Str(module).Str("\r\n");
    }
    Emit(fd, line);
  }
}

// ---------------------------------------------------------------------------
// Report body.

void WriteExceptionReport(int fd, const CrashSite& site) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char when[20];
  FormatCrashTime(when, static_cast<int64_t>(now.tv_sec) + g_utcOffset);
  Emit(fd, Line().Str("Unhandled exception: ").Str(when).Str("\r\n"));

  const Registers regs = ReadRegisters(site.context);
  const int siCode = site.info ? site.info->si_code : 0;
  const auto faultData = site.info ? reinterpret_cast<uintptr_t>(site.info->si_addr) : 0;
  const uint32_t code = CrashExceptionCode(site.signal, siCode, faultData, regs.rsp);
  Emit(fd, Line().Str("Exception code: ").Hex(code, 8).Str(" ").Str(GetExceptionName(code)).Str("\r\n"));

  char module[1024] = "";
  unsigned segment = 0;
  uintptr_t offset = 0;
  GetLogicalAddress(regs.rip, module, sizeof module, &segment, &offset);
  Emit(fd, Line()
               .Str("Fault address:  ")
               .Hex(regs.rip, 16)
               .Str(" ")
               .Hex(segment, 2)
               .Str(":")
               .Hex(offset, 8)
               .Str(" ")
               .Str(module)
               .Str("\r\n"));

  Emit(fd, Line().Str("\nRegisters:\r\n"));
  Emit(fd, Line()
               .Str("RAX:")
               .Hex(regs.rax, 16)
               .Str("\r\n")
               .Str("RBX:")
               .Hex(regs.rbx, 16)
               .Str("\r\n")
               .Str("RCX:")
               .Hex(regs.rcx, 16)
               .Str("\r\n")
               .Str("RDX:")
               .Hex(regs.rdx, 16)
               .Str("\r\n")
               .Str("RSI:")
               .Hex(regs.rsi, 16)
               .Str("\r\n")
               .Str("RDI:")
               .Hex(regs.rdi, 16)
               .Str("\r\n"));
  Line high;
  for (int i = 0; i < 8; ++i) high.Str("R").Dec(8 + i, 1).Str(":").Hex(regs.r[i], 16).Str("\r\n");
  Emit(fd, high);
  Emit(fd, Line().Str("CS:RIP:").Hex(regs.cs, 4).Str(":").Hex(regs.rip, 16).Str("\r\n"));
  Emit(fd,
       Line().Str("SS:RSP:").Hex(regs.ss, 4).Str(":").Hex(regs.rsp, 16).Str("  RBP:").Hex(regs.rbp, 16).Str("\r\n"));
  Emit(fd, Line()
               .Str("DS:")
               .Hex(regs.ds, 4)
               .Str("  ES:")
               .Hex(regs.es, 4)
               .Str("  FS:")
               .Hex(regs.fs, 4)
               .Str("  GS:")
               .Hex(regs.gs, 4)
               .Str("\r\n"));
  Emit(fd, Line().Str("Flags:").Hex(regs.flags, 8).Str("\r\n"));

  WriteCallStack(fd, regs.rip);
  Emit(fd, Line().Str("\r\n"));
}

// ---------------------------------------------------------------------------
// Handlers.

// Claims the report for this crash; false when another one is already
// writing or done (that one is given up to about two seconds to finish).
bool ClaimReport() {
  int expected = 0;
  if (g_state.compare_exchange_strong(expected, 1)) return true;
  for (int i = 0; i < 200 && g_state.load() != 2; ++i) {
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

void ChainAndRaise(int signal, siginfo_t* info, void* context) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] != signal) continue;
    const struct sigaction& previous = g_previous[i];
    if (previous.sa_flags & SA_SIGINFO) {
      if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
    }
  }
  // The previous handler came back (or there was none): end the process with
  // this signal. It stays blocked until the handler returns; a fault would
  // also recur at its instruction.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (ClaimReport()) {
    g_GlobalProtocol.CloseForCrash();
    WriteCrashReport(g_LogFilePathForCrash, CrashSite{signal, info, context});
    g_state.store(2);
  }
  ChainAndRaise(signal, info, context);
  errno = savedErrno;
}

[[noreturn]] void OnTerminate() {
  if (ClaimReport()) {
    // Only part of the context is filled in here; the rest reads 0.
    ucontext_t context{};
    const bool haveContext = ::getcontext(&context) == 0;
    g_GlobalProtocol.CloseForCrash();
    WriteCrashReport(g_LogFilePathForCrash, CrashSite{SIGABRT, nullptr, haveContext ? &context : nullptr});
    g_state.store(2);
  }
  // The previous handler (the library's by default) names the exception and
  // aborts; the abort's own report is not written again.
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

void PrepareReportPath() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm)) g_utcOffset = tm.tm_gmtoff;

  if (g_LogFilePathForCrash[0] == '\0') {
    const std::string path = UserStateFolder() + "travo.rpt";
    if (path.size() < sizeof g_LogFilePathForCrash)
      CopyText(g_LogFilePathForCrash, sizeof g_LogFilePathForCrash, path.c_str());
  }
}

}  // namespace

uint32_t CrashExceptionCode(int signal, int siCode, uintptr_t faultAddress, uintptr_t stackPointer) {
  switch (signal) {
    case SIGSEGV: {
      // A signal sent by a process (si_code <= 0) carries no fault address.
      if (siCode <= 0) return kCrashAccessViolation;
      constexpr uintptr_t kGuardReach = 64 * 1024;
      const uintptr_t distance =
          faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
      return faultAddress != 0 && stackPointer != 0 && distance <= kGuardReach ? kCrashStackOverflow
                                                                               : kCrashAccessViolation;
    }
    case SIGILL:
      return kCrashIllegalInstruction;
    case SIGBUS:
      return kCrashDatatypeMisalignment;
    case SIGFPE:
      switch (siCode) {
        case FPE_INTDIV:
          return kCrashIntDivideByZero;
        case FPE_INTOVF:
          return kCrashIntOverflow;
        case FPE_FLTDIV:
          return kCrashFltDivideByZero;
        case FPE_FLTOVF:
          return 0xC0000091;
        case FPE_FLTUND:
          return 0xC0000093;
        case FPE_FLTRES:
          return 0xC000008F;
        case FPE_FLTINV:
          return 0xC0000090;
        case FPE_FLTSUB:
          return 0xC000008C;
        default:
          return static_cast<uint32_t>(signal);
      }
    default:
      return static_cast<uint32_t>(signal);
  }
}

const char* GetExceptionName(uint32_t code) {
  struct Name {
    uint32_t code;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {0x80000001, "GUARD_PAGE"},
      {0x80000002, "DATATYPE_MISALIGNMENT"},
      {0x80000003, "BREAKPOINT"},
      {0x80000004, "SINGLE_STEP"},
      {0xC0000005, "ACCESS_VIOLATION"},
      {0xC0000006, "IN_PAGE_ERROR"},
      {0xC0000008, "INVALID_HANDLE"},
      {0xC000001D, "ILLEGAL_INSTRUCTION"},
      {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
      {0xC0000026, "INVALID_DISPOSITION"},
      {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
      {0xC000008D, "FLT_DENORMAL_OPERAND"},
      {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
      {0xC000008F, "FLT_INEXACT_RESULT"},
      {0xC0000090, "FLT_INVALID_OPERATION"},
      {0xC0000091, "FLT_OVERFLOW"},
      {0xC0000092, "FLT_STACK_CHECK"},
      {0xC0000093, "FLT_UNDERFLOW"},
      {0xC0000094, "INT_DIVIDE_BY_ZERO"},
      {0xC0000095, "INT_OVERFLOW"},
      {0xC0000096, "PRIV_INSTRUCTION"},
      {0xC00000FD, "STACK_OVERFLOW"},
  };
  for (const Name& entry : kNames)
    if (entry.code == code) return entry.name;
  // sigdescr_np reads a constant table (no locale, no buffer), unlike
  // strsignal.
  if (code > 0 && code < static_cast<uint32_t>(NSIG)) {
    const char* text = ::sigdescr_np(static_cast<int>(code));
    if (text) return text;
  }
  return "";
}

bool GetLogicalAddress(uintptr_t address, char* module, size_t moduleSize, unsigned* segment, uintptr_t* offset) {
  SegmentQuery query{address, module, moduleSize, 0, 0, false};
  CopyText(module, moduleSize, "");
  if (address != 0) ::dl_iterate_phdr(FindSegment, &query);
  *segment = query.segment;
  *offset = query.offset;
  return query.found;
}

void FormatCrashTime(char* out, int64_t localSeconds) {
  // Days since 1970-01-01 to the proleptic Gregorian calendar.
  int64_t days = localSeconds / 86400;
  int64_t secs = localSeconds % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  Line line;
  line.Dec(static_cast<uint64_t>(month), 2).Str("/").Dec(static_cast<uint64_t>(day), 2).Str("/");
  line.Dec(static_cast<uint64_t>(year < 0 ? 0 : year), 4).Str(" ");
  line.Dec(static_cast<uint64_t>(secs / 3600), 2).Str(":").Dec(static_cast<uint64_t>(secs / 60 % 60), 2).Str(":");
  line.Dec(static_cast<uint64_t>(secs % 60), 2);
  const size_t n = line.Size() < 19 ? line.Size() : 19;
  std::memcpy(out, line.Data(), n);
  out[n] = '\0';
}

bool WriteCrashReport(const char* path, const CrashSite& site) {
  int fd = -1;
  if (path && *path) {
    // The program's own file is never opened for writing, whatever the path
    // says.
    struct stat target {};
    struct stat program {};
    const bool isProgram = ::stat(path, &target) == 0 && ::stat("/proc/self/exe", &program) == 0 &&
                           target.st_dev == program.st_dev && target.st_ino == program.st_ino;
    if (!isProgram) fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  }
  if (fd >= 0) {
    WriteExceptionReport(fd, site);
    ::close(fd);
  }
  WriteAll(STDERR_FILENO, kNotice, sizeof kNotice - 1);
  return fd >= 0;
}

void InstallCrashHandler() {
  PrepareReportPath();
  if (g_installed) return;
  g_installed = true;

  // The unwinder loads and initialises itself on first use; that must not
  // happen inside the handler.
  g_frames.count = 0;
  _Unwind_Backtrace(CollectFrame, &g_frames);
  g_frames.count = 0;
  Dl_info warm{};
  ::dladdr(reinterpret_cast<void*>(&InstallCrashHandler), &warm);

  stack_t stack{};
  stack.ss_sp = g_altStack;
  stack.ss_size = sizeof g_altStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);

  g_previousTerminate = std::set_terminate(OnTerminate);
}

}  // namespace travo

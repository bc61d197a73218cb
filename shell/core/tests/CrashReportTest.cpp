// The crash report. Children forked by the death tests crash on purpose, and
// the parent reads what they left in the shared private state folder. The
// crashing functions have external linkage and the test program exports its
// symbols, so the report can name them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>

#include "CrashReport.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "TestSupport.h"

namespace travo::crashtest {

// Each of these ends the process with a signal; none is inlined, so each
// keeps its own frame and name.
[[gnu::noinline]] void CrashByNullWrite() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

[[gnu::noinline]] int CrashByIntegerDivision() {
  volatile int zero = 0;
  return 100 / zero;
}

[[gnu::noinline]] void CrashByAbort() { std::abort(); }

[[gnu::noinline]] void Throw() { throw std::runtime_error("left uncaught"); }

// An exception leaving a function that promised none ends in std::terminate.
[[gnu::noinline]] void CrashByTerminate() noexcept { Throw(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int CrashByRecursion(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // Used after the call, so the recursion cannot become a loop.
  return CrashByRecursion(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

[[gnu::noinline]] void CrashByIllegalInstruction() { __builtin_trap(); }

// Reads a mapped page whose file was cut away beneath it.
[[gnu::noinline]] int CrashByBusError() {
  const std::string path = (travo::test::PrivateFolder() / "tmp" / "bus-error").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, 4096) != 0) std::_Exit(3);
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::_Exit(3);
  return page[0];
}

// A report written in passing, from this function's own context.
[[gnu::noinline]] bool WriteReportHere(const char* path, int signal) {
  ucontext_t context{};
  if (::getcontext(&context) != 0) return false;
  return travo::WriteCrashReport(path, {signal, nullptr, &context});
}

}  // namespace travo::crashtest

namespace {

using travo::test::ReadText;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

enum class Crash { NullWrite, IntegerDivision, Abort, Terminate, Recursion, IllegalInstruction, BusError };

struct CrashCase {
  const char* name;
  Crash crash;
  int signal;
  const char* codeLine;
  const char* function;      // in the call stack
  const char* faultModule;   // on the fault address line
  bool sanitizerOwnsSignal;  // the sanitizer runtime reports this signal itself
};

const CrashCase kCrashCases[] = {
    {"NullWrite", Crash::NullWrite, SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION", "CrashByNullWrite",
     "shell_crash_tests", true},
    {"IntegerDivision", Crash::IntegerDivision, SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO",
     "CrashByIntegerDivision", "shell_crash_tests", true},
    {"Abort", Crash::Abort, SIGABRT, "Exception code: 00000006 Aborted", "CrashByAbort", "libc.so", false},
    {"Terminate", Crash::Terminate, SIGABRT, "Exception code: 00000006 Aborted", "CrashByTerminate",
     "libtravo_shell_core.so", false},
    {"Recursion", Crash::Recursion, SIGSEGV, "Exception code: C00000FD STACK_OVERFLOW", "CrashByRecursion",
     "shell_crash_tests", true},
    {"IllegalInstruction", Crash::IllegalInstruction, SIGILL, "Exception code: C000001D ILLEGAL_INSTRUCTION",
     "CrashByIllegalInstruction", "shell_crash_tests", false},
    {"BusError", Crash::BusError, SIGBUS, "Exception code: 80000002 DATATYPE_MISALIGNMENT", "CrashByBusError",
     "shell_crash_tests", true},
};

// The child's part: no core file, the handler, optionally the open log, then
// the crash.
void CrashChild(Crash crash, bool openLog) {
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  travo::InstallCrashHandler();
  if (openLog) {
    g_GlobalProtocol.Open();
    g_GlobalProtocol.LogGeneric("last line before the crash");
  }
  using namespace travo::crashtest;
  switch (crash) {
    case Crash::NullWrite:
      CrashByNullWrite();
      break;
    case Crash::IntegerDivision:
      CrashByIntegerDivision();
      break;
    case Crash::Abort:
      CrashByAbort();
      break;
    case Crash::Terminate:
      CrashByTerminate();
      break;
    case Crash::Recursion:
      CrashByRecursion(0);
      break;
    case Crash::IllegalInstruction:
      CrashByIllegalInstruction();
      break;
    case Crash::BusError:
      CrashByBusError();
      break;
  }
  std::_Exit(2);  // survived: the parent sees the wrong ending
}

std::string StateFile(const char* name) { return travo::UserStateFolder() + name; }

// The report's call-stack lines.
std::string CallStack(const std::string& report) {
  const size_t at = report.find("Call stack:\r\nAddress\tFrame\r\n");
  return at == std::string::npos ? std::string() : report.substr(at);
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    fs::remove(StateFile("travo.rpt"));
    fs::remove(StateFile("travo.log"));
  }

  // Each crash of one group of the table ends the child with its signal and
  // leaves its report in the state folder's "travo.rpt".
  void CheckCrashes(bool sanitizerOwnsSignal) {
    for (const CrashCase& c : kCrashCases) {
      if (c.sanitizerOwnsSignal != sanitizerOwnsSignal) continue;
      SCOPED_TRACE(c.name);
      fs::remove(StateFile("travo.rpt"));
      EXPECT_EXIT(CrashChild(c.crash, false), ::testing::KilledBySignal(c.signal), c.codeLine);

      const std::string report = ReadText(StateFile("travo.rpt"));
      EXPECT_EQ(report.find("Unhandled exception: "), 0u);
      // One report, even where terminate ends in abort.
      EXPECT_EQ(report.find("Unhandled exception: ", 1), std::string::npos);
      EXPECT_NE(report.find(std::string(c.codeLine) + "\r\n"), std::string::npos) << report;
      std::smatch fault;
      ASSERT_TRUE(std::regex_search(report, fault,
                                    std::regex("Fault address:  [0-9A-F]{16} ([0-9A-F]{2}):[0-9A-F]{8} (.*)\r\n")))
          << report;
      EXPECT_NE(fault[1].str(), "00") << "no segment for the faulting instruction";
      EXPECT_NE(fault[2].str().find(c.faultModule), std::string::npos) << fault[0];
      EXPECT_NE(CallStack(report).find(c.function), std::string::npos) << report;
      EXPECT_FALSE(fs::exists(StateFile("travo.log")));
    }
  }
};

TEST_F(CrashReportTest, FaultsLeaveTheirReportBeforeTheLogOpens) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime reports SIGSEGV, SIGBUS and SIGFPE itself";
  CheckCrashes(true);
}

TEST_F(CrashReportTest, AbortsLeaveTheirReportBeforeTheLogOpens) { CheckCrashes(false); }

TEST_F(CrashReportTest, OnceTheLogIsOpenTheReportIsAppendedToTheLog) {
  EXPECT_EXIT(CrashChild(Crash::Abort, true), ::testing::KilledBySignal(SIGABRT), "Exception code: 00000006 Aborted");

  const std::string log = ReadText(StateFile("travo.log"));
  const size_t last = log.find("last line before the crash\r\n");
  const size_t report = log.find("Unhandled exception: ");
  ASSERT_NE(last, std::string::npos) << log;
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_LT(last, report);
  // The log was closed with its stop banner before the report came.
  const size_t stop = log.find(" : Generic Message :     **** Travo STOP  ****\r\n", last);
  ASSERT_NE(stop, std::string::npos) << log;
  EXPECT_LT(stop, report);
  EXPECT_TRUE(std::regex_match(log.substr(stop - 32, 12), std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}")))
      << log.substr(stop - 32, 40);
  EXPECT_NE(log.find("Exception code: 00000006 Aborted\r\n", report), std::string::npos);
  EXPECT_NE(CallStack(log.substr(report)).find("CrashByAbort"), std::string::npos);
  // The report is the last thing in the file.
  EXPECT_EQ(log.find("Generic Message", report), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
  EXPECT_FALSE(fs::exists(StateFile("travo.rpt")));
}

TEST(CrashCodeTest, SignalsMapToCodesAndNames) {
  constexpr uintptr_t sp = 0x7ffd'0000'8000;
  struct Row {
    int signal;
    int siCode;
    uintptr_t fault;
    uint32_t code;
    const char* name;
  } rows[] = {
      {SIGSEGV, SEGV_MAPERR, 0, 0xC0000005, "ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_ACCERR, 0x1000, 0xC0000005, "ACCESS_VIOLATION"},
      {SIGSEGV, SEGV_MAPERR, sp - 8, 0xC00000FD, "STACK_OVERFLOW"},
      {SIGSEGV, SEGV_MAPERR, sp - 64 * 1024, 0xC00000FD, "STACK_OVERFLOW"},
      {SIGSEGV, SEGV_MAPERR, sp - 64 * 1024 - 1, 0xC0000005, "ACCESS_VIOLATION"},
      {SIGSEGV, SI_USER, sp - 8, 0xC0000005, "ACCESS_VIOLATION"},
      {SIGILL, ILL_ILLOPN, 0x1000, 0xC000001D, "ILLEGAL_INSTRUCTION"},
      {SIGFPE, FPE_INTDIV, 0x1000, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_FLTDIV, 0x1000, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_INTOVF, 0x1000, 0xC0000095, "INT_OVERFLOW"},
      {SIGFPE, FPE_FLTINV, 0x1000, 0xC0000090, "FLT_INVALID_OPERATION"},
      {SIGFPE, SI_USER, 0, 8, "Floating point exception"},
      {SIGBUS, BUS_ADRERR, 0x1000, 0x80000002, "DATATYPE_MISALIGNMENT"},
      {SIGABRT, SI_TKILL, 0, 6, "Aborted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "signal " << row.signal << " code " << row.siCode);
    const uint32_t code = travo::CrashExceptionCode(row.signal, row.siCode, row.fault, sp);
    EXPECT_EQ(code, row.code);
    EXPECT_STREQ(travo::GetExceptionName(code), row.name);
  }
  EXPECT_STREQ(travo::GetExceptionName(0xC0000025), "NONCONTINUABLE_EXCEPTION");
  EXPECT_STREQ(travo::GetExceptionName(0xE0000001), "");
}

TEST(CrashCodeTest, TimeLineIsMonthDayYear) {
  struct Row {
    int64_t seconds;
    const char* text;
  } rows[] = {
      {0, "01/01/1970 00:00:00"},         {1709647629, "03/05/2024 14:07:09"}, {1709251199, "02/29/2024 23:59:59"},
      {951782400, "02/29/2000 00:00:00"}, {4102444799, "12/31/2099 23:59:59"},
  };
  for (const Row& row : rows) {
    char text[20];
    travo::FormatCrashTime(text, row.seconds);
    EXPECT_STREQ(text, row.text) << row.seconds;
  }
}

TEST(CrashCodeTest, LogicalAddressNamesModuleSegmentAndOffset) {
  char module[4096];
  unsigned segment = 99;
  uintptr_t offset = 99;

  const auto library = reinterpret_cast<uintptr_t>(&travo::InstallCrashHandler);
  ASSERT_TRUE(travo::GetLogicalAddress(library, module, sizeof module, &segment, &offset));
  EXPECT_NE(std::string(module).find("libtravo_shell_core.so"), std::string::npos) << module;
  EXPECT_GE(segment, 1u);
  uintptr_t offsetNext = 0;
  unsigned segmentNext = 0;
  ASSERT_TRUE(travo::GetLogicalAddress(library + 1, module, sizeof module, &segmentNext, &offsetNext));
  EXPECT_EQ(segmentNext, segment);
  EXPECT_EQ(offsetNext, offset + 1);

  // The main program is named by its full path, not by the loader's "".
  const auto program = reinterpret_cast<uintptr_t>(&travo::crashtest::CrashByAbort);
  ASSERT_TRUE(travo::GetLogicalAddress(program, module, sizeof module, &segment, &offset));
  EXPECT_EQ(fs::path(module), fs::read_symlink("/proc/self/exe"));

  EXPECT_FALSE(travo::GetLogicalAddress(0x10, module, sizeof module, &segment, &offset));
  EXPECT_STREQ(module, "");
  EXPECT_EQ(segment, 0u);
  EXPECT_EQ(offset, 0u);
}

TEST(CrashWriteTest, ReportHasEveryLineInOrderAndAppends) {
  travo::test::TempDir dir;
  const std::string path = dir.File("report.rpt");
  ASSERT_TRUE(travo::crashtest::WriteReportHere(path.c_str(), SIGSEGV));

  const std::string report = ReadText(path);
  const std::string hex16 = "[0-9A-F]{16}";
  const std::regex layout(
      "Unhandled exception: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n"
      "Exception code: C0000005 ACCESS_VIOLATION\r\n"
      "Fault address:  " +
      hex16 +
      " [0-9A-F]{2}:[0-9A-F]{8} .*shell_crash_tests\r\n"
      "\nRegisters:\r\n"
      "RAX:" +
      hex16 + "\r\nRBX:" + hex16 + "\r\nRCX:" + hex16 + "\r\nRDX:" + hex16 + "\r\nRSI:" + hex16 + "\r\nRDI:" + hex16 +
      "\r\n"
      "(R(8|9|1[0-5]):" +
      hex16 +
      "\r\n){8}"
      "CS:RIP:[0-9A-F]{4}:" +
      hex16 +
      "\r\n"
      "SS:RSP:[0-9A-F]{4}:" +
      hex16 + "  RBP:" + hex16 +
      "\r\n"
      "DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4}\r\n"
      "Flags:[0-9A-F]{8}\r\n"
      "Call stack:\r\nAddress\tFrame\r\n"
      "(" +
      hex16 + "\t" + hex16 +
      "[^\r\n]*\r\n)+"
      "\r\n");
  EXPECT_TRUE(std::regex_match(report, layout)) << report;
  EXPECT_NE(CallStack(report).find("WriteReportHere"), std::string::npos) << report;

  ASSERT_TRUE(travo::crashtest::WriteReportHere(path.c_str(), SIGABRT));
  const std::string twice = ReadText(path);
  EXPECT_EQ(twice.substr(0, report.size()), report);
  EXPECT_NE(twice.find("Exception code: 00000006 Aborted\r\n", report.size()), std::string::npos);
}

TEST(CrashWriteTest, RefusedPathsWriteNothing) {
  travo::test::TempDir dir;
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  const auto programSize = fs::file_size(program);
  const auto programTime = fs::last_write_time(program);
  const std::string missingFolder = dir.File("no-such-folder/report.rpt");
  for (const char* path : {static_cast<const char*>(nullptr), "", program.c_str(), missingFolder.c_str()}) {
    SCOPED_TRACE(path ? path : "(null)");
    EXPECT_FALSE(travo::WriteCrashReport(path, {SIGSEGV, nullptr, nullptr}));
  }
  EXPECT_EQ(fs::file_size(program), programSize);
  EXPECT_EQ(fs::last_write_time(program), programTime);
  EXPECT_FALSE(fs::exists(missingFolder));
}

}  // namespace

// A stand-in for a vendor VISA library: exports the VISA C calls that the
// vendor backend binds, records every call as a line of text and answers from
// a small fixed script. VisaVendorTest loads it by name and reads the record
// through VisaStub_Calls.
//
// Sessions: 1 is the resource manager, instruments count from 100. A resource
// whose name contains "NONE" is not found. Reads give "ANSWER\n", the status
// byte is 0x50, the time-out attribute starts at 2000.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_mutex;
std::string g_calls;
uint32_t g_next = 100;
uint32_t g_timeout = 2000;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard lock(g_mutex);
  g_calls += line;
  g_calls += '\n';
}
}  // namespace

STUB_EXPORT const char* VisaStub_Calls() {
  std::lock_guard lock(g_mutex);
  return g_calls.c_str();
}

STUB_EXPORT void VisaStub_Reset() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
  g_next = 100;
  g_timeout = 2000;
}

STUB_EXPORT int32_t viOpenDefaultRM(uint32_t* session) {
  Record("viOpenDefaultRM");
  *session = 1;
  return 0;
}

STUB_EXPORT int32_t viOpen(uint32_t rm, const char* resource, uint32_t mode, uint32_t timeout, uint32_t* session) {
  Record("viOpen %u %s %u %u", rm, resource, mode, timeout);
  if (std::strstr(resource, "NONE")) return static_cast<int32_t>(0xBFFF0011u);
  *session = g_next++;
  return 0;
}

STUB_EXPORT int32_t viClose(uint32_t session) {
  Record("viClose %u", session);
  return 0;
}

STUB_EXPORT int32_t viSetAttribute(uint32_t session, uint32_t attribute, uint64_t value) {
  Record("viSetAttribute %u %X %llu", session, attribute, static_cast<unsigned long long>(value));
  g_timeout = static_cast<uint32_t>(value);
  return 0;
}

STUB_EXPORT int32_t viGetAttribute(uint32_t session, uint32_t attribute, void* value) {
  Record("viGetAttribute %u %X", session, attribute);
  // The time-out attribute is 32 bits wide.
  std::memcpy(value, &g_timeout, sizeof g_timeout);
  return 0;
}

STUB_EXPORT int32_t viWrite(uint32_t session, const unsigned char* buffer, uint32_t count, uint32_t* written) {
  Record("viWrite %u %.*s", session, static_cast<int>(count), reinterpret_cast<const char*>(buffer));
  *written = count;
  return 0;
}

STUB_EXPORT int32_t viRead(uint32_t session, unsigned char* buffer, uint32_t count, uint32_t* received) {
  Record("viRead %u %u", session, count);
  static const char kAnswer[] = "ANSWER\n";
  uint32_t n = count < sizeof kAnswer - 1 ? count : static_cast<uint32_t>(sizeof kAnswer - 1);
  std::memcpy(buffer, kAnswer, n);
  *received = n;
  return 0x3FFF0005;  // ended at the termination character
}

STUB_EXPORT int32_t viReadSTB(uint32_t session, uint16_t* status) {
  Record("viReadSTB %u", session);
  *status = 0x50;
  return 0;
}

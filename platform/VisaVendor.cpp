// The vendor VISA library, loaded by name, and the box that says it is
// missing.
//
// The library is spoken to through its published C interface, declared here
// with the types the interface gives them on a 64-bit system: statuses are
// 32-bit signed, sessions, attributes, counts and access modes 32-bit
// unsigned, attribute values as set 64-bit unsigned (a 32-bit attribute read
// back fills the low half).
#include <atomic>
#include <cstdint>

#include "Library.h"
#include "PromptHost.h"
#include "Visa.h"
#include "services/AppCounters.h"

namespace travo {

namespace {

extern "C" {
using viOpenDefaultRM_t = int32_t (*)(uint32_t* session);
using viOpen_t = int32_t (*)(uint32_t rm, const char* resource, uint32_t accessMode, uint32_t openTimeout,
                             uint32_t* session);
using viClose_t = int32_t (*)(uint32_t session);
using viSetAttribute_t = int32_t (*)(uint32_t session, uint32_t attribute, uint64_t value);
using viGetAttribute_t = int32_t (*)(uint32_t session, uint32_t attribute, void* value);
using viWrite_t = int32_t (*)(uint32_t session, const unsigned char* buffer, uint32_t count, uint32_t* written);
using viRead_t = int32_t (*)(uint32_t session, unsigned char* buffer, uint32_t count, uint32_t* received);
using viReadSTB_t = int32_t (*)(uint32_t session, uint16_t* status);
}

// Opens without a lock and without waiting for one.
constexpr uint32_t kNoLock = 0;
constexpr uint32_t kImmediate = 0;

class VendorVisa final : public IVisa {
 public:
  // Null when a call is missing (`error` names it).
  static std::unique_ptr<IVisa> Bind(Library library, std::string* error) {
    auto visa = std::unique_ptr<VendorVisa>(new VendorVisa(std::move(library)));
    std::string missing;
    visa->Find(visa->m_openDefaultRM, "viOpenDefaultRM", missing);
    visa->Find(visa->m_open, "viOpen", missing);
    visa->Find(visa->m_close, "viClose", missing);
    visa->Find(visa->m_setAttribute, "viSetAttribute", missing);
    visa->Find(visa->m_getAttribute, "viGetAttribute", missing);
    visa->Find(visa->m_write, "viWrite", missing);
    visa->Find(visa->m_read, "viRead", missing);
    visa->Find(visa->m_readSTB, "viReadSTB", missing);
    if (!missing.empty()) {
      if (error) *error = visa->m_library.FileName() + " lacks" + missing;
      return nullptr;
    }
    return visa;
  }

  ViStatus OpenDefaultRM(ViSession& rm) override { return m_openDefaultRM(&rm); }
  ViStatus Open(ViSession rm, const std::string& resource, ViSession& instrument) override {
    return m_open(rm, resource.c_str(), kNoLock, kImmediate, &instrument);
  }
  ViStatus Close(ViSession session) override { return m_close(session); }
  ViStatus SetAttribute(ViSession session, ViAttr attribute, uint32_t value) override {
    return m_setAttribute(session, attribute, value);
  }
  ViStatus GetAttribute(ViSession session, ViAttr attribute, uint32_t& value) override {
    uint64_t wide = 0;
    const ViStatus status = m_getAttribute(session, attribute, &wide);
    value = static_cast<uint32_t>(wide);
    return status;
  }
  ViStatus Write(ViSession instrument, const char* data, uint32_t count, uint32_t& written) override {
    written = 0;
    return m_write(instrument, reinterpret_cast<const unsigned char*>(data), count, &written);
  }
  ViStatus Read(ViSession instrument, char* buffer, uint32_t capacity, uint32_t& count) override {
    count = 0;
    return m_read(instrument, reinterpret_cast<unsigned char*>(buffer), capacity, &count);
  }
  ViStatus ReadSTB(ViSession instrument, uint16_t& status) override { return m_readSTB(instrument, &status); }

 private:
  explicit VendorVisa(Library library) : m_library(std::move(library)) {}

  template <typename F>
  void Find(F& function, const char* name, std::string& missing) {
    function = reinterpret_cast<F>(m_library.GetProc(name));
    if (!function) missing += std::string(" ") + name;
  }

  Library m_library;
  viOpenDefaultRM_t m_openDefaultRM = nullptr;
  viOpen_t m_open = nullptr;
  viClose_t m_close = nullptr;
  viSetAttribute_t m_setAttribute = nullptr;
  viGetAttribute_t m_getAttribute = nullptr;
  viWrite_t m_write = nullptr;
  viRead_t m_read = nullptr;
  viReadSTB_t m_readSTB = nullptr;
};

std::atomic<bool> g_missingReported{false};

}  // namespace

std::unique_ptr<IVisa> LoadVendorVisa(const std::string& libraryName, std::string* error) {
  Library library;
  if (!library.Load(libraryName)) {
    if (error) *error = library.LastError();
    return nullptr;
  }
  return VendorVisa::Bind(std::move(library), error);
}

void ReportMissingVisaLibrary(const std::string& libraryName) {
  // One box is enough: a bus scan opens 31 resources in a row.
  if (g_missingReported.exchange(true)) return;
  AppCounters().AppMessageBox("Could not find VISA drivers (" + libraryName +
                                  "). You need a VISA library to use the GPIB interface.\n"
                                  "The vendor of your GPIB interface offers one for download on its web site.",
                              MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

void AllowMissingVisaReportAgain() { g_missingReported = false; }

}  // namespace travo

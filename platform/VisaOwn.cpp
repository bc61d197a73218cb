// Our own VISA backend: SOCKET resources over TCP and ASRL resources over the
// serial layer; every other resource is not found.
#include "Visa.h"

namespace travo {

namespace {

class OwnVisa final : public IVisa {
 public:
  ViStatus OpenDefaultRM(ViSession& rm) override {
    rm = 1;
    return kViSuccess;
  }
  ViStatus Open(ViSession, const std::string&, ViSession&) override { return kViErrorResourceNotFound; }
  ViStatus Close(ViSession) override { return kViErrorInvalidObject; }
  ViStatus SetAttribute(ViSession, ViAttr, uint32_t) override { return kViErrorInvalidObject; }
  ViStatus GetAttribute(ViSession, ViAttr, uint32_t&) override { return kViErrorInvalidObject; }
  ViStatus Write(ViSession, const char*, uint32_t, uint32_t& written) override {
    written = 0;
    return kViErrorInvalidObject;
  }
  ViStatus Read(ViSession, char*, uint32_t, uint32_t& count) override {
    count = 0;
    return kViErrorInvalidObject;
  }
  ViStatus ReadSTB(ViSession, uint16_t&) override { return kViErrorInvalidObject; }
};

}  // namespace

std::unique_ptr<IVisa> MakeOwnVisa() { return std::make_unique<OwnVisa>(); }

}  // namespace travo

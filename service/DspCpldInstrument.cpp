#include "DspCpldInstrument.h"

#include "DevicePolarimeter.h"
#include "Format.h"
#include "VelkDriverPolarimeter.h"

namespace travo::dspmon {
namespace {

class TemporaryDeviceCpldInstrument final : public IDspCpldInstrument {
 public:
  TemporaryDeviceCpldInstrument(int port, uint32_t baud) : m_Device(std::make_unique<CDevicePolarimeter>()) {
    if (CVelkDriverGeneric* driver = Driver()) {
      driver->SetDescriptor(StrFormat("COM%d", port));
      driver->SetBaudRate(static_cast<int>(baud));
    }
  }
  ~TemporaryDeviceCpldInstrument() override {
    if (m_Device->IsActive() && Driver()) Driver()->Disconnect();
  }
  int Activate() override { return m_Device->IsActive() ? 0 : m_Device->Activate(); }
  int GetVolumeNames(std::vector<std::string>& names) override {
    return Driver() ? Driver()->ListVolumes(names) : CVelkDriverGeneric::kNotConnected;
  }
  int WriteFile(const std::string& volume, const std::string& name, const std::string& data) override {
    if (!Driver()) return CVelkDriverGeneric::kNotConnected;
    int status = 0;
    int r = Driver()->WriteInstrumentFile(volume, name, reinterpret_cast<const uint8_t*>(data.data()),
                                          static_cast<int>(data.size()), status);
    return r != 0 ? r : status;
  }
  int ProgramCpld(const std::string&, const std::string&, const std::string&) override {
    return kCpldProgrammingUnavailable;
  }
  int DeleteFile(const std::string& volume, const std::string& name) override {
    return Driver() ? Driver()->DeleteInstrumentFile(volume, name) : CVelkDriverGeneric::kNotConnected;
  }

 private:
  CVelkDriverGeneric* Driver() { return m_Device->GetPolarimeterDriver(); }
  std::unique_ptr<CDevicePolarimeter> m_Device;
};

}  // namespace

std::string CpldErrorText(int code) {
  std::string text = StrFormat("An error occured! ErrorCode :0x%X", static_cast<unsigned>(code));
  if (code == kCpldWriteFailed) text += "\nWriting to CPLD failed! Be careful now!";
  return text;
}

std::unique_ptr<IDspCpldInstrument> MakeTemporaryDeviceCpldInstrument(int port, uint32_t baud) {
  return std::make_unique<TemporaryDeviceCpldInstrument>(port, baud);
}

}  // namespace travo::dspmon

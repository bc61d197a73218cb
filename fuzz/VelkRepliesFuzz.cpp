// Whatever an instrument answers, the Velk driver must end every request with
// a result, never read past a reply it was given and never allocate more than
// the reply allows; the same for an identity text and a firmware "Info.ini"
// of any content.
//
// Input: the bytes are every request's reply (the reply header's command and
// module taken from the first two bytes), and so also the identity text, and
// the content of "Firmware/Info.ini".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "FuzzScratchFolder.h"
#include "MeasurementTable.h"
#include "SimTransport.h"
#include "VelkDriverDll.h"
#include "VelkDriverGeneric.h"

using namespace travo;

namespace {

// A driver that takes itself as connected without the connect sequence.
class FuzzDriver : public CVelkDriverGeneric {
 public:
  void MarkConnected() { m_bConnected = 1; }
};

struct Setup {
  Setup() {
    folder = fuzz::MakeScratchFolder("velk-fuzz");
    std::filesystem::create_directories(folder / "Firmware");
    SetClock(&clock);
    channel = VelkAPI_SetDescriptor(-1, "Fuzz", "VelkSim.dll", "fuzz", 0, 1000);
    // One open held for the whole run keeps the transport module loaded: the
    // fuzzer's coverage counters of an unloaded module would be left behind.
    if (channel >= 0 && VelkAPI_Open(channel) != 0) channel = -1;
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  FakeClock clock;
  int channel = -1;
};

// The request addresses of the driver.
const struct {
  uint16_t typeCode;
  uint8_t command;
  uint8_t module;
} kAddresses[] = {
    {0, 0, 0},  {0, 2, 0},  {0, 7, 0},  {0, 9, 13}, {0, 15, 13}, {0, 16, 13}, {0, 17, 13},
    {0, 18, 0}, {0, 19, 0}, {0, 27, 0}, {1, 0, 10}, {1, 1, 0},   {1, 2, 3},   {1, 3, 0},
    {1, 4, 7},  {1, 5, 0},  {1, 6, 0},  {1, 7, 0},  {1, 8, 7},   {1, 9, 0},   {1, 10, 0},
    {1, 11, 7}, {1, 12, 0}, {1, 13, 0}, {4, 1, 13}, {6, 43, 16}, {6, 44, 13}, {6, 45, 13},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (setup.channel < 0) return 0;
  const std::vector<uint8_t> bytes(data, data + size);

  sim::SimInstrument& instrument = *sim::SimTransport::Instance().Link("fuzz").instrument;
  for (const auto& a : kAddresses) {
    instrument.SetHandler(a.typeCode, a.command, a.module, [&bytes](const sim::SimRequest&) {
      sim::SimReply reply = sim::SimReply::Data(bytes);
      if (!bytes.empty()) reply.command = bytes[0];
      if (bytes.size() > 1) reply.module = static_cast<uint8_t>(bytes[1] & 0x7F);
      return reply;
    });
  }
  instrument.SetHistoryLimit(1);
  {
    std::FILE* ini = std::fopen((setup.folder / "Firmware" / "Info.ini").c_str(), "wb");
    if (ini) {
      std::fwrite(bytes.data(), 1, bytes.size(), ini);
      std::fclose(ini);
    }
  }

  // The identity text (the reply to the identification request) at connect.
  {
    FuzzDriver driver;
    driver.AddAcceptedModel("KX-1", "2.5");
    driver.SetLinkHandle(setup.channel);
    driver.Connect();
    driver.Disconnect();
  }

  FuzzDriver driver;
  driver.SetLinkHandle(setup.channel);
  driver.MarkConnected();
  std::string s;
  int i = 0;
  short sh = 0;
  float f = 0;
  int32_t i32 = 0;
  uint16_t u16 = 0;
  std::vector<std::string> names;
  std::vector<uint8_t> block;
  uint8_t buffer[64] = {};
  int a = 0, b = 0, c = 0, d = 0;
  driver.SendQuery(s);
  driver.SelfTest(s);
  driver.Echo(data, static_cast<int>(size), buffer, sizeof buffer, i);
  std::string hwClass, model, firmware, serial;
  driver.GetHardwareInfoField(hwClass, model, firmware, serial);
  driver.CommonVariableGet(0, 5, 0, i32);
  driver.CommonVariableGetShort(0, 5, 0, sh);
  driver.CommonVariableGetFloat(0, 5, 0, f);
  driver.CommonVariableGetString(0, 10, 0, s);
  driver.CommonVariableGetInfo(0, 5, a, b, s);
  driver.QuerySystemBlock18();
  driver.QuerySystemBlock19(i32);
  driver.QuerySystemBlock27();
  driver.GetSystemValue18(i);
  driver.GetSystemFlagC(i);
  driver.ListVolumes(names);
  driver.ListVolumeFiles("DSPFLASH", names);
  driver.GetVolumeInfo("DSPFLASH", a, b, c, d);
  driver.ReadInstrumentFile("DSPFLASH", "ModuleString.xml", s);
  driver.ReadInstrumentFileData("DSPFLASH", "ModuleString.xml", block);
  driver.GetInstrumentFileInfo("DSPFLASH", "a", a, b);
  driver.GetInstrumentFileChecksum("DSPFLASH", "a", u16);
  driver.WriteInstrumentFile("DSPFLASH", "a", data, static_cast<int>(size), a);
  driver.FlashWriteBlock(0, 0, data, static_cast<int>(size), i32);
  driver.FlashWriteBlockChecked(0, 0, data, static_cast<int>(size), u16);
  driver.FlashReadBlock(0, 0, sizeof buffer, buffer);
  for (int mode : {0, 3}) {
    CMeasurementTable table;
    driver.ReadAcquisitionBlock(mode, table);
  }
  std::string file, folder;
  driver.ReadInfoIni(file, folder);
  return 0;
}

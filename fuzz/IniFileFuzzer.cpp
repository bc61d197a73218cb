// Settings files are edited by hand: any bytes must parse without a fault,
// and every lookup must give a value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  travo::IniFile ini;
  ini.Parse(text);
  for (const char* section : {"DeviceConfig", "DeviceConfig0", ""})
    for (const char* key : {"nDevices", "DeviceName", "Timeout", ""}) {
      ini.GetString(section, key, "default");
      ini.GetInt(section, key, 1);
    }
  return 0;
}

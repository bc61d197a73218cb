// Laser-source answers into the parsers of the laser drivers: the
// definite-length wavelength block, the trigger tick bytes and their
// conversion to a wavelength log, and the identification, firmware and
// hardware-information texts. None may read past its input, and what they
// give back must fit what they were given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LambdaLog.h"
#include "LaserText.h"

using namespace travo::laser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  const uint8_t parameter = data[1];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  switch (selector % 4) {
    case 0: {
      auto values = ParseDoubleBlock(text);
      if (values && values->size() * 8 > text.size()) std::abort();
      break;
    }
    case 1: {
      CLambdaLog log;
      // Small grids only: the parameter picks the step, so a run stays fast.
      LambdaGrid grid{1550.0, 1551.0, 1.0 + parameter % 7, 0.01 * (1 + parameter % 5)};
      double filter = (parameter & 0x80) ? 0.001 : 0.0;
      int result = ConvertTicksToLambdaLog(data + 2, size - 2, 10.0, filter, grid, log);
      if (result != 0 && result != 7 && result != 13 && result != 17) std::abort();
      if (result != 0 && log.HasData()) std::abort();
      break;
    }
    case 2: {
      auto model = DetectLaserModel(text);
      if (model && (model->size() > text.size() || model->find(',') != std::string::npos)) std::abort();
      (void)ParseFirmwareVersion(text);
      break;
    }
    default: {
      (void)ParseHwInfoValue(text, (parameter & 1) ? "Front Board Temp" : "Rear Board Temp");
      (void)ParseQuotedTemperature(text, (parameter & 2) != 0);
      break;
    }
  }
  return 0;
}

// Instrument answers into the tunable filter's channel parser and the
// multimeter's reading parser: neither reads past the answer, and their
// results stay in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SerialAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte is the length of the echoed command.
  size_t echoLength = data[0] % 32;
  std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);

  int channel = travo::ParseFilterChannel(answer, echoLength);
  if (channel < -99 || channel > 999) std::abort();

  double reading = travo::ParseMultimeterReading(answer);
  if (answer.size() < 11 && reading != travo::kNoReading) std::abort();
  return 0;
}

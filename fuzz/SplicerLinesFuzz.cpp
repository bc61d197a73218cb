// The splicer's line splitter fed in pieces: the lines taken out and what
// stays pending always join back into the bytes received, whatever the
// pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SerialAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the piece length, as reads of the line would cut it.
  size_t piece = static_cast<size_t>(data[0] % 16) + 1;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string pending;
  std::vector<std::string> lines;
  for (size_t at = 0; at < input.size(); at += piece) {
    pending += input.substr(at, piece);
    travo::TakeCompleteLines(pending, lines);
    if (pending.find("\r\n") != std::string::npos) std::abort();
  }
  std::string joined;
  for (const auto& line : lines) {
    if (line.find("\r\n") != std::string::npos) std::abort();
    joined += line + "\r\n";
  }
  if (joined + pending != input) std::abort();
  return 0;
}

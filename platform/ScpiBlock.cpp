#include "ScpiBlock.h"

namespace travo {

ScpiBlockExtent FindScpiBlock(std::string_view bytes) {
  ScpiBlockExtent block;
  if (bytes.empty() || bytes[0] != '#') return block;
  if (bytes.size() < 2) {
    block.kind = ScpiBlockExtent::kPartial;
    return block;
  }
  if (bytes[1] < '1' || bytes[1] > '9') return block;
  const size_t digits = static_cast<size_t>(bytes[1] - '0');
  size_t n = 0;
  for (size_t i = 2; i < 2 + digits; ++i) {
    if (i >= bytes.size()) {
      block.kind = ScpiBlockExtent::kPartial;
      return block;
    }
    if (bytes[i] < '0' || bytes[i] > '9') {
      block.kind = ScpiBlockExtent::kMalformed;
      return block;
    }
    n = n * 10 + static_cast<size_t>(bytes[i] - '0');  // at most 999999999
  }
  block.kind = ScpiBlockExtent::kDefinite;
  block.header = 2 + digits;
  block.size = block.header + n;
  return block;
}

}  // namespace travo

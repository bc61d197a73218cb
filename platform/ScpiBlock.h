// The extent of a definite-length arbitrary block ("#<d><n><n bytes>": one
// digit d from 1 to 9, then d digits giving the byte count n) at the start
// of an instrument's answer. Its data may hold any byte, line feeds
// included, so an answer that starts with one ends only behind its n bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace travo {

struct ScpiBlockExtent {
  enum Kind {
    kNone,       // no definite-length block starts here ("#0" included)
    kPartial,    // the start of one, its header not yet whole
    kMalformed,  // "#" and a digit 1..9 not followed by that many digits
    kDefinite,   // a whole header: header + data take `size` bytes
  };
  Kind kind = kNone;
  size_t header = 0;  // header bytes ("#", d and the d digits)
  size_t size = 0;    // header + n
};

ScpiBlockExtent FindScpiBlock(std::string_view bytes);

}  // namespace travo

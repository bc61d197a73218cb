// The archive file: a CFile with a seek over a signed 64-bit distance.
#pragma once

#include <cstdint>

#include "File.h"

class CBigFile : public CFile {
  DECLARE_DYNAMIC(CBigFile)

 public:
  CBigFile() = default;

  // Moves the file pointer by `distance` from `from` (begin, current, end) and
  // returns the new position; a failure throws CFileException.
  uint64_t Seek64(int64_t distance, unsigned from) { return Seek(distance, from); }
};

// The archive file: a CFile with a seek over a signed 64-bit distance.
#pragma once

#include <cstdint>

#include "File.h"

class CBigFile : public CFile {
  DECLARE_DYNAMIC(CBigFile)

 public:
  CBigFile() = default;
};

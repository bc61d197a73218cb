// The frame around every import: process-wide state is reset when an import
// starts, so nothing of an earlier import shows, and released when it ends.
#pragma once

#include <string>
#include <string_view>

namespace travo::fiddock {

// Resets the block file, the record stores and the dispersion values and fit
// on construction; deletes the block file and de-initialises the stores on
// destruction.
class ImportGuard {
 public:
  ImportGuard();
  ~ImportGuard();
  ImportGuard(const ImportGuard&) = delete;
  ImportGuard& operator=(const ImportGuard&) = delete;
};

// True when the text after the last "." of path equals ext without regard
// to case (and the path holds no zero byte).
bool HasExtension(const std::string& path, std::string_view ext);

}  // namespace travo::fiddock

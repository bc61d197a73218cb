// Reads a whole text or settings file with a bound on its size, without
// blocking on FIFOs or devices that happen to sit at the path.
#pragma once

#include <cstddef>
#include <string>

namespace travo {

enum class ReadResult { ok, missing, failed };

// missing: nothing at `path`. failed: not a regular file, no permission, an
// I/O error, or larger than `maxBytes`; `error` then says which.
ReadResult ReadFileBounded(const std::string& path, size_t maxBytes, std::string& contents, std::string& error);

}  // namespace travo

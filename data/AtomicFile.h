// Whole-file saves that never leave a half-written file behind.
#pragma once

#include <string>

namespace travo {

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk
// and renames it over `path`. False on failure, with `error` telling why; the
// old file is then untouched and no temporary file is left. A replaced file
// keeps its permissions; a new one gets those of any new file (the umask
// applies).
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);

}  // namespace travo

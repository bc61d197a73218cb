// Whole-file saves that never leave a half-written file behind.
#pragma once

#include <functional>
#include <string>

class CFile;

namespace travo {

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk
// and renames it over `path`. False on failure, with `error` telling why; the
// old file is then untouched and no temporary file is left. A replaced file
// keeps its permissions; a new one is created with `newFileMode` (the umask
// applies), so private files can ask for 0600.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr,
                         unsigned newFileMode = 0666);

// The same for content written piece by piece: `write` gets the temporary
// file open for writing and returns false to give up (an exception of the
// file and archive layers gives up too). Large files need not be held in
// memory this way.
bool WriteFileAtomically(const std::string& path, const std::function<bool(CFile&)>& write,
                         std::string* error = nullptr);

}  // namespace travo

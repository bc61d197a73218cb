// Whole-file saves that never leave a half-written file behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CFile;

namespace travo {

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk
// and renames it over `path`. False on failure, with `error` telling why; the
// old file is then untouched and no temporary file is left. A replaced file
// keeps its permissions; a new one is created with `newFileMode` (the umask
// applies), so private files can ask for 0600. When `path` is a symbolic
// link, the file it finally leads to is the one written (the temporary file
// beside that one), and the link stays. Only a regular file is replaced: a
// folder, pipe, socket or device at the name is refused before anything is
// written. Every whole-file save of the program goes through here.
//
// The temporary file is "<path>.travo-save.<pid>.<n>.tmp": the mark keeps a
// user's own files of a similar name out of the clean-up. A process killed
// during a save leaves it behind; the first save into a folder (and then one
// a minute) removes such files there whose process is gone.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr,
                         unsigned newFileMode = 0666);

// The same for content written piece by piece: `write` gets the temporary
// file open for writing and returns false to give up (an exception of the
// file and archive layers gives up too). Large files need not be held in
// memory this way.
bool WriteFileAtomically(const std::string& path, const std::function<bool(CFile&)>& write,
                         std::string* error = nullptr);

// How long the calling thread has waited, in all, for the disk to take the
// bytes of its saves (their flush before the rename), in nanoseconds. That
// wait is the disk's: other programs writing at the same time lengthen it,
// the program's own work does not.
int64_t ThreadDiskFlushNs();

// Removes from `folder` the temporary files of saves whose process is gone:
// regular files of this user named "<name>.travo-save.<pid>.<n>.tmp" whose pid runs no
// process here and whose writer's lock is free (no process anywhere writes
// them). The number removed.
int RemoveStaleTemporaryFiles(const std::string& folder);

// Keeps a damaged file beside itself before a save replaces it: the same
// bytes as "<path>.damaged" (or ".damaged-2" ... when that is taken, up to
// ".damaged-99"), as a second name of the file where the file system allows
// it, else as a copy. The kept name, or empty with `error` telling why.
std::string KeepDamagedFile(const std::string& path, std::string* error = nullptr);

// The file a chain of symbolic links ends at (`path` itself when it is no
// link); a relative link is taken from its own folder. The target need not
// exist.
std::string FinalLinkTarget(const std::string& path);

}  // namespace travo

/*
 * Loads a whole regular file into a string through one descriptor, checking the size limit twice:
 * against the size reported at open, and against the bytes actually read. On every failure the
 * caller gets an empty string, and a missing file leaves the error text empty too.
 */
#include "BoundedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Format.h"

namespace travo {

ReadResult ReadFileBounded(const std::string& path, size_t maxBytes, std::string& contents, std::string& error) {
  contents.clear();
  error.clear();
  // O_NONBLOCK keeps open() from waiting for a writer on a FIFO; a regular
  // file ignores it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return ReadResult::missing;
    error = StrFormat("cannot open %s: %s", path.c_str(), std::strerror(err));
    return ReadResult::failed;
  }
  struct stat st {};
  // Asking the open descriptor, not the path, ties the check to the very file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = StrFormat("%s is not a regular file", path.c_str());
    return ReadResult::failed;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    error = StrFormat("%s is larger than %zu bytes", path.c_str(), maxBytes);
    return ReadResult::failed;
  }
  // The file may grow while it is read: read one byte beyond the bound to
  // notice that.
  contents.resize(static_cast<size_t>(st.st_size));
  size_t used = 0;
  for (;;) {
    // A full buffer doesn't prove the end, so it grows until read returns 0. With maxBytes 100 and
    // a 100-byte file it grows to 101; a byte arriving there makes used 101 and fails the call.
    if (used == contents.size()) {
      if (used > maxBytes) break;
      contents.resize(std::min(maxBytes + 1, used + 4096));
    }
    ssize_t n = ::read(fd, contents.data() + used, contents.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may change errno.
      int err = errno;
      ::close(fd);
      contents.clear();
      error = StrFormat("cannot read %s: %s", path.c_str(), std::strerror(err));
      return ReadResult::failed;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  if (used > maxBytes) {
    contents.clear();
    error = StrFormat("%s is larger than %zu bytes", path.c_str(), maxBytes);
    return ReadResult::failed;
  }
  // Cuts off the unused tail of the buffer.
  contents.resize(used);
  return ReadResult::ok;
}

}  // namespace travo

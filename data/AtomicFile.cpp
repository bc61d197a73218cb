#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Format.h"

namespace travo {

namespace {

std::atomic<unsigned> g_counter{0};

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
  // A name of our own beside the target, created exclusively: opening with
  // mode 0666 lets the umask decide the permissions, as for any new file.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = StrFormat("%s.%d.%u.tmp", path.c_str(), static_cast<int>(::getpid()), g_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(error, StrFormat("cannot create a file beside %s: %s", path.c_str(), std::strerror(errno)));

  // A file that is replaced keeps its permissions: a private settings file
  // must not become readable by others through a save.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  auto abandon = [&](const char* what) {
    std::string text = StrFormat("cannot %s %s: %s", what, temp.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, text);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon("flush");
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon("close");
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string text = StrFormat("cannot replace %s: %s", path.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return Fail(error, text);
  }
  return true;
}

}  // namespace travo

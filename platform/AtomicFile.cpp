#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "File.h"
#include "Format.h"

namespace travo {

namespace {

std::atomic<unsigned> g_counter{0};

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A new file of our own beside the target, created exclusively with
// `newFileMode` (the umask applies, as for any new file).
// A file that is replaced keeps its permissions: a private settings file
// must not become readable by others through a save. -1 on failure.
int CreateTemporary(const std::string& path, std::string& temp, std::string* error, unsigned newFileMode = 0666) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = StrFormat("%s.%d.%u.tmp", path.c_str(), static_cast<int>(::getpid()), g_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Fail(error, StrFormat("cannot create a file beside %s: %s", path.c_str(), std::strerror(errno)));
    return -1;
  }
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  return fd;
}

// Flushes the written temporary file to disk, closes it and renames it
// over the target; on failure the temporary file is removed.
bool Commit(int fd, const std::string& temp, const std::string& path, std::string* error) {
  auto abandon = [&](const char* what) {
    std::string text = StrFormat("cannot %s %s: %s", what, temp.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, text);
  };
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

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error,
                         unsigned newFileMode) {
  std::string temp;
  int fd = CreateTemporary(path, temp, error, newFileMode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = StrFormat("cannot write %s: %s", temp.c_str(), std::strerror(errno));
      ::close(fd);
      ::unlink(temp.c_str());
      return Fail(error, text);
    }
    done += static_cast<size_t>(n);
  }
  return Commit(fd, temp, path, error);
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(CFile&)>& write, std::string* error) {
  std::string temp;
  int fd = CreateTemporary(path, temp, error);
  if (fd < 0) return false;
  bool written = false;
  std::string why = "the content could not be written";
  try {
    CFile file;
    CFileException openError;
    if (file.Open(temp, CFile::modeWrite | CFile::typeBinary, &openError)) {
      written = write(file);
      file.Close();
    }
  } catch (const CException& e) {
    written = false;
    why = e.what();
  }
  if (!written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, StrFormat("cannot write %s: %s", temp.c_str(), why.c_str()));
  }
  return Commit(fd, temp, path, error);
}

}  // namespace travo

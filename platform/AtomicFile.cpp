#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "Clock.h"
#include "File.h"
#include "Format.h"
#include "Paths.h"

namespace travo {

namespace {

std::atomic<unsigned> g_counter{0};
thread_local int64_t t_flushNs = 0;

// A folder is searched for stale temporary files at its first save and then
// at most once a minute: a data log saving every second into a folder of
// many thousand files would otherwise read that folder every second.
constexpr uint64_t kRescanMs = 60000;
std::mutex g_scannedMutex;
std::map<std::string, uint64_t> g_scanned;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mark in the name of every work file of a save: a user's own
// "notes.424242.7.tmp" is no work file of ours, whatever its numbers say.
constexpr char kWorkMark[] = ".travo-save";

// "<name>.travo-save.<pid>.<n>.tmp": the pid, or -1 for any other name
// (files of the unmarked form "<name>.<pid>.<n>.tmp" that older versions
// left cannot be told from a user's files and are left alone).
long TemporaryOwner(const char* name) {
  const size_t length = std::strlen(name);
  if (length < 9 || std::strcmp(name + length - 4, ".tmp") != 0) return -1;
  size_t end = length - 4;  // the counter ends here
  size_t begin = end;
  while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
  if (begin == end || begin == 0 || name[begin - 1] != '.') return -1;
  end = begin - 1;  // the pid ends here
  begin = end;
  while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
  if (begin == end || end - begin > 9 || begin < 2 || name[begin - 1] != '.') return -1;
  const size_t mark = sizeof kWorkMark - 1;
  if (begin - 1 < mark + 1 || std::strncmp(name + begin - 1 - mark, kWorkMark, mark) != 0) return -1;
  return std::strtol(std::string(name + begin, end - begin).c_str(), nullptr, 10);
}

// True when the process that wrote a temporary file is gone: no process of
// that number here, and no process anywhere (another machine on a shared
// folder, another pid namespace) holds the lock every writer keeps on its
// temporary file while it writes.
bool Abandoned(int folder, const char* name, long pid) {
  if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool abandoned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (abandoned) {
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    abandoned = ::fcntl(fd, F_OFD_SETLK, &probe) == 0;
  }
  ::close(fd);
  return abandoned;
}

// Why a call failed, as a user reads it: a full disk is said in words.
std::string Why(int err) {
  if (err == ENOSPC || err == EDQUOT) return StrFormat("the disk is full (%s)", std::strerror(err));
  return std::strerror(err);
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A new file of our own beside the target, created exclusively with
// `newFileMode` (the umask applies, as for any new file).
// A file that is replaced keeps its permissions: a private settings file
// must not become readable by others through a save. -1 on failure.
int CreateTemporary(const std::string& path, std::string& temp, std::string* error, unsigned newFileMode = 0666) {
  const std::string folder = FolderOf(path);
  {
    const uint64_t now = Clock().GetTickCount64();
    std::lock_guard lock(g_scannedMutex);
    // A data log that makes a folder per run would grow the list for ever.
    if (g_scanned.size() >= 1024 && g_scanned.find(folder) == g_scanned.end()) g_scanned.clear();
    auto [entry, first] = g_scanned.try_emplace(folder, now);
    if (first || now - entry->second >= kRescanMs) {
      entry->second = now;
      RemoveStaleTemporaryFiles(folder);
    }
  }
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = StrFormat("%s%s.%d.%u.tmp", path.c_str(), kWorkMark, static_cast<int>(::getpid()), g_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int cause = errno;
    std::string text = StrFormat("cannot create a file beside %s: %s", path.c_str(), Why(cause).c_str());
    // A folder that is not there: the true cause is why it could not be
    // made (a read-only home), not that it is missing.
    // A folder that is there but takes no files of this kind (a system
    // folder such as /proc answers ENOENT too) is named for what it is.
    struct stat there {};
    if (cause == ENOENT && ::stat(folder.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) {
      text = StrFormat("cannot create a file beside %s: its folder %s takes no new files (%s)", path.c_str(),
                       folder.c_str(), Why(cause).c_str());
    } else if (cause == ENOENT) {
      const std::string why = MissingFolderCause(folder);
      text = StrFormat("cannot create a file beside %s: its folder %s does not exist%s", path.c_str(), folder.c_str(),
                       why.empty() ? "" : (", and cannot be made (" + why + ")").c_str());
    }
    Fail(error, text);
    return -1;
  }
  // Held until the file is closed: it tells a later save that a writer is
  // still at work on this file, whatever its process number means there.
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &held);
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  return fd;
}

// Flushes the written temporary file to disk, closes it and renames it
// over the target; on failure the temporary file is removed.
bool Commit(int fd, const std::string& temp, const std::string& path, std::string* error) {
  auto abandon = [&](const char* what) {
    std::string text = StrFormat("cannot %s %s: %s", what, path.c_str(), Why(errno).c_str());
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, text);
  };
  const auto flushStart = std::chrono::steady_clock::now();
  const int flushed = ::fsync(fd);
  const int flushError = errno;
  t_flushNs +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - flushStart).count();
  if (flushed != 0) {
    errno = flushError;
    return abandon("flush");
  }
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon("close");
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string text = StrFormat("cannot replace %s: %s", path.c_str(), Why(errno).c_str());
    ::unlink(temp.c_str());
    return Fail(error, text);
  }
  return true;
}

// The file a save replaces: the one a chain of links leads to. Only a
// regular file (or none yet) is replaced: a pipe, socket or device would
// silently become a file, and a folder cannot be.
bool SaveTarget(const std::string& requested, std::string& path, std::string* error) {
  if (requested.empty()) return Fail(error, "no file name");
  path = FinalLinkTarget(requested);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fail(error, StrFormat("%s is not a file (a folder, pipe, socket or device)", path.c_str()));
  return true;
}

}  // namespace

int64_t ThreadDiskFlushNs() { return t_flushNs; }

std::string KeepDamagedFile(const std::string& path, std::string* error) {
  constexpr int kMaxKept = 99;
  for (int number = 1; number <= kMaxKept; ++number) {
    const std::string kept = path + (number == 1 ? std::string(".damaged") : StrFormat(".damaged-%d", number));
    if (::link(path.c_str(), kept.c_str()) == 0) return kept;
    if (errno == EEXIST) continue;
    // No second name here (another file system's rules): a copy.
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      if (error) *error = std::strerror(errno);
      return std::string();
    }
    const int out = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      const int cause = errno;
      ::close(in);
      if (cause == EEXIST) continue;
      if (error) *error = std::strerror(cause);
      return std::string();
    }
    char buffer[1 << 16];
    bool copied = true;
    for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) != 0;) {
      if (got < 0 || ::write(out, buffer, static_cast<size_t>(got)) != got) {
        if (error) *error = std::strerror(errno ? errno : ENOSPC);
        copied = false;
        break;
      }
    }
    ::close(in);
    if (::close(out) != 0 && copied) {
      if (error) *error = std::strerror(errno);
      copied = false;
    }
    if (copied) return kept;
    ::unlink(kept.c_str());
    return std::string();
  }
  if (error) *error = "every name up to .damaged-99 is taken";
  return std::string();
}

std::string FinalLinkTarget(const std::string& path) {
  std::string current = path;
  // As many links as the kernel follows itself before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    if (target.front() != '/') {
      const size_t slash = current.rfind('/');
      target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
    }
    current = target;
  }
  return current;
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
  const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* listing = ::fdopendir(dirFd);
  if (!listing) {
    ::close(dirFd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    const long pid = TemporaryOwner(entry->d_name);
    if (pid > 0 && Abandoned(dirFd, entry->d_name, pid) && ::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

bool WriteFileAtomically(const std::string& requested, const std::string& bytes, std::string* error,
                         unsigned newFileMode) {
  // A link stays a link: the file it leads to is the one replaced.
  std::string path;
  if (!SaveTarget(requested, path, error)) return false;
  std::string temp;
  int fd = CreateTemporary(path, temp, error, newFileMode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = StrFormat("cannot write %s: %s", path.c_str(), Why(errno).c_str());
      ::close(fd);
      ::unlink(temp.c_str());
      return Fail(error, text);
    }
    done += static_cast<size_t>(n);
  }
  return Commit(fd, temp, path, error);
}

bool WriteFileAtomically(const std::string& requested, const std::function<bool(CFile&)>& write, std::string* error) {
  std::string path;
  if (!SaveTarget(requested, path, error)) return false;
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
  } catch (const CFileException& e) {
    written = false;
    why = e.m_lOsError ? Why(e.m_lOsError) : e.what();
  } catch (const CException& e) {
    written = false;
    why = e.what();
  }
  if (!written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, StrFormat("cannot write %s: %s", path.c_str(), why.c_str()));
  }
  return Commit(fd, temp, path, error);
}

}  // namespace travo

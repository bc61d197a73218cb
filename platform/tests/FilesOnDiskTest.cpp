// Files as the program opens and saves them: only regular files open (no
// open waits for the peer of a pipe), a save through a symbolic link writes
// the file the link leads to and keeps the link, a save that cannot be made
// keeps the old file, only a regular file is replaced, and the temporary
// files of saves whose process died are cleared away by the next save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "AtomicFile.h"
#include "File.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A process number no process has: the kernel hands out numbers below
// pid_max only.
long UnusedPid() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  long max = 0;
  in >> max;
  return max > 0 ? max : 4194304;
}

std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
  return names;
}

// Both ways of saving a whole file: from bytes in memory, and piece by
// piece through a file.
bool SaveBothWays(const std::string& path, bool pieces, std::string* error) {
  const std::string bytes(4096, 'n');
  if (!pieces) return travo::WriteFileAtomically(path, bytes, error);
  return travo::WriteFileAtomically(
      path,
      [&](CFile& out) {
        for (int i = 0; i < 4; ++i) out.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
        return true;
      },
      error);
}

// Runs `save` in a child process whose files cannot grow beyond `limit`
// bytes, as on a disk that fills up during the save: the exit status is 0
// when the save said it failed.
int SaveOnAFullDisk(rlim_t limit, const std::function<bool()>& save) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::_exit(save() ? 1 : 0);
  }
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Names a document could have that are no files, made in `dir`: a named
// pipe "x.tvb", a bound socket "s.tvb" (closed with the object) and a
// folder "folder.tvb".
struct NotFiles {
  explicit NotFiles(const travo::test::TempDir& dir)
      : fifo(dir.File("x.tvb")), socketPath(dir.File("s.tvb")), folder(dir.File("folder.tvb")) {
    listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    made = listener >= 0 && socketPath.size() < sizeof address.sun_path && ::mkfifo(fifo.c_str(), 0600) == 0 &&
           fs::create_directory(folder);
    std::memcpy(address.sun_path, socketPath.c_str(), std::min(socketPath.size(), sizeof address.sun_path - 1));
    made = made && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotFiles() {
    if (listener >= 0) ::close(listener);
  }
  NotFiles(const NotFiles&) = delete;
  NotFiles& operator=(const NotFiles&) = delete;

  std::string fifo, socketPath, folder;
  int listener = -1;
  bool made = false;
};

}  // namespace

TEST(FilesOnDisk, OnlyRegularFilesOpen) {
  travo::test::TempDir dir;
  const NotFiles odd(dir);
  ASSERT_TRUE(odd.made);
  const std::string& fifo = odd.fifo;
  const std::string& socketPath = odd.socketPath;
  const std::string regular = dir.File("r.tvb");
  WriteAll(regular, "abc");

  const struct {
    std::string path;
    unsigned mode;
    int cause;  // CFileException::none: opens
  } cases[] = {
      // A pipe without a writer kept open(2) waiting for one for good.
      {fifo, CFile::modeRead, CFileException::notRegularFile},
      {fifo, CFile::modeWrite, CFileException::notRegularFile},
      {fifo, CFile::modeWrite | CFile::modeCreate, CFileException::notRegularFile},
      {socketPath, CFile::modeRead, CFileException::notRegularFile},
      {"/dev/null", CFile::modeRead, CFileException::notRegularFile},
      {dir.File("folder.tvb"), CFile::modeRead, CFileException::accessDenied},
      {regular, CFile::modeRead, CFileException::none},
      {regular, CFile::modeReadWrite, CFileException::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
    CFile file;
    CFileException error;
    EXPECT_EQ(file.Open(c.path, c.mode, &error), c.cause == CFileException::none);
    EXPECT_EQ(error.m_cause, c.cause);
    if (c.cause == CFileException::none) {
      char bytes[4] = {};
      EXPECT_EQ(file.Read(bytes, sizeof bytes), 3u);
    } else {
      EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
    }
  }
  // The pipe is still a pipe: nothing was created or truncated in its place.
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FilesOnDisk, ASaveThroughALinkWritesWhereItLeadsAndKeepsTheLink) {
  travo::test::TempDir dir;
  fs::create_directories(dir.Path() / "real");
  fs::create_directories(dir.Path() / "links");
  const struct {
    const char* name;
    std::string link;    // the name saved to
    std::string target;  // what the link holds
    std::string file;    // the file that must get the bytes
  } cases[] = {
      {"absolute", "links/a.tvb", (dir.Path() / "real/a.tvb").string(), "real/a.tvb"},
      {"relative", "links/b.tvb", "../real/b.tvb", "real/b.tvb"},
      {"dangling: the file is made", "links/c.tvb", "../real/c.tvb", "real/c.tvb"},
      {"a chain of two", "links/d.tvb", "d2.tvb", "real/d.tvb"},
  };
  fs::create_symlink("../real/d.tvb", dir.Path() / "links/d2.tvb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = dir.File(c.link);
    const std::string file = dir.File(c.file);
    if (std::string(c.name).find("dangling") == std::string::npos) WriteAll(file, "old");
    fs::create_symlink(c.target, link);
    for (const bool pieces : {false, true}) {
      const std::string bytes = pieces ? "written piece by piece" : "written whole";
      std::string error;
      const bool saved =
          pieces ? travo::WriteFileAtomically(
                       link,
                       [&](CFile& out) { return out.Write(bytes.data(), static_cast<unsigned>(bytes.size())), true; },
                       &error)
                 : travo::WriteFileAtomically(link, bytes, &error);
      ASSERT_TRUE(saved) << error;
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(fs::read_symlink(link).string(), c.target);
      EXPECT_EQ(ReadAll(file), bytes);
    }
  }
  EXPECT_TRUE(TemporaryFiles(dir.Path() / "real").empty());
  EXPECT_TRUE(TemporaryFiles(dir.Path() / "links").empty());
  EXPECT_EQ(travo::FinalLinkTarget(dir.File("real/a.tvb")), dir.File("real/a.tvb")) << "no link: itself";
}

TEST(FilesOnDisk, ASaveClearsTheTemporaryFilesOfGoneProcessesOnly) {
  travo::test::TempDir dir;
  const std::string gone = std::to_string(UnusedPid());
  const std::string parent = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {"r.tvb.travo-save." + gone + ".0.tmp", true},
      {"other.asc.travo-save." + gone + ".17.tmp", true},
      {".travo-save." + gone + ".1.tmp", false},         // the work file of no file
      {"r.tvb.travo-save." + parent + ".3.tmp", false},  // its writer still runs
      {"r.tvb.travo-save." + own + ".9.tmp", false},     // a save of this process going on
      {"notes.travo-save." + gone + ".tmp", false},
      {"r.tvb.travo-save." + gone + ".x.tmp", false},
      {"r.tvb.travo-save." + gone + ".0.tmp.keep", false},
      {"locked.travo-save." + gone + ".0.tmp", false},  // written from where that number means nothing
      // A user's files of the unmarked form, which older saves used too.
      {"notes." + gone + ".7.tmp", false},
      {"r.tvb." + gone + ".0.tmp", false},
      {"r.tvbtravo-save." + gone + ".0.tmp", false},
  };
  for (const auto& f : files) WriteAll(dir.File(f.name), "partial");
  // A writer on another machine of a shared folder holds its lock.
  const int locked = ::open(dir.File("locked.travo-save." + gone + ".0.tmp").c_str(), O_RDWR | O_CLOEXEC);
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(locked, F_OFD_SETLK, &hold), 0);
  // A folder or a link of that name is nothing a save left.
  fs::create_directory(dir.File("dir.travo-save." + gone + ".0.tmp"));
  WriteAll(dir.File("kept.tvb"), "kept");
  fs::create_symlink(dir.File("kept.tvb"), dir.File("link.travo-save." + gone + ".0.tmp"));

  ASSERT_TRUE(travo::WriteFileAtomically(dir.File("r.tvb"), std::string("new")));
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir.File(f.name)), !f.removed) << f.name;
  EXPECT_TRUE(fs::is_directory(dir.File("dir.travo-save." + gone + ".0.tmp")));
  EXPECT_TRUE(fs::is_symlink(dir.File("link.travo-save." + gone + ".0.tmp")));
  EXPECT_EQ(ReadAll(dir.File("kept.tvb")), "kept");
  EXPECT_EQ(ReadAll(dir.File("r.tvb")), "new");
  ::close(locked);

  // Once the lock is gone the file is the writer's leftover too.
  EXPECT_EQ(travo::RemoveStaleTemporaryFiles(dir.Path().string()), 1);
  EXPECT_FALSE(fs::exists(dir.File("locked.travo-save." + gone + ".0.tmp")));
}

// A save that cannot be made says so and keeps the old file byte for byte,
// with no temporary file left: the disk fills up half-way, the folder is
// read-only, the name leads to no folder.
TEST(FilesOnDisk, ASaveThatCannotBeMadeKeepsTheOldFile) {
  travo::test::TempDir dir;
  const std::string old = "the old file";
  fs::create_directories(dir.Path() / "locked");
  const struct {
    const char* name;
    std::string path;
    bool full = false;      // files stop growing after 100 bytes
    bool readOnly = false;  // the file's folder takes no new file
  } cases[] = {
      {"full disk", dir.File("full.tvb"), true},
      {"read-only folder", dir.File("locked/r.tvb"), false, true},
      {"no such folder", dir.File("missing/r.tvb")},
  };
  for (const auto& c : cases) {
    if (c.readOnly && ::geteuid() == 0) continue;  // a folder's mode does not stop root
    for (const bool pieces : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pieces ? ", piece by piece" : ", whole"));
      const fs::path folder = fs::path(c.path).parent_path();
      if (fs::exists(folder)) WriteAll(c.path, old);
      if (c.readOnly) fs::permissions(folder, fs::perms(0555));
      std::string error;
      if (c.full) {
        EXPECT_EQ(SaveOnAFullDisk(100, [&] { return SaveBothWays(c.path, pieces, nullptr); }), 0)
            << "a save that did not fit was reported as done";
      } else {
        EXPECT_FALSE(SaveBothWays(c.path, pieces, &error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
      }
      if (c.readOnly) fs::permissions(folder, fs::perms(0755));
      if (fs::exists(folder)) {
        EXPECT_EQ(ReadAll(c.path), old);
        EXPECT_TRUE(TemporaryFiles(folder).empty());
      }
    }
  }
}

// A save whose folder cannot be had is told by its true cause: a folder that
// is missing as missing, one that is there but takes no files (the kernel's
// /proc answers "no such file" to a new name in it; nothing can be written
// there, by anyone) as such.
TEST(FilesOnDisk, AFailedSaveNamesWhyItsFolderTookNoFile) {
  travo::test::TempDir dir;
  const struct {
    std::string path;
    const char* said;
    const char* notSaid;
  } cases[] = {
      {dir.File("missing/r.tvb"), "does not exist", "takes no new files"},
      {"/proc/travo-no-such-file.tvb", "its folder /proc takes no new files (No such file or directory)",
       "does not exist"},
  };
  for (const auto& c : cases) {
    for (const bool pieces : {false, true}) {
      SCOPED_TRACE(c.path + (pieces ? ", piece by piece" : ", whole"));
      std::string error;
      EXPECT_FALSE(SaveBothWays(c.path, pieces, &error));
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      EXPECT_EQ(error.find(c.notSaid), std::string::npos) << error;
    }
  }
}

// Only a regular file is replaced: a pipe, a socket or a folder at the name
// (or where a link at the name leads) is refused and stays what it was, and
// a pipe never makes a save wait.
TEST(FilesOnDisk, ASaveRefusesWhatIsNotARegularFile) {
  travo::test::TempDir dir;
  const NotFiles odd(dir);
  ASSERT_TRUE(odd.made);
  const std::string link = dir.File("link.tvb");
  fs::create_symlink(odd.fifo, link);

  const struct {
    std::string path;     // the name saved to
    std::string refused;  // what the error names
    fs::file_type type;
  } cases[] = {
      {odd.fifo, odd.fifo, fs::file_type::fifo},
      {odd.socketPath, odd.socketPath, fs::file_type::socket},
      {odd.folder, odd.folder, fs::file_type::directory},
      {link, odd.fifo, fs::file_type::fifo},
  };
  for (const auto& c : cases) {
    for (const bool pieces : {false, true}) {
      SCOPED_TRACE(c.path + (pieces ? ", piece by piece" : ", whole"));
      std::string error;
      EXPECT_FALSE(SaveBothWays(c.path, pieces, &error));
      EXPECT_NE(error.find(c.refused + " is not a file"), std::string::npos) << error;
      EXPECT_EQ(fs::symlink_status(c.refused).type(), c.type);
    }
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_empty(odd.folder));
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// The event-loop latency probe leaves out the time its thread waited for the
// disk: that wait must be counted on the thread that saved, and only there.
TEST(FilesOnDisk, TheFlushOfASaveIsCountedOnTheThreadThatSaved) {
  travo::test::TempDir dir;
  const int64_t here = travo::ThreadDiskFlushNs();
  int64_t before = -1, after = -1;
  std::thread saver([&] {
    before = travo::ThreadDiskFlushNs();
    EXPECT_TRUE(travo::WriteFileAtomically(dir.File("a.tvb"), "bytes"));
    after = travo::ThreadDiskFlushNs();
  });
  saver.join();
  EXPECT_EQ(before, 0) << "a new thread has waited for nothing";
  EXPECT_GT(after, before);
  EXPECT_EQ(travo::ThreadDiskFlushNs(), here) << "another thread's save";
  ASSERT_TRUE(travo::WriteFileAtomically(dir.File("b.tvb"), "bytes"));
  EXPECT_GT(travo::ThreadDiskFlushNs(), here);
}

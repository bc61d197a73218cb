// A full disk for a test: a small tmpfs mounted on a test's own folder in a
// child process with a mount namespace of its own (no other process sees
// it), filled to its last byte. What a save does there is what it does on
// a user's full disk: the writes really fail with ENOSPC.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace travo::test {

// The child could not make its disk (no right to mount here): skip.
inline constexpr int kNoFullDisk = 125;

// Runs `prepare`, then fills the disk, then `body`, in a child process that
// sees a tmpfs of `bytes` on `folder` (which must exist); the child's
// status is what `body` returns (0 to 124), or kNoFullDisk. Only this
// thread runs in the child: the callbacks must not wait for other threads.
inline int OnFullDisk(const std::string& folder, size_t bytes, const std::function<void()>& prepare,
                      const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return kNoFullDisk;
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0)
      ::_exit(kNoFullDisk);
    prepare();
    const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    static char block[4096];
    for (size_t size = sizeof block; filler >= 0 && size > 0; size /= 2)
      while (::write(filler, block, size) == static_cast<ssize_t>(size)) {
      }
    if (filler >= 0) ::close(filler);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace travo::test

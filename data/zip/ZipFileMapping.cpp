#include "ZipFileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool ZipFileMapping::CreateMapping(const std::string& path) {
  RemoveMapping();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0;
  if (ok) {
    void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ok = view != MAP_FAILED;
    if (ok) {
      m_pView = static_cast<uint8_t*>(view);
      m_size = static_cast<size_t>(st.st_size);
    }
  }
  // The mapping keeps the file referenced; the descriptor is not needed.
  ::close(fd);
  return ok;
}

void ZipFileMapping::RemoveMapping() {
  if (m_pView) {
    ::munmap(m_pView, m_size);
  }
  m_pView = nullptr;
  m_size = 0;
}

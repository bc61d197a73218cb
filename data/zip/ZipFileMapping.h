// A whole archive file mapped into memory for reading and writing, so that
// data can be moved within the file in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ZipFileMapping {
 public:
  ZipFileMapping() = default;
  ZipFileMapping(const ZipFileMapping&) = delete;
  ZipFileMapping& operator=(const ZipFileMapping&) = delete;
  ~ZipFileMapping() { RemoveMapping(); }

  // Maps the file at `path` (all of it, shared, read-write). False when the
  // file cannot be opened or mapped, or is empty.
  bool CreateMapping(const std::string& path);
  // Unmaps the view; changes are in the file from here on.
  void RemoveMapping();

  uint8_t* GetMappedMemory() const { return m_pView; }
  size_t GetSize() const { return m_size; }

 private:
  uint8_t* m_pView = nullptr;
  size_t m_size = 0;
};

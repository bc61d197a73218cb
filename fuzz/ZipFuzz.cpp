// Reads arbitrary bytes as a zip archive: opens it, lists it and reads every
// entry to its end, as the firmware update does with archives from outside.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZipArchive.h"
#include "ZipPath.h"

namespace {

std::string g_folder;

void RemoveFolder() {
  // Only the one input file is ever written; a spanned input cannot create
  // volumes because archives are opened for reading only.
  unlink((g_folder + "/input.zip").c_str());
  rmdir(g_folder.c_str());
}

const std::string& ArchivePath() {
  static const std::string path = [] {
    char folder[] = "/tmp/fuzz_zip_XXXXXX";
    if (!mkdtemp(folder)) abort();
    g_folder = folder;
    atexit(RemoveFolder);
    return g_folder + "/input.zip";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ArchivePath();
  {
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    file.Write(data, static_cast<unsigned>(size));
  }
  ZipArchive zip;
  try {
    zip.Open(path, ZipArchive::zipOpen);
    std::vector<uint8_t> buffer(4096);
    for (int i = 0; i < zip.GetCount(); ++i) {
      ZipEntryHeader info;
      if (!zip.GetFileInfo(info, i)) abort();
      (void)ZipContainedPath(info.m_szFileName);
      (void)zip.FindFile(info.m_szFileName, false);
      try {
        if (!zip.OpenFile(i)) continue;
        uint64_t total = 0;
        for (;;) {
          uint32_t n = zip.ReadFile(buffer.data(), static_cast<uint32_t>(buffer.size()));
          total += n;
          if (n < buffer.size()) break;
          if (total > info.m_uUncomprSize) abort();  // never more than the entry's size
        }
        zip.CloseFile();
      } catch (const CZipException&) {
        zip.CloseFile();
      }
    }
    zip.Close();
  } catch (const CZipException&) {
    zip.Close(true);
  } catch (const CFileException&) {
    zip.Close(true);
  }
  return 0;
}

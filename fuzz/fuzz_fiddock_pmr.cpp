// Feeds arbitrary bytes to the PMD result import, twice per input: as they
// are, and with every CRC the reader checks made right, so that the input
// reaches the blocks, sub-blocks and record stores behind the checksums.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BinFile.h"
#include "Fiddock.h"
#include "FiddockText.h"

namespace {

std::string g_path;

uint32_t U32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void PutCrc(std::vector<unsigned char>& b, size_t from, size_t to) {
  unsigned short crc = 0xFFFF;
  BlockCrc16(b.data() + from, &crc, to - from);
  b[to] = static_cast<unsigned char>(crc & 0xFF);
  b[to + 1] = static_cast<unsigned char>(crc >> 8);
}

// Best effort: walks the map as far as it parses and sets the map CRC, each
// data block's CRC and the whole-file CRC.
void FixCrcs(std::vector<unsigned char>& b) {
  const size_t n = b.size();
  if (n < 24) return;
  const unsigned numBlocks = b[12] | (b[13] << 8);
  std::vector<uint32_t> sizes;
  if (numBlocks >= 2 && numBlocks <= 8) {
    size_t pos = 14;
    bool ok = true;
    for (unsigned e = 0; ok && e + 1 < numBlocks; ++e) {
      size_t len = 0;
      while (pos + len < n - 8 && b[pos + len] != 0 && len < 32) ++len;
      pos += len + 1;
      if (pos + 6 > n - 8) {
        ok = false;
        break;
      }
      sizes.push_back(U32(b, pos + 2));
      pos += 6;
    }
    if (ok && pos + 2 <= n - 8) PutCrc(b, 0, pos);
    uint64_t blockPos = U32(b, 8);
    for (size_t k = 0; ok && k + 1 < sizes.size(); ++k) {
      if (sizes[k] >= 2 && blockPos + sizes[k] <= n - 2) PutCrc(b, blockPos, blockPos + sizes[k] - 2);
      blockPos += sizes[k];
    }
  }
  PutCrc(b, 0, n - 2);
}

void ImportBytes(const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, f) != 1) std::abort();
  std::fclose(f);
  CTravoPMRFile* file = nullptr;
  const int rc = Fiddock(g_path, &file);
  if ((rc == 0) != (file != nullptr)) std::abort();
  if (file != nullptr) {
    if (file->labels.size() != file->values.size()) std::abort();
    const size_t columns = file->columnTitles.size();
    if (file->columnUnits.size() != columns || file->columnAttributes.size() != columns) std::abort();
    volatile double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(file->rowCount) * columns; ++i) sum = sum + file->traceData[i];
  }
  delete file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  travo::fiddock::SetTraceStream(nullptr);
  const char* dir = std::getenv("TMPDIR");
  g_path = std::string(dir != nullptr ? dir : "/tmp") + "/fuzz_fiddock_pmr_" + std::to_string(getpid()) + ".pmr";
  std::atexit([] { std::remove(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * 1048576) return 0;
  std::vector<unsigned char> bytes(data, data + size);
  ImportBytes(bytes);
  FixCrcs(bytes);
  ImportBytes(bytes);
  return 0;
}

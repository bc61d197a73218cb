#include "BinFile.h"

#include <cstring>

#include "AtomicFile.h"
#include "FiddockText.h"
#include "File.h"
#include "RecordStores.h"

using travo::fiddock::Trace;

namespace {

constexpr unsigned long kMaxMem = 1048576;
constexpr unsigned short kCrcStart = 0xFFFF;
constexpr unsigned short kBlockRev = 100;
const char kMapMagic[6] = {'P', 'M', 'M', 'a', 'p', '\0'};
const char kChecksumId[6] = {'C', 'k', 's', 'u', 'm', '\0'};

struct CrcTable {
  unsigned short v[256];
  constexpr CrcTable() : v() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned crc = i << 8;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
      v[i] = static_cast<unsigned short>(crc & 0xFFFF);
    }
  }
};
constexpr CrcTable kCrcTable;

uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutU16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void PutU32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
unsigned short Crc(const unsigned char* p, unsigned long len) {
  unsigned short crc = kCrcStart;
  return BlockCrc16(p, &crc, len);
}
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::unique_ptr<CBinFile> g_activeFile;
std::string g_recallPath;

}  // namespace

unsigned long GetMaxMem() { return kMaxMem; }

unsigned short BlockCrc16(const unsigned char* buf, unsigned short* crc, unsigned long len) {
  unsigned short value = *crc;
  for (unsigned long i = 0; i < len; ++i)
    value = static_cast<unsigned short>((value << 8) ^ kCrcTable.v[((value >> 8) ^ buf[i]) & 0xFF]);
  *crc = value;
  return value;
}

// ---------------------------------------------------------------------------
// Map block

void CMapBlock::Init() {
  rev = kBlockRev;
  size = 16;
  numBlocks = 1;
  std::memset(ids, 0, sizeof ids);
  std::memset(entries, 0, sizeof entries);
  crc = 0;
  cursor = 0;
}

unsigned short CMapBlock::ReadBlock(const unsigned char* buf, uint32_t fileSize) {
  // The map ends before the checksum block.
  const uint32_t limit = fileSize - CChecksumBlock::GetSize();
  if (limit < 14 || std::memcmp(buf, kMapMagic, sizeof kMapMagic) != 0) return kBinErrBadId;
  rev = GetU16(buf + 6);
  size = GetU32(buf + 8);
  numBlocks = GetU16(buf + 12);
  if (numBlocks < 2 || numBlocks > kMaxBinBlocks) {
    Trace("CMapBlock::ReadBlock   number of blocks too less, or too many");
    return kBinErrMap;
  }
  uint32_t pos = 14;
  for (unsigned e = 0; e + 1 < numBlocks; ++e) {
    uint32_t len = 0;
    while (pos + len < limit && len <= kMaxBlockIdChars && buf[pos + len] != 0) ++len;
    if (pos + len >= limit || len > kMaxBlockIdChars) {
      Trace("CMapBlock::ReadBlock   block ID %u too long or beyond the map", e);
      return kBinErrMap;
    }
    std::memset(ids[e], 0, sizeof ids[e]);
    std::memcpy(ids[e], buf + pos, len);
    pos += len + 1;
    if (limit - pos < 6) {
      Trace("CMapBlock::ReadBlock   entry %u beyond the map", e);
      return kBinErrMap;
    }
    entries[e].rev = GetU16(buf + pos);
    entries[e].size = GetU32(buf + pos + 2);
    pos += 6;
  }
  if (std::strncmp(ids[numBlocks - 2], kChecksumId, 5) != 0) {
    Trace("CMapBlock::ReadBlock   last entry is not Cksum");
    return kBinErrMap;
  }
  if (limit - pos < 2) return kBinErrMap;
  crc = GetU16(buf + pos);
  if (crc != Crc(buf, pos)) return kBinErrMapCrc;
  // The blocks follow the map at its stated size, which must hold the map's
  // own bytes and stay inside the file.
  if (size < pos + 2 || size > fileSize) {
    Trace("CMapBlock::ReadBlock   map size %u does not fit (%u bytes read, file %u)", size, pos + 2, fileSize);
    return kBinErrMap;
  }
  cursor = 0;
  return 0;
}

void CMapBlock::WriteBlock(std::vector<unsigned char>& out) const {
  const size_t start = out.size();
  out.insert(out.end(), kMapMagic, kMapMagic + sizeof kMapMagic);
  PutU16(out, rev);
  PutU32(out, size);
  PutU16(out, numBlocks);
  for (unsigned e = 0; e + 1 < numBlocks; ++e) {
    out.insert(out.end(), ids[e], ids[e] + std::strlen(ids[e]) + 1);
    PutU16(out, entries[e].rev);
    PutU32(out, entries[e].size);
  }
  PutU16(out, Crc(out.data() + start, out.size() - start));
}

unsigned short CMapBlock::GetBlockInfo(const char* name, std::string* id, uint32_t* blockSize, uint64_t* pos) {
  const unsigned entryCount = numBlocks > 0 ? numBlocks - 1u : 0u;
  unsigned index = entryCount;
  if (name != nullptr) {
    for (unsigned e = 0; e < entryCount; ++e)
      if (std::strncmp(ids[e], name, 6) == 0) {
        index = e;
        break;
      }
  } else if (numBlocks > 2) {
    if (cursor >= numBlocks - 2u) cursor = 0;
    index = cursor;
    if (id != nullptr) *id = ids[index];
    if (++cursor >= numBlocks - 2u) cursor = 0;
  }
  if (index >= entryCount) {
    *blockSize = 0;
    return kBinErrNoBlock;
  }
  uint64_t position = size;
  for (unsigned e = 0; e < index; ++e) position += entries[e].size;
  *blockSize = entries[index].size;
  *pos = position;
  return 0;
}

unsigned short CMapBlock::SetBlockInfo(const char* id, uint32_t blockSize, unsigned short blockRev) {
  if (numBlocks >= kMaxBinBlocks) return kBinErrTooManyBlocks;
  const size_t len = std::strlen(id);
  if (len > kMaxBlockIdChars) return kBinErrMap;
  const unsigned e = numBlocks - 1u;
  std::memset(ids[e], 0, sizeof ids[e]);
  std::memcpy(ids[e], id, len);
  entries[e].rev = blockRev;
  entries[e].size = blockSize;
  ++numBlocks;
  size += static_cast<uint32_t>(len) + 7;
  return 0;
}

// ---------------------------------------------------------------------------
// Checksum block

unsigned short CChecksumBlock::ReadBlock(const unsigned char* buf, uint32_t fileSize) {
  if (fileSize < GetSize()) return kBinErrCrc;
  crc = GetU16(buf + fileSize - 2);
  if (crc != Crc(buf, fileSize - 2)) return kBinErrCrc;
  if (std::memcmp(buf + fileSize - GetSize(), kChecksumId, sizeof kChecksumId) != 0) return kBinErrBadId;
  return 0;
}

// ---------------------------------------------------------------------------
// Generic (data) block

CGenericBlock::CGenericBlock(const char* name, bool forWriting)
    : m_name(name), m_nameLen(static_cast<unsigned short>(m_name.size() + 1)), m_write(forWriting) {
  if (m_write) m_written.assign(m_name.c_str(), m_name.c_str() + m_nameLen);
}

unsigned short CGenericBlock::ReadBlock(const unsigned char* bytes, uint32_t size) {
  m_size = size;
  m_subBlocks.clear();
  if (size < static_cast<uint32_t>(m_nameLen) + 2) return kBinErrMap;
  if (GetU16(bytes + size - 2) != Crc(bytes, size - 2)) {
    Trace("CGenericBlock::ReadBlock  CRC error");
    return kBinErrCrc;
  }
  const uint32_t end = size - 2;
  uint32_t pos = m_nameLen;
  while (pos < end) {
    if (end - pos < 6) {
      Trace("CGenericBlock::ReadBlock  sub-block header at %u does not fit block %s", pos, m_name.c_str());
      m_subBlocks.clear();
      return kBinErrMap;
    }
    uint32_t subSize = GetU32(bytes + pos + 2);
    if (subSize < 6) {
      Trace("CGenericBlock::ReadBlock  sub-block size %u at %u in block %s is too small", subSize, pos, m_name.c_str());
      m_subBlocks.clear();
      return kBinErrMap;
    }
    if (subSize > end - pos) subSize = end - pos;  // cut at the block's CRC
    SubBlock sub;
    sub.id[0] = Upper(static_cast<char>(bytes[pos]));
    sub.id[1] = Upper(static_cast<char>(bytes[pos + 1]));
    sub.dataSize = subSize - 6;
    sub.data = bytes + pos + 6;
    m_subBlocks.push_back(sub);
    pos += subSize;
  }
  return 0;
}

unsigned short CGenericBlock::GetSubBlock(const char* subId, const unsigned char** data, uint32_t* size) const {
  const char a = Upper(subId[0]);
  const char b = subId[0] != '\0' ? Upper(subId[1]) : '\0';
  for (const SubBlock& sub : m_subBlocks) {
    if (sub.id[0] == a && sub.id[1] == b) {
      *data = sub.data;
      if (sub.dataSize < *size) *size = sub.dataSize;
      return 0;
    }
  }
  return kBinErrNoSubBlock;
}

unsigned short CGenericBlock::AddSubBlock(const char* subId, const unsigned char* data, uint32_t size) {
  if (!m_write) return kBinErrMap;
  if (size > GetMaxMem() || m_written.size() + 6 + size + 2 > GetMaxMem()) return kBinErrNoMemory;
  m_written.push_back(static_cast<unsigned char>(subId[0]));
  m_written.push_back(static_cast<unsigned char>(subId[0] != '\0' ? subId[1] : '\0'));
  PutU32(m_written, size + 6);
  if (size > 0) m_written.insert(m_written.end(), data, data + size);
  return 0;
}

uint32_t CGenericBlock::GetSize() const { return m_write ? static_cast<uint32_t>(m_written.size() + 2) : m_size; }

void CGenericBlock::WriteBlock(std::vector<unsigned char>& out) const {
  out.insert(out.end(), m_written.begin(), m_written.end());
  PutU16(out, Crc(m_written.data(), m_written.size()));
}

// ---------------------------------------------------------------------------
// Block file

CBinFile::CBinFile() = default;

CBinFile::~CBinFile() { DeleteBlocks(); }

void CBinFile::ReleaseImage() {
  fileSize = 0;
  fileBuf.reset();
}

void CBinFile::DeleteBlocks() {
  for (CGenericBlock*& block : genBlocks) {
    if (block != nullptr) {
      delete block;
      block = nullptr;
      if (totGenBlock > 0) --totGenBlock;
    }
  }
  if (totGenBlock != 0) {
    Trace("CBinFile::CloseBinFile   totGenBlock is invalid");
    totGenBlock = 0;
  }
}

short CBinFile::OpenBinFile(const char* path, int mode) {
  Trace("CBinFile::OpenBinFile(%s, %d)", path, mode);
  if (curFileMode != 0) {
    Trace("A file is already being read or written");
    return kBinErrBusy;
  }
  if (std::strlen(path) > kMaxBinPathChars) {
    Trace("CBinFile::OpenBinFile   path longer than %u characters", kMaxBinPathChars);
    return kBinErrOpen;
  }
  if (mode != 1 && mode != 2) return kBinErrOpen;
  map.Init();
  if (mode == 1) {
    const short rc = BinFileRead(path);
    if (rc != 0) return rc;
  }
  curFileMode = mode;
  fileName = path;
  return 0;
}

short CBinFile::CloseBinFile() {
  short rc = 0;
  if (curFileMode == 2) rc = BinFileWrite(fileName.c_str());
  ReleaseImage();
  DeleteBlocks();
  curFileMode = 0;
  return rc;
}

unsigned short CBinFile::GenericBlockFromID(const char* name, CGenericBlock** block, int create) {
  for (unsigned k = 0; k < kMaxBinBlocks; ++k) {
    if (genBlocks[k] != nullptr && genBlocks[k]->GetName() == name) {
      *block = genBlocks[k];
      return 0;
    }
  }
  if (!create) return kBinErrNoBlock;
  if (totGenBlock >= kMaxBinBlocks) return kBinErrTooManyBlocks;
  if (std::strlen(name) > kMaxBlockIdChars) return kBinErrMap;
  genBlocks[totGenBlock] = new CGenericBlock(name, true);
  *block = genBlocks[totGenBlock++];
  return 0;
}

short CBinFile::BinFileRead(const char* path) {
  Trace("CBinFile::BinFileRead(%s) start", path);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    Trace("ERROR in fopen: curFile == NULL");
    return kBinErrOpen;
  }
  short rc = 0;
  auto keep = [&rc](short code) {
    if (rc == 0) rc = code;
  };
  char magic[5] = {};
  if (std::fseek(file, 0, SEEK_SET) != 0) keep(kBinErrRead);
  if (std::fread(magic, sizeof magic, 1, file) != 1) keep(kBinErrRead);
  if (std::memcmp(magic, kMapMagic, sizeof magic) != 0) keep(kBinErrRead);
  if (std::fseek(file, 0, SEEK_END) != 0) keep(kBinErrRead);
  const long end = std::ftell(file);
  if (end <= 0 || static_cast<unsigned long>(end) < kMinBinFileSize) keep(kBinErrRead);

  ReleaseImage();
  if (rc == 0) {
    if (static_cast<unsigned long>(end) > GetMaxMem()) {
      Trace("ERROR: fileBuf (%lu) could not be allocated\n", static_cast<unsigned long>(end));
      keep(kBinErrNoMemory);
    } else {
      fileSize = static_cast<uint32_t>(end);
      fileBuf.reset(new (std::nothrow) unsigned char[fileSize]);
      if (!fileBuf) {
        Trace("ERROR: fileBuf (%u) could not be allocated\n", fileSize);
        keep(kBinErrNoMemory);
      }
    }
  }
  if (rc == 0) {
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(fileBuf.get(), fileSize, 1, file) != 1) {
      Trace("ERROR reading file (size %u)\n", fileSize);
      keep(kBinErrRead);
    }
  }
  if (std::fclose(file) != 0) keep(kBinErrClose);
  if (rc != 0) {
    ReleaseImage();
    return rc;
  }

  const unsigned char* buf = fileBuf.get();
  const unsigned short stored = GetU16(buf + fileSize - 2);
  const unsigned short computed = Crc(buf, fileSize - 2);
  if (stored != computed) {
    Trace("ERROR in CBinFile load: stored Checksum = %d, computed = %d\n", stored, computed);
    ReleaseImage();
    return kBinErrCrc;
  }
  if (checksum.ReadBlock(buf, fileSize) != 0) {
    Trace("ERROR in CBinFile load: CRC error in CChecksumBlock::Read()");
    ReleaseImage();
    return kBinErrCrc;
  }
  if (map.ReadBlock(buf, fileSize) != 0) {
    Trace("ERROR in CBinFile load:  problem with MAP block");
    ReleaseImage();
    return kBinErrMap;
  }

  for (unsigned k = 0; k + 2 < map.numBlocks; ++k) {
    std::string id;
    uint32_t blockSize = 0;
    uint64_t blockPos = 0;
    map.GetBlockInfo(nullptr, &id, &blockSize, &blockPos);
    if (blockPos + blockSize > fileSize) {
      Trace("CBinFile::BinFileRead()   blkPos(%llu) + blkSize(%u) > fileSize(%u)\n",
            static_cast<unsigned long long>(blockPos), blockSize, fileSize);
      CloseBinFile();
      return kBinErrMap;
    }
    if (blockSize < id.size() + 1 + 2) {
      Trace("CBinFile::BinFileRead()   block %s (%u bytes) cannot hold its name and CRC", id.c_str(), blockSize);
      CloseBinFile();
      return kBinErrMap;
    }
    if (totGenBlock >= kMaxBinBlocks) {
      Trace("CBinFile::BinFileRead()   Too many blocks");
      CloseBinFile();
      return kBinErrTooManyBlocks;
    }
    CGenericBlock* block = new CGenericBlock(id.c_str(), false);
    genBlocks[k] = block;
    ++totGenBlock;
    // A block whose own CRC fails stays without sub-blocks; a sub-block chain
    // that does not fit its block makes the whole file unreadable.
    if (block->ReadBlock(buf + blockPos, blockSize) == kBinErrMap) {
      CloseBinFile();
      return kBinErrMap;
    }
  }
  Trace("CBinFile::BinFileRead(%s) done, %u bytes, %u data blocks", path, fileSize, totGenBlock);
  return 0;
}

short CBinFile::BinFileWrite(const char* path) {
  Trace("CBinFile::BinFileWrite(%s) start", path);
  for (unsigned k = 0; k < totGenBlock; ++k) {
    const unsigned short rc = map.SetBlockInfo(genBlocks[k]->GetName().c_str(), genBlocks[k]->GetSize(), kBlockRev);
    if (rc != 0) return static_cast<short>(rc);
  }
  const unsigned short rc = map.SetBlockInfo(kChecksumId, CChecksumBlock::GetSize(), kBlockRev);
  if (rc != 0) return static_cast<short>(rc);
  uint64_t total = map.size;
  for (unsigned k = 0; k < totGenBlock; ++k) total += genBlocks[k]->GetSize();
  total += CChecksumBlock::GetSize();
  if (total > GetMaxMem()) {
    Trace("CBinFile::BinFileWrite   unable to allocate memory for file");
    return kBinErrNoMemory;
  }
  std::vector<unsigned char> image;
  image.reserve(total);
  map.WriteBlock(image);
  for (unsigned k = 0; k < totGenBlock; ++k) genBlocks[k]->WriteBlock(image);
  image.insert(image.end(), kChecksumId, kChecksumId + sizeof kChecksumId);
  PutU16(image, Crc(image.data(), image.size()));
  fileSize = static_cast<uint32_t>(image.size());

  // Written beside the target and renamed over it, so a failed write never
  // destroys an existing file. A file that could not even be begun is an
  // open error; one that failed later, a write error.
  bool begun = false;
  std::string why;
  const bool saved = travo::WriteFileAtomically(
      path,
      [&](CFile& file) {
        begun = true;
        file.Write(image.data(), static_cast<unsigned>(image.size()));
        return true;
      },
      &why);
  const short result = saved ? 0 : begun ? kBinErrClose : kBinErrOpen;
  if (!saved) Trace("ERROR writing the file: %s", why.c_str());
  Trace("CBinFile::BinFileWrite(%s) done, %u bytes, status %d", path, fileSize, result);
  return result;
}

// ---------------------------------------------------------------------------
// Process-wide active file

short OpenBinFile(const char* path, int mode) {
  if (!g_activeFile) g_activeFile = std::make_unique<CBinFile>();
  return g_activeFile->OpenBinFile(path, mode);
}

short CloseBinFile() {
  if (!g_activeFile) {
    Trace("CBinFile::CloseBinFile  was called without calling OpenBinFile");
    return kBinErrNotOpen;
  }
  return g_activeFile->CloseBinFile();
}

short FindSubBlock(const char* blockName, const char* subId, const unsigned char** data, uint32_t* size) {
  if (!g_activeFile) return kBinErrNotOpen;
  CGenericBlock* block = nullptr;
  const unsigned short rc = g_activeFile->GenericBlockFromID(blockName, &block, 0);
  if (rc != 0) return static_cast<short>(rc);
  return static_cast<short>(block->GetSubBlock(subId, data, size));
}

CBinFile* GetActiveBinFile() { return g_activeFile.get(); }

void DeleteActiveBinFile() { g_activeFile.reset(); }

short CActBinFile::Recall(const char* path) {
  g_recallPath = path;
  if (OpenBinFile(path, 1) != 0) return 1;
  for (CRecordStore* store : RecallStores()) {
    int number;
    do {
      const char* blockName = nullptr;
      char subId[3] = {};
      uint32_t maxSize = kUnlimitedSubBlockSize;
      number = store->Enumerate(&blockName, subId, &maxSize);
      const unsigned char* data = nullptr;
      uint32_t size = maxSize;
      if (FindSubBlock(blockName, subId, &data, &size) == 0) store->Set(number, data, size);
    } while (number != 0);
  }
  return CloseBinFile() != 0 ? 1 : 0;
}

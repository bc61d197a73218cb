// The block file container of PMD result files: a map block listing the
// blocks, named data blocks holding chains of two-character sub-blocks, and a
// closing checksum block, every level guarded by a CRC-16.
//
// One block file is active per process (OpenBinFile / CloseBinFile); the
// record stores ask it for sub-blocks through FindSubBlock, driven by
// CActBinFile::Recall.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Status codes of the container.
enum : short {
  kBinErrOpen = 103,   // the file could not be opened
  kBinErrRead = 105,   // seek/read failed, wrong start, empty or too short
  kBinErrClose = 106,  // close failed or the write did not complete
  kBinErrMap = 107,    // invalid map block, or a block/sub-block does not fit the file
  kBinErrBusy = 108,   // a file is already being read or written
  kBinErrCrc = 2000,   // whole-file, checksum-block or data-block CRC wrong
  kBinErrTooManyBlocks = 2003,
  kBinErrNoBlock = 2004,
  kBinErrBadId = 2005,
  kBinErrMapCrc = 2006,
  kBinErrNotOpen = 2007,
  kBinErrNoSubBlock = 2008,
  kBinErrNoMemory = 2011,
};

constexpr unsigned kMaxBinBlocks = 8;      // slots of the map and of the data-block table
constexpr unsigned kMaxBlockIdChars = 31;  // a block ID fits 32 bytes with its terminator
constexpr unsigned kMaxBinPathChars = 255;
constexpr uint32_t kMinBinFileSize = 23;
constexpr uint32_t kUnlimitedSubBlockSize = 0xFFFFFFFFu;

// Largest file image held in memory, in bytes.
unsigned long GetMaxMem();

// CRC-16 with polynomial 0x1021, most significant bit first, no reflection and
// no final xor; callers start with 0xFFFF. Updates *crc in place and returns
// it. A length of 0 leaves it unchanged.
unsigned short BlockCrc16(const unsigned char* buf, unsigned short* crc, unsigned long len);

class CMapBlock {
 public:
  CMapBlock() { Init(); }
  void Init();

  // Parses the map at the start of a file image of fileSize bytes (the
  // checksum block's 8 bytes at the end are not part of it).
  unsigned short ReadBlock(const unsigned char* buf, uint32_t fileSize);
  // Appends the map's bytes (magic, header, entries, CRC) to out.
  void WriteBlock(std::vector<unsigned char>& out) const;

  // With a name: the entry whose ID begins like it (six characters). With a
  // null name: the entry at the cursor, whose ID goes to *id, and the cursor
  // advances, wrapping after the data blocks. *pos is the block's offset.
  unsigned short GetBlockInfo(const char* name, std::string* id, uint32_t* size, uint64_t* pos);
  unsigned short SetBlockInfo(const char* id, uint32_t size, unsigned short rev);

  unsigned short rev;
  uint32_t size;
  unsigned short numBlocks;
  char ids[kMaxBinBlocks][kMaxBlockIdChars + 1];
  struct Entry {
    unsigned short rev;
    uint32_t size;
  } entries[kMaxBinBlocks];
  unsigned short crc;
  unsigned short cursor;
};

class CChecksumBlock {
 public:
  // Checks the CRC at the end of the image and the "Cksum" ID before it.
  unsigned short ReadBlock(const unsigned char* buf, uint32_t fileSize);
  static constexpr uint32_t GetSize() { return 8; }

  unsigned short crc = 0;
};

class CGenericBlock {
 public:
  CGenericBlock(const char* name, bool forWriting);

  // Reads the block from its bytes (name, sub-blocks, CRC). A wrong CRC gives
  // 2000 and leaves the block without sub-blocks; a sub-block chain that does
  // not fit the block gives 107.
  unsigned short ReadBlock(const unsigned char* bytes, uint32_t size);
  // The first sub-block with this two-character ID (without regard to case);
  // *size is a maximum on entry and the delivered length on return.
  unsigned short GetSubBlock(const char* subId, const unsigned char** data, uint32_t* size) const;

  // Write mode: appends one sub-block; 2011 when the block would outgrow the
  // file image.
  unsigned short AddSubBlock(const char* subId, const unsigned char* data, uint32_t size);
  // Total size of the block in the file.
  uint32_t GetSize() const;
  // Appends the block's bytes with its CRC to out.
  void WriteBlock(std::vector<unsigned char>& out) const;

  const std::string& GetName() const { return m_name; }

 private:
  struct SubBlock {
    char id[2];
    uint32_t dataSize;
    const unsigned char* data;  // points into the file image
  };

  std::string m_name;
  unsigned short m_nameLen;  // with terminator
  bool m_write;
  uint32_t m_size = 0;
  std::vector<SubBlock> m_subBlocks;     // in file order
  std::vector<unsigned char> m_written;  // write mode: name and sub-blocks
};

class CBinFile {
 public:
  CBinFile();
  ~CBinFile();
  CBinFile(const CBinFile&) = delete;
  CBinFile& operator=(const CBinFile&) = delete;

  short OpenBinFile(const char* path, int mode);
  short CloseBinFile();
  unsigned short GenericBlockFromID(const char* name, CGenericBlock** block, int create);

  int curFileMode = 0;  // 0 idle, 1 read, 2 write
  std::string fileName;
  uint32_t fileSize = 0;
  std::unique_ptr<unsigned char[]> fileBuf;
  CMapBlock map;
  CChecksumBlock checksum;
  CGenericBlock* genBlocks[kMaxBinBlocks] = {};
  unsigned short totGenBlock = 0;

 private:
  short BinFileRead(const char* path);
  short BinFileWrite(const char* path);
  void ReleaseImage();
  void DeleteBlocks();
};

// The process-wide active block file.
short OpenBinFile(const char* path, int mode);
short CloseBinFile();
short FindSubBlock(const char* blockName, const char* subId, const unsigned char** data, uint32_t* size);
CBinFile* GetActiveBinFile();
// Deletes the active block file whatever its state (import start and end).
void DeleteActiveBinFile();

class CActBinFile {
 public:
  // Reads the block file and hands every sub-block that the record stores ask
  // for to them. 0 on success, 1 when the file cannot be read.
  static short Recall(const char* path);
};

// The simulated instrument's file system and flash memory, for tests only.
//
// Volumes hold named files; a request for a file (or a volume) that does not
// exist is answered with error 514, as the instrument does. The flash is a
// byte array written and read block by block; its commit can be made to fail.
// The Velk instrument model (SimVelkModel.h) holds one and passes it the
// requests below.
//
// Requests answered (class, command, module):
//   0/19/0  with a payload: file checksum (16-bit checksum, volume, file);
//           without one: system block 19 (one integer, SystemValue19)
//   1/0/10  flash read (0, address, length)      -> the bytes
//   1/1/0   flash write (0, address, length, data) -> one integer, 0
//   1/2/3   the class-1 command 2 (recorded)
//   1/3/0   volume list                            -> zero-separated names
//   1/4/7   file list of a volume                  -> zero-separated names
//   1/5/0   file write (volume, file, data)        -> one integer status
//   1/6/0   file read                              -> the file's bytes
//   1/7/0   file delete
//   1/8/7   volume information                     -> size, used, free, free
//   1/9/0   file information                       -> one integer, the size
//   1/10/0  file checksum                          -> 16-bit CRC of the file
//   1/11/7  volume format (every file removed)
//   1/12/0  checked flash write                    -> 16-bit CRC of the block
//   1/13/0  flash commit
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SimInstrument.h"

namespace travo::sim {

// Little-endian helpers for handlers and tests.
std::vector<uint8_t> LE32Bytes(uint32_t value);
uint32_t ReadLE32(const std::vector<uint8_t>& bytes, size_t at);

class SimVelkFiles {
 public:
  static constexpr int kMissing = 514;
  static constexpr uint32_t kFlashLimit = 16u << 20;  // bytes the flash can hold

  struct FlashWrite {
    uint32_t address = 0;
    uint32_t length = 0;
    bool checked = false;
  };
  struct ChecksumSent {
    uint16_t checksum = 0;
    std::string volume;
    std::string file;
  };

  SimVelkFiles();

  // --- Volumes and files. The volumes "DSPFLASH", "FIRMWARE" and
  // "FIRMWARE2" exist from the start, empty.
  void AddVolume(const std::string& volume, uint32_t size = 0x100000);
  void PutFile(const std::string& volume, const std::string& file, std::vector<uint8_t> bytes);
  void PutFile(const std::string& volume, const std::string& file, const std::string& text);
  void RemoveFile(const std::string& volume, const std::string& file);
  std::optional<std::vector<uint8_t>> File(const std::string& volume, const std::string& file) const;
  std::vector<std::string> Files(const std::string& volume) const;
  // Writes of this file name are answered with `status` (0 accepts again).
  void SetWriteStatus(const std::string& file, int32_t status);

  // --- Flash.
  // The next `times` commits fail with `code`.
  void FailCommits(int times, int code = 17);
  // The next `times` flash reads answer `bytes` short of the length asked.
  void ShortenFlashReads(int times, uint32_t bytes);
  std::vector<uint8_t> Flash(uint32_t address, uint32_t length) const;
  void SetFlash(uint32_t address, const std::vector<uint8_t>& bytes);

  // --- System block 19.
  void SetSystemValue19(int32_t value);

  // --- What happened.
  std::vector<FlashWrite> FlashWrites() const;
  int Commits() const;  // commits asked, failed ones included
  std::vector<ChecksumSent> ChecksumsSent() const;
  int Class1Command2Count() const;

  // Answers one request of the addresses listed above.
  SimReply Answer(const SimRequest& request);

 private:
  struct Volume {
    uint32_t size = 0;
    std::map<std::string, std::vector<uint8_t>> files;
  };
  // The volume and file names of a file request; false when malformed.
  static bool Names(const std::vector<uint8_t>& data, size_t at, std::string& volume, std::string& file,
                    size_t* end = nullptr);
  SimReply OnChecksumOrBlock19(const SimRequest& request);
  SimReply OnFlashRead(const SimRequest& request);
  SimReply OnFlashWrite(const SimRequest& request, bool checked);
  SimReply OnVolumeList();
  SimReply OnFileList(const SimRequest& request);
  SimReply OnFileWrite(const SimRequest& request);
  SimReply OnFileRead(const SimRequest& request);
  SimReply OnFileDelete(const SimRequest& request);
  SimReply OnVolumeInfo(const SimRequest& request);
  SimReply OnFileInfo(const SimRequest& request);
  SimReply OnFileChecksum(const SimRequest& request);
  SimReply OnFormat(const SimRequest& request);
  SimReply OnCommit();

  mutable std::mutex m_mutex;
  std::map<std::string, Volume> m_volumes;
  std::map<std::string, int32_t> m_writeStatus;
  std::vector<uint8_t> m_flash;
  std::vector<FlashWrite> m_flashWrites;
  std::vector<ChecksumSent> m_checksums;
  int m_failCommits = 0;
  int m_commitError = 17;
  int m_commits = 0;
  int m_shortReads = 0;
  uint32_t m_shortBy = 0;
  int32_t m_systemValue19 = 0;
  int m_class1Command2 = 0;
};

}  // namespace travo::sim

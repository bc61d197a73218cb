// The exception that every zip archive operation throws on failure.
//
// A failure is first expressed as a zip failure code (zlib's own results,
// -101 and below for the archive's checks) and then reported through a cause
// number that callers switch on.
#pragma once

#include <string>

#include "Exceptions.h"

class CZipException : public CException {
 public:
  enum Cause {
    generic = 1,
    streamEnd = 2,         // zlib 1
    needDict = 3,          // zlib 2
    errNo = 4,             // zlib -1
    streamError = 5,       // zlib -2
    dataError = 6,         // zlib -3
    memError = 7,          // zlib -4
    bufError = 8,          // zlib -5
    versionError = 9,      // zlib -6
    badZipFile = 10,       // -101: damaged or not an archive
    badCrc = 11,           // -102: an entry's data does not match its CRC-32
    noCallback = 12,       // -103: removable-disk spanning without a disk-change callback
    aborted = 13,          // -104: the disk-change callback declined
    nonRemovable = 14,     // -105: removable-disk spanning on a drive that is not removable
    tooManyVolumes = 15,   // -106: more than 999 volumes
    tooLongFileName = 16,  // -107: an entry name of 65536 characters or more
  };

  // Failure codes of the archive's own checks.
  enum Code {
    codeBadZipFile = -101,
    codeBadCrc = -102,
    codeNoCallback = -103,
    codeAborted = -104,
    codeNonRemovable = -105,
    codeTooManyVolumes = -106,
    codeTooLongFileName = -107,
  };

  // `fileName` is the archive concerned (empty when none); `detail` adds a
  // sentence to the message for failures that a cause alone explains badly.
  explicit CZipException(int cause = generic, std::string fileName = {}, const std::string& detail = {});

  // The cause that reports a failure code; unknown codes are generic.
  static int ZipErrToCause(int code);

  int m_iCause;
  std::string m_szFileName;
};

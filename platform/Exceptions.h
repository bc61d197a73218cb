// The exceptions that the file and archive layers raise. They are thrown by
// value and caught by reference (no heap-allocated exception objects).
#pragma once

#include <exception>
#include <string>

class CException : public std::exception {
 public:
  const char* what() const noexcept override { return m_what.c_str(); }

 protected:
  explicit CException(std::string what) : m_what(std::move(what)) {}
  std::string m_what;
};

class CFileException : public CException {
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
    // A pipe, socket or device where a file was expected.
    notRegularFile = 15,
  };
  CFileException(int cause = none, int osError = 0, std::string fileName = {});
  // The cause that matches an errno value.
  static int CauseFromErrno(int err);

  int m_cause;
  int m_lOsError;  // errno of the failed call, 0 when none
  std::string m_strFileName;
};

class CArchiveException : public CException {
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7,
  };
  CArchiveException(int cause = none, std::string fileName = {});

  int m_cause;
  std::string m_strFileName;
};

#include "ReadError.h"

#include <cerrno>
#include <cstring>

#include "Exceptions.h"
#include "Format.h"
#include "InstrumentErrors.h"

namespace travo {

std::string ReadErrorText(const std::string& path, const std::string& cause) {
  return StrFormat("%s: %s could not be read (%s)", InstrumentErrorText(kReadErrorCode, 0).c_str(), path.c_str(),
                   cause.c_str());
}

std::string ReadErrorText(const std::string& path, int osError) {
  // A read that failed without a cause from the system is one the device
  // gave up on.
  return ReadErrorText(path, std::string(std::strerror(osError != 0 ? osError : EIO)));
}

std::string ReadErrorText(const std::string& path, const CFileException& error) {
  return ReadErrorText(path.empty() ? error.m_strFileName : path, error.m_lOsError);
}

}  // namespace travo

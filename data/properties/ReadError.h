// What a file whose bytes the system could not read is told as (a failing
// disk, a USB stick pulled, a network share gone): the code of a file that
// cannot be opened, 79, with its text from the error table and the system's
// cause. A read error is no damage of the file: the bytes may be whole, and
// nothing of them is taken for values.
#pragma once

#include <string>

class CFileException;

namespace travo {

inline constexpr int kReadErrorCode = 79;

// "Could Not Open File: <path> could not be read (Input/output error)".
std::string ReadErrorText(const std::string& path, int osError);
// The same with the cause in words (what an unexpected exception said).
std::string ReadErrorText(const std::string& path, const std::string& cause);
// The same for the exception a read raised; its file when `path` is empty.
std::string ReadErrorText(const std::string& path, const CFileException& error);

}  // namespace travo

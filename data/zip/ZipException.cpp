#include "ZipException.h"

namespace {

const char* CauseText(int cause) {
  switch (cause) {
    case CZipException::streamEnd:
      return "unexpected end of compressed stream";
    case CZipException::needDict:
      return "compressed stream needs a dictionary";
    case CZipException::errNo:
      return "compression library file error";
    case CZipException::streamError:
      return "compression stream error";
    case CZipException::dataError:
      return "compressed data is corrupt";
    case CZipException::memError:
      return "compression library is out of memory";
    case CZipException::bufError:
      return "compression buffer error";
    case CZipException::versionError:
      return "compression library version mismatch";
    case CZipException::badZipFile:
      return "the archive is damaged or not a zip archive";
    case CZipException::badCrc:
      return "CRC-32 of the extracted data does not match";
    case CZipException::noCallback:
      return "spanning over removable disks needs a disk-change callback";
    case CZipException::aborted:
      return "the disk change was declined";
    case CZipException::nonRemovable:
      return "spanning over removable disks is not supported on this drive";
    case CZipException::tooManyVolumes:
      return "too many volumes (at most 999)";
    case CZipException::tooLongFileName:
      return "entry name is too long";
    default:
      return "zip archive error";
  }
}

std::string Message(int cause, const std::string& fileName, const std::string& detail) {
  std::string text = "zip error " + std::to_string(cause) + ": " + CauseText(cause);
  if (!detail.empty()) text += ": " + detail;
  if (!fileName.empty()) text += " (" + fileName + ")";
  return text;
}

}  // namespace

CZipException::CZipException(int cause, std::string fileName, const std::string& detail)
    : CException(Message(cause, fileName, detail)), m_iCause(cause), m_szFileName(std::move(fileName)) {}

int CZipException::ZipErrToCause(int code) {
  switch (code) {
    case 1:
      return streamEnd;
    case 2:
      return needDict;
    case -1:
      return errNo;
    case -2:
      return streamError;
    case -3:
      return dataError;
    case -4:
      return memError;
    case -5:
      return bufError;
    case -6:
      return versionError;
    case codeBadZipFile:
      return badZipFile;
    case codeBadCrc:
      return badCrc;
    case codeNoCallback:
      return noCallback;
    case codeAborted:
      return aborted;
    case codeNonRemovable:
      return nonRemovable;
    case codeTooManyVolumes:
      return tooManyVolumes;
    case codeTooLongFileName:
      return tooLongFileName;
    default:
      return generic;
  }
}

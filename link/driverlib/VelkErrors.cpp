// Error texts and the error message box: the driver's entry points over the
// program's table of status texts.
#include <cstring>
#include <string>

#include "InstrumentErrors.h"
#include "VelkDriverDll.h"

namespace {

std::string Cut(std::string text) {
  if (text.size() >= VELK_TEXT_CAPACITY) text.resize(VELK_TEXT_CAPACITY - 1);
  return text;
}

}  // namespace

extern "C" void VelkAPI_ErrorConvertString(int code, char* text, int mode) {
  if (!text) return;
  std::string value = Cut(travo::InstrumentErrorText(code, mode));
  std::memcpy(text, value.c_str(), value.size() + 1);
}

std::string VelkErrorConvertString(int code, int mode) { return Cut(travo::InstrumentErrorText(code, mode)); }

extern "C" int VelkErrorMessageBox(const char* title, int code) {
  return travo::InstrumentErrorMessageBox(title, code);
}

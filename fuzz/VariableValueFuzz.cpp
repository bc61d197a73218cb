// Texts typed for a common variable into the value parser, and identity
// answers into the identity text. A value that parses is written back the
// way the page would show it after reading it again: an integer type shows
// the same number it was given (modulo its width), a float a finite value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VelkPagesLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t type = data[0] % 18;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  travo::VariableWriteValue value;
  if (travo::ParseVariableValue(type, text, value)) {
    switch (value.kind) {
      case travo::VariableWriteKind::Int:
      case travo::VariableWriteKind::Int16: {
        // Shown again, the written word parses to the same word.
        const std::string shown = travo::FormatVariableValue(type, static_cast<int32_t>(value.bits));
        travo::VariableWriteValue again;
        if (!travo::ParseVariableValue(type, shown, again)) abort();
        const uint32_t mask = value.kind == travo::VariableWriteKind::Int16 ? 0xFFFFu : 0xFFFFFFFFu;
        if ((again.bits & mask) != (value.bits & mask)) abort();
        break;
      }
      case travo::VariableWriteKind::Float:
        if (!std::isfinite(value.number)) abort();
        break;
      case travo::VariableWriteKind::Text:
        if (value.text != text) abort();
        break;
      case travo::VariableWriteKind::None:
        abort();
    }
  }

  travo::InstrumentIdentity identity;
  identity.identity = text;
  identity.calRanges = {{text, text}};
  const std::string info = travo::BuildInstrumentInfoText(identity);
  if (info.find("Selftest Result\t: ") == std::string::npos) abort();
  travo::VariableAccessText(static_cast<uint32_t>(size) << 16);
  return 0;
}

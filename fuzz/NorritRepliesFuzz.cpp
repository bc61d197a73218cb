// Whatever a command server answers, Norrit's reading of it must end with a
// result that keeps to its limits: the reply head (at most 1024 bytes up to
// its line feed, a length of at most 16 MiB), the relay reply of a datagram
// (a header of at most 8 bytes) and hexadecimal reply data (two digits a
// byte, an odd last digit dropped).
//
// Input: one byte choosing the reader, then the text it reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "NorritWire.h"

using namespace travo::norrit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      ReplyHead head;
      if (ParseReplyHead(text, head) == HeadState::Complete) {
        if (head.headSize == 0 || head.headSize > 1024 || text[head.headSize - 1] != '\n') __builtin_trap();
        if (head.length > 16u * 1024u * 1024u) __builtin_trap();
      }
      break;
    }
    case 1: {
      std::vector<uint8_t> bytes;
      if (HexDecode(text, bytes)) {
        if (bytes.size() != text.size() / 2) __builtin_trap();
        // Encoding gives the even part back, in upper case.
        const std::string again = HexEncode(bytes.data(), bytes.size());
        for (size_t i = 0; i < again.size(); ++i) {
          char c = text[i];
          if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
          if (again[i] != c) __builtin_trap();
        }
      } else if (!bytes.empty()) {
        __builtin_trap();
      }
      break;
    }
    case 2: {
      DatagramReply reply;
      if (ParseDatagramReply(text, reply) && reply.header.size() > 8) __builtin_trap();
      (void)LeadingNumber(text);
      break;
    }
  }
  return 0;
}

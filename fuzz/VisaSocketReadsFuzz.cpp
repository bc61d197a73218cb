// Bytes from a SOCKET or serial instrument into the read buffer of our own
// VISA backend, taken out by answer reads and status-query replies in an
// order the input chooses: no read passes its buffer, every byte is either
// taken, dropped as a status reply or still held, and a status reply is a
// number from 0 to 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VisaReadBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  travo::VisaReadBuffer input;
  size_t appended = 0, taken = 0, replies = 0;
  std::vector<char> out(256);
  size_t pos = 0;
  while (pos < size) {
    const uint8_t op = data[pos++];
    const size_t length = std::min<size_t>(op >> 2, size - pos);
    switch (op & 3) {
      case 0:  // bytes arrive
        appended += input.Append(reinterpret_cast<const char*>(data + pos), length);
        pos += length;
        break;
      case 1: {  // an answer read with a small buffer
        uint32_t count = 0;
        const uint32_t capacity = static_cast<uint32_t>(length + 1);
        const travo::ViStatus status = input.TakeAnswer(out.data(), capacity, count);
        if (count > capacity) std::abort();
        if (status == travo::kViSuccessTermChar && (count == 0 || out[count - 1] != '\n')) std::abort();
        if (status == travo::kViErrorTimeout && count != 0) std::abort();
        taken += count;
        break;
      }
      case 2: {  // a status query sent after `length` of the held bytes
        size_t mark = length;
        const size_t before = input.Size();
        uint16_t status = 0;
        bool ahead = false;
        if (input.TakeStatusReply(mark, status, ahead)) {
          if (status > 255 || input.Size() >= before) std::abort();
          replies += before - input.Size();
        }
        break;
      }
      default:  // a read that timed out takes what there is
        taken += input.TakeAny(out.data(), static_cast<uint32_t>(length));
        break;
    }
  }
  if (appended != taken + replies + input.Size()) std::abort();
  return 0;
}

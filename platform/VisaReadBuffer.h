// The receive side of a text session of our own VISA backend: bytes as they
// arrive from a socket or serial line, taken out again answer by answer.
//
// Kept apart from the sockets so that its parsing of outside input can be
// fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Visa.h"

namespace travo {

class VisaReadBuffer {
 public:
  // Bytes held at most; input beyond it is dropped until reads make room.
  static constexpr size_t kMaxBuffered = 1u << 20;

  // Appends what fits under kMaxBuffered; the count taken.
  size_t Append(const char* data, size_t size);
  size_t Size() const { return m_bytes.size(); }
  bool Full() const { return m_bytes.size() >= kMaxBuffered; }
  // True when a whole line ("\n" included) is held.
  bool HasLine() const { return m_bytes.find('\n') != std::string::npos; }

  // Takes the bytes up to and including the first "\n" that ends the answer,
  // at most `capacity` of them. An answer that starts with a definite-length
  // block ("#<d><n><n bytes>") ends at the first "\n" behind the block's n
  // bytes, whatever those hold. kViSuccessTermChar when the answer was taken
  // whole, kViSuccessMaxCount when `capacity` bytes were taken first (the
  // next take goes on with the same answer), or kViErrorTimeout (nothing
  // taken) while neither is possible yet.
  ViStatus TakeAnswer(char* buffer, uint32_t capacity, uint32_t& count);
  // Takes up to `capacity` bytes, whatever there is (a read that timed out
  // hands over what it got); what comes next starts a new answer.
  uint32_t TakeAny(char* buffer, uint32_t capacity);

  // Takes the reply to a status query: the first whole line starting at or
  // after byte `mark` (bytes held before the query was sent belong to
  // earlier answers) that reads as a status byte, a decimal number from 0 to
  // 255. A line before it that does not is an answer that came first: it
  // stays, `mark` moves past it and `answersAhead` is set. A block at the
  // front is such an answer too, and while its bytes are still arriving
  // nothing is taken. False while no such line is held.
  bool TakeStatusReply(size_t& mark, uint16_t& status, bool& answersAhead);

 private:
  // Looks at an answer starting at the front: sets m_opaque to the bytes of
  // a definite-length block there. False while its header is not whole.
  bool ScanFront();
  // Drops `count` bytes from the front; `whole`: they ended an answer.
  void Taken(uint32_t count, bool whole);

  std::string m_bytes;
  // The front is inside an answer already looked at (partly taken or a
  // block), and the first m_opaque bytes of it are block header and data.
  bool m_inAnswer = false;
  size_t m_opaque = 0;
};

}  // namespace travo

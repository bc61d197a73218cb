// The bus operations that command-list scripts use on a GPIB instrument.
//
// A script's "query", "send", "delay" and "waitstb" statements talk to the
// instrument only when the running driver speaks GPIB; the interpreter finds
// out by asking the driver for this interface. The GPIB driver implements it
// beside CDriverGeneric; tests implement it with a recording fake.
#pragma once

#include <string>

namespace travo {

class IGPIBBus {
 public:
  // Kinds of QueueCommand: the driver's worker runs queued entries in order.
  enum : int {
    kQueueWrite = 1,       // write the text
    kQueueQuery = 2,       // write the text, then read the answer
    kQueueWait = 3,        // wait the decimal number of ms in the text
    kQueueFlags = 4,       // store the decimal value of the text as flags
    kQueueStatusWait = 5,  // poll the status byte until "%d,%d" (mask, value)
  };

  virtual ~IGPIBBus() = default;

  // Writes the text to the instrument (queued behind earlier entries).
  // 0, or -1 when not connected or the write could not be queued.
  virtual int Send(const std::string& text) = 0;
  // Writes the text at once and reads the answer. 0, or -1 on failure; the
  // answer holds whatever was read.
  virtual int Query(const std::string& text, std::string& answer) = 0;
  // Queues an entry of one of the kinds above; 0, or -1 when not connected.
  virtual int QueueCommand(const std::string& text, int kind) = 0;
};

}  // namespace travo

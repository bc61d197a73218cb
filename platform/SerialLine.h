// A serial line on a tty device, programmed with termios.
//
// Ports are numbered as the program has always numbered them (COM1 ...); the
// profile maps a number to a device path (section "SerialPorts", key
// "COM<n>"), and without an entry COMn is /dev/ttyS<n-1>.
//
// A line is opened for exclusive use: TIOCEXCL keeps other openers out, and a
// non-blocking flock on the descriptor also keeps out openers that TIOCEXCL
// does not stop (the superuser). A port held that way counts as missing.
//
// Reads are short: VMIN=0, and Read waits with poll for at most the time it
// is given, returning what has arrived. Deadlines over several reads are the
// caller's business (through travo::Clock()).
//
// DTR and RTS go through ModemLines(), an installable hook: the system one
// uses TIOCMBIS/TIOCMBIC, and tests install RecordingModemLines, because a
// pseudo-terminal has no modem lines.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/ScopedService.h"

namespace travo {

// The device path of port COM<portNumber>.
std::string SerialPortPath(int portNumber);

struct SerialSettings {
  uint32_t baudRate = 9600;
  uint8_t dataBits = 8;  // 5 to 8
  uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stopBits = 0;  // 0 one, 1 one and a half (not available), 2 two
  int handshake = 0;     // 0 none, 1 hardware (RTS/CTS), 2 software (XON/XOFF, 17/19)
};

enum class ModemLine { kDtr, kRts };

class IModemLines {
 public:
  virtual ~IModemLines() = default;
  // Raises or drops one line of the open descriptor; 0 or an errno value.
  virtual int SetLine(int fd, ModemLine line, bool on) = 0;
};

IModemLines& ModemLines();
// Installs the hook; null restores the system one. The caller keeps the
// object alive while it is installed.
void SetModemLines(IModemLines* lines);
using ScopedModemLines = ScopedService<IModemLines, ModemLines, SetModemLines>;

class SystemModemLines final : public IModemLines {
 public:
  int SetLine(int fd, ModemLine line, bool on) override;
};

// For tests: records every change; `failWith` (an errno value) makes every
// change fail. Safe to use from several threads.
class RecordingModemLines final : public IModemLines {
 public:
  struct Change {
    ModemLine line;
    bool on;
  };
  int SetLine(int fd, ModemLine line, bool on) override;
  std::vector<Change> Changes() const;
  void FailWith(int error);

 private:
  mutable std::mutex m_mutex;
  std::vector<Change> m_changes;
  int m_failWith = 0;
};

class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine() { Close(); }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens `path` for reading and writing, exclusively; closes a line that
  // was open first. 0 or an errno value (EBUSY when another opener holds it).
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }

  // 0 when the line's settings can be read, else an errno value.
  int CheckSettings() const;
  // Programs raw mode with the given settings; 0 or an errno value (EINVAL
  // for a baud rate, data-bit count or stop-bit code the line cannot take).
  int Apply(const SerialSettings& settings);
  // The raw-mode settings Apply programs, written into `tio` (whose other
  // fields stay); 0 or EINVAL. A pseudo-terminal keeps only part of them (it
  // forces 8 data bits without parity), so they are shown here as well.
  static int ProgramTermios(const SerialSettings& settings, termios& tio);
  // Through ModemLines(); 0 or an errno value.
  int SetModemLine(ModemLine line, bool on);

  // Waits up to `waitMs` for input and reads what is there, at most `size`
  // bytes: the count (0 when nothing came), or -1 with errno set.
  long Read(void* buffer, size_t size, int waitMs);
  // Writes all bytes, waiting up to `timeoutMs` for the line to take them:
  // 0, or an errno value (ETIMEDOUT when the time ran out).
  int Write(const void* data, size_t size, uint32_t timeoutMs);

  // True when `path` can be opened as Open does (and closes it again).
  static bool Exists(const std::string& path);

 private:
  int m_fd = -1;
};

}  // namespace travo

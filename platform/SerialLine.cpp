#include "SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Format.h"
#include "services/AppProfile.h"

namespace travo {

std::string SerialPortPath(int portNumber) {
  return AppProfile().GetProfileString("SerialPorts", StrFormat("COM%d", portNumber),
                                       StrFormat("/dev/ttyS%d", portNumber - 1));
}

namespace {

SystemModemLines g_systemModemLines;
ServiceSlot<IModemLines> g_modemLines(&g_systemModemLines);

bool BaudConstant(uint32_t baud, speed_t& out) {
  static const struct {
    uint32_t rate;
    speed_t code;
  } kRates[] = {{50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
                {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
                {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
                {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
                {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
  for (const auto& r : kRates) {
    if (r.rate == baud) {
      out = r.code;
      return true;
    }
  }
  return false;
}

// The classic serial rates between the termios constants. Instruments and
// boot monitors are offered them (14400 in the monitors' rate lists), so a
// line takes them through the kernel's free-rate setting; any other rate is
// still refused.
bool IsCustomRate(uint32_t baud) {
  return baud == 14400 || baud == 28800 || baud == 56000 || baud == 128000 || baud == 256000;
}

}  // namespace

IModemLines& ModemLines() { return g_modemLines.Get(); }
void SetModemLines(IModemLines* lines) { g_modemLines.Set(lines); }

int SystemModemLines::SetLine(int fd, ModemLine line, bool on) {
  int bits = line == ModemLine::kDtr ? TIOCM_DTR : TIOCM_RTS;
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return 0;
  // A terminal without modem lines (a pseudo-terminal, such as an emulated
  // instrument's) has nothing to raise or drop: that is no error.
  const int error = errno;
  return error == ENOTTY && isatty(fd) ? 0 : error;
}

int RecordingModemLines::SetLine(int, ModemLine line, bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failWith != 0) return m_failWith;
  m_changes.push_back({line, on});
  return 0;
}

std::vector<RecordingModemLines::Change> RecordingModemLines::Changes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_changes;
}

void RecordingModemLines::FailWith(int error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failWith = error;
}

int SerialLine::Open(const std::string& path) {
  Close();
  // Non-blocking, so that opening does not wait for a carrier and a write
  // never hangs on a stopped line.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return error;
  }
  m_fd = fd;
  return 0;
}

void SerialLine::Close() {
  if (m_fd < 0) return;
  // The exclusive mark belongs to the device, not to our descriptor: clear
  // it so that the next opener is not refused by a port nobody holds.
  ioctl(m_fd, TIOCNXCL);
  ::close(m_fd);
  m_fd = -1;
}

int SerialLine::CheckSettings() const {
  termios tio{};
  return tcgetattr(m_fd, &tio) == 0 ? 0 : errno;
}

int SetCustomSerialRate(int fd, uint32_t baud);  // SerialCustomRate.cpp

int SerialLine::Apply(const SerialSettings& s) {
  termios tio{};
  if (tcgetattr(m_fd, &tio) != 0) return errno;
  if (int error = ProgramTermios(s, tio); error != 0) return error;
  if (tcsetattr(m_fd, TCSANOW, &tio) != 0) return errno;
  return IsCustomRate(s.baudRate) ? SetCustomSerialRate(m_fd, s.baudRate) : 0;
}

int SerialLine::ProgramTermios(const SerialSettings& s, termios& tio) {
  // A custom rate is set after the other settings; until then the line
  // keeps a standard speed.
  speed_t speed = B38400;
  if (!BaudConstant(s.baudRate, speed) && !IsCustomRate(s.baudRate)) return EINVAL;
  tcflag_t size;
  switch (s.dataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return EINVAL;
  }
  if (s.stopBits != 0 && s.stopBits != 2) return EINVAL;
  if (s.parity > 4) return EINVAL;

  cfmakeraw(&tio);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  tio.c_cflag |= size | CREAD | CLOCAL;
  if (s.stopBits == 2) tio.c_cflag |= CSTOPB;
  switch (s.parity) {
    case 1:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      tio.c_cflag |= PARENB;
      break;
    case 3:
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 4:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.handshake == 1) tio.c_cflag |= CRTSCTS;
  if (s.handshake == 2) {
    tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = 17;
    tio.c_cc[VSTOP] = 19;
  }
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return 0;
}

int SerialLine::SetModemLine(ModemLine line, bool on) {
  if (m_fd < 0) return EBADF;
  return ModemLines().SetLine(m_fd, line, on);
}

long SerialLine::Read(void* buffer, size_t size, int waitMs) {
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  if (size == 0) return 0;
  pollfd p{m_fd, POLLIN, 0};
  int ready = ::poll(&p, 1, waitMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  ssize_t n = ::read(m_fd, buffer, size);
  if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
  return n;
}

int SerialLine::Write(const void* data, size_t size, uint32_t timeoutMs) {
  if (m_fd < 0) return EBADF;
  // The time-out of the write itself is the line's, not a program deadline,
  // so it is measured in real time.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(m_fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return errno;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    // A stopped line may still look writable: then wait a millisecond
    // without it, so the loop does not spin.
    pollfd p{m_fd, POLLOUT, 0};
    if (::poll(&p, 1, 1) > 0) ::poll(nullptr, 0, 1);
  }
  return 0;
}

bool SerialLine::Exists(const std::string& path) {
  SerialLine line;
  return line.Open(path) == 0;
}

}  // namespace travo

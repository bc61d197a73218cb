#include "SimSplicer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace travo::sim {

namespace {

// A text longer than this without a line end is garbage: it is dropped, so
// that a stream without line ends cannot grow the buffer.
constexpr size_t kMaxTextLength = 256;

// The turn of a motor command "&MTRA-<TL|TR>-<F|R>-<nnnn>" in degrees, as the
// relative angle of the axes changes; false when the text is not one.
bool ParseMotorCommand(const std::string& text, double& turn) {
  static const std::string kPrefix = "&MTRA-";
  if (text.size() != kPrefix.size() + 9 || text.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  const std::string motor = text.substr(6, 2);
  const char direction = text[9];
  if ((motor != "TL" && motor != "TR") || text[8] != '-' || (direction != 'F' && direction != 'R') ||
      text[10] != '-')
    return false;
  int tenths = 0;
  for (size_t i = 11; i < 15; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    tenths = tenths * 10 + (text[i] - '0');
  }
  turn = tenths * 0.1 * (direction == 'F' ? 1.0 : -1.0) * (motor == "TL" ? 1.0 : -1.0);
  return true;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

}  // namespace

SimSplicer::SimSplicer(double angleDegrees) : m_angle(angleDegrees) {
  char name[256] = {};
  if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
    m_master = m_slave = -1;
    return;
  }
  // Raw on our side too, so that nothing is echoed or translated before the
  // port programs the line.
  termios tio{};
  if (tcgetattr(m_slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);
  }
  ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
  ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
  m_path = name;
  m_thread = std::thread([this] { Serve(); });
}

SimSplicer::~SimSplicer() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_master >= 0) ::close(m_master);
  if (m_slave >= 0) ::close(m_slave);
}

double SimSplicer::Angle() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_angle;
}

void SimSplicer::SetAngle(double degrees) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_angle = degrees;
}

double SimSplicer::FoldAngle(double degrees) {
  double a = std::fmod(std::fabs(degrees), 180.0);
  return a > 90.0 ? 180.0 - a : a;
}

double SimSplicer::SpliceAngle() const { return FoldAngle(Angle()); }

void SimSplicer::Send(const std::string& text) {
  if (m_master < 0) return;
  std::lock_guard<std::mutex> lock(m_writeLock);
  WriteAll(m_master, text + "\r\n");
}

void SimSplicer::RequestAlignment(int tenths) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alignTarget = tenths;
  }
  Send("&RMT-ALN" + std::to_string(tenths));
}

void SimSplicer::Reset() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alignTarget = -1;
  }
  Send("$RESET");
}

bool SimSplicer::Aligning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_alignTarget >= 0;
}

std::vector<std::string> SimSplicer::Texts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_texts;
}

void SimSplicer::ClearTexts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_texts.clear();
}

std::vector<std::string> SimSplicer::MotorCommands() const {
  std::vector<std::string> commands;
  for (auto& text : Texts())
    if (text.rfind("&MTRA-", 0) == 0) commands.push_back(text);
  return commands;
}

bool SimSplicer::WaitForTexts(size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound, [&] { return m_texts.size() >= count; });
}

bool SimSplicer::WaitForText(const std::string& text, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, bound,
                            [&] { return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end(); });
}

std::string SimSplicer::Answer(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string reply;
  if (double turn = 0.0; ParseMotorCommand(text, turn)) {
    m_angle += turn;
    reply = std::string(kMotorAck) + "\r\n";
    if (m_alignTarget >= 0) reply += "&RMT-ALN" + std::to_string(m_alignTarget) + "\r\n";
  } else if (text == kFinish) {
    m_alignTarget = -1;
  }
  m_texts.push_back(text);
  m_changed.notify_all();
  return reply;
}

void SimSplicer::Serve() {
  std::string pending;
  while (!m_stop) {
    pollfd p{m_master, POLLIN, 0};
    int ready = ::poll(&p, 1, 20);
    if (ready <= 0 || !(p.revents & POLLIN)) continue;
    char buffer[256];
    ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
      std::string reply = Answer(pending.substr(0, end));
      if (!reply.empty()) {
        std::lock_guard<std::mutex> lock(m_writeLock);
        WriteAll(m_master, reply);
      }
    }
    if (pending.size() > kMaxTextLength) pending.clear();
  }
}

}  // namespace travo::sim

#include "SimPtyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace travo::sim {

namespace {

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

SimPtyLine::SimPtyLine(AnswerHook answer) : m_answer(std::move(answer)) {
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

SimPtyLine::~SimPtyLine() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_master >= 0) ::close(m_master);
  if (m_slave >= 0) ::close(m_slave);
}

void SimPtyLine::Write(const std::string& bytes) {
  if (m_master < 0 || bytes.empty()) return;
  std::lock_guard<std::mutex> lock(m_writeLock);
  WriteAll(m_master, bytes);
}

void SimPtyLine::Serve() {
  std::string pending;
  while (!m_stop) {
    pollfd p{m_master, POLLIN, 0};
    int ready = ::poll(&p, 1, 20);
    if (ready <= 0 || !(p.revents & POLLIN)) continue;
    char buffer[256];
    ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2))
      Write(m_answer(pending.substr(0, end)));
    if (pending.size() > kMaxLineLength) pending.clear();
  }
}

}  // namespace travo::sim

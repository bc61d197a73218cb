#include "OctaveEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string_view>

#include "Format.h"
#include "NumericEngine.h"
#include "services/AppLog.h"

extern char** environ;

namespace travo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Lets a stopped Octave end by itself before it is killed.
constexpr int kGraceMs = 2000;

std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string RandomToken() {
  std::random_device device;
  return StrFormat("%08x%08x", device(), device());
}

// The Octave expression that yields `bytes` as a character row.
std::string CharsExpression(const std::string& bytes) {
  return "builtin('char', builtin('sscanf', '" + Hex(bytes.data(), bytes.size()) + "', '%2x')')";
}

void LogEngine(const std::string& text) { AppLog().LogInfo(text, __FILE__, __LINE__); }

// The applications add their script folder with "AddPath(...)", a name
// that a site's MATLAB path resolves; Octave knows only its own "addpath"
// (names are case-sensitive). The call is passed on as Octave's.
std::string WithOctaveNames(const std::string& command) {
  static constexpr std::string_view kSiteName = "AddPath";
  std::string out = command;
  for (size_t at = out.find(kSiteName); at != std::string::npos; at = out.find(kSiteName, at + 1)) {
    const bool wordStart = at == 0 || std::string_view(" \t;,").find(out[at - 1]) != std::string_view::npos;
    const size_t after = at + kSiteName.size();
    if (!wordStart || after >= out.size() || (out[after] != '(' && out[after] != ' ')) continue;
    out.replace(at, kSiteName.size(), "addpath");
  }
  return out;
}

}  // namespace

std::unique_ptr<OctaveEngine> OctaveEngine::Start(const std::string& program, uint32_t startTimeoutMs) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int target = 0; target <= 2; ++target) posix_spawn_file_actions_adddup2(&actions, fds[1], target);
  // Its own process group keeps the terminal's Ctrl+C away from it; the
  // signals the program may ignore or block are back to normal in it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string quiet = "--quiet", norc = "--norc", nohistory = "--no-history", noediting = "--no-line-editing",
              nowindow = "--no-window-system";
  char* argv[] = {const_cast<char*>(program.c_str()),
                  quiet.data(),
                  norc.data(),
                  nohistory.data(),
                  noediting.data(),
                  nowindow.data(),
                  nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    LogEngine(StrFormat("Numeric engine: %s cannot be started: %s", program.c_str(), std::strerror(rc)));
    return nullptr;
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  std::unique_ptr<OctaveEngine> engine(new OctaveEngine(pid, fds[0]));
  // MAT files as MATLAB reads them; no pager, and no workspace dumps when
  // the process is stopped.
  std::string setup =
      "more off; save_default_options('-mat7-binary'); crash_dumps_octave_core(false); "
      "sighup_dumps_octave_core(false); sigterm_dumps_octave_core(false);";
  std::string ignored;
  if (!engine->Transact(setup, ignored, 0, startTimeoutMs)) {
    LogEngine(StrFormat("Numeric engine: %s did not answer", program.c_str()));
    return nullptr;
  }
  return engine;
}

OctaveEngine::OctaveEngine(pid_t pid, int fd) : m_pid(pid), m_fd(fd), m_token(RandomToken()) {}

OctaveEngine::~OctaveEngine() { Stop(true); }

std::string OctaveEngine::Describe() const { return StrFormat("GNU Octave (process %d)", static_cast<int>(m_pid)); }

void OctaveEngine::Stop(bool graceful) {
  if (m_fd >= 0) {
    // End of input ends a non-interactive Octave.
    ::close(m_fd);
    m_fd = -1;
  }
  if (m_pid <= 0) return;
  int status;
  bool ended = false;
  if (graceful) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(kGraceMs);
    while (!ended && SteadyClock::now() < deadline) {
      pid_t r = ::waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid || (r < 0 && errno != EINTR))
        ended = true;
      else
        ::poll(nullptr, 0, 5);
    }
  }
  if (!ended) {
    ::kill(-m_pid, SIGKILL);  // the whole group: programs it started go too
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  m_pid = -1;
}

bool OctaveEngine::Transact(const std::string& request, std::string& reply, size_t keep, uint64_t timeoutMs) {
  reply.clear();
  if (m_fd < 0) return false;
  const std::string head = "<<travo:" + m_token;
  const std::string tail = StrFormat(":%u>>", ++m_serial);
  const std::string marker = head + tail;
  // The marker is printed in two halves, so it never stands in the request
  // itself: a program that echoes its input cannot fake an answer.
  const std::string out =
      request + " builtin('printf', '%s%s', '" + head + "', '" + tail + "'); builtin('fflush', builtin('stdout'));\n";
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  size_t sent = 0;
  std::string pending;
  auto take = [&](size_t count) {
    if (reply.size() < keep) reply.append(pending, 0, std::min(count, keep - reply.size()));
    pending.erase(0, count);
  };
  auto fail = [&](const char* why) {
    LogEngine(StrFormat("Numeric engine: %s; the engine is stopped", why));
    Stop(false);
    return false;
  };

  char buffer[65536];
  while (true) {
    auto now = SteadyClock::now();
    if (now >= deadline) return fail("no answer within the evaluation time-out");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{m_fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left + 1, 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("waiting for the engine failed");
    }
    if (n == 0) continue;
    if (sent < out.size() && (p.revents & POLLOUT)) {
      ssize_t w = ::send(m_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return fail("the engine is gone");
      if (w > 0) sent += static_cast<size_t>(w);
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (r == 0) return fail("the engine ended");
      if (r < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return fail("the engine is gone");
      }
      pending.append(buffer, static_cast<size_t>(r));
      size_t at = pending.find(marker);
      if (at != std::string::npos) {
        take(at);
        // Nothing follows a marker: the next request is not sent yet.
        return true;
      }
      // Everything but a possible start of the marker is output.
      if (pending.size() >= marker.size()) take(pending.size() - (marker.size() - 1));
    }
  }
}

uint64_t OctaveEngine::EvalTimeoutMs() const { return std::max<uint64_t>(1, (m_timeoutUs + 999) / 1000); }

void OctaveEngine::SetEvalTimeout(uint64_t microseconds) {
  m_timeoutUs = microseconds ? microseconds : kDefaultEvalTimeoutUs;
}

void OctaveEngine::OutputBuffer(char* buffer, size_t size) {
  m_output = buffer;
  m_outputSize = buffer ? size : 0;
  if (m_output && m_outputSize > 0) m_output[0] = '\0';
}

int OctaveEngine::EvalString(const std::string& command) {
  // A failing statement prints its message as the engine's output does.
  std::string request = "builtin('eval', " + CharsExpression(WithOctaveNames(command)) +
                        ", 'builtin(''disp'', [''error: '' builtin(''lasterr'')])');";
  std::string reply;
  size_t keep = m_outputSize > 0 ? m_outputSize - 1 : 0;
  bool ok = Transact(request, reply, keep, EvalTimeoutMs());
  if (m_output && m_outputSize > 0) {
    std::memcpy(m_output, reply.data(), reply.size());
    m_output[reply.size()] = '\0';
  }
  return ok ? 0 : 1;
}

bool OctaveEngine::PutArray(const std::string& name, const double* columnMajor, size_t rows, size_t cols) {
  if (!IsNumericEngineIdentifier(name)) return false;
  if (rows != 0 && cols > kMaxElements / rows) return false;
  size_t count = rows * cols;
  std::string value = count == 0 ? StrFormat("builtin('zeros', %zu, %zu)", rows, cols)
                                 : "builtin('reshape', builtin('typecast', builtin('uint8', builtin('sscanf', '" +
                                       Hex(columnMajor, count * sizeof(double)) +
                                       StrFormat("', '%%2x')), 'double'), %zu, %zu)", rows, cols);
  std::string request =
      "try, " + name + " = " + value + "; builtin('printf', 'OK'); catch, builtin('printf', 'ERR'); end;";
  std::string reply;
  return Transact(request, reply, 8, EvalTimeoutMs()) && reply == "OK";
}

bool OctaveEngine::GetArray(const std::string& name, EngineArray& out) {
  if (!IsNumericEngineIdentifier(name)) return false;
  const std::string& n = name;
  std::string dims = "builtin('size', " + n + ", 1), builtin('prod', builtin('size', " + n + ")(2:end))";
  std::string request = "try, if builtin('exist', '" + n + "', 'var') == 1, if builtin('isa', " + n +
                        ", 'double'), builtin('printf', 'D %d %d', " + dims + "); else, builtin('printf', 'O %d %d', " +
                        dims + "); end; else, builtin('printf', 'N'); end; catch, builtin('printf', 'E'); end;";
  std::string reply;
  if (!Transact(request, reply, 64, EvalTimeoutMs())) return false;
  char kind = 0;
  unsigned long long rows = 0, cols = 0;
  if (std::sscanf(reply.c_str(), "%c %llu %llu", &kind, &rows, &cols) != 3 || (kind != 'D' && kind != 'O'))
    return false;
  EngineArray array;
  array.isDouble = kind == 'D';
  array.rows = rows;
  array.cols = cols;
  if (array.isDouble) {
    if (rows != 0 && cols > kMaxElements / rows) {
      LogEngine(StrFormat("Numeric engine: %s is too large to fetch (%llu x %llu)", n.c_str(), rows, cols));
      return false;
    }
    size_t count = rows * cols;
    if (count > 0) {
      std::string data =
          "builtin('printf', '%02x', builtin('typecast', builtin('real', builtin('full', " + n + "(:))), 'uint8'));";
      std::string hex;
      try {
        if (!Transact("try, " + data + " catch, end;", hex, count * 16, EvalTimeoutMs())) return false;
        if (hex.size() != count * 16) return false;
        array.values.resize(count);
      } catch (const std::bad_alloc&) {
        return false;
      }
      auto* bytes = reinterpret_cast<uint8_t*>(array.values.data());
      for (size_t i = 0; i < count * 8; ++i) {
        int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
      }
    }
  }
  out = std::move(array);
  return true;
}

}  // namespace travo

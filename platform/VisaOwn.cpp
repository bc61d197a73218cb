// Our own VISA backend: SOCKET resources over TCP and ASRL resources over the
// serial layer; every other resource is not found.
//
// Both kinds are text sessions: a write goes out as given with a "\n" added
// when it has none (the end signal a GPIB write carries), a read ends at "\n",
// at the caller's buffer size or when the time-out attribute has passed
// (real time: it bounds waiting on the operating system), and the status
// byte is the answer to "*STB?", with the message-available bit also set
// while an answer that came earlier is still unread here. An answer that
// arrives between the query and its reply is kept for the next read.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SerialLine.h"
#include "Visa.h"
#include "VisaReadBuffer.h"

namespace travo {

namespace {

constexpr uint32_t kDefaultTimeoutMs = 2000;
constexpr uint8_t kMessageAvailable = 0x10;

using SteadyClock = std::chrono::steady_clock;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "A::B::C" -> {"A", "B", "C"}.
std::vector<std::string> SplitResource(const std::string& resource) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = resource.find("::", start);
    parts.push_back(resource.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 2;
  }
}

bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

class Session {
 public:
  virtual ~Session() = default;
  // Sends all bytes within the time-out; false on failure.
  virtual bool SendAll(const std::string& bytes, uint32_t timeoutMs) = 0;
  // Waits up to `waitMs` for input and appends it; -1 when the peer is gone
  // or the line failed, else the count appended.
  virtual long Receive(int waitMs) = 0;

  uint32_t timeoutMs = kDefaultTimeoutMs;
  VisaReadBuffer input;
};

class SocketSession final : public Session {
 public:
  explicit SocketSession(int fd) : m_fd(fd) {}
  ~SocketSession() override { ::close(m_fd); }

  bool SendAll(const std::string& bytes, uint32_t timeoutMs) override {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return false;
      pollfd fd{m_fd, POLLOUT, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
    return true;
  }

  long Receive(int waitMs) override {
    pollfd fd{m_fd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, waitMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
    if (n == 0) return -1;
    return static_cast<long>(input.Append(buffer, static_cast<size_t>(n)));
  }

 private:
  int m_fd;
};

class SerialSession final : public Session {
 public:
  bool SendAll(const std::string& bytes, uint32_t timeoutMs) override {
    return line.Write(bytes.data(), bytes.size(), timeoutMs) == 0;
  }

  long Receive(int waitMs) override {
    char buffer[4096];
    const long n = line.Read(buffer, sizeof(buffer), waitMs);
    if (n < 0) return errno == EINTR ? 0 : -1;
    return static_cast<long>(input.Append(buffer, static_cast<size_t>(n)));
  }

  SerialLine line;
};

// Connects to host:port within `timeoutMs`; the socket or -1.
int ConnectTcp(const std::string& host, const std::string& port, uint32_t timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int result = -1;
  for (addrinfo* address = found; address && result < 0; address = address->ai_next) {
    const int fd =
        ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, address->ai_addr, address->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof(error);
      if (::poll(&wait, 1, static_cast<int>(timeoutMs)) == 1 &&
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
        rc = 0;
    }
    if (rc == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      result = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  return result;
}

class OwnVisa final : public IVisa {
 public:
  ViStatus OpenDefaultRM(ViSession& rm) override {
    rm = kResourceManager;
    return kViSuccess;
  }

  ViStatus Open(ViSession rm, const std::string& resource, ViSession& instrument) override {
    if (rm != kResourceManager) return kViErrorInvalidObject;
    std::unique_ptr<Session> session = OpenResource(resource);
    if (!session) return kViErrorResourceNotFound;
    std::lock_guard lock(m_mutex);
    instrument = m_next++;
    m_sessions[instrument] = std::move(session);
    return kViSuccess;
  }

  ViStatus Close(ViSession session) override {
    if (session == kResourceManager) return kViSuccess;
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return kViErrorInvalidObject;
    m_sessions.erase(it);
    return kViSuccess;
  }

  ViStatus SetAttribute(ViSession session, ViAttr attribute, uint32_t value) override {
    std::shared_ptr<Session> target = Find(session);
    if (!target) return kViErrorInvalidObject;
    if (attribute != kViAttrTimeout) return kViErrorAttributeNotSupported;
    target->timeoutMs = value;
    return kViSuccess;
  }

  ViStatus GetAttribute(ViSession session, ViAttr attribute, uint32_t& value) override {
    std::shared_ptr<Session> target = Find(session);
    if (!target) return kViErrorInvalidObject;
    if (attribute != kViAttrTimeout) return kViErrorAttributeNotSupported;
    value = target->timeoutMs;
    return kViSuccess;
  }

  ViStatus Write(ViSession instrument, const char* data, uint32_t count, uint32_t& written) override {
    written = 0;
    std::shared_ptr<Session> session = Find(instrument);
    if (!session) return kViErrorInvalidObject;
    std::string bytes(data, count);
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    if (!session->SendAll(bytes, session->timeoutMs)) return kViErrorIo;
    written = count;
    return kViSuccess;
  }

  ViStatus Read(ViSession instrument, char* buffer, uint32_t capacity, uint32_t& count) override {
    count = 0;
    std::shared_ptr<Session> session = Find(instrument);
    if (!session) return kViErrorInvalidObject;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(session->timeoutMs);
    for (;;) {
      const ViStatus status = session->input.TakeAnswer(buffer, capacity, count);
      if (status != kViErrorTimeout) return status;
      const long left = Remaining(deadline);
      if (left <= 0 || session->input.Full()) break;
      if (session->Receive(static_cast<int>(left)) < 0) {
        count = session->input.TakeAny(buffer, capacity);
        return kViErrorIo;
      }
    }
    count = session->input.TakeAny(buffer, capacity);
    return kViErrorTimeout;
  }

  ViStatus ReadSTB(ViSession instrument, uint16_t& status) override {
    std::shared_ptr<Session> session = Find(instrument);
    if (!session) return kViErrorInvalidObject;
    // What has come already belongs to earlier answers.
    while (!session->input.Full() && session->Receive(0) > 0) {
    }
    size_t mark = session->input.Size();
    bool unread = session->input.HasLine();
    if (!session->SendAll("*STB?\n", session->timeoutMs)) return kViErrorIo;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(session->timeoutMs);
    for (;;) {
      if (session->input.TakeStatusReply(mark, status, unread)) {
        if (unread) status |= kMessageAvailable;
        return kViSuccess;
      }
      const long left = Remaining(deadline);
      if (left <= 0 || session->input.Full()) return kViErrorTimeout;
      if (session->Receive(static_cast<int>(left)) < 0) return kViErrorIo;
    }
  }

 private:
  static constexpr ViSession kResourceManager = 1;

  static long Remaining(SteadyClock::time_point deadline) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count());
  }

  std::shared_ptr<Session> Find(ViSession session) {
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(session);
    return it == m_sessions.end() ? nullptr : it->second;
  }

  static std::unique_ptr<Session> OpenResource(const std::string& resource) {
    const std::vector<std::string> parts = SplitResource(resource);
    const std::string kind = Upper(parts[0]);
    if (kind.rfind("TCPIP", 0) == 0 && AllDigits(kind.substr(5)) && parts.size() == 4 && Upper(parts[3]) == "SOCKET" &&
        !parts[1].empty() && !parts[2].empty() && AllDigits(parts[2])) {
      const int fd = ConnectTcp(parts[1], parts[2], kDefaultTimeoutMs);
      if (fd < 0) return nullptr;
      return std::make_unique<SocketSession>(fd);
    }
    if (kind.rfind("ASRL", 0) == 0 && kind.size() > 4 && kind.size() < 8 && AllDigits(kind.substr(4)) &&
        parts.size() == 2 && Upper(parts[1]) == "INSTR") {
      const int port = static_cast<int>(std::strtol(kind.c_str() + 4, nullptr, 10));
      auto session = std::make_unique<SerialSession>();
      if (session->line.Open(SerialPortPath(port)) != 0 || session->line.Apply(SerialSettings{}) != 0) return nullptr;
      return session;
    }
    if (kind.rfind("GPIB", 0) == 0) ReportMissingVisaLibrary(VisaLibraryName());
    return nullptr;
  }

  std::mutex m_mutex;
  std::map<ViSession, std::shared_ptr<Session>> m_sessions;
  ViSession m_next = 2;
};

}  // namespace

std::unique_ptr<IVisa> MakeOwnVisa() { return std::make_unique<OwnVisa>(); }

}  // namespace travo

#include "LocalCommandServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Paths.h"
#include "RemoteProtocol.h"

namespace travo::remote {

namespace {

void PutUInt32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetUInt32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<LocalFrameHeader> ParseLocalFrameHeader(const uint8_t* header) {
  LocalFrameHeader frame;
  frame.flags = header[0];
  frame.length = GetUInt32(header + 1);
  if (frame.flags & ~(kFrameReplyWanted | kFrameShellCommand)) return std::nullopt;
  if (frame.length > kMaxMessageLength) return std::nullopt;
  return frame;
}

std::string EncodeLocalRequest(std::string_view payload, uint8_t flags) {
  std::string frame(1, static_cast<char>(flags));
  PutUInt32(frame, static_cast<uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

std::string EncodeLocalReply(int status, std::string_view reply) {
  std::string frame;
  PutUInt32(frame, static_cast<uint32_t>(status));
  PutUInt32(frame, static_cast<uint32_t>(reply.size()));
  frame.append(reply);
  return frame;
}

bool ServeLocalRequest(IRemoteStream& stream, const RunLocalCommand& run) {
  uint8_t header[kFrameHeaderSize];
  if (!ReadExact(stream, header, sizeof header, true)) return false;
  const std::optional<LocalFrameHeader> frame = ParseLocalFrameHeader(header);
  if (!frame) return false;
  std::string payload;
  char chunk[kChunkSize];
  while (payload.size() < frame->length) {
    const size_t n = stream.Read(chunk, std::min<size_t>(frame->length - payload.size(), sizeof chunk), true);
    if (n == 0) return false;
    payload.append(chunk, n);
  }
  const RemoteRoute route = (frame->flags & kFrameShellCommand) ? RemoteRoute::Shell : RemoteRoute::Direct;
  const std::optional<RemoteReply> reply = run(std::move(payload), route);
  if (!reply) return false;
  if (!(frame->flags & kFrameReplyWanted)) return true;
  const std::string answer = EncodeLocalReply(reply->status, reply->bytes);
  return stream.Write(answer.data(), answer.size());
}

namespace {

// Binds or connects `fd` to `path`. A path too long for sun_path is reached
// through its folder's descriptor (/proc/self/fd/N/name).
int BindOrConnect(int fd, const std::string& path, bool bind) {
  auto call = [&](const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    auto* a = reinterpret_cast<sockaddr*>(&address);
    return bind ? ::bind(fd, a, sizeof address) : ::connect(fd, a, sizeof address);
  };
  if (path.size() < sizeof(sockaddr_un::sun_path)) return call(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return call(path);
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const int result = call("/proc/self/fd/" + std::to_string(dir) + "/" + path.substr(slash + 1));
  const int saved = errno;
  ::close(dir);
  errno = saved;
  return result;
}

int ConnectLocal(const std::string& path) {
  if (path.empty()) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (BindOrConnect(fd, path, false) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

}  // namespace travo::remote

namespace travo {

std::string DefaultLocalSocketPath() {
  const std::string folder = UserRuntimeFolder();
  return folder.empty() ? std::string() : folder + std::string(remote::kLocalSocketName);
}

std::string MakeOpenCommand(const std::string& path) { return "[open(\"" + path + "\")]"; }

int SendLocalRequest(const std::string& payload, uint8_t flags, std::string* reply, const std::string& socketPath,
                     int timeoutMs) {
  using namespace remote;
  if (reply) reply->clear();
  if (payload.size() > kMaxMessageLength) return kStatusNoLink;
  const int fd = ConnectLocal(socketPath);
  if (fd < 0) return kStatusNoLink;
  SocketStream stream(fd, -1, timeoutMs);
  const std::string frame = EncodeLocalRequest(payload, flags);
  int status = kStatusNoLink;
  if (stream.Write(frame.data(), frame.size())) {
    uint8_t head[kReplyHeaderSize];
    if (!(flags & kFrameReplyWanted)) {
      status = 0;
    } else if (ReadExact(stream, head, sizeof head, true)) {
      const int32_t answered =
          static_cast<int32_t>(head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24);
      const uint32_t length = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
      std::string bytes;
      if (length <= kMaxMessageLength) {
        bytes.resize(length);
        if (ReadExact(stream, bytes.data(), length, true)) {
          status = answered;
          if (reply) *reply = std::move(bytes);
        }
      }
    }
  }
  ::close(fd);
  return status;
}

bool SendToRunningInstance(const std::vector<std::string>& files, const std::string& socketPath, std::string* refused) {
  using namespace remote;
  if (refused) refused->clear();
  const int probe = ConnectLocal(socketPath);
  if (probe < 0) return false;
  ::close(probe);
  for (const std::string& file : files) {
    std::string answer;
    const int status =
        SendLocalRequest(MakeOpenCommand(file), kFrameReplyWanted | kFrameShellCommand, &answer, socketPath);
    if (status == kStatusNoLink) return false;
    if (status != 0 && refused) {
      if (answer.empty()) answer = "not opened (status " + std::to_string(status) + ")";
      *refused += file + ": " + answer + "\n";
    }
  }
  return true;
}

}  // namespace travo

using namespace travo::remote;

CLocalCommandServer::CLocalCommandServer(CRemoteDispatcher& dispatcher, std::string socketPath, int timeoutMs)
    : m_dispatcher(dispatcher), m_path(std::move(socketPath)), m_timeoutMs(timeoutMs) {}

CLocalCommandServer::~CLocalCommandServer() { Stop(); }

int CLocalCommandServer::Start() {
  if (m_worker.IsRunning()) {
    m_lastError = "the server runs already";
    return kStatusCannot;
  }
  if (m_path.empty()) {
    m_lastError = "no runtime folder for the local socket";
    return kStatusCannot;
  }
  if (!m_stop.IsValid()) {
    m_lastError = "no event descriptor";
    return kStatusCannot;
  }
  m_stop.Drain();
  struct stat st {};
  if (::lstat(m_path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      m_lastError = m_path + " exists and is not a socket";
      return kStatusCannot;
    }
    if (const int other = ConnectLocal(m_path); other >= 0) {
      ::close(other);
      m_lastError = "another instance listens at " + m_path;
      return kStatusCannot;
    }
    ::unlink(m_path.c_str());  // left by an instance that died
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_lastError = std::string("socket failed: ") + std::strerror(errno);
    return kStatusCannot;
  }
  // The runtime folder is the user's own (0700); the socket is closed to
  // others as well.
  if (BindOrConnect(fd, m_path, true) != 0 || ::chmod(m_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0 ||
      ::lstat(m_path.c_str(), &st) != 0) {
    m_lastError = "cannot listen at " + m_path + ": " + std::strerror(errno);
    ::close(fd);
    return kStatusCannot;
  }
  m_socketDevice = st.st_dev;
  m_socketInode = st.st_ino;
  m_listenSocket.Set(fd);
  if (!m_worker.Start([this](travo::WorkerThread& self) { Run(self); })) {
    m_listenSocket.Close();
    ::unlink(m_path.c_str());
    m_lastError = "the worker thread cannot start";
    return kStatusCannot;
  }
  m_lastError.clear();
  return 0;
}

void CLocalCommandServer::Stop() {
  m_stop.Signal();
  m_listenSocket.Shutdown();
  m_clientSocket.Shutdown();
  m_worker.Stop();
  if (m_listenSocket.Get() >= 0) {
    // Only our own socket: another instance may have taken the name since.
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_socketDevice && st.st_ino == m_socketInode)
      ::unlink(m_path.c_str());
  }
  m_listenSocket.Close();
  m_clientSocket.Close();
}

void CLocalCommandServer::Run(travo::WorkerThread& self) {
  const int listenFd = m_listenSocket.Get();
  while (!self.StopRequested()) {
    if (WaitForSocket(listenFd, POLLIN, m_stop.Fd(), kNoTimeout) != WaitResult::Ready) break;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if (errno != EMFILE && errno != ENFILE) break;
      if (WaitForSocket(m_stop.Fd(), POLLIN, -1, 50) != WaitResult::TimedOut) break;
      continue;
    }
    m_clientSocket.Set(fd);
    Serve(fd);
    m_clientSocket.Close();
  }
}

void CLocalCommandServer::Serve(int fd) {
  SocketStream stream(fd, m_stop.Fd(), m_timeoutMs);
  auto wake = std::make_shared<WakeFd>();
  const RunLocalCommand run = [&](std::string payload, RemoteRoute route) -> std::optional<RemoteReply> {
    auto command = m_dispatcher.QueueRemoteCommand(std::move(payload), route, [wake] { wake->Signal(); });
    if (!WaitForCommand(*command, fd, m_stop.Fd(), *wake)) return std::nullopt;
    return RemoteReply{command->Status(), command->TakeReply()};
  };
  while (ServeLocalRequest(stream, run)) {
  }
}

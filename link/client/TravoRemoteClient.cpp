#include "TravoRemoteClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "RemoteWire.h"

using namespace travo::remote;

namespace {

class StringSink final : public IReplySink {
 public:
  void Begin(std::size_t length) override { bytes.reserve(length); }
  void Append(std::string_view more) override { bytes.append(more); }
  std::string bytes;
};

// The late rest of a reply nobody waits for any more.
class DroppingSink final : public IReplySink {
 public:
  void Begin(std::size_t) override {}
  void Append(std::string_view) override {}
};

}  // namespace

CTravoRemoteClient::CTravoRemoteClient(bool usesSocketsLibrary, int timeoutMs) : m_timeoutMs(timeoutMs) {
  (void)usesSocketsLibrary;
}

CTravoRemoteClient::~CTravoRemoteClient() { Disconnect(); }

bool CTravoRemoteClient::IsConnected() const {
  std::lock_guard lock(m_mutex);
  return m_connected;
}

int CTravoRemoteClient::Connect(const std::string& host, unsigned short port) {
  if (IsConnected()) {
    // A second Connect ends the connection that stood.
    Disconnect();
    return kStatusCannot;
  }
  int socket = -1;
  const int result = OpenConnection(host, port != 0 ? port : ServerPort(), m_timeoutMs, socket);
  if (result != 0) return result;
  {
    std::lock_guard lock(m_mutex);
    m_pending = m_underWay = m_linkBroken = false;
  }
  m_owed.reset();
  m_socket = socket;
  m_wake.Reset();
  if (!m_worker.Start([this](travo::WorkerThread& worker) { Work(worker); })) {
    ::close(m_socket);
    m_socket = -1;
    return kStatusCannot;
  }
  std::lock_guard lock(m_mutex);
  m_connected = true;
  return 0;
}

int CTravoRemoteClient::Disconnect() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_connected) return kStatusCannot;
  }
  m_worker.RequestStop();
  m_wake.Set();
  // Ends a wait of the worker on the server at once.
  ::shutdown(m_socket, SHUT_RDWR);
  m_worker.Stop();
  ::close(m_socket);
  m_socket = -1;
  {
    std::lock_guard lock(m_mutex);
    m_connected = false;
    if (m_pending || m_underWay) {
      m_pending = m_underWay = false;
      m_status = kStatusNoLink;
      m_reply.clear();
    }
  }
  m_ready.notify_all();
  return 0;
}

int CTravoRemoteClient::Queue(std::string request) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_connected) return kStatusCannot;
    m_request = std::move(request);
    m_status = 0;
    m_pending = true;
  }
  m_wake.Set();
  return 0;
}

int CTravoRemoteClient::SendCommand(const std::string& target, const std::string& command) {
  return Queue(target + "|" + command);
}

int CTravoRemoteClient::SendCommandBin(const std::string& target, const std::string& command,
                                       const std::vector<uint8_t>& payload) {
  std::string request = target + "|" + command;
  request.push_back('\0');
  request.append(payload.begin(), payload.end());
  return Queue(std::move(request));
}

bool CTravoRemoteClient::IsReady() const {
  std::lock_guard lock(m_mutex);
  return !m_pending && !m_underWay;
}

bool CTravoRemoteClient::WaitUntilReady(int timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_ready.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                          [this] { return !m_pending && !m_underWay; });
}

int CTravoRemoteClient::WaitReady(std::string& reply) {
  std::unique_lock lock(m_mutex);
  m_ready.wait(lock, [this] { return !m_pending && !m_underWay; });
  reply = m_reply;
  return m_status;
}

int CTravoRemoteClient::WaitForReply(std::vector<uint8_t>& reply) {
  std::string bytes;
  const int status = WaitReady(bytes);
  reply.assign(bytes.begin(), bytes.end());
  return status;
}

int CTravoRemoteClient::WaitForReply(std::string& reply) { return WaitReady(reply); }

int CTravoRemoteClient::GetReplyBin(std::string& reply) { return WaitReady(reply); }

int CTravoRemoteClient::GetReplyBin(std::vector<uint8_t>& reply) { return WaitForReply(reply); }

void CTravoRemoteClient::Work(travo::WorkerThread& worker) {
  for (;;) {
    m_wake.Wait(travo::kInfinite);
    m_wake.Reset();
    if (worker.StopRequested()) return;
    std::string request;
    bool linkBroken;
    {
      std::lock_guard lock(m_mutex);
      if (!m_pending) continue;
      request = std::move(m_request);
      m_pending = false;
      m_underWay = true;
      m_status = kStatusCannot;
      linkBroken = m_linkBroken;
    }
    StringSink sink;
    ExchangeResult result;
    result.status = kStatusNoLink;
    result.linkBroken = linkBroken;
    // A reply that came too late for the request before is read to its end
    // first: then the stream is in step again and this request gets its own
    // answer. Not there yet within the time-out: this request is not sent.
    if (!linkBroken && m_owed) {
      DroppingSink dropped;
      const ReplyState state = ContinueReply(m_socket, *m_owed, m_timeoutMs, dropped);
      if (state == ReplyState::Complete) m_owed.reset();
      result.linkBroken = state == ReplyState::Broken;
    }
    if (!result.linkBroken && !m_owed) {
      result = Exchange(m_socket, request, m_timeoutMs, sink);
      if (result.replyTimedOut) {
        m_owed = std::make_unique<ReplyProgress>(result.reply);
        result.linkBroken = false;
      }
      // A reply cut short in its data keeps the status of its head.
      if (result.status == kStatusNoLink && result.reply.headRead) result.status = result.reply.head.status;
    }
    // A stream that ended or broke the framing is of no further use.
    if (result.linkBroken && !linkBroken) ::shutdown(m_socket, SHUT_RDWR);
    {
      std::lock_guard lock(m_mutex);
      m_linkBroken = m_linkBroken || result.linkBroken;
      m_reply = std::move(sink.bytes);
      m_status = result.status;
      m_underWay = false;
    }
    m_ready.notify_all();
  }
}

void BytesToHexText(const uint8_t* bytes, std::size_t count, std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.clear();
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
}

namespace {

uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

}  // namespace

void HexTextToBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  bytes.assign((text.size() + 1) / 2, 0);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes[i / 2] = static_cast<uint8_t>(HexDigitValue(text[i]) << 4 | HexDigitValue(text[i + 1]));
  }
}

#include "TravoClient.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "RemoteProtocol.h"
#include "RemoteWire.h"

using namespace travo::remote;

namespace {

// The kept connection; every call holds the lock from start to end.
std::mutex g_mutex;
int g_socket = -1;
std::string g_host;
unsigned short g_port = 0;

void CloseConnection() {
  if (g_socket >= 0) ::close(g_socket);
  g_socket = -1;
}

// Copies what fits of the reply into the caller's buffer, always ending it
// with a zero byte; the rest is only counted.
class BufferSink final : public IReplySink {
 public:
  BufferSink(char* buffer, int size)
      : m_buffer(size > 0 ? buffer : nullptr), m_room(m_buffer ? static_cast<std::size_t>(size) - 1 : 0) {
    if (m_buffer) m_buffer[0] = '\0';
  }
  void Begin(std::size_t) override {}
  void Append(std::string_view bytes) override {
    if (!m_buffer) return;
    const std::size_t take = std::min(bytes.size(), m_room - m_written);
    std::memcpy(m_buffer + m_written, bytes.data(), take);
    m_written += take;
    m_buffer[m_written] = '\0';
  }

 private:
  char* m_buffer;
  std::size_t m_room;
  std::size_t m_written = 0;
};

}  // namespace

extern "C" int Travo_SendCommand(const char* target, const char* command, char* reply, int size, int* length) {
  if (length) *length = 0;
  if (reply && size > 0) reply[0] = '\0';
  const TargetAddress address = ParseTargetAddress(target ? target : "");
  const std::string request = address.target + "|" + (command ? command : "");
  const unsigned short port = ServerPort();

  std::lock_guard lock(g_mutex);
  if (g_socket >= 0 && (g_host != address.host || g_port != port)) CloseConnection();
  for (;;) {
    const bool kept = g_socket >= 0;
    if (!kept) {
      const int opened = OpenConnection(address.host, port, address.timeoutMs, g_socket);
      if (opened != 0) return opened;
      g_host = address.host;
      g_port = port;
    }
    BufferSink sink(reply, size);
    const ExchangeResult result = Exchange(g_socket, request, address.timeoutMs, sink);
    if (result.linkBroken) CloseConnection();
    // A kept connection may have been closed by the server since the last
    // call (a restart); as long as the server had not taken the request, it
    // goes once more on a new connection.
    if (kept && !result.acknowledged) continue;
    if (length) *length = static_cast<int>(std::min<std::size_t>(result.received, INT_MAX));
    return result.status;
  }
}

extern "C" void Travo_Disconnect(void) {
  std::lock_guard lock(g_mutex);
  CloseConnection();
}

// The client side of the remote-control link to another running Travo: a
// connection to its command server (RemoteProtocol.h) and a worker thread
// that sends one "target|command" request at a time and receives its status
// and reply bytes. The remote-client measurement application owns one.
//
// Calling order: Connect; per command SendCommand or SendCommandBin, then
// WaitForReply / GetReplyBin (or IsReady polls); Disconnect at the end. A new
// request replaces the previous request and reply. Results: 0 success; 17
// already connected, not connected, or no worker; 109 no link (unknown host,
// refused, time-out, broken stream); 110 the server serves another client;
// otherwise the status the server sent.
//
// Every wait of the worker for the server is bounded by the time-out given
// at construction. A request whose reply does not come in time gives 109
// (or, once the reply's head came, the head's status with the bytes so far);
// the connection stays, and the next request first reads the late rest of
// that reply, so no request takes another's answer; while it is still
// missing, requests give 109 without being sent. A stream that ends or breaks
// the framing is given up: later requests give 109 until the owner connects
// again. Disconnect wakes a worker blocked on the server at once and joins
// it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Event.h"
#include "RemoteProtocol.h"
#include "WorkerThread.h"

namespace travo::remote {
struct ReplyProgress;
}

class CTravoRemoteClient {
 public:
  // `usesSocketsLibrary` has nothing to start here (sockets need no library
  // set-up); it is kept for the callers that pass it. `timeoutMs` bounds the
  // connection and every wait for the server (negative: no bound).
  explicit CTravoRemoteClient(bool usesSocketsLibrary = true, int timeoutMs = travo::remote::kDefaultTimeoutMs);
  // Disconnects.
  virtual ~CTravoRemoteClient();
  CTravoRemoteClient(const CTravoRemoteClient&) = delete;
  CTravoRemoteClient& operator=(const CTravoRemoteClient&) = delete;

  // True while a worker exists (between a successful Connect and Disconnect).
  bool IsConnected() const;
  // Connects to `host` (dotted IPv4 address or host name) at `port` (0: the
  // command server's port, travo::remote::ServerPort()) and reads the
  // greeting. When already connected it disconnects and returns 17.
  int Connect(const std::string& host, unsigned short port = 0);
  // 0, or 17 when not connected. A request under way ends with 109.
  int Disconnect();

  // Queue "target|command" for the worker; 0, or 17 when not connected.
  int SendCommand(const std::string& target, const std::string& command);
  // Queue "target|command", a zero byte and `payload`; 0, or 17.
  int SendCommandBin(const std::string& target, const std::string& command, const std::vector<uint8_t>& payload);
  // True when no request is pending or under way.
  bool IsReady() const;
  // Waits up to `timeoutMs` for the client to be ready; true when it is.
  bool WaitUntilReady(int timeoutMs);

  // Wait until the client is ready, hand over the reply bytes and return the
  // status. The byte-array and text forms give the same bytes.
  int WaitForReply(std::vector<uint8_t>& reply);
  int WaitForReply(std::string& reply);
  int GetReplyBin(std::string& reply);
  int GetReplyBin(std::vector<uint8_t>& reply);

 private:
  void Work(travo::WorkerThread& worker);
  int WaitReady(std::string& reply);
  int Queue(std::string request);

  const int m_timeoutMs;
  travo::WorkerThread m_worker;
  travo::Event m_wake{true};  // manual reset: a request or the stop order
  int m_socket = -1;          // owned by Connect/Disconnect; the worker only uses it
  bool m_connected = false;
  // The unread rest of a reply that came too late (the worker's; reset by
  // Connect before the worker starts).
  std::unique_ptr<travo::remote::ReplyProgress> m_owed;

  mutable std::mutex m_mutex;
  std::condition_variable m_ready;
  std::string m_request;
  std::string m_reply;
  int m_status = 0;
  bool m_pending = false;   // a request waits for the worker
  bool m_underWay = false;  // the worker is exchanging it
  bool m_linkBroken = false;
};

// Every byte becomes two upper-case hexadecimal digits, high nibble first.
void BytesToHexText(const uint8_t* bytes, std::size_t count, std::string& text);
// (length + 1) / 2 bytes, one per pair of characters, high digit first;
// characters other than 0-9, A-F, a-f count as 0; an odd last character is
// ignored (its byte stays 0).
void HexTextToBytes(const std::string& text, std::vector<uint8_t>& bytes);

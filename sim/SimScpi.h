// A SCPI instrument model for tests only, and the loopback TCP server that
// serves one model as a SOCKET resource.
//
// The model takes command lines as a host writes them (Receive) and keeps
// the answers of its queries in an output queue, which the host takes back
// piece by piece (ReadAnswer). It holds:
// - a command -> answer table (commands compared without regard to case)
//   and the identification answered to "*IDN?";
// - a status byte whose message-available bit (0x10) is set while an answer
//   waits; "*STB?" answers the status byte in decimal ahead of any waiting
//   answer, so that a host can poll it over a plain text stream;
// - answers that come only after a delay on the program clock, answers that
//   are withheld (never come) and binary blocks ("#<n><length><bytes>");
// - every received line with the time (travo::Clock()) it came.
// Text answers end in "\n" in the output queue. A query the table does not
// know is withheld. Safe to use from several threads.
//
// SimScpiServer listens on 127.0.0.1 at a free port; every connection is
// served by the one model: lines end at "\n" (a "\r" before it is dropped).
// A due answer is sent 20 ms (real time) after the host's last line, or at
// once right behind a status reply (in the same send); on a connection that
// has asked "*STB?" only the latter. So a status query that follows its
// query gets its reply ahead of the answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace travo::sim {

class SimScpi {
 public:
  static constexpr uint8_t kMav = 0x10;

  struct Received {
    uint64_t timeMs;
    std::string line;
  };

  explicit SimScpi(std::string idn = "SIMCO,SIM-1,0001,1.0");

  void SetIdn(const std::string& idn);
  // The answer to a query (`command` as the host writes it, e.g. "POW?").
  void SetAnswer(const std::string& command, const std::string& answer);
  // The answer is due `delayMs` after the query came.
  void SetAnswerDelay(const std::string& command, uint32_t delayMs);
  // The query is never answered (until SetAnswer is called again).
  void WithholdAnswer(const std::string& command);
  // The answer is the binary block "#<n><length>" + `bytes` + "\n".
  void SetBinaryAnswer(const std::string& command, const std::string& bytes);
  // Status-byte bits other than MAV.
  void SetStatusBits(uint8_t bits);
  // A model of a particular instrument sees each received line (after it is
  // recorded, "*STB?" and "*CLS" excepted) before the table, under the model's
  // lock: returning true takes the line, and a set `answer` (terminator
  // included) is due at once. Null removes the handler.
  using LineHandler = std::function<bool(const std::string& line, std::optional<std::string>& answer)>;
  void SetLineHandler(LineHandler handler);

  // --- The instrument side as the host sees it.
  // One command line as written (no terminator). Queries queue their answer.
  void Receive(const std::string& line);
  // True when a due answer waits.
  bool AnswerWaiting();
  // The status byte now (MAV included).
  uint8_t StatusByte();
  // Takes up to `maximum` bytes of the first due answer; `complete` tells
  // whether that answer has now been taken whole. Empty when none is due.
  std::string ReadAnswer(size_t maximum, bool& complete);
  // Ms until the first waiting answer is due (0 when one is due now),
  // or -1 when nothing waits.
  int64_t NextAnswerDueIn();
  // Drops every waiting answer (device clear).
  void Clear();

  std::vector<Received> ReceivedLines() const;
  std::vector<std::string> ReceivedTexts() const;
  void ClearReceived();

 private:
  struct Answer {
    std::string bytes;
    uint64_t dueMs;
    size_t taken = 0;
  };
  struct Entry {
    std::string answer;
    uint32_t delayMs = 0;
    bool withheld = false;
  };
  static std::string Key(const std::string& command);
  bool DueLocked(uint64_t now) const;

  mutable std::mutex m_mutex;
  std::string m_idn;
  std::map<std::string, Entry> m_table;
  std::deque<Answer> m_output;
  std::deque<std::string> m_priority;  // "*STB?" answers, ahead of the rest
  uint8_t m_statusBits = 0;
  std::vector<Received> m_received;
  LineHandler m_lineHandler;
};

class SimScpiServer {
 public:
  explicit SimScpiServer(SimScpi& model);
  // Stops the server and closes every connection.
  ~SimScpiServer();
  SimScpiServer(const SimScpiServer&) = delete;
  SimScpiServer& operator=(const SimScpiServer&) = delete;

  uint16_t Port() const { return m_port; }
  // "TCPIP0::127.0.0.1::<port>::SOCKET".
  std::string Resource() const;
  // Connections accepted so far.
  int Connections() const { return m_connections.load(); }

 private:
  void Serve();

  SimScpi& m_model;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};  // a pipe that ends the serving thread
  uint16_t m_port = 0;
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

}  // namespace travo::sim

// The telnet command server: a line-oriented console on TCP port 23.
//
// One client at a time logs in with a user name and password and types
// lines. The words help, target, cd and quit are handled here; every other
// line goes, prefixed with the current target, into the remote-command path
// (CRemoteDispatcher) and its reply comes back as text followed by "OK.\r\n"
// or an error text. One worker thread runs listener and session.
//
// Every byte a receive brings is handled (pasted lines work), telnet command
// sequences (IAC ...) are skipped, Stop shuts the sockets down and joins the
// worker, and the pause before closing after a wrong login runs on the
// program's clock (platform/Clock.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "RemoteSocket.h"
#include "WorkerThread.h"

class CRemoteDispatcher;

namespace travo::remote {

// The line editor of a telnet session, fed one received byte at a time.
class TelnetLineReader {
 public:
  // Longest line kept; further characters are dropped without echo.
  static constexpr size_t kMaxLineLength = 4096;

  // Handles one byte and appends its echo to `echo`: printable ASCII is
  // kept and echoed (as "*" when `masked`), backspace removes the last
  // character (echo BS, space, BS; nothing on an empty line), CR completes
  // the line (echo CR LF). Telnet command sequences and every other byte are
  // dropped silently. True when the byte completed a line (TakeLine).
  bool Feed(uint8_t byte, bool masked, std::string& echo);
  std::string TakeLine() { return std::exchange(m_line, std::string()); }

 private:
  enum class State { Data, Command, Option, Sub, SubCommand };
  State m_state = State::Data;
  std::string m_line;
};

}  // namespace travo::remote

class CTelnet {
 public:
  // Takes the arguments of a line and gives the text to send back.
  using Handler = std::function<std::string(const std::string& arguments)>;

  struct Config {
    std::string greeting = "Welcome at Trevanor Telnet Server\r\n";
    // An empty user name or password skips its prompt and check.
    std::string userName = "customer";
    std::string userPrompt = "Enter userid:";
    std::string password = "quartz271";
    std::string passwordPrompt = "Enter password: ";
    // The first target; the first prompt is it followed by ">".
    std::string target = "CompTest*";
    uint16_t port = 23;  // 0: a free port (tests)
  };
  // The defaults with the port and credentials from the settings
  // Options/"TelnetPort", "TelnetUser" and "TelnetPassword".
  static Config ConfigFromSettings();

  static constexpr int kLoginFailureDelayMs = 5000;
  // Bound for sending to a client that does not read.
  static constexpr int kSendTimeoutMs = 30000;

  CTelnet(CRemoteDispatcher& dispatcher, Config config);
  ~CTelnet();
  CTelnet(const CTelnet&) = delete;
  CTelnet& operator=(const CTelnet&) = delete;

  // Adds a handler for lines that begin with `word` (any letter case); the
  // empty word matches every line, so register it last. False once the
  // server runs.
  bool RegisterCommand(Handler handler, const std::string& word);
  // help, target, cd, quit and the default handler, in this order.
  void RegisterDefaultCommands();

  // Listens and starts the worker; false with LastError on failure.
  bool Start();
  // Shuts both sockets down, ends a pending wait and joins the worker.
  void Stop();
  bool IsRunning() const { return m_worker.IsRunning(); }
  uint16_t BoundPort() const { return m_boundPort; }
  std::string LastError() const;

  void SetPrompt(const std::string& prompt);
  std::string GetPrompt() const;
  // The current target (worker thread, or while stopped).
  const std::string& Target() const { return m_target; }

  // The first registered handler whose word begins `line` (letter case
  // ignored), null when none; `arguments` gets the rest of the line as typed.
  const Handler* DispatchLine(const std::string& line, std::string& arguments) const;

  // The built-in handlers.
  std::string OnHelp(const std::string& arguments);
  std::string OnTarget(const std::string& arguments);
  std::string OnQuit(const std::string& arguments);
  std::string OnDefaultCommand(const std::string& line);

 private:
  void Run();
  void Session(int fd);
  bool Send(const std::string& text);
  bool ReadLine(std::string& line, bool masked);
  void SetLastError(const std::string& text);

  CRemoteDispatcher& m_dispatcher;
  const Config m_config;
  std::vector<std::pair<std::string, Handler>> m_commands;
  uint16_t m_boundPort = 0;

  mutable std::mutex m_mutex;  // guards the prompt and the last error
  std::string m_prompt;
  std::string m_lastError;

  // Worker-thread state of the session.
  std::string m_target;
  int m_clientFd = -1;
  bool m_sessionBroken = false;
  travo::remote::TelnetLineReader m_reader;
  std::string m_pending;
  size_t m_pendingPos = 0;

  travo::remote::WakeFd m_stop;
  std::atomic<bool> m_stopping{false};
  std::mutex m_waitMutex;
  std::condition_variable m_waitCv;
  travo::remote::SharedSocket m_listenSocket;
  travo::remote::SharedSocket m_clientSocket;
  travo::WorkerThread m_worker;
};

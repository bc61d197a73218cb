#include "Telnet.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Clock.h"
#include "RemoteDispatcher.h"
#include "RemoteProtocol.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "services/AppSettings.h"

namespace travo::remote {

namespace {
constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;
constexpr uint8_t kCr = 13;
constexpr uint8_t kBackspace = 8;
}  // namespace

bool TelnetLineReader::Feed(uint8_t byte, bool masked, std::string& echo) {
  switch (m_state) {
    case State::Command:
      // IAC IAC is a data byte 255, which is not printable anyway.
      if (byte >= kWill && byte <= kDont)
        m_state = State::Option;
      else if (byte == kSb)
        m_state = State::Sub;
      else
        m_state = State::Data;
      return false;
    case State::Option:
      m_state = State::Data;
      return false;
    case State::Sub:
      if (byte == kIac) m_state = State::SubCommand;
      return false;
    case State::SubCommand:
      // IAC IAC inside stays inside; IAC SE (or any other command) ends it.
      m_state = byte == kIac ? State::Sub : State::Data;
      return false;
    case State::Data:
      break;
  }
  if (byte == kIac) {
    m_state = State::Command;
    return false;
  }
  if (byte == kCr) {
    echo += "\r\n";
    return true;
  }
  if (byte == kBackspace) {
    if (!m_line.empty()) {
      m_line.pop_back();
      echo += "\b \b";
    }
    return false;
  }
  if (byte < 32 || byte > 126) return false;
  if (m_line.size() >= kMaxLineLength) return false;
  m_line += static_cast<char>(byte);
  echo += masked ? '*' : static_cast<char>(byte);
  return false;
}

}  // namespace travo::remote

using namespace travo::remote;

CTelnet::Config CTelnet::ConfigFromSettings() {
  Config config;
  travo::IAppSettings& settings = travo::AppSettings();
  const int port = settings.GetSettingInt("Options", "TelnetPort", config.port);
  if (port >= 0 && port <= 65535) config.port = static_cast<uint16_t>(port);
  config.userName = settings.GetSettingString("Options", "TelnetUser", config.userName);
  config.password = settings.GetSettingString("Options", "TelnetPassword", config.password);
  return config;
}

CTelnet::CTelnet(CRemoteDispatcher& dispatcher, Config config)
    : m_dispatcher(dispatcher),
      m_config(std::move(config)),
      m_prompt(m_config.target + ">"),
      m_target(m_config.target) {}

CTelnet::~CTelnet() { Stop(); }

bool CTelnet::RegisterCommand(Handler handler, const std::string& word) {
  if (IsRunning()) {
    SetLastError("Cannot register callback function when Telnet server is running");
    return false;
  }
  m_commands.emplace_back(travo::ToLowerAscii(word), std::move(handler));
  return true;
}

void CTelnet::RegisterDefaultCommands() {
  RegisterCommand([this](const std::string& a) { return OnHelp(a); }, "help");
  RegisterCommand([this](const std::string& a) { return OnTarget(a); }, "target");
  RegisterCommand([this](const std::string& a) { return OnTarget(a); }, "cd");
  RegisterCommand([this](const std::string& a) { return OnQuit(a); }, "quit");
  RegisterCommand([this](const std::string& a) { return OnDefaultCommand(a); }, "");
}

std::string CTelnet::LastError() const {
  std::lock_guard lock(m_mutex);
  return m_lastError;
}

void CTelnet::SetLastError(const std::string& text) {
  std::lock_guard lock(m_mutex);
  m_lastError = text;
}

void CTelnet::SetPrompt(const std::string& prompt) {
  std::lock_guard lock(m_mutex);
  m_prompt = prompt;
}

std::string CTelnet::GetPrompt() const {
  std::lock_guard lock(m_mutex);
  return m_prompt;
}

bool CTelnet::Start() {
  if (IsRunning()) return true;
  if (!m_stop.IsValid()) {
    SetLastError("Starting the telnetWorkerThread failed");
    return false;
  }
  m_stop.Drain();
  m_stopping = false;
  std::string error;
  const int fd = OpenTcpListener(m_config.port, SOMAXCONN, &m_boundPort, &error);
  if (fd < 0) {
    SetLastError("starting telnet server failed: " + error);
    return false;
  }
  m_listenSocket.Set(fd);
  if (!m_worker.Start([this](travo::WorkerThread&) { Run(); })) {
    m_listenSocket.Close();
    SetLastError("Starting the telnetWorkerThread failed");
    return false;
  }
  return true;
}

void CTelnet::Stop() {
  {
    std::lock_guard lock(m_waitMutex);
    m_stopping = true;
  }
  m_waitCv.notify_all();
  m_stop.Signal();
  m_listenSocket.Shutdown();
  m_clientSocket.Shutdown();
  m_worker.Stop();
  m_listenSocket.Close();
  m_clientSocket.Close();
}

void CTelnet::Run() {
  const int listenFd = m_listenSocket.Get();
  while (!m_stopping) {
    if (WaitForSocket(listenFd, POLLIN, m_stop.Fd(), kNoTimeout) != WaitResult::Ready) break;
    const int fd = AcceptTcp(listenFd);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if (errno != EMFILE && errno != ENFILE) break;
      if (WaitForSocket(m_stop.Fd(), POLLIN, -1, 50) != WaitResult::TimedOut) break;
      continue;
    }
    m_clientSocket.Set(fd);
    Session(fd);
    m_clientSocket.Close();
  }
}

bool CTelnet::Send(const std::string& text) {
  return SendAll(m_clientFd, text.data(), text.size(), m_stop.Fd(), kSendTimeoutMs);
}

bool CTelnet::ReadLine(std::string& line, bool masked) {
  std::string echo;
  for (;;) {
    while (m_pendingPos < m_pending.size()) {
      const auto byte = static_cast<uint8_t>(m_pending[m_pendingPos++]);
      if (m_reader.Feed(byte, masked, echo)) {
        line = m_reader.TakeLine();
        return Send(echo);
      }
    }
    if (!echo.empty() && !Send(echo)) return false;
    echo.clear();
    char buffer[512];
    const size_t n = ReceiveSome(m_clientFd, buffer, sizeof buffer, m_stop.Fd(), kNoTimeout);
    if (n == 0) return false;
    m_pending.assign(buffer, n);
    m_pendingPos = 0;
  }
}

void CTelnet::Session(int fd) {
  m_clientFd = fd;
  m_sessionBroken = false;
  m_reader = TelnetLineReader();
  m_pending.clear();
  m_pendingPos = 0;

  if (!Send(m_config.greeting)) return;
  std::string user;
  std::string password;
  if (!m_config.userName.empty() && (!Send(m_config.userPrompt) || !ReadLine(user, false))) return;
  if (!m_config.password.empty() && (!Send(m_config.passwordPrompt) || !ReadLine(password, true))) return;
  if (user != m_config.userName || password != m_config.password) {
    std::unique_lock lock(m_waitMutex);
    travo::Clock().WaitFor(lock, m_waitCv, kLoginFailureDelayMs, [this] { return m_stopping.load(); });
    return;
  }
  for (;;) {
    std::string line;
    if (!Send(GetPrompt()) || !ReadLine(line, false)) return;
    std::string arguments;
    if (const Handler* handler = DispatchLine(line, arguments)) {
      const std::string reply = (*handler)(arguments);
      if (m_sessionBroken || !Send(reply)) return;
    }
    if (travo::EqualNoCase(line, "quit")) return;
  }
}

const CTelnet::Handler* CTelnet::DispatchLine(const std::string& line, std::string& arguments) const {
  for (const auto& [word, handler] : m_commands) {
    if (!travo::StartsWithNoCase(line, word)) continue;
    arguments = line.substr(word.size());
    return &handler;
  }
  arguments.clear();
  return nullptr;
}

std::string CTelnet::OnHelp(const std::string&) {
  return "\r\nCommands:\r\n\r\n"
         "target {targetname}  Sets the current target name.\r\n"
         "cd {targetname}      Sets the current target name.\r\n"
         "\r\n";
}

std::string CTelnet::OnTarget(const std::string& arguments) {
  m_target = std::string(travo::TrimBlanks(arguments));
  SetPrompt(m_target + ">");
  return "OK.\r\n";
}

std::string CTelnet::OnQuit(const std::string&) { return "Bye Bye.\r\n"; }

std::string CTelnet::OnDefaultCommand(const std::string& line) {
  auto wake = std::make_shared<WakeFd>();
  auto command =
      m_dispatcher.QueueRemoteCommand(m_target + "|" + line, RemoteRoute::Queued, [wake] { wake->Signal(); });
  if (!WaitForCommand(*command, m_clientFd, m_stop.Fd(), *wake)) {
    m_sessionBroken = true;
    return std::string();
  }
  const int status = command->Status();
  if (status == travo::remote::kStatusNotHandled) return "Type help for help\r\n";
  std::string text = command->TakeReply() + "\r\n";
  if (status == 0)
    text += "OK.\r\n";
  else
    text += VelkErrorConvertString(status, 1) + "\r\n";
  return text;
}

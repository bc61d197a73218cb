#include "RemoteDispatcher.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstring>
#include <utility>

#include "DeviceGeneric.h"
#include "RemoteProtocol.h"
#include "services/GuiDispatcher.h"

namespace {

// The next code point of UTF-8 `text` at `at`, which moves past it. A byte
// that does not begin a well-formed sequence is a unit of its own (a negative
// value) that equals only the same byte.
int32_t NextUnit(std::string_view text, size_t& at) {
  int32_t next = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
  if (c < 0) {
    c = -1 - static_cast<unsigned char>(text[at]);
    next = static_cast<int32_t>(at) + 1;
  }
  at = static_cast<size_t>(next);
  return c;
}

// True when `text` begins with `prefix` with the case of every letter
// ignored, code point by code point (a partial sequence matches nothing).
bool StartsWithFoldedCase(std::string_view text, std::string_view prefix) {
  if (text.size() > INT32_MAX || prefix.size() > INT32_MAX) return false;
  size_t t = 0, p = 0;
  while (p < prefix.size()) {
    if (t >= text.size()) return false;
    const int32_t a = NextUnit(prefix, p);
    const int32_t b = NextUnit(text, t);
    if (a == b) continue;
    if (a < 0 || b < 0 || u_foldCase(a, U_FOLD_CASE_DEFAULT) != u_foldCase(b, U_FOLD_CASE_DEFAULT)) return false;
  }
  return true;
}

// The busy answer of a device (a command that cannot run now).
constexpr int kStatusDeviceBusy = 85;

// True for the device command "DeActivate" (any case, arguments or not).
bool IsDeactivation(std::string_view command) {
  const std::string_view name = command.substr(0, command.find(' '));
  constexpr std::string_view kName = "DeActivate";
  return name.size() == kName.size() && StartsWithFoldedCase(name, kName);
}

}  // namespace

// ---- CRemoteCommand ----

void CRemoteCommand::Complete(int status, std::string reply) {
  std::function<void()> onDone;
  {
    std::lock_guard lock(m_mutex);
    if (m_isDone) return;
    m_isDone = true;
    m_status = status;
    m_reply = std::move(reply);
    onDone = std::move(m_onDone);
  }
  m_done.notify_all();
  if (onDone) onDone();
}

bool CRemoteCommand::IsDone() const {
  std::lock_guard lock(m_mutex);
  return m_isDone;
}

void CRemoteCommand::Wait() const {
  std::unique_lock lock(m_mutex);
  m_done.wait(lock, [this] { return m_isDone; });
}

int CRemoteCommand::Status() const {
  std::lock_guard lock(m_mutex);
  return m_status;
}

std::string CRemoteCommand::TakeReply() {
  std::lock_guard lock(m_mutex);
  return std::move(m_reply);
}

// ---- splitting ----

std::vector<std::string_view> SplitRemoteCommandText(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string_view> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t bar = text.find('|', pos);
    const size_t end = bar == std::string_view::npos ? text.size() : bar;
    if (end > pos) tokens.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return tokens;
}

// ---- CRemoteDispatcher ----

CRemoteDispatcher::CRemoteDispatcher(Registry registry, CDeviceGeneric* global)
    : m_registry(std::move(registry)), m_global(global), m_anchor(std::make_shared<Anchor>(Anchor{this})) {}

CRemoteDispatcher::~CRemoteDispatcher() {
  m_anchor->self = nullptr;
  // Whoever still waits is released; the commands are not run.
  for (auto& command : m_waiting) command->Complete(travo::remote::kStatusCannot, std::string());
  while (auto command = TakeRemoteCommand()) command->Complete(travo::remote::kStatusCannot, std::string());
}

CDeviceGeneric* CRemoteDispatcher::FindDeviceByTarget(std::string_view name, const CRuntimeClass* runtimeClass) const {
  if (name.empty()) return nullptr;
  if (name == "Global") return m_global;
  const size_t star = name.find('*');
  const std::string_view wanted = star == std::string_view::npos ? name : name.substr(0, star);
  const int count = m_registry.count ? m_registry.count() : 0;
  for (int i = 0; i < count; ++i) {
    CDeviceGeneric* device = m_registry.get ? m_registry.get(i) : nullptr;
    if (!device) continue;
    const std::string target = device->GetTargetName();
    if (!StartsWithFoldedCase(target, wanted)) continue;
    if (runtimeClass && !device->IsKindOf(runtimeClass)) return nullptr;
    return device;
  }
  return nullptr;
}

int CRemoteDispatcher::DispatchCommand(const void* data, size_t length, std::string& reply) {
  reply.clear();
  const std::string_view all(static_cast<const char*>(data), data ? length : 0);
  const size_t nul = all.find('\0');
  const std::string_view text = nul == std::string_view::npos ? all : all.substr(0, nul);
  const uint8_t* binary = nullptr;
  size_t binaryLength = 0;
  if (all.size() > text.size()) {
    binary = reinterpret_cast<const uint8_t*>(all.data()) + text.size() + 1;
    binaryLength = all.size() - text.size() - 1;
  }
  const std::vector<std::string_view> tokens = SplitRemoteCommandText(text);
  if (tokens.size() < 2) return travo::remote::kStatusNotHandled;

  int status = travo::remote::kStatusNotHandled;
  if (m_testProbe && tokens[0] == "TestProbe") return m_testProbe(std::string(tokens[1]), reply);
  if (CDeviceGeneric* device = FindDeviceByTarget(tokens[0], nullptr)) {
    // A device whose own code waits below this command (a box it opened, a
    // loop of its own that pumps messages) would come back to a driver that
    // was closed under it. A queued deactivation waits until that code is
    // back (OnRemoteCommand); a caller that cannot wait is answered busy.
    if (device->GetOwnCodeDepth() > 0 && IsDeactivation(tokens[1])) return kStatusDeviceBusy;
    if (m_registry.beginPass) m_registry.beginPass();
    std::string replyText;
    {
      CDeviceGeneric::OwnCodeScope running(*device);
      status = device->ExecuteCommand(std::string(tokens[1]), binary, binaryLength, replyText);
    }
    NoteOwnCodeReturned();
    if (m_registry.endPass) m_registry.endPass();
    reply = std::move(replyText);
  }
  return status;
}

int CRemoteDispatcher::ExecuteRemoteCommand(const std::string& target, const std::string& command, std::string& reply) {
  std::string text;
  text.reserve(target.size() + 1 + command.size());
  text.append(target).append(1, '|').append(command);
  return DispatchCommand(text.data(), text.size(), reply);
}

int CRemoteDispatcher::ExecuteRemoteCommandBin(const std::string& target, const std::string& command,
                                               const std::string& data, std::string& reply) {
  std::string text;
  text.reserve(target.size() + command.size() + data.size() + 2);
  text.append(target).append(1, '|').append(command).append(1, '\0').append(data);
  return DispatchCommand(text.data(), text.size(), reply);
}

std::shared_ptr<CRemoteCommand> CRemoteDispatcher::QueueRemoteCommand(std::string text, RemoteRoute route,
                                                                      std::function<void()> onDone) {
  auto command = std::make_shared<CRemoteCommand>(std::move(text), route, std::move(onDone));
  {
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(command);
  }
  WakeUp();
  return command;
}

void CRemoteDispatcher::WakeUp() {
  {
    std::lock_guard lock(m_queueMutex);
    // One wake-up waiting is enough: it runs every command queued by the
    // time it runs. A post per command piles up without bound when the GUI
    // thread falls behind a client that sends its next command as soon as
    // it has the answer (the waiting wake-ups run its commands, and each
    // leaves another one behind).
    if (m_wakeUpPending->exchange(true)) return;
    if (m_wakeUp) {
      m_wakeUp();
      return;
    }
  }
  std::weak_ptr<Anchor> anchor = m_anchor;
  // A post that is dropped unrun (no dispatcher installed, or one that went
  // away with its queue) must not keep later commands from posting theirs:
  // the mark goes with the last copy of the call.
  std::shared_ptr<void> mark(nullptr, [pending = m_wakeUpPending](void*) { pending->store(false); });
  travo::GuiDispatcher().Post([anchor, mark] {
    if (auto a = anchor.lock(); a && a->self) a->self->OnRemoteCommand();
  });
}

void CRemoteDispatcher::HoldQueuedCommands(bool hold) {
  if (m_held == hold) return;
  m_held = hold;
  if (!hold && GetRemoteCommandCount() > 0) WakeUp();
}

void CRemoteDispatcher::SetWakeUp(std::function<void()> wakeUp) {
  std::lock_guard lock(m_queueMutex);
  m_wakeUp = std::move(wakeUp);
  // A wake-up posted through the former way may never run.
  m_wakeUpPending->store(false);
}

size_t CRemoteDispatcher::GetRemoteCommandCount() const {
  std::lock_guard lock(m_queueMutex);
  return m_queue.size();
}

std::shared_ptr<CRemoteCommand> CRemoteDispatcher::TakeRemoteCommand(bool probeOnly) {
  std::lock_guard lock(m_queueMutex);
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    if (probeOnly) {
      const std::vector<std::string_view> tokens = SplitRemoteCommandText((*it)->Text());
      if ((*it)->Route() == RemoteRoute::Shell || tokens.empty() || tokens[0] != "TestProbe") continue;
    }
    auto command = std::move(*it);
    m_queue.erase(it);
    return command;
  }
  return nullptr;
}

bool CRemoteDispatcher::AnyOwnCodeRunning() const {
  const int count = m_registry.count ? m_registry.count() : 0;
  for (int i = 0; i < count; ++i)
    if (CDeviceGeneric* device = m_registry.get ? m_registry.get(i) : nullptr; device && device->GetOwnCodeDepth() > 0)
      return true;
  return false;
}

void CRemoteDispatcher::NoteBoxShown() { m_boxesUp.push_back(AnyOwnCodeRunning()); }

void CRemoteDispatcher::NoteBoxGone() {
  if (m_boxesUp.empty()) return;
  const bool question = m_boxesUp.back();
  m_boxesUp.pop_back();
  // What waited behind the last question runs now, in the order it came.
  if (question && !IsHeldByQuestion() && (GetRemoteCommandCount() > 0 || !m_waiting.empty())) WakeUp();
}

void CRemoteDispatcher::OnRemoteCommand() {
  // From here on a command queued needs a wake-up of its own; one queued
  // before is run below.
  m_wakeUpPending->store(false);
  // One command at a time, the lock released while it runs: a device may
  // pump the remote commands again from inside its command.
  while (!m_held) {
    // Behind a question of a device's code below, only the probe's.
    const bool question = IsHeldByQuestion();
    auto command = question ? nullptr : TakeWaitingCommand();
    if (!command) command = TakeRemoteCommand(question);
    if (!command) break;
    // A command may wait in an event loop of its own (a file read aside, a
    // box): the commands queued behind it, whose wake-up is this one, are
    // run from that loop, which needs a wake-up of their own. Without it
    // they waited for the command to end, and a client asking how the
    // command goes waited with them. A command that does not wait leaves
    // its rest to this loop; the extra wake-up then finds none.
    if (GetRemoteCommandCount() > 0) WakeUp();
    if (WaitForOwnCode(command)) continue;
    RunCommand(*command);
  }
}

CDeviceGeneric* CRemoteDispatcher::OwnCodeBelow(const CRemoteCommand& command) const {
  if (command.Route() == RemoteRoute::Shell) return nullptr;
  const std::vector<std::string_view> tokens = SplitRemoteCommandText(command.Text());
  if (tokens.size() < 2 || !IsDeactivation(tokens[1])) return nullptr;
  CDeviceGeneric* device = FindDeviceByTarget(tokens[0], nullptr);
  return device && device->GetOwnCodeDepth() > 0 ? device : nullptr;
}

bool CRemoteDispatcher::WaitForOwnCode(const std::shared_ptr<CRemoteCommand>& command) {
  if (!OwnCodeBelow(*command)) return false;
  // Run from a loop that the device's own code pumps, a deactivation would
  // close the driver under that code. It waits, unanswered, until that code
  // is back (NoteOwnCodeReturned wakes the queue); the client's answer is
  // then the deactivation's own, not a busy it would have to retry.
  m_waiting.push_back(command);
  return true;
}

void CRemoteDispatcher::NoteOwnCodeReturned() {
  if (!m_waiting.empty()) WakeUp();
}

std::shared_ptr<CRemoteCommand> CRemoteDispatcher::TakeWaitingCommand() {
  for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
    if (OwnCodeBelow(**it)) continue;
    auto command = std::move(*it);
    m_waiting.erase(it);
    return command;
  }
  return nullptr;
}

void CRemoteDispatcher::RunCommand(CRemoteCommand& command) {
  const std::string& text = command.Text();
  std::string reply;
  int status = travo::remote::kStatusNotHandled;
  switch (command.Route()) {
    case RemoteRoute::Direct:
      if (m_onLocalCommand) m_onLocalCommand();
      status = DispatchCommand(text.data(), text.size(), reply);
      break;
    case RemoteRoute::Shell:
      status = m_shellHandler ? m_shellHandler(text, reply) : travo::remote::kStatusCannot;
      break;
    case RemoteRoute::Queued: {
      const std::vector<std::string_view> tokens = SplitRemoteCommandText(text);
      if (tokens.size() != 2) break;
      const std::string target(tokens[0]);
      const std::string name(tokens[1]);
      // Binary data is what follows the first NUL; a text without NUL is
      // plain, whatever separators it had.
      const size_t nul = text.find('\0');
      if (nul == std::string::npos)
        status = ExecuteRemoteCommand(target, name, reply);
      else
        status = ExecuteRemoteCommandBin(target, name, text.substr(nul + 1), reply);
      break;
    }
  }
  command.Complete(status, std::move(reply));
}

// The remote-command path: from the text "target|command" (optionally NUL
// and binary data) to a device, and the queue through which the servers'
// threads hand commands to the GUI thread.
//
// Every source (TCP server, telnet server, local socket, application bars,
// devices) ends in DispatchCommand on the GUI thread. The servers' threads
// never touch a device: they queue a command with QueueRemoteCommand, which
// wakes the GUI thread through travo::GuiDispatcher(), and wait on the
// command object they got back. OnRemoteCommand, run on the GUI thread, takes
// the queued commands in order, runs each and completes its own reply slot,
// so concurrent sources never take each other's replies.
//
// The dispatcher is owned by the application object and lives on the GUI
// thread: construct, destroy, dispatch and consume there. Only
// QueueRemoteCommand, GetRemoteCommandCount and the command objects are for
// other threads. Stop the servers before the dispatcher is destroyed.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CDeviceGeneric;
struct CRuntimeClass;

// How the GUI thread runs a queued command.
enum class RemoteRoute {
  // The queue consumer's rules: the text must split into exactly target and
  // command (TCP and telnet servers).
  Queued,
  // DispatchCommand as it is: a third piece is ignored (local socket).
  Direct,
  // A shell command such as [open("<path>")], handed to the shell-command
  // handler (a second start handing its files over).
  Shell,
};

// One command with its own reply slot. Made by QueueRemoteCommand and shared
// by the queue and the thread that waits for it.
class CRemoteCommand {
 public:
  CRemoteCommand(std::string text, RemoteRoute route, std::function<void()> onDone)
      : m_text(std::move(text)), m_route(route), m_onDone(std::move(onDone)) {}
  CRemoteCommand(const CRemoteCommand&) = delete;
  CRemoteCommand& operator=(const CRemoteCommand&) = delete;

  // The full command bytes (NUL bytes included).
  const std::string& Text() const { return m_text; }
  RemoteRoute Route() const { return m_route; }

  // Stores the status and reply and calls the completion callback (outside
  // the lock). A second call is ignored.
  void Complete(int status, std::string reply);
  bool IsDone() const;
  // Blocks until the command is done; tests and simple callers.
  void Wait() const;
  // Valid once IsDone().
  int Status() const;
  std::string TakeReply();

 private:
  const std::string m_text;
  const RemoteRoute m_route;
  std::function<void()> m_onDone;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_done;
  bool m_isDone = false;
  int m_status = 0;
  std::string m_reply;
};

// The text part of a command (up to the first NUL) split at "|" like the C
// library's tokeniser: empty pieces are skipped. Views into `text`.
std::vector<std::string_view> SplitRemoteCommandText(std::string_view text);

class CRemoteDispatcher {
 public:
  // The registry of devices and measurement applications, in registration
  // order. `get` gives null for an index it does not know.
  struct Registry {
    std::function<int()> count;
    std::function<CDeviceGeneric*(int)> get;
    // Optional: around a device command, so that a device removed by it (or
    // by a command nested in it) is destroyed only once the command is back.
    std::function<void()> beginPass;
    std::function<void()> endPass;
  };
  // Runs a shell command text ("[open(...)]") on the GUI thread; 0 when done,
  // else the status with what went wrong in `reply`.
  using ShellCommandHandler = std::function<int(const std::string& command, std::string& reply)>;

  // `global` is the global remote device answering the target "Global"; it
  // may be null and must outlive the dispatcher.
  CRemoteDispatcher(Registry registry, CDeviceGeneric* global);
  ~CRemoteDispatcher();
  CRemoteDispatcher(const CRemoteDispatcher&) = delete;
  CRemoteDispatcher& operator=(const CRemoteDispatcher&) = delete;

  // ---- GUI thread ----
  // "Global" (exact) is the global device. Otherwise the first registered
  // entry whose target name, cut to the name's length (or to the position of
  // its first "*"), equals the name so cut, ignoring the case of ASCII
  // letters. An empty name finds nothing; "*" finds the first entry. When
  // `runtimeClass` is given and that first match is not of it, null (the
  // walk does not go on).
  CDeviceGeneric* FindDeviceByTarget(std::string_view name, const CRuntimeClass* runtimeClass) const;
  // Splits `data` into target, command and binary data (after the first NUL)
  // and runs the command on the target. 100 when the text holds no target and
  // command or no device matches; else the device's status. `reply` gets the
  // device's reply bytes.
  int DispatchCommand(const void* data, size_t length, std::string& reply);
  int ExecuteRemoteCommand(const std::string& target, const std::string& command, std::string& reply);
  int ExecuteRemoteCommandBin(const std::string& target, const std::string& command, const std::string& data,
                              std::string& reply);
  // Runs every queued command in order and completes each one's reply slot
  // (none while held). A "DeActivate" of a device whose own code waits below
  // (the loop running this is one that code pumps) is set aside and runs
  // once that code is back (NoteOwnCodeReturned). The consumer of the wake-ups that QueueRemoteCommand
  // posts.
  void OnRemoteCommand();
  // To be called where a call into a device's own code has returned (a
  // tick, a broadcast, a command): a deactivation set aside until its
  // device's code is back is then run on the next wake-up.
  void NoteOwnCodeReturned();
  // The device answering "Global" (null: none); it must outlive the
  // dispatcher or be replaced first.
  void SetGlobalDevice(CDeviceGeneric* global) { m_global = global; }
  // While held, queued commands wait in the queue instead of running; the
  // release runs what waits. The program holds them while it sets itself
  // up: its local socket listens before the devices of its settings exist,
  // and a command for one of them must not be answered as for an unknown
  // target.
  void HoldQueuedCommands(bool hold);
  // A modal box or dialog came up / went away (GUI thread; every one that
  // raises the program's open message-box count). One that comes up while
  // a device's own code runs (a command's or a tick's question, such as a
  // patch-cord prompt) holds the queued commands until it is gone: run from
  // its event loop, another client's command would go on as if nothing
  // waited, and a stop that answered 0 there would be followed by the start
  // the question belonged to. A notice shown after its command answered
  // (no own code below it) holds nothing. The test probe's commands are
  // never held: they are the end-to-end tests' eyes and hands on the box.
  void NoteBoxShown();
  void NoteBoxGone();
  // True while such a question holds the queued commands.
  bool IsHeldByQuestion() const { return std::find(m_boxesUp.begin(), m_boxesUp.end(), true) != m_boxesUp.end(); }
  // The handler of Shell commands; without one they answer 17.
  void SetShellCommandHandler(ShellCommandHandler handler) { m_shellHandler = std::move(handler); }
  // The test probe: commands to the target "TestProbe" go to it. Only the
  // shipped program under the end-to-end tests installs one (see
  // TestProbe.h); without it that target is unknown, as any other.
  using TestProbeHandler = std::function<int(const std::string& command, std::string& reply)>;
  void SetTestProbe(TestProbeHandler probe) { m_testProbe = std::move(probe); }
  // Called on the GUI thread before each command of the local command
  // socket (RemoteRoute::Direct) runs; empty: nothing.
  void SetOnLocalCommand(std::function<void()> hook) { m_onLocalCommand = std::move(hook); }

  // ---- any thread ----
  // Appends a command and posts its run to the GUI thread, unless a posted
  // run waits already (it runs this command too). `onDone` is
  // called on the GUI thread once the command's reply is stored. Without an
  // installed GUI dispatcher the post is dropped and the command waits until
  // a later post or OnRemoteCommand runs it.
  std::shared_ptr<CRemoteCommand> QueueRemoteCommand(std::string text, RemoteRoute route = RemoteRoute::Queued,
                                                     std::function<void()> onDone = {});
  size_t GetRemoteCommandCount() const;
  // How a queued command wakes the GUI thread; empty (the default): a call
  // of OnRemoteCommand posted through travo::GuiDispatcher(). The main
  // window sets its own, which holds the commands back while a message box
  // is up. Called from any thread with the queue's lock held, so it must
  // only post; setting it waits for a wake-up in progress.
  void SetWakeUp(std::function<void()> wakeUp);

 private:
  // The oldest queued command; with `probeOnly` the oldest for the test
  // probe.
  std::shared_ptr<CRemoteCommand> TakeRemoteCommand(bool probeOnly = false);
  // True while some registered device's own code runs below.
  bool AnyOwnCodeRunning() const;
  // Wakes the GUI thread to run the queue (the set wake-up, else a post).
  void WakeUp();
  void RunCommand(CRemoteCommand& command);
  // The device below whose own code `command` must not run (a deactivation
  // of a device whose code waits in a loop that runs the queue); null when
  // it can run now.
  CDeviceGeneric* OwnCodeBelow(const CRemoteCommand& command) const;
  // Sets `command` aside until its device's code is back; false when it can
  // run now.
  bool WaitForOwnCode(const std::shared_ptr<CRemoteCommand>& command);
  // The first command set aside that can run now, in the order they came.
  std::shared_ptr<CRemoteCommand> TakeWaitingCommand();

  Registry m_registry;
  CDeviceGeneric* m_global;
  ShellCommandHandler m_shellHandler;
  TestProbeHandler m_testProbe;
  std::function<void()> m_onLocalCommand;
  bool m_held = false;
  // The boxes up, innermost last: whether each came up inside own code (GUI
  // thread).
  std::vector<bool> m_boxesUp;
  mutable std::mutex m_queueMutex;
  std::deque<std::shared_ptr<CRemoteCommand>> m_queue;
  // Commands set aside until their device's own code is back (GUI thread).
  std::vector<std::shared_ptr<CRemoteCommand>> m_waiting;
  std::function<void()> m_wakeUp;
  // A wake-up is posted and has not run yet: further commands need none.
  std::shared_ptr<std::atomic<bool>> m_wakeUpPending = std::make_shared<std::atomic<bool>>(false);
  // Posted wake-ups hold this and find the dispatcher through it; the
  // destructor clears it, so a late wake-up does nothing.
  struct Anchor {
    CRemoteDispatcher* self;
  };
  std::shared_ptr<Anchor> m_anchor;
};

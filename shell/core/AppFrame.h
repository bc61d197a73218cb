// The main window as the application object reaches it: the status bar text
// and progress, the three application bars (0 the post-process bar, 1 and 2
// the XML application bars), the device-event message (kDeviceEventMessage)
// to those bars
// and to the frame, and the views of the open documents.
//
// The window shell installs its frame with CTrevanorApp::SetFrame; without
// one the application still logs, keeps its status history and drives its
// devices. Every call comes on the GUI thread: the application hands calls
// that start on other threads to travo::GuiDispatcher(), and it delivers
// the device-event messages through the dispatcher too, as a posted message would
// arrive.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CObject;

namespace travo {

// The message that carries a device event to a bar or the frame.
inline constexpr unsigned kDeviceEventMessage = 0x464;

class IAppFrame {
 public:
  // The application bars created at start-up.
  enum : int { kPostProcessBar = 0, kXmlBar1 = 1, kXmlBar2 = 2 };

  virtual ~IAppFrame() = default;

  // Status bar; a prominent text also goes to the main dialog bar.
  virtual void SetStatusText(const std::string& text, bool prominent) = 0;
  // Percent 0 to 100.
  virtual void SetStatusProgress(double percent) = 0;
  // Lets the windows repaint inside a long operation.
  virtual void ProcessPaintMessages() = 0;

  // Whether application bar `index` exists; showing or hiding it.
  virtual bool HasApplicationBar(int index) = 0;
  virtual void ShowApplicationBar(int index, bool shown) = 0;
  // Whether application bar `index` exists and is shown.
  virtual bool IsApplicationBarVisible(int /*index*/) { return false; }
  // Offers a stored document to application bar `index`; true when the bar
  // took it (only a bar that takes documents can).
  virtual bool OfferDocumentToBar(int /*index*/, CObject* /*document*/) { return false; }

  // Message 0x464 with the event and its argument, delivered to application
  // bar `index` or to the frame.
  virtual void OnBarDeviceEvent(int index, uint32_t event, std::intptr_t argument) = 0;
  virtual void OnFrameDeviceEvent(uint32_t event, std::intptr_t argument) = 0;

  // UpdateAllViews on every open document of every document template, with
  // `source` as the sending view, the event as hint and the argument as hint
  // object.
  virtual void UpdateAllViews(CObject* source, uint32_t event, std::intptr_t argument) = 0;

  // Runs command `id` of the frame's command table later on the GUI thread
  // (a posted command). A frame without a command table ignores it.
  virtual void PostCommand(unsigned) {}
};

// For the end-to-end tests' probe (TestProbe "HoldBarUpdates"): while held,
// the frame takes its device-event messages later, once released, so the
// bars go on showing what they showed, as they do while the GUI thread has
// not come round to those messages yet.
void HoldFrameDeviceEvents(bool hold);
bool FrameDeviceEventsHeld();
// For the same probe ("Ticks"): how many periodic passes the main window has
// run, so that a test waits for the work a tick does instead of a time.
void CountPeriodicPass();
uint64_t PeriodicPasses();

// For tests: records every call in order as text ("StatusText <text> <0|1>",
// "Progress <percent>", "Paint", "ShowBar <i> <0|1>", "BarEvent <i> <event>",
// "FrameEvent <event>", "Views <event>", "PostCommand <id>"); the bars that exist are set by the
// test (all three by default). Safe to use from several threads.
class RecordingAppFrame : public IAppFrame {
 public:
  void SetStatusText(const std::string& text, bool prominent) override;
  void SetStatusProgress(double percent) override;
  void ProcessPaintMessages() override;
  bool HasApplicationBar(int index) override;
  void ShowApplicationBar(int index, bool shown) override;
  void OnBarDeviceEvent(int index, uint32_t event, std::intptr_t argument) override;
  void OnFrameDeviceEvent(uint32_t event, std::intptr_t argument) override;
  void UpdateAllViews(CObject* source, uint32_t event, std::intptr_t argument) override;
  // Recorded: "PostCommand <id>".
  void PostCommand(unsigned id) override;

  void SetBarExists(int index, bool exists);
  std::vector<std::string> Calls() const;
  void ClearCalls();

 private:
  void Add(std::string call);

  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  bool m_bars[3] = {true, true, true};
};

}  // namespace travo

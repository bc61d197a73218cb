// CTrevanorApp: the status line, its progress and the message history.
//
// Every message is logged and recorded even without a main window; only the
// status bar itself needs one. Texts that start on a worker thread reach the
// status bar through the GUI thread.

#include "AppFrame.h"
#include "GlobalProtocol.h"
#include "StreamPrimitives.h"
#include "TrevanorApp.h"
#include "VelkDriverDll.h"
#include "services/AppDeviceEvents.h"

void CTrevanorApp::SetStatusMessage(const std::string& text, int flag, int) {
  const bool prominent = flag != 0;
  OnGuiThread([this, text, prominent] {
    if (travo::IAppFrame* frame = GetFrame()) frame->SetStatusText(text, prominent);
  });
  if (!prominent) BroadcastDeviceEvent(nullptr, travo::kDeviceEventStatusMessage, 0);
  // Every message is logged, repeated or not; the history keeps changes only.
  g_GlobalProtocol.LogStatusMessage(text.c_str());
  std::lock_guard lock(m_statusMutex);
  if (!text.empty() && text != m_strLastStatus) RecordHistory(text);
  m_strLastStatus = text;
}

// Every change of the text is an entry of its own, an earlier equal one
// included: the history reads as the order in which things happened.
void CTrevanorApp::RecordHistory(const std::string& text) {
  m_MessageHistory.push_back(FormatCurrentTime("%Y/%m/%d %H:%M:%S") + ": " + text);
  if (m_MessageHistory.size() > static_cast<size_t>(kHistoryLimit))
    m_MessageHistory.erase(m_MessageHistory.begin(),
                           m_MessageHistory.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
}

void CTrevanorApp::SetStatusMessageFromError(int code, int prominent) {
  SetStatusMessage(VelkErrorConvertString(code, 0), prominent, code);
}

void CTrevanorApp::SetStatusProgress(double percent) {
  if (!GetFrame()) return;
  {
    std::lock_guard lock(m_statusMutex);
    m_dStatusProgress = percent;
    // One call waits on the GUI thread at a time and shows the latest share
    // when it runs: a worker that reports faster than the window paints
    // (a reader of a file of a million records) leaves no backlog of calls
    // and paint passes behind it.
    if (m_bProgressPosted) return;
    m_bProgressPosted = true;
  }
  OnGuiThread([this] {
    double shown;
    {
      std::lock_guard lock(m_statusMutex);
      m_bProgressPosted = false;
      shown = m_dStatusProgress;
    }
    if (travo::IAppFrame* frame = GetFrame()) {
      frame->SetStatusProgress(shown);
      frame->ProcessPaintMessages();
    }
  });
}

void CTrevanorApp::ProcessPaintMessages() {
  OnGuiThread([this] {
    if (travo::IAppFrame* frame = GetFrame()) frame->ProcessPaintMessages();
  });
}

std::string CTrevanorApp::GetLastStatus() const {
  std::lock_guard lock(m_statusMutex);
  return m_strLastStatus;
}

std::vector<std::string> CTrevanorApp::GetMessageHistory() const {
  std::lock_guard lock(m_statusMutex);
  return m_MessageHistory;
}

double CTrevanorApp::GetStatusProgress() const {
  std::lock_guard lock(m_statusMutex);
  return m_dStatusProgress;
}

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

void CTrevanorApp::SetStatusMessage(const std::string& text, int flag, int) {
  const bool prominent = flag != 0;
  OnGuiThread([this, text, prominent] {
    if (travo::IAppFrame* frame = GetFrame()) frame->SetStatusText(text, prominent);
  });
  if (!prominent) BroadcastDeviceEvent(nullptr, 16, 0);
  // Every message is logged, repeated or not; the history keeps changes only.
  g_GlobalProtocol.LogStatusMessage(text.c_str());
  std::lock_guard lock(m_statusMutex);
  if (!text.empty() && text != m_strLastStatus) {
    m_MessageHistory.push_back(FormatCurrentTime("%Y/%m/%d %H:%M:%S") + ": " + text);
    if (m_MessageHistory.size() > static_cast<size_t>(kHistoryLimit))
      m_MessageHistory.erase(m_MessageHistory.begin(),
                             m_MessageHistory.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
  }
  m_strLastStatus = text;
}

void CTrevanorApp::SetStatusMessageFromError(int code, int prominent) {
  SetStatusMessage(VelkErrorConvertString(code, 0), prominent, code);
}

void CTrevanorApp::SetStatusProgress(double percent) {
  if (!GetFrame()) return;
  {
    std::lock_guard lock(m_statusMutex);
    m_dStatusProgress = percent;
  }
  OnGuiThread([this, percent] {
    if (travo::IAppFrame* frame = GetFrame()) {
      frame->SetStatusProgress(percent);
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

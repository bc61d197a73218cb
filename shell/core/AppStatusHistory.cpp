// CTrevanorApp: the status line, its progress and the message history.
//
// Every message is logged and recorded even without a main window; only the
// status bar itself needs one. Texts that start on a worker thread reach the
// status bar through the GUI thread.
#include <algorithm>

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
  if (text.empty()) m_nHistoryRunStart = m_MessageHistory.size();
  m_strLastStatus = text;
}

// A message already in the history since the status was last cleared is not
// stored again: its entry is counted, takes the new time and becomes the
// newest, so that a cycle of a few texts repeated every tick never pushes the
// other messages out.
void CTrevanorApp::RecordHistory(const std::string& text) {
  const std::string entry = FormatCurrentTime("%Y/%m/%d %H:%M:%S") + ": " + text;
  const size_t stamp = entry.size() - text.size();  // "time: "
  int count = 1;
  for (size_t i = m_nHistoryRunStart; i < m_MessageHistory.size(); ++i) {
    const std::string& old = m_MessageHistory[i];
    if (old.size() != entry.size() || old.compare(stamp, std::string::npos, text) != 0) continue;
    count = m_MessageHistoryCounts[i] + 1;
    m_MessageHistory.erase(m_MessageHistory.begin() + static_cast<std::ptrdiff_t>(i));
    m_MessageHistoryCounts.erase(m_MessageHistoryCounts.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  m_MessageHistory.push_back(entry);
  m_MessageHistoryCounts.push_back(count);
  if (m_MessageHistory.size() > static_cast<size_t>(kHistoryLimit)) {
    const auto excess = static_cast<std::ptrdiff_t>(m_MessageHistory.size() - static_cast<size_t>(kHistoryLimit));
    m_MessageHistory.erase(m_MessageHistory.begin(), m_MessageHistory.begin() + excess);
    m_MessageHistoryCounts.erase(m_MessageHistoryCounts.begin(), m_MessageHistoryCounts.begin() + excess);
    m_nHistoryRunStart -= std::min(m_nHistoryRunStart, static_cast<size_t>(excess));
  }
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

std::vector<int> CTrevanorApp::GetMessageHistoryCounts() const {
  std::lock_guard lock(m_statusMutex);
  return m_MessageHistoryCounts;
}

std::vector<CTrevanorApp::HistoryEntry> CTrevanorApp::GetMessageHistoryEntries() const {
  std::lock_guard lock(m_statusMutex);
  std::vector<HistoryEntry> entries;
  entries.reserve(m_MessageHistory.size());
  for (size_t i = 0; i < m_MessageHistory.size(); ++i)
    entries.push_back({m_MessageHistory[i], i < m_MessageHistoryCounts.size() ? m_MessageHistoryCounts[i] : 1});
  return entries;
}

double CTrevanorApp::GetStatusProgress() const {
  std::lock_guard lock(m_statusMutex);
  return m_dStatusProgress;
}

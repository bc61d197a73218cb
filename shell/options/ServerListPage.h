// The options page "Remote Control": the list of other Travo machines
// (settings section "Servers": element name = server name, string value =
// address, tag = state icon), their check in a worker thread, and Connect,
// which sets up the local "Remote Client" application for a measurement
// application of the chosen server.
//
// The worker reads a copy of the addresses and reports every change (state,
// animation, buttons) by a queued call onto the GUI thread; the list is only
// changed there. Each of its probes is bounded, and it looks at the stop
// flag between them, so closing the page waits at most 2000 ms for it (a
// worker stuck beyond that, as in a name look-up that hangs, is left to end
// on its own; it touches nothing of the page then).
//
// Connect and FTP run their network calls on a helper thread while the GUI
// thread goes on handling events (the animation plays, and a Travo server
// in this very program can answer the listing).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "options/OptionsPages.h"

class CPropertyList;
class CPropertyListCtrl;
class QLabel;
class QProgressBar;

namespace travo::options {

// The page's reach into the network and the desktop, with its time-outs.
// Made with the program's own (IcmpPing, DownloadFile, TravoClient, the
// desktop's opener); tests replace parts.
struct ServerProbes {
  ServerProbes();

  // One ICMP echo: the round-trip time in ms, negative without a reply.
  std::function<int(const std::string& host, int timeoutMs)> ping;
  // DownloadFile: its status word ("YES" after a full transfer); the body is
  // appended to `text`.
  std::function<std::string(const std::string& address, std::string& text, int connectMs, int transferMs)> download;
  // Travo_SendCommand with a reply buffer of `bufferSize` bytes: its result
  // (0 success) and the reply text.
  std::function<int(const std::string& target, const std::string& command, std::string& reply, int bufferSize)>
      sendCommand;
  // Travo_Disconnect.
  std::function<void()> disconnect;
  // Opens a web or FTP address with the desktop's program for it.
  std::function<bool(const std::string& address)> openAddress;

  // The port of the remote web page and the FTP folder (0: the scheme's).
  int webPort = 0;
  int pingTimeoutMs = 1000;
  // Connecting to the web page or the FTP server.
  int webConnectTimeoutMs = 600;
  // The worker's web probe and "Get Version" each.
  int checkTimeoutMs = 1000;
  // The calls of Connect and the FTP probe each.
  int listTimeoutMs = 10000;
};

}  // namespace travo::options

class COptionsDialogPage8 : public travo::options::OptionsPage {
  Q_OBJECT

 public:
  // The bound of the wait for the worker when the page closes.
  static constexpr int kStopWaitMs = 2000;

  explicit COptionsDialogPage8(travo::options::OptionsContext& context, travo::options::ServerProbes probes = {},
                               QWidget* parent = nullptr);
  // Stops the worker (bounded wait), then Travo_Disconnect.
  ~COptionsDialogPage8() override;

  // The buttons.
  void OnAdd();
  void OnDelete();
  void OnReCheck();
  void OnBreak();
  void OnPing();
  void OnEdit();
  // Also a double-click in the list.
  void OnConnect();
  void OnFtp();

  // The "Servers" section (null before the page was first shown).
  CPropertyList* Servers() const { return m_servers; }
  bool IsChecking() const { return m_worker != nullptr; }
  // The "Remote Client" the last Connect made (null: none).
  CDeviceGeneric* ChosenClient() const { return m_chosen; }

 signals:
  // A server's state was set (on the GUI thread).
  void serverStateChanged(int index, int result);
  // The worker has ended.
  void checkFinished();

 protected:
  void OnInitDialog() override;

 private:
  struct Worker;
  // Starts the worker for `index` (-1: every server) unless one runs.
  void StartWorker(int index);
  // The worker's reports, on the GUI thread.
  void OnCheckResult(int index, int result, int pingMs, int commandMs, bool single);
  void OnWorkerEnded();
  void ApplyButtonStates();
  void SetAnimation(bool playing);
  // No check and no Connect or FTP under way, and a server is selected.
  bool CanActOnSelection() const;
  std::string SelectedAddress() const;
  // Runs `work` on a helper thread while this thread handles events; false
  // when the page went away meanwhile.
  bool RunAside(const std::function<void()>& work);
  // Closes the sheet the page is on, as its close button would.
  void CloseSheet();

  travo::options::ServerProbes m_probes;
  CPropertyList* m_servers = nullptr;
  CPropertyListCtrl* m_list;
  QLabel* m_status;
  QProgressBar* m_animation;
  QPushButton* m_add;
  QPushButton* m_delete;
  QPushButton* m_recheck;
  QPushButton* m_break;
  QPushButton* m_ping;
  QPushButton* m_edit;
  QPushButton* m_connect;
  QPushButton* m_ftp;
  std::shared_ptr<Worker> m_worker;
  std::thread m_thread;
  bool m_busyAside = false;
  CDeviceGeneric* m_chosen = nullptr;
};

#include "options/ServerListPage.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "AlgorithmRemote.h"
#include "Clock.h"
#include "Network.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "QueuedCall.h"
#include "RemoteProtocol.h"
#include "TravoClient.h"
#include "TrevanorApp.h"
#include "WebDownload.h"
#include "WorkerThread.h"
#include "lists/PropertyListCtrl.h"
#include "options/ServerListLogic.h"
#include "services/AppCounters.h"
#include "services/AppLog.h"

using namespace travo::options;

namespace travo::options {

ServerProbes::ServerProbes() {
  ping = [](const std::string& host, int timeoutMs) { return IcmpPing(1, host, timeoutMs); };
  download = [](const std::string& address, std::string& text, int connectMs, int transferMs) {
    return DownloadFileWithin(address, text, 0, connectMs, transferMs);
  };
  sendCommand = [](const std::string& target, const std::string& command, std::string& reply, int bufferSize) {
    std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
    int length = 0;
    const int result = Travo_SendCommand(target.c_str(), command.c_str(), buffer.data(), bufferSize, &length);
    reply.assign(buffer.data());
    return result;
  };
  disconnect = [] { Travo_Disconnect(); };
  openAddress = [](const std::string& address) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  };
}

}  // namespace travo::options

// ---- The worker.

// Shared by the page and its thread, so that a thread the page could not
// wait for ends on its own without touching the page.
struct COptionsDialogPage8::Worker {
  std::mutex mutex;
  std::condition_variable ended;
  bool stop = false;                    // Break, or the page closes
  bool closing = false;                 // the page goes away: nothing is posted any more
  bool finished = false;                // the body has returned
  COptionsDialogPage8* page = nullptr;  // valid while !closing
  ServerProbes probes;
  std::vector<std::string> addresses;
  int index = -1;

  bool Stopped() {
    std::lock_guard lock(mutex);
    return stop;
  }

  // Queues `call` onto the page's thread, unless the page is closing or, for
  // a result, a stop was asked for. Checked and posted under the lock, so
  // nothing is posted once the page's destructor has set `closing`.
  void Post(std::function<void(COptionsDialogPage8&)> call, bool result) {
    std::lock_guard lock(mutex);
    if (closing || (result && stop)) return;
    COptionsDialogPage8* target = page;
    travo::PostQueued(target, [target, call = std::move(call)] { call(*target); });
  }

  void PostResult(int server, int result, int pingMs, int commandMs, bool single) {
    Post([=](COptionsDialogPage8& p) { p.OnCheckResult(server, result, pingMs, commandMs, single); }, true);
  }

  // CheckServers.
  void Run() {
    const int count = static_cast<int>(addresses.size());
    if (index < 0) {
      for (int i = 0; i < count; ++i) PostResult(i, kServerUnchecked, 0, 0, false);
      for (int i = 0; i < count && !Stopped(); ++i) Check(i, false);
    } else if (index < count) {
      PostResult(index, kServerUnchecked, 0, 0, true);
      Check(index, true);
    }
    Post([](COptionsDialogPage8& p) { p.OnWorkerEnded(); }, false);
    // No connection is kept to the last server checked: a Travo server
    // serves one client at a time.
    probes.disconnect();
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    ended.notify_all();
  }

  // CheckServer: ping, the remote web page, a Travo command server. The
  // stop flag is looked at between the steps, so a stop waits for one
  // bounded step at most.
  void Check(int server, bool single) {
    const std::string& address = addresses[static_cast<size_t>(server)];
    const int pingMs = probes.ping(address, probes.pingTimeoutMs);
    int commandMs = 0;
    int result = kServerNoResponse;
    if (pingMs >= 0) {
      result = kServerPingOnly;
      if (Stopped()) return;
      std::string text;
      const std::string status = probes.download(RemotePageAddress(address, probes.webPort), text,
                                                 probes.webConnectTimeoutMs, probes.checkTimeoutMs);
      if (IsRemotePageAnswer(status, text)) {
        result = kServerRemoteDesktop;
      } else {
        if (Stopped()) return;
        const uint32_t start = travo::Clock().GetTickCount();
        std::string reply;
        const int answer =
            probes.sendCommand(ClientTarget(address, probes.checkTimeoutMs, "Global"), "Get Version", reply, 1024);
        commandMs = static_cast<int>(travo::Clock().GetTickCount() - start);
        if (answer == 0) result = pingMs;
      }
    }
    PostResult(server, result, pingMs, commandMs, single);
  }
};

// ---- The page.

namespace {

QPushButton* MakeButton(const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text));
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

QIcon StateIcon(uint32_t id) { return QIcon(QStringLiteral(":/icons/%1").arg(id)); }

}  // namespace

COptionsDialogPage8::COptionsDialogPage8(OptionsContext& context, ServerProbes probes, QWidget* parent)
    : OptionsPage(414, QStringLiteral("Remote Control"), context, parent), m_probes(std::move(probes)) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Servers"));
  auto* groupLayout = new QHBoxLayout(group);
  m_list = new CPropertyListCtrl;
  m_list->setObjectName(QStringLiteral("ServerList"));
  // A double-click connects; the address is edited with Edit.
  m_list->SetEditAllowed(false);
  for (uint32_t icon :
       {kIconServerUnchecked, kIconServerNoResponse, kIconServerPingOnly, kIconServerTravo, kIconServerRemoteDesktop})
    m_list->AddIconTag(icon);
  groupLayout->addWidget(m_list, 1);
  auto* buttons = new QVBoxLayout;
  m_add = MakeButton("Add", "Add");
  m_delete = MakeButton("Delete", "Delete");
  m_recheck = MakeButton("ReCheck", "Re-Check");
  m_break = MakeButton("Break", "Break");
  m_ping = MakeButton("Ping", "Ping");
  m_edit = MakeButton("Edit", "Edit");
  m_connect = MakeButton("Connect", "Connect");
  m_ftp = MakeButton("FTP", "FTP");
  for (QPushButton* button : {m_add, m_delete, m_recheck, m_break, m_ping, m_edit, m_connect, m_ftp})
    buttons->addWidget(button);
  buttons->addStretch();
  groupLayout->addLayout(buttons);
  layout->addWidget(group, 1);

  auto* legend = new QGridLayout;
  const struct {
    uint32_t icon;
    const char* text;
  } legends[] = {{kIconServerNoResponse, "No Response"},
                 {kIconServerPingOnly, "Responding to Ping"},
                 {kIconServerTravo, "Travo Server Found"},
                 {kIconServerRemoteDesktop, "Remote Desktop Found"}};
  int position = 0;
  for (const auto& entry : legends) {
    auto* picture = new QLabel;
    picture->setPixmap(StateIcon(entry.icon).pixmap(16, 16));
    legend->addWidget(picture, position / 2, (position % 2) * 2);
    legend->addWidget(new QLabel(QString::fromUtf8(entry.text)), position / 2, (position % 2) * 2 + 1);
    ++position;
  }
  layout->addLayout(legend);
  m_status = new QLabel;
  m_status->setObjectName(QStringLiteral("Status"));
  layout->addWidget(m_status);
  m_animation = new QProgressBar;
  m_animation->setObjectName(QStringLiteral("Animation"));
  m_animation->setTextVisible(false);
  m_animation->setRange(0, 1);
  m_animation->setVisible(false);
  layout->addWidget(m_animation);
  layout->addWidget(new QLabel(QStringLiteral("Tip: Double-click items to edit")));

  connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(m_recheck, &QPushButton::clicked, this, [this] { OnReCheck(); });
  connect(m_break, &QPushButton::clicked, this, [this] { OnBreak(); });
  connect(m_ping, &QPushButton::clicked, this, [this] { OnPing(); });
  connect(m_edit, &QPushButton::clicked, this, [this] { OnEdit(); });
  connect(m_connect, &QPushButton::clicked, this, [this] { OnConnect(); });
  connect(m_ftp, &QPushButton::clicked, this, [this] { OnFtp(); });
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnConnect(); });
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { ApplyButtonStates(); });
  ApplyButtonStates();
}

COptionsDialogPage8::~COptionsDialogPage8() {
  bool joined = true;
  if (m_worker) {
    std::unique_lock lock(m_worker->mutex);
    m_worker->stop = true;
    m_worker->closing = true;
    Worker& worker = *m_worker;
    joined = travo::Clock().WaitFor(lock, worker.ended, kStopWaitMs, [&worker] { return worker.finished; });
    lock.unlock();
    if (joined) {
      m_thread.join();
    } else {
      // Its shared state keeps it safe; it posts nothing and ends by itself.
      m_thread.detach();
      travo::AppLog().LogWarning("The server check did not end in time; it is left to end by itself", "ServerListPage",
                                 __LINE__);
    }
  }
  // A worker left running is inside a client call, which would hold this
  // call up; it disconnects itself when it ends.
  if (joined) m_probes.disconnect();
}

void COptionsDialogPage8::OnInitDialog() {
  m_servers = App().GetSettingSection("Servers", true);
  if (m_servers)
    for (int i = 0; i < m_servers->GetCount(); ++i) m_servers->GetElement(i)->SetTag(kIconServerUnchecked);
  m_list->Attach(m_servers);
  StartWorker(-1);
}

// ---- Buttons.

void COptionsDialogPage8::OnAdd() {
  if (!m_servers || IsChecking() || m_busyAside) return;
  travo::InputFormRequest form;
  form.title = "Enter Server Address";
  form.fields[0].label = "Server Name:";
  form.fields[1].label = "Server Address:";
  for (travo::InputField& field : form.fields) field.remembered = false;
  if (travo::PromptHost().InputForm(form) != travo::IDOK) return;
  const std::string name = form.fields[0].GetText();
  // An existing name leaves the list as it is.
  if (name.empty() || m_servers->Find(name)) return;
  m_servers->SetString(name, form.fields[1].GetText());
  m_list->Refresh();
  ApplyButtonStates();
}

void COptionsDialogPage8::OnDelete() {
  if (!CanActOnSelection()) return;
  m_list->DeleteSelected();
  ApplyButtonStates();
}

void COptionsDialogPage8::OnEdit() {
  if (!CanActOnSelection()) return;
  const int row = m_list->SelectedRow();
  m_list->EditSelected();
  if (QTreeWidgetItem* item = m_list->topLevelItem(row)) m_list->setCurrentItem(item);
  ApplyButtonStates();
}

void COptionsDialogPage8::OnReCheck() { StartWorker(-1); }

void COptionsDialogPage8::OnPing() {
  const QTreeWidgetItem* item = m_list->topLevelItem(m_list->SelectedRow());
  if (!item || !m_servers) return;
  // The row keeps the index of the server it shows.
  const int index = item->data(0, travo::kElementRole).toInt();
  if (index >= 0 && index < m_servers->GetCount()) StartWorker(index);
}

void COptionsDialogPage8::OnBreak() {
  if (!m_worker) return;
  {
    std::lock_guard lock(m_worker->mutex);
    m_worker->stop = true;
  }
  m_break->setEnabled(false);
}

// ---- The worker on the GUI side.

void COptionsDialogPage8::StartWorker(int index) {
  if (m_worker || m_busyAside || !m_servers) return;
  auto worker = std::make_shared<Worker>();
  worker->page = this;
  worker->probes = m_probes;
  worker->index = index;
  for (int i = 0; i < m_servers->GetCount(); ++i) worker->addresses.push_back(m_servers->GetElement(i)->m_Text);
  m_worker = worker;
  SetAnimation(true);
  ApplyButtonStates();
  m_thread = std::thread([worker] { worker->Run(); });
}

void COptionsDialogPage8::OnCheckResult(int index, int result, int pingMs, int commandMs, bool single) {
  if (m_servers && index >= 0 && index < m_servers->GetCount()) {
    m_servers->GetElement(index)->SetTag(ServerStateIcon(result));
    const int row = m_list->SelectedRow();
    m_list->Refresh();
    if (QTreeWidgetItem* item = m_list->topLevelItem(row)) m_list->setCurrentItem(item);
  }
  if (single) m_status->setText(QString::fromStdString(SingleCheckText(result, pingMs, commandMs)));
  emit serverStateChanged(index, result);
}

void COptionsDialogPage8::OnWorkerEnded() {
  if (m_thread.joinable()) m_thread.join();
  m_worker.reset();
  SetAnimation(false);
  ApplyButtonStates();
  emit checkFinished();
}

void COptionsDialogPage8::ApplyButtonStates() {
  const bool idle = !m_worker && !m_busyAside;
  const bool canAct = CanActOnSelection();
  m_add->setEnabled(idle);
  m_recheck->setEnabled(idle);
  for (QPushButton* button : {m_delete, m_ping, m_edit, m_connect, m_ftp}) button->setEnabled(canAct);
  bool stopping = false;
  if (m_worker) {
    std::lock_guard lock(m_worker->mutex);
    stopping = m_worker->stop;
  }
  m_break->setEnabled(m_worker && !stopping);
}

void COptionsDialogPage8::SetAnimation(bool playing) {
  // An empty range makes the bar run back and forth.
  m_animation->setRange(0, playing ? 0 : 1);
  m_animation->setVisible(playing);
}

bool COptionsDialogPage8::CanActOnSelection() const {
  return !IsChecking() && !m_busyAside && m_list->SelectedRow() >= 0;
}

std::string COptionsDialogPage8::SelectedAddress() const {
  CPropertyElement* element = travo::ElementOfRow(m_servers, *m_list, m_list->SelectedRow());
  return element ? element->m_Text : std::string();
}

bool COptionsDialogPage8::RunAside(const std::function<void()>& work) {
  QPointer<COptionsDialogPage8> self(this);
  m_busyAside = true;
  SetAnimation(true);
  ApplyButtonStates();
  QEventLoop loop;
  travo::WorkerThread helper;
  if (helper.Start([&work, &loop](travo::WorkerThread&) {
        work();
        travo::PostQueued(&loop, [&loop] { loop.quit(); });
      }))
    loop.exec();
  else
    work();
  helper.Stop();
  if (!self) return false;
  m_busyAside = false;
  SetAnimation(false);
  ApplyButtonStates();
  return true;
}

void COptionsDialogPage8::CloseSheet() {
  if (CPropertySheet* sheet = GetSheet()) sheet->close();
}

// ---- Connect and FTP.

void COptionsDialogPage8::OnConnect() {
  if (!CanActOnSelection()) return;
  const std::string address = SelectedAddress();
  const ServerProbes probes = m_probes;
  const std::string webAddress = RemoteConnectAddress(address, probes.webPort);
  struct Entry {
    RemoteApplicationLine line;
    bool active = false;
  };
  bool webPage = false;
  bool listed = false;
  std::vector<Entry> entries;
  const bool alive = RunAside([&] {
    std::string text;
    if (IsRemotePageAnswer(probes.download(webAddress, text, probes.webConnectTimeoutMs, probes.listTimeoutMs), text)) {
      webPage = true;
      return;
    }
    // A number answer of a failed call counts as 0. Once the server is out
    // of reach every further question would wait out its whole time-out.
    bool linkLost = false;
    auto ask = [&](const std::string& target, const char* command) {
      std::string reply;
      const int status = probes.sendCommand(ClientTarget(address, probes.listTimeoutMs, target), command, reply, 65536);
      if (status == travo::remote::kStatusNoLink) linkLost = true;
      return status == 0 ? ReadDecimalAnswer(reply) : 0;
    };
    std::string reply;
    if (probes.sendCommand(ClientTarget(address, probes.listTimeoutMs, "Global"), "Dir -a", reply, 65536) == 0) {
      listed = true;
      for (RemoteApplicationLine& line : ParseApplicationList(reply)) {
        if (ask(line.name, "Get CanRemote") == 0) {
          if (linkLost) break;
          continue;
        }
        const bool active = ask(line.name, "Get Active") != 0;
        entries.push_back({std::move(line), active});
        if (linkLost) break;
      }
    }
    probes.disconnect();
  });
  // The sheet was closed meanwhile: the user has gone on.
  if (!alive) return;
  if (CPropertySheet* sheet = GetSheet(); sheet && !sheet->isVisible()) return;

  if (webPage) {
    probes.openAddress(webAddress);
    CloseSheet();
    return;
  }
  if (!listed) {
    travo::ScopedMessageBoxCount modal;
    travo::PromptHost().MessageBox("Could not connect to Travo Server", std::string(),
                                   travo::MB_OK | travo::MB_ICONWARNING);
    return;
  }

  travo::ListChoiceRequest request;
  request.prompt = "Choose Remote Application";
  request.columnTitle = "Application";
  request.secondColumnTitle = "State";
  for (const Entry& entry : entries) {
    request.AddRow(entry.line.displayName, entry.line.icon, entry.line.description);
    request.secondColumnTexts.push_back(entry.active ? "active" : "inactive");
    request.secondColumnIcons.push_back(entry.active ? "Active.ico" : "Inactive.ico");
  }
  int answer;
  {
    travo::ScopedMessageBoxCount modal;
    answer = travo::PromptHost().ChooseFromList(request);
  }
  if (answer != travo::IDOK) return;
  const Entry* chosen = nullptr;
  for (int row : request.selectedRows) {
    if (row >= 0 && row < static_cast<int>(entries.size())) {
      chosen = &entries[static_cast<size_t>(row)];
      break;
    }
  }
  if (!chosen) return;

  // One remote client at a time.
  App().RemoveAllDevicesOfClass("CAlgorithmRemote");
  CDeviceGeneric* client = CAlgorithmRemote::Create();
  if (!client) return;
  client->ResetSettings();
  client->GetSettings()->SetString("Target", chosen->line.name);
  client->GetSettings()->SetString("Server", address);
  m_chosen = client;
  m_context.deviceToActivate = client;
  CloseSheet();
}

void COptionsDialogPage8::OnFtp() {
  if (!CanActOnSelection()) return;
  const ServerProbes probes = m_probes;
  const std::string folder = MeasurementsFtpAddress(SelectedAddress(), probes.webPort);
  std::string status;
  if (!RunAside([&] {
        std::string text;
        status = probes.download(folder, text, probes.webConnectTimeoutMs, probes.listTimeoutMs);
      }))
    return;
  if (FtpServerAnswered(status)) {
    probes.openAddress(folder);
    CloseSheet();
    return;
  }
  travo::ScopedMessageBoxCount modal;
  travo::PromptHost().MessageBox("Could not connect to server.", std::string(), travo::MB_OK | travo::MB_ICONWARNING);
}

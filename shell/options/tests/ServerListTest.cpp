// The remote-server list page: its check of every server against Travo's own
// command server on a loopback port, a Python web server for the remote web
// page and an unroutable address; the buttons and their states, Break and
// closing mid-check; Connect with the chooser and the remote client made
// from it; the FTP probe; and the readers of another Travo's answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "AlgorithmRemote.h"
#include "AppDesktop.h"
#include "Clock.h"
#include "DeviceRemoteCatcherGlobal.h"
#include "Format.h"
#include "Network.h"
#include "PropertyList.h"
#include "QtGuiDispatcher.h"
#include "QueuedCall.h"
#include "RemoteProtocol.h"
#include "RemoteServer.h"
#include "ShellApp.h"
#include "TestSupport.h"
#include "lists/PropertyListCtrl.h"
#include "options/OptionsHost.h"
#include "options/ServerListLogic.h"
#include "options/ServerListPage.h"
#include "tests/ShellTestSupport.h"

namespace shelltest {
namespace {

using namespace travo::options;
using Clock = std::chrono::steady_clock;

// A port nothing listens on (taken and given back at once).
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The Python web server of web_answer_server.py, answering `answer`.
class WebServer {
 public:
  explicit WebServer(const std::string& answer) {
    const std::string portFile = folder.File("port");
    process.start(QStringLiteral("python3"), {QStringLiteral(TRAVO_WEB_ANSWER_SERVER), QString::fromStdString(answer),
                                              QString::fromStdString(portFile)});
    WaitUntil(
        [&] {
          std::ifstream in(portFile);
          return static_cast<bool>(in >> port);
        },
        20000);
  }
  ~WebServer() {
    process.kill();
    process.waitForFinished(5000);
  }
  travo::test::TempDir folder;
  QProcess process;
  int port = 0;
};

// An application the in-process server lists: target name, display name,
// icon (none gives a "Dir -a" line of four fields) and CanRemote.
class ListedApp : public RecordingDevice {
 public:
  ListedApp(const std::string& target, const std::string& display, const std::string& icon, int canRemote,
            bool isActive)
      : RecordingDevice(target), m_display(display), m_icon(icon) {
    m_TargetName = target;
    m_bCanRemote = canRemote;
    active = isActive;
  }
  std::string GetName() override { return m_display; }
  std::string GetDriverIcon() override { return m_icon; }
  std::string GetDriverDescription() override { return "Measures " + m_display; }

 private:
  std::string m_display;
  std::string m_icon;
};

class ServerListTest : public ShellTest {
 protected:
  ServerListTest() {
    app->SetGlobalRemote(&global);
    app->GetSettingsList().SetString("Version", "9.1 (test)");
    probes.pingTimeoutMs = 200;
    probes.webPort = ClosedPort();
    probes.openAddress = [this](const std::string& address) {
      opened.push_back(address);
      return true;
    };
  }
  ~ServerListTest() override {
    sheet.reset();
    if (app->RemoteServer()) app->RemoteServer()->Stop();
    app->SetGlobalRemote(nullptr);
  }

  // Travo's own command server on a free port, which TravoClient is sent to.
  void StartTravoServer() {
    if (!app->RemoteServer()) {
      app->m_nRemotePort = 0;
      ASSERT_EQ(app->StartRemoteServer(), 0);
    }
    port.reset();
    port =
        std::make_unique<travo::test::ScopedEnv>("TRAVO_SERVER_PORT", std::to_string(app->RemoteServer()->BoundPort()));
  }
  // A port where no Travo server answers.
  void NoTravoServer() {
    port.reset();
    port = std::make_unique<travo::test::ScopedEnv>("TRAVO_SERVER_PORT", std::to_string(ClosedPort()));
  }
  void SetServers(const std::vector<std::pair<std::string, std::string>>& servers) {
    CPropertyList* section = app->GetSettingSection("Servers", true);
    section->RemoveAll();
    for (const auto& [name, address] : servers) section->SetString(name, address);
  }
  // The page alone in a shown sheet: it has started checking every server.
  COptionsDialogPage8& Open() {
    sheet = std::make_unique<CPropertySheet>(QStringLiteral("Options"));
    page = new COptionsDialogPage8(context, probes);
    sheet->AddPage(page);
    spy = std::make_unique<QSignalSpy>(page, &COptionsDialogPage8::serverStateChanged);
    sheet->Create();
    return *page;
  }
  bool WaitForCheck() {
    return WaitUntil([&] { return !page->IsChecking(); }, 20000);
  }
  std::vector<std::pair<int, int>> States() const {
    std::vector<std::pair<int, int>> states;
    for (const QList<QVariant>& s : *spy) states.emplace_back(s[0].toInt(), s[1].toInt());
    return states;
  }
  QPushButton* Button(const char* name) { return sheet->findChild<QPushButton*>(QString::fromLatin1(name)); }
  void Select(int row) {
    auto* list = sheet->findChild<CPropertyListCtrl*>(QStringLiteral("ServerList"));
    list->setCurrentItem(row < 0 ? nullptr : list->topLevelItem(row));
    if (row < 0) list->clearSelection();
  }
  std::vector<bool> Enabled(std::initializer_list<const char*> names) {
    std::vector<bool> states;
    for (const char* name : names) states.push_back(Button(name)->isEnabled());
    return states;
  }
  int RemoteClients() { return app->GetDeviceCountOfClass("CAlgorithmRemote"); }

  travo::QtGuiDispatcher gui;
  travo::ScopedGuiDispatcher scopedGui{gui};
  CDeviceRemoteCatcherGlobal global;
  OptionsContext context{*app};
  ServerProbes probes;
  std::vector<std::string> opened;
  std::unique_ptr<travo::test::ScopedEnv> port;
  std::unique_ptr<CPropertySheet> sheet;
  COptionsDialogPage8* page = nullptr;
  std::unique_ptr<QSignalSpy> spy;
};

// ---- The check.

TEST_F(ServerListTest, CheckFindsEachKindOfServerAndSinglePingReportsItsTimes) {
  if (travo::test::kThreadSanitizer)
    GTEST_SKIP() << "the web servers start through QProcess in a process with threads, which the thread sanitizer "
                    "does not follow across the fork";
  const bool loopbackPings = travo::IcmpPing(1, "127.0.0.1", 1000) >= 0;
  const struct {
    const char* address;
    const char* webAnswer;  // null: no web server
    bool travo;
    int state;  // 0: the ping time
    const char* text;
  } cases[] = {
      {"198.51.100.1", nullptr, true, kServerNoResponse, "^$"},
      {"127.0.0.1", nullptr, false, kServerPingOnly, "^Pingtime: \\d+ ms$"},
      {"127.0.0.1", "no", false, kServerPingOnly, "^Pingtime: \\d+ ms$"},
      {"127.0.0.1", "yes", true, kServerRemoteDesktop, "^Pingtime: \\d+ ms$"},
      {"127.0.0.1", nullptr, true, 0, "^Ping/Cmd:\\d+ms/\\d+ms$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + (c.webAnswer ? c.webAnswer : "-") + (c.travo ? " travo" : ""));
    if (std::string(c.address) == "127.0.0.1" && !loopbackPings)
      GTEST_SKIP() << "no ICMP echo to the loopback here (ping_group_range or CAP_NET_RAW)";
    std::unique_ptr<WebServer> web;
    if (c.webAnswer) {
      web = std::make_unique<WebServer>(c.webAnswer);
      ASSERT_GT(web->port, 0);
      probes.webPort = web->port;
    } else {
      probes.webPort = ClosedPort();
    }
    if (c.travo)
      StartTravoServer();
    else
      NoTravoServer();
    SetServers({{"Server", c.address}});

    Open();
    ASSERT_TRUE(WaitForCheck());
    const std::vector<std::pair<int, int>> states = States();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], std::make_pair(0, int(kServerUnchecked)));
    if (c.state == 0)
      EXPECT_GE(states[1].second, 0);
    else
      EXPECT_EQ(states[1].second, c.state);
    EXPECT_EQ(page->Servers()->GetElement(0)->GetTag(), ServerStateIcon(states[1].second));

    // The single check shows its times.
    Select(0);
    spy->clear();
    Button("Ping")->click();
    ASSERT_TRUE(WaitForCheck());
    ASSERT_EQ(spy->size(), 2);
    const QString text = sheet->findChild<QLabel*>(QStringLiteral("Status"))->text();
    EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.text)).match(text).hasMatch()) << text.toStdString();

    sheet.reset();
  }
}

TEST_F(ServerListTest, ReCheckMarksEveryServerFirstAndBreakStopsBeforeTheNextOne) {
  std::mutex mutex;
  std::vector<std::string> pinged;
  std::atomic<bool> holdFirst{false};
  std::atomic<bool> inFirst{false};
  std::atomic<bool> release{false};
  probes.ping = [&](const std::string& host, int) {
    {
      std::lock_guard lock(mutex);
      pinged.push_back(host);
    }
    if (holdFirst && host == "10.0.0.1") {
      inFirst = true;
      while (!release) std::this_thread::yield();
    }
    return -1;
  };
  SetServers({{"A", "10.0.0.1"}, {"B", "10.0.0.2"}, {"C", "10.0.0.3"}});
  Open();
  ASSERT_TRUE(WaitForCheck());
  const std::vector<std::pair<int, int>> all = {{0, -3}, {1, -3}, {2, -3}, {0, -1}, {1, -1}, {2, -1}};
  EXPECT_EQ(States(), all);
  EXPECT_EQ(pinged, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));

  // Without a selection only Add and Re-Check are offered.
  Select(-1);
  EXPECT_EQ(Enabled({"Add", "ReCheck", "Delete", "Ping", "Edit", "Connect", "FTP", "Break"}),
            (std::vector<bool>{true, true, false, false, false, false, false, false}));
  Select(1);
  EXPECT_EQ(Enabled({"Delete", "Ping", "Edit", "Connect", "FTP", "Break"}),
            (std::vector<bool>{true, true, true, true, true, false}));

  // While the worker runs only Break; after Break nothing of the first
  // server's late result, and no further server.
  spy->clear();
  pinged.clear();
  holdFirst = true;
  Button("ReCheck")->click();
  ASSERT_TRUE(WaitUntil([&] { return inFirst.load(); }));
  EXPECT_EQ(Enabled({"Add", "ReCheck", "Delete", "Ping", "Edit", "Connect", "FTP", "Break"}),
            (std::vector<bool>{false, false, false, false, false, false, false, true}));
  Button("Break")->click();
  EXPECT_FALSE(Button("Break")->isEnabled());
  release = true;
  ASSERT_TRUE(WaitForCheck());
  EXPECT_EQ(States(), (std::vector<std::pair<int, int>>{{0, -3}, {1, -3}, {2, -3}}));
  EXPECT_EQ(pinged, std::vector<std::string>{"10.0.0.1"});
  EXPECT_TRUE(Button("ReCheck")->isEnabled());
}

TEST_F(ServerListTest, ClosingThePageMidCheckReturnsWithinTheBound) {
  probes.pingTimeoutMs = 1000;  // the program's own wait
  SetServers({{"A", "198.51.100.1"}, {"B", "198.51.100.2"}, {"C", "198.51.100.3"}});
  Open();
  ASSERT_TRUE(WaitUntil([&] { return spy->size() >= 3; }));
  ASSERT_TRUE(page->IsChecking());
  const auto start = Clock::now();
  sheet.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(COptionsDialogPage8::kStopWaitMs));
}

TEST_F(ServerListTest, ClosingThePageWaitsForAStuckCheckOnTheProgramClock) {
  // A look-up that does not come back: the page's end waits for it as long
  // as the program's clock allows, then leaves it to end by itself.
  struct Held {
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    std::atomic<int> inside{0};
  };
  auto held = std::make_shared<Held>();
  probes.ping = [held](const std::string&, int) {
    ++held->inside;
    std::unique_lock lock(held->mutex);
    held->released.wait(lock, [&] { return held->free; });
    --held->inside;
    return -1;
  };
  SetServers({{"A", "10.0.0.1"}});
  Open();
  ASSERT_TRUE(WaitUntil([&] { return held->inside > 0; }));
  {
    travo::FakeClock clock;
    travo::ScopedClock scopedClock(clock);
    std::atomic<bool> closed{false};
    std::thread advancer([&] {
      while (!closed) {
        if (clock.WaiterCount() > 0)
          clock.Advance(COptionsDialogPage8::kStopWaitMs);
        else
          std::this_thread::yield();
      }
    });
    const auto start = Clock::now();
    sheet.reset();
    closed = true;
    advancer.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(COptionsDialogPage8::kStopWaitMs / 2))
        << "the page's end waited on the machine's time";
  }
  // The look-up left behind ends once let go.
  {
    std::lock_guard lock(held->mutex);
    held->free = true;
  }
  held->released.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return held->inside == 0; }));
}

// ---- Editing the list.

TEST_F(ServerListTest, AddKeepsNamesUniqueEditChangesTheAddressDeleteKeepsThePlace) {
  probes.ping = [](const std::string&, int) { return -1; };
  SetServers({{"Lab", "10.0.0.1"}, {"Line", "10.0.0.2"}});
  Open();
  ASSERT_TRUE(WaitForCheck());
  CPropertyList& servers = *page->Servers();

  travo::InputFormAnswer same;
  same.fields[0] = "Lab";
  same.fields[1] = "10.9.9.9";
  travo::InputFormAnswer added;
  added.fields[0] = "Cellar";
  added.fields[1] = "cellar.local";
  prompts.PushFormAnswer(same);
  prompts.PushFormAnswer(added);
  Button("Add")->click();
  Button("Add")->click();
  ASSERT_EQ(servers.GetCount(), 3);
  EXPECT_EQ(servers.GetStringEx("Lab"), "10.0.0.1");
  EXPECT_EQ(servers.GetStringEx("Cellar"), "cellar.local");
  const travo::PromptRecord form = prompts.Requests().back();
  EXPECT_EQ(form.caption, "Enter Server Address");
  EXPECT_EQ(form.form.fields[0].label, "Server Name:");
  EXPECT_EQ(form.form.fields[1].label, "Server Address:");

  travo::InputFormAnswer edited;
  edited.fields[0] = "10.0.0.22";
  prompts.PushFormAnswer(edited);
  Select(1);
  Button("Edit")->click();
  EXPECT_EQ(servers.GetStringEx("Line"), "10.0.0.22");
  // A read-only server is not edited.
  servers.GetElement(1)->m_Flags |= CPropertyElement::flagReadOnly;
  const size_t asked = prompts.Requests().size();
  Button("Edit")->click();
  EXPECT_EQ(prompts.Requests().size(), asked);

  Button("Delete")->click();
  ASSERT_EQ(servers.GetCount(), 2);
  EXPECT_EQ(servers.FindIndex("Line"), -1);
  EXPECT_TRUE(Button("Delete")->isEnabled()) << "the row now at that place is selected";
}

// ---- Connect.

TEST_F(ServerListTest, ConnectListsTheRemoteApplicationsAndMakesOneRemoteClient) {
  app->AddDevice(new ListedApp("CompTest1", "Polarimetry", "Polarimeter.ico", 1, true));
  app->AddDevice(new ListedApp("NoRemote1", "Local only", "Local.ico", 0, true));
  app->AddDevice(new ListedApp("NoIcon1", "Four fields", "", 1, true));
  app->AddDevice(new ListedApp("Sweep1", "Sweep", "Sweep.ico", 1, false));
  // An earlier remote client gives way to the new one.
  CAlgorithmRemote::Create();
  ASSERT_EQ(RemoteClients(), 1);
  StartTravoServer();
  probes.ping = [](const std::string&, int) { return -1; };
  SetServers({{"Here", "127.0.0.1"}});
  Open();
  ASSERT_TRUE(WaitForCheck());

  prompts.PushListChoice({1});
  Select(0);
  Button("Connect")->click();

  const travo::PromptRecord choice = prompts.Requests().back();
  ASSERT_EQ(choice.kind, travo::PromptKind::ListChoice);
  EXPECT_EQ(choice.text, "Choose Remote Application");
  EXPECT_EQ(choice.list.columnTitle, "Application");
  EXPECT_EQ(choice.list.secondColumnTitle, "State");
  EXPECT_EQ(choice.list.items, (std::vector<std::string>{"Polarimetry", "Sweep"}));
  EXPECT_EQ(choice.list.icons, (std::vector<std::string>{"Polarimeter.ico", "Sweep.ico"}));
  EXPECT_EQ(choice.list.descriptions, (std::vector<std::string>{"Measures Polarimetry", "Measures Sweep"}));
  EXPECT_EQ(choice.list.secondColumnTexts, (std::vector<std::string>{"active", "inactive"}));
  EXPECT_EQ(choice.list.secondColumnIcons, (std::vector<std::string>{"Active.ico", "Inactive.ico"}));

  ASSERT_EQ(RemoteClients(), 1);
  CDeviceGeneric* client = app->GetDeviceOfClass("CAlgorithmRemote", 0);
  EXPECT_EQ(client, page->ChosenClient());
  EXPECT_EQ(context.deviceToActivate, client);
  EXPECT_EQ(client->GetSettings()->GetStringEx("Target"), "Sweep1");
  EXPECT_EQ(client->GetSettings()->GetStringEx("Server"), "127.0.0.1");
  EXPECT_FALSE(client->IsActive()) << "the host activates it after the sheet closed";
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ServerListTest, ConnectOpensTheRemoteWebPageOrSaysItCouldNotConnect) {
  probes.ping = [](const std::string&, int) { return -1; };
  SetServers({{"Desk", "127.0.0.1"}});
  {
    WebServer web("YES");
    ASSERT_GT(web.port, 0);
    probes.webPort = web.port;
    Open();
    ASSERT_TRUE(WaitForCheck());
    Select(0);
    Button("Connect")->click();
    EXPECT_EQ(opened, std::vector<std::string>{travo::StrFormat(
                          "http://127.0.0.1:%d/KestrelonRL?Server=127.0.0.1&AutoConnect=1&FS=1", web.port)});
    EXPECT_FALSE(sheet->isVisible());
  }
  // No web page and no Travo server.
  opened.clear();
  probes.webPort = ClosedPort();
  NoTravoServer();
  Open();
  ASSERT_TRUE(WaitForCheck());
  Select(0);
  Button("Connect")->click();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(prompts.Requests().back().text, "Could not connect to Travo Server");
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(RemoteClients(), 0);
}

TEST_F(ServerListTest, ConnectStopsAskingOnceTheServerIsOutOfReach) {
  probes.ping = [](const std::string&, int) { return -1; };
  probes.download = [](const std::string&, std::string&, int, int) { return std::string("Couldn't connect"); };
  std::string failTarget;
  std::string failCommand;
  int failStatus = 0;
  std::vector<std::string> asked;
  probes.sendCommand = [&](const std::string& target, const std::string& command, std::string& reply, int) {
    const std::string name = target.substr(target.rfind(':') + 1);
    asked.push_back(name + " " + command);
    if (command == "Dir -a") {
      reply = "A1|Alpha|X|\"a\"|A.ico\r\nB1|Beta|X|\"b\"|B.ico\r\nC1|Gamma|X|\"c\"|C.ico\r\n";
      return 0;
    }
    if (name == failTarget && command == failCommand) return failStatus;
    reply = "1";
    return 0;
  };
  SetServers({{"Far", "10.2.2.2"}});
  const struct {
    const char* command;
    int status;
    std::vector<std::string> asked;  // after "Dir -a" and both questions to A1
    std::vector<std::string> listed;
  } cases[] = {
      {"Get CanRemote", travo::remote::kStatusNoLink, {"B1 Get CanRemote"}, {"Alpha"}},
      {"Get Active", travo::remote::kStatusNoLink, {"B1 Get CanRemote", "B1 Get Active"}, {"Alpha", "Beta"}},
      // Any other refusal concerns that application only.
      {"Get CanRemote",
       travo::remote::kStatusNotHandled,
       {"B1 Get CanRemote", "C1 Get CanRemote", "C1 Get Active"},
       {"Alpha", "Gamma"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.status));
    failTarget = "B1";
    failCommand = c.command;
    failStatus = c.status;
    asked.clear();
    Open();
    ASSERT_TRUE(WaitForCheck());
    Select(0);
    prompts.PushListChoice({});
    Button("Connect")->click();
    std::vector<std::string> expected = {"Global Dir -a", "A1 Get CanRemote", "A1 Get Active"};
    expected.insert(expected.end(), c.asked.begin(), c.asked.end());
    EXPECT_EQ(asked, expected);
    ASSERT_EQ(prompts.Requests().back().kind, travo::PromptKind::ListChoice);
    EXPECT_EQ(prompts.Requests().back().list.items, c.listed);
  }
}

TEST_F(ServerListTest, ConnectShowsNoChooserOnceTheSheetWasClosed) {
  app->AddDevice(new ListedApp("CompTest1", "Polarimetry", "Polarimeter.ico", 1, true));
  StartTravoServer();
  probes.ping = [](const std::string&, int) { return -1; };
  SetServers({{"Here", "127.0.0.1"}});
  const auto send = probes.sendCommand;
  probes.sendCommand = [&](const std::string& target, const std::string& command, std::string& reply, int size) {
    // The user closes the sheet while the list is fetched.
    if (command == "Dir -a") travo::PostQueued(sheet.get(), [this] { sheet->close(); });
    return send(target, command, reply, size);
  };
  Open();
  ASSERT_TRUE(WaitForCheck());
  Select(0);
  prompts.PushListChoice({0});
  const size_t before = prompts.Requests().size();
  Button("Connect")->click();
  EXPECT_FALSE(sheet->isVisible());
  for (size_t i = before; i < prompts.Requests().size(); ++i)
    EXPECT_NE(prompts.Requests()[i].kind, travo::PromptKind::ListChoice);
  EXPECT_EQ(RemoteClients(), 0);
  EXPECT_EQ(page->ChosenClient(), nullptr);
}

// The application's message pump, so that the remote client's wait lets
// this program's own server run the client's commands.
class PumpingDesktop : public travo::RecordingAppDesktop {
 public:
  void ProcessMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }
};

TEST_F(ServerListTest, TheSheetActivatesTheChosenClientAfterItClosed) {
  PumpingDesktop desktop;
  app->SetDesktop(&desktop);
  app->AddDevice(new ListedApp("CompTest1", "Polarimetry", "Polarimeter.ico", 1, true));
  StartTravoServer();
  probes.ping = [](const std::string&, int) { return -1; };
  SetServers({{"Here", "127.0.0.1"}});
  PageRegistry registry;
  registry.Register("COptionsDialogPage8", [this](OptionsContext& c) { return new COptionsDialogPage8(c, probes); });
  OptionsHost host(*app, [] {});
  host.SetPageRegistry(&registry);
  bool chosenBeforeActivation = false;
  QTimer::singleShot(0, [&] {
    auto* shown = host.OpenSheet()->findChild<COptionsDialogPage8*>();
    ASSERT_TRUE(WaitUntil([&] { return !shown->IsChecking(); }));
    prompts.PushListChoice({0});
    shown->findChild<CPropertyListCtrl*>()->setCurrentItem(shown->findChild<CPropertyListCtrl*>()->topLevelItem(0));
    shown->OnConnect();
    chosenBeforeActivation = shown->ChosenClient() && prompts.Requests().back().text == "Choose Remote Application";
  });
  host.ShowOptionsDialog(8);
  EXPECT_TRUE(chosenBeforeActivation);
  ASSERT_EQ(RemoteClients(), 1);
  CDeviceGeneric* client = app->GetDeviceOfClass("CAlgorithmRemote", 0);
  EXPECT_EQ(app->GetCurrentDevice(), client);
  // Its activation went to the server (what the server's application makes
  // of it is the remote client's business).
  bool connecting = false;
  for (const travo::PromptRecord& r : prompts.Requests()) connecting |= r.text == "Connecting to 127.0.0.1...";
  EXPECT_TRUE(connecting);
  EXPECT_EQ(host.Context().deviceToActivate, nullptr);
  client->Deactivate();
  app->SetDesktop(nullptr);
}

TEST_F(ServerListTest, TheRemoteConnectionCommandOpensTheServerList) {
  SetServers({});
  travo::ShellApp shell(*app, travo::Desktop::Recording());
  shell.Options().Context().enumerateUsbSerials = [] { return std::vector<std::string>{}; };
  std::string active;
  QTimer::singleShot(0, [&] {
    if (auto* shown = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget())) {
      active = shown->GetActivePage()->metaObject()->className();
      shown->PressButton(CPropertySheet::kIdCancel);
    }
  });
  EXPECT_TRUE(shell.Commands().Execute(travo::cmd::kRemoteConnection));
  EXPECT_EQ(active, "COptionsDialogPage8");
}

// ---- FTP.

TEST_F(ServerListTest, FtpOpensTheMeasurementsFolderOfAnAnsweringServer) {
  probes.ping = [](const std::string&, int) { return -1; };
  std::string status;
  std::string asked;
  probes.download = [&](const std::string& address, std::string&, int, int) {
    asked = address;
    return status;
  };
  probes.webPort = 0;
  SetServers({{"Store", "10.1.1.1"}});
  const struct {
    const char* status;
    bool opens;
  } cases[] = {{"YES", true},
               {"Access denied to remote resource", true},
               {"Couldn't connect to server", false},
               {"ACCESS DENIED", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    status = c.status;
    opened.clear();
    Open();
    ASSERT_TRUE(WaitForCheck());
    Select(0);
    const size_t asked0 = prompts.Requests().size();
    Button("FTP")->click();
    EXPECT_EQ(asked, "ftp://10.1.1.1/Measurements/");
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    EXPECT_EQ(sheet->isVisible(), !c.opens);
    if (!c.opens) {
      ASSERT_EQ(prompts.Requests().size(), asked0 + 1);
      EXPECT_EQ(prompts.Requests().back().text, "Could not connect to server.");
    }
  }
}

// ---- Readers of another Travo's answers.

TEST(ServerListLogicTest, DirLinesNeedFiveFieldsAndKeepTheirFieldsInside) {
  const std::string reply =
      "Global|Global|Global:Dev|\"\"|\r\n"  // four fields: the empty icon is skipped
      "CompTest1|Polarimetry|X:Pol|\"Measures \"\"SOP\"\"\"|Pol.ico\r\n"
      "\r\n||Sweep1||Sweep|Y|\"d\"|..\\..\\Windows\\x.ico|extra\n"  // empty pieces skipped; folders cut off
      "Only|three|fields";
  const std::vector<RemoteApplicationLine> lines = ParseApplicationList(reply);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "CompTest1");
  EXPECT_EQ(lines[0].displayName, "Polarimetry");
  EXPECT_EQ(lines[0].description, "Measures \"\"SOP");
  EXPECT_EQ(lines[0].icon, "Pol.ico");
  EXPECT_EQ(lines[1].name, "Sweep1");
  EXPECT_EQ(lines[1].displayName, "Sweep");
  EXPECT_EQ(lines[1].description, "d");
  EXPECT_EQ(lines[1].icon, "x.ico");
  EXPECT_TRUE(ParseApplicationList("").empty());

  // The chooser shows descriptions as markup: another machine's tags and
  // entities stay text.
  const struct {
    const char* field;
    const char* description;
  } markup[] = {{"<a href=\"file:///etc/passwd\">open</a>", "&lt;a href=\"file:///etc/passwd\">open&lt;/a>"},
                {"Fish & Chips &lt;b&gt;", "Fish &amp; Chips &amp;lt;b&amp;gt;"},
                {"\"plain > text\"", "plain > text"}};
  for (const auto& m : markup) {
    const auto parsed = ParseApplicationList(std::string("T1|Shown|X|") + m.field + "|T.ico");
    ASSERT_EQ(parsed.size(), 1u) << m.field;
    EXPECT_EQ(parsed[0].description, m.description);
  }
}

TEST(ServerListLogicTest, AnswersStatesAndAddresses) {
  const struct {
    const char* text;
    int value;
  } numbers[] = {{"1", 1},
                 {" -7x", -7},
                 {"+3", 3},
                 {"", 0},
                 {"yes", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
  for (const auto& n : numbers) EXPECT_EQ(ReadDecimalAnswer(n.text), n.value) << n.text;

  EXPECT_EQ(SingleCheckText(kServerPingOnly, 3, 9), "Pingtime: 3 ms");
  EXPECT_EQ(SingleCheckText(kServerRemoteDesktop, 4, 9), "Pingtime: 4 ms");
  EXPECT_EQ(SingleCheckText(5, 5, 12), "Ping/Cmd:5ms/12ms");
  EXPECT_EQ(SingleCheckText(kServerNoResponse, -1, 0), "");
  EXPECT_EQ(ServerStateIcon(0), kIconServerTravo);
  EXPECT_EQ(ServerStateIcon(-9), kIconServerUnchecked);

  EXPECT_TRUE(IsRemotePageAnswer("YES", "Yes"));
  EXPECT_FALSE(IsRemotePageAnswer("YES", "yes\n"));
  EXPECT_FALSE(IsRemotePageAnswer("HTTP status 404", "yes"));
  EXPECT_EQ(ClientTarget("10.0.0.1", 1000, "Global"), "10.0.0.1:1000:Global");
  EXPECT_EQ(RemotePageAddress("host", 0), "http://host/KestrelonRL");
  EXPECT_EQ(MeasurementsFtpAddress("host", 2121), "ftp://host:2121/Measurements/");
}

}  // namespace
}  // namespace shelltest

// The XML application bars in the main frame: creation from the default
// files, the buttons as shown, clicks that reach the frame, other bars and
// the error box, and event 1 through the application's broadcast.
#include <QDockWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "ApplicationXMLBar.h"
#include "DocumentWindows.h"
#include "ShellTestSupport.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"
#include "services/AppDevices.h"
#include "testing/TestSupport.h"

namespace shelltest {

// A device class no listed device belongs to.
class OtherKindOfDevice : public CDeviceGeneric {
  DECLARE_DYNAMIC(OtherKindOfDevice)
};
IMPLEMENT_DYNAMIC(OtherKindOfDevice, CDeviceGeneric)

namespace {

// The device behind the active plot window.
class PlotWindows : public travo::IDocumentWindows {
 public:
  std::vector<CStoredDoc*> GetStoredDocuments() override { return {}; }
  CObject* OpenDocumentFile(const std::string&) override { return nullptr; }
  CObject* ShowMeasurement(CMeasurementGeneric*, CObject* document) override { return document; }
  bool SaveDocument(CObject*) override { return false; }
  void CloseDocument(CObject*) override {}
  CDeviceGeneric* ActivePlotDevice() override { return device; }
  CDeviceGeneric* device = nullptr;
};

class BarDevice : public RecordingDevice {
 public:
  explicit BarDevice(const std::string& barFile = "Dev1.xml") : RecordingDevice("bar") {
    m_TargetName = "Dev";
    m_strAppBarFile1 = barFile;
  }
};

// The error box notes the tick lock it was shown under.
class LockNotingPrompts : public travo::ScriptedPromptHost {
 public:
  explicit LockNotingPrompts(CTrevanorApp& app) : m_app(app) {}
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    shown.push_back(text + " / lock " + std::to_string(m_app.GetTickLock()));
    return travo::ScriptedPromptHost::MessageBox(text, caption, flags);
  }
  std::vector<std::string> shown;

 private:
  CTrevanorApp& m_app;
};

class ApplicationXMLBarTest : public ShellTest {
 protected:
  ApplicationXMLBarTest() {
    std::filesystem::create_directories(m_dir.Path() / "ApplicationBars");
    WriteBar("Default1.xml",
             "<Title>First</Title><ButtonHeight>40</ButtonHeight><ButtonWidth>90</ButtonWidth>"
             "<Button><Type>0</Type><Text>Open</Text><CommandID>40100</CommandID><Icon>391</Icon></Button>"
             "<Button><Type>2</Type><Text>Go</Text><Target>Dev</Target><Command>Go</Command>"
             "<IgnoreErrors>0</IgnoreErrors></Button>"
             "<Button><Type>3</Type><Text>Speed</Text><Target>Dev</Target><Name>Speed</Name><ReadOnly>1</ReadOnly>"
             "</Button>"
             "<Button><Type>1</Type><Text>Other</Text><Filename>Other.xml</Filename><Target>2</Target></Button>"
             "<Button><Type>1</Type><Text>Self</Text><Filename>Other.xml</Filename></Button>");
    WriteBar("Default2.xml",
             "<Title>Second</Title><Orientation>Horizontal</Orientation><ButtonWidth>50</ButtonWidth>"
             "<InitialDockAlignment>59422</InitialDockAlignment><Button><Text>A</Text></Button>"
             "<Button><Text>B</Text></Button><Button><Text>C</Text></Button>");
    WriteBar("Other.xml", "<Title>Other</Title><Button><Text>Z</Text></Button>");
    WriteBar("Dev1.xml", "<Title>Device</Title><Button><Text>D1</Text></Button><Button><Text>D2</Text></Button>");
    devices.SetDispatcher(
        [this](const std::string& target, const std::string& command, const std::string&, std::string& reply) {
          sent.push_back(target + "|" + command);
          if (command == "Get Speed") {
            reply = speedReply;
            return speedStatus;
          }
          return command == "Go" ? 52 : 0;
        });
    commands.Register(40100, [] { Journal().push_back("command 40100"); });
    MakeFrame();
    app->SetDocumentWindows(&windows);
    created = travo::CreateApplicationXMLBars(*app, *frame);
  }
  ~ApplicationXMLBarTest() override { app->SetDocumentWindows(nullptr); }

  void WriteBar(const std::string& name, const std::string& body) {
    travo::test::WriteText(m_dir.File("ApplicationBars/" + name),
                           "<?xml version=\"1.0\"?><ApplicationBar>" + body + "</ApplicationBar>");
  }
  CApplicationXMLBar& Bar(int n) { return *travo::ApplicationXmlBarDialog(*frame, n); }
  void Click(int bar, size_t button) {
    CXButtonXP* b = Bar(bar).GetButton(button);
    ASSERT_NE(b, nullptr);
    b->click();
  }

  travo::test::TempDir m_dir;
  travo::test::ScopedEnv m_home{"TRAVO_HOME", m_dir.Path().string()};
  travo::RecordingAppDevices devices;
  PlotWindows windows;
  std::vector<std::string> sent;
  std::string speedReply = "42";
  int speedStatus = 0;
  int created = 0;  // what CreateApplicationXMLBars answered
  // Installed after the application's own services, so the bars' device
  // traffic reaches the fake.
  std::unique_ptr<travo::ScopedAppDevices> scopedDevices = std::make_unique<travo::ScopedAppDevices>(devices);
};

TEST_F(ApplicationXMLBarTest, BarsComeFromTheDefaultFilesHidden) {
  ASSERT_NE(travo::ApplicationXmlBarDialog(*frame, 1), nullptr);
  ASSERT_NE(travo::ApplicationXmlBarDialog(*frame, 2), nullptr);
  EXPECT_FALSE(frame->HasApplicationBar(0));  // no post-processing bar linked here
  QDockWidget* first = frame->ApplicationXmlBar(1);
  QDockWidget* second = frame->ApplicationXmlBar(2);
  EXPECT_EQ(first->windowTitle(), "First");
  EXPECT_EQ(second->windowTitle(), "Second");
  EXPECT_FALSE(app->IsApplicationXMLBarVisible(1));
  EXPECT_EQ(frame->dockWidgetArea(first), Qt::RightDockWidgetArea);
  EXPECT_EQ(frame->dockWidgetArea(second), Qt::BottomDockWidgetArea);
  EXPECT_FALSE(first->isAreaAllowed(Qt::TopDockWidgetArea));
  EXPECT_TRUE(second->isAreaAllowed(Qt::TopDockWidgetArea));

  // A column of buttons is as wide as its widest caption needs: "Open" with
  // its side icon needs more than the file's 90 pixels on most fonts, and
  // every button of the column widens with it.
  const int columnWidth = std::max(90, travo::TextNeed(*Bar(1).GetButton(0)).width());
  EXPECT_EQ(Bar(1).GetButton(2)->geometry(), QRect(1, 80, columnWidth, 40));
  EXPECT_EQ(Bar(2).GetButton(2)->geometry(), QRect(100, 1, 50, 32));
  EXPECT_EQ(travo::ControlId(Bar(1).GetButton(3)), 5003);
  EXPECT_EQ(Bar(1).GetButton(2)->text(), "Speed\n42");
  app->ShowApplicationXMLBar(1, true);
  app->ShowApplicationXMLBar(2, true);
  ASSERT_TRUE(WaitUntil([&] { return app->IsApplicationXMLBarVisible(1) && app->IsApplicationXMLBarVisible(2); }));
  SaveScreenshot(*frame, "xml-bars");
}

TEST_F(ApplicationXMLBarTest, ResultCodesAndTextsOfTheBarsAndTheRegistry) {
  RecordingDevice* listed = AddDevice("listed");
  RecordingDevice outside("outside");
  const CRuntimeClass* otherClass = RUNTIME_CLASS(OtherKindOfDevice);
  struct Case {
    const char* what;
    std::function<std::string()> answer;
    std::string expected;
  };
  const Case cases[] = {
      // The post-processing bar's class is not linked here: it cannot be
      // created, yet bars 1 and 2 are.
      {"bars created without the post-process class", [&] { return std::to_string(created); }, "-1"},
      {"bar 1 made all the same", [&] { return std::to_string(travo::ApplicationXmlBarDialog(*frame, 1) != nullptr); },
       "1"},
      {"show with a main window", [&] { return std::to_string(app->ShowApplicationXMLBar(1, true)); }, "0"},
      {"show without a main window",
       [&] {
         app->SetFrame(nullptr);
         const int shown = app->ShowApplicationXMLBar(1, true);
         app->SetFrame(frame.get());
         return std::to_string(shown);
       },
       "-1"},
      {"index of a device outside the class", [&] { return std::to_string(app->GetDeviceIndex(listed, otherClass)); },
       "0"},
      {"index of a device that is not listed", [&] { return std::to_string(app->GetDeviceIndex(&outside, nullptr)); },
       "-1"},
      {"a Get answered 0", [&] { return Bar(1).Model().ButtonFace(2).text; }, "Speed\r42"},
      {"a Get refused with 17 shows its reply",
       [&] {
         speedReply = "7";
         speedStatus = 17;
         return Bar(1).Model().ButtonFace(2).text;
       },
       "Speed\r7"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer(), c.expected) << c.what;
}

TEST_F(ApplicationXMLBarTest, ClicksReachTheFrameTheBarsAndTheErrorBox) {
  LockNotingPrompts boxes(*app);
  travo::ScopedPromptHost scopedBoxes(boxes);
  Click(1, 0);
  ASSERT_TRUE(WaitUntil([] { return !Journal().empty(); }));
  EXPECT_EQ(Journal(), std::vector<std::string>{"command 40100"});

  Click(1, 1);
  EXPECT_EQ(sent.back(), "Dev|Go");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].rfind("Instrument not opened.", 0), 0u) << boxes.shown[0];
  EXPECT_NE(boxes.shown[0].find("/ lock 1"), std::string::npos) << boxes.shown[0];
  EXPECT_EQ(app->GetTickLock(), 0);

  // The bar's own rules decide: the frame's command-UI pass keeps the
  // read-only button disabled and the others enabled.
  frame->UpdateCommandUi();
  EXPECT_FALSE(Bar(1).GetButton(2)->isEnabled());
  EXPECT_TRUE(Bar(1).GetButton(0)->isEnabled());

  Click(1, 3);
  EXPECT_EQ(frame->ApplicationXmlBar(2)->windowTitle(), "Other");
  EXPECT_EQ(Bar(2).GetButtonCount(), 1u);
  Click(1, 4);  // loads into its own bar from inside its button's click
  EXPECT_EQ(frame->ApplicationXmlBar(1)->windowTitle(), "Other");
  EXPECT_EQ(Bar(1).GetButton(0)->text(), "Z");
  QCoreApplication::processEvents();
}

TEST_F(ApplicationXMLBarTest, EventOneFollowsTheActivePlotDevice) {
  auto* device = new BarDevice;
  app->AddDevice(device);
  windows.device = device;
  devices.AddDevice(device);
  app->BroadcastDeviceEvent(nullptr, 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return frame->ApplicationXmlBar(1)->windowTitle() == "Device"; }));
  EXPECT_EQ(Bar(1).GetButtonCount(), 2u);
  // Bar 2 has no file of the device: it keeps its buttons.
  EXPECT_EQ(frame->ApplicationXmlBar(2)->windowTitle(), "Second");
  EXPECT_EQ(Bar(2).GetButtonCount(), 3u);
  windows.device = nullptr;
  devices.RemoveDevice(device);
  app->BroadcastDeviceEvent(nullptr, 1, 0);
  ASSERT_TRUE(WaitUntil([&] { return frame->ApplicationXmlBar(1)->windowTitle() == "First"; }));
}

TEST_F(ApplicationXMLBarTest, ADeviceBarFileThatFailsToLoadLeavesNoButtons) {
  travo::test::WriteText(m_dir.File("ApplicationBars/WrongRoot1.xml"),
                         "<?xml version=\"1.0\"?><Other><Button><Text>X</Text></Button></Other>");
  for (const std::string file : {"Missing1.xml", "WrongRoot1.xml"}) {
    ASSERT_EQ(Bar(1).GetButtonCount(), 5u) << file;
    auto* device = new BarDevice(file);
    app->AddDevice(device);
    windows.device = device;
    devices.AddDevice(device);
    app->BroadcastDeviceEvent(nullptr, 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Bar(1).Model().IsLoaded(); })) << file;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Neither the old buttons nor empty ones that would run nothing.
    EXPECT_EQ(Bar(1).GetButtonCount(), 0u) << file;
    EXPECT_EQ(Bar(1).GetButton(0), nullptr) << file;
    EXPECT_TRUE(Bar(1).findChildren<CXButtonXP*>().isEmpty()) << file;
    // Without a plot device the default file comes back.
    windows.device = nullptr;
    devices.RemoveDevice(device);
    app->BroadcastDeviceEvent(nullptr, 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return Bar(1).GetButtonCount() == 5u; })) << file;
    EXPECT_EQ(Bar(1).GetButton(0)->text(), "Open") << file;
  }
}

}  // namespace
}  // namespace shelltest

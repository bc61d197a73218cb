// The context menu, plot windows, reports, rename and delete, and commands
// sent to other devices.
#include <map>

#include "DeviceStandIns.h"

namespace travo::test {
namespace {

constexpr unsigned kChartView = 1;
constexpr unsigned kSphereView = 2;

unsigned Context(unsigned kind, unsigned index = 0) { return kind << 16 | index; }

// An instrument with two chart plots and a sphere plot.
class PlotInstrument : public TestInstrument {
 public:
  PlotInstrument() {
    AddPlot("Trace", 1, 0, kChartView, 0, "Trace of S1");
    AddPlot("Power", 2, 0, kChartView, 0, nullptr);
    AddPlot("Sphere", 3, 0, kSphereView, 0, nullptr);
  }
};

// A measurement application: no driver, can be renamed.
class RenamableDevice : public CDeviceGeneric {
 public:
  bool CanRename() override { return true; }
  void SetName(const std::string& name) override { storedName = name; }
  std::string GetName() override { return storedName; }
  std::string storedName = "App";
};

class DeviceMenuTest : public DeviceTest {
 protected:
  DeviceMenuTest() {
    m_chart = &m_ui.AddTemplate(kChartView, IPlotView::Kind::Chart);
    m_sphere = &m_ui.AddTemplate(kSphereView, IPlotView::Kind::Sphere);
  }

  // The menu as the browser shows it for one node: every entry updated.
  RecordingMenu Updated(CDeviceGeneric& device, unsigned context) {
    RecordingMenu menu;
    device.ShowContextMenu(menu, context);
    for (const auto& item : std::vector<RecordingMenu::Item>(menu.Items()))
      EXPECT_TRUE(device.OnUpdateMenuCommand(item.id, context, menu)) << item.text;
    return menu;
  }

  RecordingDocumentTemplate* m_chart = nullptr;
  RecordingDocumentTemplate* m_sphere = nullptr;
};

TEST_F(DeviceMenuTest, EntriesAreEnabledByNodeKindAndState) {
  using D = CDeviceGeneric;
  TestInstrument* device = Listed();
  device->m_bActivateOnStartup = 1;
  struct Case {
    unsigned kind;
    bool active;
    std::vector<unsigned> enabled;
    unsigned defaultItem;
  } cases[] = {
      {D::kNodeDevice,
       false,
       {travo::cmd::kDeviceActivate, travo::cmd::kDeviceActivateOnStartup, travo::cmd::kDeviceDelete,
        travo::cmd::kServerProperties},
       travo::cmd::kDeviceActivate},
      {D::kNodeDevice,
       true,
       {travo::cmd::kDeviceDeactivate, travo::cmd::kDeviceActivateOnStartup, travo::cmd::kDeviceDelete,
        travo::cmd::kServerProperties},
       travo::cmd::kDeviceDeactivate},
      {D::kNodePlot,
       false,
       {travo::cmd::kDeviceOpenWindow, travo::cmd::kDeviceCloseWindow},
       travo::cmd::kDeviceOpenWindow},
      {D::kNodeBar,
       true,
       {travo::cmd::kDeviceOpenWindow, travo::cmd::kDeviceCloseWindow},
       travo::cmd::kDeviceOpenWindow},
      {D::kNodeMiscInstruments, false, {}, 0},
  };
  for (const Case& c : cases) {
    if (c.active)
      device->Activate();
    else
      device->Deactivate();
    RecordingMenu menu = Updated(*device, Context(c.kind));
    ASSERT_EQ(menu.Items().size(), 11u);
    for (const auto& item : menu.Items()) {
      const bool expected = std::find(c.enabled.begin(), c.enabled.end(), item.id) != c.enabled.end();
      EXPECT_EQ(item.enabled, expected) << std::hex << c.kind << " " << item.text;
    }
    EXPECT_EQ(menu.GetDefaultItem(), c.defaultItem) << std::hex << c.kind;
    EXPECT_TRUE(menu.At(travo::cmd::kDeviceActivateOnStartup).checked);
  }
  // Groups take the add command, and a set default is kept.
  RecordingMenu menu;
  menu.SetDefaultItem(travo::cmd::kDeviceProperties);
  EXPECT_TRUE(device->OnUpdateMenuCommand(travo::cmd::kDeviceAddToGroup, Context(D::kNodeApplications), menu));
  EXPECT_TRUE(menu.At(travo::cmd::kDeviceAddToGroup).enabled);
  EXPECT_TRUE(device->OnUpdateMenuCommand(travo::cmd::kDeviceActivate, Context(D::kNodeDevice), menu));
  EXPECT_EQ(menu.GetDefaultItem(), travo::cmd::kDeviceProperties);
  EXPECT_FALSE(device->OnUpdateMenuCommand(1, Context(D::kNodeDevice), menu));

  // A device without a driver offers no activation at all.
  CDeviceGeneric plain;
  RecordingMenu plainMenu = Updated(plain, Context(D::kNodeDevice));
  EXPECT_FALSE(plainMenu.At(travo::cmd::kDeviceActivate).enabled);
  EXPECT_FALSE(plainMenu.At(travo::cmd::kDeviceActivateOnStartup).enabled);
  EXPECT_EQ(plainMenu.GetDefaultItem(), 0u);
}

TEST_F(DeviceMenuTest, CommandsReachTheApplicationAndTheDevice) {
  using D = CDeviceGeneric;
  TestInstrument* device = Listed();
  const unsigned node = Context(D::kNodeDevice);
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceActivate, node));
  EXPECT_EQ(m_app.GetCurrentDevice(), device);
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceDeactivate, node));
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceActivateOnStartup, node));
  EXPECT_TRUE(device->GetActivateOnStartup());
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kServerProperties, node));
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceAddToGroup, Context(D::kNodeApplications)));
  EXPECT_FALSE(device->OnMenuCommand(1, node));
  EXPECT_EQ(m_app.AppCalls(), (std::vector<std::string>{"AddDevice", "OnActivate", "OnDeactivate", "SaveSettings",
                                                        "OnAddApplication", "SaveSettings"}));
  EXPECT_EQ(m_ui.Calls(), std::vector<std::string>{"ShowServerPropertiesSheet"});
  EXPECT_EQ(m_events.DeviceStateChangedCount(), 1);

  // The groups add their kind of device.
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceAddToGroup, Context(D::kNodePolarimeters)));
  ASSERT_EQ(m_app.GetDeviceCount(), 2);
  EXPECT_NE(DynamicDowncast<CDevicePolarimeter>(m_app.GetDevice(1)), nullptr);
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceAddToGroup, Context(D::kNodeMiscInstruments)));
  ASSERT_EQ(m_prompts.Requests().size(), 1u);
  EXPECT_EQ(m_prompts.Requests()[0].text, "Choose Instrument Type");
  EXPECT_EQ(m_app.GetDeviceCount(), 2) << "the chooser was closed";
  CObject* polarimeter = m_app.GetDevice(1);
  m_app.RemoveDevice(polarimeter);
  delete polarimeter;

  // Delete removes the device as the application does, then saves.
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceDelete, node));
  EXPECT_EQ(m_app.GetDeviceCount(), 0);
  const auto calls = m_app.AppCalls();
  EXPECT_EQ(
      std::vector<std::string>(calls.end() - 3, calls.end()),
      (std::vector<std::string>{"DeleteSettingSection Instruments\\Instruments0", "RemoveDevice", "SaveSettings"}));
  EXPECT_EQ(device->DeleteDevice(), -1) << "no longer listed";
  delete device;
}

TEST_F(DeviceMenuTest, OpenWindowClosesOtherWindowsOfItsKindUnlessCtrlIsHeld) {
  using D = CDeviceGeneric;
  PlotInstrument* device = Listed<PlotInstrument>();
  device->Activate();
  PlotInstrument* other = Listed<PlotInstrument>();
  for (bool ctrl : {false, true}) {
    m_ui.OpenView(device, 1, IPlotView::Kind::Chart, m_chart);
    m_ui.OpenView(other, 0, IPlotView::Kind::Chart, m_chart);
    m_ui.OpenView(device, 2, IPlotView::Kind::Sphere, m_sphere);
    m_ui.SetCtrlKeyDown(ctrl);
    EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceOpenWindow, Context(D::kNodePlot, 0)));
    std::vector<std::string> open;
    for (IPlotView* view : m_ui.GetOpenViews())
      open.push_back((view->GetDevice() == device ? "device " : "other ") + std::to_string(view->GetPlotIndex()));
    // Another device's window of the kind stays: it may be the last window
    // of an open file, which would close with it.
    const std::vector<std::string> expected =
        ctrl ? std::vector<std::string>{"device 1", "other 0", "device 2", "device 0"}
             : std::vector<std::string>{"other 0", "device 2", "device 0"};
    EXPECT_EQ(open, expected) << "ctrl " << ctrl;
    device->ClosePlot(-1);
    other->ClosePlot(-1);
    EXPECT_TRUE(m_ui.GetOpenViews().empty());
  }
  // Bars open and close by index.
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceCloseWindow, Context(D::kNodePlot, 2)));
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceOpenWindow, Context(D::kNodeBar, 1)));
}

TEST_F(DeviceMenuTest, OpenPlotRemembersTheLastPlotAndNeedsAnActiveInstrument) {
  PlotInstrument* device = Listed<PlotInstrument>();
  EXPECT_EQ(device->OpenPlot(-3, 0), 0);
  EXPECT_TRUE(m_ui.Calls().empty()) << "inactive instrument";

  device->Activate();
  EXPECT_EQ(device->OpenPlot(-3, 0), 0);
  EXPECT_EQ(device->m_nLastOpenedPlot, 0);
  EXPECT_EQ(device->OpenPlot(2, 0), 0);
  EXPECT_EQ(device->OpenPlot(-3, 0), 0);
  EXPECT_EQ(m_ui.Calls(), (std::vector<std::string>{"OpenPlotWindow 0 1", "OpenPlotWindow 2 1", "OpenPlotWindow 2 1"}));
  EXPECT_EQ(m_ui.GetOpenViews().size(), 2u) << "an open window is brought forward";

  // A device without a driver opens whenever it has plots.
  CDeviceGeneric bare;
  EXPECT_EQ(bare.GetPlotView(-1), nullptr);
  EXPECT_EQ(bare.ClosePlot(-1), 0);
  EXPECT_EQ(bare.OpenPlot(0, 0), 0);
  EXPECT_EQ(m_ui.Calls().size(), 3u);
}

TEST_F(DeviceMenuTest, PlotTemplatesDocumentsAndImages) {
  PlotInstrument* device = Listed<PlotInstrument>();
  EXPECT_EQ(device->GetPlotView(-1), m_chart) << "the default plot";
  EXPECT_EQ(device->GetPlotView(2), m_sphere);
  EXPECT_EQ(device->GetPlotView(3), nullptr);
  CObject* document = device->AttachPlotData(2);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(device->GetPlotData(), document);
  EXPECT_EQ(m_sphere->LastOwner(), device);

  EXPECT_EQ(device->OpenPlotByName("nothing", 300, "/x.png", 0), 17);
  EXPECT_EQ(device->OpenPlotByName("POWER", 300, "/p.png", 0x6), 0);
  EXPECT_EQ(device->OpenPlotByName("sphere", 200, "/s.png", 0x6), 0);
  EXPECT_EQ(device->CreatePlotView(0, 100, "/t.png", 0), 0);
  EXPECT_EQ(m_ui.Calls(), (std::vector<std::string>{"OpenPlotWindow 1 1", "SetDisplaySwitches 1 1", "Redraw 1",
                                                    "SetOptions 0 1", "SaveImage /p.png 300 1", "DestroyFrame 1",
                                                    "OpenPlotWindow 2 1", "SaveImage /s.png 200 2", "DestroyFrame 2",
                                                    "OpenPlotWindow 0 1", "SaveImage /t.png 100 0", "DestroyFrame 0"}));
  EXPECT_TRUE(m_ui.GetOpenViews().empty());
}

TEST_F(DeviceMenuTest, ReportDialogFollowsTheStoredName) {
  TestInstrument* device = Listed();
  struct Case {
    const char* stored;
    const char* extension;
    const char* filterStart;
  } cases[] = {
      {"", "htm", "HTML Files"},
      {"/r/Report.htm", "htm", "HTML Files"},
      {"/r/Report.RTF", "rtf", "Rich Text Files"},
      {"rtf", "htm", "HTML Files"},
  };
  for (const Case& c : cases) {
    device->m_ReportFileName = c.stored;
    m_prompts.PushFileCancel();
    EXPECT_EQ(device->GenerateReport(), 0);
    const FileDialogRequest asked = m_prompts.Requests().back().file;
    EXPECT_FALSE(asked.open);
    EXPECT_EQ(asked.defaultName, c.stored);
    EXPECT_EQ(asked.defaultExtension, c.extension) << c.stored;
    EXPECT_EQ(asked.filter.rfind(c.filterStart, 0), 0u) << c.stored;
  }
  EXPECT_TRUE(m_ui.Calls().empty());

  m_ui.SetReportResult(5);
  m_prompts.PushFilePaths({"/r/New.rtf"});
  EXPECT_EQ(device->GenerateReport(), 5);
  EXPECT_EQ(device->m_ReportFileName, "/r/New.rtf");
  EXPECT_EQ(m_ui.Calls(), std::vector<std::string>{"WriteReport /r/New.rtf"});
  ASSERT_EQ(m_counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(m_counters.MessageBoxes()[0].text, "Report Generation Failed");
}

TEST_F(DeviceMenuTest, RenameAsksForTheNameOnlyWhenNoneIsGiven) {
  using D = CDeviceGeneric;
  RenamableDevice* device = Listed<RenamableDevice>();
  m_prompts.PushFormAnswer({IDCANCEL, {}, {}});
  device->Rename(nullptr);
  EXPECT_EQ(device->storedName, "App");
  EXPECT_EQ(m_prompts.Requests().back().form.fields[0].label, "New Name:");
  EXPECT_EQ(m_prompts.Requests().back().form.fields[0].text, "App");

  InputFormAnswer answer;
  answer.fields[0] = "PER run";
  m_prompts.PushFormAnswer(answer);
  EXPECT_TRUE(device->OnMenuCommand(travo::cmd::kDeviceRename, Context(D::kNodeDevice)));
  EXPECT_EQ(device->storedName, "PER run");
  device->Rename("Direct");
  EXPECT_EQ(device->storedName, "Direct");
  EXPECT_EQ(m_prompts.Requests().size(), 2u);
  EXPECT_EQ(m_events.DeviceStateChangedCount(), 2);
  EXPECT_EQ(m_app.AppCalls(), (std::vector<std::string>{"AddDevice", "SaveSettings", "SaveSettings"}));

  // A device that cannot be renamed ignores the menu entry.
  TestInstrument* fixed = Listed();
  EXPECT_TRUE(fixed->OnMenuCommand(travo::cmd::kDeviceRename, Context(D::kNodeDevice)));
  EXPECT_EQ(m_prompts.Requests().size(), 2u);
}

TEST_F(DeviceMenuTest, DeviceCommandsGoThroughTheDispatcher) {
  TestInstrument* sender = Listed();
  TestInstrument* target = Listed();
  std::string text;
  EXPECT_EQ(sender->SendDeviceCommandGetString(target->GetTargetName(), "Echo a", text), 0);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(sender->SendDeviceCommand(target->GetTargetName(), "NoSuchCommand"), 100);
  EXPECT_EQ(sender->SendDeviceCommand("Nobody", "Echo a"), 17);

  // Replies read as numbers; a failed command leaves the output alone.
  std::string scripted;
  int status = 0;
  m_app.SetDispatcher([&](const std::string&, const std::string&, const std::string&, std::string& reply) {
    reply = scripted;
    return status;
  });
  struct Case {
    const char* reply;
    int status;
    int integer;
    double real;
  } cases[] = {{"abc", 0, 0, 0.0}, {"42", 0, 42, 42.0}, {"2.5e3", 0, 2, 2500.0}, {"42", 17, 7, 7.0}};
  for (const Case& c : cases) {
    scripted = c.reply;
    status = c.status;
    int integer = 7;
    double real = 7.0;
    EXPECT_EQ(sender->SendDeviceCommandGetInt("T", "Get x", integer), c.status);
    EXPECT_EQ(sender->SendDeviceCommandGetDouble("T", "Get x", real), c.status);
    EXPECT_EQ(integer, c.integer) << c.reply;
    EXPECT_EQ(real, c.real) << c.reply;
  }

  // Binary payloads and replies keep their NUL bytes.
  m_app.SetDispatcher([](const std::string&, const std::string& command, const std::string& data, std::string& reply) {
    reply = command + '\0' + data;
    return 0;
  });
  std::string reply;
  EXPECT_EQ(sender->SendDeviceCommandBin("T", "Put", std::string("\0\1", 2), reply), 0);
  EXPECT_EQ(reply, std::string("Put\0\0\1", 6));
  EXPECT_EQ(sender->SendDeviceCommandRaw("T", "Get", reply), 0);
  EXPECT_EQ(reply, std::string("Get\0", 4));

  // Without a dispatcher every send gives 17.
  m_app.SetDispatcher({});
  int integer = 3;
  EXPECT_EQ(sender->SendDeviceCommand("T", "Echo a"), 17);
  EXPECT_EQ(sender->SendDeviceCommandGetInt("T", "Get x", integer), 17);
  EXPECT_EQ(integer, 3);
  EXPECT_EQ(sender->SendDeviceCommandBin("T", "Put", "x", reply), 17);
  EXPECT_EQ(sender->GetOutgoingCommandDepth(), 0);
}

TEST_F(DeviceMenuTest, OutgoingDepthRisesDuringNestedSends) {
  TestInstrument* device = Listed();
  std::vector<int> depths;
  m_app.SetDispatcher([&](const std::string&, const std::string& command, const std::string&, std::string& reply) {
    depths.push_back(device->GetOutgoingCommandDepth());
    if (command == "outer") {
      int inner = 0;
      device->SendDeviceCommandGetInt("T", "inner", inner);
      depths.push_back(device->GetOutgoingCommandDepth());
    }
    reply = "1";
    return 0;
  });
  std::string reply;
  EXPECT_EQ(device->SendDeviceCommandRaw("T", "outer", reply), 0);
  EXPECT_EQ(depths, (std::vector<int>{1, 4, 1}));
  EXPECT_EQ(device->GetOutgoingCommandDepth(), 0);
}

}  // namespace
}  // namespace travo::test

// The options sheet of the application: which pages it holds, the page it
// opens on, the tick held off while it runs, the restart question, and the
// Options command of the program.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "ShellApp.h"
#include "options/OptionsHost.h"
#include "options/OptionsPages.h"
#include "sheets/EvaluationCatalogue.h"
#include "sheets/TreePropSheet.h"
#include "tests/ShellTestSupport.h"

namespace shelltest {
namespace {

using travo::options::OptionsHost;

class EventDevice : public RecordingDevice {
 public:
  EventDevice() : RecordingDevice("events") {}
  void OnDeviceEvent(CObject*, uint32_t mask, std::intptr_t) override { events.push_back(mask); }
  std::vector<uint32_t> events;
};

class OptionsHostTest : public ShellTest {
 protected:
  OptionsHostTest() {
    host.Context().enumerateUsbSerials = [] { return std::vector<std::string>{}; };
    host.Context().ipAddressText = [] { return std::string("10.1.2.3"); };
  }

  // Runs the sheet; `inside` sees it open and ends it with a button.
  int Run(int page, std::function<void(CPropertySheet&)> inside) {
    QTimer::singleShot(0, [this, inside] {
      CPropertySheet* sheet = host.OpenSheet();
      if (!sheet) return;
      inside(*sheet);
      // Whatever the check did, the sheet must not stay open.
      if (sheet->isVisible()) sheet->PressButton(CPropertySheet::kIdCancel);
    });
    return host.ShowOptionsDialog(page);
  }
  static std::vector<std::string> PageClasses(CPropertySheet& sheet) {
    std::vector<std::string> names;
    for (int i = 0; i < sheet.GetPageCount(); ++i) names.push_back(sheet.GetPage(i)->metaObject()->className());
    return names;
  }

  int closes = 0;
  OptionsHost host{*app, [this] { ++closes; }};
};

TEST_F(OptionsHostTest, SheetHoldsThePagesOfTheModeAndOpensOnTheOneAskedFor) {
  std::vector<std::string> pages;
  std::string active;
  int tickLock = -1;
  QStringList topNodes;
  bool imagesShown = false;
  auto look = [&](CPropertySheet& sheet) {
    pages = PageClasses(sheet);
    topNodes.clear();
    if (QTreeWidget* tree = static_cast<CTreePropSheet&>(sheet).GetPageTreeControl()) {
      for (int i = 0; i < tree->topLevelItemCount(); ++i) topNodes << tree->topLevelItem(i)->text(0);
      imagesShown = tree->topLevelItemCount() > 0 && !tree->topLevelItem(0)->icon(0).isNull();
      if (pages.size() == 10) {
        sheet.resize(640, 420);
        SaveScreenshot(sheet, "options-sheet");
      }
    }
    active = sheet.GetActivePage()->metaObject()->className();
    tickLock = app->GetTickLock();
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Options"));
  };

  EXPECT_EQ(Run(3, look), CPropertySheet::kIdCancel);
  EXPECT_EQ(pages, (std::vector<std::string>{"COptionsDialogPage1", "COptionsDialogPage10", "COptionsDialogPage3",
                                             "COptionsDialogPage11", "COptionsDialogPage4", "COptionsDialogPage5",
                                             "COptionsDialogPage6", "COptionsDialogPage7", "COptionsDialogPage8",
                                             "COptionsDialogPage9"}));
  EXPECT_EQ(active, "COptionsDialogPage3");
  // A tree of captions: "General::Path Settings" under "General", the
  // snapshot page under "Save".
  EXPECT_EQ(topNodes,
            (QStringList{"General", "Calibration", "Analysis", "MATLAB", "Remote GPIB", "Save", "Remote Control"}));
  EXPECT_TRUE(imagesShown);
  EXPECT_EQ(tickLock, 1) << "no tick runs while the sheet is open";
  EXPECT_EQ(app->GetTickLock(), 0);

  // Without a page number the sheet opens on the page shown last.
  app->WriteSettingString("OptionsDialog", "Sheet", "COptionsDialogPage7");
  Run(-1, look);
  EXPECT_EQ(active, "COptionsDialogPage7");

  // Without the Remote switch there is no server page (the server list
  // stays).
  app->m_bRemote = 0;
  Run(9, look);
  EXPECT_EQ(pages.back(), "COptionsDialogPage8");
  EXPECT_EQ(active, "COptionsDialogPage1");

  // Viewer mode: page 3 is not there, so the first page opens.
  app->m_bModeViewer = 1;
  Run(3, look);
  EXPECT_EQ(pages, (std::vector<std::string>{"COptionsDialogPage1", "COptionsDialogPage10", "COptionsDialogPage6",
                                             "COptionsDialogPage7"}));
  EXPECT_EQ(active, "COptionsDialogPage1");
}

TEST_F(OptionsHostTest, RegisteredPageJoinsTheSheetInItsPlace) {
  travo::options::PageRegistry registry;
  travo::options::RegisterStandardPages(registry);
  registry.Unregister("COptionsDialogPage4");
  registry.Register("COptionsDialogPage8", [](travo::options::OptionsContext& c) {
    return new COptionsDialogPage6(c);  // any page stands in for the server list
  });
  host.SetPageRegistry(&registry);
  std::vector<std::string> pages;
  Run(8, [&](CPropertySheet& sheet) {
    pages = PageClasses(sheet);
    EXPECT_EQ(sheet.GetActiveIndex(), 7);
  });
  ASSERT_EQ(pages.size(), 9u);
  EXPECT_EQ(pages[4], "COptionsDialogPage5");
  EXPECT_EQ(pages[7], "COptionsDialogPage6");
}

TEST_F(OptionsHostTest, RestartIsAskedOnlyAfterOkAndYesClosesTheFrame) {
  auto clickEmulation = [](int button) {
    return [button](CPropertySheet& sheet) {
      sheet.SetActivePage(0);
      sheet.findChild<QCheckBox*>(QStringLiteral("1048"))->click();
      sheet.PressButton(button);
    };
  };
  const struct {
    int button;
    int answer;  // 0: no question
    int flag;
    int closes;
  } cases[] = {
      {CPropertySheet::kIdOk, travo::IDYES, 1, 1},
      {CPropertySheet::kIdOk, travo::IDNO, 0, 0},
      {CPropertySheet::kIdCancel, 0, 0, 0},
  };
  for (const auto& c : cases) {
    closes = 0;
    app->m_bRestartRequested = 0;
    const size_t asked = prompts.Requests().size();
    if (c.answer) prompts.PushMessageBoxResult(c.answer);
    EXPECT_EQ(Run(1, clickEmulation(c.button)), c.button);
    EXPECT_EQ(app->m_bRestartRequested, c.flag) << c.button << " " << c.answer;
    EXPECT_EQ(closes, c.closes);
    const std::vector<travo::PromptRecord> requests = prompts.Requests();
    ASSERT_EQ(requests.size(), asked + (c.answer ? 1 : 0));
    if (c.answer) {
      EXPECT_EQ(requests.back().text, "Restart software ?");
      EXPECT_EQ(requests.back().flags, travo::MB_YESNO | travo::MB_ICONQUESTION);
    }
  }

  // OK without a request asks nothing.
  const size_t asked = prompts.Requests().size();
  Run(1, [](CPropertySheet& sheet) { sheet.PressButton(CPropertySheet::kIdOk); });
  EXPECT_EQ(prompts.Requests().size(), asked);
  EXPECT_EQ(closes, 0);
}

// OK reaches only the pages the user opened: a remote GPIB interface, for
// one, is not set again (which would deactivate every device) after a
// change on another page.
TEST_F(OptionsHostTest, OkLeavesThePagesNotOpenedAlone) {
  struct Link : travo::IGpibMasterLink {
    int Open(const std::string& serial) override {
      opened.push_back(serial);
      return 0;
    }
    int Close(int) override { return 0; }
    bool IsOpen() override { return false; }
    std::vector<std::string> opened;
  } link;
  app->SetGpibMasterLink(&link);
  app->WriteSettingString("Options", "USBGPIBInterfaceSN", "M001");
  app->LoadSettings();
  host.Context().enumerateUsbSerials = [] { return std::vector<std::string>{"M001"}; };
  std::vector<bool> shown;
  Run(7, [&](CPropertySheet& sheet) {
    for (int i = 0; i < sheet.GetPageCount(); ++i)
      shown.push_back(static_cast<travo::options::OptionsPage*>(sheet.GetPage(i))->IsInitialised());
    sheet.PressButton(CPropertySheet::kIdOk);
  });
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, false, false, false, false, true, false, false}));
  EXPECT_TRUE(link.opened.empty());
  EXPECT_EQ(app->GetSettingString("OptionsDialog", "Sheet", ""), "COptionsDialogPage7");
  app->SetGpibMasterLink(nullptr);
}

TEST_F(OptionsHostTest, ProgramOpensTheSheetFromItsOptionsCommand) {
  auto* device = new EventDevice;
  app->AddDevice(device);
  travo::ShellApp shell(*app, travo::Desktop::Recording());
  // No real USB bus in a test.
  shell.Options().Context().enumerateUsbSerials = [] { return std::vector<std::string>{}; };
  EXPECT_TRUE(shell.Commands().Query(travo::cmd::kOptions).enabled);
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget());
    seen = sheet != nullptr;
    if (sheet) sheet->PressButton(CPropertySheet::kIdCancel);
  });
  device->events.clear();
  EXPECT_TRUE(shell.Commands().Execute(travo::cmd::kOptions));
  EXPECT_TRUE(seen);
  EXPECT_EQ(device->events, std::vector<uint32_t>{4096});

  // The application's own request (snapshot information) reaches it too.
  QTimer::singleShot(0, [&] {
    if (auto* sheet = qobject_cast<CPropertySheet*>(QApplication::activeModalWidget())) {
      EXPECT_STREQ(sheet->GetActivePage()->metaObject()->className(), "COptionsDialogPage6");
      sheet->PressButton(CPropertySheet::kIdOk);
    }
  });
  EXPECT_EQ(travo::AppEnvironment().ShowOptionsDialog(6), CPropertySheet::kIdOk);
  EXPECT_TRUE(shell.Commands().Has(travo::cmd::kRemoteConnection));
}

// The two pages a chart's context menu opens the sheet on ("Set Snapshot
// Info" and "Analysis"): OK keeps what was entered, Apply keeps it whatever
// closes the sheet, and a Cancel after Apply drops only what came after.
TEST_F(OptionsHostTest, ContextMenuPagesKeepWhatApplyWrote) {
  using Page11 = COptionsDialogPage11;
  // Each page: its number, an entry of a first and of a second value, and
  // the value the application holds.
  struct Dialog {
    const char* name;
    int page;
    std::function<void(CPropertyPage&, bool second)> enter;
    std::function<std::string()> held;
    std::string first, second;
  };
  auto title = [](CPropertyPage& page) { return page.findChild<QLineEdit*>(QStringLiteral("1149")); };
  const Dialog dialogs[] = {
      {"Set Snapshot Info", 6,
       [&](CPropertyPage& page, bool second) {
         ASSERT_NE(title(page), nullptr);
         title(page)->setText(second ? QStringLiteral("Run B") : QStringLiteral("Run A"));
       },
       [this] { return app->GetSettingString("", "SnpTitle", ""); }, "Run A", "Run B"},
      {"Analysis", 11,
       [](CPropertyPage& page, bool second) {
         auto* analysis = qobject_cast<Page11*>(&page);
         ASSERT_NE(analysis, nullptr);
         if (second)
           analysis->OnAddAll();
         else
           analysis->OnRemoveAll();
       },
       [this] { return std::to_string(app->GetDisplayPropertiesList().size()); }, "0",
       std::to_string(app->GetEvaluationNames().size())},
  };
  const struct {
    const char* name;
    bool apply;  // Apply after the first value
    bool more;   // the second value entered after Apply
    int close;
    bool second;  // the second value expected, else the first
  } sequences[] = {
      {"OK", false, false, CPropertySheet::kIdOk, false},
      {"Apply, then OK", true, false, CPropertySheet::kIdOk, false},
      {"Apply, more, then OK", true, true, CPropertySheet::kIdOk, true},
      {"Apply, more, then Cancel", true, true, CPropertySheet::kIdCancel, false},
  };
  for (const Dialog& dialog : dialogs) {
    for (const auto& s : sequences) {
      SCOPED_TRACE(std::string(dialog.name) + ": " + s.name);
      app->WriteSettingString("", "SnpTitle", "");
      app->SetDisplayPropertiesList(CTrevanorApp::DefaultDisplayPropertiesList());
      std::string atApply;
      Run(dialog.page, [&](CPropertySheet& sheet) {
        CPropertyPage* page = sheet.GetActivePage();
        ASSERT_NE(page, nullptr);
        dialog.enter(*page, false);
        page->SetModified(true);
        if (s.apply) {
          sheet.PressButton(CPropertySheet::kIdApply);
          atApply = dialog.held();
        }
        if (s.more) {
          dialog.enter(*page, true);
          page->SetModified(true);
        }
        sheet.PressButton(s.close);
      });
      if (s.apply) {
        EXPECT_EQ(atApply, dialog.first) << "Apply writes at once";
      }
      EXPECT_EQ(dialog.held(), s.second ? dialog.second : dialog.first);
    }
  }
}

TEST_F(OptionsHostTest, DisplayPropertiesPagesSeeTheApplicationsCatalogue) {
  travo::ShellApp shell(*app, travo::Desktop::Recording());
  ASSERT_FALSE(app->GetEvaluationNames().empty());
  EXPECT_EQ(travo::EvaluationCatalogue().GetEvaluationNames(), app->GetEvaluationNames());
  travo::EvaluationCatalogue().SetDisplayPropertiesList({2, 0});
  EXPECT_EQ(app->GetDisplayPropertiesList(), (std::vector<int>{2, 0}));
}

}  // namespace
}  // namespace shelltest

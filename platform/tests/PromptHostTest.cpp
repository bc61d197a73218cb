#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PromptHost.h"

using namespace travo;

TEST(PromptHost, ClosedMessageBoxAnswersWithTheBoxsOwnWayOut) {
  struct Case {
    unsigned flags;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONWARNING, IDOK},
      {MB_OKCANCEL, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL, IDCANCEL},
      {MB_CANCELTRYCONTINUE, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
  };
  DefaultPromptHost host;
  for (const Case& c : cases) {
    EXPECT_EQ(ClosedMessageBoxAnswer(c.flags), c.answer) << std::hex << c.flags;
    EXPECT_EQ(host.MessageBox("text", "caption", c.flags), c.answer) << std::hex << c.flags;
  }
}

TEST(PromptHost, DefaultHostCancelsEveryDialogAndLeavesRequestsAlone) {
  SetPromptHost(nullptr);
  IPromptHost& host = PromptHost();

  ListChoiceRequest list;
  list.items = {"a", "b"};
  list.selection = 1;
  EXPECT_EQ(host.ChooseFromList(list), IDCANCEL);
  EXPECT_EQ(list.selection, 1);
  EXPECT_TRUE(list.selectedRows.empty());

  InputFormRequest form;
  form.fields[0].text = "5";
  form.choices[0].selection = 1;
  EXPECT_EQ(host.InputForm(form), IDCANCEL);
  EXPECT_EQ(form.fields[0].text, "5");
  EXPECT_EQ(form.choices[0].selection, 1);

  FileDialogRequest file;
  file.paths = {"/stale"};
  EXPECT_FALSE(host.FileDialog(file));
  EXPECT_TRUE(file.paths.empty());

  // Progress windows never cancel the work on their own.
  auto progress = host.OpenProgress("Working");
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(progress->IsCancelled());
  host.ShowWarningPopup("ignored");
}

TEST(PromptHost, ScopedHostIsInstalledAndRestored) {
  IPromptHost* before = &PromptHost();
  {
    ScriptedPromptHost scripted;
    ScopedPromptHost scope(scripted);
    EXPECT_EQ(&PromptHost(), &scripted);
  }
  EXPECT_EQ(&PromptHost(), before);
}

TEST(ScriptedPromptHost, MessageBoxesAnswerInOrderThenFallBackAsUnscripted) {
  ScriptedPromptHost host;
  host.PushMessageBoxResult(IDYES);
  host.PushMessageBoxResult(IDRETRY);
  EXPECT_EQ(host.MessageBox("Overwrite?", "Save", MB_YESNO), IDYES);
  EXPECT_EQ(host.MessageBox("Failed", "", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(host.PendingAnswers(), 0u);
  EXPECT_EQ(host.MessageBox("Again?", "", MB_YESNO | MB_ICONQUESTION), IDNO);

  auto r = host.Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, PromptKind::MessageBox);
  EXPECT_EQ(r[0].text, "Overwrite?");
  EXPECT_EQ(r[0].caption, "Save");
  EXPECT_EQ(r[0].flags, MB_YESNO);
  EXPECT_TRUE(r[0].scripted);
  EXPECT_FALSE(r[2].scripted);
  EXPECT_EQ(r[2].result, IDNO);
  EXPECT_EQ(host.UnscriptedCount(), 1u);
}

TEST(ScriptedPromptHost, NeverAgainBoxesRecordKeyAndHelpUntilTicked) {
  ScriptedPromptHost host;
  host.PushMessageBoxResult(IDOK);
  EXPECT_EQ(host.NeverAgainMessageBox("CalDue1", "Expired.", MB_OK, 402), IDOK);
  EXPECT_EQ(host.NeverAgainMessageBox("CalDue1", "Expired.", MB_OKCANCEL, -1), IDCANCEL);
  host.TickNeverAgain("CalDue1", IDOK);
  EXPECT_EQ(host.NeverAgainMessageBox("CalDue1", "Expired.", MB_OKCANCEL, 402), IDOK);
  EXPECT_EQ(host.NeverAgainMessageBox("CalDue2", "Expired.", MB_OK, 402), IDOK);

  auto r = host.Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, PromptKind::NeverAgainBox);
  EXPECT_EQ(r[0].key, "CalDue1");
  EXPECT_EQ(r[0].helpId, 402);
  EXPECT_EQ(r[0].text, "Expired.");
  EXPECT_TRUE(r[0].scripted);
  EXPECT_FALSE(r[1].scripted);
  EXPECT_EQ(r[1].helpId, -1);
  EXPECT_EQ(r[2].key, "CalDue2");
}

TEST(ScriptedPromptHost, ListChoiceTakesOnlyRowsThatExist) {
  ScriptedPromptHost host;
  host.PushListChoice({2, 0, 7, 2});
  host.PushListChoice({1, 2});
  host.PushListChoice({5});  // no such row: the user can only cancel
  host.PushListCancel();

  ListChoiceRequest multi;
  multi.prompt = "Choose data set";
  multi.items = {"a", "b", "c"};
  EXPECT_EQ(host.ChooseFromList(multi), IDOK);
  EXPECT_EQ(multi.selectedRows, (std::vector<int>{0, 2}));
  EXPECT_EQ(multi.selection, 0);

  ListChoiceRequest single = multi;
  single.singleSelection = true;
  single.selectedRows.clear();
  EXPECT_EQ(host.ChooseFromList(single), IDOK);
  EXPECT_EQ(single.selectedRows, (std::vector<int>{1}));

  ListChoiceRequest other;
  other.items = {"x"};
  other.selection = 0;
  EXPECT_EQ(host.ChooseFromList(other), IDCANCEL);
  EXPECT_EQ(host.ChooseFromList(other), IDCANCEL);
  EXPECT_EQ(other.selection, 0);
  EXPECT_EQ(host.ChooseFromList(other), IDCANCEL);  // queue empty

  auto r = host.Requests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].text, "Choose data set");
  EXPECT_EQ(r[0].items, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(host.UnscriptedCount(), 1u);
}

TEST(ScriptedPromptHost, FormAnswerFillsOnlyWhatTheUserTyped) {
  ScriptedPromptHost host;
  InputFormAnswer answer;
  answer.fields[0] = "12.5";
  answer.choices[1] = 2;
  host.PushFormAnswer(answer);
  InputFormAnswer cancel;
  cancel.result = IDCANCEL;
  cancel.fields[0] = "99";
  host.PushFormAnswer(cancel);

  InputFormRequest form;
  form.prompt = "PDL";
  form.profileSection = "PDLDialog";
  form.fields[0].label = "Wavelength";
  form.fields[0].format = "%.1f";
  form.fields[0].SetDouble(1550);
  form.fields[1].label = "Name";
  form.fields[1].text = "kept";
  form.choices[1].label = "Mode";
  form.choices[1].items = "a|b|c";

  EXPECT_EQ(host.InputForm(form), IDOK);
  EXPECT_EQ(form.fields[0].GetDouble(), 12.5);
  EXPECT_EQ(form.fields[1].text, "kept");
  EXPECT_EQ(form.choices[0].selection, 0);
  EXPECT_EQ(form.choices[1].selection, 2);

  EXPECT_EQ(host.InputForm(form), IDCANCEL);
  EXPECT_EQ(form.fields[0].text, "12.5");

  auto r = host.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, PromptKind::InputForm);
  EXPECT_EQ(r[0].text, "PDL");
  EXPECT_EQ(r[0].form.fields[0].text, "1550.0") << "the form is recorded as it was asked";
  EXPECT_EQ(r[0].form.profileSection, "PDLDialog");
}

TEST(ScriptedPromptHost, FileDialogGivesScriptedPathsWithinWhatTheDialogAllows) {
  ScriptedPromptHost host;
  host.PushFilePaths({"/d/a.tvb", "/d/b.tvb"});
  host.PushFilePaths({"/d/a.tvb", "/d/b.tvb"});
  host.PushFileCancel();

  FileDialogRequest open;
  open.title = "Open";
  open.filter = "Documents (*.tvb)|*.tvb||";
  open.multiSelect = true;
  EXPECT_TRUE(host.FileDialog(open));
  EXPECT_EQ(open.paths.size(), 2u);

  FileDialogRequest save;
  save.open = false;
  save.defaultName = "x.tvb";
  EXPECT_TRUE(host.FileDialog(save));
  EXPECT_EQ(save.paths, (std::vector<std::string>{"/d/a.tvb"}));

  EXPECT_FALSE(host.FileDialog(save));
  EXPECT_TRUE(save.paths.empty());

  auto r = host.Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].file.filter, "Documents (*.tvb)|*.tvb||");
  EXPECT_EQ(r[1].file.defaultName, "x.tvb");
  EXPECT_FALSE(r[1].file.open);
  EXPECT_EQ(r[2].result, 0);
}

TEST(PromptHost, DefaultExtensionCompletesOnlyANameWithoutOne) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  for (const Case& c : {
           Case{"/d/run1", "csv", "/d/run1.csv"},
           Case{"run1", "csv", "run1.csv"},
           Case{"/d/run1.txt", "csv", "/d/run1.txt"},
           Case{"/d/run1.CSV", "csv", "/d/run1.CSV"},
           Case{"/d.old/run1", "csv", "/d.old/run1.csv"},  // a dot in a folder is no extension
           Case{"/d/run1", "", "/d/run1"},
           Case{"/d/", "csv", "/d/"},
           Case{"", "csv", ""},
       })
    EXPECT_EQ(WithDefaultExtension(c.path, c.extension), c.expected) << c.path << " + " << c.extension;
}

TEST(PromptHost, AFileDialogWithoutAFolderOpensInTheFallback) {
  struct Case {
    const char* folder;
    const char* defaultName;
    const char* expected;
  };
  for (const Case& c : {
           Case{"/last/", "/other/*.tvb", "/last/"},  // the request's own folder wins
           Case{"", "/docs/run1.tvb", "/docs/"},      // else a preset name's folder
           Case{"", "*.tvb", "/home/u/My Trevanor Files/"},
           Case{"", "", "/home/u/My Trevanor Files/"},
       }) {
    FileDialogRequest request;
    request.folder = c.folder;
    request.defaultName = c.defaultName;
    EXPECT_EQ(FileDialogStartFolder(request, "/home/u/My Trevanor Files/"), c.expected) << c.defaultName;
  }
}

TEST(ScriptedPromptHost, ASaveDialogCompletesTypedNamesWithItsDefaultExtension) {
  ScriptedPromptHost host;
  host.PushFilePaths({"/d/all"});
  host.PushFilePaths({"/d/all.mat"});
  host.PushFilePaths({"/d/all"});

  FileDialogRequest save;
  save.open = false;
  save.defaultExtension = "csv";
  EXPECT_TRUE(host.FileDialog(save));
  EXPECT_EQ(save.paths, (std::vector<std::string>{"/d/all.csv"}));
  EXPECT_TRUE(host.FileDialog(save));
  EXPECT_EQ(save.paths, (std::vector<std::string>{"/d/all.mat"}));

  // An open dialog chooses files that exist: nothing is added.
  FileDialogRequest open = save;
  open.open = true;
  EXPECT_TRUE(host.FileDialog(open));
  EXPECT_EQ(open.paths, (std::vector<std::string>{"/d/all"}));

  auto r = host.Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].file.defaultExtension, "csv");
}

TEST(ScriptedPromptHost, ProgressCancelsAfterTheScriptedNumberOfPolls) {
  ScriptedPromptHost host;
  host.PushProgressCancelAfter(2);
  {
    auto progress = host.OpenProgress("Exporting");
    EXPECT_FALSE(progress->IsCancelled());
    EXPECT_FALSE(progress->IsCancelled());
    EXPECT_TRUE(progress->IsCancelled());
    EXPECT_TRUE(progress->IsCancelled()) << "cancel stays pressed";
    progress->SetText("Step 2");
    progress->SetPercentDouble(99.9);
    progress->SetPercentDouble(std::numeric_limits<double>::quiet_NaN());
    progress->SetPercentDouble(1e300);
    progress->SetPercent(100);
  }
  auto unscripted = host.OpenProgress("Loading");
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(unscripted->IsCancelled());
  host.ShowWarningPopup("Lamp is cold");

  auto r = host.Requests();
  ASSERT_EQ(r.size(), 3u);
  const ProgressLog& log = *r[0].progress;
  EXPECT_EQ(log.texts, (std::vector<std::string>{"Exporting", "Step 2"}));
  EXPECT_EQ(log.percents, (std::vector<int>{99, 0, std::numeric_limits<int>::max(), 100}));
  EXPECT_EQ(log.polls, 4);
  EXPECT_TRUE(log.closed) << "destroying the window closes it";
  EXPECT_FALSE(r[1].scripted);
  EXPECT_EQ(r[2].kind, PromptKind::WarningPopup);
  EXPECT_EQ(r[2].text, "Lamp is cold");
}

TEST(InputChoice, EntriesSplitAtBars) {
  struct Case {
    const char* items;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a|b|c", {"a", "b", "c"}},
      {"a|b|", {"a", "b"}},      // a trailing bar adds no empty entry
      {"a||b", {"a", "", "b"}},  // two bars: an empty entry between
      {"|a", {"", "a"}},         // leading bar: empty first entry
      {"a||", {"a", ""}},
  };
  for (const Case& c : cases) {
    InputChoice choice;
    choice.items = c.items;
    EXPECT_EQ(choice.Entries(), c.entries) << c.items;
  }
}

TEST(InputField, NumbersShowThroughTheDisplayFormatSafely) {
  struct Case {
    const char* format;
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {"%.3f", 1.23456, "1.235"},
      {"%lf", 0.5, "0.500000"},
      {"%d", 2.9, "2"},  // integer conversions get an int
      {"%d", -1e12, "-2147483648"},
      {"%04X", 255, "00FF"},
      {"%.1f nm", 1550.04, "1550.0 nm"},
      {"%.0f%%", 50, "50%"},
      {"%s", 1.5, "1.5"},  // not a number conversion: "%g"
      {"%n", 3, "3"},
      {"%d %d", 1, "1"},  // two conversions would read a missing argument
      {"%*d", 7, "7"},
      {"%99999d", 1, "1"},
      {"no conversion", 4, "4"},
      {"%", 4, "4"},
  };
  for (const Case& c : cases) {
    InputField field;
    field.format = c.format;
    field.SetDouble(c.value);
    EXPECT_EQ(field.text, c.shown) << c.format;
  }
}

TEST(InputField, TextReadsAsNumberClampedToTheLimits) {
  struct Case {
    const char* text;
    double value;
  };
  const Case unlimited[] = {{" 12.5", 12.5}, {"+3", 3}, {"-0.25e1", -2.5}, {"7 V", 7},
                            {"abc", 0},      {"", 0},   {"nan", 0},        {"1e999", 0}};
  for (const Case& c : unlimited) {
    InputField field;
    field.text = c.text;
    EXPECT_EQ(field.GetDouble(), c.value) << c.text;
  }
  const Case limited[] = {{"15", 10}, {"-2", 1}, {"abc", 1}, {"5", 5}};
  for (const Case& c : limited) {
    InputField field;
    field.minimum = 1;
    field.maximum = 10;
    field.text = c.text;
    EXPECT_EQ(field.GetDouble(), c.value) << c.text;
  }
}

TEST(ListChoiceRows, DeviceRowsNameTheSlotOnlyForSlotDevicesAndDefaultTheIcon) {
  struct Case {
    bool usesSlots;
    int slot;
    std::string icon;
    std::string name;
    std::string shownIcon;
  };
  const Case cases[] = {
      {true, 2, "Meter.ico", "Meter (Slot 2)", "Meter.ico"},
      {true, 0, "", "Meter (Slot 0)", "Kestrelon.ico"},
      {true, -1, "Meter.ico", "Meter", "Meter.ico"},
      {false, 2, "", "Meter", "Kestrelon.ico"},
  };
  for (const Case& c : cases) {
    ListChoiceRequest request;
    AddDeviceRows(request, {{"Meter", c.icon, "<b>power</b>", c.usesSlots}}, c.slot);
    ASSERT_EQ(request.items.size(), 1u);
    EXPECT_EQ(request.items[0], c.name) << c.slot << c.usesSlots;
    EXPECT_EQ(request.icons, std::vector<std::string>{c.shownIcon});
    EXPECT_EQ(request.descriptions, std::vector<std::string>{"<b>power</b>"});
    EXPECT_TRUE(request.HasIconRows());
  }
}

TEST(ListChoiceRows, RowsAddedAfterPlainOnesKeepEveryRowInItsPlace) {
  ListChoiceRequest request;
  EXPECT_FALSE(request.HasIconRows());
  request.items = {"plain"};
  request.AddRow("App", "A.ico", "about A");
  EXPECT_EQ(request.items, (std::vector<std::string>{"plain", "App"}));
  EXPECT_EQ(request.icons, (std::vector<std::string>{"", "A.ico"}));
  EXPECT_EQ(request.descriptions, (std::vector<std::string>{"", "about A"}));

  ListChoiceRequest state;
  state.items = {"x"};
  state.secondColumnTitle = "State";
  EXPECT_TRUE(state.HasIconRows());
}

TEST(ScriptedPromptHost, RecordsTheIconsDescriptionsAndSecondColumnOfAList) {
  ScriptedPromptHost host;
  host.PushListChoice({3, 1});
  ListChoiceRequest request;
  request.prompt = "Choose Remote Application";
  request.columnTitle = "Application";
  for (const char* name : {"PMD", "PDL", "PER", "SOP"}) request.AddRow(name, "Kestrelon.ico", name);
  request.secondColumnTitle = "State";
  request.secondColumnTexts = {"active", "inactive", "active", "inactive"};
  request.secondColumnIcons = {"Active.ico", "Inactive.ico", "Active.ico", "Inactive.ico"};
  EXPECT_EQ(host.ChooseFromList(request), IDOK);
  EXPECT_EQ(request.selection, 1);
  EXPECT_EQ(request.selectedRows, (std::vector<int>{1, 3}));

  const PromptRecord r = host.Requests().at(0);
  EXPECT_EQ(r.list.columnTitle, "Application");
  EXPECT_EQ(r.list.icons, request.icons);
  EXPECT_EQ(r.list.descriptions[3], "SOP");
  EXPECT_EQ(r.list.secondColumnTitle, "State");
  EXPECT_EQ(r.list.secondColumnTexts, request.secondColumnTexts);
  EXPECT_EQ(r.list.secondColumnIcons, request.secondColumnIcons);
  EXPECT_TRUE(r.list.selectedRows.empty()) << "recorded as asked, before the answer";
}

namespace {

// Counts the closes it is given and notes when it is destroyed.
class CountingProgressWindow final : public IProgressWindow {
 public:
  CountingProgressWindow(int& closes, bool& destroyed) : m_closes(closes), m_destroyed(destroyed) {}
  ~CountingProgressWindow() override { m_destroyed = true; }
  void SetText(const std::string&) override {}
  void SetPercent(int) override {}
  void PumpMessages() override {}
  bool IsCancelled() override { return false; }
  void Close() override { ++m_closes; }

 private:
  int& m_closes;
  bool& m_destroyed;
};

}  // namespace

TEST(ScopedProgressWindow, ClosesOnceOnEveryWayOut) {
  for (const bool closeEarly : {false, true}) {
    int closes = 0;
    bool destroyed = false;
    {
      ScopedProgressWindow progress(std::make_unique<CountingProgressWindow>(closes, destroyed));
      ASSERT_TRUE(progress);
      if (closeEarly) {
        progress.Close();
        EXPECT_EQ(closes, 1);
        progress.Close();
      }
      EXPECT_EQ(closes, closeEarly ? 1 : 0);
      EXPECT_FALSE(destroyed);
    }
    EXPECT_EQ(closes, 1) << closeEarly;
    EXPECT_TRUE(destroyed) << closeEarly;
  }
  // Without a window there is nothing to close.
  ScopedProgressWindow none(std::unique_ptr<IProgressWindow>{});
  EXPECT_FALSE(none);
  none.Close();
}

TEST(ScopedProgressWindow, OpensThroughTheInstalledHostAndIsClosedAtTheEnd) {
  ScriptedPromptHost host;
  ScopedPromptHost installed(host);
  {
    ScopedProgressWindow progress("Working...");
    ASSERT_TRUE(progress);
    progress->SetPercent(50);
  }
  const std::vector<PromptRecord> requests = host.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, PromptKind::Progress);
  EXPECT_EQ(requests[0].text, "Working...");
  ASSERT_TRUE(requests[0].progress);
  EXPECT_EQ(requests[0].progress->percents, std::vector<int>{50});
  EXPECT_TRUE(requests[0].progress->closed);
}

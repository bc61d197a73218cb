// The settings store: value types, section lookup, the load and save of the
// settings files and the store's lock.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "AppTestSupport.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "TestSupport.h"
#include "VersionInfo.h"
#include "services/LostWrites.h"

namespace apptest {
namespace {

using SettingsTest = AppTest;

std::string Folder() { return travo::GetCommonAppDataFolder() + "Trevanor/"; }

// A new start on the same folders: the application made anew and its
// settings loaded. What the load said on standard error.
std::string StartAgain(std::unique_ptr<CTrevanorApp>& app, travo::ManualGuiDispatcher& dispatcher) {
  app.reset();
  dispatcher.RunPending();
  app = std::make_unique<CTrevanorApp>();
  app->InstallServices();
  ::testing::internal::CaptureStderr();
  app->LoadSettings();
  return ::testing::internal::GetCapturedStderr();
}

std::vector<std::string> SectionNames(const CPropertyList& list, const std::string& section) {
  std::vector<std::string> names;
  const CPropertyElement* element = list.Find(section);
  if (element && element->GetChildList()) element->GetChildList()->GetNames(names);
  return names;
}

TEST_F(SettingsTest, ValuesKeepTheirStoredTypes) {
  CPropertyList* section = app->GetSettingSection("S", true);
  ASSERT_NE(section, nullptr);
  section->SetDouble("up", 2.9);
  section->SetDouble("down", -2.9);
  EXPECT_EQ(app->GetSettingInt("S", "up", 0), 2);
  EXPECT_EQ(app->GetSettingInt("S", "down", 0), -2);

  app->WriteSettingDouble("Options", "RefWavelength", 1550.123456);
  EXPECT_EQ(app->GetSettingString("Options", "RefWavelength", ""), "1550.12");
  EXPECT_DOUBLE_EQ(app->GetSettingDouble("Options", "RefWavelength", 0), 1550.12);

  app->WriteSettingString("S", "text", "abc");
  EXPECT_DOUBLE_EQ(app->GetSettingDouble("S", "text", 7.5), 7.5);
  EXPECT_DOUBLE_EQ(app->GetSettingDouble("S", "missing", 7.5), 7.5);
  app->WriteSettingInt("S", "int", 4);
  EXPECT_DOUBLE_EQ(app->GetSettingDouble("S", "int", 0), 4.0);

  std::vector<int> out;
  EXPECT_EQ(app->GetSettingArray("S", "list", out, {3, 4}), 0);
  EXPECT_EQ(out, (std::vector<int>{3, 4}));
  app->WriteSettingArray("S", "list", {9, 8, 7});
  EXPECT_NE(app->GetSettingArray("S", "list", out, {}), 0);
  EXPECT_EQ(out, (std::vector<int>{9, 8, 7}));
}

TEST_F(SettingsTest, EveryReadCreatesItsSectionAndAPlainElementGivesWay) {
  app->GetSettingsList().SetString("Options", "plain");
  EXPECT_EQ(app->GetSettingSection("Options", false), nullptr);
  EXPECT_EQ(app->GetSettingInt("Options", "k", 5), 5);
  const CPropertyElement* element = app->GetSettingsList().Find("Options");
  ASSERT_NE(element, nullptr);
  EXPECT_NE(element->GetChildList(), nullptr);
  EXPECT_EQ(app->GetSettingSection("Fresh", false), nullptr);
  app->GetSettingString("Fresh", "k", "");
  EXPECT_NE(app->GetSettingSection("Fresh", false), nullptr);

  // The top-level values are the empty section; its names leave sections out.
  app->WriteSettingString("", "Global/x", "1");
  EXPECT_EQ(app->GetSettingNames(""), std::vector<std::string>{"Global/x"});
  app->DeleteSettingSection("Options");
  EXPECT_EQ(app->GetSettingSection("Options", false), nullptr);
}

TEST_F(SettingsTest, FirstStartGivesDefaultsAndTheSaveHoldsEveryKey) {
  app->LoadSettings();
  EXPECT_EQ(app->m_bShowSplash, 1);
  EXPECT_EQ(app->m_bAutoCheckForUpdates, 1);
  EXPECT_EQ(app->m_bModeRemoteActivated, 0);
  EXPECT_DOUBLE_EQ(app->m_dRefWavelength, 1550.0);
  EXPECT_DOUBLE_EQ(app->m_dMarkerSnapMin, 1460.0);
  EXPECT_EQ(app->m_strMatlabExportSOP, "OnExportSOP;");
  EXPECT_EQ(app->m_Folders.HistorySpace(), "100");
  EXPECT_EQ(app->GetDisplayPropertiesList(), (std::vector<int>{0, 1, 2, 5, 6, 7}));
  EXPECT_EQ(app->m_strSwitches, "");
  EXPECT_NE(app->GetSettingSection("Servers", false), nullptr);
  const CPropertyElement* version = app->GetSettingsList().Find("Version");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(version->m_Flags & CPropertyElement::flagReadOnly);

  app->ParseSwitches("Debug:Telnet", 1024);
  app->m_dRefWavelength = 1310.5;
  app->SetDisplayPropertiesList({1, 12});
  ASSERT_EQ(app->SaveAllSettings(), 0);

  CPropertyList saved;
  ASSERT_EQ(saved.LoadBinary(Folder() + "travo_settings.cfg"), 0);
  const std::vector<std::string> keys = {"ShowSplashOnStartup",
                                         "EmulationMode",
                                         "PreventStandby",
                                         "ShowHelp",
                                         "DisplayPropertiesList",
                                         "MATLABExportSOP",
                                         "MATLABExportPMD",
                                         "MarkerMode",
                                         "MarkerSnapMin",
                                         "MarkerSnapMax",
                                         "RefWavelength",
                                         "UseRavineSweep",
                                         "MinimizeOnStartup",
                                         "AutoCheckForUpdates",
                                         "PlaySounds",
                                         "LastUpdateChecked",
                                         "USBGPIBInterfaceSN",
                                         "ModeShowPostProcessAutomatically",
                                         "ModeViewer",
                                         "ModeRemoteActivated"};
  std::vector<std::string> stored = SectionNames(saved, "Options");
  for (const std::string& key : keys) EXPECT_NE(std::find(stored.begin(), stored.end(), key), stored.end()) << key;

  // The switch text is stored with every byte XORed with 0x55.
  std::string scrambled = "Debug:Telnet";
  for (char& c : scrambled) c = static_cast<char>(c ^ 0x55);
  const std::string persistent = travo::test::ReadText(Folder() + "travo_settings_persistent.cfg");
  EXPECT_NE(persistent.find(scrambled), std::string::npos);
  EXPECT_EQ(persistent.find("Debug:Telnet"), std::string::npos);

  CTrevanorApp next;
  next.LoadSettings();
  EXPECT_EQ(next.m_strSwitches, "Debug:Telnet");
  EXPECT_DOUBLE_EQ(next.m_dRefWavelength, 1310.5);
  EXPECT_EQ(next.GetDisplayPropertiesList(), (std::vector<int>{1, 12}));
  EXPECT_EQ(next.GetSettingString("Options", "LastUpdateChecked", ""), "1971/01/01");
}

// The names "Display Properties" ticked, a record's own properties among
// them, come back in their order with the next start; once the display
// list is set again (the Analysis options) the names follow it.
TEST_F(SettingsTest, DisplayedNamesSurviveARestartInTheirOrder) {
  const std::vector<std::string> ticked = {"Wavelength", "Loss", "Date", "Samples"};
  app->SetDisplayedNames(ticked);
  EXPECT_EQ(app->GetDisplayPropertiesList(), (std::vector<int>{7, 0}));
  ASSERT_EQ(app->SaveAllSettings(), 0);
  CTrevanorApp next;
  next.LoadSettings();
  EXPECT_EQ(next.GetDisplayedNames(), ticked);
  EXPECT_EQ(next.GetDisplayPropertiesList(), (std::vector<int>{7, 0}));

  // None ticked is kept as none.
  next.SetDisplayedNames({});
  ASSERT_EQ(next.SaveAllSettings(), 0);
  CTrevanorApp none;
  none.LoadSettings();
  EXPECT_TRUE(none.GetDisplayedNames().empty());

  none.SetDisplayPropertiesList({1, 0});
  EXPECT_EQ(none.GetDisplayedNames(), (std::vector<std::string>{"PMD", "Date"}));
  ASSERT_EQ(none.SaveAllSettings(), 0);
  CTrevanorApp listed;
  listed.LoadSettings();
  EXPECT_EQ(listed.GetDisplayedNames(), (std::vector<std::string>{"PMD", "Date"}));
}

TEST_F(SettingsTest, LastUpdateCheckedNeedsThreeParts) {
  // No settings files exist here: the text written before the load stays.
  const std::time_t start = app->m_timeLastUpdateChecked;
  CTrevanorApp partial;
  partial.WriteSettingString("Options", "LastUpdateChecked", "2024/03");
  partial.LoadSettings();
  EXPECT_EQ(partial.m_timeLastUpdateChecked, start);
  std::tm tm{};
  localtime_r(&start, &tm);
  EXPECT_EQ(tm.tm_year, 71);
  EXPECT_EQ(tm.tm_mday, 1);

  CTrevanorApp full;
  full.WriteSettingString("Options", "LastUpdateChecked", "2024/03/05");
  full.LoadSettings();
  localtime_r(&full.m_timeLastUpdateChecked, &tm);
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 5);
  EXPECT_EQ(tm.tm_hour, 0);
}

// Each of the three files is written whatever became of the others: a
// file that cannot be replaced (here a folder in its place) keeps nothing
// from the ones after it. Each loss is logged and told in the status bar
// (its history keeps every one); the files still written take the new
// settings.
TEST_F(SettingsTest, EachSettingsFileIsWrittenWhenAnotherOneFails) {
  const std::string files[] = {"travo_settings.cfg", "travo_settings_persistent.cfg", "ReportSettings.cfg"};
  const struct {
    const char* name;
    std::vector<int> failing;  // indexes into `files`
  } cases[] = {
      {"the settings file", {0}},
      {"the persistent file", {1}},
      {"the report settings", {2}},
      {"both settings files", {0, 1}},
  };
  CPropertyList report;
  app->SetReportSettings(&report);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app->WriteSettingString("", "Mark", "old");
    app->GetPersistentList().SetString("Mark", "old");
    report.SetString("Mark", "old");
    ASSERT_EQ(app->SaveAllSettings(), 0);
    for (const int failing : c.failing) {
      std::filesystem::remove(Folder() + files[failing]);
      std::filesystem::create_directory(Folder() + files[failing]);
    }
    app->WriteSettingString("", "Mark", "new");
    app->GetPersistentList().SetString("Mark", "new");
    report.SetString("Mark", "new");
    // A cleared status bar: each loss of this case is a new entry of its
    // history.
    app->SetStatusMessage("");
    const size_t historyBefore = app->GetMessageHistory().size();
    g_GlobalProtocol.Open();
    const std::string logPath = g_GlobalProtocol.GetPath();
    std::vector<std::string> lost;
    EXPECT_EQ(app->SaveAllSettings(&lost), CPropertyList::kFileError);
    g_GlobalProtocol.Close();

    std::vector<std::string> told;
    const std::vector<std::string> history = app->GetMessageHistory();
    for (size_t i = historyBefore; i < history.size(); ++i) told.push_back(history[i]);
    ASSERT_EQ(lost.size(), c.failing.size());
    ASSERT_EQ(told.size(), c.failing.size());
    for (size_t i = 0; i < c.failing.size(); ++i) {
      const std::string path = Folder() + files[c.failing[i]];
      EXPECT_EQ(lost[i].rfind("Settings not saved in " + path + ": ", 0), 0u) << lost[i];
      EXPECT_NE(told[i].find(lost[i]), std::string::npos) << told[i];
    }
    EXPECT_NE(travo::test::ReadText(logPath).find("Settings not saved"), std::string::npos);
    for (int i = 0; i < 3; ++i) {
      if (std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end()) continue;
      SCOPED_TRACE(files[i]);
      CPropertyList written;
      ASSERT_EQ(written.LoadBinary(Folder() + files[i]), 0);
      EXPECT_EQ(written.GetStringEx("Mark"), "new");
    }
    for (const int failing : c.failing) std::filesystem::remove(Folder() + files[failing]);
  }
  // Told in the status bar, not asked: the box comes once the GUI runs.
  EXPECT_TRUE(prompts.Requests().empty());
}

// A caller that takes the losses (the saves of a stop and of the exit, which
// say each on standard error, where the unattended boxes of a stop go too)
// gets no box of them besides, only the status line; a save without one (a
// change of the options) gets the session's one box.
TEST_F(SettingsTest, ASaveWhoseCallerTakesTheLossesShowsNoBoxOfThem) {
  travo::ResetLostWrites();
  // A folder in place of the settings file: it cannot be replaced.
  const std::string blocked = Folder() + "travo_settings.cfg";
  std::filesystem::create_directories(blocked);
  app->SetStatusMessage("");
  std::vector<std::string> lost;
  EXPECT_EQ(app->SaveAllSettings(&lost), CPropertyList::kFileError);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(travo::LostWriteCount(travo::LostWrite::kSettings), 0);
  ASSERT_FALSE(app->GetMessageHistory().empty());
  EXPECT_NE(app->GetMessageHistory().back().find(lost[0]), std::string::npos);
  EXPECT_EQ(app->SaveAllSettings(), CPropertyList::kFileError);
  EXPECT_EQ(travo::LostWriteCount(travo::LostWrite::kSettings), 1);
  std::filesystem::remove(blocked);
  travo::ResetLostWrites();
}

// Settings that the exit could not save are said on standard error, the
// last word of a program whose window is gone, and once at the next start:
// on standard error, in the status bar and in a box.
TEST_F(SettingsTest, SettingsLostAtExitAreToldAtExitAndOnceAtTheNextStart) {
  const std::string path = Folder() + "travo_settings.cfg";
  std::filesystem::create_directories(path);
  app->SetInitialised();
  ::testing::internal::CaptureStderr();
  app->ExitInstance();
  const std::string atExit = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(atExit.find("Travo: Settings not saved in " + path + ": "), std::string::npos) << atExit;
  std::filesystem::remove(path);
  // What the exit handed to the window thread belongs to the session that
  // ended: a real program has no window left to run it.
  dispatcher.RunPending();

  // The next start, and the one after it.
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "next start" : "the start after it");
    const size_t asked = prompts.Requests().size();
    const std::string atStart = StartAgain(app, dispatcher);
    app->Notices().TellStartNotices();
    dispatcher.RunPending();
    const std::vector<travo::PromptRecord> requests = prompts.Requests();
    if (!first) {
      EXPECT_EQ(atStart, "");
      EXPECT_EQ(requests.size(), asked);
      continue;
    }
    EXPECT_NE(
        atStart.find("Travo: The settings of the last session were not saved:\nTravo: Settings not saved in " + path),
        std::string::npos)
        << atStart;
    ASSERT_EQ(requests.size(), asked + 1);
    EXPECT_EQ(requests.back().text.rfind(
                  "The settings of the last session were not saved:\nSettings not saved in " + path + ": ", 0),
              0u)
        << requests.back().text;
    EXPECT_EQ(app->GetLastStatus(), requests.back().text);
  }
}

// A settings file damaged in any of the ways a crash, a cut copy or another
// program leaves it: what reads whole is used (the instruments with it), the
// damaged bytes are kept beside it, and the start says so on standard error,
// then in the status bar and a box. Before, the program came up with no
// instruments, said nothing and wrote a default over the file at its exit.
TEST_F(SettingsTest, ADamagedSettingsFileIsReadAsFarAsItGoesKeptBesideAndTold) {
  constexpr int kDevices = 16;
  CPropertyList whole;
  {
    auto instruments = std::make_unique<CPropertyList>();
    instruments->SetInt("nInstruments", kDevices);
    whole.SetChildList("Instruments", std::move(instruments));
    for (int i = 0; i < kDevices; ++i) {
      auto device = std::make_unique<CPropertyList>();
      device->SetString("ClassName", "CDeviceNoSuchClass");
      device->SetString("DeviceIDString", std::to_string(i + 1));
      whole.SetChildList(travo::StrFormat("Instruments\\Instruments%d", i), std::move(device));
    }
  }
  const std::string path = Folder() + "travo_settings.cfg";
  std::filesystem::create_directories(Folder());
  ASSERT_EQ(whole.SaveBinary(path), 0);
  const std::string bytes = travo::test::ReadText(path);

  // 70 lists, each inside the one before, behind the devices.
  CPropertyList deep;
  {
    auto inner = std::make_unique<CPropertyList>();
    for (int level = 0; level < 70; ++level) {
      auto outer = std::make_unique<CPropertyList>();
      outer->SetChildList("level", std::move(inner));
      inner = std::move(outer);
    }
    for (int i = 0; i < kDevices; ++i) {
      auto device = std::make_unique<CPropertyList>();
      device->SetString("ClassName", "CDeviceNoSuchClass");
      deep.SetChildList(travo::StrFormat("Instruments\\Instruments%d", i), std::move(device));
    }
    deep.SetChildList("Deep", std::move(inner));
  }
  const std::string deepPath = Folder() + "deep.cfg";
  ASSERT_EQ(deep.SaveBinary(deepPath), 0);
  const std::string deepBytes = travo::test::ReadText(deepPath);
  std::filesystem::remove(deepPath);

  std::string nanBytes = bytes;
  {
    // The count's value: 8 bytes after its type and flags, big-endian.
    const size_t name = nanBytes.find("nInstruments");
    ASSERT_NE(name, std::string::npos);
    const size_t value = name - 4 - 8;
    const char nan[8] = {0x7f, static_cast<char>(0xf8), 0, 0, 0, 0, 0, 0};
    nanBytes.replace(value, 8, nan, 8);
  }
  std::string counted = bytes;
  counted.replace(4, 4, "\xff\xff\xff\xff", 4);
  std::string random(bytes.size(), '\0');
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);

  const struct {
    const char* name;
    std::string file;
    int instruments;  // the count the start works with
  } cases[] = {
      {"cut at 90 %", bytes.substr(0, bytes.size() * 9 / 10), kDevices},
      {"cut in its second device", bytes.substr(0, bytes.find("Instruments1") + 30), kDevices},
      {"count 0xFFFFFFFF", counted, kDevices},
      {"zeros behind it", bytes + std::string(1 << 20, '\0'), kDevices},
      {"nested 70 deep", deepBytes, kDevices},
      {"nInstruments NaN", nanBytes, kDevices},
      {"random bytes", random, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) std::filesystem::remove(entry.path());
    travo::test::WriteText(path, c.file);
    const size_t asked = prompts.Requests().size();
    const std::string said = StartAgain(app, dispatcher);
    EXPECT_EQ(app->GetSettingInt("Instruments", "nInstruments", -1), c.instruments);
    if (c.instruments > 0) {
      EXPECT_EQ(app->GetSettingString("Instruments\\Instruments0", "ClassName", ""), "CDeviceNoSuchClass");
    }
    // Kept beside, byte for byte.
    EXPECT_EQ(travo::test::ReadText(path + ".damaged"), c.file);
    EXPECT_NE(said.find("Travo: The settings file " + path + " is damaged: "), std::string::npos) << said;
    EXPECT_NE(said.find("The damaged file is kept as " + path + ".damaged."), std::string::npos) << said;
    app->Notices().TellStartNotices();
    dispatcher.RunPending();
    ASSERT_EQ(prompts.Requests().size(), asked + 1);
    EXPECT_EQ(prompts.Requests().back().text.rfind("The settings file " + path + " is damaged: ", 0), 0u);
    EXPECT_EQ(app->GetLastStatus(), prompts.Requests().back().text);
  }

  // A whole file is read without a word, and the start says nothing.
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) std::filesystem::remove(entry.path());
  travo::test::WriteText(path, bytes);
  EXPECT_EQ(StartAgain(app, dispatcher), "");
  EXPECT_EQ(app->GetSettingInt("Instruments", "nInstruments", -1), kDevices);
  EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
}

// A settings file the system cannot read (a failing disk; here a link to
// this process's memory file, whose first read gives EIO) is no damage: the
// start goes on with the defaults, takes nothing of it, keeps it beside
// itself and says why in the system's words.
TEST_F(SettingsTest, ASettingsFileThatCannotBeReadIsKeptBesideAndTold) {
  const std::string path = Folder() + "travo_settings.cfg";
  std::filesystem::create_directories(Folder());
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) std::filesystem::remove(entry.path());
  std::filesystem::create_symlink("/proc/self/mem", path);
  const size_t asked = prompts.Requests().size();
  const std::string said = StartAgain(app, dispatcher);
  const std::string told = "Could Not Open File: " + path + " could not be read (Input/output error)";
  EXPECT_NE(said.find("Travo: " + told + ". These settings start from their defaults. The file is kept as " + path +
                      ".damaged."),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("is damaged"), std::string::npos) << said;
  EXPECT_EQ(std::filesystem::read_symlink(path + ".damaged"), "/proc/self/mem");
  app->Notices().TellStartNotices();
  dispatcher.RunPending();
  ASSERT_EQ(prompts.Requests().size(), asked + 1);
  EXPECT_EQ(prompts.Requests().back().text.rfind(told, 0), 0u);
  // Nothing written through the link later.
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) std::filesystem::remove(entry.path());
}

TEST_F(SettingsTest, ReportSettingsLoadAndSaveWithTheStore) {
  CPropertyList report;
  report.SetString("Template", "Default.xml");
  app->SetReportSettings(&report);
  ASSERT_EQ(app->SaveAllSettings(), 0);
  EXPECT_TRUE(std::filesystem::exists(Folder() + "ReportSettings.cfg"));

  CTrevanorApp next;
  CPropertyList loaded;
  next.SetReportSettings(&loaded);
  next.LoadSettings();
  EXPECT_EQ(loaded.GetStringEx("Template"), "Default.xml");
}

TEST_F(SettingsTest, ReportSettingsHooksTakeOverTheReportFile) {
  int loads = 0, saves = 0;
  travo::SetReportSettingsHooks([&] { return ++loads, 0; }, [&] { return ++saves, 0; });
  CPropertyList report;
  report.SetString("Template", "Default.xml");
  app->SetReportSettings(&report);
  EXPECT_EQ(app->SaveAllSettings(), 0);
  app->LoadSettings();
  travo::SetReportSettingsHooks(nullptr, nullptr);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(loads, 1);
  // The hooks write the file; the application's own list is left out.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "ReportSettings.cfg"));
}

// The report settings come last: the hooks find both settings files
// written, and are reached also when a settings file fails.
TEST_F(SettingsTest, TheReportSettingsAreSavedAfterTheSettingsFiles) {
  std::vector<std::string> seen;
  travo::SetReportSettingsHooks(
      [] { return 0; },
      [&] {
        CPropertyList settings, persistent;
        settings.LoadBinary(Folder() + "travo_settings.cfg");
        persistent.LoadBinary(Folder() + "travo_settings_persistent.cfg");
        seen.push_back(travo::StrFormat("%s %d", settings.GetStringEx("Mark").c_str(),
                                        persistent.Find("Mark") ? persistent.GetInt("Mark") : -1));
        return 0;
      });
  app->WriteSettingString("", "Mark", "first");
  app->GetPersistentList().SetInt("Mark", 1);
  EXPECT_EQ(app->SaveAllSettings(), 0);
  app->WriteSettingString("", "Mark", "second");
  app->GetPersistentList().SetInt("Mark", 2);
  EXPECT_EQ(app->SaveAllSettings(), 0);

  // A persistent file that cannot be written: the report hook runs all the
  // same, after the settings file was written.
  std::filesystem::remove(Folder() + "travo_settings_persistent.cfg");
  std::filesystem::create_directory(Folder() + "travo_settings_persistent.cfg");
  app->WriteSettingString("", "Mark", "third");
  EXPECT_EQ(app->SaveAllSettings(), CPropertyList::kFileError);
  travo::SetReportSettingsHooks(nullptr, nullptr);
  std::filesystem::remove(Folder() + "travo_settings_persistent.cfg");
  EXPECT_EQ(seen, (std::vector<std::string>{"first 1", "second 2", "third -1"}));
}

TEST_F(SettingsTest, TheStoreTakesWritersOnSeveralThreads) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < 500; ++i) {
        app->WriteSettingInt(travo::StrFormat("T%d", t), travo::StrFormat("k%d", i), i);
        app->GetSettingString("Shared", "x", "");
      }
    });
  for (std::thread& writer : writers) writer.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(app->GetSettingNames(travo::StrFormat("T%d", t)).size(), 500u);
}

// The folders stored in the profile are the ones the application's save
// names are made in, and the version element is the program's version text.
TEST_F(SettingsTest, StoredFoldersGiveTheSaveNames) {
  travo::test::TempDir dir;
  const std::string docs = dir.Path().string() + "/docs/";
  std::filesystem::create_directories(docs);
  app->WriteProfileString("Options", "DocPath", docs);
  // The day's quick-save count lives in the profile, which an earlier test
  // of this process (or an earlier repeat) may have moved on today.
  app->WriteProfileString("Options", "QuickSaveDay", "");
  app->LoadSettings();
  EXPECT_EQ(app->m_Folders.DocPath(), docs);
  EXPECT_EQ(app->MakeNumberedFileName("Log", "tvb", false), docs + "Log_000000.tvb");
  const std::string quick = app->GetQuickSaveName();
  EXPECT_EQ(quick.rfind(docs, 0), 0u) << quick;
  EXPECT_NE(quick.find("_000000.tvb"), std::string::npos) << quick;
  EXPECT_EQ(app->GetSettingsList().GetStringEx("Version"), travo::GetVersionText());
}

}  // namespace
}  // namespace apptest

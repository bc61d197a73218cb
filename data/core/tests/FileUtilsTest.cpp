#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Containers.h"
#include "FileUtils.h"
#include "TestSupport.h"

using travo::test::ReadText;
using travo::test::ScopedEnv;
using travo::test::TempDir;
using travo::test::WriteText;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::string Digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

}  // namespace

TEST(Paths, SplittingAcceptsBothSeparators) {
  struct Case {
    const char* path;
    const char* fileName;
    const char* folder;
    const char* lastComponent;
  } cases[] = {
      {"C:\\data\\run1\\a.tvb", "a.tvb", "C:\\data\\run1", "run1"},
      {"C:\\data\\run1\\\\", "", "C:\\data\\run1\\", "run1"},
      {"C:\\data\\", "", "C:\\data", "data"},
      {"C:/data/", "", "C:/data", "data"},
      {"C:\\a.tvb", "a.tvb", "C:\\", "C:"},
      {"/home/u/run1/a.tvb", "a.tvb", "/home/u/run1", "run1"},
      {"/home/u/run1/", "", "/home/u/run1", "run1"},
      {"/a.tvb", "a.tvb", "/", ""},
      {"/", "", "/", ""},
      {"a.tvb", "a.tvb", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileNameOfPath(c.path), c.fileName) << c.path;
    EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << c.path;
    EXPECT_EQ(GetLastPathComponent(c.path), c.lastComponent) << c.path;
  }
}

TEST(Paths, SplitExtension) {
  struct Case {
    const char* name;
    const char* base;
    const char* extension;
  } cases[] = {
      {"trace.tvb", "trace", ".tvb"}, {".tvb", ".tvb", ""},   {"C:\\a.b\\file", "C:\\a", ".b\\file"},
      {"a.tar.gz", "a.tar", ".gz"},   {"noext", "noext", ""}, {"dot.", "dot", "."},
  };
  for (const Case& c : cases) {
    std::string extension = "stale";
    EXPECT_EQ(SplitExtension(c.name, extension), c.base) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
  }
}

TEST(Folders, TempFolderComesFromTheEnvironment) {
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(GetTempFolder(), "/var/tmp/x/");
  }
  ScopedEnv tmp("TMPDIR", std::nullopt);
  EXPECT_EQ(GetTempFolder(), "/tmp/");

  TempDir dir;
  std::string a = MakeTempFileName(dir.Path().string(), "log");
  std::string b = MakeTempFileName(dir.Path().string() + "/", "log");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(GetFolderOfPath(a), dir.Path().string());
  EXPECT_EQ(GetFileNameOfPath(a).rfind("log", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_EQ(fs::file_size(a), 0u);
  EXPECT_EQ(MakeTempFileName(dir.File("missing"), "log"), "");
}

TEST(Folders, UserFoldersFromUserDirsFileOrHome) {
  TempDir dir;
  std::string home = dir.Path().string();
  ScopedEnv homeEnv("HOME", home);
  ScopedEnv configEnv("XDG_CONFIG_HOME", home + "/cfg");
  ScopedEnv dataEnv("XDG_DATA_HOME", std::nullopt);

  // No user-dirs file: the usual names in the home folder.
  EXPECT_EQ(GetDesktopFolder(), home + "/Desktop/");
  EXPECT_EQ(GetMyDocumentsFolder(), home + "/Documents/");
  EXPECT_EQ(GetCommonAppDataFolder(), home + "/.local/share/");

  fs::create_directories(home + "/cfg");
  WriteText(home + "/cfg/user-dirs.dirs",
            "# written by the desktop\n"
            "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfl\xC3\xA4"
            "che\"\n"
            "XDG_DOCUMENTS_DIR=\"relative/ignored\"\n"
            "  XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  EXPECT_EQ(GetDesktopFolder(), home +
                                    "/Arbeitsfl\xC3\xA4"
                                    "che/");
  EXPECT_EQ(GetMyDocumentsFolder(), "/srv/docs/");

  {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(GetCommonAppDataFolder(), "/srv/data/");
  }
  ScopedEnv noHome("HOME", std::nullopt);
  ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(GetDesktopFolder(), "");
  EXPECT_EQ(GetMyDocumentsFolder(), "");
  EXPECT_EQ(GetCommonAppDataFolder(), "");
}

TEST(Files, ExistsAndSize) {
  TempDir dir;
  WriteText(dir.File("f.txt"), "12345");
  EXPECT_TRUE(FileExists(dir.File("f.txt")));
  EXPECT_EQ(GetFileSize(dir.File("f.txt")), 5);
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_EQ(GetFileSize(dir.File("missing")), -1);
  // A folder is not a file; a FIFO must not block the question.
  EXPECT_FALSE(FileExists(dir.Path().string()));
  EXPECT_EQ(GetFileSize(dir.Path().string()), -1);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(FileExists(dir.File("fifo")));
}

TEST(Files, ListFilesMatchesWildcardsInTheLastComponent) {
  TempDir dir;
  for (const char* name : {"a.tvb", "B.TVB", "c.txt", "noext", "x[1].tvb", "ckz.tmp12"}) WriteText(dir.File(name), "");
  fs::create_directory(dir.Path() / "sub.tvb");
  const std::string base = dir.Path().string();

  struct Case {
    std::string pattern;
    int files, folders;
    std::vector<std::string> want;
  } cases[] = {
      {base + "/*.tvb", 1, 0, {"B.TVB", "a.tvb", "x[1].tvb"}},
      {base + "/*.tvb", 1, 1, {"B.TVB", "a.tvb", "sub.tvb", "x[1].tvb"}},
      {base + "/*.tvb", 0, 1, {"sub.tvb"}},
      {base + "/*.tvb", 0, 0, {}},
      {base + "\\?.txt", 1, 0, {"c.txt"}},
      {base + "/x[1].*", 1, 0, {"x[1].tvb"}},
      {base + "/*.*", 1, 0, {"B.TVB", "a.tvb", "c.txt", "ckz.tmp12", "noext", "x[1].tvb"}},
      {base + "/ckz.tmp*.*", 1, 0, {"ckz.tmp12"}},
      {base + "/noext", 1, 0, {"noext"}},
      {base + "/", 1, 1, {}},
      {base + "/missing/*", 1, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(ListFiles(c.pattern, names, c.files, c.folders), 0);
    EXPECT_EQ(Sorted(names), c.want) << c.pattern << " " << c.files << c.folders;
  }

  EXPECT_EQ(DeleteMatchingFiles(base + "/", "*.tvb"), 0);
  std::vector<std::string> left;
  ListFiles(base + "/*", left, 1, 1);
  EXPECT_EQ(Sorted(left), (std::vector<std::string>{"c.txt", "ckz.tmp12", "noext", "sub.tvb"}));
}

TEST(Files, TruncateFileFrontKeepsTheTail) {
  const std::string content = Digits(100);
  struct Case {
    int32_t amount;
    std::string want;
  } cases[] = {
      {40, content.substr(60)},
      {-40, content.substr(40)},
      {100, content},
      {150, content},
      {0, ""},
      {-100, ""},
      {-150, ""},
      {INT32_MIN, ""},
  };
  TempDir dir;
  const std::string path = dir.File("log.txt");
  for (const Case& c : cases) {
    WriteText(path, content);
    ::chmod(path.c_str(), 0640);
    EXPECT_EQ(TruncateFileFront(path, c.amount), 1) << c.amount;
    EXPECT_EQ(ReadText(path), c.want) << c.amount;
    EXPECT_FALSE(fs::exists(path + ".tmp")) << c.amount;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640)) << c.amount;
  }

  // A missing file: nothing to cut for a positive amount, a failure otherwise.
  EXPECT_EQ(TruncateFileFront(dir.File("missing"), 10), 1);
  EXPECT_EQ(TruncateFileFront(dir.File("missing"), -10), 0);
  EXPECT_FALSE(fs::exists(dir.File("missing")));
  EXPECT_FALSE(fs::exists(dir.File("missing.tmp")));
}

TEST(Files, TruncateFileFrontFailureLeavesTheFileAlone) {
  TempDir dir;
  const std::string content = Digits(200);
  const std::string path = dir.File("log.txt");
  WriteText(path, content);

  // The work file cannot be created: its name beside a file of a name
  // near the longest one a folder takes is too long.
  const std::string longName = dir.File(std::string(250, 'n'));
  WriteText(longName, content);
  EXPECT_EQ(TruncateFileFront(longName, 10), 0);
  EXPECT_EQ(ReadText(longName), content);

  // A write fails half-way: the file-size limit stops it after 50 bytes.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{50, 50};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int result = TruncateFileFront(path, 120);
    ::_exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a failed write was reported as success";
  EXPECT_EQ(ReadText(path), content);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(Strings, ReplaceAllCount) {
  struct Case {
    std::string text, search, replacement;
    int count;
    std::string want;
  } cases[] = {
      {"a\\b\\c\\", "\\", "_", 3, "a_b_c_"},
      {"50%", "%", "", 1, "50"},
      {"line\nline\n", "\n", "", 2, "lineline"},
      {"%D at %D", "%D", "2024", 2, "2024 at 2024"},
      // A replacement holding the search text ends and is not searched again.
      {"a-a", "a", "aa", 2, "aa-aa"},
      {"%D", "%D", "[%D]", 1, "[%D]"},
      {"abc", "", "x", 0, "abc"},
      {"abc", "z", "x", 0, "abc"},
  };
  for (Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReplaceAllCount(text, c.search, c.replacement), c.count) << c.text;
    EXPECT_EQ(text, c.want) << c.text;
  }
}

TEST(Strings, FindAndSort) {
  std::vector<std::string> list{"beta", "Alpha", "alpha", "\xC3\xA9t\xC3\xA9", "Beta"};
  EXPECT_EQ(FindStringInArray(list, "alpha", 0), 2);
  EXPECT_EQ(FindStringInArray(list, "ALPHA", 1), 1);
  EXPECT_EQ(FindStringInArray(list, "ALPHA", 0), -1);
  EXPECT_EQ(FindStringInArray(list, "gamma", 1), -1);
  EXPECT_EQ(FindStringInArray({}, "x", 1), -1);

  SortStrings(list, 0);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "Beta", "alpha", "beta", "\xC3\xA9t\xC3\xA9"}));
  SortStrings(list, 1);
  EXPECT_EQ(list, (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "beta", "alpha", "Beta", "Alpha"}));
}

namespace {
// Records what FillListControl does to a list control.
class FakeList : public IReportListControl {
 public:
  void DeleteAllItems() override { rows.clear(); }
  bool DeleteColumn(int column) override {
    if (stuck || column >= static_cast<int>(columns.size())) return false;
    columns.erase(columns.begin() + column);
    return true;
  }
  int GetColumnCount() const override { return static_cast<int>(columns.size()); }
  int InsertColumn(int column, const std::string& heading, int width) override {
    columns.insert(columns.begin() + column, {heading, width});
    return column;
  }
  int InsertItem(int row, const std::string& text) override {
    rows.insert(rows.begin() + row, std::vector<std::string>(columns.size()));
    rows[static_cast<size_t>(row)][0] = text;
    return row;
  }
  void SetItemText(int row, int column, const std::string& text) override {
    rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)) = text;
  }
  int GetClientWidth() const override { return 301; }

  std::vector<std::pair<std::string, int>> columns{{"old", 10}, {"old2", 10}};
  std::vector<std::vector<std::string>> rows{{"x", "y"}};
  bool stuck = false;
};
}  // namespace

TEST(ListControl, FillRebuildsColumnsAndRows) {
  FakeList list;
  EXPECT_EQ(FillListControl(list, {"A", "B", "C"}, {"1", "2", "3", "4", "5", "6", "7"}), 0);
  EXPECT_EQ(list.columns, (std::vector<std::pair<std::string, int>>{{"A", 100}, {"B", 100}, {"C", 100}}));
  // Seven cells fill two rows of three; the seventh is left out.
  EXPECT_EQ(list.rows, (std::vector<std::vector<std::string>>{{"1", "2", "3"}, {"4", "5", "6"}}));

  FakeList untouched;
  EXPECT_NE(FillListControl(untouched, {}, {"1"}), 0);
  EXPECT_EQ(untouched.columns.size(), 2u);
  EXPECT_EQ(untouched.rows.size(), 1u);

  FakeList stuck;  // a control that refuses to drop columns must not hang us
  stuck.stuck = true;
  EXPECT_EQ(FillListControl(stuck, {"A"}, {"1"}), 0);
}

TEST(TextOutput, NumberWithDecimalChar) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = ::open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  WriteNumberWithDecimalChar(stream, "%.3f", 2.5, ',');
  WriteNumberWithDecimalChar(stream, ";%g;", 1e-3, ',');
  WriteNumberWithDecimalChar(stream, "%.3f", -1.25, '.');
  // Far wider than any fixed buffer would hold.
  WriteNumberWithDecimalChar(stream, "|%300.1f", 7.5, ',');
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text, "2,500;0,001;-1.250|" + std::string(297, ' ') + "7,5");
}

TEST(InMemorySerialization, RoundTripThroughBytes) {
  CSimpleArray<int> a;
  for (int i = 0; i < 3000; ++i) a.Add(i * 7);
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(SerializeToBytes(a, bytes), 0);
  ASSERT_EQ(bytes.size(), 4u + 3000 * 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0xB8, 0x0B, 0, 0}));

  CSimpleArray<int> b;
  const std::vector<uint8_t> copy = bytes;
  EXPECT_EQ(SerializeFromBytes(bytes, b), 0);
  EXPECT_EQ(bytes, copy);  // the caller's buffer is only read
  ASSERT_EQ(b.GetSize(), 3000);
  EXPECT_EQ(b.GetAt(2999), 2999 * 7);

  bytes.resize(100);
  try {
    SerializeFromBytes(bytes, b);
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
  EXPECT_THROW(SerializeFromBuffer(nullptr, 0, b), CArchiveException);

  CMemFile file;
  file.Write("abc", 3);
  EXPECT_EQ(SeekFileToStart(file), 0u);
  EXPECT_EQ(file.GetPosition(), 0u);
}

TEST(Shell, OpenFileStartsTheDesktopOpenerWithoutWaiting) {
  TempDir dir;
  const std::string bin = dir.File("bin");
  const std::string work = dir.File("work");
  fs::create_directories(bin);
  fs::create_directories(work);
  WriteText(work + "/report.txt", "r");
  // A stand-in opener that records its argument and working folder.
  const std::string log = dir.File("opened.log");
  WriteText(bin + "/xdg-open",
            "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$(pwd)\" > '" + log + ".part'\nmv '" + log + ".part' '" + log + "'\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);

  {
    ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    EXPECT_GT(ShellOpenFile("report.txt", work), 32);
    for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadText(log), "report.txt|" + work);

    EXPECT_EQ(ShellOpenFile("missing.txt", work), kShellOpenFileNotFound);
    EXPECT_EQ(ShellOpenFile(work + "/report.txt", dir.File("no-folder")), kShellOpenPathNotFound);
  }
  ScopedEnv path("PATH", dir.File("empty"));
  EXPECT_EQ(ShellOpenFile(work + "/report.txt", ""), kShellOpenNoAssociation);
}

TEST(Shell, TheTextEditorIsTheDesktopsPlainTextProgramOrAKnownEditor) {
  TempDir dir;
  const std::string config = dir.File("config");
  const std::string data = dir.File("data");
  const std::string bin = dir.File("bin");
  fs::create_directories(config);
  fs::create_directories(data + "/applications");
  fs::create_directories(bin);
  ScopedEnv configHome("XDG_CONFIG_HOME", config);
  ScopedEnv configDirs("XDG_CONFIG_DIRS", dir.File("no-config"));
  ScopedEnv dataHome("XDG_DATA_HOME", data);
  ScopedEnv dataDirs("XDG_DATA_DIRS", dir.File("no-data"));
  ScopedEnv path("PATH", bin);
  auto entry = [&](const std::string& name, const std::string& body) {
    WriteText(data + "/applications/" + name, "[Desktop Action New]\nExec=wrong\n[Desktop Entry]\n" + body);
  };
  entry("plain.desktop", "Name=Plain\nExec=plain-edit --new-window %U\n");
  entry("quoted.desktop", "Exec=\"/opt/My Editor/ed\" --title 100%% %i %f\n");
  entry("bare.desktop", "Exec=bare-edit\n");
  entry("console.desktop", "Exec=vi %f\nTerminal=true\n");
  WriteText(bin + "/mousepad", "#!/bin/sh\n");
  fs::permissions(bin + "/mousepad", fs::perms::owner_all);
  struct Case {
    const char* defaults;  // the text/plain entry of mimeapps.list; null: no list
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {"missing.desktop;plain.desktop;", {"plain-edit", "--new-window", "t.xml"}},
      {"quoted.desktop", {"/opt/My Editor/ed", "--title", "100%", "t.xml"}},
      {"bare.desktop", {"bare-edit", "t.xml"}},
      {"console.desktop", {"mousepad", "t.xml"}},  // a terminal editor would not be seen
      {nullptr, {"mousepad", "t.xml"}},
  };
  for (const Case& c : cases) {
    if (c.defaults)
      WriteText(config + "/mimeapps.list", std::string("[Added Associations]\ntext/plain=bare.desktop\n"
                                                       "[Default Applications]\ntext/plain=") +
                                               c.defaults + "\n");
    else
      fs::remove(config + "/mimeapps.list");
    EXPECT_EQ(TextEditorCommand("t.xml"), c.command) << (c.defaults ? c.defaults : "no list");
  }
  fs::remove(bin + "/mousepad");
  EXPECT_TRUE(TextEditorCommand("t.xml").empty());
  // The file and folder are checked before any program is looked for (the
  // start itself is the desktop opener's, tested above).
  EXPECT_EQ(OpenInTextEditor("t.xml", config), kShellOpenFileNotFound);
  EXPECT_EQ(OpenInTextEditor("t.xml", dir.File("no-folder")), kShellOpenPathNotFound);
}

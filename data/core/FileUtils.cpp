#include "FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "Archive.h"
#include "AtomicFile.h"
#include "File.h"
#include "StreamPrimitives.h"

extern char** environ;

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() { return EnvValue("HOME"); }

// An XDG base-folder variable; relative values are invalid and ignored.
std::string XdgFolder(const char* name) {
  std::string value = EnvValue(name);
  return !value.empty() && value[0] == '/' ? value : "";
}

// The value of `key` in the XDG user-dirs file (lines KEY="$HOME/Name" or
// KEY="/absolute/path"); the last valid assignment counts. Empty when absent.
std::string UserDirFromFile(const std::string& key, const std::string& home) {
  std::string config = XdgFolder("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::string text;
  if (ReadFileToString(config + "/user-dirs.dirs", text) != 0) return {};

  std::string found;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string_view line(text.data() + lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    if (line.substr(0, key.size()) != key || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view raw = line.substr(key.size() + 1);
    if (raw.size() < 2 || raw.front() != '"') continue;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '\\' && i + 1 < raw.size()) {
        value += raw[++i];
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value += c;
      }
    }
    if (!closed) continue;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      value = home + value.substr(5);
    }
    if (value.empty() || value[0] != '/') continue;
    found = value;
  }
  return found;
}

std::string UserFolder(const char* key, const char* fallbackName) {
  std::string home = HomeFolder();
  std::string folder = UserDirFromFile(key, home);
  if (!folder.empty()) return WithTrailingSlash(folder);
  if (home.empty()) return {};
  return WithTrailingSlash(WithTrailingSlash(home) + fallbackName);
}

// Opens for reading without blocking on a FIFO or device, and refuses
// folders. -1 when that is not possible.
int OpenForReading(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The file's length in 64 bits, -1 when it cannot be opened for reading.
int64_t FileLength(const std::string& path) {
  struct stat st {};
  int fd = OpenForReading(path, st);
  if (fd < 0) return -1;
  ::close(fd);
  return static_cast<int64_t>(st.st_size);
}

bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A wildcard name ('*' and '?') as an fnmatch pattern: '[' is literal here.
std::string ToFnmatchPattern(const std::string& name) {
  std::string pattern;
  for (char c : name) {
    if (c == '[') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool IsFolderEntry(const std::string& folder, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
  struct stat st {};
  return ::stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string GetTempFolder() {
  std::string folder = EnvValue("TMPDIR");
  return WithTrailingSlash(folder.empty() ? "/tmp" : folder);
}

std::string MakeTempFileName(const std::string& folder, const std::string& prefix) {
  std::string name = folder;
  if (!name.empty() && !IsSeparator(name.back())) name += '/';
  name += prefix + "XXXXXX.tmp";
  int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

std::string GetDesktopFolder() { return UserFolder("XDG_DESKTOP_DIR", "Desktop"); }

std::string GetMyDocumentsFolder() { return UserFolder("XDG_DOCUMENTS_DIR", "Documents"); }

std::string GetCommonAppDataFolder() {
  std::string folder = XdgFolder("XDG_DATA_HOME");
  if (!folder.empty()) return WithTrailingSlash(folder);
  std::string home = HomeFolder();
  return home.empty() ? std::string() : WithTrailingSlash(home) + ".local/share/";
}

std::string GetFileNameOfPath(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string GetFolderOfPath(const std::string& path) {
  // Cuts at the last separator, but keeps a root: one or two leading
  // separators, or a drive "X:" with its separator.
  size_t n = path.size(), i = 0, cut = 0;
  if (i < n && IsSeparator(path[i])) cut = ++i;
  if (i < n && IsSeparator(path[i])) cut = ++i;
  if (i == 0 && n >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    cut = i = 2;
    if (i < n && IsSeparator(path[i])) cut = ++i;
  }
  for (; i < n; ++i)
    if (IsSeparator(path[i])) cut = i;
  return path.substr(0, cut);
}

std::string GetLastPathComponent(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  return GetFileNameOfPath(folder);
}

std::string SplitExtension(const std::string& name, std::string& extension) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    extension.clear();
    return name;
  }
  extension = name.substr(dot);
  return name.substr(0, dot);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  int fd = OpenForReading(path, st);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int32_t GetFileSize(const std::string& path) {
  int64_t length = FileLength(path);
  return length > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(length);
}

namespace {

// Checks the file and folder as the desktop's opener would: 0 when both are
// there, else the ShellOpenFile code.
int CheckFileToOpen(const std::string& file, const std::string& folder) {
  if (file.empty()) return kShellOpenFileNotFound;
  struct stat st {};
  if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kShellOpenPathNotFound;
  std::string target = file[0] == '/' || folder.empty() ? file : WithTrailingSlash(folder) + file;
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT ? kShellOpenFileNotFound : kShellOpenPathNotFound;
  return 0;
}

// Starts the program of `command` (looked up on the PATH) in `folder`
// without waiting for it.
int SpawnDetached(std::vector<std::string> command, const std::string& folder) {
  if (command.empty()) return kShellOpenNoAssociation;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kShellOpenOutOfResources;
  std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> guard(
      &actions, posix_spawn_file_actions_destroy);
  if (!folder.empty() && posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) != 0)
    return kShellOpenOutOfResources;

  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (rc == ENOENT || rc == EACCES) return kShellOpenNoAssociation;
  if (rc != 0) return kShellOpenOutOfResources;
  // Nobody waits for the program; a detached thread reaps it when it ends so
  // that it does not linger as a zombie.
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the ended program stays a zombie until we exit.
  }
  return kShellOpenStarted;
}

std::string EnvOr(const char* name, const std::string& otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : otherwise;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string TrimmedLine(std::string line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
  return line.substr(start);
}

// The value of `key` in section `section` of a desktop-style key file;
// nothing when the file, the section or the key is missing.
std::optional<std::string> KeyFileValue(const std::string& path, const std::string& section, const std::string& key) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = TrimmedLine(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inSection = line == "[" + section + "]";
      continue;
    }
    if (!inSection) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || TrimmedLine(line.substr(0, equals)) != key) continue;
    return TrimmedLine(line.substr(equals + 1));
  }
  return std::nullopt;
}

// The Exec line split into arguments (double quotes group, a backslash
// escapes inside them); %f, %F, %u and %U become the file, %% a percent
// sign, other field codes are dropped. The file is appended when no code
// names it.
std::vector<std::string> ExecArguments(const std::string& exec, const std::string& file) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false, quoted = false, fileGiven = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        current += exec[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = inArgument = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') {
        current += '%';
        inArgument = true;
      } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
        current += file;
        fileGiven = inArgument = true;
      }
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  // No program named: not a usable entry.
  if (arguments.empty() || arguments[0].empty()) return {};
  if (!fileGiven) arguments.push_back(file);
  return arguments;
}

bool OnPath(const std::string& program) {
  for (const std::string& folder : SplitList(EnvOr("PATH", "/usr/bin:/bin"), ':')) {
    const std::string path = WithTrailingSlash(folder) + program;
    if (::access(path.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

int ShellOpenFile(const std::string& file, const std::string& folder) {
  if (const int bad = CheckFileToOpen(file, folder); bad != 0) return bad;
  return SpawnDetached({"xdg-open", file}, folder);
}

std::vector<std::string> TextEditorCommand(const std::string& file) {
  const std::string home = EnvOr("HOME", "");
  const std::string configHome = EnvOr("XDG_CONFIG_HOME", home + "/.config");
  const std::string dataHome = EnvOr("XDG_DATA_HOME", home + "/.local/share");
  std::vector<std::string> dataDirs{dataHome};
  for (const std::string& dir : SplitList(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
    dataDirs.push_back(dir);
  std::vector<std::string> mimeLists{configHome + "/mimeapps.list"};
  for (const std::string& dir : SplitList(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
    mimeLists.push_back(dir + "/mimeapps.list");
  for (const std::string& dir : dataDirs) {
    mimeLists.push_back(dir + "/applications/mimeapps.list");
    mimeLists.push_back(dir + "/applications/defaults.list");
  }

  // The first list that names a default for plain text decides, in the
  // order the desktop reads them.
  for (const std::string& list : mimeLists) {
    const std::optional<std::string> ids = KeyFileValue(list, "Default Applications", "text/plain");
    if (!ids) continue;
    for (const std::string& id : SplitList(*ids, ';')) {
      for (const std::string& dir : dataDirs) {
        const std::string entry = dir + "/applications/" + id;
        const std::optional<std::string> exec = KeyFileValue(entry, "Desktop Entry", "Exec");
        if (!exec) continue;
        // An editor in a terminal would need a terminal to show it.
        if (KeyFileValue(entry, "Desktop Entry", "Terminal").value_or("false") == "true") break;
        std::vector<std::string> command = ExecArguments(*exec, file);
        if (!command.empty()) return command;
      }
    }
  }
  static const char* const kEditors[] = {"gnome-text-editor", "gedit",   "kate", "kwrite", "mousepad", "pluma", "xed",
                                         "featherpad",        "leafpad", "geany"};
  for (const char* editor : kEditors) {
    if (OnPath(editor)) return {editor, file};
  }
  return {};
}

int OpenInTextEditor(const std::string& file, const std::string& folder) {
  if (const int bad = CheckFileToOpen(file, folder); bad != 0) return bad;
  std::vector<std::string> command = TextEditorCommand(file);
  if (command.empty()) return ShellOpenFile(file, folder);
  return SpawnDetached(std::move(command), folder);
}

// ---------------------------------------------------------------------------

int ListFiles(const std::string& pattern, std::vector<std::string>& names, int includeFiles, int includeFolders) {
  names.clear();
  if (!includeFiles && !includeFolders) return 0;
  size_t sep = pattern.find_last_of("/\\");
  std::string folder = sep == std::string::npos ? "." : sep == 0 ? "/" : pattern.substr(0, sep);
  std::string name = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  if (name.empty()) return 0;

  std::string match = ToFnmatchPattern(name);
  // "name.*" also matches "name" without any extension, as it always has.
  std::string matchBare = EndsWith(name, ".*") ? ToFnmatchPattern(name.substr(0, name.size() - 2)) : std::string();

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (::fnmatch(match.c_str(), entry->d_name, FNM_CASEFOLD) != 0 &&
        (matchBare.empty() || ::fnmatch(matchBare.c_str(), entry->d_name, FNM_CASEFOLD) != 0))
      continue;
    bool isFolder = IsFolderEntry(folder, entry);
    if (isFolder ? includeFolders : includeFiles) names.push_back(std::move(entryName));
  }
  return 0;
}

int DeleteMatchingFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  ListFiles(folder + pattern, names, 1, 0);
  for (const std::string& name : names) ::unlink((folder + name).c_str());
  return 0;
}

// ---------------------------------------------------------------------------

int TruncateFileFront(const std::string& path, int32_t amount) {
  int64_t size = FileLength(path);
  int64_t skip = amount < 0 ? -int64_t{amount} : size - amount;
  if (skip < 1) return 1;
  // Only a regular file can be rewritten (a FIFO or device would block or
  // never end).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;

  CFile source;
  if (!source.Open(path, CFile::modeRead | CFile::typeBinary)) return 0;
  // The tail goes to a new file that replaces the original only once every
  // write worked; it keeps the file's permissions.
  std::vector<uint8_t> buffer(65536);
  const bool saved = travo::WriteFileAtomically(path, [&](CFile& target) {
    source.Seek(skip, CFile::begin);
    for (;;) {
      unsigned n = source.Read(buffer.data(), static_cast<unsigned>(buffer.size()));
      target.Write(buffer.data(), n);
      if (n < buffer.size()) break;
    }
    return true;
  });
  source.Close();
  return saved ? 1 : 0;
}

// ---------------------------------------------------------------------------

int ReplaceAllCount(std::string& text, const std::string& search, const std::string& replacement) {
  if (search.empty()) return 0;
  int count = 0;
  for (size_t pos = text.find(search); pos != std::string::npos; pos = text.find(search, pos)) {
    text.replace(pos, search.size(), replacement);
    pos += replacement.size();
    ++count;
  }
  return count;
}

int FindStringInArray(const std::vector<std::string>& array, const std::string& text, int ignoreCase) {
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  auto equal = [&](const std::string& a) {
    if (!ignoreCase) return a == text;
    return a.size() == text.size() &&
           std::equal(a.begin(), a.end(), text.begin(), [&](char x, char y) { return lower(x) == lower(y); });
  };
  for (size_t i = 0; i < array.size(); ++i)
    if (equal(array[i])) return static_cast<int>(i);
  return -1;
}

void SortStrings(std::vector<std::string>& array, int descending) {
  // std::string compares its bytes as unsigned characters, as strcmp does.
  if (descending)
    std::sort(array.begin(), array.end(), std::greater<>());
  else
    std::sort(array.begin(), array.end());
}

int FillListControl(IReportListControl& list, const std::vector<std::string>& headers,
                    const std::vector<std::string>& cells) {
  if (headers.empty()) return 17;
  const int columns = static_cast<int>(headers.size());
  list.DeleteAllItems();
  for (int left = list.GetColumnCount(); left > 0 && list.GetColumnCount() > 0; --left)
    if (!list.DeleteColumn(0)) break;
  const int width = list.GetClientWidth() / columns;
  for (int c = 0; c < columns; ++c) list.InsertColumn(c, headers[static_cast<size_t>(c)], width);
  const size_t rows = cells.size() / headers.size();
  for (size_t r = 0; r < rows; ++r) {
    const int row = static_cast<int>(r);
    list.InsertItem(row, cells[r * headers.size()]);
    for (int c = 1; c < columns; ++c) list.SetItemText(row, c, cells[r * headers.size() + static_cast<size_t>(c)]);
  }
  return 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void WriteNumberWithDecimalChar(FILE* stream, const char* format, double value, char decimalChar) {
  if (!stream || !format) return;
  int length = std::snprintf(nullptr, 0, format, value);
  if (length < 0) return;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<size_t>(length));
  std::replace(text.begin(), text.end(), '.', decimalChar);
  std::fputs(text.c_str(), stream);
}
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------

int SerializeToBytes(CObject& object, std::vector<uint8_t>& bytes) {
  CMemFile file(10000);
  SeekFileToStart(file);
  CArchive ar(&file, CArchive::store, 4096);
  object.Serialize(ar);
  ar.Close();
  bytes = file.GetBytes();
  file.Close();
  return 0;
}

int SerializeFromBuffer(const uint8_t* buffer, size_t length, CObject& object) {
  if (length > std::numeric_limits<unsigned>::max()) throw CArchiveException(CArchiveException::genericException);
  // A loading archive never writes, so the caller's block stays unchanged.
  CMemFile file;
  file.Attach(const_cast<uint8_t*>(buffer), static_cast<unsigned>(length), 0);
  SeekFileToStart(file);
  CArchive ar(&file, CArchive::load, 4096);
  object.Serialize(ar);
  ar.Close();
  file.Detach();
  return 0;
}

int SerializeFromBytes(const std::vector<uint8_t>& bytes, CObject& object) {
  return SerializeFromBuffer(bytes.data(), bytes.size(), object);
}

uint64_t SeekFileToStart(CFile& file) { return file.Seek(0, CFile::begin); }

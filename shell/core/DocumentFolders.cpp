#include "DocumentFolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "AtomicFile.h"
#include "FileUtils.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "PromptHost.h"
#include "services/AppProfile.h"
#include "services/AppSettings.h"

namespace travo {

namespace {

constexpr int kMaxNameTries = 10000;
constexpr size_t kMaxNumberedMatches = 1000;
constexpr const char* kLogCopyName = "travo.log.txt";

std::tm LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string FormatTime(const std::tm& time, const char* format) {
  char text[64] = {};
  std::strftime(text, sizeof text, format, &time);
  return text;
}

// A folder setting as the start of a path.
std::string AsFolder(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + '/';
}

// True when nothing at all (file, folder, link) has this name.
bool IsFree(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A setting's text as part of a file name: its '%' removed (so it cannot
// bring in a placeholder) and '/' made '_' (so it cannot name another folder).
std::string NamePart(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%') continue;
    out.push_back(c == '/' ? '_' : c);
  }
  return out;
}

void ShowMessage(const std::string& text, unsigned icon) { PromptHost().MessageBox(text, std::string(), MB_OK | icon); }

// Deletes the files in a folder of ours (links as links, never followed),
// then the folder; a folder that holds folders stays.
void RemoveFlatFolder(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + '/' + name;
    if (!IsRealFolder(path)) ::unlink(path.c_str());
  }
  dir.reset();
  ::rmdir(folder.c_str());
}

}  // namespace

bool ShellFileOpener::OpenFile(const std::string& file, const std::string& folder) {
  return ShellOpenFile(file, folder) > 32;
}

DocumentFolders::DocumentFolders() : m_localTime(LocalTimeNow) {}

void DocumentFolders::SetLocalTimeSource(LocalTimeSource source) {
  m_localTime = source ? std::move(source) : LocalTimeSource(LocalTimeNow);
}

void DocumentFolders::SetFileOpener(IFileOpener* opener) { m_opener = opener; }

int DocumentFolders::CreateDocumentFolders(std::vector<std::string>* problems) {
  struct Folder {
    std::string& path;
    const char* defaultName;
    const char* role;
    const char* failure;
  } folders[] = {{m_docPath, "My Trevanor Files/", "document", "Could not create document directory"},
                 {m_historyPath, "My Trevanor History/", "history", "Could not create history directory"}};
  std::vector<std::string> found;
  for (Folder& folder : folders) {
    std::string documents = GetMyDocumentsFolder();
    // Without a home there is no documents folder; a bare relative name
    // would land wherever the program happens to run.
    const std::string fallback = documents.empty() ? std::string() : documents + folder.defaultName;
    // A setting that names no folder (a zero byte in it, a relative name)
    // would put the files somewhere nobody looks, or nowhere: the default.
    if (!folder.path.empty() && (folder.path.find('\0') != std::string::npos || folder.path.front() != '/')) {
      std::string shown = folder.path;
      std::replace(shown.begin(), shown.end(), '\0', '?');
      found.push_back(StrFormat(
          "The %s directory setting \"%s\" is no usable folder (%s): %s is used instead.", folder.role, shown.c_str(),
          folder.path.find('\0') != std::string::npos ? "it holds a zero byte" : "it is not absolute",
          fallback.empty() ? "no folder" : fallback.c_str()));
      folder.path = fallback;
    }
    if (folder.path.empty()) folder.path = fallback;
    struct stat st {};
    const bool existed = !folder.path.empty() && ::stat(folder.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const std::string problem = FolderWriteProblem(folder.path, 0755);
    if (!problem.empty()) {
      // The folder and the cause, so that the user can mend it.
      if (existed)
        found.push_back(
            StrFormat("The %s directory %s cannot be written: %s.", folder.role, folder.path.c_str(), problem.c_str()));
      else
        found.push_back(StrFormat("%s %s: %s.", folder.failure, folder.path.c_str(), problem.c_str()));
    }
    // A save that was killed half-way left its temporary file here: up to
    // the size of the file it was writing, for good otherwise.
    if (existed || problem.empty()) RemoveStaleTemporaryFiles(folder.path);
  }
  for (const std::string& text : found) g_GlobalProtocol.LogWarning(text.c_str(), __FILE__, __LINE__);
  if (problems) {
    problems->insert(problems->end(), found.begin(), found.end());
  } else if (!found.empty()) {
    std::string text;
    for (const std::string& line : found) text += (text.empty() ? "" : "\n") + line;
    ShowMessage(text, MB_ICONEXCLAMATION);
  }
  return 0;
}

std::string DocumentFolders::NextSaveName(const std::string& folder, const std::string& nameTemplate,
                                          const char* dayKey, const char* countKey) {
  const std::tm now = m_localTime();
  const std::string today = FormatTime(now, "%Y%m%d");
  const std::string time = FormatTime(now, "%H%M%S");

  // Two threads taking names at once take different ones.
  std::lock_guard nameLock(m_nameMutex);
  IAppProfile& profile = AppProfile();
  int counter = 0;
  const bool sameDay = profile.GetProfileString("Options", dayKey, std::string()) == today;
  if (sameDay) {
    // A stored count near the top of the range (a hand-edited profile)
    // starts the day again rather than overflow; taken names are skipped.
    long long next = static_cast<long long>(profile.GetProfileInt("Options", countKey, -1)) + 1;
    counter = next < 0 || next > INT_MAX - kMaxNameTries ? 0 : static_cast<int>(next);
  }

  IAppSettings& settings = AppSettings();
  const std::string title = NamePart(settings.GetSettingString("", "SnpTitle", std::string()));
  const std::string operatorName = NamePart(settings.GetSettingString("", "SnpOperator", "Default"));
  const std::string base = AsFolder(folder);

  std::string found;
  for (int tries = 0; tries < kMaxNameTries; ++tries, ++counter) {
    std::string name = nameTemplate;
    ReplaceAllCount(name, "%D", today);
    ReplaceAllCount(name, "%T", time);
    ReplaceAllCount(name, "%C", StrFormat("%06d", counter));
    ReplaceAllCount(name, "%S", title);
    ReplaceAllCount(name, "%O", operatorName);
    if (name.find('.') == std::string::npos) name += ".tvb";
    std::string path = base + name;
    if (IsFree(path)) {
      found = std::move(path);
      break;
    }
  }
  // The profile holds the new count for the next name at once; its save
  // waits for the disk, which this thread (the GUI thread, while a run
  // goes) does not. A count lost in a crash costs nothing: taken names are
  // skipped.
  if (!sameDay) profile.WriteProfileStringLater("Options", dayKey, today);
  profile.WriteProfileStringLater("Options", countKey, std::to_string(counter));
  return found;
}

std::string DocumentFolders::GetQuickSaveName() {
  std::string nameTemplate = AppSettings().GetSettingString("Options", "QuickSaveTemplate", "%D_%C");
  return NextSaveName(m_docPath, nameTemplate, "QuickSaveDay", "QuickSaveCount");
}

std::string DocumentFolders::GetHistorySaveName() {
  return NextSaveName(m_historyPath, "%D_%T_%C", "HistorySaveDay", "HistorySaveCount");
}

std::string DocumentFolders::MakeNumberedFileName(const std::string& base, bool folder, const std::string& extension) {
  const std::string prefix = AsFolder(m_docPath) + base;
  std::vector<std::string> matches;
  ListFiles(prefix + "*.*", matches, folder ? 0 : 1, folder ? 1 : 0);
  if (matches.size() > kMaxNumberedMatches) return std::string();
  for (int n = 0; n < kMaxNameTries; ++n) {
    std::string candidate = folder ? StrFormat("%s_%06d/", prefix.c_str(), n)
                                   : StrFormat("%s_%06d.%s", prefix.c_str(), n, extension.c_str());
    std::string probe = folder ? candidate.substr(0, candidate.size() - 1) : candidate;
    if (IsFree(probe)) return candidate;
  }
  return std::string();
}

int DocumentFolders::CleanUpFiles() {
  const std::string runtime = UserRuntimeFolder();
  if (runtime.empty()) return 0;
  const std::string logCopy = runtime + kLogCopyName;
  if (!IsRealFolder(logCopy)) ::unlink(logCopy.c_str());
  std::vector<std::string> names;
  ListFiles(runtime + "ckz.tmp*.*", names, 0, 1);
  for (const std::string& name : names) {
    std::string path = runtime + name;
    if (IsRealFolder(path)) RemoveFlatFolder(path);
  }
  return 0;
}

int DocumentFolders::OnShowLogFile() {
  const std::string runtime = UserRuntimeFolder();
  if (runtime.empty()) return 1;
  const std::string copy = runtime + kLogCopyName;
  if (g_GlobalProtocol.CopyLogFile(copy) == 0) return 1;
  ShellFileOpener shell;
  IFileOpener& opener = m_opener ? *m_opener : shell;
  return opener.OpenFile(copy, runtime) ? 0 : 2;
}

int DocumentFolders::OnCopyLogFileToDesktop() {
  if (g_GlobalProtocol.CopyLogFile(std::string()) != 0) {
    ShowMessage("The logfile has been copied to your desktop.", MB_ICONINFORMATION);
    return 0;
  }
  ShowMessage("Could not copy logfile", MB_ICONEXCLAMATION);
  return 1;
}

}  // namespace travo

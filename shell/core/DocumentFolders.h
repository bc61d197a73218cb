// The user's own-files and history folders, the names that measurements are
// saved under without asking, and the start-up housekeeping of the files the
// program leaves in its runtime folder.
//
// The application object holds one DocumentFolders; its settings load fills
// DocPath(), HistoryPath() and HistorySpace() from the profile (section
// "Options") and its settings save writes them back. Settings are read
// through travo::AppSettings(), the day counters kept in
// travo::AppProfile(), messages shown through travo::PromptHost() and the
// log copied through g_GlobalProtocol.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace travo {

// Opens a file with the desktop's program for it.
class IFileOpener {
 public:
  virtual ~IFileOpener() = default;
  // Starts the program for `file` in `folder`; false when none could be
  // started.
  virtual bool OpenFile(const std::string& file, const std::string& folder) = 0;
};

// The desktop's opener (xdg-open, through ShellOpenFile).
class ShellFileOpener final : public IFileOpener {
 public:
  bool OpenFile(const std::string& file, const std::string& folder) override;
};

class DocumentFolders {
 public:
  // The local calendar time now.
  using LocalTimeSource = std::function<std::tm()>;

  DocumentFolders();

  // The own-files folder, the history folder and the number of history files
  // kept (text). The folders end in '/' once CreateDocumentFolders has set
  // their defaults; a folder set without one still gets one in every path
  // made from it.
  std::string& DocPath() { return m_docPath; }
  std::string& HistoryPath() { return m_historyPath; }
  std::string& HistorySpace() { return m_historySpace; }

  // Gives an empty folder setting its default (the XDG documents folder
  // followed by "My Trevanor Files/" or "My Trevanor History/"), and so a
  // setting that names no folder (a zero byte in it, not absolute), with a
  // word; creates each folder that does not exist, with its missing parents.
  // A folder that cannot be made or written is reported with its path and
  // the cause ("Could not create document directory <path>: Read-only file
  // system." / "Could not create history directory ...", "The document
  // directory <path> cannot be written: ..."); the setting keeps the path.
  // The reports go into the log and, with `problems`, there for the caller
  // to tell; without, into one message box. Then removes from each folder the
  // temporary files that saves killed half-way left there
  // (travo::RemoveStaleTemporaryFiles). Returns 0.
  int CreateDocumentFolders(std::vector<std::string>* problems = nullptr);

  // The full path of the next quick-save file: the template of the setting
  // Options/"QuickSaveTemplate" (default "%D_%C") with "%D" the date
  // "%Y%m%d", "%T" the time "%H%M%S", "%C" the day's counter "%06d", "%S" the
  // setting "SnpTitle" and "%O" the setting "SnpOperator" (default
  // "Default"), without their '%' and with '/' as '_'; ".tvb" added when the
  // name has no '.'. The counter starts at 0 each day and is kept in the
  // profile, Options/"QuickSaveDay" and "QuickSaveCount", so it goes on after
  // a restart; names that exist are skipped. Empty after 10000 names taken.
  // The counters are stored for a later save (IAppProfile::
  // WriteProfileStringLater): the caller does not wait for the disk. Safe
  // to call from several threads.
  std::string GetQuickSaveName();
  // The same in the history folder with the template "%D_%T_%C" and the
  // counters Options/"HistorySaveDay" and "HistorySaveCount".
  std::string GetHistorySaveName();

  // The first free "<document folder><base>_%06d.<extension>" (for a folder
  // "<document folder><base>_%06d/"), numbers 0 to 9999. Empty when more
  // than 1000 files (folders) match "<base>*.*" already, or none is free.
  std::string MakeNumberedFileName(const std::string& base, bool folder, const std::string& extension);

  // Start-up housekeeping in the user's runtime folder (UserRuntimeFolder(),
  // never a shared temporary folder): deletes the log copy "travo.log.txt"
  // and every folder "ckz.tmp*" (its files first; a folder that holds
  // folders stays). Symbolic links are never followed. Returns 0.
  int CleanUpFiles();

  // "Show Log File": copies the log to "travo.log.txt" in the runtime folder
  // and opens the copy there. 0 when opened, 1 when the copy failed, 2 when
  // no program could open it.
  int OnShowLogFile();
  // "Copy Log File to Desktop": the log copies itself to the desktop, then
  // "The logfile has been copied to your desktop." or "Could not copy
  // logfile" is shown. 0 when copied, 1 otherwise.
  int OnCopyLogFileToDesktop();

  // For tests: the clock of the date and time in names, and the opener of
  // the log copy (null: the desktop's). Both stay the caller's.
  void SetLocalTimeSource(LocalTimeSource source);
  void SetFileOpener(IFileOpener* opener);

 private:
  std::string NextSaveName(const std::string& folder, const std::string& nameTemplate, const char* dayKey,
                           const char* countKey);

  std::string m_docPath;
  std::string m_historyPath;
  std::string m_historySpace = "100";
  LocalTimeSource m_localTime;
  IFileOpener* m_opener = nullptr;
  std::mutex m_nameMutex;
};

}  // namespace travo

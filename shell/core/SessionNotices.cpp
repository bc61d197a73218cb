#include "SessionNotices.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "AtomicFile.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "PropertyList.h"
#include "StreamPrimitives.h"
#include "services/AppStatus.h"
#include "services/LostWrites.h"

namespace travo {

const char* const SessionNotices::kLead = "Travo: ";

namespace {

// A note an earlier session left for this start: its text without the line
// ends behind it, and removed, so that it is told once; nothing when there
// is none.
std::optional<std::string> TakeNote(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::string note;
  ReadFileToString(path, note);
  std::filesystem::remove(path, error);
  while (!note.empty() && (note.back() == '\n' || note.back() == '\r')) note.pop_back();
  return note;
}

}  // namespace

SessionNotices::SessionNotices(std::function<std::string()> settingsFolder, std::function<std::string()> stateFolder)
    : m_settingsFolder(std::move(settingsFolder)), m_stateFolder(std::move(stateFolder)) {}

void SessionNotices::LogLocked(const std::string& text) {
  if (!g_GlobalProtocol.IsOpen()) {
    m_unlogged.push_back(text);
    return;
  }
  for (const std::string& earlier : m_unlogged) g_GlobalProtocol.LogWarning(earlier.c_str(), __FILE__, __LINE__);
  m_unlogged.clear();
  g_GlobalProtocol.LogWarning(text.c_str(), __FILE__, __LINE__);
}

void SessionNotices::Say(const std::string& text) {
  // Every line of a text of several (a note of the last session quoting
  // its losses) says whose it is: standard error may be shared.
  std::string said;
  size_t start = 0;
  do {
    const size_t end = text.find('\n', start);
    said += kLead + text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
    start = end == std::string::npos || end + 1 == text.size() ? std::string::npos : end + 1;
  } while (start != std::string::npos);
  std::lock_guard lock(m_mutex);
  std::fputs(said.c_str(), stderr);
  std::fflush(stderr);
  LogLocked(text);
}

void SessionNotices::AddStartNotice(const std::string& text) {
  Say(text);
  std::lock_guard lock(m_mutex);
  m_startNotices.push_back(text);
}

void SessionNotices::LogOpened() {
  std::lock_guard lock(m_mutex);
  if (!g_GlobalProtocol.IsOpen()) return;
  for (const std::string& earlier : m_unlogged) g_GlobalProtocol.LogWarning(earlier.c_str(), __FILE__, __LINE__);
  m_unlogged.clear();
}

std::vector<std::string> SessionNotices::PendingStartNotices() const {
  std::lock_guard lock(m_mutex);
  return m_startNotices;
}

void SessionNotices::SetBox(std::function<void(const std::string&)> box) {
  std::lock_guard lock(m_mutex);
  m_box = std::move(box);
}

std::string SessionNotices::TellStartNotices() {
  LogOpened();
  std::string text;
  std::function<void(const std::string&)> box;
  {
    std::lock_guard lock(m_mutex);
    for (const std::string& notice : m_startNotices) text += (text.empty() ? "" : "\n\n") + notice;
    m_startNotices.clear();
    box = m_box;
  }
  if (text.empty()) return text;
  // Told without the lock: the status bar's listeners may say something.
  if (!box) {
    TellEarlierLostWrite(text);
    return text;
  }
  AppStatus().SetStatusMessage(text);
  box(text);
  return text;
}

std::string SessionNotices::ReadSettingsFile(CPropertyList& list, const char* file) {
  const std::string path = m_settingsFolder() + file;
  std::string damage;
  // A missing file leaves its list as it is (empty at start).
  const int status = list.LoadBinaryKeepingWhatReads(path, damage);
  if (status == CPropertyList::kFileError && !damage.empty()) return TellUnreadSettingsFile(path, damage);
  if (status != CPropertyList::kStreamError) return std::string();
  // The exit writes the list over the file: the bytes the user may still
  // want (a set-up of many instruments cut short) are kept beside it first.
  std::string error;
  const std::string kept = KeepDamagedFile(path, &error);
  const int count = list.GetCount();
  std::string text = StrFormat("The settings file %s is damaged: %s. ", path.c_str(), damage.c_str());
  text += count > 0 ? StrFormat(
                          "What could be read of it (%d entries) is used; the rest start from their "
                          "defaults.",
                          count)
                    : std::string("Nothing of it could be read: these settings start from their defaults.");
  text += kept.empty() ? " The damaged file could not be kept (" + error + "): the exit replaces it."
                       : " The damaged file is kept as " + kept + ".";
  AddStartNotice(text);
  return text;
}

std::string SessionNotices::TellUnreadSettingsFile(const std::string& path, const std::string& readError) {
  // The bytes may be whole (a share gone for a moment): the exit writes the
  // settings over the file, so it is kept beside it first, untouched.
  std::string error;
  const std::string kept = KeepDamagedFile(path, &error);
  std::string text = readError + ". These settings start from their defaults.";
  text += kept.empty() ? " The file could not be kept (" + error + "): the exit replaces it."
                       : " The file is kept as " + kept + ".";
  AddStartNotice(text);
  return text;
}

void SessionNotices::TakeLastSessionNotes(bool settingsRead, bool settingsDamaged) {
  for (const std::string& path : {m_settingsFolder() + kRecoveredNote, m_stateFolder() + kRecoveredNote})
    if (const std::optional<std::string> note = TakeNote(path); note && !note->empty())
      AddStartNotice("The last session was ended by a stop signal. Its unsaved work was kept:\n" + *note);
  const std::optional<std::string> note = TakeNote(SettingsLostNotePath());
  if (!note) return;
  // An empty note is what an exit leaves that had no room on the disk for a
  // few bytes more.
  // A damaged file was read only in part (its own notice says how much):
  // the rest of this start's settings are the defaults, not those saved.
  const char* startedWith =
      !settingsRead     ? "\nNo settings were saved before it: this session started with the defaults."
      : settingsDamaged ? "\nThe settings saved before it are damaged: this session started with what could be "
                          "read of them and the defaults for the rest."
                        : "\nThis session started with the settings saved before it.";
  AddStartNotice("The settings of the last session were not saved" +
                 (note->empty() ? std::string(": the disk was full.") : ":\n" + *note) + startedWith);
}

std::vector<std::string> SessionNotices::TellFolderProblems(std::vector<std::string> problems,
                                                            const std::string& profileFolder) {
  // The program's own folders, where the settings, the profile and the log
  // go, beside the user's document folders.
  const struct {
    std::string folder;
    const char* what;
  } own[] = {{m_settingsFolder(), "settings"}, {profileFolder, "profile"}, {m_stateFolder(), "log"}};
  for (const auto& [folder, what] : own) {
    if (folder.empty()) continue;
    const std::string problem = FolderWriteProblem(folder);
    if (problem.empty()) continue;
    problems.push_back(StrFormat("The %s directory %s cannot be written: %s.", what, folder.c_str(), problem.c_str()));
  }
  if (problems.empty()) return problems;
  std::string text = "Travo cannot write in these folders, so what it keeps there will be lost:";
  for (const std::string& line : problems) text += "\n" + line;
  AddStartNotice(text);
  return problems;
}

void SessionNotices::KeepSettingsLosses(const std::vector<std::string>& losses) {
  std::string note;
  for (const std::string& loss : losses) {
    note += (note.empty() ? "" : "\n") + loss;
    bool said;
    {
      std::lock_guard lock(m_mutex);
      m_settingsLost = true;
      said = std::find(m_lossesSaid.begin(), m_lossesSaid.end(), loss) != m_lossesSaid.end();
      if (!said) m_lossesSaid.push_back(loss);
    }
    // The status bar and its box may be gone with the window; whoever
    // started the program reads this. A stop's save and the exit's meet the
    // same loss: it is said once.
    if (!said) Say(loss);
  }
  // On a full disk the text may not fit where an empty file still does: the
  // next start then knows that there was no room.
  const std::string path = SettingsLostNotePath();
  if (WriteFileAtomically(path, note) || WriteFileAtomically(path, std::string())) return;
  // A stop's save and the exit's meet the same folder: said once.
  {
    std::lock_guard lock(m_mutex);
    if (m_noteUnwrittenSaid) return;
    m_noteUnwrittenSaid = true;
  }
  Say("the next start cannot be told either (" + path + " not written)");
}

void SessionNotices::ForgetSettingsLosses() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_settingsLost) return;
    m_settingsLost = false;
  }
  std::error_code error;
  std::filesystem::remove(SettingsLostNotePath(), error);
}

bool SessionNotices::SettingsLost() const {
  std::lock_guard lock(m_mutex);
  return m_settingsLost;
}

void SessionNotices::NoteRecoveryCopies(const std::vector<std::string>& lines) {
  std::string note;
  for (const std::string& line : lines) note += line + '\n';
  if (note.empty()) return;
  // Beside the settings, where the next start looks first; the state
  // folder when the settings folder cannot be written.
  const std::string path = m_settingsFolder() + kRecoveredNote;
  if (WriteFileAtomically(path, note)) return;
  if (!WriteFileAtomically(m_stateFolder() + kRecoveredNote, note))
    Say("the next start cannot be told where the unsaved work was kept (" + path + " not written)");
}

}  // namespace travo

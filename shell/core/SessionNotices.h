// travo::SessionNotices: what the program has to tell of its own files
// beside the work of the session, in one place: the settings files read as
// far as they go (a damaged one kept beside), the notes an earlier session
// left for this start (settings it lost at its exit, recovery copies a stop
// kept), the folders that cannot be written, and at the exit the settings
// that could not be saved and the recovery copies, noted for the next start.
//
// Everything goes through one channel: a line "Travo: <text>" on standard
// error (every line of a text of several starts so) and a warning in the
// log. What is said before the log is open waits
// and goes in, in order, once it is (LogOpened); the log is opened late in
// the start, after the settings were read. What the start has to tell is
// gathered and told once, when the start is through (TellStartNotices): in
// the status bar and in one box for all of it, which the window library
// shows without waiting for anyone (SetBox); nothing here blocks.
//
// The channel may be used from any thread; TellStartNotices and SetBox
// belong to the GUI thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CPropertyList;

namespace travo {

class SessionNotices {
 public:
  // Notes beside the settings, for the next start.
  // What each line the program tells on standard error begins with.
  static const char* const kLead;
  static constexpr const char* kSettingsLostNote = "travo_settings.lost";
  static constexpr const char* kRecoveredNote = "travo_recovered.note";

  // `settingsFolder` gives the folder of the settings files and notes (with
  // its trailing '/'), `stateFolder` the user's state folder, where a note
  // goes when the settings folder cannot be written.
  SessionNotices(std::function<std::string()> settingsFolder, std::function<std::string()> stateFolder);
  SessionNotices(const SessionNotices&) = delete;
  SessionNotices& operator=(const SessionNotices&) = delete;

  // ---- The channel.
  // "Travo: <text>" on standard error, and the log (held until it is open).
  void Say(const std::string& text);
  // Said, and kept for the start's one box.
  void AddStartNotice(const std::string& text);
  // The log was opened: what was said before goes in now.
  void LogOpened();
  // The start's notices, joined by a blank line, in the status bar and one
  // box; then forgotten. Nothing when there are none. The text told.
  std::string TellStartNotices();
  // The notices gathered and not told yet.
  std::vector<std::string> PendingStartNotices() const;
  // How the one box is shown (GUI thread). Without one it is the prompt
  // host's message box, posted to the GUI thread.
  void SetBox(std::function<void(const std::string& text)> box);

  // ---- Reading.
  // Reads the settings file `file` of the settings folder into `list`,
  // keeping every element read whole before a damage. A damaged file is
  // kept beside itself and a notice says what was read and where the file
  // is; the notice's text, empty for a whole or missing file. A file whose
  // bytes the system cannot read is no damage: nothing of it is taken, it is
  // kept beside itself the same way, and the notice says so with the
  // system's cause ("Could Not Open File: <path> could not be read (...)").
  std::string ReadSettingsFile(CPropertyList& list, const char* file);
  // The notes of the session before, each told as a notice and removed so
  // that it is told once. `settingsRead`: this start found settings saved
  // before it; `settingsDamaged`: that file was damaged and read only in
  // part (ReadSettingsFile told it). The lost-settings notice says which
  // settings this start began with.
  void TakeLastSessionNotes(bool settingsRead, bool settingsDamaged = false);
  // Which folders cannot be written and why: `problems` (the document
  // folders') and those of the settings, the profile (`profileFolder`) and
  // the log (the state folder); one notice for all of them. The lines.
  std::vector<std::string> TellFolderProblems(std::vector<std::string> problems, const std::string& profileFolder);

  // ---- The exit.
  // Settings the exit (or a stop) could not save: each line said once a
  // session, the last word of a program whose window is gone, and noted for
  // the next start.
  void KeepSettingsLosses(const std::vector<std::string>& losses);
  // A later save held: the note goes, nothing for the next start.
  void ForgetSettingsLosses();
  bool SettingsLost() const;
  // Recovery copies a stop kept ("Unsaved changes of ... kept in ..."),
  // noted for the next start.
  void NoteRecoveryCopies(const std::vector<std::string>& lines);
  std::string SettingsLostNotePath() const { return m_settingsFolder() + kSettingsLostNote; }

 private:
  // The notice of a settings file that could not be read, its file kept.
  std::string TellUnreadSettingsFile(const std::string& path, const std::string& readError);
  void LogLocked(const std::string& text);

  std::function<std::string()> m_settingsFolder;
  std::function<std::string()> m_stateFolder;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_startNotices;
  // Said before the log was open.
  std::vector<std::string> m_unlogged;
  // The loss lines said in this session, and whether the note for the next
  // start was said to be unwritable.
  std::vector<std::string> m_lossesSaid;
  bool m_noteUnwrittenSaid = false;
  bool m_settingsLost = false;
  std::function<void(const std::string&)> m_box;
};

}  // namespace travo

// The per-user profile: the program's settings store, with sections and
// entries as the program has always named them ("Settings",
// "Instruments\Instruments0", ...), kept in an INI file of the user's own.
//
// Rules:
// - Section and entry names are compared without regard to ASCII case; the
//   spelling of the first write is the one stored.
// - Values may hold any text: backslashes, line breaks, tabs, NUL bytes,
//   leading or trailing blanks and bytes that are not UTF-8 are escaped
//   (\\ \n \r \t \0, \s for an edge blank, \xHH for other bytes) and come back
//   exactly as written. The file itself is always valid UTF-8; a hand-edited
//   file that is not is read as Windows-1252. An unknown escape is kept as
//   it stands, so a hand-typed "C:\Data" reads back unchanged.
// - Names are stored verbatim and so must be storable: not empty, valid
//   UTF-8, no control characters, no blanks at either end; an entry name
//   holds no '=' and does not start with '[' or ';'; a section name holds no
//   ']'. A write with any other name is refused.
// - Every write saves the whole file atomically (temporary file in the same
//   folder, then rename), so a crash leaves either the old or the new file.
//   A write that cannot be saved changes nothing, in memory or on disk.
// - The file is read again whenever it changed on disk since it was last
//   read or written, so two stores on one file see each other's writes.
// - A missing file reads as empty. An existing file that cannot be read
//   (no permission, not a regular file) also reads as empty, but writes are
//   then refused, so it is never overwritten with a nearly empty one.
//   LastError() tells why. A damaged one (see TakeDamageNote) is read as far
//   as it goes and kept beside itself.
// - WriteProfileStringLater stores a value at once and saves it on a worker
//   thread of the store's own, for values written often on the GUI thread whose
//   loss in a crash costs nothing: the caller does not wait for the disk.
//   Flush, and the store's end, wait until such values are saved. A value
//   stored so stays what the store holds also when the file is read again
//   before its save; a later WriteProfileString or delete of it wins.
// - Comment lines (';') and lines outside a section are skipped on reading
//   and not written back.
// - All members may be called from any thread. A read never waits for a
//   write's disk: while a write is being saved, reads give the values before
//   it; writes wait for each other.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "WorkerThread.h"

namespace travo {

class ProfileStore {
 public:
  // The user's profile: UserConfigFolder() + "profile.ini".
  ProfileStore();
  explicit ProfileStore(std::string path);
  // Saves what waits for a later save.
  ~ProfileStore();
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  const std::string& Path() const { return m_path; }

  std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view defaultValue = {});
  // The stored value when it is a whole decimal number (optional sign,
  // blanks around it allowed) between -2147483648 and 4294967295; values
  // above INT_MAX wrap as a 32-bit word does. Anything else, or no entry,
  // gives `defaultValue`.
  int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue);

  // True when the value was stored and saved. A value the file holds
  // already is not written again (unless it waits for a later save, or the
  // file was found damaged).
  bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
  bool WriteProfileInt(std::string_view section, std::string_view entry, int value);
  // Stores the value at once and saves it soon, on another thread. False
  // (nothing stored) when the name cannot be stored or the file could not be
  // read; a save that fails later is told by LastError.
  bool WriteProfileStringLater(std::string_view section, std::string_view entry, std::string_view value);
  // Waits until every value stored by WriteProfileStringLater so far was
  // saved (or its save failed).
  void Flush();
  // True when saved (also when there was nothing to delete).
  bool DeleteEntry(std::string_view section, std::string_view entry);
  bool DeleteSection(std::string_view section);

  // Why the file could not be read, or why the last write failed; cleared
  // by a successful write.
  std::string LastError();
  // A file found damaged (zero bytes in it, larger than a profile can be) is
  // read as far as its whole lines before the damage go, kept beside itself
  // ("<path>.damaged", AtomicFile.h) and written anew by the next write. What
  // to tell the user of it, once, or empty; also of an existing file that
  // could not be read ("Could Not Open File: cannot read <path>: <cause>.
  // ..."), which is not written over.
  std::string TakeDamageNote();

  // The escaping of values in the file, exposed for tests and tools.
  static std::string EscapeValue(std::string_view value);
  static std::string UnescapeValue(std::string_view text);

 private:
  struct Entry {
    std::string name;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  // The sections in file order, with an index by name (any case): a file of
  // many sections is read and searched in time linear in its size.
  struct Sections {
    std::vector<Section> list;
    std::unordered_map<std::string, size_t> index;
    Section* Find(std::string_view name);
    // The section of that name, appended when there is none.
    Section& Add(std::string_view name);
    void Erase(std::string_view name);
    void Clear();
  };
  // A value stored for a later save.
  struct Later {
    std::string section;
    std::string entry;
    std::string value;
  };
  struct Stamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };

  void Refresh();
  // Saves `sections` and makes them the store's; `lock` (of m_mutex) is let
  // go while the file is written. The values waiting for a later save that
  // the file now holds are done, and so are those of `doneSection` (and
  // `doneEntry`), which this write replaced or deleted.
  bool Save(std::unique_lock<std::mutex>& lock, Sections sections, std::string_view doneSection = {},
            const std::string_view* doneEntry = nullptr);
  static void Put(Sections& sections, std::string_view section, std::string_view entry, std::string_view value);
  // Puts the values waiting for a later save into m_sections.
  void ApplyLater();
  // False, with LastError set, when a name cannot be stored.
  bool CheckNames(std::string_view section, std::string_view entry);
  // The saver's body: saves until no value waits for a later save.
  void SaveLaterValues();
  bool RefuseIfUnreadable();
  static Entry* Find(Section& section, std::string_view name);

  // Taken first by every write, for the whole of it.
  std::mutex m_writeMutex;
  // The state below.
  std::mutex m_mutex;
  std::string m_path;
  Sections m_sections;
  bool m_loaded = false;
  bool m_unreadable = false;
  Stamp m_stamp;
  std::string m_readError;
  std::string m_error;
  std::string m_damageNote;
  // The file was found damaged and not written since.
  bool m_damaged = false;
  std::vector<Later> m_later;
  // The saver runs (or is being started) for the values in m_later.
  bool m_saving = false;
  // Started when values wait for a later save, returns when none is left.
  // Last: the destructor's Stop waits for it before the state it saves goes.
  WorkerThread m_saver;
};

// The program's profile, created on first use.
ProfileStore& Profile();

}  // namespace travo

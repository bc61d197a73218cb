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
//   (no permission, not a regular file, larger than 16 MiB) also reads as
//   empty, but writes are then refused, so it is never overwritten with a
//   nearly empty one. LastError() tells why.
// - Comment lines (';') and lines outside a section are skipped on reading
//   and not written back.
// - All members may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace travo {

class ProfileStore {
 public:
  // The user's profile: UserConfigFolder() + "profile.ini".
  ProfileStore();
  explicit ProfileStore(std::string path);
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  const std::string& Path() const { return m_path; }

  std::string GetProfileString(std::string_view section, std::string_view entry,
                               std::string_view defaultValue = {});
  // The stored value when it is a whole decimal number (optional sign,
  // blanks around it allowed) between -2147483648 and 4294967295; values
  // above INT_MAX wrap as a 32-bit word does. Anything else, or no entry,
  // gives `defaultValue`.
  int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue);

  // True when the value was stored and saved.
  bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
  bool WriteProfileInt(std::string_view section, std::string_view entry, int value);
  // True when saved (also when there was nothing to delete).
  bool DeleteEntry(std::string_view section, std::string_view entry);
  bool DeleteSection(std::string_view section);

  // Why the file could not be read, or why the last write failed; cleared
  // by a successful write.
  std::string LastError();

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
  struct Stamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };

  void Refresh();
  bool Save(const std::vector<Section>& sections);
  bool RefuseIfUnreadable();
  static Section* Find(std::vector<Section>& sections, std::string_view name);
  static Entry* Find(Section& section, std::string_view name);

  std::mutex m_mutex;
  std::string m_path;
  std::vector<Section> m_sections;
  bool m_loaded = false;
  bool m_unreadable = false;
  Stamp m_stamp;
  std::string m_readError;
  std::string m_error;
};

// The program's profile, created on first use.
ProfileStore& Profile();

}  // namespace travo

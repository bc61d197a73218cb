#include "Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unordered_set>
#include <utility>

#include "AtomicFile.h"
#include "BoundedRead.h"
#include "Clock.h"
#include "Format.h"
#include "IniFile.h"
#include "InstrumentErrors.h"
#include "Paths.h"
#include "StringUtil.h"
#include "TextEncoding.h"
#include "services/LostWrites.h"

namespace travo {

namespace {

constexpr size_t kMaxProfileBytes = 16u << 20;
// Of a file larger than that, this much less is read: room for the
// program's own writes, so that the file written back is read whole.
constexpr size_t kWriteRoom = 1u << 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when
// the first byte does not start one.
size_t Utf8SequenceLength(std::string_view text) {
  auto lead = static_cast<uint8_t>(text[0]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || text.size() < length) return 0;
  return IsValidUtf8(text.substr(0, length)) ? length : 0;
}

// Why `name` cannot be stored verbatim in the file, or nullptr.
const char* NameProblem(std::string_view name, bool isEntry) {
  if (name.empty()) return "is empty";
  if (!IsValidUtf8(name)) return "is not valid UTF-8";
  for (char c : name)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return "holds a control character";
  if (IsBlank(name.front()) || IsBlank(name.back())) return "starts or ends with a blank";
  if (isEntry) {
    if (name.find('=') != std::string_view::npos) return "holds '='";
    if (name.front() == '[' || name.front() == ';') return "starts with '[' or ';'";
  } else if (name.find(']') != std::string_view::npos) {
    return "holds ']'";
  }
  return nullptr;
}

}  // namespace

std::string ProfileStore::EscapeValue(std::string_view value) {
  // Blanks at either end would be trimmed away on reading.
  size_t first = 0;
  while (first < value.size() && value[first] == ' ') ++first;
  size_t last = value.size();
  while (last > first && value[last - 1] == ' ') --last;

  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size();) {
    char c = value[i];
    auto byte = static_cast<uint8_t>(c);
    if (c == ' ' && (i < first || i >= last)) {
      out += "\\s";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\0') {
      out += "\\0";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += StrFormat("\\x%02X", byte);
    } else if (byte >= 0x80) {
      size_t length = Utf8SequenceLength(value.substr(i));
      if (length == 0) {
        out += StrFormat("\\x%02X", byte);
      } else {
        out.append(value.substr(i, length));
        i += length;
        continue;
      }
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

std::string ProfileStore::UnescapeValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char next = text[i + 1];
    switch (next) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 's':
        out += ' ';
        break;
      case 'x': {
        int high = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        int low = i + 3 < text.size() ? HexValue(text[i + 3]) : -1;
        if (high < 0 || low < 0) {
          out += c;  // not an escape: keep the backslash as typed
          continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
      default:
        out += c;  // not an escape: keep the backslash as typed
        continue;
    }
    ++i;
  }
  return out;
}

ProfileStore::ProfileStore() : ProfileStore(UserConfigFolder() + "profile.ini") {}

ProfileStore::ProfileStore(std::string path) : m_path(std::move(path)) {}

ProfileStore::~ProfileStore() {
  // The saver does not stop early: it saves what is left before it returns.
  m_saver.Stop();
}

ProfileStore::Section* ProfileStore::Sections::Find(std::string_view name) {
  const auto found = index.find(ToLowerAscii(std::string(name)));
  return found == index.end() ? nullptr : &list[found->second];
}

ProfileStore::Section& ProfileStore::Sections::Add(std::string_view name) {
  const auto [found, added] = index.emplace(ToLowerAscii(std::string(name)), list.size());
  if (added) list.push_back({std::string(name), {}});
  return list[found->second];
}

void ProfileStore::Sections::Erase(std::string_view name) {
  const auto found = index.find(ToLowerAscii(std::string(name)));
  if (found == index.end()) return;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(found->second));
  index.clear();
  for (size_t i = 0; i < list.size(); ++i) index.emplace(ToLowerAscii(list[i].name), i);
}

void ProfileStore::Sections::Clear() {
  list.clear();
  index.clear();
}

void ProfileStore::Put(Sections& sections, std::string_view section, std::string_view entry, std::string_view value) {
  Section* s = &sections.Add(section);
  if (Entry* e = Find(*s, entry))
    e->value = std::string(value);
  else
    s->entries.push_back({std::string(entry), std::string(value)});
}

void ProfileStore::ApplyLater() {
  for (const Later& later : m_later) Put(m_sections, later.section, later.entry, later.value);
}

bool ProfileStore::CheckNames(std::string_view section, std::string_view entry) {
  if (const char* problem = NameProblem(section, false)) {
    m_error = StrFormat("section name \"%.*s\" %s", static_cast<int>(section.size()), section.data(), problem);
    return false;
  }
  if (const char* problem = NameProblem(entry, true)) {
    m_error = StrFormat("entry name \"%.*s\" %s", static_cast<int>(entry.size()), entry.data(), problem);
    return false;
  }
  return true;
}

ProfileStore::Entry* ProfileStore::Find(Section& section, std::string_view name) {
  for (auto& entry : section.entries)
    if (EqualNoCase(entry.name, name)) return &entry;
  return nullptr;
}

void ProfileStore::Refresh() {
  Stamp stamp;
  struct stat st {};
  if (::stat(m_path.c_str(), &st) == 0) {
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
  }
  if (m_loaded && stamp == m_stamp) return;

  m_sections.Clear();
  m_unreadable = false;
  m_loaded = true;
  m_stamp = stamp;

  std::string raw, error, damage;
  ReadResult result = ReadFileBounded(m_path, kMaxProfileBytes, raw, error);
  // A regular file too large for a profile is one that something went wrong
  // with (zeros behind it, another file copied over it): its start is read.
  if (result == ReadResult::failed && stamp.exists && S_ISREG(st.st_mode) && stamp.size > kMaxProfileBytes) {
    std::ifstream in(m_path, std::ios::binary);
    raw.resize(kMaxProfileBytes - kWriteRoom);
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (!raw.empty()) {
      result = ReadResult::ok;
      damage = StrFormat("it is larger than %zu MiB", kMaxProfileBytes >> 20);
      raw.resize(raw.rfind('\n') == std::string::npos ? 0 : raw.rfind('\n') + 1);
    }
  }
  // The store writes no zero byte (a value's is "\0"): zeros are what a
  // crash or a cut copy leaves, and only the whole lines before them count.
  if (const size_t zero = raw.find('\0'); result == ReadResult::ok && zero != std::string::npos) {
    if (damage.empty()) damage = StrFormat("it holds zero bytes from byte %zu on", zero);
    const size_t lineEnd = raw.rfind('\n', zero);
    raw.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
  }
  m_damaged = !damage.empty();
  if (m_damaged) {
    // Kept beside it before the next write replaces it.
    std::string keptError;
    const std::string kept = KeepDamagedFile(m_path, &keptError);
    m_damageNote =
        StrFormat("The profile %s is damaged: %s. What could be read of it is used.", m_path.c_str(), damage.c_str()) +
        (kept.empty() ? " The damaged file could not be kept (" + keptError + ")."
                      : " The damaged file is kept as " + kept + ".");
  }
  if (result == ReadResult::failed) {
    m_unreadable = true;
    m_readError = error;
    m_error = error;
    // An existing file the system could not read (a failing disk, a share
    // gone) is told once at the start, as a file that cannot be opened; it
    // is never written over, so nothing of it is lost.
    if (stamp.exists && S_ISREG(st.st_mode) && !m_damaged)
      m_damageNote = StrFormat("%s: %s. The profile's values start from their defaults, and it is not written over.",
                               InstrumentErrorText(79, 0).c_str(), error.c_str());
    return;
  }
  if (result == ReadResult::missing) {
    ApplyLater();
    return;
  }

  // Indexes, not pointers: the section list grows while it is read. The
  // entries read so far are looked up by section and name in one set, so a
  // section of many entries costs no more than many sections.
  size_t current = 0;
  std::unordered_set<std::string> seen;
  ParseIniText(
      raw,
      [this, &current](std::string_view name) {
        // A name that appears twice in a hand-edited file is one section.
        current = static_cast<size_t>(&m_sections.Add(name) - m_sections.list.data());
      },
      [this, &current, &seen](std::string_view name, std::string_view value) {
        std::string key = std::to_string(current) + '\n' + ToLowerAscii(std::string(name));
        if (!seen.insert(std::move(key)).second) return;  // the first one wins
        m_sections.list[current].entries.push_back({std::string(name), UnescapeValue(value)});
      });
  // What waits for its save stays what the store holds.
  ApplyLater();
}

bool ProfileStore::RefuseIfUnreadable() {
  if (!m_unreadable) return false;
  m_error = "not saved, because the existing file could not be read: " + m_readError;
  return true;
}

bool ProfileStore::Save(std::unique_lock<std::mutex>& lock, Sections sections, std::string_view doneSection,
                        const std::string_view* doneEntry) {
  if (RefuseIfUnreadable()) return false;
  // A blank line between sections, unless that makes the file larger than
  // the next start reads whole (a file read up to the bound and written
  // back): it would be found damaged again, and kept beside once more.
  const auto compose = [&sections](bool blankLines) {
    std::string text;
    for (const auto& section : sections.list) {
      if (blankLines && !text.empty()) text += '\n';
      text += '[' + section.name + "]\n";
      for (const auto& entry : section.entries) text += entry.name + '=' + EscapeValue(entry.value) + '\n';
    }
    return text;
  };
  std::string text = compose(true);
  if (text.size() > kMaxProfileBytes) text = compose(false);
  if (text.size() > kMaxProfileBytes) {
    m_error = StrFormat("not saved, because it would be larger than %zu MiB, more than a profile is read",
                        kMaxProfileBytes >> 20);
    lock.unlock();
    TellLostWrite(LostWrite::kSettings, StrFormat("Settings not saved in %s: %s", m_path.c_str(), m_error.c_str()));
    lock.lock();
    return false;
  }

  // The disk is waited for without the lock: readers go on with what was
  // saved before; the next writer waits for this one (m_writeMutex).
  lock.unlock();
  std::string error;
  // Private: the profile may hold paths and names of the user's work.
  const bool saved = WriteFileAtomically(m_path, text, &error, 0600);
  // Settings are saved without the user asking: their loss is told to them
  // (without the store's lock, which the status bar's readers may take).
  if (!saved)
    TellLostWrite(LostWrite::kSettings, StrFormat("Settings not saved in %s: %s", m_path.c_str(), error.c_str()));
  // The saved file's stamp, so that our own write is not read back as a
  // change; without one the next read simply loads the file again.
  struct stat st {};
  const bool stamped = saved && ::stat(m_path.c_str(), &st) == 0;
  lock.lock();
  if (!saved) {
    m_error = error;
    return false;
  }
  m_stamp =
      stamped
          ? Stamp{true, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec}
          : Stamp{};
  // The values waiting for a later save that this save holds are saved;
  // those stored while it was written are not, and stay on top.
  std::erase_if(m_later, [&](const Later& later) {
    // This write replaced or deleted it.
    if (!doneSection.empty() && EqualNoCase(later.section, doneSection) &&
        (!doneEntry || EqualNoCase(later.entry, *doneEntry)))
      return true;
    Section* s = sections.Find(later.section);
    Entry* e = s ? Find(*s, later.entry) : nullptr;
    return e && e->value == later.value;
  });
  m_sections = std::move(sections);
  ApplyLater();
  m_error.clear();
  m_damaged = false;
  return true;
}

std::string ProfileStore::GetProfileString(std::string_view section, std::string_view entry,
                                           std::string_view defaultValue) {
  std::lock_guard lock(m_mutex);
  Refresh();
  if (Section* s = m_sections.Find(section))
    if (Entry* e = Find(*s, entry)) return e->value;
  return std::string(defaultValue);
}

int ProfileStore::GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) {
  std::string value;
  {
    std::lock_guard lock(m_mutex);
    Refresh();
    Section* s = m_sections.Find(section);
    Entry* e = s ? Find(*s, entry) : nullptr;
    if (!e) return defaultValue;
    value = e->value;
  }
  std::string_view text = TrimBlanks(value);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return defaultValue;
  int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return defaultValue;
    number = number * 10 + (c - '0');
    if (number > static_cast<int64_t>(UINT32_MAX)) return defaultValue;
  }
  if (negative) number = -number;
  if (number < INT32_MIN || number > static_cast<int64_t>(UINT32_MAX)) return defaultValue;
  return static_cast<int>(static_cast<uint32_t>(number));
}

bool ProfileStore::WriteProfileString(std::string_view section, std::string_view entry, std::string_view value) {
  std::lock_guard writing(m_writeMutex);
  std::unique_lock lock(m_mutex);
  if (!CheckNames(section, entry)) return false;
  Refresh();
  // A value the file holds already is not written again: each write is one
  // of the whole file, which for a profile of many sections takes its
  // time, and every save of the settings writes the same few options. A
  // damaged file is written anew, and a value still waiting for its later
  // save is saved now, as a plain write promises.
  if (Section* s = m_sections.Find(section); s && !m_unreadable && !m_damaged) {
    const Entry* e = Find(*s, entry);
    const bool waiting = std::any_of(m_later.begin(), m_later.end(), [&](const Later& later) {
      return EqualNoCase(later.section, section) && EqualNoCase(later.entry, entry);
    });
    if (e && e->value == value && !waiting) {
      m_error.clear();
      return true;
    }
  }
  Sections changed = m_sections;
  Put(changed, section, entry, value);
  return Save(lock, std::move(changed), section, &entry);
}

bool ProfileStore::WriteProfileStringLater(std::string_view section, std::string_view entry, std::string_view value) {
  bool saveHere = false;
  {
    std::lock_guard lock(m_mutex);
    if (!CheckNames(section, entry)) return false;
    Refresh();
    if (RefuseIfUnreadable()) return false;
    auto same = std::find_if(m_later.begin(), m_later.end(), [&](const Later& later) {
      return EqualNoCase(later.section, section) && EqualNoCase(later.entry, entry);
    });
    if (same != m_later.end())
      same->value = std::string(value);
    else
      m_later.push_back({std::string(section), std::string(entry), std::string(value)});
    Put(m_sections, section, entry, value);
    if (!m_saving) {
      // Started under the lock, so that a Flush that finds values waiting
      // always finds their saver running, and writers on several threads
      // never start it twice. A saver still there has found nothing left to
      // save and is on its way out.
      m_saving = true;
      m_saver.Stop();
      saveHere = !m_saver.Start([this](WorkerThread&) { SaveLaterValues(); });
    }
  }
  // Without a thread the values are saved here.
  if (saveHere) SaveLaterValues();
  return true;
}

void ProfileStore::Flush() {
  {
    std::lock_guard lock(m_mutex);
    if (m_later.empty()) return;
  }
  m_saver.WaitUntilReturned(kInfinite);
  // A save made without the thread is over once the writes are.
  std::lock_guard writing(m_writeMutex);
}

void ProfileStore::SaveLaterValues() {
  for (;;) {
    std::lock_guard writing(m_writeMutex);
    std::unique_lock lock(m_mutex);
    Refresh();
    // A write in between may have saved them.
    if (m_later.empty()) {
      m_saving = false;
      return;
    }
    // Not saved (LastError tells why): the store keeps the values until the
    // file is read again, and nobody waits for them.
    if (!Save(lock, m_sections)) m_later.clear();
  }
}

bool ProfileStore::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
  return WriteProfileString(section, entry, std::to_string(value));
}

bool ProfileStore::DeleteEntry(std::string_view section, std::string_view entry) {
  std::lock_guard writing(m_writeMutex);
  std::unique_lock lock(m_mutex);
  Refresh();
  if (RefuseIfUnreadable()) return false;
  Sections changed = m_sections;
  Section* s = changed.Find(section);
  if (!s || !Find(*s, entry)) {
    m_error.clear();
    return true;
  }
  std::erase_if(s->entries, [&](const Entry& e) { return EqualNoCase(e.name, entry); });
  return Save(lock, std::move(changed), section, &entry);
}

bool ProfileStore::DeleteSection(std::string_view section) {
  std::lock_guard writing(m_writeMutex);
  std::unique_lock lock(m_mutex);
  Refresh();
  if (RefuseIfUnreadable()) return false;
  Sections changed = m_sections;
  if (!changed.Find(section)) {
    m_error.clear();
    return true;
  }
  changed.Erase(section);
  return Save(lock, std::move(changed), section, nullptr);
}

std::string ProfileStore::TakeDamageNote() {
  std::lock_guard lock(m_mutex);
  Refresh();
  return std::exchange(m_damageNote, std::string());
}

std::string ProfileStore::LastError() {
  std::lock_guard lock(m_mutex);
  return m_error;
}

ProfileStore& Profile() {
  static ProfileStore instance;
  return instance;
}

}  // namespace travo

// A plain reader of INI settings files such as the driver library's
// "VelkDriverDll.ini". Read-only; the program's own settings are in the
// profile store (Profile.h).
//
// The rules are those of the classic private-profile functions:
// - Lines end in LF or CR LF. Blanks (spaces, tabs) around every line, name
//   and value are trimmed. A UTF-8 byte-order mark at the start is skipped.
// - A line starting with ';' is a comment. Lines before the first section
//   header, lines without '=' and lines with an empty name are ignored.
// - "[name]" starts a section; the name is what stands between '[' and the
//   first ']' (or the end of the line), trimmed.
// - Section and key names are compared without regard to ASCII case.
// - Only the first section of a given name is searched, and within it the
//   first line of a key wins.
// - The value is the text after the first '=', trimmed; when it is enclosed
//   in a matching pair of double or single quotes, they are removed.
// - GetInt: a key that is absent, or whose value is empty, gives the
//   default. Otherwise the value is read as an optional sign followed by the
//   leading decimal digits ("2000 ms" is 2000, "0x10" is 0); a value with no
//   leading digits gives 0. Numbers beyond the int range saturate.
// - The file's text goes through TextToUtf8, so a file that is not valid
//   UTF-8 is read as Windows-1252.
// - A file that is missing, unreadable, not a regular file or larger than
//   1 MiB reads as empty: every lookup gives its default.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace travo {

class IniFile {
 public:
  static constexpr size_t kMaxFileBytes = 1u << 20;

  IniFile() = default;
  // Loads `path`; see Load.
  explicit IniFile(const std::string& path);

  // Replaces the contents with those of `path`. False when the file is
  // missing or refused; the object is then empty and Error() says why.
  bool Load(const std::string& path);
  // Replaces the contents with `text` (raw file bytes).
  void Parse(std::string_view text);

  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

  // Why the last Load failed; empty after a successful one.
  const std::string& Error() const { return m_error; }

 private:
  struct Key {
    std::string name;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Key> keys;
  };
  const Key* Find(std::string_view section, std::string_view key) const;

  std::vector<Section> m_sections;
  std::string m_error;
};

// The one reading of INI text, for this reader and the profile store: the
// text made UTF-8 (a byte-order mark dropped), split at LF (a CR before it
// dropped), each line trimmed of blanks; empty lines and lines starting with
// ';' are skipped. "[name" calls onSection with the trimmed name up to ']';
// "name=value" inside a section calls onKey with both trimmed, the value
// still raw (quoting and escapes are the caller's); a line without '=', with
// an empty name or before any section is skipped.
void ParseIniText(std::string_view raw, const std::function<void(std::string_view name)>& onSection,
                  const std::function<void(std::string_view name, std::string_view value)>& onKey);

// One lookup in the file at `path`, read afresh each time.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& path);
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue, const std::string& path);

}  // namespace travo

// The driver library's own reader of "VelkDriverDll.ini".
//
// It is deliberately not the platform's INI reader: files in the field rely on
// its looser rules.
// - The file is read in lines of at most 254 characters; a longer line is
//   read as several lines.
// - A line is the header of section S when, after removing blanks and '[' on
//   its left and CR, LF, ']' and blanks on its right, it equals S ignoring
//   case. Lines before the first such header are skipped; only the first
//   matching section is searched.
// - Within the section each line is trimmed (blanks on the left; CR, LF and
//   blanks on the right). A line starting with '[' ends the section.
// - A line whose first characters equal the key ignoring case is the key's
//   line, so "TimeoutX=7" is read for the key "Timeout". When it holds '=',
//   the value is the text after the first '=', trimmed of blanks; when it
//   holds none, the key is not found.
// - A key that is not found gives its default. An integer whose value text is
//   empty gives its default; otherwise the leading decimal number of the text
//   (0 when there is none; saturated to the int range).
// Blanks are spaces and tabs.
#pragma once

#include <string>
#include <string_view>

namespace travo::link {

class VelkIni {
 public:
  // Files above this size are not read (every key gives its default).
  static constexpr size_t kMaxFileBytes = 1u << 20;
  static constexpr size_t kMaxLine = 254;

  VelkIni() = default;
  // Reads the file; a missing or unreadable file leaves the reader empty.
  bool Load(const std::string& path);
  void SetText(std::string text) { m_text = std::move(text); }

  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

 private:
  // The value text of the key, or false when it is not found.
  bool Find(std::string_view section, std::string_view key, std::string& value) const;

  std::string m_text;
};

}  // namespace travo::link

#include "IniFile.h"

#include <climits>
#include <cstdint>

#include "BoundedRead.h"
#include "Format.h"
#include "StringUtil.h"
#include "TextEncoding.h"

namespace travo {

void ParseIniText(std::string_view raw, const std::function<void(std::string_view name)>& onSection,
                  const std::function<void(std::string_view name, std::string_view value)>& onKey) {
  std::string text = TextToUtf8(raw);
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  bool inSection = false;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      line.remove_prefix(1);
      onSection(TrimBlanks(line.substr(0, line.find(']'))));
      inSection = true;
      continue;
    }
    size_t equals = line.find('=');
    if (!inSection || equals == std::string_view::npos) continue;
    std::string_view name = TrimBlanks(line.substr(0, equals));
    if (name.empty()) continue;
    onKey(name, TrimBlanks(line.substr(equals + 1)));
  }
}

IniFile::IniFile(const std::string& path) { Load(path); }

bool IniFile::Load(const std::string& path) {
  m_sections.clear();
  std::string raw;
  ReadResult result = ReadFileBounded(path, kMaxFileBytes, raw, m_error);
  if (result == ReadResult::missing) m_error = StrFormat("%s does not exist", path.c_str());
  if (result != ReadResult::ok) return false;
  Parse(raw);
  return true;
}

void IniFile::Parse(std::string_view raw) {
  m_sections.clear();
  ParseIniText(
      raw,
      [this](std::string_view name) {
        m_sections.push_back({std::string(name), {}});
      },
      [this](std::string_view name, std::string_view value) {
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
          value = value.substr(1, value.size() - 2);
        m_sections.back().keys.push_back({std::string(name), std::string(value)});
      });
}

const IniFile::Key* IniFile::Find(std::string_view section, std::string_view key) const {
  for (const auto& s : m_sections) {
    if (!EqualNoCase(s.name, TrimBlanks(section))) continue;
    for (const auto& k : s.keys)
      if (EqualNoCase(k.name, TrimBlanks(key))) return &k;
    return nullptr;  // later sections of the same name are not searched
  }
  return nullptr;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  const Key* found = Find(section, key);
  return found ? found->value : std::string(defaultValue);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const Key* found = Find(section, key);
  if (!found || found->value.empty()) return defaultValue;
  std::string_view text = found->value;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (number <= INT_MAX) number = number * 10 + (c - '0');  // beyond that it only saturates
  }
  if (negative) number = -number;
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& path) {
  return IniFile(path).GetString(section, key, defaultValue);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue, const std::string& path) {
  return IniFile(path).GetInt(section, key, defaultValue);
}

}  // namespace travo

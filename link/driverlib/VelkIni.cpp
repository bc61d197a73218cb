#include "VelkIni.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <vector>

#include "StringUtil.h"

namespace travo::link {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s, std::string_view chars, bool blanks) {
  while (!s.empty() && (chars.find(s.front()) != std::string_view::npos || (blanks && IsBlank(s.front()))))
    s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s, std::string_view chars, bool blanks) {
  while (!s.empty() && (chars.find(s.back()) != std::string_view::npos || (blanks && IsBlank(s.back()))))
    s.remove_suffix(1);
  return s;
}

// The text cut as a line reader with a 255-byte buffer cuts it: each piece
// ends after a line feed or after 254 characters.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    if (stop - pos > VelkIni::kMaxLine) stop = pos + VelkIni::kMaxLine;
    lines.push_back(text.substr(pos, stop - pos));
    pos = stop;
  }
  return lines;
}

}  // namespace

bool VelkIni::Load(const std::string& path) {
  m_text.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFileBytes)
    return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && m_text.size() <= kMaxFileBytes)
    m_text.append(buffer, n);
  std::fclose(file);
  if (m_text.size() > kMaxFileBytes) m_text.clear();
  return !m_text.empty();
}

bool VelkIni::Find(std::string_view section, std::string_view key, std::string& value) const {
  bool inSection = false;
  for (std::string_view raw : Lines(m_text)) {
    if (!inSection) {
      std::string_view header = TrimRight(TrimLeft(raw, "[", true), "\r\n]", true);
      inSection = travo::EqualNoCase(header, section);
      continue;
    }
    std::string_view line = TrimRight(TrimLeft(raw, "", true), "\r\n", true);
    if (!line.empty() && line.front() == '[') return false;
    if (line.size() < key.size() || !travo::EqualNoCase(line.substr(0, key.size()), key)) continue;
    size_t equal = line.find('=');
    if (equal == std::string_view::npos) return false;
    value = std::string(TrimRight(TrimLeft(line.substr(equal + 1), "", true), "", true));
    return true;
  }
  return false;
}

std::string VelkIni::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  std::string value;
  return Find(section, key, value) ? value : std::string(defaultValue);
}

int VelkIni::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  std::string value;
  if (!Find(section, key, value) || value.empty()) return defaultValue;
  size_t i = 0;
  bool negative = false;
  if (value[i] == '+' || value[i] == '-') negative = value[i++] == '-';
  long long number = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    number = number * 10 + (value[i] - '0');
    if (number > static_cast<long long>(INT_MAX) + 1) number = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  return static_cast<int>(number);
}

}  // namespace travo::link

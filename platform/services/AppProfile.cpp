#include "services/AppProfile.h"

#include <cctype>
#include <charconv>

namespace travo {

namespace {
QuietAppProfile g_quiet;
ServiceSlot<IAppProfile> g_slot{&g_quiet};
}  // namespace

IAppProfile& AppProfile() { return g_slot.Get(); }
void SetAppProfile(IAppProfile* profile) { g_slot.Set(profile); }

std::string RecordingAppProfile::GetProfileString(const std::string& section, const std::string& key,
                                                  const std::string& defaultValue) {
  std::lock_guard lock(m_mutex);
  auto it = m_profile.find({section, key});
  return it == m_profile.end() ? defaultValue : it->second;
}

int RecordingAppProfile::GetProfileInt(const std::string& section, const std::string& key, int defaultValue) {
  std::string text = GetProfileString(section, key, {});
  int value = 0;
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  (void)end;
  return ec == std::errc() ? value : defaultValue;
}

bool RecordingAppProfile::WriteProfileString(const std::string& section, const std::string& key,
                                             const std::string& value) {
  std::lock_guard lock(m_mutex);
  m_profile[{section, key}] = value;
  return true;
}

bool RecordingAppProfile::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  return WriteProfileString(section, key, std::to_string(value));
}

}  // namespace travo

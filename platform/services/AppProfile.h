// The per-user profile (recent paths and the like) as the lower layers read
// and write it.
//
// Without an application object every read gives its default and nothing is
// kept. Tests install a RecordingAppProfile (ScopedAppProfile), which keeps
// the values in memory.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "services/ScopedService.h"

namespace travo {

class IAppProfile {
 public:
  virtual ~IAppProfile() = default;

  virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) = 0;
  virtual int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) = 0;
  virtual bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& key, int value) = 0;
  // Stores the value at once, for every read from then on, and leaves its
  // save to the disk to another thread, so that the caller does not wait
  // for it: for values written often on the GUI thread whose loss in a crash
  // costs nothing. The program's end saves what is left. False when the
  // value cannot be stored. The default writes as WriteProfileString does.
  virtual bool WriteProfileStringLater(const std::string& section, const std::string& key, const std::string& value) {
    return WriteProfileString(section, key, value);
  }
};

IAppProfile& AppProfile();
// Installs the profile; null restores the quiet default. The caller keeps
// the object alive while it is installed.
void SetAppProfile(IAppProfile* profile);
using ScopedAppProfile = ScopedService<IAppProfile, AppProfile, SetAppProfile>;

class QuietAppProfile : public IAppProfile {
 public:
  std::string GetProfileString(const std::string&, const std::string&, const std::string& defaultValue) override {
    return defaultValue;
  }
  int GetProfileInt(const std::string&, const std::string&, int defaultValue) override { return defaultValue; }
  bool WriteProfileString(const std::string&, const std::string&, const std::string&) override { return true; }
  bool WriteProfileInt(const std::string&, const std::string&, int) override { return true; }
};

// For tests: keeps the values in memory; an integer read takes the whole
// number the text starts with, or gives the default when it starts with
// none. Safe to use from several threads.
class RecordingAppProfile : public IAppProfile {
 public:
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override;
  int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) override;
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override;

 private:
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::string> m_profile;
};

}  // namespace travo

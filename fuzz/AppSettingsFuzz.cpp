// Arbitrary bytes as the application's settings files: the first byte picks
// the normal or the persistent file, the rest is the file. The application
// loads its settings, parses the stored switch text, creates and activates
// the stored instruments and writes its lists to memory, as a start does.
// Damaged counts, dates and texts must neither crash nor run without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzScratchFolder.h"
#include "Paths.h"
#include "TrevanorApp.h"

namespace {

const std::string& DataFolder() {
  static const std::string folder = [] {
    const std::filesystem::path scratch = travo::fuzz::MakeScratchFolder("travo-fuzz-app-settings");
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
      ::setenv(variable, scratch.c_str(), 1);
    ::unsetenv("TRAVO_COMMON_DATA");
    const std::string common = travo::GetCommonAppDataFolder() + "Trevanor/";
    travo::MakeFolders(common);
    return common;
  }();
  return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = DataFolder();
  if (size == 0) return 0;
  const bool persistent = (data[0] & 1) != 0;
  const std::string chosen = folder + (persistent ? CTrevanorApp::kPersistentFile : CTrevanorApp::kSettingsFile);
  const std::string other = folder + (persistent ? CTrevanorApp::kSettingsFile : CTrevanorApp::kPersistentFile);
  std::remove(other.c_str());
  WriteFile(chosen, data + 1, size - 1);

  CTrevanorApp app;
  app.InstallServices();
  app.LoadSettings();
  app.ParseSwitches(app.m_strSwitches, 1024);
  app.ActivateDevices();
  CMemFile memory;
  CArchive ar(&memory, CArchive::store, 4096);
  app.GetSettingsList().SerializeStream(ar);
  app.GetPersistentList().SerializeStream(ar);
  ar.Close();
  // A damaged file is kept beside itself: the next input starts without.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().filename().string().find(".damaged") != std::string::npos)
      std::filesystem::remove(entry.path(), ignored);
  return 0;
}

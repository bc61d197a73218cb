// CTrevanorApp: the settings store. Sections are child lists of the normal
// list; integers are kept as doubles, doubles as "%lg" text, integer lists
// as float arrays. One lock guards both lists and the report settings, since
// the services reach the store from worker threads too; devices are never
// called with it held.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "AtomicFile.h"
#include "DeviceGeneric.h"
#include "FloatArray.h"
#include "Format.h"
#include "GlobalProtocol.h"
#include "Paths.h"
#include "Profile.h"
#include "StreamPrimitives.h"
#include "TrevanorApp.h"
#include "services/AppStatus.h"
#include "services/LostWrites.h"

namespace {

// The whole text read as "%lg"; false when it does not start with a number.
bool ParseDouble(const std::string& text, double& value) {
  double parsed = 0.0;
  if (std::sscanf(text.c_str(), "%lg", &parsed) != 1) return false;
  value = parsed;
  return true;
}

}  // namespace

std::string CTrevanorApp::GetCommonDataFolder() { return travo::GetCommonAppDataFolder() + "Trevanor/"; }

std::string CTrevanorApp::SettingsPath(const char* name) { return GetCommonDataFolder() + name; }

CPropertyList* CTrevanorApp::SectionLocked(const std::string& section, bool create) {
  // The empty section is the top of the list, where a few plain values live.
  if (section.empty()) return &m_Settings;
  CPropertyElement* element = m_Settings.Find(section);
  if (element && element->GetChildList()) return element->GetChildList();
  if (!create) return nullptr;
  m_Settings.Remove(section);
  CPropertyElement* made = m_Settings.SetChildList(section, std::make_unique<CPropertyList>());
  return made ? made->GetChildList() : nullptr;
}

CPropertyList* CTrevanorApp::GetSettingSection(const std::string& section, bool create) {
  std::lock_guard lock(m_settingsMutex);
  return SectionLocked(section, create);
}

void CTrevanorApp::DeleteSettingSection(const std::string& section) {
  if (section.empty()) return;
  std::lock_guard lock(m_settingsMutex);
  m_Settings.Remove(section);
}

std::string CTrevanorApp::GetSettingString(const std::string& section, const std::string& key,
                                           const std::string& defaultValue) {
  std::lock_guard lock(m_settingsMutex);
  CPropertyList* list = SectionLocked(section, true);
  return list ? list->GetStringEx(key, defaultValue) : defaultValue;
}

int CTrevanorApp::GetSettingInt(const std::string& section, const std::string& key, int defaultValue) {
  std::lock_guard lock(m_settingsMutex);
  CPropertyList* list = SectionLocked(section, true);
  return list ? list->GetInt(key, defaultValue) : defaultValue;
}

double CTrevanorApp::GetSettingDouble(const std::string& section, const std::string& key, double defaultValue) {
  std::lock_guard lock(m_settingsMutex);
  CPropertyList* list = SectionLocked(section, true);
  if (!list) return defaultValue;
  const CPropertyElement* element = list->Find(key);
  if (element && element->m_Type == CPropertyElement::typeDouble) return element->m_Value;
  // A missing key reads its default through the same text form as a stored
  // one, so both come back with six significant digits.
  const std::string text = element ? element->m_Text : travo::StrFormat("%lg", defaultValue);
  double value = defaultValue;
  return ParseDouble(text, value) ? value : defaultValue;
}

int CTrevanorApp::WriteSettingString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lock(m_settingsMutex);
  if (CPropertyList* list = SectionLocked(section, true)) list->SetString(key, value);
  return 1;
}

int CTrevanorApp::WriteSettingInt(const std::string& section, const std::string& key, int value) {
  std::lock_guard lock(m_settingsMutex);
  if (CPropertyList* list = SectionLocked(section, true)) list->SetInt(key, value);
  return 1;
}

int CTrevanorApp::WriteSettingDouble(const std::string& section, const std::string& key, double value) {
  return WriteSettingString(section, key, travo::StrFormat("%lg", value));
}

int CTrevanorApp::GetSettingArray(const std::string& section, const std::string& key, std::vector<int>& out,
                                  const std::vector<int>& defaultValue) {
  std::lock_guard lock(m_settingsMutex);
  CPropertyList* list = SectionLocked(section, true);
  CFloatArray values;
  if (!list || !list->GetFloatArray(key, values)) {
    out = defaultValue;
    return 0;
  }
  out.clear();
  for (int i = 0; i < values.GetSize(); ++i) out.push_back(static_cast<int>(values.GetAt(i)));
  return 1;
}

int CTrevanorApp::WriteSettingArray(const std::string& section, const std::string& key,
                                    const std::vector<int>& values) {
  CFloatArray array;
  for (int value : values) array.Add(static_cast<float>(value));
  std::lock_guard lock(m_settingsMutex);
  if (CPropertyList* list = SectionLocked(section, true)) list->SetFloatArray(key, array);
  return 1;
}

std::vector<std::string> CTrevanorApp::GetSettingNames(const std::string& section) {
  std::lock_guard lock(m_settingsMutex);
  std::vector<std::string> names;
  const CPropertyList* list = SectionLocked(section, false);
  if (!list) return names;
  for (int i = 0; i < list->GetCount(); ++i) {
    const CPropertyElement* element = list->GetElement(i);
    // At the top only the plain values count, not the sections.
    if (section.empty() && element->m_Type == CPropertyElement::typeChildList) continue;
    names.push_back(element->m_Name);
  }
  return names;
}

int CTrevanorApp::LoadReportSettings() {
  // The report library keeps its settings file itself when it is built in.
  if (travo::HasReportSettingsHooks()) return travo::LoadReportSettingsFile();
  std::lock_guard lock(m_settingsMutex);
  if (!m_pReportSettings) return 0;
  return m_pReportSettings->LoadBinary(SettingsPath(kReportSettingsFile));
}

int CTrevanorApp::SaveReportSettings() {
  if (travo::HasReportSettingsHooks()) return travo::SaveReportSettingsFile();
  std::lock_guard lock(m_settingsMutex);
  if (!m_pReportSettings) return 0;
  return m_pReportSettings->SaveBinary(SettingsPath(kReportSettingsFile));
}

void CTrevanorApp::LoadSettings() {
  std::vector<std::string> damaged;
  bool settingsDamaged = false;
  {
    std::lock_guard lock(m_settingsMutex);
    for (const auto& [list, file] : {std::pair{&m_Settings, kSettingsFile}, {&m_PersistentSettings, kPersistentFile}})
      if (std::string text = m_Notices.ReadSettingsFile(*list, file); !text.empty()) {
        damaged.push_back(std::move(text));
        if (list == &m_Settings) settingsDamaged = true;
      }
    // A count of instruments that did not survive the damage is what the
    // sections that did hold: they are the user's set-up.
    if (!damaged.empty()) {
      CPropertyList* instruments = SectionLocked("Instruments", true);
      if (instruments && !instruments->Find("nInstruments")) {
        int count = 0;
        while (count < kMaxStoredInstruments) {
          const CPropertyList* device = SectionLocked(travo::StrFormat("Instruments\\Instruments%d", count), false);
          if (!device || device->GetStringEx("ClassName", "").empty()) break;
          ++count;
        }
        instruments->SetInt("nInstruments", count);
      }
    }
  }
  // The profile read as far as it goes too.
  if (std::string text = travo::Profile().TakeDamageNote(); !text.empty()) m_Notices.AddStartNotice(text);

  m_Folders.DocPath() = GetProfileString("Options", "DocPath", "");
  m_Folders.HistoryPath() = GetProfileString("Options", "HistoryPath", "");
  m_Folders.HistorySpace() = GetProfileString("Options", "HistorySpace", "100");

  m_bShowSplash = GetSettingInt("Options", "ShowSplashOnStartup", m_bShowSplash);
  m_bEmulationMode = GetSettingInt("Options", "EmulationMode", m_bEmulationMode);
  m_bShowHelp = GetSettingInt("Options", "ShowHelp", m_bShowHelp);
  std::vector<int> display;
  GetSettingArray("Options", "DisplayPropertiesList", display, GetDisplayPropertiesList());
  SetDisplayPropertiesList(display);
  // Written only after "Display Properties" ticked names (its absence
  // keeps the display list alone in force).
  if (const std::string names = GetSettingString("Options", "DisplayPropertyNames", "\x01"); names != "\x01") {
    std::vector<std::string> parts;
    if (!names.empty()) SplitString(names, parts, "\t");
    SetDisplayedNames(parts);
  }
  m_strMatlabExportSOP = GetSettingString("Options", "MATLABExportSOP", m_strMatlabExportSOP);
  m_strMatlabExportPMD = GetSettingString("Options", "MATLABExportPMD", m_strMatlabExportPMD);
  m_nMarkerMode = GetSettingInt("Options", "MarkerMode", m_nMarkerMode);
  m_dMarkerSnapMin = GetSettingDouble("Options", "MarkerSnapMin", m_dMarkerSnapMin);
  m_dMarkerSnapMax = GetSettingDouble("Options", "MarkerSnapMax", m_dMarkerSnapMax);
  m_dRefWavelength = GetSettingDouble("Options", "RefWavelength", m_dRefWavelength);
  m_bUseRavineSweep = GetSettingInt("Options", "UseRavineSweep", m_bUseRavineSweep);
  m_bMinimizeOnStartup = GetSettingInt("Options", "MinimizeOnStartup", m_bMinimizeOnStartup);
  m_bAutoCheckForUpdates = GetSettingInt("Options", "AutoCheckForUpdates", m_bAutoCheckForUpdates);
  m_bPlaySounds = GetSettingInt("Options", "PlaySounds", m_bPlaySounds);
  {
    const std::string serial = GetSettingString("Options", "USBGPIBInterfaceSN", m_strUsbGpibSerial);
    std::lock_guard lock(m_settingsMutex);
    m_strUsbGpibSerial = serial;
  }
  m_bModeShowPostProcessAutomatically =
      GetSettingInt("Options", "ModeShowPostProcessAutomatically", m_bModeShowPostProcessAutomatically);
  m_bModeViewer = GetSettingInt("Options", "ModeViewer", m_bModeViewer);
  // The default is the Embedded flag, which the switches set only later.
  m_bModeRemoteActivated = GetSettingInt("Options", "ModeRemoteActivated", m_bEmbedded);

  {
    std::lock_guard lock(m_settingsMutex);
    m_Settings.SetString("SnpTitle", "");
    if (CPropertyElement* version = m_Settings.SetString("Version", GetVersionText()))
      version->m_Flags |= CPropertyElement::flagReadOnly;
    m_Settings.SetInt("GenerateDebugFiles", 0);
  }

  std::vector<std::string> parts;
  SplitString(GetSettingString("Options", "LastUpdateChecked", "1971/01/01"), parts, "/");
  if (parts.size() == 3) {
    std::tm tm{};
    tm.tm_year = StringToInt(parts[0]) - 1900;
    tm.tm_mon = StringToInt(parts[1]) - 1;
    tm.tm_mday = StringToInt(parts[2]);
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    if (when != static_cast<std::time_t>(-1)) m_timeLastUpdateChecked = when;
  }

  {
    std::lock_guard lock(m_settingsMutex);
    m_strSwitches = m_PersistentSettings.GetHiddenString(kSwitchesKey, "");
    SectionLocked("Servers", true);
  }
  LoadReportSettings();
  std::error_code error;
  m_Notices.TakeLastSessionNotes(std::filesystem::is_regular_file(SettingsPath(kSettingsFile), error), settingsDamaged);
}

void CTrevanorApp::WriteOptionsLocked() {
  CPropertyList* options = SectionLocked("Options", true);
  if (!options) return;
  options->SetInt("ShowSplashOnStartup", m_bShowSplash);
  options->SetInt("EmulationMode", m_bEmulationMode);
  options->SetInt("PreventStandby", m_bPreventStandby);
  options->SetInt("ShowHelp", m_bShowHelp);
  CFloatArray display;
  for (int id : m_DisplayPropertiesList) display.Add(static_cast<float>(id));
  options->SetFloatArray("DisplayPropertiesList", display);
  if (m_DisplayedNames) {
    std::string names;
    for (const std::string& name : *m_DisplayedNames) names += (names.empty() ? "" : "\t") + name;
    options->SetString("DisplayPropertyNames", names);
  } else {
    options->Remove("DisplayPropertyNames");
  }
  options->SetString("MATLABExportSOP", m_strMatlabExportSOP);
  options->SetString("MATLABExportPMD", m_strMatlabExportPMD);
  options->SetInt("MarkerMode", m_nMarkerMode);
  options->SetString("MarkerSnapMin", travo::StrFormat("%lg", m_dMarkerSnapMin));
  options->SetString("MarkerSnapMax", travo::StrFormat("%lg", m_dMarkerSnapMax));
  options->SetString("RefWavelength", travo::StrFormat("%lg", m_dRefWavelength));
  options->SetInt("UseRavineSweep", m_bUseRavineSweep);
  options->SetInt("MinimizeOnStartup", m_bMinimizeOnStartup);
  options->SetInt("AutoCheckForUpdates", m_bAutoCheckForUpdates);
  options->SetInt("PlaySounds", m_bPlaySounds);
  std::tm tm{};
  localtime_r(&m_timeLastUpdateChecked, &tm);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y/%m/%d", &tm);
  options->SetString("LastUpdateChecked", date);
  options->SetString("USBGPIBInterfaceSN", m_strUsbGpibSerial);
  options->SetInt("ModeShowPostProcessAutomatically", m_bModeShowPostProcessAutomatically);
  options->SetInt("ModeViewer", m_bModeViewer);
  options->SetInt("ModeRemoteActivated", m_bModeRemoteActivated);
}

int CTrevanorApp::SaveAllSettings(std::vector<std::string>* lost, const std::function<void(bool)>& written) {
  WriteProfileString("Options", "DocPath", m_Folders.DocPath());
  WriteProfileString("Options", "HistoryPath", m_Folders.HistoryPath());
  WriteProfileString("Options", "HistorySpace", m_Folders.HistorySpace());
  {
    std::lock_guard lock(m_settingsMutex);
    WriteOptionsLocked();
    m_PersistentSettings.SetHiddenString(kSwitchesKey, m_strSwitches);
  }

  // Devices write their sections through the services; no lock held.
  int saved = 0;
  const CRuntimeClass* gallery = CRuntimeClass::FromName("CDeviceGallery");
  for (CDeviceGeneric* device : Snapshot()) {
    if (!IsRegistered(device) || (gallery && device->IsKindOf(gallery))) continue;
    device->SaveSettings();
    ++saved;
  }
  WriteSettingInt("Instruments", "nInstruments", saved);

  // Made when missing; why it cannot be written is the cause of a loss
  // whose own words say less (the report library says nothing).
  const std::string folderProblem = travo::FolderWriteProblem(GetCommonDataFolder());
  // The two settings files, then the report settings, each whatever became
  // of the one before: a settings file that cannot be replaced must not cost
  // the persistent list and the report settings too. A file that fails
  // keeps its last good content. Each loss is told once the store's lock is
  // let go: the status bar's listeners may read settings.
  std::vector<std::string> losses;
  const auto save = [this, &losses](const CPropertyList& list, const char* file) {
    const std::string path = SettingsPath(file);
    std::string error;
    if (list.SaveBinary(path, &error) == 0) return;
    g_GlobalProtocol.LogWarning(("Settings not saved: " + path).c_str(), __FILE__, __LINE__);
    // The log is on the same full disk, most likely: the user is told.
    losses.push_back(travo::StrFormat("Settings not saved in %s: %s", path.c_str(),
                                      error.empty() ? "it could not be written" : error.c_str()));
  };
  {
    std::lock_guard lock(m_settingsMutex);
    save(m_Settings, kSettingsFile);
    save(m_PersistentSettings, kPersistentFile);
  }
  // The report hooks write the file themselves, without the store's lock.
  if (travo::HasReportSettingsHooks()) {
    if (travo::SaveReportSettingsFile() != 0) {
      g_GlobalProtocol.LogWarning("Report settings not saved", __FILE__, __LINE__);
      losses.push_back("Report settings not saved in " + SettingsPath(kReportSettingsFile) + ": " +
                       (folderProblem.empty() ? std::string("it could not be written")
                                              : "its folder cannot be written (" + folderProblem + ")"));
    }
  } else {
    std::lock_guard lock(m_settingsMutex);
    if (m_pReportSettings) save(*m_pReportSettings, kReportSettingsFile);
  }
  if (written) written(losses.empty());
  // A caller that takes the losses (the stop's and the exit's save) says
  // them itself, on standard error, where they are read once the window
  // goes: a box as well would say each twice there (the unattended prompts
  // of a stop write their boxes to standard error too). The status line
  // says them either way.
  for (const std::string& loss : losses) {
    if (lost)
      travo::AppStatus().SetStatusMessage(loss);
    else
      travo::TellLostWrite(travo::LostWrite::kSettings, loss);
  }
  if (lost) *lost = losses;
  return losses.empty() ? 0 : CPropertyList::kFileError;
}

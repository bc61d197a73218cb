/*
 * Gives access to the application's environment through a replaceable slot, and implements the
 * recorder that tests install there. Its getters return values stored by the matching setters,
 * while the keyboard, help and options requests are counted or listed for reading back later. One
 * non-recursive mutex guards all of that state, so code that leaves this class, such as the
 * options callback, has to run with the mutex released.
 */
#include "services/AppEnvironment.h"

#include <utility>

#include "Paths.h"

namespace travo {

namespace {
QuietAppEnvironment g_quiet;
ServiceSlot<IAppEnvironment> g_slot{&g_quiet};
}  // namespace

IAppEnvironment& AppEnvironment() { return g_slot.Get(); }
void SetAppEnvironment(IAppEnvironment* environment) { g_slot.Set(environment); }

// The separator is added here and none follows the name: a program folder of "/opt/app" gives
// "/opt/app/Matlab".
std::string QuietAppEnvironment::GetMatlabFolder() { return ProgramFolder() + "/Matlab"; }

std::string RecordingAppEnvironment::GetQuickSaveName() {
  std::lock_guard lock(m_mutex);
  return m_quickSave;
}

std::string RecordingAppEnvironment::GetHistorySaveName() {
  std::lock_guard lock(m_mutex);
  return m_history;
}

bool RecordingAppEnvironment::GetDebugSwitch() {
  std::lock_guard lock(m_mutex);
  return m_debug;
}

std::string RecordingAppEnvironment::GetVersionText() {
  std::lock_guard lock(m_mutex);
  return m_version;
}

bool RecordingAppEnvironment::IsEmbeddedMode() {
  std::lock_guard lock(m_mutex);
  return m_embedded;
}

void RecordingAppEnvironment::ShowOnScreenKeyboard() {
  std::lock_guard lock(m_mutex);
  ++m_keyboards;
}

void RecordingAppEnvironment::ShowContextHelp(int helpId) {
  std::lock_guard lock(m_mutex);
  // Repeated ids are kept, so HelpRequests shows each request in call order.
  m_help.push_back(helpId);
}

// Works in three steps: record the page and copy the callback under the lock, run the copy
// unlocked, then lock again for the result. A callback that calls SetOptionsDialogResult therefore
// decides what this same call returns.
int RecordingAppEnvironment::ShowOptionsDialog(int page) {
  std::function<void(int)> onOptions;
  {
    std::lock_guard lock(m_mutex);
    // Recorded before the callback runs, so OptionsPages already includes this page when the
    // callback asks.
    m_optionsPages.push_back(page);
    // A copy is needed because SetOnOptionsDialog may replace the member while the callback is
    // running.
    onOptions = m_onOptions;
  }
  // Outside the lock: the callback may call back into the application.
  if (onOptions) onOptions(page);
  std::lock_guard lock(m_mutex);
  return m_optionsResult;
}

std::string RecordingAppEnvironment::GetMatlabFolder() {
  {
    std::lock_guard lock(m_mutex);
    // Tests the flag, not the text, so a folder set to an empty string is returned as empty
    // instead of falling back to the default.
    if (m_matlabFolderSet) return m_matlabFolder;
  }
  // Reached with the lock already released, since the inherited lookup uses none of the guarded
  // members.
  return QuietAppEnvironment::GetMatlabFolder();
}

void RecordingAppEnvironment::SetQuickSaveName(const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_quickSave = name;
}
void RecordingAppEnvironment::SetHistorySaveName(const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_history = name;
}
bool RecordingAppEnvironment::GetServiceMode() {
  std::lock_guard lock(m_mutex);
  return m_serviceMode;
}

bool RecordingAppEnvironment::GetCalibrationReminder() {
  std::lock_guard lock(m_mutex);
  return m_calibrationReminder;
}

std::string RecordingAppEnvironment::GetGPIBMasterDescriptor() {
  std::lock_guard lock(m_mutex);
  return m_gpibMaster;
}

void RecordingAppEnvironment::SetGPIBMasterDescriptor(const std::string& descriptor) {
  std::lock_guard lock(m_mutex);
  m_gpibMaster = descriptor;
}

double RecordingAppEnvironment::GetDisplayRate() {
  std::lock_guard lock(m_mutex);
  return m_displayRate;
}

void RecordingAppEnvironment::SetDisplayRate(double framesPerSecond) {
  std::lock_guard lock(m_mutex);
  m_displayRate = framesPerSecond;
}

std::string RecordingAppEnvironment::GetOwnFilesFolder() {
  std::lock_guard lock(m_mutex);
  return m_ownFiles;
}

void RecordingAppEnvironment::SetOwnFilesFolder(const std::string& folder) {
  std::lock_guard lock(m_mutex);
  m_ownFiles = folder;
}

bool RecordingAppEnvironment::InteractivePrompts() {
  std::lock_guard lock(m_mutex);
  return m_interactivePrompts;
}

void RecordingAppEnvironment::SetInteractivePrompts(bool on) {
  std::lock_guard lock(m_mutex);
  m_interactivePrompts = on;
}

void RecordingAppEnvironment::SetServiceMode(bool on) {
  std::lock_guard lock(m_mutex);
  m_serviceMode = on;
}

void RecordingAppEnvironment::SetCalibrationReminder(bool on) {
  std::lock_guard lock(m_mutex);
  m_calibrationReminder = on;
}

void RecordingAppEnvironment::SetDebugSwitch(bool on) {
  std::lock_guard lock(m_mutex);
  m_debug = on;
}
void RecordingAppEnvironment::SetVersionText(const std::string& text) {
  std::lock_guard lock(m_mutex);
  m_version = text;
}
void RecordingAppEnvironment::SetEmbeddedMode(bool on) {
  std::lock_guard lock(m_mutex);
  m_embedded = on;
}
void RecordingAppEnvironment::SetOptionsDialogResult(int result) {
  std::lock_guard lock(m_mutex);
  m_optionsResult = result;
}
// An empty function switches the callback off, because ShowOptionsDialog checks it before calling.
void RecordingAppEnvironment::SetOnOptionsDialog(std::function<void(int)> onOptions) {
  std::lock_guard lock(m_mutex);
  m_onOptions = std::move(onOptions);
}
void RecordingAppEnvironment::SetMatlabFolder(const std::string& folder) {
  std::lock_guard lock(m_mutex);
  m_matlabFolder = folder;
  // Nothing in this file clears the flag again, so the first call ends the fallback to the program
  // folder for this object.
  m_matlabFolderSet = true;
}

int RecordingAppEnvironment::OnScreenKeyboardCount() const {
  std::lock_guard lock(m_mutex);
  return m_keyboards;
}
// Returns a snapshot; requests made later do not appear in a list already handed out.
std::vector<int> RecordingAppEnvironment::HelpRequests() const {
  std::lock_guard lock(m_mutex);
  return m_help;
}
std::vector<int> RecordingAppEnvironment::OptionsPages() const {
  std::lock_guard lock(m_mutex);
  return m_optionsPages;
}

}  // namespace travo

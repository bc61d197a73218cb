/*
 * Holds the process-wide pointer through which callers reach the application's services, along
 * with two implementations of them. The quiet one keeps two paths and passes message boxes to the
 * prompt host. The recording one builds on it: queries are answered from values set beforehand,
 * and what it is told goes into lists, counters and maps that can be read back. Numbers in
 * settings and profile entries are stored as text and parsed on reading. Methods lock only around
 * their own access to the data, so calls to other locking methods, the prompt host or a callback
 * are made with the mutex released.
 */
#include "AppServices.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

#include "Paths.h"
#include "PromptHost.h"

namespace travo {

namespace {
// The target at start-up and again after a null is installed, so g_services never holds null.
QuietAppServices g_quiet;
std::atomic<IAppServices*> g_services{&g_quiet};

// A stored setting read as a number; empty when it is not one. Leading blanks
// and a "+" are accepted; the decimal point is always '.'.
std::optional<double> ParseNumber(const std::string& text) {
  // std::from_chars skips no blanks itself. The cast matters because std::isspace is undefined for
  // negative char values.
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  // std::from_chars takes a "-" but rejects a "+", so one is stepped over here: " +2.5" gives 2.5,
  // while "++2" gives nothing.
  if (start < text.size() && text[start] == '+') ++start;
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  (void)end;
  // Fails for empty text, text that does not start with a number, and values out of double's
  // range. What follows the number is ignored: "12 mm" reads as 12, and "2,5" as 2.
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Converting a double outside int's range is undefined, so the limits are tested before the cast.
// Fractions are cut toward zero: 7.9 gives 7, -2.9 gives -2, and 1e12 gives INT_MAX.
int TruncateToInt(double value, int fallback) {
  // NaN compares false with both limits and would otherwise reach the cast. Stored text can
  // produce it, since std::from_chars reads "nan".
  if (std::isnan(value)) return fallback;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double,
// with '.' whatever the locale, which is the form ParseNumber expects.
std::string DoubleText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}
}  // namespace

// The acquire pairs with the release in SetAppServices: a thread that sees a newly installed
// object also sees everything written to it before it was installed.
IAppServices& AppServices() { return *g_services.load(std::memory_order_acquire); }

// Ownership is not taken. The object must outlive each use of a reference that AppServices()
// handed out, because installing another one does not wait for callers still using the old.
void SetAppServices(IAppServices* services) {
  g_services.store(services ? services : &g_quiet, std::memory_order_release);
}

std::string QuietAppServices::GetMatlabFolder() { return ProgramFolder() + "/Matlab"; }

std::string QuietAppServices::GetDocumentFolder() {
  // Both paths share m_pathMutex. The string is copied while the lock is held, so a setter on
  // another thread cannot change it halfway.
  std::lock_guard lock(m_pathMutex);
  return m_documentFolder;
}
void QuietAppServices::SetDocumentFolder(const std::string& folder) {
  std::lock_guard lock(m_pathMutex);
  m_documentFolder = folder;
}
std::string QuietAppServices::GetLastSavePath() {
  std::lock_guard lock(m_pathMutex);
  return m_lastSavePath;
}
void QuietAppServices::SetLastSavePath(const std::string& path) {
  std::lock_guard lock(m_pathMutex);
  m_lastSavePath = path;
}

int QuietAppServices::AppMessageBox(const std::string& text, unsigned flags) {
  // Lives until the return, so it spans the whole time the box is open.
  ScopedMessageBoxCount count(*this);
  return PromptHost().MessageBox(text, std::string(), flags);
}

// ---------------------------------------------------------------------------

void RecordingAppServices::AddLog(LogKind kind, const std::string& category, const std::string& text,
                                  const std::string& sourceFile, int line) {
  std::lock_guard lock(m_mutex);
  m_log.push_back({kind, category, text, sourceFile, line});
}

void RecordingAppServices::LogWarning(const std::string& text, const std::string& sourceFile, int line) {
  AddLog(LogKind::Warning, {}, text, sourceFile, line);
}
void RecordingAppServices::LogInfo(const std::string& text, const std::string& sourceFile, int line) {
  AddLog(LogKind::Info, {}, text, sourceFile, line);
}
void RecordingAppServices::LogInfoCustomer(const std::string& text, const std::string& sourceFile, int line) {
  AddLog(LogKind::InfoCustomer, {}, text, sourceFile, line);
}
void RecordingAppServices::LogGeneric(const std::string& text) { AddLog(LogKind::Generic, {}, text, {}, 0); }
void RecordingAppServices::LogStatusMessage(const std::string& text) {
  AddLog(LogKind::StatusMessage, {}, text, {}, 0);
}
void RecordingAppServices::LogCategory(const std::string& category, const std::string& text,
                                       const std::string& sourceFile, int line) {
  AddLog(LogKind::Category, category, text, sourceFile, line);
}
void RecordingAppServices::LogApplication(const std::string& text, const std::string& sourceFile, int line) {
  AddLog(LogKind::Application, {}, text, sourceFile, line);
}
void RecordingAppServices::LogScripting(const std::string& text) { AddLog(LogKind::Scripting, {}, text, {}, 0); }

// The last argument is not recorded.
void RecordingAppServices::SetStatusMessage(const std::string& text, int flag, int) {
  std::lock_guard lock(m_mutex);
  m_status.push_back({text, flag});
}

void RecordingAppServices::SetStatusProgress(double percent) {
  std::lock_guard lock(m_mutex);
  m_progress.push_back(percent);
}

void RecordingAppServices::ProcessPaintMessages() {
  std::lock_guard lock(m_mutex);
  ++m_paints;
}

bool RecordingAppServices::IsEscapePressed() {
  std::lock_guard lock(m_mutex);
  // Reading does not reset the flag: it stays as SetEscapePressed left it.
  return m_escape;
}

void RecordingAppServices::PlayAppSound(int kind) {
  std::lock_guard lock(m_mutex);
  m_sounds.push_back(kind);
}

bool RecordingAppServices::IsPropertyDisplayed(int id) {
  std::lock_guard lock(m_mutex);
  for (int shown : m_displayed)
    if (shown == id) return true;
  return false;
}

bool RecordingAppServices::GetEvaluationMessageBoxes() {
  std::lock_guard lock(m_mutex);
  return m_evaluationBoxes;
}

char RecordingAppServices::GetDecimalSeparator() {
  std::lock_guard lock(m_mutex);
  return m_decimal;
}

int RecordingAppServices::AppMessageBox(const std::string& text, unsigned flags) {
  // Not under the mutex: the box may take a while and the prompt host may
  // call back into these services.
  int result = QuietAppServices::AppMessageBox(text, flags);
  // The entry is added once the answer is known. A box still open is therefore missing from
  // MessageBoxes(), and one opened and closed meanwhile is listed before it.
  std::lock_guard lock(m_mutex);
  m_boxes.push_back({text, flags, result});
  return result;
}

std::string RecordingAppServices::GetSettingString(const std::string& section, const std::string& key,
                                                   const std::string& defaultValue) {
  std::lock_guard lock(m_mutex);
  auto it = m_settings.find({section, key});
  // The default stands in for a missing entry only; a stored empty string is returned as it is.
  return it == m_settings.end() ? defaultValue : it->second;
}

int RecordingAppServices::GetSettingInt(const std::string& section, const std::string& key, int defaultValue) {
  // The empty default makes a missing key fail to parse, so missing, empty and non-numeric entries
  // all give defaultValue. A stored "7.9" gives 7.
  std::optional<double> value = ParseNumber(GetSettingString(section, key, {}));
  return value ? TruncateToInt(*value, defaultValue) : defaultValue;
}

double RecordingAppServices::GetSettingDouble(const std::string& section, const std::string& key,
                                              double defaultValue) {
  std::optional<double> value = ParseNumber(GetSettingString(section, key, {}));
  return value ? *value : defaultValue;
}

int RecordingAppServices::WriteSettingString(const std::string& section, const std::string& key,
                                             const std::string& value) {
  std::lock_guard lock(m_mutex);
  m_settings[{section, key}] = value;
  return 1;
}

int RecordingAppServices::WriteSettingInt(const std::string& section, const std::string& key, int value) {
  return WriteSettingString(section, key, std::to_string(value));
}

int RecordingAppServices::WriteSettingDouble(const std::string& section, const std::string& key, double value) {
  // Goes through DoubleText rather than std::to_string, which would keep only six decimals, so
  // that GetSettingDouble gets the same value back.
  return WriteSettingString(section, key, DoubleText(value));
}

std::vector<std::string> RecordingAppServices::GetSettingNames(const std::string& section) {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  // Entries are ordered by section, then key, and the empty string sorts before any other key. The
  // walk thus starts at the section's first entry and ends at the next section: with B/a, B/b and
  // C/q stored, "B" gives "a" and "b".
  for (auto it = m_settings.lower_bound({section, std::string()}); it != m_settings.end() && it->first.first == section;
       ++it)
    names.push_back(it->first.second);
  return names;
}

std::string RecordingAppServices::GetProfileString(const std::string& section, const std::string& key,
                                                   const std::string& defaultValue) {
  std::lock_guard lock(m_mutex);
  auto it = m_profile.find({section, key});
  return it == m_profile.end() ? defaultValue : it->second;
}

// Parses as an integer, unlike GetSettingInt: "12.7" gives 12, "1e3" gives 1, and a number too
// large for int gives defaultValue instead of the nearest limit.
int RecordingAppServices::GetProfileInt(const std::string& section, const std::string& key, int defaultValue) {
  std::string text = GetProfileString(section, key, {});
  int value = 0;
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  (void)end;
  return ec == std::errc() ? value : defaultValue;
}

bool RecordingAppServices::WriteProfileString(const std::string& section, const std::string& key,
                                              const std::string& value) {
  // Profile entries have their own map, so the same section and key in the settings is a separate
  // value.
  std::lock_guard lock(m_mutex);
  m_profile[{section, key}] = value;
  return true;
}

bool RecordingAppServices::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  return WriteProfileString(section, key, std::to_string(value));
}

std::string RecordingAppServices::GetQuickSaveName() {
  std::lock_guard lock(m_mutex);
  return m_quickSave;
}

std::string RecordingAppServices::GetHistorySaveName() {
  std::lock_guard lock(m_mutex);
  return m_history;
}

bool RecordingAppServices::GetDebugSwitch() {
  std::lock_guard lock(m_mutex);
  return m_debug;
}

std::string RecordingAppServices::GetVersionText() {
  std::lock_guard lock(m_mutex);
  return m_version;
}

bool RecordingAppServices::IsEmbeddedMode() {
  std::lock_guard lock(m_mutex);
  return m_embedded;
}

void RecordingAppServices::ShowOnScreenKeyboard() {
  std::lock_guard lock(m_mutex);
  ++m_keyboards;
}

void RecordingAppServices::ShowContextHelp(int helpId) {
  std::lock_guard lock(m_mutex);
  m_help.push_back(helpId);
}

int RecordingAppServices::ShowOptionsDialog(int page) {
  std::function<void(int)> onOptions;
  {
    std::lock_guard lock(m_mutex);
    m_optionsPages.push_back(page);
    // Copied under the lock, so SetOnOptionsDialog can replace the callback while this copy runs.
    onOptions = m_onOptions;
  }
  // Outside the lock: the callback writes settings through these services.
  if (onOptions) onOptions(page);
  // Locked again only after the callback, so a result it sets through SetOptionsDialogResult is
  // the one returned.
  std::lock_guard lock(m_mutex);
  return m_optionsResult;
}

std::string RecordingAppServices::GetMatlabFolder() {
  {
    std::lock_guard lock(m_mutex);
    // A separate flag marks the folder as set, so one set to an empty string is still returned
    // instead of the base class's folder.
    if (m_matlabFolderSet) return m_matlabFolder;
  }
  return QuietAppServices::GetMatlabFolder();
}

void RecordingAppServices::SetDeviceStateChanged() {
  std::lock_guard lock(m_mutex);
  ++m_stateChanged;
}

void RecordingAppServices::BroadcastDeviceEvent(CObject* source, uint32_t mask, std::intptr_t argument) {
  std::lock_guard lock(m_mutex);
  // The event is only listed; nothing is delivered to other objects from here.
  m_events.push_back({source, mask, argument});
}

int RecordingAppServices::ExportRecordToFile(const std::string& path, CObject&) {
  std::lock_guard lock(m_mutex);
  // No file is written: the path is noted and the status preset by SetExportRecordResult is
  // returned.
  m_appCalls.push_back("ExportRecordToFile " + path);
  return m_exportRecordResult;
}
void RecordingAppServices::RemoveGalleryDevices() {
  std::lock_guard lock(m_mutex);
  // Only the call is noted; m_gallery keeps its entries.
  m_appCalls.push_back("RemoveGalleryDevices");
}
void RecordingAppServices::RebuildGallery() {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("RebuildGallery");
  // Adds or replaces the prepared entries and leaves the others in place. m_rebuiltGallery is not
  // emptied, so a later rebuild applies it again.
  for (const auto& [document, device] : m_rebuiltGallery) m_gallery[document] = device;
}
CObject* RecordingAppServices::FindGalleryDevice(const CObject* document) {
  std::lock_guard lock(m_mutex);
  auto it = m_gallery.find(document);
  return it == m_gallery.end() ? nullptr : it->second;
}
bool RecordingAppServices::GetPostProcessingFlag() {
  std::lock_guard lock(m_mutex);
  return m_postProcessing;
}
bool RecordingAppServices::OfferToPostProcessBar(CObject*) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("OfferToPostProcessBar");
  return m_barAccepts;
}
void RecordingAppServices::ShowApplicationXMLBar(int index, bool shown) {
  std::lock_guard lock(m_mutex);
  // Index 2 shown gives "ShowApplicationXMLBar 2 1", and hidden "ShowApplicationXMLBar 2 0".
  m_appCalls.push_back("ShowApplicationXMLBar " + std::to_string(index) + (shown ? " 1" : " 0"));
}
void RecordingAppServices::AddToRecentFileList(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_appCalls.push_back("AddToRecentFileList " + path);
}
void RecordingAppServices::SetExportRecordResult(int status) {
  std::lock_guard lock(m_mutex);
  m_exportRecordResult = status;
}
void RecordingAppServices::SetGalleryDevice(const CObject* document, CObject* device) {
  std::lock_guard lock(m_mutex);
  m_gallery[document] = device;
}
void RecordingAppServices::SetRebuiltGalleryDevice(const CObject* document, CObject* device) {
  std::lock_guard lock(m_mutex);
  m_rebuiltGallery[document] = device;
}
void RecordingAppServices::SetPostProcessing(bool flag, bool barAccepts) {
  std::lock_guard lock(m_mutex);
  m_postProcessing = flag;
  m_barAccepts = barAccepts;
}
std::vector<std::string> RecordingAppServices::AppCalls() const {
  std::lock_guard lock(m_mutex);
  return m_appCalls;
}

void RecordingAppServices::SetDecimalSeparator(char separator) {
  std::lock_guard lock(m_mutex);
  // Affects only what GetDecimalSeparator answers; stored numbers are written and read with '.'
  // regardless.
  m_decimal = separator;
}
void RecordingAppServices::SetEscapePressed(bool pressed) {
  std::lock_guard lock(m_mutex);
  m_escape = pressed;
}
void RecordingAppServices::SetDisplayedProperties(std::vector<int> ids) {
  std::lock_guard lock(m_mutex);
  m_displayed = std::move(ids);
}
void RecordingAppServices::SetEvaluationMessageBoxes(bool allowed) {
  std::lock_guard lock(m_mutex);
  m_evaluationBoxes = allowed;
}
void RecordingAppServices::SetQuickSaveName(const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_quickSave = name;
}
void RecordingAppServices::SetHistorySaveName(const std::string& name) {
  std::lock_guard lock(m_mutex);
  m_history = name;
}
void RecordingAppServices::SetDebugSwitch(bool on) {
  std::lock_guard lock(m_mutex);
  m_debug = on;
}
void RecordingAppServices::SetVersionText(const std::string& text) {
  std::lock_guard lock(m_mutex);
  m_version = text;
}

void RecordingAppServices::SetEmbeddedMode(bool on) {
  std::lock_guard lock(m_mutex);
  m_embedded = on;
}

void RecordingAppServices::SetOptionsDialogResult(int result) {
  std::lock_guard lock(m_mutex);
  m_optionsResult = result;
}
void RecordingAppServices::SetOnOptionsDialog(std::function<void(int)> onOptions) {
  std::lock_guard lock(m_mutex);
  // An empty function removes the callback, as ShowOptionsDialog tests it before calling.
  m_onOptions = std::move(onOptions);
}
void RecordingAppServices::SetMatlabFolder(const std::string& folder) {
  std::lock_guard lock(m_mutex);
  m_matlabFolder = folder;
  m_matlabFolderSet = true;
}

// Returns a copy, as the other list readers do: the caller can walk it without the lock, and later
// entries do not appear in it.
std::vector<RecordingAppServices::LogLine> RecordingAppServices::LogLines() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}
std::vector<RecordingAppServices::StatusText> RecordingAppServices::StatusTexts() const {
  std::lock_guard lock(m_mutex);
  return m_status;
}
std::vector<double> RecordingAppServices::StatusProgress() const {
  std::lock_guard lock(m_mutex);
  return m_progress;
}
std::vector<int> RecordingAppServices::Sounds() const {
  std::lock_guard lock(m_mutex);
  return m_sounds;
}
std::vector<RecordingAppServices::DeviceEvent> RecordingAppServices::DeviceEvents() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}
std::vector<RecordingAppServices::MessageBoxCall> RecordingAppServices::MessageBoxes() const {
  std::lock_guard lock(m_mutex);
  return m_boxes;
}
int RecordingAppServices::DeviceStateChangedCount() const {
  std::lock_guard lock(m_mutex);
  return m_stateChanged;
}
int RecordingAppServices::PaintCount() const {
  std::lock_guard lock(m_mutex);
  return m_paints;
}
int RecordingAppServices::OnScreenKeyboardCount() const {
  std::lock_guard lock(m_mutex);
  return m_keyboards;
}
std::vector<int> RecordingAppServices::OptionsPages() const {
  std::lock_guard lock(m_mutex);
  return m_optionsPages;
}
std::vector<int> RecordingAppServices::HelpRequests() const {
  std::lock_guard lock(m_mutex);
  return m_help;
}

}  // namespace travo

// CDeviceGeneric: the named-property table and the base command vocabulary
// that control bars, remote clients and other devices send.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "ActionOrder.h"
#include "Clock.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "DriverGeneric.h"
#include "File.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "ResultFile.h"
#include "ScopedCount.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "VelkDriverGeneric.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppEnvironment.h"
#include "services/AppLog.h"
#include "services/AppStatus.h"

static const travo::CommandWordsRegistration<CDeviceGeneric> travoCommandWords;

namespace {

// "Delay" blocks the calling thread this long, whatever its argument says.
constexpr uint32_t kDelayMs = 2000;
// "TestData" answers at most this many lines: the count comes from a remote
// client and would otherwise size the reply without bound.
constexpr int kMaxTestDataLines = 100000;

std::string BytesOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool HasRows(CMeasurementGeneric* measurement) { return measurement && measurement->GetRowCount() > 0; }

// The indexes "DialogBarShow", "PlotOpen" and "PlotClose" take besides
// those of a bar or plot: every bar, the bars shown on activation, the plot
// opened last, every plot.
constexpr int kAllBars = -1;
constexpr int kStartBars = -2;
constexpr int kLastOpenedPlot = -3;
constexpr int kAllPlots = -1;

// A bar or plot index as a script sends it: a whole number, or nothing is
// named (a text that is no number would otherwise be read as 0, the first).
bool NamedIndex(const std::string& text, int& index) { return ParseWholeNumber(text, index); }

// Whether `plot` is one of the device's plots, or `special` (the plot opened
// last, or every plot) on a device that has plots. An index that names no
// plot is refused rather than answered 0 with nothing done.
bool NamesPlot(CDeviceGeneric& device, int plot, int special) {
  const int count = device.GetPlotCount();
  if (plot == special) return special == kAllPlots || count > 0;
  return plot >= 0 && plot < count;
}

// Whether a file name arrived cut at a comma: the command line is cut at
// every comma and knows no quoting, so "Save /d/two,args.tvb" arrives as
// "/d/two" and "args.tvb". Writing (or reading) a file under a name other
// than the one sent would report a failure as success, so such a name is
// refused (57) rather than taken in part.
bool FileNameWasCut(const std::vector<std::string>& args) { return args.size() > 1; }

// The file a script's "Save" or "Export" names. A name with a line feed or
// another control character in it is refused (false): it is never what was
// meant, and it makes a file no listing shows plainly. A relative name is
// taken in the user's own-files folder, not in whatever folder the program
// was started from; without such a folder it is refused too, and so is one
// with a ".." part, which would climb out of that folder (a script that
// means another folder names it from "/").
bool ScriptFilePath(const std::string& asked, std::string& path) {
  for (const char c : asked)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  if (!asked.empty() && asked.front() == '/') {
    path = asked;
    return true;
  }
  for (size_t start = 0; start <= asked.size();) {
    const size_t end = std::min(asked.find('/', start), asked.size());
    if (asked.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  const std::string folder = travo::AppEnvironment().GetOwnFilesFolder();
  if (folder.empty()) return false;
  path = folder + asked;
  return true;
}

}  // namespace

void CDeviceGeneric::RegisterBaseProperties() {
  constexpr unsigned computed = kPropComputed | kPropRead;
  AddProperty("Properties", nullptr, computed);
  AddProperty("Busy", nullptr, computed);
  AddProperty("Active", nullptr, computed);
  AddProperty("PlotNum", nullptr, computed);
  AddProperty("PlotInfo", nullptr, computed);
  AddProperty("DialogBarInfo", nullptr, computed);
  AddProperty("CanLog", &m_bCanLog, kPropBool | kPropRead);
  AddProperty("CanRemote", &m_bCanRemote, kPropBool | kPropRead);
  AddProperty("Name", nullptr, computed);
  AddProperty("LongName", nullptr, computed);
  AddProperty("ModuleInfo", nullptr, computed);
  AddProperty("DumpState", nullptr, computed);
}

int CDeviceGeneric::AddProperty(const std::string& name, void* address, unsigned flags) {
  m_PropertyNames.push_back(name);
  m_PropertyAddresses.push_back(address);
  m_PropertyFlags.push_back(flags);
  ValueRule rule;
  if (address && (flags & kPropDouble))
    rule.kind = ValueRule::kReal;
  else if (address && (flags & kPropBool))
    rule = ValueRule::Switch();
  else if (address && (flags & kPropInt))
    rule = ValueRule::Flag();
  m_PropertyRules.push_back(rule);
  m_PropertyDeclared.push_back(nullptr);
  return 0;
}

void CDeviceGeneric::SetValueRule(const std::string& name, const ValueRule& rule) {
  for (size_t i = 0; i < m_PropertyNames.size(); ++i)
    if (travo::EqualNoCase(m_PropertyNames[i], name)) m_PropertyRules[i] = rule;
}

CDeviceGeneric::ValueRule::Verdict CDeviceGeneric::ValueRule::Judge(const std::string& text, double& value) const {
  double number = 0.0;
  if (kind == kWhole) {
    int whole = 0;
    if (!ParseWholeNumber(text, whole)) {
      // A whole number too large for an int is still one above the limits,
      // which a rule may answer differently from no number at all.
      double large = 0.0;
      const bool above = ParseWholeNumber(text, large) && large > high && large == std::floor(large) &&
                         text.find_first_of(".eE") == std::string::npos;
      return above ? Verdict::kAbove : Verdict::kRefused;
    }
    number = whole;
  } else if (!ParseWholeNumber(text, number) || (kind == kWholeValue && number != std::floor(number))) {
    return Verdict::kRefused;
  }
  if (number > high) return Verdict::kAbove;
  if (number < low || (lowOpen && number == low)) return Verdict::kRefused;
  value = number;
  return Verdict::kTaken;
}

int CDeviceGeneric::ValueRule::Answer(const std::string& text) const {
  double value = 0.0;
  switch (Judge(text, value)) {
    case Verdict::kTaken:
      return kOk;
    case Verdict::kAbove:
      return aboveAnswer;
    case Verdict::kRefused:
      break;
  }
  return kUnknown;
}

void CDeviceGeneric::ReportValueChanged(const std::string& what, const std::string& used, const std::string& reason) {
  const std::string text =
      travo::StrFormat("%s has been changed to %s. Reason: %s", what.c_str(), used.c_str(), reason.c_str());
  travo::AppLog().LogInfoCustomer(text, __FILE__, __LINE__);
  travo::AppStatus().SetStatusMessage(text);
}

int CDeviceGeneric::FindProperty(const std::string& name) const {
  for (size_t i = 0; i < m_PropertyNames.size(); ++i)
    if (!(m_PropertyFlags[i] & kPropBarOnly) && travo::EqualNoCase(m_PropertyNames[i], name))
      return static_cast<int>(i);
  return -1;
}

int CDeviceGeneric::FindSetting(std::string_view name) const {
  for (size_t i = 0; i < m_PropertyNames.size(); ++i)
    if (travo::EqualNoCase(m_PropertyNames[i], std::string(name))) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> CDeviceGeneric::GetPropertyNames() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < m_PropertyNames.size(); ++i)
    if (!(m_PropertyFlags[i] & kPropBarOnly)) names.push_back(m_PropertyNames[i]);
  return names;
}

std::vector<unsigned> CDeviceGeneric::GetPropertyFlags() const {
  std::vector<unsigned> flags;
  for (const unsigned entry : m_PropertyFlags)
    if (!(entry & kPropBarOnly)) flags.push_back(entry);
  return flags;
}

std::vector<CDeviceGeneric::ValueRule> CDeviceGeneric::GetPropertyRules() const {
  std::vector<ValueRule> rules;
  for (size_t i = 0; i < m_PropertyRules.size(); ++i)
    if (!(m_PropertyFlags[i] & kPropBarOnly)) rules.push_back(m_PropertyRules[i]);
  return rules;
}

std::vector<const travo::setting::Declared*> CDeviceGeneric::GetPropertyDeclarations() const {
  std::vector<const travo::setting::Declared*> declarations;
  for (size_t i = 0; i < m_PropertyDeclared.size(); ++i)
    if (!(m_PropertyFlags[i] & kPropBarOnly)) declarations.push_back(m_PropertyDeclared[i]);
  return declarations;
}

void CDeviceGeneric::AddSetting(const travo::setting::Declared& declared, SettingRead read, SettingWrite write,
                                unsigned remote, SettingFormat format) {
  AddSetting(declared.name, declared.rule, std::move(read), std::move(write), remote, std::move(format));
  m_PropertyDeclared[FindSetting(declared.name)] = &declared;
}

void CDeviceGeneric::AddSetting(std::string_view name, const ValueRule& rule, SettingRead read, SettingWrite write,
                                unsigned remote, SettingFormat format) {
  RegisterSetting(name, rule, kPropComputed, std::move(read), std::move(write), remote, std::move(format));
}

void CDeviceGeneric::RegisterSetting(std::string_view name, const ValueRule& rule, unsigned kind, SettingRead read,
                                     SettingWrite write, unsigned remote, SettingFormat format) {
  unsigned flags = kind | (remote & kPropRead);
  if (write) flags |= remote & kPropWrite;
  if ((remote & kRemoteGetSet) == 0) flags |= kPropBarOnly;
  int index = FindSetting(name);
  if (index < 0) {
    AddProperty(std::string(name), nullptr, flags);
    index = static_cast<int>(m_PropertyNames.size()) - 1;
  } else {
    m_PropertyAddresses[index] = nullptr;
    m_PropertyFlags[index] = flags;
  }
  m_PropertyRules[index] = rule;
  if (remote & kWhileActive) {
    // The value is kept, but not the inactive device's to give or take.
    if (read) read = [this, read = std::move(read)](double& value) { return IsActive() && read(value); };
    if (write)
      write = [this, write = std::move(write)](double value) {
        return IsActive() ? write(value) : static_cast<int>(kNotActive);
      };
  }
  m_SettingAccessors[index] = {std::move(read), std::move(write), std::move(format)};
}

namespace {

// The accessor of a setting that is one member: read as it is, written as
// its rule took it (a whole number or switch into an int).
template <class Member>
std::pair<CDeviceGeneric::SettingRead, CDeviceGeneric::SettingWrite> MemberAccess(Member& member) {
  return {[&member](double& value) {
            value = member;
            return true;
          },
          [&member](double value) {
            member = static_cast<Member>(value);
            return static_cast<int>(CDeviceGeneric::kOk);
          }};
}

}  // namespace

void CDeviceGeneric::AddSetting(const travo::setting::Declared& declared, int& member, unsigned remote) {
  auto [read, write] = MemberAccess(member);
  RegisterSetting(declared.name, declared.rule, declared.rule.isSwitch ? kPropBool : kPropInt, std::move(read),
                  std::move(write), remote, {});
  m_PropertyDeclared[FindSetting(declared.name)] = &declared;
}

void CDeviceGeneric::AddSetting(const travo::setting::Declared& declared, double& member, unsigned remote) {
  auto [read, write] = MemberAccess(member);
  RegisterSetting(declared.name, declared.rule, kPropDouble, std::move(read), std::move(write), remote, {});
  m_PropertyDeclared[FindSetting(declared.name)] = &declared;
}

namespace {

// A bar's value as "Set" takes it as text: a whole number without a point,
// any other as its shortest exact form.
std::string SetText(const CDeviceGeneric::ValueRule& rule, double value) {
  const bool whole = rule.kind == CDeviceGeneric::ValueRule::kWhole || rule.isSwitch;
  if (whole && value == std::floor(value) && std::fabs(value) < 2147483648.0)
    return travo::StrFormat("%d", static_cast<int>(value));
  return travo::StrFormat("%.17g", value);
}

}  // namespace

bool CDeviceGeneric::ReadDeclared(const travo::setting::Declared& declared, double& value) {
  return ReadDeclared(declared.name, value);
}

bool CDeviceGeneric::ReadDeclared(std::string_view name, double& value) {
  travo::ScopedCount command(m_nOutgoingCommandDepth);
  const int index = FindSetting(name);
  if (index >= 0) {
    if (const auto accessor = m_SettingAccessors.find(index);
        accessor != m_SettingAccessors.end() && accessor->second.read) {
      double read = 0.0;
      if (!accessor->second.read(read)) return false;
      value = read;
      return true;
    }
  }
  std::string reply;
  if (ExecuteGet({std::string(name)}, reply) != kOk) return false;
  double number = 0.0;
  if (!ParseNumber(reply, number)) return false;
  value = number;
  return true;
}

int CDeviceGeneric::WriteDeclared(const travo::setting::Declared& declared, double value) {
  return WriteDeclared(declared.name, value);
}

int CDeviceGeneric::WriteDeclared(std::string_view name, double value) {
  travo::ScopedCount command(m_nOutgoingCommandDepth);
  const int index = FindSetting(name);
  const std::string text = SetText(index >= 0 ? m_PropertyRules[index] : ValueRule{}, value);
  const std::string named(name);
  return SetNamed(named, text, {named, text}, true);
}

int CDeviceGeneric::SplitCommand(const std::string& command, std::string& name, std::vector<std::string>& args) {
  args.clear();
  const size_t blank = command.find(' ');
  if (blank == std::string::npos) {
    name = command;
    return 0;
  }
  name = command.substr(0, blank);
  SplitString(command.substr(blank + 1), args, ",");
  return 0;
}

int CDeviceGeneric::ExecuteCommand(const std::string& command, const uint8_t* data, size_t length, std::string& reply) {
  reply.clear();
  PrepareCommand();
  // The binary payload is read by "SetPropertiesBin" alone; a command that
  // runs another device's (or its own) command in between gets its own.
  const uint8_t* const outerData = m_pCommandData;
  const size_t outerLength = m_nCommandLength;
  m_pCommandData = data;
  m_nCommandLength = length;
  int status = kNotHandled;
  for (const travo::ClassCommandWords* table : travo::CommandWordsOfClassChain(GetRuntimeClass())) {
    if (table->when == travo::CommandWordsWhen::kWhileActive && !IsActive()) {
      status = kNotActive;
      break;
    }
    reply.clear();
    status = table->run(*this, command, reply);
    if (status != kNotHandled) break;
  }
  m_pCommandData = outerData;
  m_nCommandLength = outerLength;
  return status;
}

std::vector<std::string> CDeviceGeneric::GetCommandWords() {
  std::vector<std::string> words;
  for (const travo::ClassCommandWords* table : travo::CommandWordsOfClassChain(GetRuntimeClass()))
    if (table->words) table->words(words);
  return words;
}

int CDeviceGeneric::ExecuteSaveOrExport(bool save, const std::vector<std::string>& args, std::string& reply) {
  if (args.empty() || FileNameWasCut(args)) return kMissingArgument;
  // A record without rows is no measurement: nothing is written, and a
  // script is not told that an empty file is its result.
  CMeasurementGeneric* measurement = GetCurrentMeasurement(-1);
  if (!HasRows(measurement)) return kUnknown;
  std::string path;
  if (!ScriptFilePath(args[0], path)) return kUnknown;
  // Written as File > Save and Quick Save write a result.
  std::string error;
  const int saved =
      save ? travo::SaveResultFile(*measurement, path, &error) : measurement->ExportDataSetMatrix(path, &error);
  if (saved == kOk && save) MarkResultSaved(measurement);
  // A file that could not be written is told as the window tells it: the
  // script reads it in the reply, the user in the status bar and the log.
  if (saved != kOk && !error.empty()) {
    reply = save ? travo::FailedSaveText(path, error) : travo::FailedExportText(path, error);
    travo::AppStatus().SetStatusMessage(reply);
  }
  return saved;
}

int CDeviceGeneric::ExecuteMeasurementGet(const std::vector<std::string>& args, std::string& reply) {
  if (args.empty()) return kMissingArgument;
  // The index is a plot's (-1 the device's main record); any other
  // number names no measurement, and a text that is no number is refused.
  int index = 0;
  if (!ParseNumber(args[0], index)) return kUnknown;
  // No such measurement (13): an index that is no plot, or a target that
  // shows no plot at all (Global, a controller), whatever the index. A
  // record that is there but has no rows yet is nothing to send (17).
  if (!IsValidPlot(0) || (index != -1 && !IsValidPlot(index))) return kNoMatch;
  CMeasurementGeneric* measurement = GetCurrentMeasurement(index);
  if (!measurement) return kNoMatch;
  if (!HasRows(measurement) || !ShowsMeasurement(index)) return kUnknown;
  std::vector<uint8_t> bytes;
  SerializeToBytes(*measurement, bytes);
  reply = BytesOf(bytes);
  return kOk;
}

int CDeviceGeneric::ExecuteGet(const std::vector<std::string>& args, std::string& reply) {
  if (args.empty()) return kMissingArgument;
  const int index = FindProperty(args[0]);
  if (index >= 0) return GetPropertyFromTable(index, args[0], reply);
  CPropertyList* settings = GetSettings();
  if (!settings) return GetProperty(args[0], reply);
  CPropertyElement* element = settings->Find(args[0]);
  if (!element) return kUnknown;
  reply = element->FormatValue();
  return kOk;
}

int CDeviceGeneric::ExecuteSet(const std::vector<std::string>& args) {
  if (args.size() < 2) return kMissingArgument;
  return SetNamed(args[0], args[1], args, false);
}

int CDeviceGeneric::SetNamed(const std::string& name, const std::string& value, const std::vector<std::string>& args,
                             bool barOnly) {
  const int index = barOnly ? FindSetting(name) : FindProperty(name);
  int status = kUnknown;
  if (index >= 0) {
    // A bar writes a setting by its accessor also where no "Set" names it;
    // "Set" only what its vocabulary has.
    const auto accessor = m_SettingAccessors.find(index);
    const bool hasWrite = accessor != m_SettingAccessors.end() && accessor->second.write;
    const bool writable = (m_PropertyFlags[index] & kPropWrite) != 0 || (barOnly && hasWrite);
    if (writable)
      if (const int refused = RefusesChangeNow(name); refused != kOk) return refused;
    status = writable ? TakeInTable(index, name, value, args, barOnly) : kUnknown;
  } else if (CPropertyList* settings = GetSettings()) {
    CPropertyElement* element = settings->Find(name);
    if (!element) return kUnknown;
    if (const int refused = RefusesChangeNow(name); refused != kOk) return refused;
    status = element->SetValueFromText(value);
  } else {
    status = SetProperty(name, value, args);
  }
  // Noted before the event: a bar that refreshes on it knows whether this
  // Set came after what the user typed into the field.
  if (status == kOk) travo::NoteSettingSet(this, name);
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, kEventPropertySet, 0);
  return status;
}

// Each command reads the arguments it takes and ignores any further one
// ("Echo a,b" answers "a", "Set name,value,extra" sets value): scripts
// written for this protocol send them. Only a missing argument is 57.
const travo::CommandWordTable<CDeviceGeneric>& CDeviceGeneric::Commands() {
  using Device = CDeviceGeneric;
  using Args = travo::CommandArgs;
  static const travo::CommandWordTable<Device> table = {
      {"Activate",
       [](Device& device, const Args&, std::string&) -> int {
         int status = 0;
         if (!device.IsActive()) {
           status = device.Activate();
           if (status == 0) device.ShowBar(-2, 1);
         }
         travo::AppDeviceEvents().SetDeviceStateChanged();
         return status;
       }},
      {"DeActivate",
       [](Device& device, const Args&, std::string&) -> int {
         const int status = device.Deactivate();
         travo::AppDeviceEvents().SetDeviceStateChanged();
         return status;
       }},
      {"Help",
       [](Device& device, const Args&, std::string&) -> int {
         device.ShowHelp();
         return kOk;
       }},
      {"PropertiesDialog",
       [](Device& device, const Args&, std::string&) -> int {
         device.ShowPropertiesDialog();
         return kOk;
       }},
      {"Echo",
       [](Device&, const Args& args, std::string& reply) -> int {
         if (args.empty()) return kMissingArgument;
         reply = args[0];
         return kOk;
       }},
      {"Save",
       [](Device& device, const Args& args, std::string& reply) -> int {
         return device.ExecuteSaveOrExport(true, args, reply);
       }},
      {"Export",
       [](Device& device, const Args& args, std::string& reply) -> int {
         return device.ExecuteSaveOrExport(false, args, reply);
       }},
      {"TestData",
       [](Device&, const Args& args, std::string& reply) -> int {
         if (args.empty()) return kMissingArgument;
         const int lines = std::min(StringToInt(args[0]), kMaxTestDataLines);
         for (int i = 0; i < lines; ++i) reply += travo::StrFormat("%d,%.3f,%.3f\n", i, i * 0.1, std::sin(i * 0.001));
         return kOk;
       }},
      {"GetPlot",
       [](Device& device, const Args& args, std::string& reply) -> int {
         if (args.empty()) return kMissingArgument;
         return device.FormatPlotValues(args[0], reply);
       }},
      {"DialogBarShow",
       [](Device& device, const Args& args, std::string&) -> int {
         if (args.size() < 2) return kMissingArgument;
         int bar = 0;
         if (!NamedIndex(args[0], bar) || !(bar == kAllBars || bar == kStartBars || device.NamesBar(bar)))
           return kUnknown;
         device.ShowBar(bar, StringToInt(args[1]));
         return kOk;
       }},
      {"PlotOpen",
       [](Device& device, const Args& args, std::string&) -> int {
         if (args.size() < 2) return kMissingArgument;
         int plot = 0;
         if (!NamedIndex(args[0], plot) || !NamesPlot(device, plot, kLastOpenedPlot)) return kUnknown;
         device.OpenPlot(plot, StringToInt(args[1]));
         return kOk;
       }},
      {"PlotClose",
       [](Device& device, const Args& args, std::string&) -> int {
         if (args.empty()) return kMissingArgument;
         int plot = 0;
         if (!NamedIndex(args[0], plot) || !NamesPlot(device, plot, kAllPlots)) return kUnknown;
         device.ClosePlot(plot);
         return kOk;
       }},
      {"UpdateState", [](Device& device, const Args&, std::string&) -> int { return device.UpdateState(); }},
      {"GetPropertiesBin",
       [](Device& device, const Args&, std::string& reply) -> int {
         CPropertyList* settings = device.GetSettings();
         if (!settings) return kUnknown;
         std::vector<uint8_t> bytes;
         SerializeToBytes(*settings, bytes);
         reply = BytesOf(bytes);
         return kOk;
       }},
      {"SetPropertiesBin",
       [](Device& device, const Args&, std::string&) -> int {
         return device.ExecuteSetPropertiesBin(device.m_pCommandData, device.m_nCommandLength);
       }},
      {"MeasurementGet",
       [](Device& device, const Args& args, std::string& reply) -> int {
         return device.ExecuteMeasurementGet(args, reply);
       }},
      {"Get",
       [](Device& device, const Args& args, std::string& reply) -> int { return device.ExecuteGet(args, reply); }},
      {"Set", [](Device& device, const Args& args, std::string&) -> int { return device.ExecuteSet(args); }},
      {"Delay",
       [](Device&, const Args&, std::string&) -> int {
         travo::Clock().Sleep(kDelayMs);
         return kOk;
       }},
      {"Lock",
       [](Device& device, const Args&, std::string&) -> int {
         const bool locked = device.Lock();
         travo::AppDeviceEvents().SetDeviceStateChanged();
         return locked ? kOk : kLockRefused;
       }},
      {"Unlock",
       [](Device& device, const Args&, std::string&) -> int {
         device.Unlock();
         travo::AppDeviceEvents().SetDeviceStateChanged();
         return kOk;
       }},
      {"Dir",
       [](Device& device, const Args& args, std::string& reply) -> int { return device.ExecuteDir(args, reply); }},
  };
  return table;
}

int CDeviceGeneric::GetPropertyFromTable(int index, const std::string& name, std::string& reply) {
  const unsigned flags = m_PropertyFlags[index];
  void* address = m_PropertyAddresses[index];
  if (!(flags & kPropRead)) return kUnknown;
  if (const auto accessor = m_SettingAccessors.find(index); accessor != m_SettingAccessors.end()) {
    double value = 0.0;
    // Nothing to read: on an inactive device, because it is not active.
    if (!accessor->second.read || !accessor->second.read(value)) return IsActive() ? kUnknown : kNotActive;
    reply = accessor->second.format ? accessor->second.format(value) : travo::StrFormat("%.12g", value);
    return kOk;
  }
  if (address && (flags & kPropDouble)) {
    reply = travo::StrFormat("%.12g", *static_cast<double*>(address));
  } else if (address && (flags & kPropInt)) {
    reply = travo::StrFormat("%d", *static_cast<int*>(address));
  } else if (address && (flags & kPropString)) {
    reply = *static_cast<std::string*>(address);
  } else if (address && (flags & kPropBool)) {
    reply = *static_cast<int*>(address) != 0 ? "1" : "0";
  } else if (flags & kPropComputed) {
    return GetProperty(name, reply);
  } else {
    return kUnknown;
  }
  return kOk;
}

int CDeviceGeneric::SetPropertyInTable(int index, const std::string& name, const std::string& value,
                                       const std::vector<std::string>& args) {
  if (!(m_PropertyFlags[index] & kPropWrite)) return kUnknown;
  return TakeInTable(index, name, value, args);
}

int CDeviceGeneric::TakeInTable(int index, const std::string& name, const std::string& value,
                                const std::vector<std::string>& args, bool barWrite) {
  const unsigned flags = m_PropertyFlags[index];
  void* address = m_PropertyAddresses[index];
  // A value that is not all one number of the entry's kind, or lies outside
  // its limits, leaves everything as it was and is refused: a script must not
  // read back a value that was not taken.
  double checked = 0.0;
  ValueRule rule = m_PropertyRules[index];
  // A whole-valued rule is the text form "Set" takes; a bar's field may be
  // finer (the controller's hold-off: whole ms by "Set", ms to the
  // microsecond in its bar) within the same limits, and the accessor keeps
  // what the instrument holds.
  if (barWrite && rule.kind == ValueRule::kWholeValue) rule.kind = ValueRule::kReal;
  if (rule.kind != ValueRule::kAny && !rule.Takes(value, checked)) return rule.Answer(value);
  // A switch is on or off: whatever non-zero number it is given, it stores
  // and reads back 1.
  if (rule.isSwitch) return SetSwitchInTable(index, name, checked != 0.0 ? 1 : 0, args);
  if (const auto accessor = m_SettingAccessors.find(index); accessor != m_SettingAccessors.end()) {
    if (!accessor->second.write) return kUnknown;
    // A setting without a rule takes any one number.
    if (rule.kind == ValueRule::kAny && !ParseNumber(value, checked)) return kUnknown;
    return accessor->second.write(checked);
  }
  if (address && (flags & kPropDouble)) {
    if (!ParseNumber(value, *static_cast<double*>(address))) return kUnknown;
  } else if (address && (flags & kPropInt)) {
    if (!ParseNumber(value, *static_cast<int*>(address))) return kUnknown;
  } else if (address && (flags & kPropString)) {
    *static_cast<std::string*>(address) = value;
  } else if (address && (flags & kPropBool)) {
    int* variable = static_cast<int*>(address);
    if (!ParseNumber(value, *variable)) return kUnknown;
    *variable = *variable != 0 ? 1 : 0;
  } else if (flags & kPropComputed) {
    return SetProperty(name, value, args);
  } else {
    return kUnknown;
  }
  return kOk;
}

int CDeviceGeneric::SetSwitchInTable(int index, const std::string& name, int on, const std::vector<std::string>& args) {
  const unsigned flags = m_PropertyFlags[index];
  void* address = m_PropertyAddresses[index];
  if (const auto accessor = m_SettingAccessors.find(index); accessor != m_SettingAccessors.end())
    return accessor->second.write ? accessor->second.write(on) : kUnknown;
  if (address && (flags & (kPropInt | kPropBool))) {
    *static_cast<int*>(address) = on;
    return kOk;
  }
  if (!(flags & kPropComputed)) return kUnknown;
  std::vector<std::string> given = args;
  if (given.size() > 1) given[1] = on ? "1" : "0";
  return SetProperty(name, on ? "1" : "0", given);
}

bool CDeviceGeneric::ParseNumber(const std::string& text, double& value) { return ParseWholeNumber(text, value); }

bool CDeviceGeneric::ParseNumber(const std::string& text, int& value) { return ParseWholeNumber(text, value); }

namespace {

// Every element, child lists' too, of one of the eight kinds the form
// defines; another kind would be stored and listed as if it meant something.
bool HasOnlyDefinedKinds(const CPropertyList& list) {
  for (int i = 0; i < list.GetCount(); ++i) {
    const CPropertyElement* element = list.GetElement(i);
    if (element->m_Type < CPropertyElement::typeEmpty || element->m_Type > CPropertyElement::typeChildList)
      return false;
    if (const CPropertyList* child = element->GetChildList(); child && !HasOnlyDefinedKinds(*child)) return false;
  }
  return true;
}

// Whether two elements hold the same value: a round trip of the list a
// script read changes nothing, whatever the list holds (NaN included).
bool SameValue(CPropertyElement& held, CPropertyElement& wanted) {
  if (held.m_Type != wanted.m_Type || held.m_Format != wanted.m_Format || held.m_Text != wanted.m_Text) return false;
  const bool bothNaN = std::isnan(held.m_Value) && std::isnan(wanted.m_Value);
  if (held.m_Value != wanted.m_Value && !bothNaN) return false;
  if (held.m_FloatValues.GetSize() != wanted.m_FloatValues.GetSize()) return false;
  for (int i = 0; i < held.m_FloatValues.GetSize(); ++i) {
    const float a = held.m_FloatValues.GetAt(i), b = wanted.m_FloatValues.GetAt(i);
    if (a != b && !(std::isnan(a) && std::isnan(b))) return false;
  }
  if (held.m_Type != CPropertyElement::typeChildList) return true;
  return held.FormatValue() == wanted.FormatValue();
}

// Whether every number an element holds is finite, in its child lists too:
// "Set" takes no NaN or infinity, and one that a list took would be shown,
// saved and read back as a value the user never gave.
bool HoldsOnlyFiniteNumbers(const CPropertyElement& element) {
  switch (element.m_Type) {
    case CPropertyElement::typeDouble:
    case CPropertyElement::typeValueWithText:
    case CPropertyElement::typeChoice:
      return std::isfinite(element.m_Value);
    case CPropertyElement::typeFloatArray:
      for (int i = 0; i < element.m_FloatValues.GetSize(); ++i)
        if (!std::isfinite(element.m_FloatValues.GetAt(i))) return false;
      return true;
    case CPropertyElement::typeChildList:
      if (const CPropertyList* child = element.GetChildList())
        for (int i = 0; i < child->GetCount(); ++i)
          if (!HoldsOnlyFiniteNumbers(*child->GetElement(i))) return false;
      return true;
    default:
      return true;
  }
}

// What "Set <name>,<value>" answers for the writable element `held` given
// the value `wanted` holds: 0 when it would take it, 17 for a value Set
// cannot give it (no choice of its list, a kind or format of its own, a kind
// Set does not write).
int SettableTo(const CPropertyElement& held, const CPropertyElement& wanted) {
  if (held.m_Type != wanted.m_Type || held.m_Format != wanted.m_Format) return CPropertyList::kNotSupported;
  switch (held.m_Type) {
    case CPropertyElement::typeString:
    case CPropertyElement::typeDouble:
      return 0;
    case CPropertyElement::typeChoice: {
      std::vector<std::string> choices;
      SplitString(held.m_Format, choices, "|");
      const double index = wanted.m_Value;
      const bool listed = index >= 0.0 && index == std::floor(index) && index < static_cast<double>(choices.size());
      return listed ? 0 : CPropertyList::kNotSupported;
    }
    default:
      return CPropertyList::kNotSupported;
  }
}

}  // namespace

int CDeviceGeneric::ExecuteSetPropertiesBin(const uint8_t* data, size_t length) {
  CPropertyList* settings = GetSettings();
  if (!settings) return kUnknown;
  if (length > std::numeric_limits<unsigned>::max() || (!data && length > 0)) return kUnknown;
  // The payload is read into a scratch list first, so that a payload that
  // breaks off, names more than it holds, carries bytes after the list or an
  // element of a kind the lists do not define leaves the settings untouched.
  auto load = [data, length](CPropertyList& list) {
    try {
      CMemFile file;
      file.Attach(const_cast<uint8_t*>(data), static_cast<unsigned>(length), 0);
      CArchive ar(&file, CArchive::load, 4096);
      int status = list.SerializeStream(ar);
      // Bytes after the list belong to nothing: the payload is not a list.
      if (status == 0 && ar.GetRemaining() != 0) status = CPropertyList::kStreamError;
      ar.Close();
      file.Detach();
      return status;
    } catch (const CArchiveException&) {
      return static_cast<int>(CPropertyList::kStreamError);
    } catch (const CFileException&) {
      return static_cast<int>(CPropertyList::kStreamError);
    }
  };
  CPropertyList scratch;
  if (load(scratch) != 0) return kUnknown;
  if (!HasOnlyDefinedKinds(scratch)) return kUnknown;
  // Merged as the form reads a list: the length word is not used, a value
  // named twice takes the later one, a read-only value the settings hold
  // stays as it is while the rest is taken, and a name the settings lack is
  // added to them (a peer may send the list of a device that knows more
  // values). A name of the target's property table is a value like any
  // other here: the list takes it, the property keeps its own (an
  // application's run reads the property and writes its own over the list's
  // copy). Each value taken that differs from the one held meets the checks
  // "Set" gives that element, and now: 85 while a run goes. One refused
  // value refuses the whole payload, so nothing is taken in part.
  for (int i = 0; i < scratch.GetCount(); ++i) {
    CPropertyElement& wanted = *scratch.GetElement(i);
    CPropertyElement* held = settings->Find(wanted.m_Name);
    if (held != nullptr && (SameValue(*held, wanted) || (held->m_Flags & CPropertyElement::flagReadOnly))) continue;
    if (!HoldsOnlyFiniteNumbers(wanted)) return kUnknown;
    if (held == nullptr) continue;
    if (const int refused = RefusesChangeNow(wanted.m_Name); refused != kOk) return refused;
    if (const int refused = SettableTo(*held, wanted); refused != kOk) return refused;
  }
  return load(*settings) == 0 ? kOk : kUnknown;
}

int CDeviceGeneric::GetProperty(const std::string& name, std::string& reply) {
  // A setting answers by its accessor, also to a caller that asks here.
  if (const int index = FindProperty(name); index >= 0 && m_SettingAccessors.count(index) != 0)
    return GetPropertyFromTable(index, name, reply);
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  if (is("Properties")) {
    CPropertyList* settings = GetSettings();
    if (!settings) return kUnknown;
    settings->Dump(reply, 0);
    return kOk;
  }
  if (is("Busy")) {
    // A run's result is complete once its history copy is on the disk.
    reply = travo::StrFormat("%d", IsBusy() || HistoryCopyPending() ? 1 : 0);
    return kOk;
  }
  if (is("Active")) {
    reply = travo::StrFormat("%d", IsActive() ? 1 : 0);
    return kOk;
  }
  if (is("PlotNum")) {
    reply = travo::StrFormat("%d", GetPlotCount());
    return kOk;
  }
  if (is("Name")) {
    reply = GetName();
    return kOk;
  }
  if (is("LongName")) {
    reply = GetLongName();
    return kOk;
  }
  if (is("ModuleInfo")) {
    CVelkDriverGeneric* driver = GetVelkDriver();
    if (!driver) return kNotSupported;
    std::string hwClass, model, firmware, serial;
    driver->GetHardwareInfoField(hwClass, model, firmware, serial);
    reply = hwClass + ";" + model + ";" + firmware + ";" + serial;
    return kOk;
  }
  if (is("DumpState")) {
    if (!m_pDriver) return kNotSupported;
    std::vector<std::string> lines;
    m_pDriver->DumpState(lines);
    for (const std::string& line : lines) reply += line;
    return kOk;
  }
  if (is("PlotInfo")) {
    reply = FormatPlotInfo();
    return kOk;
  }
  if (is("DialogBarInfo")) {
    reply = FormatDialogBarInfo();
    return kOk;
  }
  return kUnknown;
}

int CDeviceGeneric::SetProperty(const std::string& name, const std::string& value,
                                const std::vector<std::string>& args) {
  // A setting is written by its accessor, also for a caller that sets here
  // (its rule first); the busy refusal and the event are the "Set" road's.
  if (const int index = FindProperty(name); index >= 0 && m_SettingAccessors.count(index) != 0)
    return SetPropertyInTable(index, name, value, args);
  return kUnknown;
}

int CDeviceGeneric::RefusesChangeNow(const std::string&) { return kOk; }

std::string CDeviceGeneric::FormatPlotInfo() {
  std::string text;
  for (int i = 0; i < GetPlotCount(); ++i) {
    CMeasurementGeneric* measurement = GetCurrentMeasurement(i);
    // The identity is the object's address; readers compare it between
    // calls, and only its low 32 bits fit the field.
    const auto identity = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(measurement));
    const char* className = measurement ? measurement->GetRuntimeClass()->m_lpszClassName : "";
    if (i > 0) text += ';';
    text +=
        travo::StrFormat("%s;%d;%d;%d;%08X;%s", GetPlotName(i).c_str(), static_cast<int>(GetPlotType(i)),
                         static_cast<int>(GetPlotOption(i)), static_cast<int>(m_PlotViewIds[i]), identity, className);
  }
  return text;
}

std::string CDeviceGeneric::FormatDialogBarInfo() {
  std::string text;
  for (int i = 0; i < GetBarCount(); ++i) {
    travo::IDeviceBar* bar = GetBar(i);
    if (i > 0) text += ';';
    text += travo::StrFormat("%s;%s;%s;%u;%u;%u", GetBarNames(i).c_str(), bar ? bar->GetCaption().c_str() : "",
                             bar ? bar->GetClassName().c_str() : "", bar ? bar->GetDockingSides() : 0u,
                             bar ? bar->GetDockBarId() : 0u, bar ? bar->GetDockingFlag() : 0u);
  }
  return text;
}

int CDeviceGeneric::FormatPlotValues(const std::string& dataSet, std::string& reply) {
  reply.clear();
  CMeasurementGeneric* measurement = GetCurrentMeasurement(-1);
  if (!measurement) return kUnknown;
  int rows = 0;
  int columns = 0;
  std::vector<double> values;
  std::vector<std::string> titles;
  const int status = measurement->GetDataSetNames(dataSet, rows, columns, values, titles);
  if (status != 0) return status;
  // A data set without rows (nothing measured yet) is there: it has no lines.
  if (rows <= 0 || columns <= 0) return kOk;
  // Never read past what the record handed over.
  const size_t cells = std::min(values.size(), static_cast<size_t>(rows) * static_cast<size_t>(columns));
  for (size_t row = 0; row * columns < cells; ++row) {
    for (int column = 0; column < columns && row * columns + column < cells; ++column) {
      const double value = values[row * columns + column];
      reply += std::isfinite(value) ? travo::StrFormat("%.7lg", value) : std::string("NaN");
      reply += column + 1 < columns ? ',' : ' ';
    }
    reply += '\n';
  }
  return kOk;
}

int CDeviceGeneric::ExecuteDir(const std::vector<std::string>& args, std::string& reply) {
  std::string pattern = "*";
  bool longForm = false;
  for (const std::string& arg : args) {
    if (travo::EqualNoCase(arg, "-a"))
      longForm = true;
    else
      pattern = arg;
  }
  const size_t star = pattern.find('*');
  if (star == std::string::npos) return kNoMatch;
  const std::string prefix = pattern.substr(0, star);

  auto& app = travo::AppDevices();
  std::vector<CDeviceGeneric*> candidates;
  if (auto* global = DynamicDowncast<CDeviceGeneric>(app.GetGlobalRemoteDevice())) candidates.push_back(global);
  for (int i = 0; i < app.GetDeviceCount(); ++i)
    if (auto* device = DynamicDowncast<CDeviceGeneric>(app.GetDevice(i))) candidates.push_back(device);

  bool first = true;
  for (CDeviceGeneric* device : candidates) {
    const std::string target = device->GetTargetName();
    if (!travo::StartsWithNoCase(target, prefix)) continue;
    if (!first) reply += "\r\n";
    first = false;
    reply += target;
    if (longForm) {
      reply += "|" + device->GetName() + "|" + device->GetLongName() + "|\"" + device->GetDriverDescription() + "\"|" +
               device->GetDriverIcon();
    }
  }
  return kOk;
}

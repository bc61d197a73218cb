// CDevicePolControllerGeneric: SOP table, properties, commands, activation,
// tick and sphere markers of every polarization controller.
#include "DevicePolControllerGeneric.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "AtomicFile.h"
#include "Clock.h"
#include "DeviceUi.h"
#include "Format.h"
#include "InstrumentSupport.h"
#include "PolControllerGeneric.h"
#include "PromptHost.h"
#include "SequenceAdapters.h"
#include "SequenceFinder.h"
#include "SettingDeclarations.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "TableFields.h"
#include "VelkDriverGeneric.h"
#include "VelkDriverPolarimeter.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppLog.h"
#include "services/AppSettings.h"
#include "services/AppStatus.h"
#include "services/DeviceChoiceCode.h"

IMPLEMENT_DYNCREATE(CDevicePolControllerGeneric, CDeviceGeneric)
static const travo::CommandWordsRegistration<CDevicePolControllerGeneric> travoCommandWords(
    travo::CommandWordsWhen::kWhileActive);

// What a measurement application is told when it finds no instrument of
// this kind.
static const travo::DeviceChoiceCodeEntry kNoInstrumentCode("CDevicePolControllerGeneric", 75);

namespace {

// A table loaded with more rows than this gives the memory its text and
// its read-aside copy took back to the system.
constexpr int kTrimAfterRows = 10000;

constexpr int kTableColumns = 3;
// The most text a table file is read as (the table reads no more either).
constexpr uintmax_t kMaxTableFileBytes = uintmax_t{1} << 30;

// A field as a message can show it: a NUL byte or another control
// character written as an escape ("\0", "\x01") rather than cutting or
// garbling the line it is told in.
std::string VisibleText(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0)
      shown += "\\0";
    else if (byte < 0x20 || byte == 0x7F)
      shown += travo::StrFormat("\\x%02X", byte);
    else
      shown += c;
  }
  return shown;
}

constexpr const char* kUsbControllerClass = "CDevicePolControllerCypress";
constexpr const char* kDspControllerClass = "CDevicePolControllerDSP";
constexpr const char* kUsbModel = "KX-11";

// Numbers of a "Set" read as sscanf("%f") does; a field that does not parse
// reads 0.
float ParseFloat(const std::string& text) {
  float value = 0.0f;
  std::sscanf(text.c_str(), "%f", &value);
  return value;
}

// The three-column double table with the titles "s1", "s2", "s3".
void ShapeSOPTable(CMeasurementTable& table) {
  table.SetCellTypeDouble();
  table.SetCellFormat("%.2f");
  table.GetColumnNames() = {"s1", "s2", "s3"};
}

}  // namespace

CDevicePolControllerGeneric::CDevicePolControllerGeneric() {
  m_DeviceIDString = "PolController";
  m_DeviceName = "PolCon";
  SetTargetName(std::string());
  const uint32_t now = travo::Clock().GetTickCount();
  m_LastUpdateTick = now;
  m_LastStepTick = now;

  ShapeSOPTable(m_SOPTable);
  m_SOPTable.SetSize(4, kTableColumns);
  static const double kDefaults[4][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < kTableColumns; ++c) *m_SOPTable.GetDoubleCell(r, c) = kDefaults[r][c];
  m_ChannelTable.SetCellTypeDouble();
  m_ChannelTable.SetCellFormat("%.0f");
  m_ReachedSOPTable.SetCellTypeDouble();

  AddProperty("Stabilize", nullptr, 0x310);
  AddProperty("DigitalOutput", nullptr, 0x210);
  AddProperty("TargetSOP", nullptr, 0x210);
  AddProperty("CurrentSOP", nullptr, 0x110);
  AddProperty("CurrentSOPN", nullptr, 0x110);
  AddProperty("CurrentDOP", nullptr, 0x110);
  // The wavelength the controller works at: a script's and the SOP-table
  // bar's, by one accessor.
  AddSetting(
      travo::setting::kWavelength,
      [this](double& nm) {
        nm = 0.0;
        GetWavelength(&nm);
        return true;
      },
      [this](double nm) { return SetWavelength(nm); }, kRemoteGetSet,
      [](double nm) { return travo::StrFormat("%.7g", nm); });
  AddProperty("WPL", nullptr, 0x310);
  AddProperty("SOPTableIndex", nullptr, 0x310);
  AddProperty("SOPTableSize", nullptr, 0x110);
  for (const char* name : {"Stabilize", "DigitalOutput"}) SetValueRule(name, ValueRule::Switch());
  // Any row: one outside the table is moved to the last row, and reported.
  SetValueRule("SOPTableIndex", ValueRule::Flag());
  // Each of the several values is checked by SetProperty.
  for (const char* name : {"TargetSOP", "WPL"}) SetValueRule(name, ValueRule::Real(-1e308, 1e308));
}

CDevicePolControllerGeneric::~CDevicePolControllerGeneric() = default;

// ---- Model chooser.

namespace {
// "Add" on the browse tree's controller group runs the chooser; the device
// base reaches it only through this hook.
[[maybe_unused]] const bool g_creatorInstalled = [] {
  CDeviceGeneric::SetPolControllerCreator(&CDevicePolControllerGeneric::ChooseModelAndCreate);
  return true;
}();
}  // namespace

const std::vector<std::string>& CDevicePolControllerGeneric::Models() {
  static const std::vector<std::string> models = {"KX-3",   "KX-8",  "KX-10", "KX-4", "KX-5",
                                                  "KX-5/S", "KX-11", "KX-7",  "KX-12"};
  return models;
}

CDeviceGeneric* CDevicePolControllerGeneric::ChooseModelAndCreate() {
  travo::ListChoiceRequest request;
  request.prompt = "Choose Polarization Controller Model";
  request.items = Models();
  request.singleSelection = true;
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::PromptHost().ChooseFromList(request);
  }
  if (result != travo::IDOK) return nullptr;
  if (request.selection < 0 || request.selection >= static_cast<int>(Models().size())) {
    travo::AppCounters().AppMessageBox("Unknown Instrument Type", travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return nullptr;
  }
  const std::string& model = Models()[static_cast<size_t>(request.selection)];
  // The concrete controllers are made by name: one that is not linked in
  // gives nothing.
  CDeviceGeneric* device = CreateDevice(model == kUsbModel ? kUsbControllerClass : kDspControllerClass, 1);
  // The model chosen is the model until the instrument names its own at
  // connect; an emulated controller never does, so it is listed by it and
  // its abilities (the stabilizer of a KX-3 or KX-8) follow the model.
  if (CVelkDriverGeneric* driver = device ? device->GetVelkDriver() : nullptr) {
    driver->SetModelCode(model);
    device->SaveSettings();
  }
  return device;
}

// ---- Overrides.

CMeasurementGeneric* CDevicePolControllerGeneric::GetCurrentMeasurement(int) { return &m_CurrentSOP; }

int CDevicePolControllerGeneric::GetDeviceCategory() { return kCategoryPolController; }

bool CDevicePolControllerGeneric::UsesDriver() { return true; }

// The bars belong to the concrete controllers.
const travo::CommandWordTable<CDevicePolControllerGeneric>& CDevicePolControllerGeneric::Commands() {
  using Device = CDevicePolControllerGeneric;
  using Args = travo::CommandArgs;
  static const travo::CommandWordTable<Device> table = {
      {"Manual",
       [](Device& device, const Args&, std::string&) -> int {
         device.ShowBar(1, 1);
         return kOk;
       }},
      {"Sequence",
       [](Device& device, const Args&, std::string&) -> int {
         device.ShowBar(0, 1);
         return kOk;
       }},
      {"Scramble",
       [](Device& device, const Args&, std::string&) -> int {
         device.ShowBar(2, 1);
         return kOk;
       }},
      {"Stabilize",
       [](Device& device, const Args&, std::string&) -> int {
         device.ShowBar(3, 1);
         return kOk;
       }},
      {"LoadSOPTable",
       [](Device& device, const Args& args, std::string& reply) -> int {
         if (args.size() != 1) return kMissingArgument;
         device.m_SOPTableRefusal.clear();
         const int status = device.LoadSOPTable(args[0]);
         // A script is told why, as a user at the window is.
         if (status != kOk) reply = device.m_SOPTableRefusal;
         device.m_nSOPTableIndex = -2;
         travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventRefresh, 0);
         return status;
       }},
  };
  return table;
}

bool CDevicePolControllerGeneric::GetCurrentSOP(CStokesVector& sop) const {
  const int rows = m_CurrentSOP.GetRowCount();
  if (rows < 1) return false;
  // A controller may keep a trace of several readings: the newest is last.
  sop = m_CurrentSOP.GetStokes(rows - 1);
  return true;
}

int CDevicePolControllerGeneric::GetProperty(const std::string& name, std::string& reply) {
  const int base = CDeviceGeneric::GetProperty(name, reply);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  CStokesVector sop;
  const bool haveSOP = GetCurrentSOP(sop);
  if (is("Stabilize")) {
    reply = travo::StrFormat("%d", GetStabilize(1));
  } else if (is("CurrentSOP")) {
    reply = haveSOP ? travo::StrFormat("%.4g,%.4g,%.4g,%.4g", sop.S0, sop.S1, sop.S2, sop.S3) : "0,0,0,0";
  } else if (is("CurrentSOPN")) {
    reply = haveSOP ? travo::StrFormat("%.4g,%.4g,%.4g", sop.GetS1Norm(), sop.GetS2Norm(), sop.GetS3Norm()) : "0,0,0";
  } else if (is("CurrentDOP")) {
    reply = haveSOP ? travo::StrFormat("%.5g", static_cast<double>(sop.GetDOP())) : "0";
  } else if (is("WPL")) {
    CDriverPolControllerGeneric* driver = GetPolControllerDriver();
    const int count = driver ? driver->GetChannelCount() : 0;
    std::vector<float> values(static_cast<size_t>(count > 0 ? count : 0), 0.0f);
    if (driver && count > 0) {
      // A controller that reads all its channels at once (the DSP one)
      // writes them there; the others give a count of values.
      std::vector<float> all(static_cast<size_t>(std::max(count, 16)), std::nanf(""));
      const int status = driver->ReadChannelValues(all.data());
      if (status == kOk && std::any_of(all.begin(), all.begin() + count, [](float v) { return !std::isnan(v); })) {
        std::copy(all.begin(), all.begin() + count, values.begin());
      } else {
        if (status != kOk) return status;
        driver->GetChannelValues(values.data(), count);
      }
    }
    reply.clear();
    for (size_t i = 0; i < values.size(); ++i)
      reply += (i ? "," : "") + travo::StrFormat("%.6f", static_cast<double>(values[i]));
  } else if (is("SOPTableIndex")) {
    reply = travo::StrFormat("%d", m_nSOPTableIndex);
  } else if (is("SOPTableSize")) {
    reply = travo::StrFormat("%d", m_SOPTable.GetRowCount());
  } else {
    return base;
  }
  return kOk;
}

int CDevicePolControllerGeneric::SetProperty(const std::string& name, const std::string& value,
                                             const std::vector<std::string>& args) {
  const int base = CDeviceGeneric::SetProperty(name, value, args);
  if (base != kUnknown) return base;
  auto is = [&name](const char* word) { return travo::EqualNoCase(name, word); };
  // Each of these takes numbers: a value that is none is refused, not read
  // as 0 and sent to the controller.
  double number = 0.0;
  if ((is("Stabilize") || is("DigitalOutput") || is("TargetSOP") || is("WPL") || is("SOPTableIndex")) &&
      !ParseNumber(value, number))
    return kUnknown;
  travo::IAppDeviceEvents& events = travo::AppDeviceEvents();
  const auto self = reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this));
  if (is("Stabilize")) {
    // A controller without a stabilizer, or one not reached, answers so: a
    // script must not read 0 back after an answer of 0.
    const int status = SetStabilize(StringToInt(value) != 0 ? 1 : 0);
    if (status != kOk) return status;
    events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
    return kOk;
  }
  if (is("DigitalOutput")) {
    CVelkDriverGeneric* driver = GetVelkDriver();
    if (!driver) return kUnknown;
    return driver->SetSystemFlagB(StringToInt(value) != 0 ? 1 : 0);
  }
  // Every one of several values must be a number before any is sent.
  auto allNumbers = [&args] {
    double each = 0.0;
    for (size_t i = 1; i < args.size(); ++i)
      if (!ParseNumber(args[i], each)) return false;
    return true;
  };
  if (is("TargetSOP")) {
    if (args.size() != 4) return kMissingArgument;
    if (!allNumbers()) return kUnknown;
    SetTargetSOP(1.0f, ParseFloat(args[1]), ParseFloat(args[2]), ParseFloat(args[3]));
    events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
    return kOk;
  }
  if (is("WPL")) {
    CDriverPolControllerGeneric* driver = GetPolControllerDriver();
    const int count = driver ? driver->GetChannelCount() : 0;
    if (!driver || count <= 0 || args.size() != static_cast<size_t>(count) + 1) return kMissingArgument;
    if (!allNumbers()) return kUnknown;
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = ParseFloat(args[static_cast<size_t>(i) + 1]);
    const int status = driver->SetChannelValues(values.data());
    events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, self);
    return status;
  }
  if (is("SOPTableIndex")) {
    if (args.size() != 2) return kMissingArgument;
    const int asked = StringToInt(value);
    SelectSOPTableRow(asked);
    if (m_nSOPTableIndex != asked)
      ReportValueChanged("SOPTableIndex", travo::StrFormat("%d", m_nSOPTableIndex),
                         "the SOP table has no such row; the last row is used.");
    events.BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, self);
    return kOk;
  }
  return base;
}

int CDevicePolControllerGeneric::SelectSOPTableRow(int row) {
  const int rows = m_SOPTable.GetRowCount();
  if (row < 0 || row >= rows) row = rows - 1;
  int status = 0;
  if (row >= 0 && row < rows) status = GoToSOPTableEntry(row);
  m_nSOPTableIndex = row;
  return status;
}

// ---- Activation.

int CDevicePolControllerGeneric::ChannelCountForTables() {
  CDriverPolControllerGeneric* driver = GetPolControllerDriver();
  return driver ? driver->GetChannelCount() : kDefaultChannels;
}

void CDevicePolControllerGeneric::PrepareChannelTable() {
  m_ChannelTable.GetColumnNames().clear();
  m_ChannelTable.SetCellFormat("%.0f");
  const int channels = ChannelCountForTables();
  m_ChannelTable.SetSize(m_SOPTable.GetRowCount(), channels);
  m_ChannelTable.ClearCells();
  for (int c = 0; c < channels; ++c) m_ChannelTable.GetColumnNames().push_back(c == 2 ? "L/2" : "L/4");
  m_bChannelTablePrepared = 1;
}

int CDevicePolControllerGeneric::Activate() {
  const int status = m_pDriver ? m_pDriver->Connect() : -1;
  RemoveAllPlots();
  if (HasSOPReadout() || HasSOPReadoutOption()) {
    AddPlot("Current SOP", 1, 3, 2, 0, nullptr);
    AddPlot("Stokes", 2, 3, 3, 0, nullptr);
    AddPlot("DOP", 6, 1, 3, 0, nullptr);
    AddPlot("Power", 5, 1, 3, 0, nullptr);
  }
  if (!m_bChannelTablePrepared) PrepareChannelTable();
  // A missing or rejected file leaves the table in memory.
  const std::string stored = GetSOPTableFileName();
  m_SOPTableRefusal.clear();
  if (LoadSOPTable(stored) == kUnknown && !m_SOPTableRefusal.empty()) KeepRefusedTableFile(stored);
  ResetSOPTableResults();
  NotifyBars(0, travo::kDeviceEventRefresh, 0);
  return status;
}

int CDevicePolControllerGeneric::Deactivate() {
  ShowBar(-1, 0);
  SaveSOPTable();
  if (IsLogging()) StopLogging();
  return m_pDriver ? m_pDriver->Disconnect() : -1;
}

int CDevicePolControllerGeneric::ResetToFactory() { return travo::ResetVelkInstrumentToFactory(*this); }

bool CDevicePolControllerGeneric::OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) {
  bool handled = CDeviceGeneric::OnUpdateMenuCommand(commandId, context, menu);
  travo::EnableResetToFactory(commandId, context, handled, menu);
  return handled;
}

void CDevicePolControllerGeneric::OnDeviceEvent(CObject*, uint32_t mask, std::intptr_t argument) {
  if (mask == travo::kDeviceEventSamplingRate && IsActive()) {
    if (CVelkDriverGeneric* driver = GetVelkDriver()) driver->InvalidateSettings();
  }
  // The shown bars follow every event. Their third value cannot carry a
  // pointer: 0 stands for no object or this device, 1 for any other object
  // (whose data the bars leave alone).
  const bool ours = argument == 0 || argument == reinterpret_cast<std::intptr_t>(static_cast<CObject*>(this));
  NotifyBars(0, static_cast<int>(mask), ours ? 0 : 1);
}

// ---- Tick.

void CDevicePolControllerGeneric::PeriodicUpdate() {
  CDeviceGeneric::PeriodicUpdate();
  const uint32_t now = travo::Clock().GetTickCount();
  if (now - m_LastUpdateTick <= kUpdateIntervalMs) return;
  UpdateCurrentSOP();
  const int rows = m_SOPTable.GetRowCount();
  if (m_bStepping && rows > 0 && static_cast<double>(now - m_LastStepTick) > m_dStepInterval) {
    m_nSOPTableIndex = m_nSOPTableIndex + 1 >= rows || m_nSOPTableIndex < -1 ? 0 : m_nSOPTableIndex + 1;
    GoToSOPTableEntry(m_nSOPTableIndex);
    m_LastStepTick = now;
  }
  m_LastUpdateTick = now;
}

// ---- SOP table.

std::string CDevicePolControllerGeneric::GetSOPTableFileName() {
  return travo::CommonDataFile("SOPTable" + GetTargetName() + ".asc");
}

std::string CDevicePolControllerGeneric::FormatSOPTable() {
  std::string text;
  const std::string& format = m_SOPTable.GetCellFormat();
  for (int r = 0; r < m_SOPTable.GetRowCount(); ++r) {
    for (int c = 0; c < m_SOPTable.GetColumnCount(); ++c) {
      if (c > 0) text += '\t';
      text += travo::FormatNumber(format, m_SOPTable.GetCellValue(r, c));
    }
    text += '\n';
  }
  return text;
}

int CDevicePolControllerGeneric::SaveSOPTable() {
  // An empty table would replace the stored one with nothing.
  if (m_SOPTable.GetRowCount() == 0) return kOk;
  return travo::WriteFileAtomically(GetSOPTableFileName(), FormatSOPTable()) ? kOk : kCannotOpenFile;
}

int CDevicePolControllerGeneric::LoadSOPTable(const std::string& givenPath) {
  std::string path = givenPath;
  if (path.empty()) {
    travo::IAppSettings& settings = travo::AppSettings();
    travo::FileDialogRequest request;
    request.open = true;
    request.filter = "ASCII Files (*.asc)|*.asc|All Files (*.*)|*.*||";
    request.folder = settings.GetSettingString("DefaultPaths", "SOPTablePath", "");
    bool chosen;
    {
      travo::ScopedMessageBoxCount modal;
      chosen = travo::PromptHost().FileDialog(request);
    }
    if (!chosen || request.paths.empty()) return kCancelled;
    path = request.paths.front();
    const size_t slash = path.find_last_of('/');
    settings.WriteSettingString("DefaultPaths", "SOPTablePath",
                                slash == std::string::npos ? "" : path.substr(0, slash));
  }
  m_SOPTableRefusal.clear();
  // Chosen at the window: told there. A script reads the text in its reply,
  // and the start tells it with the file it keeps.
  auto refuse = [&](const std::string& why) {
    m_SOPTableRefusal =
        travo::StrFormat("SOP table %s not loaded: %s. The table in use is unchanged.", path.c_str(), why.c_str());
    travo::AppLog().LogWarning(m_SOPTableRefusal, __FILE__, __LINE__);
    if (givenPath.empty())
      travo::AppCounters().AppMessageBox(m_SOPTableRefusal, travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return kUnknown;
  };
  auto refuseField = [&](const travo::NonDecimalField& unread) {
    constexpr size_t kShownChars = 40;
    const std::string text =
        VisibleText(unread.text.size() > kShownChars ? unread.text.substr(0, kShownChars) + "..." : unread.text);
    return refuse(travo::StrFormat("row %d holds \"%s\" in column %d, which is no decimal number", unread.row + 1,
                                   text.c_str(), unread.column + 1));
  };
  auto wrongColumns = [&](int columns) {
    m_SOPTableRefusal = travo::StrFormat("The file has %d columns instead of %d columns.", columns, kTableColumns);
    travo::AppCounters().AppMessageBox(m_SOPTableRefusal, travo::MB_OK | travo::MB_ICONEXCLAMATION);
    return kWrongColumns;
  };
  // Loaded aside: a file that fails or has the wrong shape leaves the table
  // as it was.
  int rows = 0;
  {
    // "nan" or "inf" (or 1e400, read as inf) is no state of polarization: a
    // target made of it drives the controller nowhere, and a table that took
    // it would write it to the table file and read it back at every start.
    // Nor is a field that is no decimal number ("0x1p2000", "abc", one with
    // a NUL byte), which the table reads as some number it is not (0).
    std::string fileText;
    std::error_code sizeError;
    const uintmax_t fileBytes = std::filesystem::file_size(path, sizeError);
    const bool haveText = !sizeError && fileBytes <= kMaxTableFileBytes && ReadFileToString(path, fileText) == 0;
    const travo::NonDecimalField unread =
        haveText ? travo::FirstNonDecimalField(fileText, kTableColumns) : travo::NonDecimalField{};
    // The table ends a line at a NUL byte: the line it reads is not the one
    // in the file, and neither is its column count.
    if (unread.row >= 0 && unread.text.find('\0') != std::string::npos) return refuseField(unread);
    // The shape is told by the file's first line before the table is sized
    // for it: an empty file has no columns, and a line of two million values
    // would cost a row of two million cells.
    if (haveText) {
      const int columns = travo::FirstLineFieldCount(fileText);
      if (columns != kTableColumns) return wrongColumns(columns);
    }
    // A row of fewer values is read with 0 in place of those it lacks, and
    // the values beyond the table's columns are dropped: neither is what
    // the file holds.
    const travo::NonDecimalField otherWidth =
        haveText ? travo::FirstLineOfOtherWidth(fileText, kTableColumns) : travo::NonDecimalField{};
    auto refuseWidth = [&] {
      if (otherWidth.column < kTableColumns)
        return refuse(
            travo::StrFormat("row %d holds no value in column %d", otherWidth.row + 1, otherWidth.column + 1));
      constexpr size_t kShownChars = 40;
      const std::string text = VisibleText(
          otherWidth.text.size() > kShownChars ? otherWidth.text.substr(0, kShownChars) + "..." : otherWidth.text);
      return refuse(travo::StrFormat("row %d holds \"%s\" in column %d, beyond the %d columns of the table",
                                     otherWidth.row + 1, text.c_str(), otherWidth.column + 1, kTableColumns));
    };
    CMeasurementTable loaded;
    ShapeSOPTable(loaded);
    const int status = loaded.LoadAscii(path);
    if (status == kCannotOpenFile) {
      m_SOPTableRefusal = travo::StrFormat(
          "SOP table %s not loaded: the file could not be opened. The table in use is unchanged.", path.c_str());
      return status;
    }
    if (status != 0) {
      refuse(travo::StrFormat("it could not be read as a table (status %d)", status));
      return status;
    }
    if (loaded.GetColumnCount() != kTableColumns) return wrongColumns(loaded.GetColumnCount());
    rows = loaded.GetRowCount();
    for (int r = 0; r < rows; ++r) {
      bool finite = true;
      for (int c = 0; c < kTableColumns; ++c) finite = finite && std::isfinite(loaded.GetCellValue(r, c));
      if (finite && unread.row != r && otherWidth.row != r) continue;
      if (unread.row == r) return refuseField(unread);
      if (otherWidth.row == r) return refuseWidth();
      std::string values;
      for (int c = 0; c < kTableColumns; ++c)
        values += (c ? " " : "") + travo::StrFormat("%g", loaded.GetCellValue(r, c));
      return refuse(travo::StrFormat("row %d holds %s, values that are no finite numbers", r + 1, values.c_str()));
    }
    if (m_SOPTable.SetSize(rows, kTableColumns) != 0) return kNotSupported;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < kTableColumns; ++c) *m_SOPTable.GetDoubleCell(r, c) = loaded.GetCellValue(r, c);
  }
  ResetSOPTableResults();
  // The file's text and the table read aside are freed by now; a large
  // table leaves them as free heap the process would otherwise keep for
  // good (after one large block is freed, the allocator takes the next ones
  // of that size from the heap instead of mapping them), and every further
  // load would add its own.
  if (rows > kTrimAfterRows) malloc_trim(0);
  return kOk;
}

void CDevicePolControllerGeneric::KeepRefusedTableFile(const std::string& stored) {
  // The deactivation writes the table in use to this name; the rows the
  // refused file holds besides its bad ones stay for the user to mend.
  const std::string kept = stored + ".damaged";
  std::string text = m_SOPTableRefusal;
  if (std::rename(stored.c_str(), kept.c_str()) == 0) text += " The file is kept as " + kept + ".";
  // The status line is logged too.
  travo::AppStatus().SetStatusMessage(text);
}

void CDevicePolControllerGeneric::ResetSOPTableResults() {
  const int rows = m_SOPTable.GetRowCount();
  m_ReachedSOPTable.SetSize(rows, kTableColumns);
  m_ReachedSOPTable.ClearCells();
  if (m_bChannelTablePrepared) {
    m_ChannelTable.SetSize(rows, ChannelCountForTables());
    m_ChannelTable.ClearCells();
  }
  UpdateSOPMarkers();
}

void CDevicePolControllerGeneric::UpdateSOPMarkers() {
  const int rows = m_SOPTable.GetRowCount();
  CStokesWndMarkerArray& markers = m_SphereOptions.Markers;
  if (markers.SetSize(2 * rows) != 0) return;
  for (int r = 0; r < rows; ++r) {
    CStokesWndMarker& target = markers[2 * r];
    target.Sop =
        CSOPObject(m_SOPTable.GetCellValue(r, 0), m_SOPTable.GetCellValue(r, 1), m_SOPTable.GetCellValue(r, 2));
    target.Sop.m_power = 1.0;
    target.Radius = 0.01;
    target.Color = kTargetColor;
    target.Flags = m_bHighlightTargets ? kStyleShown : kStyleHidden;

    CStokesWndMarker& reached = markers[2 * r + 1];
    reached.Sop = CSOPObject();
    reached.Sop.m_power = 1.0;
    reached.Radius = 0.01;
    reached.Color = kReachedColor;
    reached.Flags = kStyleHidden;
    if (m_bShowReachedSOPs && r < m_ReachedSOPTable.GetRowCount()) {
      const double s1 = m_ReachedSOPTable.GetCellValue(r, 0);
      const double s2 = m_ReachedSOPTable.GetCellValue(r, 1);
      const double s3 = m_ReachedSOPTable.GetCellValue(r, 2);
      if (s1 != 0.0 || s2 != 0.0 || s3 != 0.0) {
        reached.Sop.m_s1 = s1;
        reached.Sop.m_s2 = s2;
        reached.Sop.m_s3 = s3;
        reached.Flags = kStyleShown;
      }
    }
  }
}

void CDevicePolControllerGeneric::SetHighlightTargets(int on) {
  m_bHighlightTargets = on ? 1 : 0;
  UpdateSOPMarkers();
}

void CDevicePolControllerGeneric::SetShowReachedSOPs(int on) {
  m_bShowReachedSOPs = on ? 1 : 0;
  UpdateSOPMarkers();
}

int CDevicePolControllerGeneric::MeasureCurrentSOP(CStokesVector* sop) {
  const int status = UpdateCurrentSOP();
  if (status != 0) return status;
  CStokesVector read;
  if (!GetCurrentSOP(read)) return kUnknown;
  if (sop) *sop = read;
  return kOk;
}

void CDevicePolControllerGeneric::SetOrthogonalReference(const CStokesVector& reference) {
  m_OrthogonalReference = reference;
}

// ---- The controller's timer.

int CDevicePolControllerGeneric::WriteTimerRate(double kHz, bool report) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  if (!controller) return kNotSupported;
  // NaN is no rate either.
  const bool none = !(kHz > 0.0);
  const double sent = none ? kTimerFallbackKHz : kHz;
  const int status = controller->SetRepetitionRate(static_cast<float>(sent));
  if (none && status == 0 && report)
    ReportValueChanged("RepetitionRate", travo::StrFormat("%g kHz", sent),
                       travo::StrFormat("%s; %g kHz was asked.", kTimerRateReason, kHz));
  return status;
}

int CDevicePolControllerGeneric::WriteTimeBase(int code) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  if (!controller) return kNotSupported;
  if (code == kTimeBaseTimer) {
    float held = 0.0f;
    if (controller->GetRepetitionRate(&held) == 0 && !(held > 0.0f) &&
        controller->SetRepetitionRate(static_cast<float>(kTimerFallbackKHz)) == 0)
      ReportValueChanged(
          "RepetitionRate", travo::StrFormat("%g kHz", kTimerFallbackKHz),
          travo::StrFormat("%s; the timer was chosen at %g kHz.", kTimerRateReason, static_cast<double>(held)));
  }
  return controller->SetTimeBase(code);
}

int CDevicePolControllerGeneric::HoldOffMicroseconds(double milliseconds) {
  constexpr double kPerMs = travo::setting::kHoldOffMicrosecondsPerMs;
  // Truncated once the product is rid of the binary error of the typed
  // decimals (1.001 ms is 1000.9999999999999 µs in double precision), which
  // must not cost a microsecond.
  const double microseconds = std::trunc(std::round(milliseconds * kPerMs * 1e9) / 1e9);
  const double low = travo::setting::kHoldOff.rule.low * kPerMs;
  // The declared limit in whole microseconds, as the controller counts.
  const double high = std::trunc(travo::setting::kHoldOff.rule.high * kPerMs + 0.5);
  if (!(microseconds > low)) return static_cast<int>(low);  // also not a number
  if (microseconds >= high) return static_cast<int>(high);
  return static_cast<int>(microseconds);
}

void CDevicePolControllerGeneric::AddTimingSettings(
    std::function<int(const travo::setting::Declared&)> refuses,
    std::function<void(const travo::setting::Declared&)> afterScriptSet) {
  namespace declared = travo::setting;
  using Getter = int (CDriverPolControllerGeneric::*)(int*);
  using Write = std::function<int(CDriverPolControllerGeneric&, double)>;
  const SettingFormat whole = [](double value) { return travo::StrFormat("%d", static_cast<int>(value)); };
  // The controller's whole number; false when it gives none (the USB
  // controller keeps no timing).
  auto readWhole = [this](Getter get) -> SettingRead {
    return [this, get](double& value) {
      CDriverPolControllerGeneric* controller = GetPolControllerDriver();
      int held = 0;
      if (!controller || (controller->*get)(&held) != 0) return false;
      value = held;
      return true;
    };
  };
  auto written = [this, refuses, afterScriptSet](const declared::Declared& setting, Write write) -> SettingWrite {
    return [this, &setting, refuses, afterScriptSet, write](double value) {
      CDriverPolControllerGeneric* controller = GetPolControllerDriver();
      if (!controller) return static_cast<int>(kNotSupported);
      if (const int refused = refuses ? refuses(setting) : 0; refused != 0) return refused;
      const int status = write(*controller, value);
      // A bar's write runs as the device's own command.
      if (GetOutgoingCommandDepth() == 0 && afterScriptSet) afterScriptSet(setting);
      return status;
    };
  };
  AddSetting(
      declared::kRepetitionRate,
      [this](double& value) {
        CDriverPolControllerGeneric* controller = GetPolControllerDriver();
        float kHz = 0.0f;
        if (!controller || controller->GetRepetitionRate(&kHz) != 0) return false;
        value = kHz;
        return true;
      },
      written(declared::kRepetitionRate,
              [this](CDriverPolControllerGeneric&, double kHz) {
                // A bar tells the 1 kHz under its field's label.
                return WriteTimerRate(kHz, GetOutgoingCommandDepth() == 0);
              }),
      kRemoteGetSet, [](double kHz) { return travo::StrFormat("%f", kHz); });
  AddSetting(declared::kTimeBase, readWhole(&CDriverPolControllerGeneric::GetTimeBase),
             written(declared::kTimeBase, [this](CDriverPolControllerGeneric&,
                                                 double code) { return WriteTimeBase(static_cast<int>(code)); }),
             kRemoteGetSet, whole);
  AddSetting(declared::kSynchronization, readWhole(&CDriverPolControllerGeneric::GetSynchronization),
             written(declared::kSynchronization,
                     [](CDriverPolControllerGeneric& controller, double mode) {
                       return controller.SetSynchronization(static_cast<int>(mode));
                     }),
             kRemoteGetSet, whole);
  AddSetting(
      declared::kPrescaler, readWhole(&CDriverPolControllerGeneric::GetPrescaler),
      written(declared::kPrescaler, [](CDriverPolControllerGeneric& controller,
                                       double counts) { return controller.SetPrescaler(static_cast<int>(counts)); }),
      kRemoteGetSet, whole);
  AddSetting(
      declared::kHoldOff,
      [this](double& milliseconds) {
        CDriverPolControllerGeneric* controller = GetPolControllerDriver();
        int microseconds = 0;
        if (!controller || controller->GetHoldOff(&microseconds) != 0) return false;
        milliseconds = microseconds / static_cast<double>(declared::kHoldOffMicrosecondsPerMs);
        return true;
      },
      written(declared::kHoldOff,
              [](CDriverPolControllerGeneric& controller, double milliseconds) {
                return controller.SetHoldOff(HoldOffMicroseconds(milliseconds));
              }),
      kRemoteGetSet,
      [](double milliseconds) {
        return travo::StrFormat(
            "%d",
            static_cast<int>(std::lround(milliseconds * static_cast<double>(declared::kHoldOffMicrosecondsPerMs))));
      });
  // The length the controller plays its sequence with; what plays it (a
  // random sequence of that length uploaded) is the scrambling bar's action.
  AddSetting(declared::kSeqLength, readWhole(&CDriverPolControllerGeneric::GetSeqLength),
             written(declared::kSeqLength, [](CDriverPolControllerGeneric& controller,
                                              double rows) { return controller.SetSeqLength(static_cast<int>(rows)); }),
             kRemoteGetSet, whole);
}

// ---- The operations the concrete controllers implement.

CDriverPolControllerGeneric* CDevicePolControllerGeneric::GetPolControllerDriver() {
  return dynamic_cast<CDriverPolControllerGeneric*>(m_pDriver.get());
}

int CDevicePolControllerGeneric::StartScrambling() { return kNotSupported; }
int CDevicePolControllerGeneric::StopScrambling() { return kNotSupported; }
int CDevicePolControllerGeneric::SetPrescaler(int) { return kNotSupported; }
int CDevicePolControllerGeneric::SetSequenceRate(double, int) { return kNotSupported; }
double CDevicePolControllerGeneric::GetSequenceRate() { return -1.0; }
bool CDevicePolControllerGeneric::HasCapabilityA() { return false; }
bool CDevicePolControllerGeneric::HasCapabilityB() { return false; }
bool CDevicePolControllerGeneric::HasCapabilityC() { return false; }
bool CDevicePolControllerGeneric::HasCapabilityD() { return false; }
bool CDevicePolControllerGeneric::HasSOPReadout() { return false; }
bool CDevicePolControllerGeneric::HasSOPReadoutOption() { return false; }
int CDevicePolControllerGeneric::SetStabilize(int) { return kNotSupported; }
int CDevicePolControllerGeneric::GetStabilize(int) { return 0; }
int CDevicePolControllerGeneric::UpdateAndLogSOP() { return kNotSupported; }
int CDevicePolControllerGeneric::UpdateCurrentSOP() { return kNotSupported; }

int CDevicePolControllerGeneric::GoToSOPTableEntry(int row) {
  if (row < 0 || row >= m_SOPTable.GetRowCount()) return kOk;
  return SetTargetSOP(1.0f, static_cast<float>(m_SOPTable.GetCellValue(row, 0)),
                      static_cast<float>(m_SOPTable.GetCellValue(row, 1)),
                      static_cast<float>(m_SOPTable.GetCellValue(row, 2)));
}

int CDevicePolControllerGeneric::SetTargetSOP(float, float, float, float) { return kNotSupported; }

int CDevicePolControllerGeneric::SearchSequence(CDeviceGeneric* polarimeter) {
  CDriverPolControllerGeneric* controller = GetPolControllerDriver();
  auto* polDriver = polarimeter ? DynamicDowncast<CVelkDriverPolarimeter>(polarimeter->GetDriver()) : nullptr;
  if (!controller || !polDriver) return kNotSupported;
  SequenceControllerAdapter controllerAdapter(*controller);
  SequenceDeviceLock lock{[polarimeter] { return polarimeter->IsLocked(); },
                          [polarimeter] { return polarimeter->Lock(); }, [polarimeter] { polarimeter->Unlock(); }};
  SequencePolarimeterAdapter polarimeterAdapter(*polDriver, lock);
  travo::CSequenceFinderFullIterate finder;
  finder.SetPolarimeter(&polarimeterAdapter);
  finder.SetController(&controllerAdapter);
  travo::SequenceTable targets;
  targets.rows = m_SOPTable.GetRowCount();
  targets.columns = kTableColumns;
  for (int r = 0; r < targets.rows; ++r)
    for (int c = 0; c < kTableColumns; ++c) targets.cells.push_back(m_SOPTable.GetCellValue(r, c));
  finder.SetTargets(targets);
  finder.AdjustController();
  const int rows = finder.GetTargetCount();
  const int channels = finder.GetChannelCount();
  const std::vector<float>& orientations = finder.GetOrientations();
  const std::vector<float>& retardations = finder.GetRetardations();
  const size_t cells = static_cast<size_t>(rows > 0 ? rows : 0) * static_cast<size_t>(channels > 0 ? channels : 0);
  if (cells > 0 && orientations.size() >= cells && retardations.size() >= cells)
    controller->SaveSequence(rows, channels, orientations.data(), retardations.data());
  return kOk;
}

int CDevicePolControllerGeneric::SetWavelength(double) { return kNotSupported; }
int CDevicePolControllerGeneric::GetWavelength(double*) { return kNotSupported; }
int CDevicePolControllerGeneric::AdjustSequence() { return kNotSupported; }
int CDevicePolControllerGeneric::ControllerOperationF() { return kNotSupported; }
int CDevicePolControllerGeneric::ShowControllerProperties() { return kNotSupported; }
int CDevicePolControllerGeneric::SetTriggerSource(int) { return kNotSupported; }

// The application XML bars without their window.
#include "XmlBarModel.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "Format.h"
#include "GPIBCommandList.h"
#include "MyXMLFile.h"
#include "Paths.h"
#include "PromptHost.h"
#include "StringUtil.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"

namespace travo {

namespace {

// The children of the cursor's top node, each as (element name, text);
// text and comment nodes are passed over.
template <class Visit>
void ForEachChildElement(CMyXMLFile& xml, Visit visit) {
  if (xml.GetChildCount() != 0) return;
  while (xml.EnterCurrentChild() == 0) {
    const std::string name = xml.GetNodeName();
    if (!name.empty()) visit(name);
    if (xml.LeaveNode() != 0) return;
    xml.NextChild();
  }
}

int ClampSize(const std::string& text) { return std::clamp(ParseLeadingInt(text), 0, kMaxXmlBarSize); }

XmlBarButton ReadButton(CMyXMLFile& xml) {
  XmlBarButton button;
  // A setting given twice counts the first time.
  std::set<std::string> seen;
  ForEachChildElement(xml, [&](const std::string& name) {
    if (!seen.insert(name).second) return;
    const std::string text = xml.GetNodeText();
    if (name == "Type")
      button.type = ParseLeadingInt(text);
    else if (name == "Text")
      button.text = text;
    else if (name == "Icon")
      button.icon = ParseLeadingInt(text);
    else if (name == "BusyEnable")
      button.busyEnable = ParseLeadingInt(text);
    else if (name == "ReadOnly")
      button.readOnly = ParseLeadingInt(text);
    else if (name == "CommandID")
      button.commandId = ParseLeadingInt(text);
    else if (name == "Filename")
      button.filename = text;
    else if (name == "Target")
      button.target = text;
    else if (name == "Command")
      button.command = text;
    else if (name == "IgnoreErrors")
      button.ignoreErrors = ParseLeadingInt(text);
    else if (name == "Name")
      button.name = text;
    else if (name == "DataType")
      button.dataType = text;
    else if (name == "FormatString")
      button.formatString = text;
    else if (name == "FormatStringEdit")
      button.formatStringEdit = text;
    else if (name == "OnVarSet")
      button.onVarSet = text;
    else if (name == "DynCombo")
      button.dynCombo = text;
    else if (name == "Combo")
      button.combo = text;
  });
  return button;
}

// The reply as the device's text: up to its first NUL byte.
std::string ReplyText(const std::string& reply) { return reply.substr(0, reply.find('\0')); }

double ParseDouble(const std::string& text) { return ParseLeadingNumber(text).value_or(0.0); }

std::vector<std::string> SplitChoices(const std::string& text) {
  std::vector<std::string> choices;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(';', start);
    choices.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return choices;
}

}  // namespace

std::string ApplicationBarsFilePath(const std::string& name) {
  return FolderFilePath(ProgramFolder() + "ApplicationBars/", name);
}

int ReadXmlBarFile(const std::string& path, XmlBarSettings& settings, std::vector<XmlBarButton>& buttons) {
  CMyXMLFile xml;
  if (const int status = xml.Load(path); status != 0) return status;
  if (xml.EnterChild("/ApplicationBar", 1) != 0) return 1;
  XmlBarSettings read = settings;
  read.title.clear();
  read.horizontal = false;
  std::vector<XmlBarButton> records;
  std::set<std::string> seen;
  ForEachChildElement(xml, [&](const std::string& name) {
    if (name == "Button") {
      if (records.size() < kMaxXmlBarButtons) records.push_back(ReadButton(xml));
      return;
    }
    if (!seen.insert(name).second) return;
    const std::string text = xml.GetNodeText();
    if (name == "Title")
      read.title = text;
    else if (name == "Orientation")
      read.horizontal = text == "Horizontal";
    else if (name == "ButtonWidth")
      read.buttonWidth = ClampSize(text);
    else if (name == "ButtonHeight")
      read.buttonHeight = ClampSize(text);
    else if (name == "IconWidth")
      read.iconWidth = ClampSize(text);
    else if (name == "IconHeight")
      read.iconHeight = ClampSize(text);
    else if (name == "InitialDockAlignment")
      read.dockAlignment = static_cast<unsigned>(ParseLeadingInt(text));
  });
  settings = read;
  buttons = std::move(records);
  return 0;
}

std::string FormatXmlBarValue(const std::string& dataType, const std::string& reply, const std::string& format) {
  if (dataType == "string") return reply;
  if (dataType == "double") return FormatNumber(format, ParseDouble(reply));
  if (dataType == "dbm") return FormatNumber(format, 10.0 * std::log10(ParseDouble(reply)));
  if (dataType == "int") return FormatNumber(format, ParseLeadingInt(reply));
  if (dataType == "bool") return ParseLeadingInt(reply) != 0 ? "on" : "off";
  return {};
}

std::optional<std::string> XmlBarSetText(const std::string& dataType, const std::string& text) {
  if (dataType != "dbm") return text;
  const std::optional<double> dbm = ParseLeadingNumber(text);
  if (!dbm) return std::nullopt;
  return StrFormat("%.6lg", std::pow(10.0, *dbm / 10.0));
}

int NearestXmlBarChoice(const std::vector<std::string>& choices, double value) {
  int best = -1;
  double bestDistance = 0.0;
  for (size_t i = 0; i < choices.size(); ++i) {
    const double distance = std::fabs(ParseDouble(choices[i]) - value);
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

// ---- XmlBarModel.

XmlBarModel::XmlBarModel(IXmlBarHost& host) : m_host(host) {}

void XmlBarModel::Clear() {
  m_buttons.clear();
  m_loaded = false;
}

int XmlBarModel::Load(const std::string& fileName) {
  Clear();
  std::vector<XmlBarButton> buttons;
  if (const int status = ReadXmlBarFile(ApplicationBarsFilePath(fileName), m_settings, buttons); status != 0)
    return status;
  m_buttons = std::move(buttons);
  m_loaded = true;
  m_fileName = fileName;
  return 0;
}

XmlBarRect XmlBarModel::ButtonRect(size_t index) const {
  const int i = static_cast<int>(index);
  XmlBarRect rect{1, 1, m_settings.buttonWidth, m_settings.buttonHeight};
  // Sizes and counts are bounded, so the products stay far inside int.
  if (m_settings.horizontal)
    rect.x = i * m_settings.buttonWidth;
  else
    rect.y = i * m_settings.buttonHeight;
  return rect;
}

CDeviceGeneric* XmlBarModel::BarDevice() const {
  if (!m_pBarDevice || AppDevices().GetDeviceIndex(m_pBarDevice, nullptr) < 0) return nullptr;
  return m_pBarDevice;
}

std::string XmlBarModel::TargetOf(const XmlBarButton& button) const {
  if (button.target) return *button.target;
  CDeviceGeneric* device = BarDevice();
  return device ? device->GetTargetName() : std::string();
}

XmlBarButtonFace XmlBarModel::ButtonFace(size_t index) {
  XmlBarButtonFace face;
  if (index >= m_buttons.size()) return face;
  const XmlBarButton button = m_buttons[index];
  CDeviceGeneric* device = BarDevice();
  const bool busy = device && device->IsBusy();
  face.icon = button.icon;
  face.text = button.text;
  if (button.busyEnable == 0)
    face.enabled = !busy;
  else if (button.busyEnable > 0)
    face.enabled = busy;
  if (button.readOnly != 0) face.enabled = false;
  if (button.type == XmlBarButton::kProperty) {
    const std::string value = GetValue(button, button.formatString);
    face.text = button.text + "\r" + value;
    if (button.dataType == "bool") face.icon = value == "on" ? 328 : 329;
  }
  return face;
}

std::string XmlBarModel::GetValue(const XmlBarButton& button, const std::string& format) {
  if (button.name.empty()) return {};
  return FormatXmlBarValue(button.dataType, GetReply(button, button.name), format);
}

std::string XmlBarModel::GetReply(const XmlBarButton& button, const std::string& name) {
  // Whatever the status, the reply bytes are the value shown: a device may
  // answer a refused Get with a text worth seeing.
  std::string reply;
  AppDevices().ExecuteRemoteCommand(TargetOf(button), "Get " + name, reply);
  return ReplyText(reply);
}

void XmlBarModel::SetValue(const XmlBarButton& button, const std::string& text) {
  if (button.name.empty()) return;
  const std::optional<std::string> value = XmlBarSetText(button.dataType, text);
  if (!value) return;
  std::string reply;
  AppDevices().ExecuteRemoteCommand(TargetOf(button), "Set " + button.name + "," + *value, reply);
}

bool XmlBarModel::OnCommand(unsigned id) {
  if (id < kFirstCommandId || id - kFirstCommandId >= m_buttons.size()) return false;
  RunButton(id - kFirstCommandId);
  return true;
}

void XmlBarModel::SendOnVarSet(const XmlBarButton& button) {
  if (button.onVarSet.empty()) return;
  std::string reply;
  AppDevices().ExecuteRemoteCommand(TargetOf(button), button.onVarSet, reply);
}

void XmlBarModel::RunButton(size_t index) {
  if (index >= m_buttons.size()) return;
  const XmlBarButton button = m_buttons[index];
  switch (button.type) {
    case XmlBarButton::kMenuCommand:
      if (button.commandId > 0) m_host.PostCommand(static_cast<unsigned>(button.commandId));
      break;
    case XmlBarButton::kLoadBar: {
      const int bar = button.target ? ParseLeadingInt(*button.target) : -1;
      if (bar < 0 || bar == 1 || bar == 2) m_host.LoadIntoBar(bar, button.filename);
      break;
    }
    case XmlBarButton::kRemoteCommand: {
      if (button.command.empty()) break;
      std::string reply;
      const int status = AppDevices().ExecuteRemoteCommand(TargetOf(button), button.command, reply);
      if (button.ignoreErrors == 0 && status != 0) m_host.ShowCommandError("Instrument not opened.", status);
      break;
    }
    case XmlBarButton::kProperty:
      if (button.readOnly == 0) RunProperty(button);
      break;
    default:
      break;
  }
}

void XmlBarModel::RunProperty(const XmlBarButton& button) {
  if (button.dataType == "bool") {
    SetValue(button, GetValue(button, std::string()) == "on" ? "0" : "1");
    SendOnVarSet(button);
    return;
  }
  std::string chosen;
  if (!button.dynCombo.empty() || !button.combo.empty()) {
    std::vector<std::string> choices;
    if (!button.dynCombo.empty()) {
      choices = SplitChoices(GetReply(button, button.dynCombo));
    } else {
      choices = SplitChoices(button.combo);
    }
    ListChoiceRequest request;
    request.prompt = button.text;
    request.singleSelection = true;
    if (button.dataType == "double") {
      const std::string current = GetValue(button, button.formatStringEdit);
      request.selection = NearestXmlBarChoice(choices, ParseDouble(current));
      for (std::string& choice : choices) choice = FormatNumber(button.formatString, ParseDouble(choice));
    }
    request.items = choices;
    if (PromptHost().ChooseFromList(request) != 1 || request.selection < 0 ||
        request.selection >= static_cast<int>(choices.size()))
      return;
    chosen = choices[static_cast<size_t>(request.selection)];
  } else {
    chosen = GetValue(button, button.formatStringEdit);
    if (!m_host.EditValue(chosen, button.formatStringEdit, button.formatStringEdit == "%s")) return;
  }
  SetValue(button, chosen);
  SendOnVarSet(button);
}

XmlBarModel::EventAction XmlBarModel::OnDeviceEvent(uint32_t event) {
  if (event == travo::kDeviceEventStateChanged) {
    CDeviceGeneric* device = m_host.GetActivePlotDevice();
    CDeviceGeneric* current = BarDevice();
    if (device == current && device) return EventAction::None;
    m_pBarDevice = device;
    const std::string file =
        device ? device->GetAppBarFile(m_nBarNumber) : "Default" + std::to_string(m_nBarNumber) + ".xml";
    if (file.empty()) return EventAction::None;
    // Without a plot device the default file stays loaded: reading it again
    // on every state change would only rebuild the same buttons.
    if (!device && m_loaded && m_fileName == file) return EventAction::None;
    Load(file);
    return EventAction::Rebuild;
  }
  if (event == travo::kDeviceEventRefresh) return EventAction::Refresh;
  if (event == travo::kDeviceEventUpdated && BarDevice() && RefreshDue()) return EventAction::Refresh;
  return EventAction::None;
}

bool XmlBarModel::RefreshDue() const { return Clock().GetTickCount() - m_lastRefresh > kRefreshIntervalMs; }

void XmlBarModel::NoteRefresh() { m_lastRefresh = Clock().GetTickCount(); }

}  // namespace travo

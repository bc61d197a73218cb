// CDeviceGeneric: the context menu, plot windows, reports, rename and delete,
// and commands to other devices.
#include <algorithm>

#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "Format.h"
#include "PromptHost.h"
#include "ScopedCount.h"
#include "StreamPrimitives.h"
#include "StringUtil.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"

namespace {

unsigned NodeKind(unsigned context) { return (context >> 16) & 0xFF; }
int NodeIndex(unsigned context) { return static_cast<int>(context & 0xFF); }

// Option bits of CreatePlotView.
constexpr unsigned kPlotViewPlainOptions = 0x2;  // chart options set to 0
constexpr unsigned kPlotViewSwitchesOn = 0x4;    // both display switches on

}  // namespace

// ---- Plots.

travo::IDocumentTemplate* CDeviceGeneric::GetPlotView(int plot) {
  if (plot < 0) plot = GetDefaultPlotIndex();
  if (!IsValidPlot(plot)) return nullptr;
  return travo::DeviceUi().GetDocTemplate(m_PlotViewIds[plot]);
}

CObject* CDeviceGeneric::AttachPlotData(int plot) {
  travo::IDocumentTemplate* documentTemplate = GetPlotView(plot);
  m_pAttachedPlotData = documentTemplate ? documentTemplate->CreatePlotDocument(this) : nullptr;
  return m_pAttachedPlotData;
}

int CDeviceGeneric::OpenPlot(int plot, int closeOthers) {
  if (GetPlotCount() == 0 || (UsesDriver() && !IsActive())) return kOk;
  if (plot == -3) plot = m_nLastOpenedPlot >= 0 ? m_nLastOpenedPlot : 0;
  if (plot >= 0) m_nLastOpenedPlot = plot;
  travo::IDeviceUi& ui = travo::DeviceUi();
  travo::IPlotView* opened = ui.OpenPlotWindow(this, plot, true);
  // Only this device's other windows of the same kind go: a document
  // template is shared by every device (each open file's gallery entry
  // too), and another device's window may be the last one of its document.
  if (opened && closeOthers && opened->GetTemplate()) {
    for (travo::IPlotView* view : ui.GetOpenViews())
      if (view != opened && view->GetDevice() == this && view->GetTemplate() == opened->GetTemplate())
        view->PostClose();
  }
  return kOk;
}

int CDeviceGeneric::OpenPlotByName(const std::string& name, int size, const std::string& file, unsigned options) {
  for (int i = 0; i < GetPlotCount(); ++i)
    if (travo::EqualNoCase(m_PlotNames[i], name)) return CreatePlotView(i, size, file, options);
  return kUnknown;
}

int CDeviceGeneric::CreatePlotView(int plot, int size, const std::string& file, unsigned options) {
  travo::IDeviceUi& ui = travo::DeviceUi();
  const std::vector<travo::IPlotView*> before = ui.GetOpenViews();
  travo::IPlotView* view = ui.OpenPlotWindow(this, plot, true);
  if (!view) return kOk;
  // The window may be one the user already has open for this plot: its
  // picture is taken as shown and the window stays. Closing it could close
  // the last window of a stored document, and with it this very device.
  if (std::find(before.begin(), before.end(), view) != before.end()) {
    view->SaveImage(file, size);
    return kOk;
  }
  if (view->GetKind() == travo::IPlotView::Kind::Chart) {
    if (options & kPlotViewSwitchesOn) {
      view->SetDisplaySwitches(true);
      view->Redraw();
    }
    if (options & kPlotViewPlainOptions) view->SetOptions(0);
  }
  view->SaveImage(file, size);
  view->DestroyFrame();
  return kOk;
}

int CDeviceGeneric::ClosePlot(int plot) {
  if (plot == -1) {
    for (int i = 0; i < GetPlotCount(); ++i) ClosePlot(i);
    return kOk;
  }
  for (travo::IPlotView* view : travo::DeviceUi().GetOpenViews())
    if (view->GetDevice() == this && view->GetPlotIndex() == plot) view->PostClose();
  return kOk;
}

// ---- Reports.

int CDeviceGeneric::GenerateReport() {
  const bool rtf = m_ReportFileName.size() >= 4 &&
                   travo::EqualNoCase(std::string_view(m_ReportFileName).substr(m_ReportFileName.size() - 4), ".rtf");
  travo::FileDialogRequest request;
  request.open = false;
  request.defaultName = m_ReportFileName;
  request.defaultExtension = rtf ? "rtf" : "htm";
  request.filter = rtf ? "Rich Text Files (*.rtf)|*.rtf|HTML Files (*.htm)|*.htm|All Files (*.*)|*.*||"
                       : "HTML Files (*.htm)|*.htm|Rich Text Files (*.rtf)|*.rtf|All Files (*.*)|*.*||";
  travo::ScopedMessageBoxCount modal;
  if (!travo::PromptHost().FileDialog(request) || request.paths.empty()) return kOk;
  m_ReportFileName = request.paths.front();
  const int status = WriteReport(m_ReportFileName, 1);
  if (status != kOk) travo::AppCounters().AppMessageBox("Report Generation Failed", travo::MB_OK);
  return status;
}

int CDeviceGeneric::WriteReport(const std::string& file, int) { return travo::DeviceUi().WriteReport(this, file); }

// ---- Rename, delete, server properties.

void CDeviceGeneric::Rename(const char* newName) {
  std::string name;
  if (newName) {
    name = newName;
  } else {
    travo::InputFormRequest form;
    form.title = "Rename";
    form.fields[0].label = "New Name:";
    form.fields[0].remembered = false;
    form.fields[0].SetText(GetName());
    travo::ScopedMessageBoxCount modal;
    if (travo::PromptHost().InputForm(form) != travo::IDOK) return;
    name = form.fields[0].GetText();
  }
  SetName(name);
  travo::AppDeviceEvents().SetDeviceStateChanged();
  travo::AppDevices().SaveSettings();
}

int CDeviceGeneric::DeleteDevice() { return travo::AppDevices().RemoveDevice(this); }

int CDeviceGeneric::ShowServerPropertiesDialog() {
  int result;
  {
    travo::ScopedMessageBoxCount modal;
    result = travo::DeviceUi().ShowServerPropertiesSheet(this);
  }
  travo::AppDeviceEvents().SetDeviceStateChanged();
  return result;
}

// ---- Context menu.

int CDeviceGeneric::ShowContextMenu(travo::IMenuBuilder& menu, unsigned) {
  static const struct {
    unsigned id;
    const char* text;
  } kEntries[] = {
      {travo::cmd::kDeviceActivate, "Activate"},
      {travo::cmd::kDeviceDeactivate, "Deactivate"},
      {travo::cmd::kDeviceActivateOnStartup, "Activate On Startup"},
      {travo::cmd::kDeviceResetToFactory, "Reset to Factory Settings"},
      {travo::cmd::kDeviceFirmwareUpdate, "Firmware Update"},
      {travo::cmd::kDeviceOpenWindow, "Open Window"},
      {travo::cmd::kDeviceCloseWindow, "Close Window"},
      {travo::cmd::kDeviceDelete, "Delete"},
      {travo::cmd::kDeviceRename, "Rename"},
      {travo::cmd::kServerProperties, "Device Server Properties"},
      {travo::cmd::kDeviceProperties, "Properties"},
  };
  for (const auto& entry : kEntries) menu.AddItem(entry.id, entry.text);
  return 0;
}

bool CDeviceGeneric::OnMenuCommand(unsigned commandId, unsigned context) {
  const unsigned kind = NodeKind(context);
  const int index = NodeIndex(context);
  travo::IAppDevices& app = travo::AppDevices();
  switch (commandId) {
    case travo::cmd::kDeviceActivate:
      app.SetCurrentDevice(this);
      app.OnActivate();
      return true;
    case travo::cmd::kDeviceDeactivate:
      app.SetCurrentDevice(this);
      app.OnDeactivate();
      return true;
    case travo::cmd::kDeviceActivateOnStartup:
      m_bActivateOnStartup = m_bActivateOnStartup ? 0 : 1;
      return true;
    case travo::cmd::kDeviceResetToFactory:
      ResetToFactory();
      return true;
    case travo::cmd::kDeviceFirmwareUpdate: {
      int updateMade = 0;
      int restartNeeded = 1;
      UpdateFirmware(0, &updateMade, &restartNeeded, nullptr);
      return true;
    }
    case travo::cmd::kDeviceOpenWindow:
      if (kind == kNodeBar)
        ShowBar(index, 1);
      else if (kind == kNodePlot)
        OpenPlot(index, travo::DeviceUi().IsCtrlKeyDown() ? 0 : 1);
      return true;
    case travo::cmd::kDeviceCloseWindow:
      if (kind == kNodeBar)
        ShowBar(index, 0);
      else if (kind == kNodePlot)
        ClosePlot(index);
      return true;
    case travo::cmd::kDeviceDelete: {
      // The gallery is rebuilt from the open documents, never stored.
      const CRuntimeClass* gallery = CRuntimeClass::FromName("CDeviceGallery");
      const bool isGallery = gallery && IsKindOf(gallery);
      DeleteDevice();
      if (!isGallery) app.SaveSettings();
      return true;
    }
    case travo::cmd::kDeviceRename:
      if (CanRename()) Rename(nullptr);
      return true;
    case travo::cmd::kServerProperties:
      ShowServerPropertiesDialog();
      app.SaveSettings();
      return true;
    case travo::cmd::kDeviceProperties:
      ShowPropertiesDialog();
      app.SaveSettings();
      return true;
    case travo::cmd::kDeviceAddToGroup:
      if (kind == kNodePolarimeters)
        CreateDevice("CDevicePolarimeter", 1);
      else if (kind == kNodePolControllers)
        CreatePolController();
      else if (kind == kNodeMiscInstruments)
        AddInstrument();
      else if (kind == kNodeApplications)
        app.OnAddApplication();
      app.SaveSettings();
      return true;
    case travo::cmd::kDeviceAux:
      OnAuxCommand();
      return true;
    default:
      return false;
  }
}

bool CDeviceGeneric::OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) {
  const unsigned kind = NodeKind(context);
  const bool deviceNode = kind == kNodeDevice;
  const bool windowNode = kind == kNodeBar || kind == kNodePlot;
  const bool groupNode = kind == kNodePolarimeters || kind == kNodePolControllers || kind == kNodeMiscInstruments ||
                         kind == kNodeApplications;
  const bool activatable = deviceNode && CanActivate();
  bool enabled;
  switch (commandId) {
    case travo::cmd::kDeviceActivate:
      enabled = activatable && !IsActive();
      break;
    case travo::cmd::kDeviceDeactivate:
      enabled = activatable && IsActive();
      break;
    case travo::cmd::kDeviceActivateOnStartup:
      enabled = activatable;
      menu.Check(commandId, m_bActivateOnStartup != 0);
      break;
    case travo::cmd::kDeviceResetToFactory:
      enabled = false;
      break;
    case travo::cmd::kDeviceFirmwareUpdate:
      enabled = deviceNode && CanResetToFactory();
      break;
    case travo::cmd::kDeviceOpenWindow:
    case travo::cmd::kDeviceCloseWindow:
      enabled = windowNode;
      break;
    case travo::cmd::kDeviceDelete:
      enabled = deviceNode && CanDelete();
      break;
    case travo::cmd::kDeviceRename:
      enabled = deviceNode && CanRename();
      break;
    case travo::cmd::kServerProperties:
      enabled = deviceNode;
      break;
    case travo::cmd::kDeviceProperties:
      enabled = deviceNode && HasPropertiesDialog();
      break;
    case travo::cmd::kDeviceAddToGroup:
      enabled = groupNode;
      break;
    default:
      return false;
  }
  menu.Enable(commandId, enabled);
  // The entry a double click runs.
  if (menu.GetDefaultItem() == 0) {
    const bool isDefault =
        (windowNode && commandId == travo::cmd::kDeviceOpenWindow) ||
        (activatable && commandId == (IsActive() ? travo::cmd::kDeviceDeactivate : travo::cmd::kDeviceActivate));
    if (isDefault) menu.SetDefaultItem(commandId);
  }
  return true;
}

// ---- Commands to other devices.

int CDeviceGeneric::SendDeviceCommandRaw(const std::string& target, const std::string& command, std::string& reply) {
  travo::ScopedCount outgoing(m_nOutgoingCommandDepth);
  return travo::AppDevices().ExecuteRemoteCommand(target, command, reply);
}

int CDeviceGeneric::SendDeviceCommandBin(const std::string& target, const std::string& command, const std::string& data,
                                         std::string& reply) {
  travo::ScopedCount outgoing(m_nOutgoingCommandDepth);
  return travo::AppDevices().ExecuteRemoteCommandBin(target, command, data, reply);
}

int CDeviceGeneric::SendDeviceCommand(const std::string& target, const std::string& command) {
  travo::ScopedCount outgoing(m_nOutgoingCommandDepth);
  std::string reply;
  return SendDeviceCommandRaw(target, command, reply);
}

int CDeviceGeneric::SendDeviceCommandGetString(const std::string& target, const std::string& command,
                                               std::string& text) {
  travo::ScopedCount outgoing(m_nOutgoingCommandDepth);
  return SendDeviceCommandRaw(target, command, text);
}

int CDeviceGeneric::SendDeviceCommandGetInt(const std::string& target, const std::string& command, int& value) {
  travo::ScopedCount outgoing(m_nOutgoingCommandDepth);
  std::string text;
  const int status = SendDeviceCommandGetString(target, command, text);
  if (status == kOk) value = ::StringToInt(text);
  return status;
}

int CDeviceGeneric::SendDeviceCommandGetDouble(const std::string& target, const std::string& command, double& value) {
  travo::ScopedCount outgoing(m_nOutgoingCommandDepth);
  std::string text;
  const int status = SendDeviceCommandGetString(target, command, text);
  if (status == kOk) value = ::StringToDouble(text);
  return status;
}

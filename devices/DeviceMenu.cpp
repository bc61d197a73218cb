// CDeviceGeneric: the context menu, plot windows, reports, rename and delete,
// and commands to other devices. Stub bodies; the menu code replaces them.
#include "DeviceGeneric.h"

int CDeviceGeneric::OpenPlot(int, int) { return 0; }
int CDeviceGeneric::OpenPlotByName(const std::string&, int, const std::string&, unsigned) { return kUnknown; }
int CDeviceGeneric::CreatePlotView(int, int, const std::string&, unsigned) { return 0; }
int CDeviceGeneric::ClosePlot(int) { return 0; }
travo::IDocumentTemplate* CDeviceGeneric::GetPlotView(int) { return nullptr; }
CObject* CDeviceGeneric::AttachPlotData(int) { return m_pAttachedPlotData; }

int CDeviceGeneric::GenerateReport() { return 0; }
int CDeviceGeneric::WriteReport(const std::string&, int) { return kUnknown; }
void CDeviceGeneric::Rename(const char*) {}
int CDeviceGeneric::DeleteDevice() { return -1; }
int CDeviceGeneric::ShowServerPropertiesDialog() { return 0; }

int CDeviceGeneric::ShowContextMenu(travo::IMenuBuilder&, unsigned) { return 0; }
bool CDeviceGeneric::OnMenuCommand(unsigned, unsigned) { return false; }
bool CDeviceGeneric::OnUpdateMenuCommand(unsigned, unsigned, travo::IMenuBuilder&) { return false; }

int CDeviceGeneric::SendDeviceCommandGetDouble(const std::string&, const std::string&, double&) { return kUnknown; }
int CDeviceGeneric::SendDeviceCommandGetInt(const std::string&, const std::string&, int&) { return kUnknown; }
int CDeviceGeneric::SendDeviceCommand(const std::string&, const std::string&) { return kUnknown; }
int CDeviceGeneric::SendDeviceCommandGetString(const std::string&, const std::string&, std::string&) {
  return kUnknown;
}
int CDeviceGeneric::SendDeviceCommandRaw(const std::string&, const std::string&, std::string&) { return kUnknown; }
int CDeviceGeneric::SendDeviceCommandBin(const std::string&, const std::string&, const std::string&, std::string&) {
  return kUnknown;
}

// CDeviceGeneric: construction, destruction and the base answers of the
// virtual operations that forward to the driver or give fixed values.
#include "DeviceGeneric.h"

#include "ActionOrder.h"
#include "DriverGeneric.h"
#include "MeasurementGeneric.h"
#include "VelkDriverGeneric.h"
#include "services/AppEnvironment.h"

// Answers the device interface for a device with no behaviour of its own. Questions about
// identity, slots, names and the lock go to the owned driver when there is one and otherwise get a
// fixed neutral answer, so callers need no null check. Plot questions are answered from parallel
// vectors that AddPlot fills and RemoveAllPlots empties. Activation passes through UsesDriver,
// which is false here, so a subclass must both override it and supply m_pDriver before Activate
// can connect. The logging state is kept in m_Settings under "IsLogging", which Activate clears
// and both Deactivate and the destructor consult.
IMPLEMENT_DYNCREATE(CDeviceGeneric, CObject)

CDeviceGeneric::CDeviceGeneric() {
  RegisterBaseProperties();
  // During construction virtual calls resolve to this class, so the AddressBars that SetTargetName
  // calls is the base one even when a subclass overrides it.
  SetTargetName(std::string());
}

CDeviceGeneric::~CDeviceGeneric() {
  // Done while the address still belongs to this device; once the memory is freed, a later device
  // may get the same address.
  travo::ForgetSettingSets(this);
  // An active device is deactivated before its driver is deleted: a running
  // log is stopped (and so saved), then the driver disconnects. The subclass
  // is gone by now, so its IsActive and Deactivate cannot be asked; the driver
  // itself tells whether it is connected, and the base steps run.
  if (m_pDriver && m_pDriver->IsConnected()) {
    if (IsLogging()) StopLogging();
    m_pDriver->Disconnect();
  }
  // The explicit resets fix the order: left to member destruction, the logging window, declared
  // later, would go before the driver.
  m_pDriver.reset();
  m_pDialogLogging.reset();
}

void CDeviceGeneric::Serialize(CArchive&) {}
void CDeviceGeneric::AssertValid() const {}
void CDeviceGeneric::Dump() const {}

// ---- Identification and slots.

bool CDeviceGeneric::MatchIDN(const std::string& idn) { return m_pDriver && m_pDriver->MatchIDN(idn) != 0; }

int CDeviceGeneric::SetIdentity(const std::string&, const std::string&, const std::string&) { return 0; }

// Without a driver the device counts as one slot, and GetFirstSlot numbers it 0.
int CDeviceGeneric::GetSlotCount() { return m_pDriver ? m_pDriver->GetSlotCount() : 1; }

int CDeviceGeneric::GetFirstSlot() { return m_pDriver ? m_pDriver->GetFirstSlot() : 0; }

bool CDeviceGeneric::UsesSlots() { return m_pDriver && m_pDriver->UseSlots() != 0; }

std::string CDeviceGeneric::QuerySubIDN(int slot) { return m_pDriver ? m_pDriver->QuerySubIDN(slot) : std::string(); }

bool CDeviceGeneric::MatchSubIDN(const std::string& subIdn) { return m_pDriver && m_pDriver->MatchSubIDN(subIdn) != 0; }

// ---- Name and bars.

std::string CDeviceGeneric::GetDeviceName() { return m_DeviceName; }
int CDeviceGeneric::GetBarCount() { return 0; }
std::string CDeviceGeneric::GetBarNames(int) { return "Default"; }
int CDeviceGeneric::CreateBars(void*) { return -1; }
travo::IDeviceBar* CDeviceGeneric::GetBar(int) { return nullptr; }
int CDeviceGeneric::ShowBar(int, int) { return -1; }
// Goes through the virtual GetBarCount, so a subclass that reports 2 bars gets true for 0 and 1
// and false for 2. The group indexes -1 and -2 name no single bar and give false.
bool CDeviceGeneric::NamesBar(int bar) { return bar >= 0 && bar < GetBarCount(); }
void CDeviceGeneric::NotifyBars(int, int, int) {}

// ---- Plots and measurements.

int CDeviceGeneric::GetPlotCount() { return static_cast<int>(m_PlotNames.size()); }
// IsValidPlot tests the index against m_PlotNames alone, so this and the getters below rely on all
// the plot vectors having the same length.
std::string CDeviceGeneric::GetPlotName(int plot) { return IsValidPlot(plot) ? m_PlotNames[plot] : std::string(); }
unsigned CDeviceGeneric::GetPlotType(int plot) { return IsValidPlot(plot) ? m_PlotTypes[plot] : 0; }
unsigned CDeviceGeneric::GetPlotOption(int plot) { return IsValidPlot(plot) ? m_PlotOptions[plot] : 0; }
unsigned CDeviceGeneric::GetPlotFlags(int plot) { return IsValidPlot(plot) ? m_PlotFlags[plot] : 0; }
std::string CDeviceGeneric::GetPlotTitle(int plot) { return IsValidPlot(plot) ? m_PlotTitles[plot] : std::string(); }

CMeasurementGeneric* CDeviceGeneric::GetCurrentMeasurement(int) { return nullptr; }
CMeasurementGeneric* CDeviceGeneric::GetMeasurementForView(int plot, std::unique_ptr<CMeasurementGeneric>& copy) {
  // Frees a copy left from an earlier call, so a pointer the view got from that copy must not be
  // used after this. The record returned here is the device's own and `copy` stays empty.
  copy.reset();
  return GetCurrentMeasurement(plot);
}
CMeasurementGeneric* CDeviceGeneric::GetMeasurementObject() { return GetCurrentMeasurement(0); }
CMeasurementSeries* CDeviceGeneric::GetPlotSeries(int) { return nullptr; }
int CDeviceGeneric::GetRecordCount(int) { return 1; }
int CDeviceGeneric::GetCurrentRecord(int) { return 0; }
void CDeviceGeneric::SetCurrentRecord(int, int) {}
// -1 tells the caller that there is no plot to fall back on.
int CDeviceGeneric::GetDefaultPlotIndex() { return m_PlotNames.empty() ? -1 : 0; }
CObject* CDeviceGeneric::GetPlotData() { return m_pAttachedPlotData; }
// Only drops the pointer; the attached object is not deleted here.
void CDeviceGeneric::DetachPlotData() { m_pAttachedPlotData = nullptr; }

// A plot's index is its position in these vectors, so every call must append to all six of them.
void CDeviceGeneric::AddPlot(const std::string& name, unsigned type, unsigned option, unsigned viewId, unsigned flags,
                             const char* title) {
  m_PlotNames.push_back(name);
  m_PlotTypes.push_back(type);
  m_PlotOptions.push_back(option);
  m_PlotViewIds.push_back(viewId);
  m_PlotFlags.push_back(flags);
  // A null title is stored as empty, since a std::string must not be built from a null pointer.
  m_PlotTitles.push_back(title ? title : "");
}

// All six are cleared together; an entry left in one would shift its values against the names of
// plots added later.
void CDeviceGeneric::RemoveAllPlots() {
  m_PlotNames.clear();
  m_PlotTypes.clear();
  m_PlotOptions.clear();
  m_PlotViewIds.clear();
  m_PlotFlags.clear();
  m_PlotTitles.clear();
}

int CDeviceGeneric::GetDeviceCategory() { return kCategoryInstrument; }
int CDeviceGeneric::CreateDriver() { return 0; }

// ---- Names.

std::string CDeviceGeneric::GetDeviceIDString() { return m_DeviceIDString; }
const std::string& CDeviceGeneric::GetAppBarFile(int bar) const {
  // Static because the function returns a reference, which must outlive the call for bars other
  // than 1 and 2.
  static const std::string none;
  return bar == 1 ? m_strAppBarFile1 : bar == 2 ? m_strAppBarFile2 : none;
}

std::string CDeviceGeneric::GetName() { return m_pDriver ? m_pDriver->GetDisplayName() : "GenericDevice"; }
void CDeviceGeneric::SetName(const std::string&) {}
// With the default ID and no driver this gives "Device:GenericDevice".
std::string CDeviceGeneric::GetLongName() { return GetDeviceIDString() + ":" + GetName(); }
std::string CDeviceGeneric::GetDriverShortName() { return m_pDriver ? m_pDriver->GetShortName() : "DrvShortName"; }
std::string CDeviceGeneric::GetDriverLongName() { return m_pDriver ? m_pDriver->GetLongName() : "DrvLongName"; }
std::string CDeviceGeneric::GetDriverIcon() { return m_pDriver ? m_pDriver->GetIconName() : std::string(); }
std::string CDeviceGeneric::GetDriverDescription() { return m_pDriver ? m_pDriver->GetDescription() : std::string(); }

// ---- Activation.

bool CDeviceGeneric::UsesDriver() { return false; }
bool CDeviceGeneric::CanActivate() { return UsesDriver(); }
// Without a driver the answer is 0 and `error` is left unwritten.
int CDeviceGeneric::Identify(int* error) { return m_pDriver ? m_pDriver->CheckConnection(error) : 0; }
bool CDeviceGeneric::IsActive() { return UsesDriver() && m_pDriver && m_pDriver->IsConnected() != 0; }

int CDeviceGeneric::Activate() {
  // Returns before the logging flag is touched, so a refused activation changes nothing.
  if (!UsesDriver() || !m_pDriver) return -1;
  // A reconnect never resumes logging.
  m_Settings.SetInt("IsLogging", 0);
  return m_pDriver->Connect();
}

int CDeviceGeneric::ActivateAuto() { return Activate(); }

int CDeviceGeneric::Deactivate() {
  // Comes before the driver check, so a log is stopped even on a device without a driver, and
  // while a connected driver is still connected.
  if (IsLogging()) StopLogging();
  if (!UsesDriver() || !m_pDriver) return -1;
  return m_pDriver->Disconnect();
}

bool CDeviceGeneric::IsLocked() { return m_pDriver && m_pDriver->IsLocked() != 0; }
bool CDeviceGeneric::Lock() { return m_pDriver && m_pDriver->Lock() != 0; }

// Reports 0 whether or not there was a driver to unlock.
int CDeviceGeneric::Unlock() {
  if (m_pDriver) m_pDriver->Unlock();
  return 0;
}

// ---- Settings, firmware, dialogs.

bool CDeviceGeneric::MatchesDescriptor(const std::string&) { return false; }
bool CDeviceGeneric::CanResetToFactory() { return false; }
int CDeviceGeneric::UpdateFirmware(int, int*, int*, const char*) { return -1; }
int CDeviceGeneric::ResetToFactory() { return kNotSupported; }
bool CDeviceGeneric::HasPropertiesDialog() { return false; }
int CDeviceGeneric::ShowPropertiesDialog() { return -1; }
// Hands out the live list, not a copy: a change to "IsLogging" made through it alters what
// IsLogging answers.
CPropertyList* CDeviceGeneric::GetSettings() { return &m_Settings; }
bool CDeviceGeneric::CanRename() { return false; }
bool CDeviceGeneric::CanDelete() { return true; }

int CDeviceGeneric::GetType() { return m_nType; }
void CDeviceGeneric::SetType(int type) { m_nType = type; }
std::string CDeviceGeneric::GetCommandFileName() { return m_CommandFileName; }
void CDeviceGeneric::SetCommandFileName(const std::string& name) { m_CommandFileName = name; }

// ---- Tick, events, capabilities.

void CDeviceGeneric::OnDeviceEvent(CObject*, uint32_t, std::intptr_t) {}
int CDeviceGeneric::GetAuxStatus() { return kNotSupported; }
int CDeviceGeneric::UpdateState() { return 0; }
int CDeviceGeneric::OnAuxCommand() { return kNotSupported; }

bool CDeviceGeneric::CanLog() { return m_bCanLog != 0; }
bool CDeviceGeneric::GetCapability2() { return m_bCanRemote != 0; }
// True unless a subclass clears the member, which starts at 1; the two capabilities above start at
// 0.
bool CDeviceGeneric::GetCapability3() { return m_bExclusiveActivation != 0; }
// A missing entry counts as not logging.
bool CDeviceGeneric::IsLogging() { return m_Settings.GetInt("IsLogging", 0) != 0; }

void CDeviceGeneric::ShowHelp() {
  // A device without a help topic of its own is still covered by the user
  // guide (or the user learns why it cannot open): asking never does nothing.
  travo::AppEnvironment().ShowContextHelp(m_nHelpContextId >= 0 ? m_nHelpContextId : -1);
}

bool CDeviceGeneric::HasVelkDriver() { return GetVelkDriver() != nullptr; }
// The pointer still belongs to m_pDriver and must not be kept beyond the driver's life.
CVelkDriverGeneric* CDeviceGeneric::GetVelkDriver() { return DynamicDowncast<CVelkDriverGeneric>(m_pDriver.get()); }
bool CDeviceGeneric::CheckModel(const std::string&) { return false; }
bool CDeviceGeneric::IsBusy() { return false; }
int CDeviceGeneric::OnTimer(std::uintptr_t) { return 0; }

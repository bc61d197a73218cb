#include "DeviceSelectDialog.h"

#include "DeviceGeneric.h"
#include "PromptHost.h"
#include "services/AppCounters.h"
#include "services/AppDevices.h"

CDeviceSelectDialog::CDeviceSelectDialog(QWidget* parent) : CGenericListDialog(parent) { m_singleSelection = true; }

CDeviceSelectDialog::~CDeviceSelectDialog() = default;

void CDeviceSelectDialog::FillList() {
  std::vector<travo::DeviceSelectCandidate> candidates;
  travo::IAppDevices& app = travo::AppDevices();
  const int count = app.GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    CObject* entry = app.GetDevice(i);
    if (m_pDeviceClass && (!entry || !entry->IsKindOf(m_pDeviceClass))) continue;
    auto* device = DynamicDowncast<CDeviceGeneric>(entry);
    if (!device) continue;
    candidates.push_back({device->GetLongName(), device->GetTargetName(), device->CanLog(), device->HasVelkDriver()});
  }
  m_list = travo::BuildDeviceSelectList(candidates, m_ExtraFirstEntry, m_bOnlyLoggable != 0, m_bOnlyVelk != 0);
  const size_t first = m_ExtraFirstEntry.empty() ? 0 : 1;
  m_DeviceNames.assign(m_list.names.begin() + static_cast<std::ptrdiff_t>(first), m_list.names.end());
  SetItems(m_list.items);
}

int CDeviceSelectDialog::DoModal() {
  FillList();
  travo::ScopedMessageBoxCount modal;
  return exec() == travo::IDOK ? travo::IDOK : travo::IDCANCEL;
}

void CDeviceSelectDialog::accept() {
  CGenericListDialog::accept();
  if (GetSelection() >= 0) m_ChosenName = travo::ChosenDeviceName(m_list, GetSelection());
}

/*
 * Turns the application's device list into rows and maps the chosen row back to a target name.
 * DoModal rebuilds the rows on each call, so filters and preselection must be set before it. On
 * OK, accept resolves the row through the same m_list.
 */
#include "DeviceSelectDialog.h"

#include <algorithm>

#include "PromptHost.h"
#include "services/AppCounters.h"

CDeviceSelectDialog::CDeviceSelectDialog(QWidget* parent) : CGenericListDialog(parent) { m_singleSelection = true; }

CDeviceSelectDialog::~CDeviceSelectDialog() = default;

void CDeviceSelectDialog::FillList() {
  m_list = travo::BuildDeviceSelectList(travo::CollectDeviceSelectCandidates(m_pDeviceClass), m_ExtraFirstEntry,
                                        m_bOnlyLoggable != 0, m_bOnlyVelk != 0);
  const size_t first = m_ExtraFirstEntry.empty() ? 0 : 1;
  m_DeviceNames.assign(m_list.names.begin() + static_cast<std::ptrdiff_t>(first), m_list.names.end());
  SetItems(m_list.items);
  const auto at = std::find(m_DeviceNames.begin(), m_DeviceNames.end(), m_PreselectName);
  // Row numbers count the extra entry, m_DeviceNames does not: with one present, index 2 is row 3.
  if (!m_PreselectName.empty() && at != m_DeviceNames.end())
    SetSelection(static_cast<int>(at - m_DeviceNames.begin()) + static_cast<int>(first));
}

int CDeviceSelectDialog::DoModal() {
  FillList();
  travo::ScopedMessageBoxCount modal;
  return exec() == travo::IDOK ? travo::IDOK : travo::IDCANCEL;
}

void CDeviceSelectDialog::accept() {
  CGenericListDialog::accept();
  // With no row selected, m_ChosenName keeps its earlier value.
  if (GetSelection() >= 0) m_ChosenName = travo::ChosenDeviceName(m_list, GetSelection());
}

// CDeviceGenericEasyBar: the generic instrument's bar.
#include "GenericEasyBar.h"

#include <QGroupBox>
#include <QListWidget>

#include "DeviceGenericEasy.h"
#include "layout/ControlId.h"
#include "services/AppDevices.h"

IMPLEMENT_DYNCREATE(CDeviceGenericEasyBar, CDeviceBarBase)

CDeviceGenericEasyBar::CDeviceGenericEasyBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(260, 160);
  auto* box = new QGroupBox(QStringLiteral("Settings"), this);
  travo::SetControlId(box, kIdSettingsBox);
  box->setGeometry(6, 4, 248, 116);
  m_List = new QListWidget(this);
  travo::SetControlId(m_List, kIdList);
  m_List->setGeometry(14, 24, 232, 88);
  AddStandardButtons(kButtonApply | kButtonExit);
  MapUpdateCommandUI(kIdApply, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
}

CDeviceGenericEasyBar::~CDeviceGenericEasyBar() = default;

void CDeviceGenericEasyBar::AttachOwnerDevice(CDeviceGenericEasy* device) {
  m_pInstrument = device;
  RefreshFromDevice();
}

bool CDeviceGenericEasyBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  AddControlByMode(m_List, ModeStretch, ModeStretch);
  if (QWidget* box = travo::FindControl(this, kIdSettingsBox)) AddControlByMode(box, ModeStretch, ModeStretch);
  UpdateData(false);
  return true;
}

void CDeviceGenericEasyBar::RefreshFromDevice() { UpdateFromDevice(0, 4, 0); }

void CDeviceGenericEasyBar::OnExit() {
  if (!m_pInstrument) return;
  travo::IAppDevices& app = travo::AppDevices();
  app.SetCurrentDevice(m_pInstrument);
  app.OnDeactivate();
}

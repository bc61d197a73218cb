#include "PolarimeterLaserBar.h"

#include <QCheckBox>
#include <QGroupBox>

#include "DevicePolarimeter.h"
#include "PolarimeterBarLogic.h"
#include "PolarimeterSettingsBar.h"
#include "QtText.h"
#include "VelkDriverPolarimeter.h"
#include "layout/ControlId.h"
#include "services/AppDeviceEvents.h"

IMPLEMENT_DYNCREATE(CPolarimeterVCSELBar, CDeviceBarBase)

CPolarimeterVCSELBar::CPolarimeterVCSELBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  resize(240, 96);
  auto* group = new QGroupBox(QStringLiteral("Internal Laser Source"), this);
  group->setGeometry(4, 2, 232, 52);
  m_pActive = new QCheckBox(QStringLiteral("Active"), this);
  travo::SetControlId(m_pActive, kIdActive);
  m_pActive->setGeometry(16, 22, 120, 22);
  AddStandardButtons(kButtonExit | kButtonApply);
  MapCommand(kIdActive, [this] { OnActive(); });
}

CPolarimeterVCSELBar::~CPolarimeterVCSELBar() = default;

CDevicePolarimeter* CPolarimeterVCSELBar::GetPolarimeterDevice() const { return travo::PolarimeterBehind(GetDevice()); }

void CPolarimeterVCSELBar::RefreshFromDevice() {
  if (CDevicePolarimeter* polarimeter = GetPolarimeterDevice())
    if (CVelkDriverPolarimeter* driver = polarimeter->GetPolarimeterDriver(); driver && Bar())
      Bar()->setWindowTitle(travo::ToQString(travo::PolBarCaption(driver->GetSerialNumber())));
  UpdateFromDevice(0, 0, 0);
}

void CPolarimeterVCSELBar::UpdateFromDevice(int, int hint, int) {
  CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
  if (!polarimeter || !travo::PolBarTakesHint(hint) || !polarimeter->IsActive()) return;
  m_pActive->setChecked(polarimeter->GetLaser() != 0);
}

void CPolarimeterVCSELBar::OnActive() {
  CDevicePolarimeter* polarimeter = GetPolarimeterDevice();
  if (!polarimeter) {
    // Nothing to switch: the box goes back to what it showed.
    m_pActive->setChecked(!m_pActive->isChecked());
    return;
  }
  polarimeter->SetLaser(m_pActive->isChecked() ? 1 : 0);
  // A laser that could not be switched shows as it is.
  m_pActive->setChecked(polarimeter->GetLaser() != 0);
  travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, travo::kDeviceEventUpdated, 0);
}

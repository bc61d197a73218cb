#include "PolControllerDebugBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "BarControls.h"
#include "DevicePolControllerGeneric.h"
#include "FormattedEdits.h"
#include "PolControllerGeneric.h"
#include "buttons/XButtonXP.h"
#include "layout/ControlId.h"

IMPLEMENT_DYNCREATE(CPolControllerDebugBar, CDeviceBarBase)

namespace {

using travo::PlaceControl;

// The device type whose controller takes no drive table.
constexpr int kTypeWithoutDriveTable = 1;

}  // namespace

CPolControllerDebugBar::CPolControllerDebugBar(QWidget* parent) : CDeviceBarBase(kTemplateId, parent) {
  m_nDockingSides = kAlignTop | kAlignBottom;
  m_nInitialDockBar = 0xE81E;
  resize(420, 96);
  struct Field {
    unsigned labelId;
    const char* label;
    unsigned editId;
    const char* format;
    CEditFormat** edit;
  } const fields[] = {
      {kIdVTLabel, "VT:", kIdVT, "%.1f", &m_pVT},
      {kIdV0Label, "V0:", kIdV0, "%.1f", &m_pV0},
      {kIdVPILabel, "VPI:", kIdVPI, "%.1f", &m_pVPI},
      {kIdRTLabel, "RT:", kIdRT, "%.2f", &m_pRT},
  };
  int x = 6;
  int i = 0;
  for (const Field& field : fields) {
    m_pLabels[i++] =
        PlaceControl(new QLabel(QString::fromLatin1(field.label), this), field.labelId, QRect(x, 8, 32, 20));
    *field.edit = PlaceControl(new CEditFormat(field.format, this), field.editId, QRect(x + 34, 6, 54, 22));
    x += 96;
  }
  m_pWP = PlaceControl(new QPushButton(QStringLiteral("WP"), this), kIdWP, QRect(6, 36, 54, 24));
  m_pQuarterWave = PlaceControl(new QCheckBox(QStringLiteral("L/4"), this), kIdQuarterWave, QRect(68, 38, 60, 20));
  m_pEeprom = PlaceControl(new QCheckBox(QStringLiteral("Write2EEPROM"), this), kIdEeprom, QRect(132, 38, 130, 20));
  AddStandardButtons(kButtonApply);

  for (unsigned id : {unsigned(kIdApply), unsigned(kIdWP)})
    MapUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateEnable(ui); });
  MapCommand(kIdApply, [this] { OnApply(); });
  MapCommand(kIdWP, [this] { OnSendParameters(); });
}

CPolControllerDebugBar::~CPolControllerDebugBar() = default;

void CPolControllerDebugBar::SetOwnerDevice(CDevicePolControllerGeneric* device) {
  m_pDevice = device;
  ShowControlsForType();
}

bool CPolControllerDebugBar::OnInitDialog() {
  CDeviceBarBase::OnInitDialog();
  const travo::DriveTableParameters defaults;
  m_pVT->SetDouble(defaults.vt);
  m_pV0->SetDouble(defaults.v0);
  m_pVPI->SetDouble(defaults.vpi);
  m_pRT->SetDouble(defaults.retardationPi);
  ShowControlsForType();
  return true;
}

void CPolControllerDebugBar::ShowControlsForType() {
  // The bar is usually made before its device is attached: the rule runs
  // again when the device arrives.
  const bool shown = !m_pDevice || m_pDevice->GetType() != kTypeWithoutDriveTable;
  for (QWidget* control : {static_cast<QWidget*>(m_pVT), static_cast<QWidget*>(m_pV0), static_cast<QWidget*>(m_pVPI),
                           static_cast<QWidget*>(m_pRT), static_cast<QWidget*>(m_pWP),
                           static_cast<QWidget*>(m_pQuarterWave), static_cast<QWidget*>(m_pEeprom)})
    control->setVisible(shown);
  for (QLabel* label : m_pLabels) label->setVisible(shown);
}

bool CPolControllerDebugBar::UpdateData(bool saveAndValidate) {
  if (saveAndValidate) {
    m_nQuarterWave = m_pQuarterWave->isChecked() ? 1 : 0;
    m_nEeprom = m_pEeprom->isChecked() ? 1 : 0;
  } else {
    m_pQuarterWave->setChecked(m_nQuarterWave != 0);
    m_pEeprom->setChecked(m_nEeprom != 0);
  }
  return true;
}

void CPolControllerDebugBar::RefreshFromDevice() {
  if (m_pDevice) m_pDevice->StopController();
  UpdateFromDevice(0, 4, 0);
  UpdateData(false);
}

travo::DriveTableParameters CPolControllerDebugBar::Parameters() {
  UpdateData(true);
  travo::DriveTableParameters parameters;
  parameters.toEeprom = m_nEeprom;
  parameters.quarterWave = m_nQuarterWave;
  parameters.vt = m_pVT->GetDouble();
  parameters.v0 = m_pV0->GetDouble();
  parameters.vpi = m_pVPI->GetDouble();
  parameters.retardationPi = m_pRT->GetDouble();
  return parameters;
}

void CPolControllerDebugBar::OnSendParameters() {
  const travo::DriveTableParameters parameters = Parameters();
  CDriverPolControllerGeneric* driver = m_pDevice ? m_pDevice->GetPolControllerDriver() : nullptr;
  if (driver) travo::SendDriveTable(*driver, parameters);
}

void CPolControllerDebugBar::OnApply() {
  UpdateData(true);
  if (CXButtonXP* apply = GetButton(kIdApply)) apply->setFocus();
}

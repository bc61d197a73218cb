#include "ServerPropertiesPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "DeviceGeneric.h"
#include "Format.h"
#include "FormattedEdits.h"
#include "PromptHost.h"
#include "services/AppCounters.h"

CServerPropertiesPage1::CServerPropertiesPage1(QWidget* parent)
    : CPropertyPage(kDialogId, QStringLiteral("Device Name"), parent) {
  auto* label = new QLabel(QStringLiteral("Device Name:"), this);
  m_edit = new CEditFormat("%s", this);
  m_edit->setObjectName(QString::number(kEditId));
  label->setBuddy(m_edit);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(m_edit, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addStretch(1);
}

bool CServerPropertiesPage1::OnSetActive() {
  if (!m_initialised) {
    m_initialised = true;
    if (m_pDevice) m_edit->SetText(m_pDevice->GetTargetName());
    m_edit->setFocus();
  }
  return CPropertyPage::OnSetActive();
}

namespace travo {

int ShowServerPropertiesSheet(CObject* object, QWidget* parent) {
  auto* device = DynamicDowncast<CDeviceGeneric>(object);
  if (!device) return IDCANCEL;
  CPropertySheet sheet(QString::fromUtf8(kServerPropertiesCaption), parent);
  auto* page = new CServerPropertiesPage1;
  page->m_pDevice = device;
  sheet.AddPage(page);
  if (sheet.DoModal() != CPropertySheet::kIdOk) return IDCANCEL;
  const std::string name = page->Edit().GetText();
  if (name != device->GetTargetName() && device->SetTargetName(name) != 0)
    AppCounters().AppMessageBox(StrFormat("The device name \"%s\" is in use; the name stays \"%s\".", name.c_str(),
                                          device->GetTargetName().c_str()),
                                MB_OK | MB_ICONWARNING);
  return IDOK;
}

}  // namespace travo

#include "VelkPropertyPage.h"

#include "services/AppSettings.h"

IMPLEMENT_DYNAMIC(CVelkPropertyPage, CObject)

CVelkPropertyPage::CVelkPropertyPage(int dialogId, const QString& caption, QWidget* parent)
    : CPropertyPage(dialogId, caption, parent) {}

CVelkPropertyPage::~CVelkPropertyPage() = default;

void CVelkPropertyPage::SetDriver(CVelkDriverGeneric* driver) { m_pDriver = driver; }

bool CVelkPropertyPage::OnSetActive() {
  if (RemembersPage())
    travo::AppSettings().WriteSettingString(kSheetSection, kSheetKey, GetRuntimeClass()->m_lpszClassName);
  return CPropertyPage::OnSetActive();
}

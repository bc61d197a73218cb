#include "VelkPropertySheet.h"

#include <QIcon>
#include <QTreeWidget>

#include "Object.h"
#include "VelkDriverGeneric.h"
#include "VelkDriverPropertiesDialogPage1.h"
#include "VelkPropertyPage.h"
#include "VelkSheetLogic.h"
#include "services/AppSettings.h"

CVelkPropertyPage* CVelkPropertySheet::CreatePageByName(const std::string& className) {
  CObject* object = CRuntimeClass::CreateObject(className);
  if (auto* page = DynamicDowncast<CVelkPropertyPage>(object)) return page;
  delete object;
  return nullptr;
}

QList<QPixmap> CVelkPropertySheet::LoadTreeImages() {
  QList<QPixmap> images;
  for (int id : kIconIds) {
    QPixmap picture = QIcon(QStringLiteral(":/icons/%1").arg(id)).pixmap(kIconSize, kIconSize);
    if (picture.isNull()) {
      picture = QPixmap(kIconSize, kIconSize);
      picture.fill(Qt::transparent);
    }
    images.append(picture);
  }
  return images;
}

CVelkPropertySheet::CVelkPropertySheet(const QString& caption, bool allowDemoPage, CVelkDriverGeneric* driver,
                                       QWidget* parent, int selectPage, PageFactory factory)
    : CTreePropSheet(caption, parent, selectPage),
      m_bAllowDemoPage(allowDemoPage),
      m_pDriver(driver),
      m_factory(factory ? std::move(factory) : PageFactory(&CVelkPropertySheet::CreatePageByName)) {
  m_strRememberedPage =
      travo::AppSettings().GetSettingString(CVelkPropertyPage::kSheetSection, CVelkPropertyPage::kSheetKey, "");
  SetTreeMode(true, false, true);
  SetTreeWidth(kTreeWidth);
  SetDefaultTreeImages(LoadTreeImages());

  auto* page1 = new CVelkDriverPropertiesDialogPage1;
  page1->SetDriver(m_pDriver);
  SetPageImage(page1, 0);
  AddPage(page1);
  AddPageByName(kPage2, 1);
  AddPageByName(kPage3, 2);
  if (travo::sheet::HasDemoDataPage(m_bAllowDemoPage, m_pDriver ? m_pDriver->GetModelCode() : std::string()))
    AddPageByName(kPage4, 3);
  AddPageByName(kPage5, 4);
}

CVelkPropertySheet::~CVelkPropertySheet() = default;

void CVelkPropertySheet::AddPage(CPropertyPage* page) {
  if (!page) return;
  CTreePropSheet::AddPage(page);
  const auto* object = dynamic_cast<const CObject*>(page);
  if (object &&
      travo::sheet::RememberedPageIndex({object->GetRuntimeClass()->m_lpszClassName}, m_strRememberedPage) == 0)
    SetActivePage(page);
}

CVelkPropertyPage* CVelkPropertySheet::AddPageByName(const std::string& className, int image) {
  CVelkPropertyPage* page = m_factory(className);
  if (!page) return nullptr;
  page->SetDriver(m_pDriver);
  SetPageImage(page, image);
  AddPage(page);
  return page;
}

void CVelkPropertySheet::OnInitDialog() {
  CTreePropSheet::OnInitDialog();
  if (QTreeWidget* tree = GetPageTreeControl()) tree->setRootIsDecorated(false);
}

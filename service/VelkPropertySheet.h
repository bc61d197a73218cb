// CVelkPropertySheet: the modal tree property sheet in which a user
// configures and services one instrument that speaks the Velk protocol:
// "Interface" (page 1) and the further driver pages, made by their run-time
// class names through the class registry, so the sheet runs without the
// ones a build does not hold. Devices add their own pages (the polarimeter's
// calibration and analog-output pages) through AddPage before running it.
//
// The sheet opens on the page whose run-time class name equals the
// remembered page, the setting "PropertiesDialog"/"Sheet" (exact match, read
// once at construction; pages write it when shown, CVelkPropertyPage), else
// on its first page. The demo-data page (page 4) is there only with the
// option flag and the model code "KX-9". OK and Apply apply every page that
// has been shown, Cancel none. The driver stays the device's; the sheet only
// hands it on. GUI thread only.
#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <functional>
#include <string>

#include "sheets/TreePropSheet.h"

class CVelkDriverGeneric;
class CVelkPropertyPage;

class CVelkPropertySheet : public CTreePropSheet {
  Q_OBJECT

 public:
  // The class names of the pages.
  static constexpr const char* kPage1 = "CVelkDriverPropertiesDialogPage1";
  static constexpr const char* kPage2 = "CVelkDriverPropertiesDialogPage2";
  static constexpr const char* kPage3 = "CVelkDriverPropertiesDialogPage3";
  static constexpr const char* kPage4 = "CVelkDriverPropertiesDialogPage4";
  static constexpr const char* kPage5 = "CVelkDriverPropertiesDialogPage5";
  static constexpr const char* kPage7 = "CVelkDriverPropertiesDialogPage7";
  static constexpr const char* kPage8 = "CVelkDriverPropertiesDialogPage8";
  static constexpr int kTreeWidth = 124;
  static constexpr int kIconSize = 16;
  // The tree's images 0 to 8, by icon resource number: pages 1 to 5, then
  // the device pages (7: image 5, 8: image 6, the controller page: 7).
  static constexpr int kIconIds[9] = {439, 305, 440, 442, 297, 345, 438, 344, 441};

  // Makes a page by class name; null when the build holds no such page.
  using PageFactory = std::function<CVelkPropertyPage*(const std::string& className)>;
  // The class registry (CRuntimeClass::CreateObject): null for a name that is
  // not registered, not creatable or not a CVelkPropertyPage.
  static CVelkPropertyPage* CreatePageByName(const std::string& className);

  // `allowDemoPage`: the option flag. `factory` makes pages 2 to 5 (empty:
  // CreatePageByName). `selectPage`: the first page unless the remembered
  // one is added.
  CVelkPropertySheet(const QString& caption, bool allowDemoPage, CVelkDriverGeneric* driver, QWidget* parent = nullptr,
                     int selectPage = 0, PageFactory factory = {});
  ~CVelkPropertySheet() override;

  // Adds the page (the sheet takes it over); when its run-time class name
  // equals the remembered page, the sheet opens on it. Pages go through this
  // rather than the base's AddPage.
  void AddPage(CPropertyPage* page);
  // A page made by class name (the sheet's factory), given the driver and
  // tree image `image` and added; null (nothing added) when there is none.
  CVelkPropertyPage* AddPageByName(const std::string& className, int image);

  const std::string& GetRememberedPage() const { return m_strRememberedPage; }
  CVelkDriverGeneric* GetDriver() const { return m_pDriver; }

  // The nine tree images as loaded (an icon that cannot be loaded gives an
  // empty picture, so the later ones keep their indices).
  static QList<QPixmap> LoadTreeImages();

 protected:
  // The tree without lines at its root.
  void OnInitDialog() override;
  bool AppliesEveryShownPage() const override { return true; }

 private:
  bool m_bAllowDemoPage;
  CVelkDriverGeneric* m_pDriver;
  PageFactory m_factory;
  std::string m_strRememberedPage;
};

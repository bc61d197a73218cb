// The base of the pages of a Velk driver's property sheet
// (CVelkPropertySheet): it holds the driver the sheet hands on (owned by the
// device) and records the page as the sheet's remembered page when it is
// shown.
//
// The remembered page is the application setting "PropertiesDialog"/"Sheet":
// the run-time class name of the page shown last, shared by every
// instrument's sheet; the next sheet opens on the page with that exact class
// name when it holds one. A page that must never be the page a sheet opens
// on answers false from RemembersPage().
//
// The sheet's OK reaches a page's OnOK only, Apply its OnApply (which runs
// OnOK): a page puts its apply step in OnOK. Pages the sheet makes by class
// name derive from this class, are DECLARE_DYNCREATE and registered, and get
// their driver through SetDriver before the sheet shows them. GUI thread
// only.
#pragma once

#include <QString>
#include <QWidget>

#include "Object.h"
#include "sheets/PropertySheet.h"

class CVelkDriverGeneric;

class CVelkPropertyPage : public CPropertyPage, public CObject {
  Q_OBJECT
  DECLARE_DYNAMIC(CVelkPropertyPage)

 public:
  // Where the remembered page is kept.
  static constexpr const char* kSheetSection = "PropertiesDialog";
  static constexpr const char* kSheetKey = "Sheet";

  CVelkPropertyPage(int dialogId, const QString& caption, QWidget* parent = nullptr);
  ~CVelkPropertyPage() override;

  // Before the sheet shows the page; not owned (null: the page talks to no
  // instrument).
  virtual void SetDriver(CVelkDriverGeneric* driver);
  CVelkDriverGeneric* GetDriver() const { return m_pDriver; }

  // Writes the page's run-time class name as the remembered page when
  // RemembersPage(), then the normal activation.
  bool OnSetActive() override;

 protected:
  virtual bool RemembersPage() const { return true; }

 private:
  CVelkDriverGeneric* m_pDriver = nullptr;
};

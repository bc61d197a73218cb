// The "Device Server Properties" sheet of a device (command 32862 and the
// device's context menu): one page, CServerPropertiesPage1, that shows the
// device's name, which is also its remote-command target name. After OK the
// edited name is given to the device (CDeviceGeneric::SetTargetName).
//
// GUI thread only.
#pragma once

#include <string>

#include "sheets/PropertySheet.h"

class CDeviceGeneric;
class CEditFormat;
class CObject;
class QWidget;

// The page "Device Name" (template 245): the static text "Device Name:" and
// the formatted edit 1149 with the device's target name.
class CServerPropertiesPage1 : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 245;
  static constexpr int kEditId = 1149;

  explicit CServerPropertiesPage1(QWidget* parent = nullptr);

  // The first showing fills the edit from the device (empty without one).
  bool OnSetActive() override;

  CEditFormat& Edit() { return *m_edit; }
  // None until the device sets it.
  CDeviceGeneric* m_pDevice = nullptr;

 private:
  CEditFormat* m_edit;
  bool m_initialised = false;
};

namespace travo {

// Runs the sheet for `device` modally over `parent`: IDOK (1) or IDCANCEL
// (2). After OK a changed name is applied; a name the device refuses (its
// name is in use) is reported and the old one kept. A null device or one
// that is no CDeviceGeneric: 2, nothing shown.
int ShowServerPropertiesSheet(CObject* device, QWidget* parent);
// The sheet's caption.
inline constexpr const char* kServerPropertiesCaption = "Device Server Properties";

}  // namespace travo

// CDeviceSelectDialog: the modal list from which the user picks one device
// or measurement application of the application's device list, optionally
// only those of one run-time class, only those that can log, or only those
// with a Velk driver. An optional extra first entry (such as "None") stands
// for no device.
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "DeviceSelectLogic.h"
#include "GenericDialogs.h"

struct CRuntimeClass;

class CDeviceSelectDialog : public CGenericListDialog {
  Q_OBJECT

 public:
  explicit CDeviceSelectDialog(QWidget* parent = nullptr);
  ~CDeviceSelectDialog() override;

  // Set before DoModal.
  // A first row shown above the devices; choosing it gives an empty name.
  std::string m_ExtraFirstEntry;
  // Only devices of this class (or derived from it); every entry when null.
  const CRuntimeClass* m_pDeviceClass = nullptr;
  int m_bOnlyLoggable = 0;
  int m_bOnlyVelk = 0;
  // The device whose row is selected when the dialog opens (when listed).
  std::string m_PreselectName;

  // Filled by FillList: the target names of the listed devices, in list
  // order (without the extra first entry).
  std::vector<std::string> m_DeviceNames;
  // After OK: the chosen device's target name ("" for the extra entry).
  std::string m_ChosenName;

  // Collects the candidates from the application's device list and puts
  // the rows into the dialog.
  void FillList();
  // FillList, then the dialog, while the application's count of open
  // message boxes is raised; 1 (OK) or 2 (cancelled).
  int DoModal();

  // With a row selected: the chosen name, and the dialog ends with OK.
  void accept() override;

 private:
  travo::DeviceSelectList m_list;
};

// CPolControllerSOPTableBar: the stabilizer panel of the polarization
// controller ("Stabilize", "SOP Stabilize", "DOP Stabilize" or "SOP/DOP
// Stabilize" of the DSP controller).
//
// It lists the device's SOP table (or, with WP checked, the wave-plate
// settings that reach each row), steps through it by hand ("<", ">", with
// wrap) or lets the device cycle through it, switches the stabilizer,
// set-and-forget and the sphere markers, sets the stabilizer's wavelength
// (bound to the controller's "Wavelength", SettingBinding.h) and repetition
// rate, runs the sequence adjustment (Trace) and makes the
// SOP orthogonal to the present one the target. Most of its state lives in
// the device; the bar shows it and writes changes into it. The decisions
// without widgets are PolControllerTableLogic.h.
//
// The device hands itself over with SetOwnerDevice; without it every
// handler does nothing. Notifications: see SOPTableBarTakesPartA/B.
//
// GUI thread only.
#pragma once

#include <span>

#include "DeviceBarBase.h"

class CDevicePolControllerGeneric;
class CEditFormat;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class CPolControllerSOPTableBar : public CDeviceBarBase {
  Q_OBJECT
  DECLARE_DYNCREATE(CPolControllerSOPTableBar)

 public:
  enum : unsigned {
    kTemplateId = 251,
    kIdList = 1007,
    kIdImport = 1115,
    kIdSettings = 1116,
    kIdExport = 1117,
    kIdPrevious = 1118,
    kIdNext = 1119,
    kIdTrace = 1120,
    kIdShowTargets = 1145,
    kIdShowControl = 1146,
    kIdAutoCycle = 1147,
    kIdSetAndForget = 1148,
    kIdCycleInterval = 1149,
    kIdStabilize = 1150,
    kIdOrthogonal = 1162,
    kIdWaveplates = 1209,
    kIdWavelength = 1218,
    kIdRate = 1219,
    kIdCriterion = 1220,
    kIdWavelengthLabel = 1242,
    kIdRateLabel = 1243,
    kIdCriterionLabel = 1244,
    kIdSpare1 = 1255,
    kIdSpare2 = 1256,
    kIdSpare3 = 1257,
  };

  explicit CPolControllerSOPTableBar(QWidget* parent = nullptr);
  ~CPolControllerSOPTableBar() override;

  // The controller this bar shows, also the device its bound field reads
  // and writes (its "Wavelength").
  void SetOwnerDevice(CDevicePolControllerGeneric* device);
  CDevicePolControllerGeneric* GetOwnerDevice() const { return m_pDevice; }

  // The bound field (the wavelength), for the tests that walk every bound
  // control.
  static std::span<const travo::bar::Binding> Bindings();

  bool OnInitDialog() override;
  void UpdateFromDevice(int value1, int hint, int value2) override;
  void RefreshFromDevice() override;

  // The handlers, as the controls call them.
  // The first selected row of the list becomes the device's row.
  void SelectTableEntry();
  void OnPrevious();
  void OnNext();
  void OnImport();
  void OnExport();
  void OnShowTargets();
  void OnShowControl();
  void OnAutoCycle();
  void OnSetAndForget();
  void OnWavelengthKillFocus();
  void OnSettings();
  void OnStabilize();
  void OnTrace();
  void OnRateKillFocus();
  void OnOrthogonalSOP();
  void OnWaveplates();

  // The row last shown as the device's current row (-1 none).
  int GetLastShownRow() const { return m_nLastShownRow; }

  QTableWidget* m_pList = nullptr;
  QPushButton* m_pImport = nullptr;
  QPushButton* m_pExport = nullptr;
  QPushButton* m_pPrevious = nullptr;
  QPushButton* m_pNext = nullptr;
  QCheckBox* m_pShowTargets = nullptr;
  QCheckBox* m_pShowControl = nullptr;
  QCheckBox* m_pAutoCycle = nullptr;
  CEditFormat* m_pCycleInterval = nullptr;
  QCheckBox* m_pSetAndForget = nullptr;
  CEditFormat* m_pWavelength = nullptr;
  QPushButton* m_pSettings = nullptr;
  QCheckBox* m_pStabilize = nullptr;
  QPushButton* m_pTrace = nullptr;
  CEditFormat* m_pRate = nullptr;
  CEditFormat* m_pCriterion = nullptr;
  QPushButton* m_pOrthogonal = nullptr;
  QCheckBox* m_pWaveplates = nullptr;

 private:
  void UpdatePartA();
  void UpdatePartB();
  // Fills the list from the SOP table or the wave-plate table.
  void FillList(bool waveplates);
  // Selects the row (not focused); clears the selection for a row outside.
  void SelectListRow(int row);
  void Step(int direction);
  bool Waveplates() const;

  CDevicePolControllerGeneric* m_pDevice = nullptr;
  int m_nLastShownRow = -1;
  // The list shows the wave-plate table now, so leaving WP must refill it.
  bool m_bListShowsWaveplates = false;
};

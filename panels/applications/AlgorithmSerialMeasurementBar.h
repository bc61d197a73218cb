// CAlgorithmSerialMeasurementBar: the device-under-test panel of the PMD
// family (CAlgorithmPMDAdvanced and its subclasses): DUT name, product and
// serial number, file folder, ReGain, and the report options the serial
// measurement asks for (travo::ISerialMeasurementPanel).
//
// Each text goes into the application when its field loses the focus; a
// cleared serial number keeps the application's previous one. Apply
// confirms the DUT (the application's "serial number entered" flag) only
// when it is pressed with the focus on Apply itself or on the serial-number
// field, so Enter in the DUT field does not confirm. The bar starts
// floating and docks only at the right or bottom edge. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "DeviceBarBase.h"
#include "SerialMeasurementPanel.h"

class CAlgorithmPMDAdvanced;
class CEditFormat;
class CXButtonXP;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CAlgorithmSerialMeasurementBar : public CDeviceBarBase, public travo::ISerialMeasurementPanel {
  Q_OBJECT
  DECLARE_DYNCREATE(CAlgorithmSerialMeasurementBar)

 public:
  static constexpr unsigned kTemplateId = 269;
  enum : unsigned {
    kIdReGain = 1145,
    kIdProductNumber = 1151,
    kIdBrowse = 1162,
    kIdOpenReports = 1209,
    kIdFilePath = 1284,
    kIdSerialNumber = 1285,
    kIdDUT = 1287,
    kIdReportGeneration = 1288,
    kIdStatus = 1289,
    kIdSerialLabel = 1290,
    kIdFilePathLabel = 1291,
    kIdProductLabel = 1292,
    kIdDUTLabel = 1293,
    kIdReportLabel = 1294,
    kIdStatusLabel = 1295,
    kIdDutBox = 1296,
    kIdSettingsBox = 1297,
  };
  // Asks for a folder starting at `folder`; true with the chosen one in
  // `folder`. The default opens the folder chooser.
  using FolderChooser = std::function<bool(std::string& folder, QWidget* parent)>;
  static void SetFolderChooser(FolderChooser chooser);

  explicit CAlgorithmSerialMeasurementBar(QWidget* parent = nullptr);
  ~CAlgorithmSerialMeasurementBar() override;

  // Fields shown and enabled, ReGain hidden, "DUT0001", reports "None".
  bool OnInitDialog() override;
  // Hints 0 and 4 with an application: ReGain and the four texts (a field
  // being edited keeps what is typed).
  void UpdateFromDevice(int value1, int hint, int value2) override;
  void RefreshFromDevice() override;

  // ---- travo::ISerialMeasurementPanel.
  std::string GetReportChoice() override;
  bool GetOpenReports() override;
  void SelectSerialNumberField() override;

  // The handlers, also for tests.
  void OnApply();
  void OnSerialNumberChanged();
  void OnFilePathChanged();
  void OnProductNumberChanged();
  void OnDUTChanged();
  void OnReGain();
  void OnBrowse();

  CAlgorithmPMDAdvanced* Application() const;
  CEditFormat* SerialNumberEdit() const { return m_serialNumber; }
  CEditFormat* FilePathEdit() const { return m_filePath; }
  CEditFormat* ProductNumberEdit() const { return m_productNumber; }
  CEditFormat* DUTEdit() const { return m_dut; }
  QCheckBox* ReGainBox() const { return m_reGain; }
  QComboBox* ReportCombo() const { return m_report; }
  QLineEdit* StatusEdit() const { return m_status; }

 private:
  QCheckBox* m_reGain = nullptr;
  CEditFormat* m_serialNumber = nullptr;
  CEditFormat* m_filePath = nullptr;
  CEditFormat* m_productNumber = nullptr;
  CEditFormat* m_dut = nullptr;
  QPushButton* m_browse = nullptr;
  QComboBox* m_report = nullptr;
  QCheckBox* m_openReports = nullptr;
  QLineEdit* m_status = nullptr;
};

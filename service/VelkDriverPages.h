// Four pages of a Velk driver's property sheet, made by class name:
// - CVelkDriverPropertiesDialogPage2 "Variables": the instrument's common
//   variables tree by tree, each with its current value; Get and Set of one
//   element, and "Flash Config" (the instrument stores its configuration);
// - CVelkDriverPropertiesDialogPage5 "Instrument Info": the identity text;
// - CVelkDriverPropertiesDialogPage7 "Calibration": which user calibration
//   file ("UserCal*.pcal" in the common data folder) the polarimeter applies,
//   and "Clear" to delete one;
// - CVelkDriverPropertiesDialogPage8 "Analog Output": what the polarimeter
//   puts out on its four analog ports, and the port test dialog. It is never
//   the page a sheet remembers.
// Pages 7 and 8 act on a CVelkDriverPolarimeter only, when the sheet's
// changes are applied (OK or Apply). The decisions are in VelkPagesLogic.h.
//
// A page fills itself from its driver when it is first shown (OnSetActive),
// so the driver is set before; InitPage() does the same for callers without
// a sheet. GUI thread only.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <vector>

#include "VelkPagesLogic.h"
#include "VelkPropertyPage.h"

class CEditFormat;
class CVelkDriverPolarimeter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QToolButton;
class QTreeWidget;

// A page that fills itself once, before it is first shown.
class CVelkInitOncePage : public CVelkPropertyPage {
  Q_OBJECT

 public:
  using CVelkPropertyPage::CVelkPropertyPage;

  // The page's initialisation, once; later calls do nothing.
  void InitPage();
  bool IsInitialised() const { return m_initialised; }
  bool OnSetActive() override;

 protected:
  virtual void OnInitPage() = 0;

 private:
  bool m_initialised = false;
};

class CVelkDriverPropertiesDialogPage2 : public CVelkInitOncePage {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage2)

 public:
  static constexpr int kDialogId = 186;
  static constexpr int kIdSet = 1065;
  static constexpr int kIdGet = 1066;
  static constexpr int kIdFlashConfig = 1070;
  // Where the chosen tree is kept (shared by every instrument).
  static constexpr const char* kTreeSection = "CVelkDriverPropertiesDialogPage2";
  static constexpr const char* kTreeKey = "TreeSel";
  static constexpr const char* kFlashFailedTitle = "Could not flash current configuration!";
  static constexpr const char* kFlashProgressText = "Writing Config to Flash ...";

  CVelkDriverPropertiesDialogPage2();

  // The tree of the combo's selection (0 without one).
  int CurrentTree() const;
  // Reads the chosen tree's descriptions and fills the list; stores the
  // tree as the "TreeSel" setting.
  void LoadTree();
  // One row per described variable, every value read again.
  void FillList();
  // Get (button, click on the list, spin of the index): the first selected
  // row's element at the index, shown in the value edit. Nothing without a
  // selected row.
  void OnGet();
  // Set: the value text written as the selected row's type says, then the
  // list again with that row selected. Nothing without a selected row.
  void OnSet();
  void OnFlashConfig();
  // A step of the up-down control beside the index (-1 up, +1 down), then
  // Get.
  void OnIndexSpin(int delta);

  const std::vector<travo::VariableInfo>& Table() const { return m_table; }
  QComboBox* TreeCombo() const { return m_tree; }
  QTreeWidget* VariableList() const { return m_list; }
  QLineEdit* ValueEdit() const { return m_value; }
  CEditFormat* IndexEdit() const { return m_index; }
  QPushButton* Button(int id) const;

 protected:
  void OnInitPage() override;
  void showEvent(QShowEvent* event) override;

 private:
  // The id in the "Index" column of the first selected row; -1 when none.
  int SelectedId() const;
  // 2w, 0.5w, 1.5w, w, 2w of the list's width w / 7.
  void SizeColumns();

  std::vector<travo::VariableInfo> m_table;
  QComboBox* m_tree = nullptr;
  QTreeWidget* m_list = nullptr;
  QLineEdit* m_value = nullptr;
  CEditFormat* m_index = nullptr;
  QToolButton* m_spinUp = nullptr;
  QToolButton* m_spinDown = nullptr;
  QPushButton* m_get = nullptr;
  QPushButton* m_set = nullptr;
  QPushButton* m_flash = nullptr;
  bool m_filling = false;
  bool m_columnsSized = false;
};

class CVelkDriverPropertiesDialogPage5 : public CVelkInitOncePage {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage5)

 public:
  static constexpr int kDialogId = 192;

  CVelkDriverPropertiesDialogPage5();

  // The text as built, lines ending in "\r\n".
  const std::string& Text() const { return m_text; }
  QPlainTextEdit* InfoEdit() const { return m_edit; }

 protected:
  void OnInitPage() override;

 private:
  std::string m_text;
  QPlainTextEdit* m_edit = nullptr;
};

class CVelkDriverPropertiesDialogPage7 : public CVelkInitOncePage {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage7)

 public:
  static constexpr int kDialogId = 250;
  static constexpr int kIdBrowse = 1115;
  static constexpr int kIdClear = 1162;

  CVelkDriverPropertiesDialogPage7();

  // The list again from the common data folder.
  void ReadList();
  // The selected file (none: no user calibration) goes to the driver.
  void OnOK() override;
  // Deletes the selected file (not "<< None >>"), reads the list again,
  // selects the same position (or the new last item) and loads it.
  void OnClear();

  const std::vector<travo::CalibrationItem>& Items() const { return m_items; }
  QComboBox* FileCombo() const { return m_combo; }
  QPushButton* Button(int id) const;

 protected:
  void OnInitPage() override;

 private:
  CVelkDriverPolarimeter* Polarimeter() const;
  void LoadSelected();

  std::vector<travo::CalibrationItem> m_items;
  QComboBox* m_combo = nullptr;
  QPushButton* m_browse = nullptr;
  QPushButton* m_clear = nullptr;
  bool m_filling = false;
};

class CVelkDriverPropertiesDialogPage8 : public CVelkInitOncePage {
  Q_OBJECT
  DECLARE_DYNCREATE(CVelkDriverPropertiesDialogPage8)

 public:
  static constexpr int kDialogId = 410;
  static constexpr int kIdPicture = 1350;
  static constexpr int kIdTest = 1356;
  static constexpr int kPictureBitmap = 408;

  CVelkDriverPropertiesDialogPage8();

  // The chosen mode goes to the instrument.
  void OnOK() override;
  // Opens the analog port test dialog on the page's driver, modally.
  void OnTestAnalogPorts();

  QComboBox* ModeCombo() const { return m_combo; }
  // Port 1..4.
  QLineEdit* PortEdit(int port) const { return m_ports[static_cast<size_t>(port - 1)]; }
  QPushButton* TestButton() const { return m_test; }
  // Static 1350 with the picture of the analog ports (bitmap 408).
  QLabel* Picture() const { return m_picture; }

 protected:
  void OnInitPage() override;
  bool RemembersPage() const override { return false; }

 private:
  CVelkDriverPolarimeter* Polarimeter() const;
  void ShowPortNames();
  void OnModeChosen();

  QComboBox* m_combo = nullptr;
  std::array<QLineEdit*, 4> m_ports{};
  QPushButton* m_test = nullptr;
  QLabel* m_picture = nullptr;
  bool m_filling = false;
};

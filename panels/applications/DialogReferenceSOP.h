// CDialogReferenceSOP ("Reference SOP"): the user declares one or two
// measured SOPs of a polarimeter as known states; OK computes the rotation
// of the sphere that the polarimeter driver then applies to its readings
// (ReferenceSopMath.h) and sets the driver's reference mode.
//
// SET takes the polarimeter's present reading (uncorrected: with a reference
// in use the reading is turned back through the inverse of the reference
// matrix first); CLR unsets a reference SOP. A pair that spans no frame is
// refused with a message and the dialog stays open; the driver's matrix and
// mode are then kept. The driver is not owned.
//
// The Poincaré view opens it through CViewPoincare's reference-SOP factory
// (InstallReferenceSopDialog). GUI thread only.
#pragma once

#include <QDialog>
#include <array>

class CDriverGeneric;
class CVelkDriverPolarimeter;
class QComboBox;
class QLineEdit;
class QPushButton;

class CDialogReferenceSOP : public QDialog {
  Q_OBJECT

 public:
  enum : int {
    kTemplateId = 258,
    kIdSop1 = 1229,
    kIdSop2 = 1230,
    kIdTarget1 = 1231,
    kIdTarget2 = 1232,
    kIdSet1 = 1115,
    kIdClear1 = 1116,
    kIdSet2 = 1117,
    kIdClear2 = 1118,
  };

  explicit CDialogReferenceSOP(QWidget* parent = nullptr);
  ~CDialogReferenceSOP() override;

  // Set by the opener before the dialog runs; reads the present SOP and
  // fills the fields.
  void SetDriver(CVelkDriverPolarimeter* driver);
  CVelkDriverPolarimeter* GetDriver() const { return m_pDriver; }

  // The buttons.
  void OnSet(int which);
  void OnClear(int which);
  // Targets from the lists, the reference computed and handed to the
  // driver; the dialog ends with Accepted. A refusal shows its message and
  // leaves the dialog and the driver's reference as they were.
  void accept() override;

  QLineEdit* m_pSop1 = nullptr;
  QLineEdit* m_pSop2 = nullptr;
  QComboBox* m_pTarget1 = nullptr;
  QComboBox* m_pTarget2 = nullptr;

 private:
  void Refresh();

  CVelkDriverPolarimeter* m_pDriver = nullptr;
  std::array<double, 4> m_PresentSop{};
};

namespace travo {

// The text a reference SOP shows: "%.2f %.2f %.2f" of S1/S0..S3/S0, or
// "<< NONE >>" when S0 is 0.
std::string ReferenceSopText(const double sop[4]);

// Installs the Poincaré view's factory of this dialog (modal, the open-box
// count raised while it runs; a driver that is no polarimeter gives 2).
void InstallReferenceSopDialog();

}  // namespace travo

// The reference-SOP dialog offscreen on an emulated polarimeter driver: what
// the fields show, SET and CLR, OK with one, two and no references, a
// refused pair, and the Poincaré view's factory.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <array>
#include <string>

#include "Calibration.h"
#include "DialogReferenceSOP.h"
#include "InstrumentTestSupport.h"
#include "QtText.h"
#include "ReferenceSopMath.h"
#include "VelkDriverPolarimeter.h"
#include "poincare/ViewPoincare.h"

namespace travo::test {
namespace {

class ReferenceSopDialogTest : public InstrumentTest {
 protected:
  // The live record's last row is the present reading.
  void Reading(const std::array<float, 4>& sop) {
    CMeasurementSOP& live = driver.GetResult();
    live.SetRowCount(2);
    CStokesVector* rows = live.GetStokesRows();
    rows[1].S0 = sop[0];
    rows[1].S1 = sop[1];
    rows[1].S2 = sop[2];
    rows[1].S3 = sop[3];
  }
  void Open() { dialog.SetDriver(&driver); }
  std::string Shown(int which) { return FromQString((which == 1 ? dialog.m_pSop1 : dialog.m_pSop2)->text()); }
  // The driver's reference matrix as row-major doubles.
  std::array<double, 16> Matrix() {
    std::array<double, 16> m{};
    if (driver.GetRefSOPSet().GetCount() == 0) return m;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i * 4 + j] = driver.GetRefSOPSet().GetEntry(0).m_Matrix[i][j];
    return m;
  }

  CVelkDriverPolarimeter driver{1};
  CDialogReferenceSOP dialog;
};

TEST_F(ReferenceSopDialogTest, ShowsTheReferencesAndTheirTargets) {
  Open();
  EXPECT_EQ(Shown(1), "<< NONE >>");
  EXPECT_EQ(Shown(2), "<< NONE >>");
  ASSERT_EQ(dialog.m_pTarget1->count(), 6);
  EXPECT_EQ(FromQString(dialog.m_pTarget1->itemText(2)), "Lin +45\xC2\xB0 (0 1 0)");
  EXPECT_EQ(FromQString(dialog.m_pTarget2->itemText(5)), "Circ R(0 0 -1)");

  const double sop[4] = {2.0, 1.0, -0.5, 0.25};
  std::copy(sop, sop + 4, driver.GetRefSOP2());
  driver.RefSOP2Type() = 4;
  Open();
  EXPECT_EQ(Shown(2), "0.50 -0.25 0.12");
  EXPECT_EQ(dialog.m_pTarget2->currentIndex(), 4);

  // OK with nothing set turns the reference off; the stored matrix stays.
  driver.GetRefSOPSet().Add(CCalibrationMatrix());
  driver.SetRefSOPUse(1);
  dialog.OnClear(2);
  EXPECT_EQ(Shown(2), "<< NONE >>");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(driver.GetRefSOPUse(), 0);
  EXPECT_EQ(driver.GetRefSOPSet().GetCount(), 1);
}

TEST_F(ReferenceSopDialogTest, SetOnAnEmptyRecordStoresZeros) {
  Open();
  driver.GetRefSOP1()[0] = 1.0;
  dialog.OnSet(1);
  EXPECT_EQ(Shown(1), "<< NONE >>");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(driver.GetRefSOP1()[i], 0.0);
}

TEST_F(ReferenceSopDialogTest, OneReferenceRotatesTheReadingOntoItsTarget) {
  Reading({1.0f, 0.0f, 0.6f, 0.8f});
  Open();
  dialog.OnSet(1);
  EXPECT_EQ(Shown(1), "0.00 0.60 0.80");
  dialog.m_pTarget1->setCurrentIndex(0);
  dialog.accept();
  EXPECT_EQ(driver.GetRefSOPUse(), 1);
  EXPECT_EQ(driver.RefSOP1Type(), 0);
  ASSERT_EQ(driver.GetRefSOPSet().GetCount(), 1);
  const std::array<double, 4> corrected = refsop::Apply(Matrix(), driver.GetRefSOP1());
  EXPECT_NEAR(corrected[1], 1.0, 1e-6);
  EXPECT_NEAR(corrected[2], 0.0, 1e-6);
  EXPECT_NEAR(corrected[3], 0.0, 1e-6);
}

TEST_F(ReferenceSopDialogTest, WithAReferenceInUseSetStoresTheUncorrectedReading) {
  // A reference that turns S2 onto S3: the readings arrive corrected.
  CCalibrationMatrix entry;
  const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0};
  for (int i = 0; i < 16; ++i) entry.m_Matrix[i / 4][i % 4] = m[i];
  driver.GetRefSOPSet().Add(entry);
  driver.SetRefSOPUse(1);
  Reading({1.0f, 0.0f, 0.0f, 1.0f});  // corrected: the instrument saw +S2
  Open();
  dialog.OnSet(2);
  EXPECT_EQ(Shown(2), "0.00 1.00 0.00");
}

TEST_F(ReferenceSopDialogTest, TwoReferencesMeasuredAsTheirTargetsGiveTheIdentity) {
  const double h[4] = {1, 1, 0, 0}, d[4] = {1, 0, 1, 0};
  std::copy(h, h + 4, driver.GetRefSOP1());
  std::copy(d, d + 4, driver.GetRefSOP2());
  Open();
  dialog.m_pTarget1->setCurrentIndex(0);
  dialog.m_pTarget2->setCurrentIndex(2);
  dialog.accept();
  EXPECT_EQ(driver.GetRefSOPUse(), 2);
  const std::array<double, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::array<double, 16> matrix = Matrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix[i], identity[i], 1e-12) << i;
}

TEST_F(ReferenceSopDialogTest, AParallelPairIsRefusedAndTheReferenceKept) {
  CCalibrationMatrix previous;
  previous.m_Matrix[0][0] = 7.0;
  driver.GetRefSOPSet().Add(previous);
  driver.SetRefSOPUse(1);
  const double a[4] = {1, 0.2, 0.3, 0.1}, b[4] = {1, -0.4, -0.6, -0.2};
  std::copy(a, a + 4, driver.GetRefSOP1());
  std::copy(b, b + 4, driver.GetRefSOP2());
  Open();
  dialog.m_pTarget1->setCurrentIndex(0);
  dialog.m_pTarget2->setCurrentIndex(2);
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(m_counters.MessageBoxes().size(), 1u);
  EXPECT_EQ(m_counters.MessageBoxes()[0].text, "The two reference SOPs are parallel: they define no reference frame.");
  EXPECT_EQ(driver.GetRefSOPUse(), 1);
  ASSERT_EQ(driver.GetRefSOPSet().GetCount(), 1);
  EXPECT_EQ(driver.GetRefSOPSet().GetEntry(0).m_Matrix[0][0], 7.0);
}

TEST_F(ReferenceSopDialogTest, InstallingTheFactoryEnablesTheViewsCommand) {
  CViewPoincare::SetReferenceSopDialogFactory({});
  InstallReferenceSopDialog();
  EXPECT_TRUE(CViewPoincare::HasReferenceSopDialogFactory());
  CViewPoincare::SetReferenceSopDialogFactory({});
}

}  // namespace
}  // namespace travo::test

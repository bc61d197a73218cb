#include <gtest/gtest.h>

#include <cmath>

#include "MeasurementSOP.h"
#include "MeasurementSeries.h"
#include "OptimizeDOPRecords.h"

namespace {

// Fully polarised states seen through a partly depolarising instrument:
// S1..S3 shrunk by `shrink`, S0 kept.
void FillRecord(CMeasurementSOP& sop, int n, double shrink, double power) {
  ASSERT_EQ(sop.SetRowCount(n), 0);
  CStokesVector* rows = sop.GetStokesRows();
  for (int i = 0; i < n; ++i) {
    double theta = std::acos(1.0 - 2.0 * (i + 0.5) / n), phi = i * 2.399963229728653;
    rows[i] =
        CStokesVector(static_cast<float>(power), static_cast<float>(power * shrink * std::sin(theta) * std::cos(phi)),
                      static_cast<float>(power * shrink * std::sin(theta) * std::sin(phi)),
                      static_cast<float>(power * shrink * std::cos(theta)));
  }
}

double CorrectedDop(const CCalibrationMatrix& e, const CStokesVector& v) {
  const double in[4] = {v.S0, v.S1, v.S2, v.S3};
  double out[4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i] += e.m_Matrix[i][j] * in[j];
  return std::sqrt(out[1] * out[1] + out[2] * out[2] + out[3] * out[3]) / out[0];
}

}  // namespace

TEST(OptimizeDOPRecords, SopRecordGivesAnEntryThatRepolarisesItsRows) {
  CMeasurementSOP sop;
  FillRecord(sop, 30, 0.8, 1.0);
  CCalibrationMatrix entry;
  entry.m_Value = 5.0;
  MF_OptimizeDOP functor;
  ASSERT_EQ(StokesToMatrix(functor, sop, entry), 0);
  EXPECT_EQ(entry.m_Value, 0.0);
  for (int i = 0; i < sop.GetRowCount(); ++i) EXPECT_NEAR(CorrectedDop(entry, sop.GetStokes(i)), 1.0, 1e-4) << i;

  CMeasurementSOP empty;
  EXPECT_EQ(StokesToMatrix(functor, empty, entry), 13);
}

TEST(OptimizeDOPRecords, SeriesGroupsRowsByStateOfItsFirstRecord) {
  CMeasurementSeries series;
  CMeasurementSOP a, b;
  FillRecord(a, 6, 0.9, 1.0);
  FillRecord(b, 7, 0.9, 1.0);  // the seventh row is not used
  ASSERT_EQ(series.Add(a), 0);
  ASSERT_EQ(series.Add(b), 0);
  CCalibrationMatrix entry;
  MF_OptimizeDOPConst functor;
  ASSERT_EQ(OptimizeSeries(functor, series, entry), 0);
  EXPECT_EQ(functor.m_K, 6);
  // Both measurements agree on every state already: nothing to correct.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(entry.m_Matrix[i][j], i == j ? 1.0 : 0.0, 1e-6);

  CMeasurementSOP shorter;
  FillRecord(shorter, 5, 0.9, 1.0);
  ASSERT_EQ(series.Add(shorter), 0);
  EXPECT_EQ(OptimizeSeries(functor, series, entry), 13);
  EXPECT_EQ(OptimizeSeries(functor, CMeasurementSeries(), entry), 13);
}

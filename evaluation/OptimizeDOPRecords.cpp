#include "OptimizeDOPRecords.h"

#include "MeasurementSOP.h"
#include "MeasurementSeries.h"

namespace {

void CopyRows(const CMeasurementSOP& sop, int count, CNumMatrix& data, uint32_t firstRow) {
  for (int j = 0; j < count; ++j) {
    const CStokesVector v = sop.GetStokes(j);
    double* row = data[firstRow + static_cast<uint32_t>(j)];
    row[0] = v.S0;
    row[1] = v.S1;
    row[2] = v.S2;
    row[3] = v.S3;
  }
}

void Store(const CNumMatrix& X, CCalibrationMatrix& entry) {
  entry.SetMatrix(X);
  entry.m_Value = 0.0;
}

}  // namespace

int StokesToMatrix(MF_OptimizeDOP& functor, const CMeasurementSOP& measurement, CCalibrationMatrix& entry) {
  const int n = measurement.GetRowCount();
  CNumMatrix data, X;
  if (n <= 0) return 13;
  // The toolkit's failure flag is sticky, so the size tells whether it worked.
  CNumMatrix::Resize(&data, static_cast<uint32_t>(n), 4);
  if (data.GetRows() != static_cast<uint32_t>(n)) return 13;
  CopyRows(measurement, n, data, 0);
  int result = functor.Optimize(data, X);
  Store(X, entry);
  return result;
}

int OptimizeSeries(MF_OptimizeDOPConst& functor, const CMeasurementSeries& series, CCalibrationMatrix& entry) {
  const int M = series.GetCount();
  if (M <= 0) return 13;
  const auto* first = DynamicDowncast<CMeasurementSOP>(series.GetAt(0));
  const int K = first ? first->GetRowCount() : 0;
  if (K <= 0) return 13;
  CNumMatrix data, X;
  const uint64_t rows = static_cast<uint64_t>(M) * static_cast<uint64_t>(K);
  if (rows > UINT32_MAX) return 13;
  CNumMatrix::Resize(&data, static_cast<uint32_t>(rows), 4);
  if (data.GetRows() != rows) return 13;
  for (int i = 0; i < M; ++i) {
    const auto* sop = DynamicDowncast<CMeasurementSOP>(series.GetAt(i));
    if (!sop || sop->GetRowCount() < K) return 13;
    CopyRows(*sop, K, data, static_cast<uint32_t>(i) * static_cast<uint32_t>(K));
  }
  int result = functor.OptimizeWithOptions(data, K, X);
  Store(X, entry);
  return result;
}

#include "PERMeasurement.h"

#include <cmath>
#include <vector>

int MF_PERCalculatorSOP::CalculateFromMeasurement(const CMeasurementSOP& sop, double angle1, double angle2) {
  std::vector<double> directions;
  directions.reserve(static_cast<size_t>(sop.GetRowCount()) * 3);
  for (int row = 0; row < sop.GetRowCount(); ++row) {
    const CStokesVector v = sop.GetStokes(row);
    const double length = std::sqrt(static_cast<double>(v.S1) * v.S1 + static_cast<double>(v.S2) * v.S2 +
                                    static_cast<double>(v.S3) * v.S3);
    // A point without a direction would make every cost not a number.
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    directions.insert(directions.end(), {v.S1 / length, v.S2 / length, v.S3 / length});
  }
  const uint32_t n = static_cast<uint32_t>(directions.size() / 3);
  if (n < 3) return 0;
  CNumMatrix points;
  CNumMatrix::Resize(&points, 3, n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < 3; ++k) points[k][i] = directions[i * 3 + k];
  CalculateFromPoints(points, angle1, angle2);
  // The last cost of the fit left the points rotated into the axis frame.
  m_rotatedPoints.Reset(0);
  if (m_rotated.GetRows() != 3 || m_rotated.GetCols() != n || m_rotatedPoints.SetRowCount(static_cast<int>(n)) != 0)
    return 0;
  CStokesVector* rows = m_rotatedPoints.GetStokesRows();
  for (uint32_t i = 0; i < n; ++i)
    rows[i] = CStokesVector(1.0f, static_cast<float>(m_rotated[0][i]), static_cast<float>(m_rotated[1][i]),
                            static_cast<float>(m_rotated[2][i]));
  return 0;
}

// Any bytes as the "StatePoincare" rotation blob that a stored document
// brings along: a refused blob leaves the sphere's rotation as it was; an
// accepted one holds only finite entries, and projecting states through it
// gives either a point on the screen or no point, never an undefined one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "poincare/PoincareLogic.h"

using namespace travo::poincare;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Matrix3 m = RotationMatrix(0.3, -0.2, 0.1);
  const Matrix3 before = m;
  int length = static_cast<int>(size > 4096 ? 4096 : size);
  bool taken = DecodeRotation(data, length, m);
  if (!taken) {
    Check(m == before);
    return 0;
  }
  for (double v : m) Check(std::isfinite(v));
  ProjectionSetup setup;
  setup.matrix = m;
  setup.sphere = {0, 0, 800, 600};
  setup.scale = 10.0;
  const double states[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, -0.5, 0.5}, {1e300, -1e300, 3}};
  for (const auto& s : states) {
    Projected p = ProjectPoint(s[0], s[1], s[2], setup);
    if (p.valid) Check(std::abs(p.point.x) <= 1'000'001'000 && std::abs(p.point.y) <= 1'000'001'000);
  }
  // What the window stores again is read back the same.
  auto blob = EncodeRotation(m);
  Matrix3 again = IdentityMatrix();
  Check(DecodeRotation(blob.data(), static_cast<int>(blob.size()), again) && again == m);
  return 0;
}

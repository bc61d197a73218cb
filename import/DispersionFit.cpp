#include "DispersionFit.h"

#include <cmath>
#include <limits>
#include <memory>

#include "FiddockText.h"

using travo::fiddock::Format;
using travo::fiddock::Trace;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinLambda0 = 1200000.0;  // four-term model's search window (pm)
constexpr double kMaxLambda0 = 1700000.0;

FitPoint g_input[4] = {};
int g_selector = 0;
double g_coeff4[4] = {};  // a, b, c, d of the four-term model
CDispersionFit* g_current = nullptr;

std::unique_ptr<CSellmeier3Fit> g_sellmeier3;
std::unique_ptr<CSellmeier4Fit> g_sellmeier4;
std::unique_ptr<CQuadraticFit> g_quadraticAuto;
std::unique_ptr<CQuadraticFit> g_quadratic;

template <typename T>
T& Instance(std::unique_ptr<T>& holder) {
  if (!holder) holder = std::make_unique<T>();
  return *holder;
}

// A zero-dispersion wavelength that can be held as a whole number of pm.
bool RoundLambda(double value, uint32_t* out) {
  if (!std::isfinite(value) || value < 0.0 || value + 0.5 >= 4294967296.0) return false;
  *out = static_cast<uint32_t>(value + 0.5);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Complex arithmetic

CComplex CComplex::Mul(const CComplex& o) const {
  const double ac = re * o.re;
  const double bd = im * o.im;
  return CComplex(ac - bd, (re + im) * (o.re + o.im) - ac - bd);
}

CComplex CComplex::Div(const CComplex& o) const {
  if (std::fabs(o.re) >= std::fabs(o.im)) {
    const double r = o.im / o.re;
    const double den = o.re + o.im * r;
    return CComplex((re + im * r) / den, (im - re * r) / den);
  }
  const double r = o.re / o.im;
  const double den = o.re * r + o.im;
  return CComplex((re * r + im) / den, (im * r - re) / den);
}

CComplex Sqrt(const CComplex& z) {
  const double x = z.re, y = z.im;
  if (x == 0.0 && y == 0.0) return CComplex(0.0, 0.0);
  const double ax = std::fabs(x), ay = std::fabs(y);
  double w;
  if (ay <= ax) {
    const double t = y / x;
    w = std::sqrt(ax) * std::sqrt((1.0 + std::sqrt(1.0 + t * t)) / 2.0);
  } else {
    const double t = x / y;
    w = std::sqrt(ay) * std::sqrt((std::fabs(t) + std::sqrt(1.0 + t * t)) / 2.0);
  }
  if (x >= 0.0) return CComplex(w, y / (2.0 * w));
  return CComplex(ay / (2.0 * w), y >= 0.0 ? w : -w);
}

CComplex Pow(const CComplex& z, double x) {
  if (x == 0.0) return CComplex(1.0, 0.0);
  if (x == 1.0) return z;
  if (x < 0.0) return CComplex(1.0, 0.0).Div(Pow(z, -x));
  const double magnitude = std::exp(x * std::log(std::hypot(z.re, z.im)));
  const double theta = std::atan2(z.im, z.re);
  return CComplex(magnitude * std::cos(x * theta), magnitude * std::sin(x * theta));
}

// ---------------------------------------------------------------------------
// Matrix

CFitMatrix::CFitMatrix(unsigned rows, unsigned cols) : m_v(), m_rows(0), m_cols(0) { SetSize(rows, cols); }

void CFitMatrix::SetSize(unsigned rows, unsigned cols) {
  if (rows > kMax || cols > kMax) rows = cols = 0;
  m_rows = rows;
  m_cols = cols;
}

CFitMatrix CFitMatrix::Multiply(const CFitMatrix& other) const {
  if (m_cols != other.m_rows) return CFitMatrix(0, 0);
  CFitMatrix result(m_rows, other.m_cols);
  for (unsigned i = 0; i < m_rows; ++i)
    for (unsigned j = 0; j < other.m_cols; ++j) {
      double sum = 0.0;
      for (unsigned k = 0; k < m_cols; ++k) sum += m_v[i][k] * other.m_v[k][j];
      result.m_v[i][j] = sum;
    }
  return result;
}

void CFitMatrix::Transpose() {
  const unsigned rows = m_rows;
  m_rows = m_cols;
  m_cols = rows;
  for (unsigned i = 0; i < kMax; ++i)
    for (unsigned j = i + 1; j < kMax; ++j) std::swap(m_v[i][j], m_v[j][i]);
}

void CFitMatrix::Invert() {
  if (m_rows != m_cols) return;
  const unsigned n = m_rows;
  if (n == 0) return;
  double w[kMax][kMax];
  for (unsigned i = 0; i < kMax; ++i)
    for (unsigned j = 0; j < kMax; ++j) {
      w[i][j] = m_v[i][j];
      m_v[i][j] = (i == j) ? 1.0 : 0.0;
    }
  auto fail = [this]() { SetSize(0, 0); };

  for (unsigned k = 0; k + 1 < n; ++k) {
    if (w[k][k] == 0.0) {
      unsigned r = k + 1;
      while (r < n && w[r][k] == 0.0) ++r;
      if (r == n) return fail();
      for (unsigned c = 0; c < kMax; ++c) {
        std::swap(w[k][c], w[r][c]);
        std::swap(m_v[k][c], m_v[r][c]);
      }
    }
    for (unsigned r = k + 1; r < n; ++r) {
      if (w[r][k] == 0.0) continue;
      const double f = w[r][k] / w[k][k];
      for (unsigned c = 0; c < n; ++c) m_v[r][c] -= f * m_v[k][c];
      for (unsigned c = k + 1; c < n; ++c) w[r][c] -= f * w[k][c];
    }
  }
  // After elimination the last pivot is all that is left of the last row; a
  // zero there means the matrix is singular.
  if (w[n - 1][n - 1] == 0.0) return fail();

  for (unsigned i = n - 1; i >= 1; --i) {
    for (unsigned j = 0; j < i; ++j) {
      if (w[j][i] == 0.0) continue;
      const double f = w[j][i] / w[i][i];
      for (unsigned c = 0; c < n; ++c) m_v[j][c] -= f * m_v[i][c];
    }
  }
  for (unsigned i = 0; i < n; ++i)
    for (unsigned c = 0; c < n; ++c) m_v[i][c] /= w[i][i];
}

CFitMatrix SolveLeastSquares(const CFitMatrix& a, const CFitMatrix& y) {
  CFitMatrix at = a;
  at.Transpose();
  CFitMatrix normal = at.Multiply(a);
  normal.Invert();
  return normal.Multiply(at.Multiply(y));
}

// ---------------------------------------------------------------------------
// Model base

bool CDispersionFit::GetResults(FitResults* out) const {
  out->lambda0 = lambda0;
  out->slope0 = slope0;
  out->rgd0 = rgd0;
  out->r2 = r2;
  return true;
}

double CDispersionFit::ComputeR2() const {
  double mean = 0.0;
  for (const FitPoint& p : g_input) mean += p.tof;
  mean /= 4.0;
  double ssRes = 0.0, ssTot = 0.0;
  for (const FitPoint& p : g_input) {
    double value[3];
    Evaluate(p.lambda, value);
    ssRes += (p.tof - value[0]) * (p.tof - value[0]);
    ssTot += (p.tof - mean) * (p.tof - mean);
  }
  return 1.0 - ssRes / ssTot;
}

void CDispersionFit::Reset() {
  lambda0 = 0;
  slope0 = 0.0;
  rgd0 = 0.0;
  r2 = 0.0;
  fiberType = 0;
}

int CDispersionFit::Fail(int status) {
  // Nothing of an earlier fit may pass for this one's result.
  lambda0 = 0;
  slope0 = 0.0;
  rgd0 = 0.0;
  return status;
}

// ---------------------------------------------------------------------------
// Three-term Sellmeier: tau = a*l^2 + b + c/l^2

int CSellmeier3Fit::GetModel(int* type) const {
  *type = fiberType;
  return kModelSellmeier3;
}

int CSellmeier3Fit::Fit(const FitPoint points[4]) {
  CFitMatrix a(4, 3), y(4, 1);
  for (unsigned i = 0; i < 4; ++i) {
    const double l = points[i].lambda;
    a.Set(i, 0, l * l);
    a.Set(i, 1, 1.0);
    a.Set(i, 2, 1.0 / (l * l));
    y.Set(i, 0, points[i].tof);
  }
  const CFitMatrix x = SolveLeastSquares(a, y);
  if (x.GetRowCount() != 3 || x.GetColumnCount() != 1) return Fail(kFitSolveFailed);
  const double ca = x.Get(0, 0), cb = x.Get(1, 0), cc = x.Get(2, 0);
  if (ca == 0.0 || (ca > 0.0 && cc < 0.0) || (ca < 0.0 && cc > 0.0)) return Fail(kFitNoZeroDispersion);
  uint32_t l0;
  if (!RoundLambda(std::pow(cc / ca, 0.25), &l0)) return Fail(kFitNoZeroDispersion);
  lambda0 = l0;
  slope0 = 8.0 * ca;
  rgd0 = cb + 2.0 * std::sqrt(ca * cc);
  return kFitOk;
}

bool CSellmeier3Fit::Evaluate(unsigned lambda, double out[3]) const {
  const double l = lambda;
  const double l0 = lambda0;
  const double delta = l - l0;
  const double t = (l + l0) * delta / l;
  const double q = std::pow(l0 / l, 4.0);
  out[0] = rgd0 + (slope0 / 8.0) * t * t;
  out[1] = (slope0 * l / 4.0) * (1.0 - q);
  out[2] = (slope0 / 4.0) * (1.0 + 3.0 * q);
  return true;
}

// ---------------------------------------------------------------------------
// Four-term Sellmeier: tau = a*l^4 + b*l^2 + c + d/l^2

int CSellmeier4Fit::GetModel(int* type) const {
  *type = fiberType;
  return kModelSellmeier4;
}

int CSellmeier4Fit::Fit(const FitPoint points[4]) {
  CFitMatrix m(4, 4), y(4, 1);
  for (unsigned i = 0; i < 4; ++i) {
    const double l = points[i].lambda;
    const double l2 = l * l;
    m.Set(i, 0, l2 * l2);
    m.Set(i, 1, l2);
    m.Set(i, 2, 1.0);
    m.Set(i, 3, 1.0 / l2);
    y.Set(i, 0, points[i].tof);
    Trace("F%d %.0f\n", static_cast<int>(i), points[i].tof);
  }
  const CFitMatrix x = SolveLeastSquares(m, y);
  if (x.GetRowCount() != 4 || x.GetColumnCount() != 1) {
    for (double& c : g_coeff4) c = 0.0;
    return Fail(kFitSolveFailed);
  }
  for (unsigned i = 0; i < 4; ++i) g_coeff4[i] = x.Get(i, 0);
  const double a = g_coeff4[0], b = g_coeff4[1], c = g_coeff4[2], d = g_coeff4[3];
  Trace("a = %g   b = %g  c = %g   d = %g\n", a, b, c, d);

  // D = 0 is 2a*x^3 + b*x^2 - d = 0 in x = l^2; solved as a reduced cubic.
  const double p = -(b * b) / (12.0 * a * a);
  const double q = (b * b * b - 54.0 * a * a * d) / (108.0 * a * a * a);
  const double disc = (q / 2.0) * (q / 2.0) + (p / 3.0) * (p / 3.0) * (p / 3.0);
  Trace("q %g p %g D %g\n", q, p, disc);
  const CComplex u = Pow(CComplex(-q / 2.0).Add(Sqrt(CComplex(disc))), 1.0 / 3.0);
  const CComplex v = CComplex(-p).Div(CComplex(3.0).Mul(u));
  Trace("uc %g %g\n", u.re, u.im);
  Trace("vc %g %g\n", v.re, v.im);
  const CComplex sum = u.Add(v);
  const CComplex half = CComplex(-sum.re / 2.0, -sum.im / 2.0);
  const CComplex rot = u.Sub(v).Mul(CComplex(0.0, std::sqrt(3.0) / 2.0));
  const CComplex roots[3] = {sum, half.Sub(rot), half.Add(rot)};
  const double shift = (b / (2.0 * a)) / 3.0;
  double candidates[3];
  for (int k = 0; k < 3; ++k) candidates[k] = std::sqrt(roots[k].re - shift);
  Trace("l1 %g\nl2 %g\nl3 %g\n", candidates[0], candidates[1], candidates[2]);

  double result = kMinLambda0;
  for (const double l : candidates) {
    // A candidate that is not a number (no real root there) is never taken.
    if (std::isfinite(l) && l >= kMinLambda0 && l <= kMaxLambda0) {
      result = l;
      break;
    }
  }
  Trace("RES %g\n", result);
  lambda0 = static_cast<uint32_t>(result + 0.5);
  const double r2v = result * result;
  slope0 = 12.0 * a * r2v + 2.0 * b + 6.0 * d / (r2v * r2v);
  rgd0 = a * r2v * r2v + b * r2v + c + d / r2v;
  const std::string line =
      Format("slope0 = %g   lambda0 = %lu   rgd0 = %g\n", slope0, static_cast<unsigned long>(lambda0), rgd0);
  Trace("buf %s\n", line.c_str());
  return kFitOk;
}

bool CSellmeier4Fit::Evaluate(unsigned lambda, double out[3]) const {
  const double a = g_coeff4[0], b = g_coeff4[1], c = g_coeff4[2], d = g_coeff4[3];
  const double l = lambda;
  const double l2 = l * l;
  out[0] = a * l2 * l2 + b * l2 + c + d / l2;
  out[1] = 4.0 * a * l2 * l + 2.0 * b * l - 2.0 * d / (l2 * l);
  out[2] = 12.0 * a * l2 + 2.0 * b + 6.0 * d / (l2 * l2);
  return true;
}

// ---------------------------------------------------------------------------
// Second order: tau = a*l^2 + b*l + c

int CQuadraticFit::GetModel(int* type) const {
  *type = fiberType;
  return kModelQuadratic;
}

int CQuadraticFit::Fit(const FitPoint points[4]) {
  Trace("Lambda[0] = %lu   Lambda[1] = %lu   Lambda[2] = %lu   Lambda[3] = %lu\n",
        static_cast<unsigned long>((points[0].lambda + 500u) / 1000u),
        static_cast<unsigned long>((points[1].lambda + 500u) / 1000u),
        static_cast<unsigned long>((points[2].lambda + 500u) / 1000u),
        static_cast<unsigned long>((points[3].lambda + 500u) / 1000u));
  CFitMatrix m(4, 3), y(4, 1);
  for (unsigned i = 0; i < 4; ++i) {
    const double l = points[i].lambda;
    m.Set(i, 0, l * l);
    m.Set(i, 1, l);
    m.Set(i, 2, 1.0);
    y.Set(i, 0, points[i].tof);
  }
  const CFitMatrix x = SolveLeastSquares(m, y);
  if (x.GetRowCount() != 3 || x.GetColumnCount() != 1) return Fail(kFitSolveFailed);
  const double a = x.Get(0, 0), b = x.Get(1, 0), c = x.Get(2, 0);
  if (a == 0.0 || (a < 0.0 && b < 0.0) || (a > 0.0 && b > 0.0)) return Fail(kFitNoZeroDispersion);
  uint32_t l0;
  if (!RoundLambda(-b / (2.0 * a), &l0)) return Fail(kFitNoZeroDispersion);
  lambda0 = l0;
  slope0 = 2.0 * a;
  rgd0 = c - b * b / (4.0 * a);
  return kFitOk;
}

bool CQuadraticFit::Evaluate(unsigned lambda, double out[3]) const {
  const double delta = static_cast<double>(lambda) - static_cast<double>(lambda0);
  out[0] = rgd0 + slope0 * delta * delta / 2.0;
  out[1] = slope0 * delta;
  out[2] = slope0;
  return true;
}

// ---------------------------------------------------------------------------
// Driver

int ClassifyZeroDispersion(unsigned lambda0, int* fiberType) {
  struct Row {
    unsigned below;
    int type;
    int model;
  };
  static constexpr Row kRows[] = {{1350000, kFiberSSMF, kModelSellmeier3},  {1420000, kFiberMixed, kModelSellmeier4},
                                  {1520000, kFiberNZDSF, kModelSellmeier4}, {1530000, kFiberMixed, kModelQuadratic},
                                  {1570000, kFiberDSF, kModelQuadratic},    {1600000, kFiberMixed, kModelQuadratic}};
  for (const Row& row : kRows) {
    if (lambda0 < row.below) {
      *fiberType = row.type;
      return row.model;
    }
  }
  *fiberType = kFiberNegDSF;
  return kModelQuadratic;
}

const char* FiberTypeName(int fiberType) {
  switch (fiberType) {
    case kFiberSSMF:
      return "SSMF (G.652)";
    case kFiberDSF:
      return "DSF (G.653)";
    case kFiberNZDSF:
      return "NZDSF (G.655)";
    case kFiberNegDSF:
      return "NegDSF (G.655)";
    case kFiberMixed:
      return "Mixed";
    default:
      return "Unknown";
  }
}

const char* ModelName(int model) {
  switch (model) {
    case kModelSellmeier3:
      return "3 term Sellmeier";
    case kModelSellmeier4:
      return "4 term Sellmeier";
    case kModelQuadratic:
      return "2nd Order";
    default:
      return "Unknown";
  }
}

void SetFitInput(const FitPoint points[4], int selector) {
  for (int i = 0; i < 4; ++i) g_input[i] = points[i];
  g_selector = selector;
  g_current = nullptr;
}

int RunDispersionFit() {
  int choice = g_selector;
  int fiberType = 0;
  int status = kFitOk;
  CDispersionFit* last = nullptr;
  if (g_selector == 0) {
    CQuadraticFit& first = Instance(g_quadraticAuto);
    status = first.Fit(g_input);
    last = &first;
    choice = ClassifyZeroDispersion(first.lambda0, &fiberType);
  }
  if (choice == kModelSellmeier3) {
    CSellmeier3Fit& fit = Instance(g_sellmeier3);
    status = fit.Fit(g_input);
    last = &fit;
    ClassifyZeroDispersion(fit.lambda0, &fiberType);
  } else if (choice == kModelSellmeier4) {
    CSellmeier4Fit& fit = Instance(g_sellmeier4);
    status = fit.Fit(g_input);
    last = &fit;
    ClassifyZeroDispersion(fit.lambda0, &fiberType);
  } else if (g_selector != 0) {
    CQuadraticFit& fit = Instance(g_quadratic);
    status = fit.Fit(g_input);
    last = &fit;
    ClassifyZeroDispersion(fit.lambda0, &fiberType);
  }
  if (status == kFitOk) {
    last->fiberType = fiberType;
    last->r2 = last->ComputeR2();
  } else {
    last->fiberType = 0;
    last->r2 = kNaN;
  }
  g_current = last;
  return status;
}

CDispersionFit* GetCurrentFit() { return g_current; }

void ResetDispersionFit() {
  for (FitPoint& p : g_input) p = FitPoint{0, 0.0};
  g_selector = 0;
  for (double& c : g_coeff4) c = 0.0;
  g_current = nullptr;
  if (g_sellmeier3) g_sellmeier3->Reset();
  if (g_sellmeier4) g_sellmeier4->Reset();
  if (g_quadraticAuto) g_quadraticAuto->Reset();
  if (g_quadratic) g_quadratic->Reset();
}

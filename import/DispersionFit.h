// Dispersion fit of a time-of-flight chromatic-dispersion measurement at four
// wavelengths: three-term Sellmeier, four-term Sellmeier and second-order
// models, the automatic model choice by the zero-dispersion wavelength, the
// small matrix with its least-squares solver and the complex arithmetic the
// four-term model needs.
//
// Units: wavelengths in pm, times in ps, so D is in ps/pm and S in ps/pm^2.
// All fit state is process-wide; ResetDispersionFit clears it.
#pragma once

#include <cstdint>

struct FitPoint {
  uint32_t lambda;  // pm
  double tof;       // ps
};

struct FitResults {
  uint32_t lambda0;
  double slope0;
  double rgd0;
  double r2;
};

// Fit statuses.
enum : int { kFitOk = 0, kFitSolveFailed = 2, kFitNoZeroDispersion = 3 };

// Model numbers (also the model selector values 1 and 2; selector 0 chooses
// automatically, any other value means second order).
enum : int { kModelSellmeier3 = 1, kModelSellmeier4 = 2, kModelQuadratic = 3 };

// Fibre types.
enum : int { kFiberSSMF = 1, kFiberDSF = 2, kFiberNZDSF = 3, kFiberNegDSF = 4, kFiberMixed = 5 };

class CComplex {
 public:
  CComplex() : re(0.0), im(0.0) {}
  CComplex(double real, double imag) : re(real), im(imag) {}
  explicit CComplex(double real) : re(real), im(0.0) {}

  CComplex Add(const CComplex& o) const { return CComplex(re + o.re, im + o.im); }
  CComplex Sub(const CComplex& o) const { return CComplex(re - o.re, im - o.im); }
  CComplex Mul(const CComplex& o) const;
  CComplex Div(const CComplex& o) const;

  double re;
  double im;
};

CComplex Sqrt(const CComplex& z);
CComplex Pow(const CComplex& z, double x);

class CFitMatrix {
 public:
  static constexpr unsigned kMax = 4;

  // A size beyond 4 x 4 gives the 0 x 0 failure value.
  CFitMatrix(unsigned rows = 0, unsigned cols = 0);

  double Get(unsigned r, unsigned c) const { return (r < kMax && c < kMax) ? m_v[r][c] : 0.0; }
  void Set(unsigned r, unsigned c, double value) {
    if (r < kMax && c < kMax) m_v[r][c] = value;
  }
  unsigned GetRowCount() const { return m_rows; }
  unsigned GetColumnCount() const { return m_cols; }
  void SetSize(unsigned rows, unsigned cols);

  // 0 x 0 when the sizes do not fit together.
  CFitMatrix Multiply(const CFitMatrix& other) const;
  void Transpose();
  // Gauss-Jordan inversion in place; a singular matrix becomes 0 x 0, a
  // non-square one is left unchanged.
  void Invert();

 private:
  double m_v[kMax][kMax];
  unsigned m_rows;
  unsigned m_cols;
};

// Least-squares solution of A x = y through the normal equations; 0 x 0 when
// they are singular.
CFitMatrix SolveLeastSquares(const CFitMatrix& a, const CFitMatrix& y);

class CDispersionFit {
 public:
  virtual ~CDispersionFit() = default;
  // Model number; writes the fibre type.
  virtual int GetModel(int* fiberType) const = 0;
  // RGD (ps), D (ps/pm) and S (ps/pm^2) at lambda (pm).
  virtual bool Evaluate(unsigned lambda, double out[3]) const = 0;
  // Fits the four points: kFitOk with lambda0, slope0 and rgd0 written, or a
  // failure status with them cleared to 0.
  virtual int Fit(const FitPoint points[4]) = 0;

  bool GetResults(FitResults* out) const;
  // Coefficient of determination over the fit input.
  double ComputeR2() const;
  void Reset();

  uint32_t lambda0 = 0;
  double slope0 = 0.0;
  double rgd0 = 0.0;
  double r2 = 0.0;
  int fiberType = 0;

 protected:
  int Fail(int status);
};

class CSellmeier3Fit : public CDispersionFit {
 public:
  int GetModel(int* type) const override;
  bool Evaluate(unsigned lambda, double out[3]) const override;
  int Fit(const FitPoint points[4]) override;
};

class CSellmeier4Fit : public CDispersionFit {
 public:
  int GetModel(int* type) const override;
  bool Evaluate(unsigned lambda, double out[3]) const override;
  int Fit(const FitPoint points[4]) override;
};

class CQuadraticFit : public CDispersionFit {
 public:
  int GetModel(int* type) const override;
  bool Evaluate(unsigned lambda, double out[3]) const override;
  int Fit(const FitPoint points[4]) override;
};

void SetFitInput(const FitPoint points[4], int selector);
// Runs the fit for the input and selector; the fitted instance becomes the
// current model. Returns the status of the last model fit run. A failed fit
// leaves the current model with cleared results, fibre type 0 and a
// non-finite r2.
int RunDispersionFit();
CDispersionFit* GetCurrentFit();
// Clears the input, the selector, the coefficients and every instance.
void ResetDispersionFit();

// Fibre type and model number for a zero-dispersion wavelength (pm).
int ClassifyZeroDispersion(unsigned lambda0, int* fiberType);
const char* FiberTypeName(int fiberType);
const char* ModelName(int model);

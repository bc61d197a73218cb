// CEvaluationPMD: the PMD evaluation of a polarimetric wavelength sweep.
//
// The source is a SOP record of Stokes vectors measured while a
// polarization controller steps through N input states ("SeqLength") at
// every wavelength; the result is a PMD record (see MeasurementPMD.h) with
// one row per evaluated wavelength: DGD and PSP by the Mueller-matrix method
// between two blocks of states about one resolution apart, the second-order
// quantities from neighbouring rows, the PDL from a fit of the first row of
// the inverse Mueller matrix, power, DOP and the extreme transmissions.
//
// A reference, when the source carries one, removes the unknown input
// states: "SOPReference" (a patch-cord measurement) and/or "SOPInternal"
// (the instrument's internal path, optionally mapped onto the external one
// by the table "MuellerMatrixInternal", see CalcInternalMuellerMatrix).
//
// Status codes (GetStatus after Evaluate): 0 done; 17 no or bad data, or the
// resolution could not be estimated; 87 the user pressed Escape; 103 the
// reference does not fit the measurement; 104 fewer than 3 evaluated
// wavelengths. On a failure the result record is reset.
//
// Not-a-number marks a value that could not be evaluated. The evaluation
// logs (travo::AppLog()), shows progress, checks Escape and plays its sounds
// (travo::AppStatus()); the one message box goes through AppMessageBox.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FloatArray.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "MeasurementTable.h"
#include "NumMatrix.h"
#include "PDfCalculator.h"
#include "PropertyList.h"

class CEvaluationPMD {
 public:
  enum : int {
    kOk = 0,
    kBadData = 17,
    kCancelled = 87,
    kReferenceMismatch = 103,
    kTooFewWavelengths = 104,
  };
  // Longest controller sequence the evaluation accepts.
  static constexpr int kMaxSequenceLength = 64;

  CEvaluationPMD();
  virtual ~CEvaluationPMD();
  CEvaluationPMD(const CEvaluationPMD&) = delete;
  CEvaluationPMD& operator=(const CEvaluationPMD&) = delete;

  // Evaluates m_pSource into m_pResult; the outcome is GetStatus().
  virtual void Evaluate();
  // The DGD, PSP and second-order columns of the result rows that Evaluate
  // sized; `reference` is the prepared reference (empty without one). An
  // Escape leaves the status 87.
  virtual void EvaluateStored(CMeasurementSOP& reference);
  // The "PDf" table of the result record; the calculator's status.
  virtual int CreateResultTable();

  // One Mueller matrix per controller block that maps the source's states
  // onto the target's, kept in the target as the float table
  // "MuellerMatrixInternal" (16 values per row); the target keeps no rows.
  // 0, or 17 when the source has no rows.
  int CalcInternalMuellerMatrix(CMeasurementSOP& target, const CMeasurementSOP& source);

  // --- Steps of the evaluation (public for the application and for tests).
  // Resolution in nm from the fastest SOP rotation between start and stop
  // (nm); 0.0 for a stepped sweep or a slow one; -1.0 when the data give no
  // estimate.
  double EstimateResolution(CMeasurementSOP& record, double start, double stop);
  // Replaces non-finite rows by the same controller state of the nearest
  // block; 0, or 17 for an empty record or a row that cannot be repaired.
  int RepairNonFiniteSOPs(CMeasurementSOP& record, int n);
  // FIR smoothing of each controller state's series (window in rows).
  void SmoothSOPData(CMeasurementSOP& record, int window);
  // The reference to use, built from the source's "SOPReference" and
  // "SOPInternal".
  void SelectReference(CMeasurementSOP& out);
  // 1 when the reference fits the measurement (same controller sequence and
  // a covering wavelength range), else 0; shows the mismatch message when
  // `show` is set.
  int CheckReferenceFit(CMeasurementSOP& measured, CMeasurementSOP& reference, bool show);
  // The row offset (0 .. n-1) of the reference sequence against the
  // measured one.
  void AlignReference(CMeasurementSOP& measured, CMeasurementSOP& reference, int& offset, int n);
  // The N states of the block at row `first`; in a continuous sweep every
  // state is interpolated to the common position of row first + N.
  void ExtractBlock(int first, CMeasurementSOP& record, std::vector<CStokesVector>& out);
  // The N reference states at the wavelength of working row i x step,
  // interpolated between neighbouring reference blocks; `index` is the
  // running block index kept between calls.
  void GetReferenceBlock(CMeasurementSOP& reference, int i, int step, int& index, int offset,
                         std::vector<CStokesVector>& out);
  // PDL (dB), its axis (1, s1, s2, s3) and the extreme transmissions of one
  // block; 0, or 17 for a non-finite state.
  int EvaluateStep(const CStokesVector* measured, const CStokesVector* reference, int n, double& pdl, double* axis,
                   double& p1, double& p2);
  // PDL from the fitted first row of the inverse Mueller matrix of the
  // normalised states M (4 x N), or from the powers when the fit is
  // implausible. Returns NumErrorFlag.
  int FitPDL(const CNumMatrix& M, double& pdl, double* axis, double& tmax, double& tmin);
  // The conditioned Mueller matrix of one block into 16 floats; 0, or 17 on
  // a non-finite state (the row then stays zero).
  int StoreMuellerMatrix(const CStokesVector* measured, const CStokesVector* reference, int n, float* row);
  // Blanks the result rows near the laser's mode hops ("ModehopList");
  // phase 0 the PDL and power columns, phase 1 the DGD and second order. 1
  // when a row was blanked.
  int ApplyModehopList(int phase);
  // Interpolates every interior run of non-finite values of a strided
  // column linearly.
  static void FillGaps(float* column, int rows, int stride);
  // Removes the leading rows whose wavelength is at most `start`; the
  // number removed.
  static int TrimBelowStart(CMeasurementGeneric& record, double start, double stop);
  static int TrimTableBelowStart(CMeasurementTable& table, double start, double stop);
  // Distance of the normalised (S1, S2, S3) / S0 of two SOPs.
  static float SOPDistance(const CStokesVector& a, const CStokesVector& b);
  // DGD (s), summed rotation angle and PSP from the blocks 0 .. K (N states
  // each, block k at blocks + k x N) with an adaptive frequency step;
  // `reference` null without a reference. 0, or 17 on a toolkit failure or a
  // non-finite state.
  int DGDAdaptive(const CStokesVector* blocks, const CStokesVector* reference, int K, int n, double dOmega, double& dgd,
                  double& angleSum, double* psp);
  // Rotation between two blocks by the Mueller-matrix method: DGD (s),
  // angle (rad) and PSP. 0; 17 for a non-finite state (results NaN); else
  // NumErrorFlag.
  int RotationBetween(const CStokesVector* a, const CStokesVector* b, const CStokesVector* refA,
                      const CStokesVector* refB, int n, double dOmega, double& dgd, double& angle, double* psp);
  // The auto step size (nm, at most 5.0, three significant digits) from the
  // rotation angles of the test-wavelength ladders.
  static double AutoStepSize(const CFloatArray& testWavelengths, int count, const std::vector<double>& angles,
                             const std::vector<double>& seconds);

  // What the evaluation tells the program and asks of it while it runs: by
  // default the program's services (status bar, Escape, sounds, message
  // boxes, the result display's settings) on the calling thread. An
  // evaluation on a worker thread overrides them all, so that it keeps to
  // its own thread and the GUI thread shows and asks.
  virtual void ShowStatus(const std::string& text);
  virtual void ShowProgress(double percent);
  virtual void ClearCancel();
  virtual bool CancelRequested();
  virtual void PlaySound(int kind);
  virtual void ShowMessage(const char* text);
  virtual bool MessageBoxesWanted();
  virtual bool PDfResultWanted();

  // The outcome of `other`'s last evaluation (status, failure text,
  // resolution, auto step) becomes this one's.
  void TakeOutcome(const CEvaluationPMD& other);

  int GetStatus() const { return m_nStatus; }
  // What made the last evaluation fail, in words for the user ("" after a
  // success).
  const std::string& GetFailureText() const { return m_FailureText; }

  // --- Settings (defaults from the constructor).
  int m_nAutoResolution = 1;
  double m_dResolution = 0.0;           // nm
  double m_dPowerSmoothingWidth = 0.0;  // nm; 0 = none
  int m_nSmoothSOPData = 1;
  int m_nReferenceFitCheckOnly = 0;
  int m_nKeepRawCopies = 1;
  int m_nApplyModehops = 1;
  double m_dFactor = 1.1;
  // Rows the caller removes from the front of the result after the
  // evaluation (the stepped run's first two): the check for too few
  // wavelengths counts the rows left after them.
  int m_nRowsDroppedAfter = 0;
  int m_nStatus = 0;
  double m_dAutoStepResult = 0.0;
  CMeasurementPMD* m_pResult = nullptr;      // filled, not owned
  CMeasurementGeneric* m_pSource = nullptr;  // read, not owned
  // Merged into the result record's properties after an evaluation.
  CPropertyList m_Properties;

  // --- State of the last evaluation.
  CMeasurementSOP m_SOPData;
  int m_nSeqLength = 6;
  int m_nSmoothResults = 1;
  int m_nStep = 6;
  CMeasurementSOP m_WorkSOP;
  int m_nRefOffset = 0;
  double m_dPowerDynamic = 60.0;
  double m_dTLSPower = 1.0;
  int m_nStepped = 0;
  int m_nTestWavelengths = 0;
  CFloatArray m_TestWavelengths;

 private:
  int RunEvaluation();
  std::string m_FailureText;
  CMeasurementSOP* FindReference(const char* title) const;
  float* ResultRow(int i);
  // The 4 x N matrix of states scaled to full polarization; false for a
  // non-finite element.
  static bool FullyPolarized(const CStokesVector* states, int n, CNumMatrix& out);
  // RotationBetween in two halves, so that pairs which start at the same
  // block prepare it once: the start block's states (mapped through its
  // reference block when one is given) and their pseudo-inverse; 17 for a
  // non-finite state, else NumErrorFlag. Then the rotation from the
  // prepared block to block b, with its reference block when the start had
  // one; without `withPSP` only the angle and DGD (the PSP is left NaN),
  // which needs the eigenvalues but no eigenvector.
  int PrepareRotationStart(const CStokesVector* a, const CStokesVector* refA, int n);
  int RotationTo(const CStokesVector* b, const CStokesVector* refB, int n, double dOmega, double& dgd, double& angle,
                 double* psp, bool withPSP = true);

  // Working storage reused from wavelength to wavelength.
  CNumMatrix m_SA, m_SB, m_RA, m_RB, m_Pinv, m_T, m_MA, m_MB, m_Product, m_Vectors;
  CNumMatrix m_Ones, m_Row, m_F, m_FInverse, m_D, m_DInverse;
  // The prepared start block of RotationTo: its reference states and the
  // pseudo-inverse of its (mapped) states.
  CNumMatrix m_StartRef, m_StartPinv;
  bool m_StartHasReference = false;
  travo::NumComplexVector m_Values;
  MF_PDfCalculator m_PDfCalculator;
};

// Correction matrices that make measured Stokes vectors fully polarised.
//
// MF_OptimizeDOP finds a 4 x 4 matrix X that, applied to rows of measured
// Stokes vectors (an n x 4 matrix, columns S0..S3), brings every row as close
// as it can to degree of polarisation 1 at unchanged power. Each iteration
// pulls every corrected row onto the sphere along its own direction (the
// target), fits X to map the measured rows onto the targets in the
// least-squares sense and corrects the measured rows with it.
//
// MF_OptimizeDOPConst is for a series of measurements of one sequence of K
// states (rows j x K + k are state k of measurement j): instead of DOP 1 it
// asks every state to have, in each measurement, that state's mean power and
// mean DOP over the series.
//
// The record-fed entry points (a SOP record, a series of them) live with the
// evaluation (OptimizeDOPRecords.h).
#pragma once

#include <cstdint>

#include "NumMatrix.h"

class MF_OptimizeDOP {
 public:
  MF_OptimizeDOP() = default;
  virtual ~MF_OptimizeDOP() = default;
  MF_OptimizeDOP(const MF_OptimizeDOP&) = delete;
  MF_OptimizeDOP& operator=(const MF_OptimizeDOP&) = delete;

  // At most 1000 iterations with a progress window (through the prompt
  // host, the modal-prompt count raised while it is up); never stops before
  // iteration 11, then stops when the rms error changes by less than 1e-5
  // of itself or grows. X gets the correction of the last iteration. Returns 0.
  virtual int Optimize(const CNumMatrix& data, CNumMatrix& X);
  // One target row per corrected row.
  virtual int ComputeStep(const CNumMatrix& corrected, CNumMatrix& target);
  // X = targetᵀ pinv(dataᵀ): the least-squares solution of X dataᵀ = targetᵀ.
  virtual int ApplyCorrection(const CNumMatrix& data, const CNumMatrix& target, CNumMatrix& X);
  // corrected = (X dataᵀ)ᵀ.
  virtual int UpdateCorrection(const CNumMatrix& data, const CNumMatrix& X, CNumMatrix& corrected);
  // Mean square, largest and rms deviation of the rows from their aim.
  virtual int GetDOPError(const CNumMatrix& corrected, double& mse, double& max, double& rms);

  // Errors of iteration 0 and of the last iteration that was kept.
  double m_InitialMSE = 0.0;
  double m_MSE = 0.0;
  double m_InitialMax = 0.0;
  double m_Max = 0.0;
  double m_InitialRMS = 0.0;
  double m_RMS = 0.0;
  // The iteration in which the last Optimize stopped (999 when it ran out).
  int m_LastIteration = -1;

 protected:
  // Per row: polarised power |S1,S2,S3|, total power S0, their mean. The
  // grouped variant keeps per-state mean powers in m_TotalPower.
  CNumVector m_PolarisedPower;
  CNumVector m_TotalPower;
  CNumVector m_MeanPower;
  CNumMatrix m_Data;
  CNumMatrix m_Corrected;
  CNumMatrix m_X;
  CNumMatrix m_Target;
  CNumMatrix m_Scratch1;
  CNumMatrix m_Scratch2;
  // pinv(dataᵀ) of the run's measured rows, once computed.
  CNumMatrix m_PinvDataT;
  bool m_PinvValid = false;
};

class MF_OptimizeDOPConst : public MF_OptimizeDOP {
 public:
  MF_OptimizeDOPConst() = default;
  ~MF_OptimizeDOPConst() override = default;

  // Target row of state k: its direction, the state's mean power and mean
  // DOP (at most 1) over the R = n / K measurements; rows past R x K are
  // left out.
  int ComputeStep(const CNumMatrix& corrected, CNumMatrix& target) override;
  // Deviation of each row's DOP from its state's mean DOP.
  int GetDOPError(const CNumMatrix& corrected, double& mse, double& max, double& rms) override;
  // Sets the state count K (above 0), then Optimize.
  virtual int OptimizeWithOptions(const CNumMatrix& data, int32_t K, CNumMatrix& X);

  int32_t m_K = 1;

 protected:
  // Fills m_TotalPower (mean power) and m_MeanDOP per state over the first
  // R x K rows; returns R.
  uint32_t StateMeans(const CNumMatrix& corrected);

  CNumVector m_MeanDOP;
};

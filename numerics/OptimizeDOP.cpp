#include "OptimizeDOP.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "PromptHost.h"
#include "services/AppCounters.h"

namespace {

double PolarisedPower(const double* row) { return std::sqrt(row[1] * row[1] + row[2] * row[2] + row[3] * row[3]); }

}  // namespace

int MF_OptimizeDOP::Optimize(const CNumMatrix& data, CNumMatrix& X) {
  CNumMatrix::Copy(&m_Data, &data);
  CNumMatrix::Copy(&m_Corrected, &data);
  // The window pumps messages: periodic work and remote commands wait while
  // it is up, as they do for a message box.
  travo::ScopedMessageBoxCount modal;
  std::unique_ptr<travo::IProgressWindow> progress = travo::PromptHost().OpenProgress("");
  double previousRMS = m_RMS;
  m_LastIteration = -1;
  m_PinvValid = false;
  for (int i = 0; i < 1000; ++i) {
    m_LastIteration = i;
    if (progress) {
      progress->SetPercentDouble(i / 1000.0 * 100.0);
      progress->PumpMessages();
    }
    ComputeStep(m_Corrected, m_Target);
    ApplyCorrection(m_Data, m_Target, m_X);
    UpdateCorrection(m_Data, m_X, m_Corrected);
    double mse = 0.0, max = 0.0, rms = 0.0;
    GetDOPError(m_Corrected, mse, max, rms);
    if (i == 0) {
      m_InitialMSE = mse;
      m_InitialMax = max;
      m_InitialRMS = rms;
    }
    // Two errors of 0 have not changed (a plain ratio would be 0 / 0 and
    // never end the loop).
    double change = std::fabs(rms - previousRMS);
    double relative = change == 0.0 ? 0.0 : change / previousRMS;
    if (i > 10 && (relative < 1e-5 || rms > previousRMS)) break;
    m_MSE = mse;
    m_Max = max;
    m_RMS = rms;
    previousRMS = rms;
  }
  CNumMatrix::Copy(&X, &m_X);
  if (progress) progress->Close();
  return 0;
}

int MF_OptimizeDOP::ComputeStep(const CNumMatrix& corrected, CNumMatrix& target) {
  const uint32_t n = corrected.GetRows();
  CNumMatrix::Resize(&target, n, 4);
  CNumVector::Resize(&m_PolarisedPower, n);
  CNumVector::Resize(&m_TotalPower, n);
  CNumVector::Resize(&m_MeanPower, n);
  for (uint32_t r = 0; r < n; ++r) {
    const double* in = corrected[r];
    double q = PolarisedPower(in);
    double m = (q + in[0]) / 2.0;
    m_PolarisedPower[r] = q;
    m_TotalPower[r] = in[0];
    m_MeanPower[r] = m;
    double* out = target[r];
    // A row without direction stays without one.
    double scale = q > 0.0 ? m / q : 0.0;
    out[0] = m;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
    out[3] = in[3] * scale;
  }
  return 0;
}

int MF_OptimizeDOP::ApplyCorrection(const CNumMatrix& data, const CNumMatrix& target, CNumMatrix& X) {
  // The measured rows stay the same through a run, and so does their
  // pseudo-inverse, the costly part of a step (its SVD grows with the square
  // of the row count): it is computed in the first step only.
  const bool cached = m_PinvValid && &data == &m_Data;
  if (!cached) {
    CNumMatrix::Free(&m_PinvDataT);
    CNumMatrix::Transpose(&data, &m_Scratch1);
    CNumMatrix::PseudoInverse(&m_Scratch1, &m_PinvDataT);
    m_PinvValid = &data == &m_Data;
  }
  CNumMatrix::Transpose(&target, &m_Scratch1);
  CNumMatrix::Multiply(&m_Scratch1, &m_PinvDataT, &X);
  return 0;
}

int MF_OptimizeDOP::UpdateCorrection(const CNumMatrix& data, const CNumMatrix& X, CNumMatrix& corrected) {
  CNumMatrix::Transpose(&data, &m_Scratch1);
  CNumMatrix::Multiply(&X, &m_Scratch1, &m_Scratch2);
  CNumMatrix::Transpose(&m_Scratch2, &corrected);
  return 0;
}

int MF_OptimizeDOP::GetDOPError(const CNumMatrix& corrected, double& mse, double& max, double& rms) {
  const uint32_t n = corrected.GetRows();
  double sum = 0.0;
  max = 0.0;
  for (uint32_t r = 0; r < n; ++r) {
    double x = PolarisedPower(corrected[r]) / corrected[r][0] - 1.0;
    sum += x * x;
    max = std::max(max, std::fabs(x));
  }
  mse = n > 0 ? sum / n : 0.0;
  rms = std::sqrt(mse);
  return 0;
}

uint32_t MF_OptimizeDOPConst::StateMeans(const CNumMatrix& corrected) {
  const uint32_t K = static_cast<uint32_t>(std::max<int32_t>(m_K, 1));
  const uint32_t R = corrected.GetRows() / K;
  CNumVector::Resize(&m_TotalPower, K);
  CNumVector::Resize(&m_MeanDOP, K);
  for (uint32_t k = 0; k < K; ++k) {
    double power = 0.0, dop = 0.0;
    for (uint32_t j = 0; j < R; ++j) {
      const double* row = corrected[j * K + k];
      power += row[0];
      dop += PolarisedPower(row) / row[0];
    }
    m_TotalPower[k] = R > 0 ? power / R : 0.0;
    m_MeanDOP[k] = R > 0 ? std::min(dop / R, 1.0) : 0.0;
  }
  return R;
}

int MF_OptimizeDOPConst::ComputeStep(const CNumMatrix& corrected, CNumMatrix& target) {
  const uint32_t K = static_cast<uint32_t>(std::max<int32_t>(m_K, 1));
  const uint32_t R = StateMeans(corrected);
  CNumMatrix::Copy(&target, &corrected);
  for (uint32_t j = 0; j < R; ++j) {
    for (uint32_t k = 0; k < K; ++k) {
      const double* in = corrected[j * K + k];
      double* out = target[j * K + k];
      double q = PolarisedPower(in);
      double p = m_TotalPower[k];
      double scale = q > 0.0 ? p * m_MeanDOP[k] / q : 0.0;
      out[0] = p;
      out[1] = in[1] * scale;
      out[2] = in[2] * scale;
      out[3] = in[3] * scale;
    }
  }
  return 0;
}

int MF_OptimizeDOPConst::GetDOPError(const CNumMatrix& corrected, double& mse, double& max, double& rms) {
  const uint32_t K = static_cast<uint32_t>(std::max<int32_t>(m_K, 1));
  const uint32_t R = StateMeans(corrected);
  double sum = 0.0;
  max = 0.0;
  for (uint32_t j = 0; j < R; ++j) {
    for (uint32_t k = 0; k < K; ++k) {
      const double* row = corrected[j * K + k];
      double x = PolarisedPower(row) / row[0] - m_MeanDOP[k];
      sum += x * x;
      max = std::max(max, std::fabs(x));
    }
  }
  mse = R > 0 ? sum / (static_cast<double>(R) * K) : 0.0;
  rms = std::sqrt(mse);
  return 0;
}

int MF_OptimizeDOPConst::OptimizeWithOptions(const CNumMatrix& data, int32_t K, CNumMatrix& X) {
  // The grouped steps divide by K: a state count below 1 is refused.
  if (K < 1) return 13;
  m_K = K;
  return Optimize(data, X);
}

#include "Calibration.h"

#include "NumMatrix.h"

CCalibrationMatrix::CCalibrationMatrix() : m_Matrix{}, m_Value(0) {}

void CCalibrationMatrix::SetMatrix(const CNumMatrix& m) {
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j) m_Matrix[i][j] = m[i][j];
}

CCalibrationSet::CCalibrationSet() = default;

CCalibrationSet::~CCalibrationSet() { delete[] m_Entries; }

int CCalibrationSet::SetSize(int) { return 1; }

void CCalibrationSet::Add(const CCalibrationMatrix&) {}

void CCalibrationSet::RemoveAll(bool) {}

void CCalibrationSet::Copy(const CCalibrationSet&) {}

int CCalibrationSet::Serialize(CArchive&) { return 0; }

int CCalibrationSet::SaveToFile(const std::string&) { return 79; }

int CCalibrationSet::LoadFromFile(const std::string&) { return 79; }

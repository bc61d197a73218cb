// CCalibrationMatrix and CCalibrationSet: the user calibration of a
// polarimeter (4 x 4 correction matrices with one value each) and its file.
#pragma once

#include <cstdint>
#include <string>

class CArchive;
class CNumMatrix;

class CCalibrationMatrix {
 public:
  CCalibrationMatrix();
  CCalibrationMatrix(const CCalibrationMatrix& other) = default;
  CCalibrationMatrix& operator=(const CCalibrationMatrix& other) = default;

  void SetMatrix(const CNumMatrix& m);

  // Corrected component i = sum over j of m_Matrix[i][j] x measured j.
  double m_Matrix[4][4];
  double m_Value;
};

class CCalibrationSet {
 public:
  static constexpr uint32_t kTag = 0x19730026;
  static constexpr uint32_t kVersion = 0x101;

  CCalibrationSet();
  ~CCalibrationSet();
  CCalibrationSet(const CCalibrationSet&) = delete;
  CCalibrationSet& operator=(const CCalibrationSet&) = delete;

  int GetCount() const { return m_Count; }
  CCalibrationMatrix& GetEntry(int i) { return m_Entries[i]; }
  const CCalibrationMatrix& GetEntry(int i) const { return m_Entries[i]; }
  int SetSize(int n);
  void Add(const CCalibrationMatrix& entry);
  void RemoveAll(bool freeMemory);
  void Copy(const CCalibrationSet& other);
  int Serialize(CArchive& ar);
  int SaveToFile(const std::string& name);
  int LoadFromFile(const std::string& name);

  std::string m_Date;
  std::string m_Description = "User Calibration";
  double m_Wavelength = 1550.0;
  int32_t m_Kind = 0;
  CCalibrationMatrix* m_Entries = nullptr;
  int32_t m_Count = 0;
  int32_t m_Capacity = 0;
};

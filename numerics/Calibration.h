// Calibration matrices of the polarimeter and the file that holds a set of
// them.
//
// A CCalibrationMatrix is a 4 x 4 correction applied to Stokes rows
// (corrected component i = sum over j of m_Matrix[i][j] x measured j) with one
// further value that the application building it fills. A CCalibrationSet is
// a named, dated list of them; the measurement applications build and save
// sets, the polarimeter driver loads one and applies its first entry.
//
// File of a set (big-endian throughout; strings are a 32-bit length and that
// many bytes without terminator):
//   uint32 tag 0x19730026, uint32 version 0x101, int32 kind, date, description,
//   double wavelength (nm), int32 entry count, then per entry the double value
//   and the 16 matrix doubles row by row (136 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CArchive;
class CNumMatrix;

class CCalibrationMatrix {
 public:
  // All 17 values 0.
  CCalibrationMatrix();

  // Copies the top-left 4 x 4 values of m; a smaller matrix leaves the entry
  // as it was.
  void SetMatrix(const CNumMatrix& m);

  double m_Matrix[4][4];
  double m_Value;
};

// Multiplies every row of four floats (S0..S3) by the entry's matrix in
// place: each product in float, the four products of a component summed in
// double, the sum stored as float.
void ApplyCalibrationMatrix(const CCalibrationMatrix& entry, float* rows, int32_t rowCount);

class CCalibrationSet {
 public:
  static constexpr uint32_t kFileTag = 0x19730026;
  static constexpr uint32_t kFileVersion = 0x101;
  // Bytes of one entry in the file.
  static constexpr uint32_t kEntryBytes = 17 * 8;

  // Dated now (local time), "User Calibration", 1550 nm, kind 0, no entries.
  CCalibrationSet();
  ~CCalibrationSet();
  CCalibrationSet(const CCalibrationSet&) = delete;
  CCalibrationSet& operator=(const CCalibrationSet&) = delete;

  int32_t GetCount() const { return m_Count; }
  int32_t GetCapacity() const { return m_Capacity; }
  // i must lie in 0 .. GetCount() - 1.
  CCalibrationMatrix& GetEntry(int32_t i) { return m_Entries[i]; }
  const CCalibrationMatrix& GetEntry(int32_t i) const { return m_Entries[i]; }

  // 0, or 1 when n is negative or the entries cannot be allocated (the set is
  // then empty with no capacity). Growing allocates exactly n entries, the
  // new ones zero; shrinking keeps the allocation.
  int32_t SetSize(int32_t n);
  void Add(const CCalibrationMatrix& entry);
  void RemoveAll(bool freeMemory);
  // Date, description, kind, wavelength and all entries of `other`.
  void Copy(const CCalibrationSet& other);

  // Storing writes the file layout above. Loading reads it into this set
  // field by field: 0 when done or when the file ends early (the set keeps
  // what was read, and only whole entries), 69 when the tag, version or
  // entry count is wrong or the file cannot be read. An entry count is
  // bounded by the bytes left before anything is allocated.
  int32_t Serialize(CArchive& ar);
  // 0, or 79 when the file cannot be written (the old file is then kept).
  int32_t SaveToFile(const std::string& name);
  // 0, 79 when the file cannot be opened, 69 when its content is malformed.
  int32_t LoadFromFile(const std::string& name);

  std::string m_Date;
  std::string m_Description;
  double m_Wavelength;
  int32_t m_Kind;

 private:
  std::unique_ptr<CCalibrationMatrix[]> m_Entries;
  int32_t m_Count = 0;
  int32_t m_Capacity = 0;
};

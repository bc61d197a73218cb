#include "Calibration.h"

#include <algorithm>
#include <ctime>
#include <new>

#include "Archive.h"
#include "AtomicFile.h"
#include "File.h"
#include "NumMatrix.h"

CCalibrationMatrix::CCalibrationMatrix() : m_Matrix{}, m_Value(0.0) {}

void CCalibrationMatrix::SetMatrix(const CNumMatrix& m) {
  if (m.GetRows() < 4 || m.GetCols() < 4) return;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_Matrix[i][j] = m[i][j];
}

void ApplyCalibrationMatrix(const CCalibrationMatrix& entry, float* rows, int32_t rowCount) {
  float m[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[4 * i + j] = static_cast<float>(entry.m_Matrix[i][j]);
  // Each component's sum starts at 0.0 and adds its four products in order.
  for (int32_t r = 0; r < rowCount; ++r) {
    float* row = rows + 4 * static_cast<size_t>(r);
    const float a = row[0], b = row[1], c = row[2], d = row[3];
    double out[4];
    for (int i = 0; i < 4; ++i)
      out[i] = 0.0 + static_cast<double>(m[4 * i] * a) + static_cast<double>(m[4 * i + 1] * b) +
               static_cast<double>(m[4 * i + 2] * c) + static_cast<double>(m[4 * i + 3] * d);
    for (int i = 0; i < 4; ++i) row[i] = static_cast<float>(out[i]);
  }
}

namespace {

std::string LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

void WriteCounted(CArchive& ar, const std::string& text) {
  ar.WriteBigEndian(static_cast<uint32_t>(text.size()));
  ar.Write(text.data(), static_cast<unsigned>(text.size()));
}

// A length beyond the bytes left means the file was cut inside the string.
std::string ReadCounted(CArchive& ar) {
  uint32_t length = ar.ReadBigEndian<uint32_t>();
  if (length > ar.GetRemaining()) ar.ThrowEndOfFile();
  std::string text(length, '\0');
  ar.ReadExact(text.data(), length);
  return text;
}

void WriteEntry(CArchive& ar, const CCalibrationMatrix& e) {
  ar.WriteBigEndian(e.m_Value);
  ar.WriteBigEndian(&e.m_Matrix[0][0], 16);
}

void ReadEntry(CArchive& ar, CCalibrationMatrix& e) {
  e.m_Value = ar.ReadBigEndian<double>();
  ar.ReadBigEndian(&e.m_Matrix[0][0], 16);
}

}  // namespace

CCalibrationSet::CCalibrationSet()
    : m_Date(LocalTimeNow()), m_Description("User Calibration"), m_Wavelength(1550.0), m_Kind(0) {}

CCalibrationSet::~CCalibrationSet() = default;

int32_t CCalibrationSet::SetSize(int32_t n) {
  if (n < 0) return 1;
  if (n > m_Capacity) {
    std::unique_ptr<CCalibrationMatrix[]> block(new (std::nothrow) CCalibrationMatrix[static_cast<size_t>(n)]);
    if (!block) {
      m_Entries.reset();
      m_Count = 0;
      m_Capacity = 0;
      return 1;
    }
    std::copy(m_Entries.get(), m_Entries.get() + m_Count, block.get());
    m_Entries = std::move(block);
    m_Capacity = n;
  }
  m_Count = n;
  return 0;
}

void CCalibrationSet::Add(const CCalibrationMatrix& entry) {
  if (SetSize(m_Count + 1) == 0) m_Entries[m_Count - 1] = entry;
}

void CCalibrationSet::RemoveAll(bool freeMemory) {
  m_Count = 0;
  if (freeMemory) {
    m_Entries.reset();
    m_Capacity = 0;
  }
}

void CCalibrationSet::Copy(const CCalibrationSet& other) {
  if (&other == this) return;
  RemoveAll(false);
  m_Date = other.m_Date;
  m_Description = other.m_Description;
  m_Kind = other.m_Kind;
  m_Wavelength = other.m_Wavelength;
  if (SetSize(other.m_Count) == 0)
    std::copy(other.m_Entries.get(), other.m_Entries.get() + other.m_Count, m_Entries.get());
}

int32_t CCalibrationSet::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteBigEndian(kFileTag);
    ar.WriteBigEndian(kFileVersion);
    ar.WriteBigEndian(m_Kind);
    WriteCounted(ar, m_Date);
    WriteCounted(ar, m_Description);
    ar.WriteBigEndian(m_Wavelength);
    ar.WriteBigEndian(m_Count);
    for (int32_t i = 0; i < m_Count; ++i) WriteEntry(ar, m_Entries[i]);
    return 0;
  }
  const std::string fileName = ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string();
  try {
    if (ar.ReadBigEndian<uint32_t>() != kFileTag) throw CArchiveException(CArchiveException::badIndex, fileName);
    if (ar.ReadBigEndian<uint32_t>() != kFileVersion) throw CArchiveException(CArchiveException::badIndex, fileName);
    m_Kind = ar.ReadBigEndian<int32_t>();
    m_Date = ReadCounted(ar);
    m_Description = ReadCounted(ar);
    m_Wavelength = ar.ReadBigEndian<double>();
    int32_t count = ar.ReadBigEndian<int32_t>();
    if (count < 0) throw CArchiveException(CArchiveException::badIndex, fileName);
    // Only the entries the file really holds are made room for; a count past
    // them is a cut file, which keeps its whole entries.
    uint64_t present = ar.GetRemaining() / kEntryBytes;
    int32_t whole = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(count), present));
    if (SetSize(whole) != 0) throw CArchiveException(CArchiveException::genericException, fileName);
    for (int32_t i = 0; i < whole; ++i) ReadEntry(ar, m_Entries[i]);
    return 0;
  } catch (const CArchiveException& e) {
    return e.m_cause == CArchiveException::endOfFile ? 0 : 69;
  } catch (const CFileException&) {
    return 69;
  }
}

int32_t CCalibrationSet::SaveToFile(const std::string& name) {
  bool saved = travo::WriteFileAtomically(name, [this](CFile& file) {
    CArchive ar(&file, CArchive::store, 4096);
    Serialize(ar);
    ar.Close();
    return true;
  });
  return saved ? 0 : 79;
}

int32_t CCalibrationSet::LoadFromFile(const std::string& name) {
  CFile file;
  if (name.empty() || !file.Open(name, CFile::modeRead)) return 79;
  CArchive ar(&file, CArchive::load, 4096);
  return Serialize(ar) != 0 ? 69 : 0;
}

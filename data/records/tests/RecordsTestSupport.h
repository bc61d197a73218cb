// Helpers shared by the measurement record tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "File.h"
#include "MeasurementGeneric.h"
#include "TestSupport.h"
#include "services/AppLog.h"

namespace recordtest {

// The fixtures of tvb_fixtures.py, written once per test program.
inline const std::filesystem::path& Fixtures() {
  static travo::test::TempDir dir;
  static bool made = [] {
    std::string command =
        "/usr/bin/python3 '" + std::string(TRAVO_TVB_FIXTURE_SCRIPT) + "' '" + dir.Path().string() + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << "fixture script failed";
    return status == 0;
  }();
  (void)made;
  return dir.Path();
}

inline std::vector<uint8_t> Fixture(const std::string& name) {
  return travo::test::ReadBytes((Fixtures() / name).string());
}

// What WriteBinary stores.
inline std::vector<uint8_t> Store(CMeasurementGeneric& record) {
  CMemFile file;
  CArchive ar(&file, CArchive::store, 4096);
  record.WriteBinary(ar, record.GetMeasurementType());
  ar.Close();
  return file.GetBytes();
}

// WriteBinary reading `bytes`; exceptions pass. `position` gets where the
// archive stood afterwards.
inline int Load(CMeasurementGeneric& record, std::vector<uint8_t> bytes, uint64_t* position = nullptr,
                int expected = 1) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  int status = record.WriteBinary(ar, expected);
  if (position) *position = ar.GetPosition();
  return status;
}

// Big-endian bytes for hand-made streams.
class Bytes {
 public:
  Bytes& U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  Bytes& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  Bytes& F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U32(static_cast<uint32_t>(bits >> 32));
    return U32(static_cast<uint32_t>(bits));
  }
  Bytes& Raw(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes& Text(const std::string& text) {
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
  }
  const std::vector<uint8_t>& Get() const { return m_bytes; }
  size_t Size() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

// The warning texts that reached the application log.
inline std::vector<std::string> Warnings(const travo::RecordingAppLog& log) {
  std::vector<std::string> out;
  for (const auto& line : log.LogLines())
    if (line.kind == travo::RecordingAppLog::LogKind::Warning) out.push_back(line.text);
  return out;
}

inline bool Logged(const travo::RecordingAppLog& log, travo::RecordingAppLog::LogKind kind, const std::string& text) {
  for (const auto& line : log.LogLines())
    if (line.kind == kind && line.text == text) return true;
  return false;
}

}  // namespace recordtest

// Helpers shared by the series, stored-document and export tests.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "File.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "NumericEngine.h"

namespace seriestest {

// An engine that records what it is asked to do, and how often it was
// taken and given back.
class RecordingEngine : public travo::UnavailableNumericEngine {
 public:
  int EnsureOpen() override {
    if (!available) return 0;
    ++opened;
    return 1;
  }
  void MarkClosed() override { ++closed; }
  int EvalString(const std::string& command) override {
    statements.push_back(command);
    return 1;
  }
  int PutMatrix(const std::string& name, const double* data, int rows, int cols) override {
    matrices[name].assign(data, data + static_cast<size_t>(rows) * cols);
    sizes[name] = {rows, cols};
    return 1;
  }
  int PutMatrixFloat(const std::string& name, const float* data, int rows, int cols) override {
    matrices[name].assign(data, data + static_cast<size_t>(rows) * cols);
    sizes[name] = {rows, cols};
    return 1;
  }
  int PutString(const std::string& name, const std::string& text) override {
    strings[name] = text;
    return 1;
  }
  int GetString(const std::string& name, std::string& text) override {
    auto it = answers.find(name);
    if (it == answers.end()) return 0;
    text = it->second;
    return 1;
  }

  bool available = true;
  int opened = 0;  // successful EnsureOpen calls
  int closed = 0;
  std::vector<std::string> statements;
  std::map<std::string, std::vector<double>> matrices;
  std::map<std::string, std::pair<int, int>> sizes;
  std::map<std::string, std::string> strings;
  std::map<std::string, std::string> answers;  // what GetString finds
};

// Rows of S0 = s0 + r, S1..S3 = 0.5, 0.25, 0.125.
inline void FillSop(CMeasurementSOP& record, int rows, float s0) {
  record.SetRowCount(rows);
  for (int r = 0; r < rows; ++r) record.GetStokesRows()[r] = CStokesVector(s0 + r, 0.5f, 0.25f, 0.125f);
}

// f0 = 1550 + r, f_k = 10 type + k + 100 r.
inline void FillPmd(CMeasurementPMD& record, int type, int rows) {
  record.SetMeasurementType(type);
  record.SetRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < 16; ++k) record.SetRowFloat(r, k, k == 0 ? 1550.0f + r : 10.0f * type + k + 100.0f * r);
}

// The big-endian 32-bit word of `bytes` at `at` (0 beyond them), and one
// put there.
inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0;
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         uint32_t{bytes[at + 3]};
}
inline void SetWordAt(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A file whose reads fail from byte `failAt` on, as those of a failing
// disk, stick or share do (EIO).
class FailingFile : public CFile {
 public:
  uint64_t failAt = 0;
  unsigned Read(void* buffer, unsigned count) override {
    if (GetPosition() + count > failAt) throw CFileException(CFileException::hardIO, EIO, GetFilePath());
    return CFile::Read(buffer, count);
  }
};

}  // namespace seriestest

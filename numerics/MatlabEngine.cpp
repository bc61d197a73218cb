#include "MatlabEngine.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "PromptHost.h"
#include "services/AppCounters.h"

namespace {

// One character from an element of a character-code array: its integer
// part, modulo 256; values that have no integer part give a zero byte.
char CharFromCode(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return '\0';
  return static_cast<char>(static_cast<int64_t>(value) & 0xFF);
}

}  // namespace

CMatlabEngine::CMatlabEngine() : CMatlabEngine(travo::OpenEngineBackend) {}

CMatlabEngine::CMatlabEngine(BackendFactory factory)
    : m_outputBuffer(kOutputBufferSize, '\0'), m_factory(std::move(factory)) {}

CMatlabEngine::~CMatlabEngine() { Close(); }

int CMatlabEngine::EnsureOpen() {
  if (m_inUse) return 0;
  return Open(false);
}

int CMatlabEngine::Open(bool reopen) {
  if (!m_engine || reopen) {
    m_engine.reset();
    m_engine = m_factory ? m_factory() : nullptr;
    if (!m_engine) {
      travo::AppCounters().AppMessageBox("Can't start MATLAB engine", travo::MB_OK | travo::MB_ICONEXCLAMATION);
      return 0;
    }
  }
  m_inUse = true;
  m_engine->SetEvalTimeout(kEvalTimeout);
  SetOutputBuffer();
  m_lineBreak = "\r\n";
  return 1;
}

void CMatlabEngine::Close() {
  m_engine.reset();
  m_inUse = false;
}

void CMatlabEngine::SetOutputBuffer() {
  m_outputBuffer[0] = '\0';
  if (m_engine) m_engine->OutputBuffer(m_outputBuffer.data(), m_outputBuffer.size());
  m_lastOutput.clear();
}

std::string CMatlabEngine::GetOutputText(const char* lineBreak) {
  const char* raw = m_outputBuffer.data();
  size_t length = strnlen(raw, m_outputBuffer.size());
  if (!lineBreak || !*lineBreak) return std::string(raw, length);
  std::string text;
  for (size_t read = 0; read < length && read < kOutputTextLimit && text.size() < kOutputTextLimit; ++read) {
    if (raw[read] == '\n')
      text += lineBreak;
    else
      text += raw[read];
  }
  return text;
}

int CMatlabEngine::EvalString(const std::string& command) {
  bool ok = m_engine && m_engine->EvalString(command) == 0;
  if (!ok) {
    if (!Open(true)) return 0;
    ok = m_engine->EvalString(command) == 0;
  }
  m_lastOutput = GetOutputText(m_lineBreak.c_str());
  return ok ? 1 : 0;
}

bool CMatlabEngine::Fetch(const std::string& name, travo::EngineArray& array) {
  return m_engine && m_engine->GetArray(name, array) && array.isDouble;
}

int CMatlabEngine::GetMatrix(const std::string& name, double* out, int rows, int cols) {
  if (rows < 0 || cols < 0) return 0;
  travo::EngineArray array;
  if (!Fetch(name, array)) return 0;
  auto r = static_cast<size_t>(rows), c = static_cast<size_t>(cols);
  if (array.rows != r || array.cols != c) return 0;
  for (size_t i = 0; i < r; ++i)
    for (size_t j = 0; j < c; ++j) out[i * c + j] = array.values[i + j * r];
  return 1;
}

int CMatlabEngine::GetMatrixAlloc(const std::string& name, std::vector<double>& out, int& rows, int& cols) {
  travo::EngineArray array;
  if (!Fetch(name, array)) return 0;
  if (array.rows > INT_MAX || array.cols > INT_MAX) return 0;
  std::vector<double> values;
  try {
    values.resize(array.rows * array.cols);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (size_t i = 0; i < array.rows; ++i)
    for (size_t j = 0; j < array.cols; ++j) values[i * array.cols + j] = array.values[i + j * array.rows];
  out = std::move(values);
  rows = static_cast<int>(array.rows);
  cols = static_cast<int>(array.cols);
  return 1;
}

int CMatlabEngine::GetString(const std::string& name, std::string& text) {
  std::vector<double> values;
  int rows = 0, cols = 0;
  if (!GetMatrixAlloc(name, values, rows, cols) || rows != 1) return 0;
  std::string result;
  result.reserve(values.size());
  for (double v : values) result += CharFromCode(v);
  text = std::move(result);
  return 1;
}

int CMatlabEngine::PutMatrix(const std::string& name, const double* data, int rows, int cols) {
  if (!m_engine || rows < 0 || cols < 0) return 0;
  auto r = static_cast<size_t>(rows), c = static_cast<size_t>(cols);
  if (r != 0 && c > travo::IEngineBackend::kMaxElements / r) return 0;
  std::vector<double> columnMajor;
  try {
    columnMajor.resize(r * c);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (size_t i = 0; i < r; ++i)
    for (size_t j = 0; j < c; ++j) columnMajor[i + j * r] = data[i * c + j];
  return m_engine->PutArray(name, columnMajor.data(), r, c) ? 1 : 0;
}

int CMatlabEngine::PutMatrixFloat(const std::string& name, const float* data, int rows, int cols) {
  if (rows < 0 || cols < 0) return 0;
  auto count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  if (count > travo::IEngineBackend::kMaxElements) return 0;
  std::vector<double> widened(data, data + count);
  return PutMatrix(name, widened.data(), rows, cols);
}

int CMatlabEngine::PutString(const std::string& name, const std::string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return 0;
  std::vector<double> codes;
  codes.reserve(text.size());
  for (char c : text) codes.push_back(static_cast<unsigned char>(c));
  return PutMatrix(name, codes.data(), 1, static_cast<int>(codes.size()));
}

CMatlabEngine& TheMatlabEngine() {
  static CMatlabEngine engine;
  return engine;
}

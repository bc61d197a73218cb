// The engine underneath CMatlabEngine: a running MATLAB or Octave session
// that evaluates statements and holds a workspace of named arrays.
//
// Two stand behind this interface: MATLAB's own engine libraries, loaded by
// name at run time when they are installed (MatlabLibraryEngine), and GNU
// Octave run as a child process over a socket pair (OctaveEngine).
// OpenEngineBackend picks the first that starts.
//
// Arrays here are column-major (element (i, j) at i + j * rows), as the
// engines keep them; CMatlabEngine converts from and to the program's
// row-major order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace travo {

// A workspace variable as fetched.
struct EngineArray {
  bool isDouble = false;  // real part of a double array; other classes carry no data
  size_t rows = 0;
  size_t cols = 0;             // for more than two dimensions: the product of the rest
  std::vector<double> values;  // rows * cols, column-major, when isDouble
};

class IEngineBackend {
 public:
  // No workspace transfer moves more elements than this (2 GiB of doubles).
  static constexpr size_t kMaxElements = size_t{1} << 28;

  virtual ~IEngineBackend() = default;

  // 0 when the engine ran the statements, including statements that failed
  // (their error message is part of the output); non-zero when the engine
  // is gone or did not finish within the evaluation time-out.
  virtual int EvalString(const std::string& command) = 0;
  // The text output of each later evaluation is written here, cut to
  // size - 1 bytes and ended by a zero byte. Null: output is dropped.
  virtual void OutputBuffer(char* buffer, size_t size) = 0;
  // Bound on one evaluation, in microseconds; 0 = the engine's default.
  virtual void SetEvalTimeout(uint64_t microseconds) = 0;
  // Puts a real double array under `name`; false when the engine refuses
  // it (a name that is not an identifier, no engine, no memory).
  virtual bool PutArray(const std::string& name, const double* columnMajor, size_t rows, size_t cols) = 0;
  // False when there is no such variable (or no engine).
  virtual bool GetArray(const std::string& name, EngineArray& out) = 0;
  // Which engine this is, for the log.
  virtual std::string Describe() const = 0;
};

// MATLAB's engine when its libraries load and it starts, else Octave; null
// when neither starts.
std::unique_ptr<IEngineBackend> OpenEngineBackend();

}  // namespace travo

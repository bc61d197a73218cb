// MATLAB's own engine as the numeric engine: its engine library ("libeng")
// and array library ("libmx") are loaded by name at run time, so Travo runs
// on machines without MATLAB and uses it where it is installed (its library
// folder on the loader's search path).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EngineBackend.h"
#include "Library.h"

namespace travo {

class MatlabLibraryEngine : public IEngineBackend {
 public:
  // True when the engine library can be loaded (it is freed again at once).
  static bool IsInstalled(const std::string& engineLibrary = "libeng.so");
  // Loads both libraries, resolves the entry points and starts an engine
  // session. Null when a library or an entry point is missing or the engine
  // does not start.
  static std::unique_ptr<MatlabLibraryEngine> Start(const std::string& engineLibrary = "libeng.so",
                                                    const std::string& arrayLibrary = "libmx.so");
  ~MatlabLibraryEngine() override;
  MatlabLibraryEngine(const MatlabLibraryEngine&) = delete;
  MatlabLibraryEngine& operator=(const MatlabLibraryEngine&) = delete;

  int EvalString(const std::string& command) override;
  void OutputBuffer(char* buffer, size_t size) override;
  void SetEvalTimeout(uint64_t microseconds) override;
  bool PutArray(const std::string& name, const double* columnMajor, size_t rows, size_t cols) override;
  bool GetArray(const std::string& name, EngineArray& out) override;
  std::string Describe() const override { return "MATLAB engine"; }

 private:
  struct Api;
  MatlabLibraryEngine();

  Library m_eng;
  Library m_mx;
  std::unique_ptr<Api> m_api;
  void* m_engine = nullptr;
};

}  // namespace travo

#include "MatlabLibraryEngine.h"

#include <cstring>
#include <initializer_list>

#include "NumericEngine.h"
#include "services/AppLog.h"

namespace travo {

// The entry points, by the C signatures of the engine and array libraries.
// The array library exports several generations of some names; the first
// that resolves is taken.
struct MatlabLibraryEngine::Api {
  void* (*engOpen)(const char*) = nullptr;
  int (*engClose)(void*) = nullptr;
  int (*engEvalString)(void*, const char*) = nullptr;
  int (*engOutputBuffer)(void*, char*, int) = nullptr;
  int (*engPutVariable)(void*, const char*, const void*) = nullptr;
  void* (*engGetVariable)(void*, const char*) = nullptr;
  void (*engSetEvalTimeout)(void*, unsigned long) = nullptr;  // optional
  void* (*mxCreateDoubleMatrix)(size_t, size_t, int) = nullptr;
  double* (*mxGetPr)(const void*) = nullptr;
  size_t (*mxGetM)(const void*) = nullptr;
  size_t (*mxGetN)(const void*) = nullptr;
  bool (*mxIsDouble)(const void*) = nullptr;
  void (*mxDestroyArray)(void*) = nullptr;
};

namespace {

template <class F>
bool Resolve(Library& library, F& function, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (void* address = library.GetProc(name)) {
      function = reinterpret_cast<F>(address);
      return true;
    }
  }
  return false;
}

}  // namespace

MatlabLibraryEngine::MatlabLibraryEngine() : m_api(std::make_unique<Api>()) {}

MatlabLibraryEngine::~MatlabLibraryEngine() {
  if (m_engine && m_api->engClose) m_api->engClose(m_engine);
  m_engine = nullptr;
}

bool MatlabLibraryEngine::IsInstalled(const std::string& engineLibrary) {
  Library probe;
  return probe.Load(engineLibrary);
}

std::unique_ptr<MatlabLibraryEngine> MatlabLibraryEngine::Start(const std::string& engineLibrary,
                                                                const std::string& arrayLibrary) {
  std::unique_ptr<MatlabLibraryEngine> engine(new MatlabLibraryEngine());
  Api& api = *engine->m_api;
  if (!engine->m_eng.Load(engineLibrary) || !engine->m_mx.Load(arrayLibrary)) return nullptr;
  Library& eng = engine->m_eng;
  Library& mx = engine->m_mx;
  bool complete =
      Resolve(eng, api.engOpen, {"engOpen"}) && Resolve(eng, api.engClose, {"engClose"}) &&
      Resolve(eng, api.engEvalString, {"engEvalString"}) && Resolve(eng, api.engOutputBuffer, {"engOutputBuffer"}) &&
      Resolve(eng, api.engPutVariable, {"engPutVariable"}) && Resolve(eng, api.engGetVariable, {"engGetVariable"}) &&
      Resolve(mx, api.mxCreateDoubleMatrix,
              {"mxCreateDoubleMatrix_800", "mxCreateDoubleMatrix_730", "mxCreateDoubleMatrix"}) &&
      Resolve(mx, api.mxGetPr, {"mxGetDoubles_800", "mxGetPr_800", "mxGetPr_730", "mxGetPr"}) &&
      Resolve(mx, api.mxGetM, {"mxGetM_800", "mxGetM_730", "mxGetM"}) &&
      Resolve(mx, api.mxGetN, {"mxGetN_800", "mxGetN_730", "mxGetN"}) &&
      Resolve(mx, api.mxIsDouble, {"mxIsDouble_800", "mxIsDouble"}) &&
      Resolve(mx, api.mxDestroyArray, {"mxDestroyArray_800", "mxDestroyArray"});
  if (!complete) {
    AppLog().LogWarning("MATLAB engine libraries lack an entry point: " + eng.LastError() + " " + mx.LastError(),
                        __FILE__, __LINE__);
    return nullptr;
  }
  Resolve(eng, api.engSetEvalTimeout, {"engSetEvalTimeout"});
  engine->m_engine = api.engOpen("");
  if (!engine->m_engine) return nullptr;
  return engine;
}

int MatlabLibraryEngine::EvalString(const std::string& command) {
  if (!m_engine) return 1;
  return m_api->engEvalString(m_engine, command.c_str());
}

void MatlabLibraryEngine::OutputBuffer(char* buffer, size_t size) {
  if (!m_engine) return;
  int n = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  m_api->engOutputBuffer(m_engine, buffer, buffer ? n : 0);
}

void MatlabLibraryEngine::SetEvalTimeout(uint64_t microseconds) {
  if (m_engine && m_api->engSetEvalTimeout)
    m_api->engSetEvalTimeout(m_engine, static_cast<unsigned long>(microseconds));
}

bool MatlabLibraryEngine::PutArray(const std::string& name, const double* columnMajor, size_t rows, size_t cols) {
  if (!m_engine || !IsNumericEngineIdentifier(name)) return false;
  if (rows != 0 && cols > kMaxElements / rows) return false;
  void* array = m_api->mxCreateDoubleMatrix(rows, cols, 0);
  if (!array) return false;
  if (rows * cols > 0) std::memcpy(m_api->mxGetPr(array), columnMajor, rows * cols * sizeof(double));
  int rc = m_api->engPutVariable(m_engine, name.c_str(), array);
  m_api->mxDestroyArray(array);
  return rc == 0;
}

bool MatlabLibraryEngine::GetArray(const std::string& name, EngineArray& out) {
  if (!m_engine || !IsNumericEngineIdentifier(name)) return false;
  void* array = m_api->engGetVariable(m_engine, name.c_str());
  if (!array) return false;
  EngineArray result;
  result.isDouble = m_api->mxIsDouble(array);
  result.rows = m_api->mxGetM(array);
  result.cols = m_api->mxGetN(array);
  bool ok = true;
  if (result.isDouble) {
    size_t count = result.rows * result.cols;
    if (result.rows != 0 && result.cols > kMaxElements / result.rows) {
      ok = false;
    } else if (count > 0) {
      try {
        const double* data = m_api->mxGetPr(array);
        if (data)
          result.values.assign(data, data + count);
        else
          ok = false;
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
  }
  m_api->mxDestroyArray(array);
  if (ok) out = std::move(result);
  return ok;
}

}  // namespace travo

// A stand-in for MATLAB's engine and array libraries, with their C entry
// points, so that the loader and the transfers of MatlabLibraryEngine are
// tested where MATLAB is not installed. Evaluation only echoes the
// statements into the output buffer; "die" fails as a lost engine does.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct FakeArray {
  size_t m = 0, n = 0;
  std::vector<double> values;
};

struct Session {
  char* output = nullptr;
  int outputSize = 0;
  std::map<std::string, FakeArray> workspace;
};

int g_liveArrays = 0;

}  // namespace

extern "C" {

int fake_live_arrays() { return g_liveArrays; }

void* engOpen(const char*) { return new Session; }

int engClose(void* engine) {
  delete static_cast<Session*>(engine);
  return 0;
}

int engOutputBuffer(void* engine, char* buffer, int size) {
  auto* s = static_cast<Session*>(engine);
  s->output = buffer;
  s->outputSize = size;
  return 0;
}

int engEvalString(void* engine, const char* command) {
  auto* s = static_cast<Session*>(engine);
  if (std::strcmp(command, "die") == 0) return 1;
  if (s->output && s->outputSize > 0) std::snprintf(s->output, static_cast<size_t>(s->outputSize), ">> %s\n", command);
  return 0;
}

void* mxCreateDoubleMatrix_730(size_t m, size_t n, int) {
  ++g_liveArrays;
  return new FakeArray{m, n, std::vector<double>(m * n)};
}

double* mxGetPr(const void* array) {
  return const_cast<FakeArray*>(static_cast<const FakeArray*>(array))->values.data();
}
size_t mxGetM(const void* array) { return static_cast<const FakeArray*>(array)->m; }
size_t mxGetN(const void* array) { return static_cast<const FakeArray*>(array)->n; }
bool mxIsDouble(const void*) { return true; }

void mxDestroyArray(void* array) {
  --g_liveArrays;
  delete static_cast<FakeArray*>(array);
}

int engPutVariable(void* engine, const char* name, const void* array) {
  static_cast<Session*>(engine)->workspace[name] = *static_cast<const FakeArray*>(array);
  return 0;
}

void* engGetVariable(void* engine, const char* name) {
  auto* s = static_cast<Session*>(engine);
  auto it = s->workspace.find(name);
  if (it == s->workspace.end()) return nullptr;
  ++g_liveArrays;
  return new FakeArray(it->second);
}

}  // extern "C"

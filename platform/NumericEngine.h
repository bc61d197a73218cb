// The numeric engine as the code below the numerics layer sees it.
//
// Exports of measurement records and property lists hand data to the
// numeric engine and evaluate statements there, but the engine bridge
// (CMatlabEngine in numerics/) sits above the data layer. The data layer
// therefore reaches it through INumericEngine: the application installs its
// one engine at start-up with SetNumericEngine; without one, NumericEngine()
// answers as an engine that is never available.
//
// Every user brackets its work with EnsureOpen and MarkClosed. Use
// NumericEngineSession for that, so that no exit path (an early return, an
// exception) keeps the engine taken for the rest of the run.
#pragma once

#include <string>
#include <vector>

namespace travo {

class INumericEngine {
 public:
  virtual ~INumericEngine() = default;

  // Takes the engine for one caller: 0 while another caller has it (the
  // caller then skips its work) or when no engine can start, 1 when ready.
  virtual int EnsureOpen() = 0;
  // Starts the engine (again with `reopen`) and takes it; 1 ready, 0 failed.
  virtual int Open(bool reopen) = 0;
  // Gives the engine back; it stays running for the next caller.
  virtual void MarkClosed() = 0;
  // Stops the engine.
  virtual void Close() = 0;

  // Evaluates statements; 1 when the engine ran them (an error inside the
  // statements shows in the output, it is not a failure), 0 when no engine.
  virtual int EvalString(const std::string& command) = 0;
  // Text output of the last evaluation, each "\n" turned into the line
  // break given at the last open.
  virtual const std::string& GetLastOutput() const = 0;
  // The raw output of the last evaluation with no or an empty line break;
  // otherwise the output with each "\n" replaced by `lineBreak`.
  virtual std::string GetOutputText(const char* lineBreak) = 0;
  // Routes the engine's text output to this bridge and forgets the last one.
  virtual void SetOutputBuffer() = 0;

  // Matrices are row-major here (element (i, j) at i * cols + j).
  // 1 when the workspace variable exists, is double and has exactly rows x
  // cols; `out` is then filled. Otherwise 0 and `out` untouched.
  virtual int GetMatrix(const std::string& name, double* out, int rows, int cols) = 0;
  // A double variable of any size; 0 when missing, not double or too big.
  virtual int GetMatrixAlloc(const std::string& name, std::vector<double>& out, int& rows, int& cols) = 0;
  // A one-row double variable read as character codes; 0 otherwise.
  virtual int GetString(const std::string& name, std::string& text) = 0;
  // 1 when the variable was put into the workspace; 0 when it cannot be
  // (no engine, a name that is not an identifier, negative sizes).
  virtual int PutMatrix(const std::string& name, const double* data, int rows, int cols) = 0;
  virtual int PutMatrixFloat(const std::string& name, const float* data, int rows, int cols) = 0;
  // The text as a 1 x n double array of its byte values (0 to 255).
  virtual int PutString(const std::string& name, const std::string& text) = 0;
};

// An engine that never starts: EnsureOpen and Open give 0 and every call
// fails quietly. NumericEngine() is this one until an engine is installed.
class UnavailableNumericEngine : public INumericEngine {
 public:
  int EnsureOpen() override { return 0; }
  int Open(bool) override { return 0; }
  void MarkClosed() override {}
  void Close() override {}
  int EvalString(const std::string&) override { return 0; }
  const std::string& GetLastOutput() const override { return m_empty; }
  std::string GetOutputText(const char*) override { return {}; }
  void SetOutputBuffer() override {}
  int GetMatrix(const std::string&, double*, int, int) override { return 0; }
  int GetMatrixAlloc(const std::string&, std::vector<double>&, int&, int&) override { return 0; }
  int GetString(const std::string&, std::string&) override { return 0; }
  int PutMatrix(const std::string&, const double*, int, int) override { return 0; }
  int PutMatrixFloat(const std::string&, const float*, int, int) override { return 0; }
  int PutString(const std::string&, const std::string&) override { return 0; }

 private:
  std::string m_empty;
};

// True for the reserved words of the engine's language (MATLAB or Octave),
// which cannot name a variable or a structure field.
bool IsNumericEngineKeyword(const std::string& name);
// True when `name` can name a variable: a letter, then letters, digits and
// "_", at most 63 characters, not a keyword.
bool IsNumericEngineIdentifier(const std::string& name);

INumericEngine& NumericEngine();
// Installs the engine; null restores the unavailable one. The caller keeps
// the engine alive while it is installed.
void SetNumericEngine(INumericEngine* engine);

class ScopedNumericEngine {
 public:
  explicit ScopedNumericEngine(INumericEngine& engine) : m_previous(&NumericEngine()) { SetNumericEngine(&engine); }
  ~ScopedNumericEngine() { SetNumericEngine(m_previous); }
  ScopedNumericEngine(const ScopedNumericEngine&) = delete;
  ScopedNumericEngine& operator=(const ScopedNumericEngine&) = delete;

 private:
  INumericEngine* m_previous;
};

// Takes the engine for the life of the object (EnsureOpen) and gives it back
// (MarkClosed) on every way out, but only when it was taken here: a session
// that found the engine busy must not release another caller's hold.
class NumericEngineSession {
 public:
  explicit NumericEngineSession(INumericEngine& engine = NumericEngine())
      : m_engine(engine), m_taken(engine.EnsureOpen() != 0) {}
  ~NumericEngineSession() {
    if (m_taken) m_engine.MarkClosed();
  }
  NumericEngineSession(const NumericEngineSession&) = delete;
  NumericEngineSession& operator=(const NumericEngineSession&) = delete;

  explicit operator bool() const { return m_taken; }
  INumericEngine& Engine() const { return m_engine; }
  INumericEngine* operator->() const { return &m_engine; }

 private:
  INumericEngine& m_engine;
  bool m_taken;
};

}  // namespace travo

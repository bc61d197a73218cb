// CMatlabEngine: Travo's bridge to a MATLAB-language engine.
//
// One instance serves the whole run (TheMatlabEngine()); the application
// installs it as the numeric engine at start-up (travo::SetNumericEngine), so
// that the data layer reaches it too. The engine itself starts only when
// first needed: MATLAB's engine when its libraries are installed, otherwise
// GNU Octave ("octave-cli"). When neither starts, the user is told "Can't
// start MATLAB engine" and the caller skips its work; Travo runs on.
//
// Every user brackets its work with EnsureOpen and MarkClosed (best through
// travo::NumericEngineSession): EnsureOpen gives 0 while another user has the
// engine. MarkClosed leaves the engine running for the next user.
//
// Matrices are row-major on this side (element (i, j) at i * cols + j) and
// converted to and from the engine's column-major order on every transfer.
//
// Used on the GUI thread only; calls block until the engine has finished,
// within the evaluation time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineBackend.h"
#include "NumericEngine.h"

class CMatlabEngine : public travo::INumericEngine {
 public:
  using BackendFactory = std::function<std::unique_ptr<travo::IEngineBackend>()>;

  static constexpr size_t kOutputBufferSize = 65536;
  // The converted output stops after this many bytes read or written.
  static constexpr size_t kOutputTextLimit = 65526;
  // Bound on one evaluation, in the engine's unit (microseconds: 6 minutes).
  static constexpr uint64_t kEvalTimeout = 360000000;

  CMatlabEngine();
  // With the engines that `factory` starts (tests); null results mean that
  // no engine can start.
  explicit CMatlabEngine(BackendFactory factory);
  ~CMatlabEngine() override;
  CMatlabEngine(const CMatlabEngine&) = delete;
  CMatlabEngine& operator=(const CMatlabEngine&) = delete;

  // 0 while in use, else Open(false).
  int EnsureOpen() override;
  // Starts an engine when there is none (or always with `reopen`), then
  // takes it: in use, evaluation time-out, output buffer, line break "\r\n".
  // 1 ready; 0 with the message box "Can't start MATLAB engine".
  int Open(bool reopen) override;
  void MarkClosed() override { m_inUse = false; }
  void Close() override;

  // 1 when an evaluation ran; a lost engine is started once more and the
  // statements evaluated again. The output becomes the last output.
  int EvalString(const std::string& command) override;
  const std::string& GetLastOutput() const override { return m_lastOutput; }
  std::string GetOutputText(const char* lineBreak) override;
  void SetOutputBuffer() override;

  int GetMatrix(const std::string& name, double* out, int rows, int cols) override;
  int GetMatrixAlloc(const std::string& name, std::vector<double>& out, int& rows, int& cols) override;
  int GetString(const std::string& name, std::string& text) override;
  int PutMatrix(const std::string& name, const double* data, int rows, int cols) override;
  int PutMatrixFloat(const std::string& name, const float* data, int rows, int cols) override;
  int PutString(const std::string& name, const std::string& text) override;

  bool IsInUse() const { return m_inUse; }
  // The running engine, or null.
  travo::IEngineBackend* GetBackend() const { return m_engine.get(); }

 private:
  bool Fetch(const std::string& name, travo::EngineArray& array);

  std::string m_lineBreak;
  std::vector<char> m_outputBuffer;
  bool m_inUse = false;
  std::unique_ptr<travo::IEngineBackend> m_engine;
  std::string m_lastOutput;
  BackendFactory m_factory;
};

// The one engine bridge of the run, made on first use.
CMatlabEngine& TheMatlabEngine();

// A DSP controller and its device for the stabilizer page's tests: the
// group-2 and group-3 variables in a map, every write recorded in order, a
// failure per variable on demand, and the device's answers as set.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "StabilizerPageLogic.h"

namespace travo::test {

class FakeStabilizerController : public stabilizer::IStabilizerController {
 public:
  struct Write {
    int group;
    int id;
    double value;
    bool operator==(const Write&) const = default;
  };

  // ---- What the controller holds and answers.
  std::map<std::pair<int, int>, double> vars;
  std::map<std::pair<int, int>, int> readFailures;   // (group, id) -> status
  std::map<std::pair<int, int>, int> writeFailures;  // (group, id) -> status
  // Writes of 2.15.0 with any of these bits fail with 77.
  int failWordBits = 0;
  std::vector<std::string> sources = {"SOP", "Power (S0)", "DOP"};
  bool hasDriver = true;
  bool connected = false;
  bool analogInput = false;
  bool sopFeedback = true;
  int level = 0;
  int measureStatus = 0;
  CStokesVector stokes;
  int stokesStatus = 0;
  bool logging = false;
  std::string logPath = "*.log";
  int openLogStatus = 0;

  // ---- What the page did.
  std::vector<Write> writes;
  std::vector<std::string> calls;

  double Var(int group, int id) const {
    auto it = vars.find({group, id});
    return it == vars.end() ? 0.0 : it->second;
  }
  int Word() const { return static_cast<int>(Var(2, 15)); }
  // The feedback signal is the word's bits 1 and 14, as the device reads it.
  void SetSource(int source) {
    int word = Word() & ~(stabilizer::kBitFeedbackEntry1 | stabilizer::kBitFeedbackDOP);
    if (source == 1) word |= stabilizer::kBitFeedbackEntry1;
    if (source == 2) word |= stabilizer::kBitFeedbackDOP;
    vars[{2, 15}] = word;
  }
  // The writes to one variable, in order.
  std::vector<double> WritesTo(int group, int id) const {
    std::vector<double> values;
    for (const Write& w : writes)
      if (w.group == group && w.id == id) values.push_back(w.value);
    return values;
  }

  bool HasDriver() override { return hasDriver; }
  bool IsConnected() override { return connected; }
  int Connect() override {
    calls.push_back("Connect");
    connected = true;
    return 0;
  }
  int SetWavelength(int value) override {
    calls.push_back("SetWavelength " + std::to_string(value));
    return 0;
  }
  int GetConfigWord(int& word) override { return GetInt(2, 15, word); }
  int MeasureWithPolarimeter(int& value, int input) override {
    calls.push_back("Measure " + std::to_string(input));
    if (measureStatus == 0) value = level;
    return measureStatus;
  }
  int GetInt(int group, int id, int& value) override {
    if (int status = ReadFailure(group, id)) return status;
    value = static_cast<int>(Var(group, id));
    return 0;
  }
  int GetFloat(int group, int id, float& value) override {
    if (int status = ReadFailure(group, id)) return status;
    value = static_cast<float>(Var(group, id));
    return 0;
  }
  int SetInt(int group, int id, int value) override { return Store(group, id, value); }
  int SetFloat(int group, int id, float value) override { return Store(group, id, value); }

  void GetFeedbackSources(int& current, std::vector<std::string>& names) override {
    const int word = Word();
    current = (word & stabilizer::kBitFeedbackEntry1) ? 1 : (word & stabilizer::kBitFeedbackDOP) ? 2 : 0;
    names = sources;
  }
  bool HasAnalogInput() override { return analogInput; }
  bool HasSOPFeedback() override { return sopFeedback; }
  int RunStabilizer(bool run) override {
    calls.push_back(run ? "Run 1" : "Run 0");
    vars[{2, 15}] = run ? (Word() | stabilizer::kBitRunning) : (Word() & ~stabilizer::kBitRunning);
    return 0;
  }
  bool IsStabilizerRunning() override {
    calls.push_back("IsRunning");
    return (Word() & stabilizer::kBitRunning) != 0;
  }
  int GetCurrentStokes(CStokesVector& out) override {
    calls.push_back("Stokes");
    if (stokesStatus == 0) out = stokes;
    return stokesStatus;
  }
  bool IsFileLogging() override { return logging; }
  std::string GetLogFilePath() override { return logPath; }
  int OpenLogFile(const std::string& path) override {
    calls.push_back("OpenLog " + path);
    logPath = path;
    if (openLogStatus == 0) logging = true;
    return openLogStatus;
  }
  void CloseLogFile() override {
    calls.push_back("CloseLog");
    logging = false;
  }

 private:
  int ReadFailure(int group, int id) const {
    auto it = readFailures.find({group, id});
    return it == readFailures.end() ? 0 : it->second;
  }
  int Store(int group, int id, double value) {
    auto it = writeFailures.find({group, id});
    if (it != writeFailures.end()) return it->second;
    if (group == 2 && id == 15 && (static_cast<int>(value) & failWordBits) != 0) return 77;
    writes.push_back({group, id, value});
    vars[{group, id}] = value;
    return 0;
  }
};

}  // namespace travo::test

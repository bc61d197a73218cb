// Shared bits of the Fiddock tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "FiddockText.h"

namespace fiddock_test {

inline std::string Fixture(const std::string& name) { return std::string(FIDDOCK_FIXTURE_DIR) + "/" + name; }

// "key value" lines of a generated file.
inline std::map<std::string, std::string> ReadKeyValues(const std::string& name) {
  std::map<std::string, std::string> values;
  std::ifstream in(Fixture(name));
  std::string key, value;
  while (in >> key >> value) values[key] = value;
  return values;
}

// Keeps the library's trace lines out of the test output.
struct QuietTrace {
  QuietTrace() { travo::fiddock::SetTraceStream(nullptr); }
  ~QuietTrace() { travo::fiddock::SetTraceStream(stderr); }
};

}  // namespace fiddock_test

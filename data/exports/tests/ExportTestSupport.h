// Helpers of the export tests: outside readers run with a bounded time.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace exporttest {

inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a Python script with the system's interpreter (its csv, numpy,
// scipy and openpyxl) on the arguments; the exit status, or -1.
inline int RunPython(const std::string& script, const std::vector<std::string>& arguments) {
  travo::test::TempDir dir;
  const std::string path = dir.File("check.py");
  travo::test::WriteText(path, script);
  std::string command = "timeout 120 /usr/bin/python3 " + Quoted(path);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace exporttest

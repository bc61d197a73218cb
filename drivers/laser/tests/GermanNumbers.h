// Puts the process in a German numeric locale (',' as decimal separator) for
// the life of the object, so tests can show that instrument texts do not
// follow the process locale. Where the system has no such locale, one is
// compiled into a private folder with localedef. Available() is false when
// neither works (the test then skips).
#pragma once

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "testing/TestSupport.h"

namespace travo::test {

class GermanNumbers {
 public:
  GermanNumbers() {
    if (Use()) return;
    m_folder = std::make_unique<TempDir>();
    std::string command = "localedef -i de_DE -f UTF-8 '" + m_folder->File("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    m_path = std::make_unique<ScopedEnv>("LOCPATH", m_folder->Path().string());
    Use();
  }
  ~GermanNumbers() { std::setlocale(LC_NUMERIC, "C"); }
  GermanNumbers(const GermanNumbers&) = delete;
  GermanNumbers& operator=(const GermanNumbers&) = delete;

  bool Available() const { return m_available; }

 private:
  bool Use() {
    m_available = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    return m_available;
  }

  std::unique_ptr<TempDir> m_folder;
  std::unique_ptr<ScopedEnv> m_path;
  bool m_available = false;
};

}  // namespace travo::test

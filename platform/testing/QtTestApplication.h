// The one QApplication of a widget test program, made before the first test
// and deleted after the last. Header-only, so the test support library itself
// needs no Qt; a widget test program names itself once:
//
//   TRAVO_QT_TEST_APPLICATION("toolkit_widget_tests", true);
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace travo::test {

class QtTestApplication : public ::testing::Environment {
 public:
  // `name` must outlive the program (a string literal).
  QtTestApplication(const char* name, bool quitOnLastWindowClosed)
      : m_name(name), m_quitOnLastWindowClosed(quitOnLastWindowClosed) {}
  void SetUp() override {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(m_name), nullptr};
    m_app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
  }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
  }

 private:
  const char* m_name;
  bool m_quitOnLastWindowClosed;
  QApplication* m_app = nullptr;
};

}  // namespace travo::test

// `quitOnLastWindowClosed`: whether closing the last window ends the event
// loop; the shell's tests close frames while their loop must go on.
#define TRAVO_QT_TEST_APPLICATION(name, quitOnLastWindowClosed)                    \
  [[maybe_unused]] static ::testing::Environment* const g_travoQtTestApplication = \
      ::testing::AddGlobalTestEnvironment(new ::travo::test::QtTestApplication(name, quitOnLastWindowClosed))

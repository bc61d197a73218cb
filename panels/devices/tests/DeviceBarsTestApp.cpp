// The QApplication of the device-bar widget tests.
#include "QtTestApplication.h"

namespace {
TRAVO_QT_TEST_APPLICATION("panels_widget_tests", false);
}  // namespace

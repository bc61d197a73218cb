#include "TestBars.h"

#include "QtTestApplication.h"

TRAVO_QT_TEST_APPLICATION("panels_widget_tests", false);

namespace travo::test {
IMPLEMENT_DYNAMIC(TestBar, CDeviceBarBase)
IMPLEMENT_DYNAMIC(FloatingBar, TestBar)
}  // namespace travo::test

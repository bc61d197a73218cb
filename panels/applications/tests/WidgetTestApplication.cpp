// The one QApplication of panels_applications_widget_tests; the bars' test
// files make none of their own.
#include "QtTestApplication.h"

TRAVO_QT_TEST_APPLICATION("panels_applications_widget_tests", false);

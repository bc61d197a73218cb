// The one QApplication of panels_applications_widget_tests.
#include "testing/QtTestApplication.h"

TRAVO_QT_TEST_APPLICATION("panels_applications_widget_tests", false);

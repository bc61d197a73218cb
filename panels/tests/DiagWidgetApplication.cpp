#include "QtTestApplication.h"

TRAVO_QT_TEST_APPLICATION("panels_widget_tests", true);

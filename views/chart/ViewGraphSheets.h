// The modal property sheets of the chart view: "Axis Properties" (the axis
// scaling page on the view's chart) and "Measurement Properties" (the
// comment page and the record's property list). Each runs with the
// application's open-message-box count raised and answers 1 for OK, 2 when
// cancelled.
#pragma once

#include <functional>

class CMeasurementGeneric;
class CMeasurementSeries;
class CViewGraph;
class QWidget;

namespace travo {
struct MeasurementPropertiesSheet;
}

namespace travo::chart {

int RunAxisPropertiesSheet(CViewGraph* view, int axisIndex);
// The comment page edits the series' texts when a series is given, else the
// record's; the property page lists the record's property list. `onApply`
// (optional) runs after each Apply that wrote a page.
int RunMeasurementPropertiesSheet(QWidget* parent, CMeasurementGeneric* record, CMeasurementSeries* series,
                                  const std::function<void()>& onApply = {});
// The sheet a device asks for (a stored document's "Measurement Properties"):
// the comment page on its comment list, "Display Properties" on its check
// boxes, the property page on its properties; pages without a list are left
// out, and a request without any is answered as cancelled. The request's
// onApply runs after each Apply that wrote a page.
int RunMeasurementPropertiesSheet(QWidget* parent, MeasurementPropertiesSheet& request);

}  // namespace travo::chart

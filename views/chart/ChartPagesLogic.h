// What the chart's property pages decide without widgets: the check of the
// axis ranges typed on the "Scaling" page, how a typed range is put on an
// axis, and which property list the "Comment" page edits with its three
// texts. Plain C++.
#pragma once

#include <string>

class CMeasurementGeneric;
class CMeasurementSeries;
class CPropertyList;
class CXGraphAxis;

namespace travo::chart {

// Empty when both ranges can be shown; else the one message the page shows:
// XMax must be strictly greater than XMin (checked first), then YMax than
// YMin. Equal values and NaN fail.
std::string AxisRangeError(double xMin, double xMax, double yMin, double yMax);

// Puts the typed range on the axis and holds it there (scale mode bit 0),
// so that the next fit to the data does not replace what the user asked
// for; the view's auto-scale buttons and reset release it as they release a
// zoom. The range is then made usable (UpdateScale without fitting).
void ApplyTypedRange(CXGraphAxis& axis, double min, double max);

// The three texts of a measurement.
struct CommentTexts {
  std::string title;
  std::string operatorName;
  std::string comment;
};

// The list the comment page edits: the series' when there is a series,
// else the measurement's; null when neither is given.
CPropertyList* CommentList(CMeasurementSeries* series, CMeasurementGeneric* measurement);
// "Title", "Operator" and "Comment" of the list, each empty when missing.
CommentTexts ReadCommentTexts(const CPropertyList& list);
// Stores the three as string elements, adding those that are missing (also
// when the text is empty).
void WriteCommentTexts(CPropertyList& list, const CommentTexts& texts);

}  // namespace travo::chart
